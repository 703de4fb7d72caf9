/*
 * Keeps a time axis, two page arrows and a span menu in step, and feeds the axis the segments of
 * one device and day. A change of device, day or event filter, or a matching update from the data
 * manager, leads to refresh, which for a valid day reads both lists again and replaces those of
 * the axis. Page moves run from the arrows to the axis and come back as sendCurPageIndexChange,
 * which sets the arrows' enabled state.
 */
#include "Window/RecordWindow/RecordTimeToolView.h"

#include <QHBoxLayout>

#include "Manager/RecordPlayVideoManager.h"
#include "Widget/IconButton.h"
#include "Widget/MenuButton.h"
#include "Widget/MenuWidget.h"
#include "Window/RecordWindow/RecordTimeAxisWidget.h"

RecordTimeToolView::RecordTimeToolView(QWidget *parent)
    : QWidget(parent),
      m_axis(new RecordTimeAxisWidget),
      m_previousButton(new IconButton(this)),
      m_nextButton(new IconButton(this)),
      m_spanButton(new MenuButton(this)),
      m_spanMenu(MenuWidget::getTimeLengthMenu(this)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(50, 0, 60, 0);
    layout->setSpacing(6);
    // The axis paints its bars from y 45 with a height of 12, so they just fit.
    m_axis->setFixedHeight(58);
    // The axis was created without a parent; adding it to this widget's layout makes it a child,
    // which this widget then deletes.
    layout->addWidget(m_axis, 1);

    const struct {
        IconButton *button;
        const char *icon;
        QString tip;
    } arrows[] = {{m_previousButton, "btn_arrow_left", tr("pagination_previous_page")},
                  {m_nextButton, "btn_arrow_right", tr("pagination_next_page")}};
    for (const auto &arrow : arrows) {
        arrow.button->setFixedSize(12, 22);
        arrow.button->setIconSize(12, 12);
        arrow.button->setIconNames(QString::fromLatin1(arrow.icon), QString());
        arrow.button->setToolTip(arrow.tip);
    }
    m_spanButton->setFixedSize(68, 22);
    m_spanButton->setMenuWidget(m_spanMenu);
    // Matches the axis's own starting zoom, so both agree although the menu is not connected yet.
    m_spanButton->setCheckedData(1440);
    for (QWidget *button : {static_cast<QWidget *>(m_previousButton), static_cast<QWidget *>(m_nextButton),
                            static_cast<QWidget *>(m_spanButton)})
        layout->addWidget(button, 0, Qt::AlignBottom);

    connect(m_spanButton, &MenuButton::sendCheckedActionChange, this, &RecordTimeToolView::onTimeTypeChange);
    connect(m_axis, &RecordTimeAxisWidget::sendSeekPlayTime, this, &RecordTimeToolView::sendSeekPlayTime);
    // Only passed on: m_showDate keeps the old day until setCurrentShowData is called, which also
    // fetches the new day's segments.
    connect(m_axis, &RecordTimeAxisWidget::sendPlayDateChange, this, &RecordTimeToolView::sendPlayDateChange);
    connect(m_axis, &RecordTimeAxisWidget::sendCurPageIndexChange, this, &RecordTimeToolView::onCurPageIndexChange);
    connect(m_previousButton, &IconButton::clicked, m_axis, &RecordTimeAxisWidget::previousPage);
    connect(m_nextButton, &IconButton::clicked, m_axis, &RecordTimeAxisWidget::nextPage);
    RecordPlayVideoManager *data = RecordPlayVideoManager::instance();
    connect(data, &RecordPlayVideoManager::sendRecordVideoUpdate, this, &RecordTimeToolView::onRecordVideoUpdate);
    connect(data, &RecordPlayVideoManager::sendEventVideoUpdate, this, &RecordTimeToolView::onEventVideoUpdate);

    m_showDate = QDate::currentDate();
    m_axis->setCurrentShowData(m_showDate);
    // The axis reports its page only on a change, so the arrows are set once by hand. The 24-hour
    // page is the only one of its day, which disables both.
    onCurPageIndexChange(m_axis->pageIndex());
    refresh();
}

void RecordTimeToolView::onTimeTypeChange(int type) { m_axis->setTimeType(type); }

// Ignores the index and asks the axis, whose answer also depends on the page count of the zoom.
void RecordTimeToolView::onCurPageIndexChange(int) {
    m_previousButton->setEnabled(m_axis->hasPreviousPage());
    m_nextButton->setEnabled(m_axis->hasNextPage());
}

void RecordTimeToolView::onRecordVideoUpdate(QString deviceId, QDate date) {
    // Updates for another device or day do not affect what the axis shows.
    if (deviceId == m_deviceId && date == m_showDate) refresh();
}

void RecordTimeToolView::onEventVideoUpdate(QString deviceId, QDate date) {
    if (deviceId == m_deviceId && date == m_showDate) refresh();
}

void RecordTimeToolView::setDeviceId(const QString &deviceId) {
    m_deviceId = deviceId;
    refresh();
}

void RecordTimeToolView::setEventType(int eventType) {
    if (eventType == m_eventType) return;
    m_eventType = eventType;
    refresh();
}

void RecordTimeToolView::setCurrentShowData(const QDate &date) {
    m_showDate = date;
    // With an invalid day refresh returns early; the axis then keeps its old lists but paints no
    // bars.
    m_axis->setCurrentShowData(date);
    refresh();
}

void RecordTimeToolView::setCurrentTime(const QDateTime &time) { m_axis->setCurrentTime(time); }
QDateTime RecordTimeToolView::getCurrentTime() const { return m_axis->getCurrentTime(); }
QDateTime RecordTimeToolView::getNextEventTime() const { return m_axis->getNextEventTime(); }
bool RecordTimeToolView::isInEventVideo() const { return m_axis->isInEventVideo(); }
void RecordTimeToolView::stepCurrentTime(int seconds) { m_axis->stepCurrentTime(seconds); }

void RecordTimeToolView::setVideoSliceList(const QList<RecordVideoInfo> &records,
                                           const QList<RecordVideoInfo> &events) {
    // These lists last until the next refresh, which replaces them with the manager's.
    m_axis->setVideoSliceList(records, events);
}

void RecordTimeToolView::refresh() {
    if (!m_showDate.isValid()) return;
    // The manager answers from its cache and asks for what it lacks; the update slots refresh again on the answer.
    RecordPlayVideoManager *data = RecordPlayVideoManager::instance();
    const QList<RecordVideoInfo> records = data->getRecordVideoList(m_deviceId, m_showDate);
    // The event filter goes to this query alone; recordings are shown whatever the event type.
    const QList<RecordVideoInfo> events =
        RecordPlayVideoManager::mergeVideoSlices(data->getEventVideoList(m_deviceId, m_showDate, m_eventType));
    m_axis->setVideoSliceList(records, events);
}
