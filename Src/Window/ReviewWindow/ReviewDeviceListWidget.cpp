/*
 * Builds the device list column of the review window and moves it between browsing, searching and
 * picking devices to delete. Search text swaps the device tree for a flat result list, and an
 * empty text swaps it back; whether that result list is hidden is the shared state that decides
 * what the count label shows. Picking swaps the bottom bar for the check bar and shows the tree's
 * check boxes. Changes in the device count, play state and selected view arrive as queued signals
 * from the managers. The constructor must create the widgets and connect them before initData
 * fills them.
 */
#include "Window/ReviewWindow/ReviewDeviceListWidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Dialog/DeviceAddDialog.h"
#include "Dialog/GroupDetailedDialog.h"
#include "Dialog/MsgTipDialog.h"
#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/ReviewPlayerManager.h"
#include "Utils/GuiThread.h"
#include "Utils/ResUtils.h"
#include "Utils/WidgetUtils.h"
#include "Widget/BaseListWidget.h"
#include "Widget/BasicLabel.h"
#include "Widget/BasicPushButton.h"
#include "Widget/DeviceTree/DeviceTreeWidget.h"
#include "Widget/DeviceTree/TreeReviewDeviceItemWidget.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"
#include "Widget/SearchLineEdit.h"

namespace {
// The leading dot limits the rule to plain QFrame objects, so subclasses placed in the bar, such
// as labels, do not take the grey background.
const char *const kBarStyle = ".QFrame{background:#F2F2F2}";
constexpr int kBarHeight = 56;

// Returns the bar and hands its layout back through row, so the caller can add buttons; the layout
// belongs to the bar.
QFrame *makeBar(QWidget *parent, int spacing, QHBoxLayout **row) {
    auto *bar = new QFrame(parent);
    bar->setFixedHeight(kBarHeight);
    bar->setStyleSheet(kBarStyle);
    *row = new QHBoxLayout(bar);
    (*row)->setContentsMargins(10, 0, 10, 0);
    (*row)->setSpacing(spacing);
    (*row)->setAlignment(Qt::AlignCenter);
    return bar;
}

IconButton *makeBarIconButton(const QString &icon, const QString &text, int colourCode, QWidget *parent) {
    auto *button = new IconButton(parent);
    button->setIconNames(icon, QString());
    button->setIconSize(18, 18);
    button->setText(text, colourCode);
    button->setMaskColor(QColor("#000000"), 0.06);
    button->setPadding(10);
    button->setAutoSize(false);
    return button;
}

BasicPushButton *makeCheckBarButton(const QString &text, QWidget *parent) {
    auto *button = new BasicPushButton(parent);
    button->setText(text);
    button->setPadding(10);
    return button;
}
}  // namespace

