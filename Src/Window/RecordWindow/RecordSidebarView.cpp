/*
 * Lets the user pick a device and a day for record playback. Devices come from a tree or, while
 * there is search text, from a flat result list in the same place; clicks in either end in
 * sendDeviceClickPlay. The calendar marks the days with records and events of the device given to
 * setDeviceId, and can be folded into a narrow bar. Play states and calendar data arrive as
 * manager signals, so the view follows changes made elsewhere. The sidebar opens and closes by a
 * timer that changes its width.
 */
#include "Window/RecordWindow/RecordSidebarView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/RecordPlayVideoManager.h"
#include "Manager/RecordPlaybackConstants.h"
#include "Manager/RecordPlayerManager.h"
#include "Utils/WidgetUtils.h"
#include "Widget/BaseListWidget.h"
#include "Widget/CalenderWidget.h"
#include "Widget/DeviceTree/DeviceTreeType.h"
#include "Widget/DeviceTree/DeviceTreeWidget.h"
#include "Widget/DeviceTree/TreeRecordDeviceItemWidget.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"
#include "Widget/ImageAnimationWidget.h"
#include "Widget/SearchLineEdit.h"

namespace {
// The slide: px per 20-ms tick, so opening or closing takes 7 ticks.
constexpr int kSlideStep = 45;
constexpr int kSlideInterval = 20;
// Milliseconds between the start of the unfolding picture and the moment the real calendar takes
// its place.
constexpr int kCalendarShowDelay = 130;
}  // namespace

RecordSidebarView::RecordSidebarView(QWidget *parent) : QFrame(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    WidgetUtils::addDeviceSearchRow(layout, this, tr("placeholder_enter_name_or_id"),
                                    tr("btn_text_tooltip_card_layout"), m_searchEdit, m_layoutButton);

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(20, 0, 15, 0);
    titleRow->setSpacing(6);
    auto *title = new QLabel(tr("wrap_title_device_list"), this);
    title->setStyleSheet("QLabel{font:bold;font-size:20px}");
    titleRow->addWidget(title);
    m_tipIcon = new IconLabel("device_list_tip", this);
    m_tipIcon->setFixedSize(16, 16);
    m_tipIcon->setIconSize(16, 16);
    m_tipIcon->setToolTip(tr("tooltip_click_drag_device"));
    titleRow->addWidget(m_tipIcon);
    titleRow->addStretch();
    m_countLabel = new QLabel(this);
    m_countLabel->setStyleSheet("QLabel{font-size:14px;color:#666666}");
    titleRow->addWidget(m_countLabel);
    layout->addLayout(titleRow);
    layout->addSpacing(20);

    m_resultList = new BaseListWidget(this);
    m_resultList->hide();
    // The result list and the tree have the same stretch and are never meant to show together;
    // onSearchAccept swaps them.
    layout->addWidget(m_resultList, 1);
    m_tree = new DeviceTreeWidget(RecordTree, this);
    layout->addWidget(m_tree, 1);

    m_calendar = new CalenderWidget(this);
    m_calendar->setFixedHeight(260);
    m_calendar->setStyleSheet(".CalenderWidget{background:#F6F6F6}");
    // The calendar and the 40 px bar below it take turns in the same way: folding hides the first
    // and shows the second.
    layout->addWidget(m_calendar);

    m_expandBar = new QFrame(this);
    m_expandBar->setFixedHeight(40);
    m_expandBar->setStyleSheet(".QFrame{background:#F6F6F6}");
    m_expandBar->hide();
    auto *expandRow = new QHBoxLayout(m_expandBar);
    expandRow->setContentsMargins(0, 0, 0, 0);
    expandRow->setSpacing(0);
    expandRow->setAlignment(Qt::AlignCenter);
    m_expandButton = new IconButton(m_expandBar);
    m_expandButton->setFixedSize(100, 22);
    m_expandButton->setIconNames("calender_arrow_double_up", QString());
    m_expandButton->setIconSize(12, 12);
    m_expandButton->setText(tr("btn_text_expand_calendar"));
    m_expandButton->setFontPixelSize(14);
    m_expandButton->setTextColor(QColor("#333333"));
    expandRow->addWidget(m_expandButton);
    layout->addWidget(m_expandBar);

    m_slideTimer = new QTimer(this);

    connect(m_slideTimer, &QTimer::timeout, this, &RecordSidebarView::onTimeout);
    connect(m_layoutButton, &IconButton::clicked, this, &RecordSidebarView::onCardBtnClicked);
    connect(m_searchEdit, &LineEditFrame::sendTextChanged, this, &RecordSidebarView::onSearchAccept);
    connect(m_calendar, &CalenderWidget::sendHide, this, &RecordSidebarView::onCalenderHideBtnClicked);
    connect(m_expandButton, &IconButton::clicked, this, &RecordSidebarView::onExpandBtnClicked);
    connect(m_calendar, &CalenderWidget::sendCurrentDateChange, this, &RecordSidebarView::sendCurrentDateChange);
    connect(m_tree, &DeviceTreeWidget::sendPlay, this, &RecordSidebarView::sendDeviceClickPlay);
    connect(RecordPlayerManager::instance(), &RecordPlayerManager::sendDeviceStateChange, this,
            &RecordSidebarView::onDeviceStateChange);
    auto *records = RecordPlayVideoManager::instance();
    // Record and event updates share one slot, because updateCalenderMarks reads both kinds again
    // anyway.
    connect(records, &RecordPlayVideoManager::sendRecordCalenderUpdate, this,
            &RecordSidebarView::onRecordCalenderUpdate);
    connect(records, &RecordPlayVideoManager::sendEventCalenderUpdate, this,
            &RecordSidebarView::onRecordCalenderUpdate);
    // Queued, so the count is read from the event loop after the code that emitted the change has
    // returned.
    connect(DeviceManager::instance(), &DeviceManager::sendDeviceNumChange, this,
            &RecordSidebarView::onDeviceNumChange, Qt::QueuedConnection);

    // The tree is filled first; the default group is opened once the groups are in it.
    for (const GroupInfo &group : GroupManager::instance()->getGroupList()) m_tree->addGroup(group);
    m_tree->onGroupExpandedChange(GroupManager::getDefaultGroupId(), true);
    updateCompleter();
    onDeviceNumChange();
}

