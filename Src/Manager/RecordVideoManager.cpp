#include "Manager/RecordVideoManager.h"

#include <QDebug>
#include <QMutexLocker>
#include <QTimer>

#include <cstring>
#include <string>
#include <vector>

#include <WMediaRender.h>

#if defined(__SANITIZE_THREAD__)
#define ORV_TSAN_HANDOFF 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORV_TSAN_HANDOFF 1
#endif
#endif
#if defined(ORV_TSAN_HANDOFF)
#include <mutex>
#endif

#include "Manager/DeviceManager.h"
#include "Manager/RecordPlaybackConstants.h"
#include "Manager/RecordPlayVideoManager.h"
#include "Manager/RecordSliceRules.h"
#include "Utils/GuiThread.h"
#include "Utils/ResUtils.h"

namespace {

const char *kDayFormat = "yyyy-MM-dd";
// What the library reports for a request it refuses ("Signal transmission failure").
constexpr int kRefused = -102;

std::string dayText(const QDateTime &date) { return date.date().toString(kDayFormat).toStdString(); }

QSet<QDate> daysOf(const std::vector<std::string> &texts) {
    QSet<QDate> days;
    for (const std::string &text : texts) {
        const QDate day = RecordSliceRules::parseDay(text.c_str(), text.size());
        if (day.isValid())
            days.insert(day);
        else
            qWarning() << "日历日期无法识别" << QString::fromStdString(text);
    }
    return days;
}

#if defined(ORV_TSAN_HANDOFF)
// The system's Qt orders a post before its delivery inside its own, uninstrumented code, which ThreadSanitizer
// cannot see. In that tree the hand-over also passes a lock it sees: the library thread holds it while it posts,
// and the GUI thread takes it before it reads or destroys what was posted.
std::recursive_mutex g_handoff;

struct HandoffMark {
    ~HandoffMark() { std::lock_guard<std::recursive_mutex> seen(g_handoff); }
};

// The store call and the mark, in this order: the mark is destroyed first.
template <typename Store>
struct AnswerDelivery {
    Store store;
    HandoffMark mark;
    void operator()() {
        { std::lock_guard<std::recursive_mutex> seen(g_handoff); }
        store();
    }
};

template <typename Store>
void handToWorker(RecordVideoManager *worker, Store store) {
    std::lock_guard<std::recursive_mutex> posting(g_handoff);
    QMetaObject::invokeMethod(worker, AnswerDelivery<Store>{std::move(store), {}}, Qt::QueuedConnection);
}
#else
// Hands what a library thread made of an answer to the worker on the GUI thread.
template <typename Store>
void handToWorker(RecordVideoManager *worker, Store store) {
    QMetaObject::invokeMethod(worker, std::move(store), Qt::QueuedConnection);
}
#endif

QSet<QDate> within(const QSet<QDate> &days, const QDate &from, const QDate &to) {
    QSet<QDate> out;
    for (const QDate &day : days)
        if (day >= from && day <= to) out.insert(day);
    return out;
}

}  // namespace

RecordVideoManager::RecordVideoManager(win::PlayStreamType playType, QObject *parent)
    : QObject(parent), m_playType(playType) {
    EventInfo::registerMetaType();
    ResUtils::addLiveObject(this);
    connect(this, &RecordVideoManager::sendEventRequestFailed, this, &RecordVideoManager::onEventRequestFailed);
}

RecordVideoManager::~RecordVideoManager() {
    // Drops the pending requests first: that waits for an answer being handled on a library thread right now, so
    // none touches this worker once the destructor goes on.
    removeCallback();
    ResUtils::removeLiveObject(this);
    QMutexLocker records(&m_recordMutex);
    QMutexLocker events(&m_eventMutex);
    m_recordCalenders.clear();
    m_eventCalenders.clear();
    m_recordVideos.clear();
    m_eventVideos.clear();
}

QMutex &RecordVideoManager::mutexOf(Kind kind) const {
    return kind == RecordCalendar || kind == RecordDay ? m_recordMutex : m_eventMutex;
}