ReviewDeviceListWidget::ReviewDeviceListWidget(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Sets m_searchEdit and m_layoutButton, which the connections below and initData use, so it
    // has to come before them.
    WidgetUtils::addDeviceSearchRow(layout, this, tr("placeholder_enter_name_or_id"),
                                    tr("btn_text_tooltip_card_layout"), m_searchEdit, m_layoutButton);

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(20, 0, 10, 0);
    titleRow->setSpacing(6);
    auto *title = new BasicLabel(tr("wrap_title_device_list"), this);
    title->setFont(20, true);
    titleRow->addWidget(title);
    m_tipIcon = new IconLabel("device_list_tip", this);
    m_tipIcon->setFixedSize(16, 16);
    m_tipIcon->setIconSize(16, 16);
    // Our own fixed texts: the one rich tool tip of the list.
    m_tipIcon->setToolTip(
        QStringLiteral("<p style='line-height:20px;width:100%;'>%1<br>%2<br>%3</p>")
            .arg(tr("tooltip_click_device_a"), tr("tooltip_click_device_b"), tr("tooltip_click_device_c")));
    titleRow->addWidget(m_tipIcon);
    titleRow->addStretch();
    m_countLabel = new BasicLabel(this);
    m_countLabel->setFontPixelSize(14);
    m_countLabel->setTextColor(QColor("#666666"));
    titleRow->addWidget(m_countLabel);
    m_addGroupBtn = new IconButton(this);
    m_addGroupBtn->setFixedSize(24, 24);
    m_addGroupBtn->setIconSize(24, 24);
    m_addGroupBtn->setIconNames("group_add", QString());
    m_addGroupBtn->setToolTip(tr("wrap_title_create_group"));
    titleRow->addWidget(m_addGroupBtn);
    layout->addLayout(titleRow);
    layout->addSpacing(20);

    // Shares one place in the column with the tree: onSearchAccept shows one and hides the other,
    // and equal stretch gives both the same room.
    m_resultList = new BaseListWidget(this);
    m_resultList->hide();
    layout->addWidget(m_resultList, 1);
    m_tree = new DeviceTreeWidget(ReviewTree, this);
    layout->addWidget(m_tree, 1);

    m_emptyPage = new QFrame(this);
    m_emptyPage->hide();
    auto *emptyColumn = new QVBoxLayout(m_emptyPage);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyColumn->setSpacing(20);
    emptyColumn->setAlignment(Qt::AlignCenter);
    auto *emptyText = new QLabel(tr("text_no_device"), m_emptyPage);
    emptyText->setWordWrap(true);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setStyleSheet("QLabel{color:#666666;font-size:14px}");
    emptyColumn->addWidget(emptyText, 0, Qt::AlignCenter);
    m_emptyAddBtn = new IconButton(m_emptyPage);
    m_emptyAddBtn->setFixedSize(96, 26);
    m_emptyAddBtn->setIconNames("enlarge", QString());
    m_emptyAddBtn->setIconSize(10, 10);
    m_emptyAddBtn->setText(tr("wrap_title_add_device"));
    m_emptyAddBtn->setBackgroundColor(QColor("#3FB4EC"));
    m_emptyAddBtn->setIconSpacing(4);
    m_emptyAddBtn->setRadius(13);
    emptyColumn->addWidget(m_emptyAddBtn, 0, Qt::AlignCenter);
    // The tree is not hidden when this page appears, so the stretch of 10 against the tree's 1 is
    // what gives the page nearly all the spare height.
    layout->addWidget(m_emptyPage, 10);

    QHBoxLayout *bottomRow = nullptr;
    m_bottomBar = makeBar(this, 10, &bottomRow);
    m_removeBtn = makeBarIconButton("device_delete", tr("btn_text_remove_device_remove_device"), 5, m_bottomBar);
    m_addBtn = makeBarIconButton("device_add", tr("btn_text_add"), 3, m_bottomBar);
    bottomRow->addWidget(m_removeBtn, 1);
    bottomRow->addWidget(m_addBtn, 1);
    layout->addWidget(m_bottomBar);

    QHBoxLayout *checkRow = nullptr;
    m_checkBar = makeBar(this, 6, &checkRow);
    m_closeBtn = makeCheckBarButton(tr("btn_text_closure_closure"), m_checkBar);
    m_selectAllBtn = makeCheckBarButton(tr("btn_text_select_all_select_all"), m_checkBar);
    // Checkable, so that clicked carries the new state to onAllSelectCheckableBtnClicked.
    m_selectAllBtn->setCheckable(true);
    m_deleteBtn = makeCheckBarButton(tr("menu_item_delete"), m_checkBar);
    checkRow->addWidget(m_closeBtn, 1);
    checkRow->addWidget(m_selectAllBtn, 1);
    checkRow->addWidget(m_deleteBtn, 1);
    // Takes turns with m_bottomBar: onDeleteDeviceBtnClicked shows this one and
    // onCloseCheckableBtnClicked brings the other back.
    m_checkBar->hide();
    layout->addWidget(m_checkBar);

    connect(m_layoutButton, &IconButton::clicked, this, &ReviewDeviceListWidget::onCardBtnClicked);
    connect(m_addGroupBtn, &IconButton::clicked, this, &ReviewDeviceListWidget::onAddGroupBtnClicked);
    connect(m_addBtn, &IconButton::clicked, this, &ReviewDeviceListWidget::onAddDeviceBtnClicked);
    connect(m_emptyAddBtn, &IconButton::clicked, this, &ReviewDeviceListWidget::onAddDeviceBtnClicked);
    connect(m_removeBtn, &IconButton::clicked, this, &ReviewDeviceListWidget::onDeleteDeviceBtnClicked);
    connect(m_closeBtn, &BasicPushButton::clicked, this, &ReviewDeviceListWidget::onCloseCheckableBtnClicked);
    connect(m_selectAllBtn, &BasicPushButton::clicked, this, &ReviewDeviceListWidget::onAllSelectCheckableBtnClicked);
    connect(m_deleteBtn, &BasicPushButton::clicked, this, &ReviewDeviceListWidget::onDeleteCheckableBtnClicked);
    connect(m_searchEdit, &LineEditFrame::sendTextChanged, this, &ReviewDeviceListWidget::onSearchAccept);
    connect(m_tree, &DeviceTreeWidget::sendHasCheckedDevice, this, &ReviewDeviceListWidget::onHasCheckedDevice);
    auto *devices = DeviceManager::instance();
    // Queued delivery runs the slot in this widget's thread even if the manager emits from another
    // one, which the slot's GUI thread assertion relies on. The two connections below are queued
    // for the same reason.
    connect(devices, &DeviceManager::sendDevicePlayStateChange, this, &ReviewDeviceListWidget::onDevicePlayStateChange,
            Qt::QueuedConnection);
    connect(ReviewPlayerManager::instance(), &ReviewPlayerManager::sendDeviceViewSelected, this,
            &ReviewDeviceListWidget::onDeviceViewSelected, Qt::QueuedConnection);
    connect(devices, &DeviceManager::sendDeviceNumChange, this, &ReviewDeviceListWidget::onDeviceNumChange,
            Qt::QueuedConnection);

    initData();
}

