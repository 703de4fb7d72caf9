/*
 * Deals the device list out to the tour panes in rounds, driven by a timer, with a cursor that
 * carries over from tick to tick. Panes, devices and interval are set first; startTour marks the
 * devices as touring and shows the first round, and endTour undoes the marks, either on request or
 * when the last pane is removed.
 */
#include "Manager/VideoTourManager.h"

#include <QtDebug>

#include "Manager/ConfigManager.h"
#include "Manager/ReviewPlayerManager.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"

VideoTourManager *VideoTourManager::instance() {
    static VideoTourManager *manager = new VideoTourManager;
    return manager;
}

VideoTourManager::VideoTourManager() : m_timer(this) {
    m_interval_s = ConfigManager::instance()->getVideoTourInterval();
    connect(&m_timer, &QTimer::timeout, this, &VideoTourManager::onTourTimeout);
}

bool VideoTourManager::isTourDevice(const QString &deviceId) const { return m_touring && m_devices.contains(deviceId); }

void VideoTourManager::setTourWindowList(const QList<int> &cardIndexList) {
    // The signal's return value comes from the connected slot; with none connected the list is
    // empty and the tour has no panes.
    const QList<ReviewPlayCardWidget *> cards = emit sendGetPlayCardList(cardIndexList);
    m_cards.clear();
    for (ReviewPlayCardWidget *card : cards) m_cards.append(card);
}

void VideoTourManager::setTourDeviceList(const QStringList &devices) { m_devices = devices; }

void VideoTourManager::setTourInterval(int seconds) {
    qInfo() << "设置轮巡间隔时长" << seconds;
    m_interval_s = seconds;
    ConfigManager::instance()->setVideoTourInterval(seconds);
}

void VideoTourManager::startTour() {
    qInfo() << "开始轮巡";
    m_touring = true;
    for (const QString &device : m_devices) {
        emit sendRemovePlay(device);
        emit ReviewPlayerManager::instance()->sendDeviceTourState(device, true);
    }
    m_timer.start(m_interval_s * 1000);
    // Fills the panes at once; the timer's first timeout comes only after a full interval.
    onTourTimeout();
}

// With five devices A to E and two panes, the ticks show A B, C D, then E A: the cursor reaches 5
// after E and wraps to 0. A deleted pane is skipped without using up a device.
void VideoTourManager::onTourTimeout() {
    if (m_devices.isEmpty() || m_cards.isEmpty()) return;
    for (const QPointer<ReviewPlayCardWidget> &card : m_cards) {
        // The device list may have shrunk since the last tick.
        if (m_cursor >= m_devices.size() || m_cursor < 0) m_cursor = 0;
        if (card.isNull()) continue;
        card->setPlayDevice(m_devices.at(m_cursor));
        ++m_cursor;
        card->setTourMode();
    }
}

void VideoTourManager::endTour() {
    // Cleared before the signals below, so isTourDevice already answers false in their slots.
    m_touring = false;
    m_timer.stop();
    for (const QPointer<ReviewPlayCardWidget> &card : m_cards) {
        if (card) card->quitTourMode();
    }
    qInfo() << "结束轮巡";
    for (const QString &device : m_devices) emit ReviewPlayerManager::instance()->sendDeviceTourState(device, false);
}

void VideoTourManager::stopTour() { endTour(); }

void VideoTourManager::removeTourWindow(ReviewPlayCardWidget *card) {
    for (int i = 0; i < m_cards.size(); ++i) {
        if (m_cards.at(i).data() == card) {
            m_cards.removeAt(i);
            break;
        }
    }
    // The last card gone ends a running tour; with none running there is nothing to end or report.
    if (m_cards.isEmpty() && m_touring) endTour();
}
