/*
 * Joins the sidebar, the filter row and the event table to the alarm event manager. updateData
 * asks the manager for a day's events, a timer polls until they are ready, and the events of the
 * checked devices then go into the table. Filters work on events already loaded, and a new request
 * is made when another day is chosen. The table holds pointers to the manager's events, so it is
 * emptied before they are requested anew or cleared. The filter buttons move between two rows
 * depending on the page's width and visibility.
 */
#include "Window/AlarmWindow/AlarmWindow.h"

#include <QComboBox>
#include <QDebug>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "Dialog/MsgTipDialog.h"
#include "Dialog/TipToastTool.h"
#include "Manager/AlarmEventManager.h"
#include "Utils/GuiThread.h"
#include "Utils/ResUtils.h"
#include "Widget/DateSelectEdit.h"
#include "Widget/IconButton.h"
#include "Widget/LineEditFrame.h"
#include "Window/AlarmWindow/AlarmDeviceEventListWidget.h"
#include "Window/AlarmWindow/AlarmSidebarView.h"

namespace {
// The returned layout has no parent until the caller adds it to another one, which then owns it.
// The field is forced to 200 by 36, a width that resetFilter relies on for the type list.
QHBoxLayout *fieldBox(const QString &label, QWidget *field, QWidget *parent) {
    auto *box = new QHBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    box->addWidget(new QLabel(label, parent));
    field->setFixedSize(200, 36);
    box->addWidget(field);
    return box;
}

IconButton *filterButton(const QString &icon, const QString &text, int width, const QColor &background,
                         QWidget *parent) {
    auto *button = new IconButton(parent);
    button->setIconNames(icon, QString());
    button->setIconSize(16, 16);
    button->setText(text);
    // Set after the text, so the fixed width has the last word over the space the text asks for.
    button->setFixedSize(width, 36);
    button->setBackgroundColor(background);
    button->setTextColor(QColor("#FFFFFF"));
    return button;
}
}  // namespace

AlarmWindow::AlarmWindow(QWidget *parent) : BaseContentWindow(parent) {
    setObjectName("AlarmWindow");
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setSingleShot(false);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_sidebar = new AlarmSidebarView(this);
    m_sidebar->setMaximumWidth(300);
    // The sidebar fixed itself at 300 in its constructor; lowering the minimum lets it shrink to
    // 240 in a narrow window.
    m_sidebar->setMinimumWidth(240);
    m_sidebar->setStyleSheet("AlarmSidebarView{background:#FFFFFF}");
    layout->addWidget(m_sidebar, 1);

    auto *contentBox = new QVBoxLayout;
    contentBox->setContentsMargins(10, 10, 10, 10);
    contentBox->setSpacing(0);
    auto *card = new QFrame(this);
    // The dot limits the rule to plain QFrame objects. Without it, labels, which derive from
    // QFrame, would get the background and rounded corners too.
    card->setStyleSheet(".QFrame{background:#FFFFFF; border-radius:4px}");
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);

    auto *filter = new QFrame(card);
    auto *filterLayout = new QVBoxLayout(filter);
    // Kept for updateFilterLayout, which searches this layout and the rows inside it.
    m_filterLayout = filterLayout;
    filterLayout->setContentsMargins(30, 30, 0, 30);
    filterLayout->setSpacing(12);
    auto *filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(0, 0, 0, 0);
    filterRow->setSpacing(40);
    filterRow->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_faceIdEdit = new LineEditFrame(filter);
    m_faceIdEdit->getLineEdit()->setPlaceholderText(tr("placeholder_please_enter"));
    filterRow->addLayout(fieldBox(tr("form_item_label_faceid"), m_faceIdEdit, filter));
    m_typeCombo = new QComboBox(filter);
    m_typeCombo->setView(new QListView(m_typeCombo));
    filterRow->addLayout(fieldBox(tr("form_item_label_event_type"), m_typeCombo, filter));
    m_dateEdit = new DateSelectEdit(filter);
    filterRow->addLayout(fieldBox(tr("form_item_label_time"), m_dateEdit, filter));
    // The three buttons share one widget so that a single swap moves them together.
    m_buttonGroup = new QWidget(filter);
    auto *buttons = new QHBoxLayout(m_buttonGroup);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    buttons->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_searchBtn = filterButton("search_btn", tr("btn_text_search"), 76, ResUtils::getColor(3), m_buttonGroup);
    m_resetBtn = filterButton("reset_btn", tr("btn_text_reset"), 76, QColor("#27ABEB"), m_buttonGroup);
    m_deleteBtn = filterButton("delete_white", tr("btn_text_bulk_delete_bulk_delete"), 108, QColor("#E54C3D"),
                               m_buttonGroup);
    buttons->addWidget(m_searchBtn);
    buttons->addWidget(m_resetBtn);
    buttons->addWidget(m_deleteBtn);
    filterRow->addWidget(m_buttonGroup);
    filterRow->addStretch(2);
    filterLayout->addLayout(filterRow);
    auto *secondRow = new QHBoxLayout;
    secondRow->setContentsMargins(0, 0, 0, 0);
    // Marks the place in the second row where the buttons go when space is short. Being hidden, it
    // takes no room in whichever row it stands.
    m_placeholder = new QWidget(filter);
    m_placeholder->hide();
    secondRow->addWidget(m_placeholder);
    filterLayout->addLayout(secondRow);
    cardLayout->addWidget(filter);

    m_eventList = new AlarmDeviceEventListWidget(card);
    cardLayout->addWidget(m_eventList, 1);
    contentBox->addWidget(card);
    layout->addLayout(contentBox, 4);

    AlarmEventManager *manager = AlarmEventManager::instance();
    connect(m_refreshTimer, &QTimer::timeout, this, &AlarmWindow::onDataUpdateUpdateTimeout);
    connect(m_sidebar, &AlarmSidebarView::sendDeviceCheckedChange, this, &AlarmWindow::onDeviceCheckedChange);
    connect(m_resetBtn, &IconButton::clicked, this, &AlarmWindow::onResetSearchBtnClicked);
    connect(m_searchBtn, &IconButton::clicked, this, &AlarmWindow::onSearchBtnClicked);
    connect(m_deleteBtn, &IconButton::clicked, this, &AlarmWindow::onDeleteBtnClicked);
    connect(m_eventList, &AlarmDeviceEventListWidget::sendItemDeletes, this, &AlarmWindow::onEventDeletes);
    // Emitted on the library's thread: queued onto this one by the automatic connection.
    connect(manager, &AlarmEventManager::sendDeleteEventFinished, this, &AlarmWindow::onDeleteEventFinished);
    connect(manager, &AlarmEventManager::sendDeleteEventFailed, this, &AlarmWindow::onDeleteEventFailed);
}