void ReviewDeviceListWidget::initData() {
    for (const GroupInfo &group : GroupManager::instance()->getGroupList()) m_tree->addGroup(group);
    // Comes after the loop, because the default group has to be in the tree before it can be
    // expanded.
    m_tree->onGroupExpandedChange(GroupManager::getDefaultGroupId(), true);
    // Each device's name and id go in front, so the list runs from the last device's id to the first one's name.
    QStringList completions;
    // Devices Door with id 11 and Yard with id 22, in that order, give 22, Yard, 11, Door.
    for (DeviceInfo *device : DeviceManager::instance()->getDeviceList()) {
        completions.prepend(device->getDeviceName());
        completions.prepend(device->getDeviceId());
    }
    m_searchEdit->setCompleterList(completions);
    // Sets the first count and button states directly, since sendDeviceNumChange only reports
    // later changes.
    onDeviceNumChange();
}

void ReviewDeviceListWidget::onCardBtnClicked(bool checked) {
    m_tree->setViewMode(checked ? 1 : 0);
    // The tool tip names the layout the next click would give, not the one now shown.
    m_layoutButton->setToolTip(checked ? tr("btn_text_tooltip_list_layout") : tr("btn_text_tooltip_card_layout"));
}

void ReviewDeviceListWidget::onAddGroupBtnClicked(bool) {
    GroupDetailedDialog dialog(-1, this);
    dialog.exec();
}

void ReviewDeviceListWidget::onAddDeviceBtnClicked() {
    DeviceAddDialog dialog(this);
    dialog.exec();
}

