/*
 * Builds a form with a name box and a searchable device list with a select-all button, and saves
 * it when OK is pressed. The select-all button and the list keep each other up to date through
 * signals, and an accepted search text is passed on to the list. onOkBtnClicked first checks the
 * name, then adds or renames the group, and only then moves devices, because a new group has its
 * id only after addGroup. m_groupId carries that id to the device moves and to getGroupId.
 */
#include "Dialog/GroupDetailedDialog.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Dialog/TipToastTool.h"
#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Widget/BasicPushButton.h"
#include "Widget/DeviceTree/DeviceSelectListWidget.h"
#include "Widget/IconButton.h"
#include "Widget/LineEditFrame.h"
#include "Widget/LineFrame.h"
#include "Widget/SearchLineEdit.h"

GroupDetailedDialog::GroupDetailedDialog(int groupId, QWidget *parent) : BaseDialog(parent), m_groupId(groupId) {
    auto *outer = new QHBoxLayout;
    outer->setContentsMargins(20, 40, 60, 60);
    outer->setSpacing(5);

    // The captions copy the name box's height of 42 and the inputs' spacing of 20, so each stands
    // level with its field; change both columns together.
    auto *captions = new QVBoxLayout;
    captions->setContentsMargins(0, 0, 0, 0);
    captions->setSpacing(20);
    auto *nameCaption = new QLabel(tr("form_item_label_group_name"), m_contentWidget);
    nameCaption->setFixedHeight(42);
    auto *deviceCaption = new QLabel(tr("form_item_label_select_device"), m_contentWidget);
    deviceCaption->setFixedHeight(42);
    deviceCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    captions->addWidget(nameCaption);
    captions->addWidget(deviceCaption);
    captions->addStretch();

    auto *inputs = new QVBoxLayout;
    inputs->setContentsMargins(0, 0, 0, 0);
    inputs->setSpacing(20);
    inputs->setAlignment(Qt::AlignLeft);
    m_nameEdit = new LineEditFrame(m_contentWidget);
    m_nameEdit->setObjectName(QStringLiteral("nameEdit"));
    m_nameEdit->setFixedSize(308, 42);
    m_nameEdit->getLineEdit()->setPlaceholderText(tr("placeholder_enter_group_name"));

    auto *deviceFrame = new QFrame(m_contentWidget);
    deviceFrame->setFixedSize(740, 320);
    deviceFrame->setStyleSheet(QStringLiteral("QFrame{border:1px solid #BBBBBB; border-radius:4px}"));
    auto *frameLayout = new QVBoxLayout(deviceFrame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 10, 20, 10);
    header->setSpacing(10);
    auto *allLabel = new QLabel(tr("wrap_title_all_equipment"), deviceFrame);
    // A QLabel is a QFrame, so the border rule in deviceFrame's style sheet would otherwise draw a
    // box round this text.
    allLabel->setStyleSheet(QStringLiteral("QFrame{border:none}"));
    m_searchEdit = new SearchLineEdit(deviceFrame);
    m_searchEdit->setObjectName(QStringLiteral("searchEdit"));
    m_searchEdit->setFixedSize(308, 42);
    m_searchEdit->getLineEdit()->setPlaceholderText(tr("placeholder_enter_name_or_id"));
    header->addWidget(allLabel);
    header->addStretch();
    header->addWidget(m_searchEdit);

    auto *selectAllRow = new QHBoxLayout;
    selectAllRow->setContentsMargins(10, 20, 20, 20);
    selectAllRow->setSpacing(0);
    m_selectAllBtn = new IconButton(deviceFrame);
    m_selectAllBtn->setObjectName(QStringLiteral("selectAllBtn"));
    // Drawn like the list's own check buttons: the box and the text in a fixed width.
    m_selectAllBtn->setAutoSize(false);
    m_selectAllBtn->setPadding(0);
    m_selectAllBtn->setIconSpacing(4);
    m_selectAllBtn->setIconSize(16, 16);
    m_selectAllBtn->setIconNames(QStringLiteral("btn_unchecked"), QStringLiteral("btn_checkedBox"));
    const QString selectAllText = tr("btn_text_select_all_select_all");
    m_selectAllBtn->setText(selectAllText);
    // The 22 extra pixels hold the 16 px icon, the 4 px spacing and 2 to spare: a text 60 px wide
    // gives a button 82 wide. A later change of the text needs this width worked out again.
    m_selectAllBtn->setFixedSize(m_selectAllBtn->fontMetrics().horizontalAdvance(selectAllText) + 22, 22);
    m_selectAllBtn->setAutoDefault(false);
    selectAllRow->addWidget(m_selectAllBtn, 0, Qt::AlignLeft | Qt::AlignVCenter);

    m_deviceList = new DeviceSelectListWidget(groupId, deviceFrame);
    m_deviceList->setObjectName(QStringLiteral("deviceList"));

    frameLayout->addLayout(header);
    frameLayout->addWidget(new LineFrame(Qt::Horizontal, deviceFrame));
    frameLayout->addLayout(selectAllRow);
    frameLayout->addWidget(m_deviceList, 1);

    inputs->addWidget(m_nameEdit);
    inputs->addWidget(deviceFrame);
    inputs->addStretch();

    outer->addLayout(captions);
    outer->addLayout(inputs, 1);
    // The content is of fixed sizes: the dialog fits it where the screen allows, and scrolls it on a screen too small
    // for it, so that the buttons stay in reach.
    auto *content = new QWidget;
    // Setting the layout reparents the widgets in it to content, whatever parent they were created
    // with.
    content->setLayout(outer);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("contentScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"));
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    setContentWidget(scroll);
    // The hint needs the finished layout. Its height is 40 + 42 + 20 + 320 + 60 = 482, so the
    // dialog asks for 542 plus the bottom frame.
    const QSize fit = content->sizeHint();
    const int titleBarHeight = 60;
    setDialogSize(fit.width(), titleBarHeight + fit.height() + m_bottomFrame->height());

    // Enter in the name or search box does not save.
    m_okBtn->setDefault(false);
    m_okBtn->setAutoDefault(false);

    connect(m_selectAllBtn, &QPushButton::clicked, this, &GroupDetailedDialog::onSelectAllBtnClicked);
    connect(m_searchEdit, &LineEditFrame::sendAccept, this, &GroupDetailedDialog::onSearchAccept);
    connect(m_deviceList, &DeviceSelectListWidget::sendAllSelectStateChange, this,
            &GroupDetailedDialog::onDeviceListSelectStateChange);

    initData();
    setTitle(groupId == -1 ? tr("wrap_title_create_group") : tr("wrap_title_edit_group"));
}