// The table is emptied before the request, because its pointers may not outlive the manager's old
// events.
void AlarmWindow::updateData(const QDate &date) {
    m_currentDate = date;
    m_eventList->clearEventList();
    AlarmEventManager::instance()->requestEventList(date);
    m_retryCount = 0;
    // First look after half a second. Starting a running timer restarts it, so a poll planned for
    // the former day does not come early.
    m_refreshTimer->start(500);
    qInfo() << "刷新数据";
}

void AlarmWindow::onDataUpdateUpdateTimeout() {
    // The timer repeats by itself; stopping it here means polling goes on only where a branch
    // below starts it again.
    m_refreshTimer->stop();
    AlarmEventManager *manager = AlarmEventManager::instance();
    if (!manager->isDataReady()) {
        // The first kMaxRetries looks without data each plan another one a second later. The next
        // one does not, and polling rests until updateData starts it again.
        if (m_retryCount < kMaxRetries) m_refreshTimer->start(1000);
        ++m_retryCount;
        return;
    }
    m_retryCount = 0;
    m_eventList->setEventList(manager->getEventList(m_sidebar->getCheckedDeviceList()));
    qInfo() << "更新事件数据";
    // Polling continues after a success, so data the manager reports later is picked up as well.
    m_refreshTimer->start(1000);
}

// Reads again what the manager already holds and sends no request, so a tick in the sidebar
// changes the table without waiting for the poll.
void AlarmWindow::onDeviceCheckedChange() {
    m_eventList->setEventList(AlarmEventManager::instance()->getEventList(m_sidebar->getCheckedDeviceList()));
}

// Callers run updateData for today first, so the table is empty here and the cleared filters apply
// to the list that arrives later.
void AlarmWindow::resetFilter() {
    m_faceIdEdit->setText(QString());
    m_currentDate = QDate::currentDate();
    m_dateEdit->setDate(m_currentDate);
    m_typeCombo->clear();
    // Carries -1, the value filterEvents takes as no limit on the type.
    m_typeCombo->addItem(tr("form_item_value_select_all_activities"), -1);
    const QMap<int, QString> types = AlarmEventManager::instance()->getEventTypeMap();
    for (auto it = types.cbegin(); it != types.cend(); ++it) m_typeCombo->addItem(it.value(), it.key());
    const QFontMetrics metrics(m_typeCombo->view()->font());
    int widest = 0;
    for (int i = 0; i < m_typeCombo->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(m_typeCombo->itemText(i)));
    // The popup is at least as wide as the box. With the box at 200, a longest text of 190 gives
    // 230, while one of 120 would need 160 and leaves it at 200.
    m_typeCombo->view()->setFixedWidth(std::max(m_typeCombo->width(), widest + 40));
    m_typeCombo->setCurrentIndex(0);
    m_eventList->setEventType(-1);
    m_eventList->setFaceId(QString());
    m_eventList->filterEvents();
}