// Deletes nothing yet, only enters check mode. Delete stays disabled until the tree reports a
// checked device through sendHasCheckedDevice.
void ReviewDeviceListWidget::onDeleteDeviceBtnClicked() {
    m_bottomBar->hide();
    m_checkBar->show();
    m_tree->setCheckBoxVisible(true);
    m_deleteBtn->setEnabled(false);
}

void ReviewDeviceListWidget::onCloseCheckableBtnClicked() {
    m_checkBar->hide();
    m_bottomBar->show();
    m_tree->setCheckBoxVisible(false);
    // setChecked does not emit clicked, so onAllSelectCheckableBtnClicked does not run and the
    // button's text has to be reset here too.
    m_selectAllBtn->setChecked(false);
    m_selectAllBtn->setText(tr("btn_text_select_all_select_all"));
}

void ReviewDeviceListWidget::onAllSelectCheckableBtnClicked(bool checked) {
    m_tree->setAllChecked(checked);
    m_selectAllBtn->setText(checked ? tr("btn_text_unselect_all_unselect_all") : tr("btn_text_select_all_select_all"));
}

// Any answer but 1 leaves check mode and the ticks as they are, so the user can go on choosing.
// The checked devices are read before check mode is left, while the boxes are still shown.
void ReviewDeviceListWidget::onDeleteCheckableBtnClicked() {
    if (MsgTipDialog::warning(tr("modal_text_sure_delete_devices"), this) != 1) return;
    DeviceManager::instance()->deleteDevice(m_tree->getCheckedDeviceList());
    m_deleteBtn->setEnabled(false);
    onCloseCheckableBtnClicked();
}

// Runs on each change of the text and rebuilds the results from nothing, so rows of the previous
// text do not pile up. The count is refreshed last because it depends on which list is now hidden
// and how many rows it holds.
void ReviewDeviceListWidget::onSearchAccept(const QString &text) {
    m_resultList->clear();
    if (text.isEmpty()) {
        m_resultList->hide();
        m_tree->show();
    } else {
        m_tree->hide();
        m_resultList->show();
        // Rows of their own, not the tree's: they play, drag and open menus as tree rows do, without its checks.
        for (DeviceInfo *device : DeviceManager::instance()->searchDevice(text, 0)) {
            const QString id = device->getDeviceId();
            // The device id is stored with the row as well as given to its widget.
            m_resultList->addItemWidget(new TreeReviewDeviceItemWidget(id, false), QVariant(id));
        }
    }
    onDeviceNumChange();
}

void ReviewDeviceListWidget::onHasCheckedDevice(bool checked) { m_deleteBtn->setEnabled(checked); }

void ReviewDeviceListWidget::onDevicePlayStateChange(QString deviceId, bool state) {
    ORV_ASSERT_GUI_THREAD();
    m_tree->onDevicePlayStateChange(deviceId, state);
}

void ReviewDeviceListWidget::onDeviceViewSelected(QString deviceId) {
    ORV_ASSERT_GUI_THREAD();
    m_tree->onDeviceViewSelected(deviceId);
}

// Counts matches during a search and devices otherwise: with five devices and two matches the
// label reads 2, then 5 once the text is cleared.
void ReviewDeviceListWidget::onDeviceNumChange() {
    ORV_ASSERT_GUI_THREAD();
    // isHidden tells whether the list itself was hidden, so it also answers correctly in the
    // constructor, where isVisible would be false for both lists because the window is not shown
    // yet.
    if (!m_resultList->isHidden()) {
        m_countLabel->setText(QString::number(m_resultList->count()));
        return;
    }
    const int count = DeviceManager::instance()->getDeviceList().size();
    m_countLabel->setText(QString::number(count));
    // With no devices both bottom buttons are disabled, and adding goes through the button on the
    // empty page instead.
    m_emptyPage->setVisible(count == 0);
    m_removeBtn->setEnabled(count > 0);
    m_addBtn->setEnabled(count > 0);
}