bool RecordVideoManager::mayAsk(const QString &deviceId) {
    if (deviceId.isEmpty()) return false;
    // A device without a usable memory card has no device recordings to ask for.
    return m_playType != win::PlayStreamRecord || DeviceManager::instance()->isTFCardAvailable(deviceId);
}

bool RecordVideoManager::claimCalendar(Kind kind, const QString &deviceId) {
    QMutexLocker lock(&mutexOf(kind));
    if (m_flights[kind].contains(deviceId)) return false;
    m_flights[kind].insert(deviceId);
    return true;
}

bool RecordVideoManager::claimDay(Kind kind, const QString &key, const QDateTime &date, Ask ask) {
    const QDateTime now = QDateTime::currentDateTime();
    const bool today = date.date() == now.date();
    const bool again = today && (ask == Ask::TodayAgain || qAbs(date.msecsTo(now)) <= 1000);
    QMutexLocker lock(&mutexOf(kind));
    const bool cached = kind == RecordDay ? m_recordVideos.contains(key) : m_eventVideos.contains(key);
    if (cached) {
        // A day asked before: only today goes out again, one request at a time, and what is cached stays
        // readable until the answer replaces it.
        if (!again || m_flights[kind].contains(key)) return false;
    } else if (kind == RecordDay) {
        m_recordVideos.insert(key, {});
    } else {
        m_eventVideos.insert(key, {});
    }
    m_flights[kind].insert(key);
    return true;
}

void RecordVideoManager::releaseFlight(Kind kind, const QString &key) {
    QMutexLocker lock(&mutexOf(kind));
    m_flights[kind].remove(key);
}

// ---- requests ----

void RecordVideoManager::updateRecordCalender(const QString &deviceId) {
    ORV_ASSERT_GUI_THREAD();
    if (!mayAsk(deviceId) || !claimCalendar(RecordCalendar, deviceId)) return;
    WMediaRender render(deviceId.toStdString(), m_playType);
    render.getRecordCalendar(RecordPlayback::kWorkerCalendarFrom,
        WCallbackInterface<std::vector<std::string>>(-1, this, [this, deviceId](WCallback<std::vector<std::string>> cb) {
            if (!ResUtils::isLiveObject(this)) return;
            const QSet<QDate> days = cb.code == 0 ? daysOf(cb.data) : QSet<QDate>();
            handToWorker(this, [this, deviceId, code = cb.code, days] {
                storeRecordCalendar(deviceId, code, days);
            });
        }));
}

void RecordVideoManager::updateEventCalender(const QString &deviceId) {
    ORV_ASSERT_GUI_THREAD();
    if (!mayAsk(deviceId) || !claimCalendar(EventCalendar, deviceId)) return;
    WMediaRender render(deviceId.toStdString(), m_playType);
    const bool sent = render.getEventCalendar(RecordPlayback::kWorkerCalendarFrom,
        WCallbackInterface<std::vector<std::string>>(-1, this, [this, deviceId](WCallback<std::vector<std::string>> cb) {
            if (!ResUtils::isLiveObject(this)) return;
            const QSet<QDate> days = cb.code == 0 ? daysOf(cb.data) : QSet<QDate>();
            handToWorker(this, [this, deviceId, code = cb.code, days] {
                storeEventCalendar(deviceId, code, days);
            });
        }));
    // A refused event calendar is never answered: the next read asks again, as after a failure.
    if (!sent) releaseFlight(EventCalendar, deviceId);
}