void GroupDetailedDialog::initData() {
    GroupManager *groups = GroupManager::instance();
    if (m_groupId >= GroupManager::getDefaultGroupId()) {
        // The default group's name is the program's own, never offered for editing.
        const GroupInfo info = groups->getGroupInfo(m_groupId);
        // An info with an Id at or below the default's leaves the box empty, showing its
        // placeholder.
        if (info.Id > GroupManager::getDefaultGroupId()) m_nameEdit->setText(info.Name);
    }
    m_searchEdit->setCompleterList(DeviceManager::instance()->getSearchCompletions());
}

void GroupDetailedDialog::onSelectAllBtnClicked(bool checked) { m_deviceList->setAllSelected(checked); }

// setChecked does not emit clicked, so this does not run back into onSelectAllBtnClicked and
// change the list.
void GroupDetailedDialog::onDeviceListSelectStateChange(bool checked) { m_selectAllBtn->setChecked(checked); }

void GroupDetailedDialog::onSearchAccept(const QString &text) { m_deviceList->searchDevice(text); }

void GroupDetailedDialog::onOkBtnClicked() {
    GroupManager *groups = GroupManager::instance();
    // Trimmed before the tests, so a name of spaces counts as empty and outer spaces do not count
    // towards the length.
    const QString name = m_nameEdit->getText().trimmed();
    if (name.isEmpty()) {
        TipToastTool::showTip(tr("placeholder_enter_group_name"), this);
        return;
    }
    if (name.length() > GroupManager::getMaxGroupNameLength()) {
        TipToastTool::showTip(tr("validate_toast_group_name_cannot_exceed").arg(GroupManager::getMaxGroupNameLength()),
                              this);
        return;
    }
    if (groups->isGroupNameExist(name, m_groupId)) {
        TipToastTool::showTip(tr("validate_toast_group_name_already_exists"), this);
        return;
    }
    // The manager is asked, rather than the id compared with -1: a group it does not know is added
    // as new. The limit on the number of groups is tested only for an add, so renaming still works
    // when the list is full.
    if (groups->isGroupExist(m_groupId)) {
        groups->modifyGroupInfo(GroupInfo{m_groupId, name});
    } else {
        if (groups->isGroupFull()) {
            TipToastTool::showTip(tr("validate_toast_failed_add_group_up").arg(GroupManager::getMaxGroupCount()), this);
            return;
        }
        GroupInfo added{-1, name};
        // A failed add leaves m_groupId as it was, so another press of OK tries the add again.
        if (!groups->addGroup(added)) {
            TipToastTool::showTip(tr("validate_toast_failed_add_group"), this);
            return;
        }
        // The device moves below and getGroupId need the id that addGroup wrote into added.
        m_groupId = added.Id;
    }

    // There is no early return from here on. Hiding ends exec()'s event loop, but exec() returns
    // only after this handler does, so the moves are finished by the time the caller goes on.
    hide();
    // Both lists are read before the first move, so neither depends on what that move does to the
    // list widget.
    const QStringList checked = m_deviceList->getSelectedDeviceList();
    const QStringList removed = m_deviceList->getRemovedDeviceList();
    DeviceManager *devices = DeviceManager::instance();
    devices->switchGroup(removed, GroupManager::getDefaultGroupId());
    devices->switchGroup(checked, m_groupId);
    BaseDialog::onOkBtnClicked();
}