void RecordSidebarView::setDeviceId(const QString &deviceId) {
    // Marks are redrawn at once for the new device. An empty id removes them.
    m_deviceId = deviceId;
    updateCalenderMarks();
}

QDate RecordSidebarView::getSelectDate() const { return m_calendar->getSelectDate(); }

void RecordSidebarView::setSelectDate(const QDate &date) { m_calendar->setSelectDate(date); }

void RecordSidebarView::initData() {
    updateCompleter();
    setSelectDate(QDate::currentDate());
}

void RecordSidebarView::showSidebar() {
    // Shown before the timer starts, so the growing width can be seen. Opening and closing share
    // one timer and differ only in the sign of the step, so a call in mid-slide simply turns the
    // movement round.
    show();
    m_slideStep = kSlideStep;
    m_slideTimer->start(kSlideInterval);
}

void RecordSidebarView::hideSidebar() {
    m_slideStep = -kSlideStep;
    m_slideTimer->start(kSlideInterval);
}

// The timer is handed over with the step and the full width, since no other code here stops it.
void RecordSidebarView::onTimeout() { WidgetUtils::slideWidth(this, m_slideStep, kWidth, m_slideTimer); }

void RecordSidebarView::onCardBtnClicked(bool checked) {
    m_tree->setViewMode(checked ? 1 : 0);
    // The tooltip names the layout the next click leads to, not the one in use.
    m_layoutButton->setToolTip(checked ? tr("btn_text_tooltip_list_layout") : tr("btn_text_tooltip_card_layout"));
}