void RecordVideoManager::requestRecordList(const QString &deviceId, const QDateTime &date, Ask ask) {
    ORV_ASSERT_GUI_THREAD();
    if (!mayAsk(deviceId)) return;
    const QString key = RecordSliceRules::dayKey(deviceId, date.date());
    if (!claimDay(RecordDay, key, date, ask)) return;
    const QDate day = date.date();
    const win::PlayStreamType type = m_playType;
    WMediaRender render(deviceId.toStdString(), m_playType);
    render.getRecordList(dayText(date),
        WCallbackInterface<std::vector<stru_NQ_MEDIA_SLICE_NODE *>>(-1, this,
            [this, deviceId, day, type](WCallback<std::vector<stru_NQ_MEDIA_SLICE_NODE *>> cb) {
                if (!ResUtils::isLiveObject(this)) return;
                // The slice records are the library's and live only during this call: copied out here.
                QList<RecordVideoInfo> segments;
                if (cb.code == 0) {
                    segments.reserve(int(cb.data.size()));
                    RecordVideoInfo segment;
                    for (const stru_NQ_MEDIA_SLICE_NODE *node : cb.data) {
                        if (node == nullptr) continue;
                        if (RecordSliceRules::segmentFromSlice(deviceId, type, node->StartTime, sizeof node->StartTime,
                                                               node->Duration, &segment))
                            segments.append(segment);
                        else
                            qWarning() << "录像片段时间无法识别" << deviceId
                                       << QString::fromLatin1(node->StartTime,
                                                              int(strnlen(node->StartTime, sizeof node->StartTime)));
                    }
                    segments = RecordPlayVideoManager::mergeVideoSlices(segments);
                }
                handToWorker(this, [this, deviceId, day, code = cb.code, segments] {
                    storeRecordDay(deviceId, day, code, segments);
                });
            }));
}

void RecordVideoManager::requestEventList(const QString &deviceId, const QDateTime &date, Ask ask) {
    ORV_ASSERT_GUI_THREAD();
    if (!mayAsk(deviceId)) return;
    const QString key = RecordSliceRules::dayKey(deviceId, date.date());
    if (!claimDay(EventDay, key, date, ask)) return;
    const QDate day = date.date();
    const win::PlayStreamType type = m_playType;
    // What the answer needs of the device model is read here, on the GUI thread.
    const int clip_s = DeviceManager::instance()->useShortEventClip(deviceId) ? 15 : 30;
    WMediaRender render(deviceId.toStdString(), m_playType);
    const bool sent = render.getEventList(dayText(date),
        WCallbackInterface<std::vector<win::DeviceEventInfo>>(-1, this,
            [this, deviceId, day, type, clip_s](WCallback<std::vector<win::DeviceEventInfo>> cb) {
                if (!ResUtils::isLiveObject(this)) return;
                QList<EventInfo> events;
                if (cb.code == 0) {
                    events.reserve(int(cb.data.size()));
                    for (const win::DeviceEventInfo &record : cb.data) {
                        EventInfo event = EventInfo::fromRecord(deviceId, record, clip_s, QString());
                        // Only what the playback side reads: id, source, type, event id and the clip's times.
                        event.playType = type;
                        event.faceFileId.clear();
                        event.personName.clear();
                        event.faceList.clear();
                        events.append(event);
                    }
                }
                handToWorker(this, [this, deviceId, day, code = cb.code, events] {
                    storeEventDay(deviceId, day, code, events);
                });
            }));
    // A refused list is never answered: forgotten as a failed one is, so the next read asks again instead of the
    // placeholder reading as a day without events.
    if (!sent) storeEventDay(deviceId, day, kRefused, {});
}

// ---- answers (GUI thread) ----

void RecordVideoManager::storeRecordCalendar(const QString &deviceId, int code, const QSet<QDate> &days) {
    ORV_ASSERT_GUI_THREAD();
    {
        QMutexLocker lock(&m_recordMutex);
        m_flights[RecordCalendar].remove(deviceId);
        if (code == 0) m_recordCalenders.insert(deviceId, days);
    }
    if (code != 0) {
        qInfo() << "获取录像日历失败：" << code;
        return;
    }
    emit sendRecordCalenderUpdate(m_playType, deviceId);
}

void RecordVideoManager::storeEventCalendar(const QString &deviceId, int code, const QSet<QDate> &days) {
    ORV_ASSERT_GUI_THREAD();
    if (code != 0) {
        releaseFlight(EventCalendar, deviceId);
        qInfo() << "获取录像日历失败：" << code;
        return;
    }
    qInfo() << "获取到日历信息" << deviceId << days.size() << m_playType;
    {
        QMutexLocker lock(&m_eventMutex);
        m_flights[EventCalendar].remove(deviceId);
        m_eventCalenders.insert(deviceId, days);
    }
    emit sendEventCalenderUpdate(m_playType, deviceId);
}