void AlarmWindow::onSearchBtnClicked() {
    // Both filters are stored before the branch: for the day already loaded filterEvents applies
    // them now, for another day they are applied when its events reach the table.
    m_eventList->setEventType(m_typeCombo->currentData(Qt::UserRole).toInt());
    m_eventList->setFaceId(m_faceIdEdit->getText().trimmed());
    if (m_dateEdit->getDate() == m_currentDate)
        m_eventList->filterEvents();
    else
        updateData(m_dateEdit->getDate());
}

void AlarmWindow::onResetSearchBtnClicked() {
    updateData(QDate::currentDate());
    resetFilter();
}

void AlarmWindow::onShowPage() {
    // The boxes are ticked before the load, so the first poll finds every device chosen.
    m_sidebar->resetView();
    updateData(QDate::currentDate());
    resetFilter();
}

// The order matters: the timer must not poll a cleared manager, and the table must let go of its
// pointers before clearData drops the events.
void AlarmWindow::onHidePage() {
    m_refreshTimer->stop();
    m_eventList->clearEventList();
    AlarmEventManager::instance()->clearData();
}

void AlarmWindow::onDeleteBtnClicked() {
    const QStringList ids = m_eventList->getCheckedEventIds();
    if (ids.isEmpty()) {
        TipToastTool::showTip(tr("toast_no_event_selected"), this);
        return;
    }
    onEventDeletes(ids);
}

// Reached from a row's own button as well as from bulk deletion. The event loop runs while the
// dialog is open and the rows may be rebuilt meanwhile; the ids are held by value and stay usable.
void AlarmWindow::onEventDeletes(QStringList eventIdList) {
    MsgTipDialog dialog(tr("wrap_title_warning"), tr("modal_text_sure_to_delete"), this);
    if (dialog.exec() != 1) return;
    AlarmEventManager::instance()->deleteAlarmEventList(eventIdList);
    m_eventList->removeEvents(eventIdList);
}

// Just tells the user: the rows were taken out when the deletion was confirmed.
void AlarmWindow::onDeleteEventFinished(QString, QDate) {
    ORV_ASSERT_GUI_THREAD();
    TipToastTool::showTip(tr("toast_removed_successfully"), this);
}

// The rows went at once; a refusal must not look like a deletion, so the day is read again to bring them back.
void AlarmWindow::onDeleteEventFailed(QString deviceId, QDate date) {
    ORV_ASSERT_GUI_THREAD();
    qWarning() << "删除事件被拒绝" << deviceId << date;
    TipToastTool::showTip(tr("tips_text_delete_failed"), this);
    // For another day nothing on view is affected, and updateData would switch the table to that
    // day.
    if (date == m_currentDate) updateData(date);
}

void AlarmWindow::updateFilterLayout() {
    const bool wideEnough = width() >= kWideLayoutWidth;
    // From the wide state, a hidden or too narrow page goes to narrow. From the narrow state,
    // enough width goes to wide. Otherwise the arrangement already fits and no layout is touched.
    bool narrow;
    if (!(isVisible() && wideEnough) && !m_narrowLayout)
        narrow = true;
    else if (wideEnough && m_narrowLayout)
        narrow = false;
    else
        return;
    // Holds the buttons' place while they move: the buttons' slot gets temp, the placeholder's
    // slot gets the buttons, and temp's slot gets the placeholder. As this exchanges the two
    // wherever they stand, the same steps serve both directions.
    auto *temp = new QWidget;
    // The filter block's layout holds both rows; the swap searches its row layouts.
    QLayout *root = m_filterLayout;
    // Each replacement hands back the layout's old item, which the caller owns.
    delete root->replaceWidget(m_buttonGroup, temp, Qt::FindChildrenRecursively);
    delete root->replaceWidget(m_placeholder, m_buttonGroup, Qt::FindChildrenRecursively);
    delete root->replaceWidget(temp, m_placeholder, Qt::FindChildrenRecursively);
    // Out of the layout by now, but still a widget, so it has to be deleted separately.
    delete temp;
    m_narrowLayout = narrow;
}

// The page already counts as visible when this event arrives, so a wide page can leave the narrow
// arrangement it was given on hiding.
void AlarmWindow::showEvent(QShowEvent *event) {
    BaseContentWindow::showEvent(event);
    updateFilterLayout();
}

// width() already holds the new size, so crossing kWideLayoutWidth moves the buttons within the
// same resize.
void AlarmWindow::resizeEvent(QResizeEvent *event) {
    BaseContentWindow::resizeEvent(event);
    updateFilterLayout();
}

void AlarmWindow::hideEvent(QHideEvent *event) {
    BaseContentWindow::hideEvent(event);
    // Only when the page itself is put away. A hide that comes down from the window may come from its destructor,
    // where moving widgets between layouts touches the half-destroyed window; showing again sets the layout anyway.
    if (isHidden()) updateFilterLayout();
}