void RecordSidebarView::onSearchAccept(const QString &text) {
    // The rows are rebuilt from nothing on each text change, so results of the previous text never
    // mix with the new ones.
    m_resultList->clear();
    if (text.isEmpty()) {
        m_resultList->hide();
        m_tree->show();
    } else {
        m_tree->hide();
        m_resultList->show();
        for (DeviceInfo *device : DeviceManager::instance()->searchDevice(text, 0)) {
            const QString id = device->getDeviceId();
            auto *row = new TreeRecordDeviceItemWidget(id, device->isNvr());
            // Result rows emit the same signal as the tree, so a receiver cannot tell which view
            // the click came from.
            connect(row, &TreeDeviceItemWidget::sendPlay, this, &RecordSidebarView::sendDeviceClickPlay);
            m_resultList->addItemWidget(row, QVariant(id));
        }
    }
    // The label counts results during a search and devices otherwise, so it is refreshed after the
    // views have been swapped.
    onDeviceNumChange();
}

void RecordSidebarView::animateCalendar(bool collapse) {
    // Works on global coordinates and a grabbed picture, so the real calendar need not be visible.
    // A calendar 260 px high with its top at y 500 shrinks to a strip of no height at y 760, just
    // below its last row; unfolding runs the same way backwards.
    const QRect full(m_calendar->mapToGlobal(QPoint(0, 0)), m_calendar->size());
    const QRect edge(full.left(), full.bottom() + 1, full.width(), 0);
    ImageAnimationWidget::playAnimation(this, collapse ? full : edge, collapse ? edge : full, m_calendar->grab());
}

void RecordSidebarView::onCalenderHideBtnClicked() {
    // Started while the calendar is still in place; hiding it first would let the layout move
    // things before the picture covers them.
    animateCalendar(true);
    m_calendar->hide();
    m_expandBar->show();
}

void RecordSidebarView::onExpandBtnClicked() {
    animateCalendar(false);
    m_expandBar->hide();
    // Shown when the flight ends; bound to the calendar so a closed sidebar takes the timer with it.
    QTimer::singleShot(kCalendarShowDelay, m_calendar, [this] {
        // If the calendar has been folded again during the delay, the bar is back on screen and
        // the calendar has to stay hidden.
        if (!m_expandBar->isVisible()) m_calendar->show();
    });
}

void RecordSidebarView::onDeviceStateChange(QString deviceId, bool isPlay) {
    m_tree->onDevicePlayStateChange(deviceId, isPlay);
}

void RecordSidebarView::onRecordCalenderUpdate(QString deviceId) {
    // Updates for other devices can be skipped, since setDeviceId reads the marks anew when one of
    // them is chosen.
    if (deviceId == m_deviceId) updateCalenderMarks();
}

void RecordSidebarView::onDeviceNumChange() {
    // isVisibleTo() tells whether the list would show if the sidebar did. isVisible() would be
    // false while the sidebar is closed and would give the wrong count during a search.
    const int count = m_resultList->isVisibleTo(this) ? m_resultList->count()
                                                      : DeviceManager::instance()->getDeviceList().size();
    m_countLabel->setText(QString::number(count));
}

void RecordSidebarView::updateCompleter() {
    QStringList list;
    for (DeviceInfo *device : DeviceManager::instance()->getDeviceList()) {
        // Name and id go in as separate entries, so either can be completed; 3 devices give 6
        // entries.
        list << device->getDeviceName() << device->getDeviceId();
    }
    m_searchEdit->setCompleterList(list);
}

void RecordSidebarView::updateCalenderMarks() {
    // Without a device both sets are emptied, or the marks of the previous device would stay in
    // the calendar.
    if (m_deviceId.isEmpty()) {
        m_calendar->setRecordCalender({});
        m_calendar->setEventCalender({});
        return;
    }
    auto *records = RecordPlayVideoManager::instance();
    const QDate today = QDate::currentDate();
    // Both queries cover the same range, from the manager's calendar start up to today, with today
    // read once so that midnight cannot fall between them.
    m_calendar->setRecordCalender(records->getRecordCalender(m_deviceId, RecordPlayback::managerCalendarFrom(), today));
    m_calendar->setEventCalender(records->getEventCalender(m_deviceId, RecordPlayback::managerCalendarFrom(), today));
}
