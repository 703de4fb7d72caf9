#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <WMediaTypes.h>

#include "Info/EventInfo.h"
#include "Info/RecordVideoInfo.h"

class QTimer;
class RecordVideoManager;

// Where the playback page, the live wall's instant replay, the event and download dialogs and the player registry
// get a device's record and event data: calendars by device, a day's combined segments (device recordings take
// precedence over the cloud's) and a day's events by device and day. It owns two workers, one for device records
// and one for cloud records, and keeps copies of what they report. Reads answer at once from the caches and ask the
// workers for what is missing; the answer comes later as one of the signals, after which the caller reads again.
// GUI thread only.
class RecordPlayVideoManager : public QObject {
    Q_OBJECT
public:
    static RecordPlayVideoManager *instance();
    // Deletes the cloud worker, the device-record worker and the manager (sign-out); harmless when none exists.
    static void destroyInstance();

    // Empties the day caches of the manager and of both workers; calendars stay.
    void reset();
    // On: asks today's data of every device with storage now and then at every interval; off: stops.
    void setVideoAutoUpdateState(bool on);
    bool isVideoAutoUpdating() const;

    // Asking for data.
    void refreshVideoData();
    void updateRecordVideo(const QString &deviceId, const QDateTime &date);
    void updateEventVideo(const QString &deviceId, const QDateTime &date);

    // Reads (RecordPlayVideoManagerQueries.cpp).
    QSet<QDate> getRecordCalender(const QString &deviceId, const QDate &from, const QDate &to);
    QSet<QDate> getEventCalender(const QString &deviceId, const QDate &from, const QDate &to);
    QList<RecordVideoInfo> getRecordVideoList(const QString &deviceId, const QDate &date);
    bool hasRecordVideo(const QString &deviceId, const QDate &date) const;
    QDateTime getRecordStartTime(const QString &deviceId, const QDate &date) const;
    QDateTime getRecordEndTime(const QString &deviceId, const QDate &date) const;
    bool getRecordVideo(const QString &deviceId, const QDateTime &time, RecordVideoInfo &out);
    // The download ranges of the day of from (only that day): the cached list clipped to [from, to].
    QList<RecordVideoInfo> getRecordVideoList(const QString &deviceId, const QDateTime &from, const QDateTime &to) const;
    QList<EventInfo> getEventInfoList(const QString &deviceId, const QDate &date, int first, int count,
                                      int eventType) const;
    QList<RecordVideoInfo> getEventVideoList(const QString &deviceId, const QDate &date, int eventType);

    // Sorted by start, with segments that touch (one second apart) or overlap joined.
    static QList<RecordVideoInfo> mergeVideoSlices(QList<RecordVideoInfo> list);

    // The workers, made when missing (tests and the memory-card page's neighbours read them).
    static RecordVideoManager *deviceRecordWorker();
    static RecordVideoManager *cloudWorker();

signals:
    void sendRecordCalenderUpdate(QString deviceId);
    void sendEventCalenderUpdate(QString deviceId);
    void sendRecordVideoUpdate(QString deviceId, QDate date);
    void sendEventVideoUpdate(QString deviceId, QDate date);

public slots:
    void onRecordCalenderUpdate(win::PlayStreamType playType, QString deviceId);
    void onEventCalenderUpdate(win::PlayStreamType playType, QString deviceId);
    void onRecordVideoUpdate(win::PlayStreamType playType, QString deviceId, QDate date);
    void onEventVideoUpdate(win::PlayStreamType playType, QString deviceId, QDate date);
    void onTimerOut();
    void onDeleteEventFinished(QString deviceId, QDate date);

private:
    RecordPlayVideoManager();
    ~RecordPlayVideoManager() override;
    void connectWorker(RecordVideoManager *worker);
    // Whether a device may be asked: unknown ones may; a known one with neither cloud package nor memory card not.
    static bool hasStorage(const QString &deviceId);

    QMap<QString, QSet<QDate>> m_recordCalenders;
    QMap<QString, QSet<QDate>> m_eventCalenders;
    QMap<QString, QList<RecordVideoInfo>> m_recordVideos;
    QMap<QString, QList<EventInfo>> m_eventVideos;
    QTimer *m_timer;  // the refresh, child of the manager
};
