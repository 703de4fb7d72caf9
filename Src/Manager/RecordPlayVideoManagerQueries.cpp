// The reads of the record data manager: calendars, a day's segments and events, and the lookups on them. Each
// answers at once from the caches; some also ask the workers, whose answer comes later as a signal.
#include <QMap>

#include <algorithm>

#include "Manager/RecordPlayVideoManager.h"
#include "Manager/RecordSliceRules.h"
#include "Manager/RecordVideoManager.h"

namespace {

// Both limits count as inside. An unknown device, or a from later than to, gives an empty set.
QSet<QDate> within(const QMap<QString, QSet<QDate>> &calendars, const QString &deviceId, const QDate &from,
                   const QDate &to) {
    QSet<QDate> out;
    for (const QDate &day : calendars.value(deviceId))
        if (day >= from && day <= to) out.insert(day);
    return out;
}

QDateTime midnightOf(const QDate &date) { return QDateTime(date, QTime(0, 0)); }

}  // namespace

QSet<QDate> RecordPlayVideoManager::getRecordCalender(const QString &deviceId, const QDate &from, const QDate &to) {
    if (deviceId.isEmpty()) return {};
    // contains() separates "not answered yet" from "answered, no days". Until the first answer is
    // stored each read asks both workers again and returns an empty set, which therefore does not
    // prove that there are no recordings.
    if (!m_recordCalenders.contains(deviceId)) {
        deviceRecordWorker()->updateRecordCalender(deviceId);
        cloudWorker()->updateRecordCalender(deviceId);
        return {};
    }
    return within(m_recordCalenders, deviceId, from, to);
}

QSet<QDate> RecordPlayVideoManager::getEventCalender(const QString &deviceId, const QDate &from, const QDate &to) {
    if (deviceId.isEmpty()) return {};
    // The same scheme as for recordings, but only the cloud worker is asked.
    if (!m_eventCalenders.contains(deviceId)) {
        cloudWorker()->updateEventCalender(deviceId);
        return {};
    }
    return within(m_eventCalenders, deviceId, from, to);
}

QList<RecordVideoInfo> RecordPlayVideoManager::getRecordVideoList(const QString &deviceId, const QDate &date) {
    if (deviceId.isEmpty()) return {};
    // Copied before the request below: an answer that arrives during that call replaces the cache
    // entry, not the list returned here. The caller gets the newer one by reading again after
    // sendRecordVideoUpdate.
    const QList<RecordVideoInfo> list = m_recordVideos.value(RecordSliceRules::dayKey(deviceId, date));
    // Cached or not: a day not cached yet is asked of both workers, today's again when the caller passes now.
    updateRecordVideo(deviceId, midnightOf(date));
    return list;
}

bool RecordPlayVideoManager::hasRecordVideo(const QString &deviceId, const QDate &date) const {
    // False for a day without recordings and also for one not loaded yet; this read asks no
    // worker.
    return !m_recordVideos.value(RecordSliceRules::dayKey(deviceId, date)).isEmpty();
}

QDateTime RecordPlayVideoManager::getRecordStartTime(const QString &deviceId, const QDate &date) const {
    const auto it = m_recordVideos.constFind(RecordSliceRules::dayKey(deviceId, date));
    // The emptiness test has to precede first(), which must not be called on an empty list. An
    // invalid QDateTime stands for both a missing and an empty day.
    return it == m_recordVideos.constEnd() || it->isEmpty() ? QDateTime() : it->first().startTime;
}

QDateTime RecordPlayVideoManager::getRecordEndTime(const QString &deviceId, const QDate &date) const {
    const auto it = m_recordVideos.constFind(RecordSliceRules::dayKey(deviceId, date));
    // Takes the last segment's end as the day's end, which relies on the cached list being in time
    // order.
    return it == m_recordVideos.constEnd() || it->isEmpty() ? QDateTime() : it->last().endTime;
}

bool RecordPlayVideoManager::getRecordVideo(const QString &deviceId, const QDateTime &time, RecordVideoInfo &out) {
    // Searches only the day of time, never the next one. On a day not cached yet it returns false
    // and leaves out untouched, but the read has asked the workers, so a later try can succeed.
    return RecordSliceRules::findAtOrAfter(getRecordVideoList(deviceId, time.date()), time, &out);
}

QList<RecordVideoInfo> RecordPlayVideoManager::getRecordVideoList(const QString &deviceId, const QDateTime &from,
                                                                  const QDateTime &to) const {
    if (deviceId.isEmpty()) return {};
    // clip joins neighbouring pieces of the same source, gaps included: device segments 09:50 to
    // 10:20 and 10:40 to 11:10, clipped to 10:00 to 11:00, give the single range 10:00 to 11:00. A
    // change of source starts a new range.
    return RecordSliceRules::clip(m_recordVideos.value(RecordSliceRules::dayKey(deviceId, from.date())), from, to);
}

QList<EventInfo> RecordPlayVideoManager::getEventInfoList(const QString &deviceId, const QDate &date, int first,
                                                          int count, int eventType) const {
    QList<EventInfo> page;
    if (deviceId.isEmpty()) return page;
    const auto it = m_eventVideos.constFind(RecordSliceRules::dayKey(deviceId, date));
    // Being const, this read requests nothing; getEventVideoList is the one that asks for a
    // missing day.
    if (it == m_eventVideos.constEnd()) return page;
    // Positions first .. first + count - 1, so a page may hold fewer than count events of the type although later
    // ones exist: the next page starts at first + count.
    const qint64 end = std::min<qint64>(qint64(first) + count, it->size());
    // A negative first does not shift the end: first -2 with count 5 gives positions 0 to 2. The
    // sum is formed in 64 bits, so a very large count cannot overflow.
    for (qint64 i = std::max(first, 0); i < end; ++i) {
        const EventInfo &event = it->at(int(i));
        // -1 stands for events of every type.
        if (eventType == -1 || event.eventType == eventType) page.append(event);
    }
    return page;
}

QList<RecordVideoInfo> RecordPlayVideoManager::getEventVideoList(const QString &deviceId, const QDate &date,
                                                                 int eventType) {
    QList<RecordVideoInfo> segments;
    if (deviceId.isEmpty()) return segments;
    const auto it = m_eventVideos.constFind(RecordSliceRules::dayKey(deviceId, date));
    if (it == m_eventVideos.constEnd()) {
        updateEventVideo(deviceId, midnightOf(date));
        return segments;
    }
    for (const EventInfo &event : *it) {
        if (eventType != -1 && event.eventType != eventType) continue;
        // One segment per matching event, in the order of the cached list. Nothing is merged, so
        // overlapping events stay separate, and eventFlag 1 tells them from recorded slices, which
        // carry 0.
        RecordVideoInfo segment;
        segment.deviceId = event.deviceId;
        segment.playType = win::PlayStreamType(event.playType);
        segment.eventType = event.eventType;
        segment.eventFlag = 1;
        segment.startTime = event.startTime;
        segment.endTime = event.endTime;
        segments.append(segment);
    }
    return segments;
}
