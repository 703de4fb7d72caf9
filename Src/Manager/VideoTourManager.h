#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class ReviewPlayCardWidget;

// The video tour: shows a list of devices in turn on chosen panes of the live wall, every tick each tour pane
// moving on to the next device. The tour dialog gives it panes, devices and the interval; the wall, the device tree
// and the device model ask it whether a device is touring.
class VideoTourManager : public QObject {
    Q_OBJECT
public:
    static VideoTourManager *instance();

    int getTourInterval() const { return m_interval_s; }
    bool isTouring() const { return m_touring; }
    bool isTourDevice(const QString &deviceId) const;
    void setTourWindowList(const QList<int> &cardIndexList);
    void setTourDeviceList(const QStringList &devices);
    void setTourInterval(int seconds);
    void startTour();
    void stopTour();
    void removeTourWindow(ReviewPlayCardWidget *card);

    // Read-outs for the tour dialog and the tests.
    int tourCardCount() const { return m_cards.size(); }
    QStringList tourDevices() const { return m_devices; }
    int timerInterval_ms() const { return m_timer.interval(); }
    bool isTimerActive() const { return m_timer.isActive(); }

public slots:
    void onTourTimeout();

signals:
    QList<ReviewPlayCardWidget *> sendGetPlayCardList(QList<int> cardIndexList);
    void sendRemovePlay(QString deviceId);

private:
    VideoTourManager();
    void endTour();

    QTimer m_timer;
    bool m_touring = false;
    int m_interval_s = 0;
    int m_cursor = 0;
    // Cards deleted without removeTourWindow read as null and are skipped.
    QList<QPointer<ReviewPlayCardWidget>> m_cards;
    QStringList m_devices;
};
