#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include <WCallbackObject.h>
#include <WMediaTypes.h>

#include "Info/EventInfo.h"
#include "Info/RecordVideoInfo.h"

// Fetches and caches, for one source of recordings (device records 1, cloud records 2, or a memory-card copy read
// locally 3, whose "device id" is the copy's folder), what the playback side shows of a device: the days with
// recordings, the days with events, a day's record segments and a day's events.
//
// Requests and reads run on the GUI thread; answers arrive on a library thread, are turned into Qt values there
// (the library's slice records live only during its callback) and are stored and announced on the GUI thread, so
// nothing a late answer does can reach a destroyed worker: the destructor first drops the pending requests, which
// waits for a delivery still running. The mutexes guard the maps all the same, for readers on other threads.
class RecordVideoManager : public QObject, public WCallbackObject {
    Q_OBJECT
public:
    // How a day request treats a day already cached: asked once (past days, ordinary reads), or today asked again
    // (the periodic refresh); a request that carries a time within a second of now asks today again too.
    enum class Ask { Once, TodayAgain };

    explicit RecordVideoManager(win::PlayStreamType playType, QObject *parent = nullptr);
    ~RecordVideoManager() override;

    win::PlayStreamType playType() const { return m_playType; }

    // Requests: each returns at once; the answer comes later as one of the signals.
    void updateRecordCalender(const QString &deviceId);
    void updateEventCalender(const QString &deviceId);
    void requestRecordList(const QString &deviceId, const QDateTime &date, Ask ask = Ask::Once);
    void requestEventList(const QString &deviceId, const QDateTime &date, Ask ask = Ask::Once);

    // Cached reads: what the cache has, asking the library first when it has nothing for the key.
    QSet<QDate> getRecordCalender(const QString &deviceId, const QDate &from, const QDate &to);
    QSet<QDate> getEventCalender(const QString &deviceId, const QDate &from, const QDate &to);
    QList<RecordVideoInfo> getRecordVideoList(const QString &deviceId, const QDate &date);
    QList<EventInfo> getEventInfoList(const QString &deviceId, const QDate &date);
    bool getRecordVideo(const QString &deviceId, const QDateTime &time, RecordVideoInfo &out);

    // Empties the day caches (segments and events); calendars stay.
    void clearDays();
    // Forgets one day's events, so that the next read asks again.
    void removeEventDay(const QString &deviceId, const QDate &date);

signals:
    void sendRecordCalenderUpdate(win::PlayStreamType playType, QString deviceId);
    void sendEventCalenderUpdate(win::PlayStreamType playType, QString deviceId);
    void sendRecordVideoUpdate(win::PlayStreamType playType, QString deviceId, QDate date);
    void sendEventVideoUpdate(win::PlayStreamType playType, QString deviceId, QDate date);
    // Nothing emits it: a retry every 2 s against a source that keeps refusing would never end.
    void sendEventRequestFailed(QString deviceId, QDateTime date);

public slots:
    void onEventRequestFailed(QString deviceId, QDateTime date);

private:
    // The four kinds of request; a calendar's flight is keyed by device id, a day's by its day key.
    enum Kind { RecordCalendar, EventCalendar, RecordDay, EventDay, KindCount };

    bool mayAsk(const QString &deviceId);
    QMutex &mutexOf(Kind kind) const;
    // Whether a calendar request goes out: none is in flight for the device (marks it in flight).
    bool claimCalendar(Kind kind, const QString &deviceId);
    // Whether a day request goes out, leaving the placeholder and the in-flight mark it needs.
    bool claimDay(Kind kind, const QString &key, const QDateTime &date, Ask ask);
    void releaseFlight(Kind kind, const QString &key);

    // The answers' GUI-thread halves.
    void storeRecordCalendar(const QString &deviceId, int code, const QSet<QDate> &days);
    void storeEventCalendar(const QString &deviceId, int code, const QSet<QDate> &days);
    void storeRecordDay(const QString &deviceId, const QDate &date, int code, const QList<RecordVideoInfo> &segments);
    void storeEventDay(const QString &deviceId, const QDate &date, int code, const QList<EventInfo> &events);

    QMap<QString, QSet<QDate>> m_recordCalenders;
    QMap<QString, QSet<QDate>> m_eventCalenders;
    QMap<QString, QList<RecordVideoInfo>> m_recordVideos;
    QMap<QString, QList<EventInfo>> m_eventVideos;
    // Requests sent and not answered yet, by kind: one at a time for each device (calendars) or day key.
    QSet<QString> m_flights[KindCount];
    mutable QMutex m_recordMutex;  // record calendars, record segments and their flights
    mutable QMutex m_eventMutex;   // event calendars, event lists and their flights
    const win::PlayStreamType m_playType;
};