void RecordVideoManager::storeRecordDay(const QString &deviceId, const QDate &date, int code,
                                        const QList<RecordVideoInfo> &segments) {
    ORV_ASSERT_GUI_THREAD();
    const QString key = RecordSliceRules::dayKey(deviceId, date);
    {
        QMutexLocker lock(&m_recordMutex);
        m_flights[RecordDay].remove(key);
        // A failed day is forgotten, so that the next read asks again.
        if (code == 0)
            m_recordVideos.insert(key, segments);
        else
            m_recordVideos.remove(key);
    }
    if (code == 0) emit sendRecordVideoUpdate(m_playType, deviceId, date);
}

void RecordVideoManager::storeEventDay(const QString &deviceId, const QDate &date, int code,
                                       const QList<EventInfo> &events) {
    ORV_ASSERT_GUI_THREAD();
    const QString key = RecordSliceRules::dayKey(deviceId, date);
    {
        QMutexLocker lock(&m_eventMutex);
        m_flights[EventDay].remove(key);
        // A failed day is forgotten too: kept, its empty placeholder would read as a day without events.
        if (code == 0)
            m_eventVideos.insert(key, events);
        else
            m_eventVideos.remove(key);
    }
    if (code == 0) emit sendEventVideoUpdate(m_playType, deviceId, date);
}

// ---- cached reads ----

QSet<QDate> RecordVideoManager::getRecordCalender(const QString &deviceId, const QDate &from, const QDate &to) {
    if (deviceId.isEmpty()) return {};
    {
        QMutexLocker lock(&m_recordMutex);
        const auto it = m_recordCalenders.constFind(deviceId);
        if (it != m_recordCalenders.constEnd()) return within(*it, from, to);
    }
    updateRecordCalender(deviceId);
    return {};
}

QSet<QDate> RecordVideoManager::getEventCalender(const QString &deviceId, const QDate &from, const QDate &to) {
    if (deviceId.isEmpty()) return {};
    {
        QMutexLocker lock(&m_eventMutex);
        const auto it = m_eventCalenders.constFind(deviceId);
        if (it != m_eventCalenders.constEnd()) return within(*it, from, to);
    }
    updateEventCalender(deviceId);
    return {};
}

QList<RecordVideoInfo> RecordVideoManager::getRecordVideoList(const QString &deviceId, const QDate &date) {
    const QString key = RecordSliceRules::dayKey(deviceId, date);
    {
        QMutexLocker lock(&m_recordMutex);
        const auto it = m_recordVideos.constFind(key);
        if (it != m_recordVideos.constEnd()) return *it;
    }
    requestRecordList(deviceId, QDateTime(date, QTime(0, 0)));
    return {};
}

QList<EventInfo> RecordVideoManager::getEventInfoList(const QString &deviceId, const QDate &date) {
    const QString key = RecordSliceRules::dayKey(deviceId, date);
    {
        QMutexLocker lock(&m_eventMutex);
        const auto it = m_eventVideos.constFind(key);
        if (it != m_eventVideos.constEnd()) return *it;
    }
    requestEventList(deviceId, QDateTime(date, QTime(0, 0)));
    return {};
}

bool RecordVideoManager::getRecordVideo(const QString &deviceId, const QDateTime &time, RecordVideoInfo &out) {
    return RecordSliceRules::findAtOrAfter(getRecordVideoList(deviceId, time.date()), time, &out);
}

// ---- upkeep ----

void RecordVideoManager::clearDays() {
    {
        QMutexLocker lock(&m_recordMutex);
        m_recordVideos.clear();
        m_flights[RecordDay].clear();
    }
    QMutexLocker lock(&m_eventMutex);
    m_eventVideos.clear();
    m_flights[EventDay].clear();
}

void RecordVideoManager::removeEventDay(const QString &deviceId, const QDate &date) {
    const QString key = RecordSliceRules::dayKey(deviceId, date);
    QMutexLocker lock(&m_eventMutex);
    m_eventVideos.remove(key);
    m_flights[EventDay].remove(key);
}

void RecordVideoManager::onEventRequestFailed(QString deviceId, QDateTime date) {
    QTimer::singleShot(RecordPlayback::eventRetryInterval_ms(), this, [this, deviceId, date] {
        qInfo() << "onEventRequestFailed" << deviceId;
        requestEventList(deviceId, date);
    });
}
