#pragma once
// Record and event answers of the SDK double for the record data tests: the SDK's records (slice nodes, calendar
// days, event nodes) filled by field name from JSON, handed to the class library's own answer handlers on the
// double's "media" thread, and freed right after, as the SDK frees its own.
#include <QDate>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <time.h>

#include <WSdkHandlers.h>
#include <nimbal.h>
#include <nimbal_double.h>
#include <nimbal_double_records.h>

#include "double_stack.h"

namespace rec {

inline const nqd::RecordType &sliceType() {
    using nqd::Field;
    using nqd::Kind;
    static const nqd::RecordType type{
        "stru_NQ_MEDIA_SLICE_NODE", sizeof(stru_NQ_MEDIA_SLICE_NODE),
        {NQD_TEXT(stru_NQ_MEDIA_SLICE_NODE, StartTime), NQD_UINT(stru_NQ_MEDIA_SLICE_NODE, Duration),
         NQD_LINK(stru_NQ_MEDIA_SLICE_NODE, struNode)}};
    return type;
}

inline const nqd::RecordType &calendarDayType() {
    using nqd::Field;
    using nqd::Kind;
    static const nqd::RecordType type{
        "stru_NQ_CALENDER_NODE", sizeof(stru_NQ_CALENDER_NODE),
        {NQD_TEXT(stru_NQ_CALENDER_NODE, acDay), NQD_LINK(stru_NQ_CALENDER_NODE, struNode)}};
    return type;
}

inline const nqd::RecordType &eventDayType() {
    using nqd::Field;
    using nqd::Kind;
    static const nqd::RecordType type{
        "stru_EVENT_DAY_ENTRY", sizeof(stru_EVENT_DAY_ENTRY),
        {NQD_TEXT(stru_EVENT_DAY_ENTRY, acDay), NQD_LINK(stru_EVENT_DAY_ENTRY, struNode)}};
    return type;
}

inline const nqd::RecordType &eventNodeType() {
    using nqd::Field;
    using nqd::Kind;
    static const nqd::RecordType type{
        "stru_EVENT_NODE", sizeof(stru_EVENT_NODE),
        {NQD_UINT(stru_EVENT_NODE, uiEventID), NQD_TEXT(stru_EVENT_NODE, acCloudEid),
         NQD_TEXT(stru_EVENT_NODE, acLocalEid), NQD_TEXT(stru_EVENT_NODE, acCreateTime),
         NQD_TEXT(stru_EVENT_NODE, acCustomMsg), NQD_LINK(stru_EVENT_NODE, struNode)}};
    return type;
}

// The list of that type from a JSON array of records; aborts the test on a bad fixture.
inline stru_QUIL_LIST *listOf(const nqd::RecordType &type, const std::string &json) {
    std::string error;
    stru_QUIL_LIST *list = nqd::fillList(type, json, &error);
    if (list == nullptr) {
        std::fprintf(stderr, "bad fixture (%s): %s\n", error.c_str(), json.c_str());
        std::abort();
    }
    return list;
}

// Each answer: an empty json sends a null list (as the SDK does with a failure code).
template <typename Handler>
void fire(const nqd::RecordType &type, const std::string &json, Handler handler) {
    stru_QUIL_LIST *list = json.empty() ? nullptr : listOf(type, json);
    nqd::fireOn("media", [&] { handler(list); });
    if (list) nqd::freeList(type, list);
}

inline void answerSlices(int reqId, const std::string &json, int code = 0) {
    fire(sliceType(), json, [&](stru_QUIL_LIST *l) { orvel::handlers::OnSliceAnswer(uint32_t(reqId), l, code); });
}
inline void answerRecordCalendar(int reqId, const std::string &json, int code = 0) {
    fire(calendarDayType(), json,
         [&](stru_QUIL_LIST *l) { orvel::handlers::OnCalendarAnswer(uint32_t(reqId), l, code); });
}
inline void answerEventCalendar(int reqId, const std::string &json, int code = 0) {
    fire(eventDayType(), json, [&](stru_QUIL_LIST *l) { orvel::handlers::OnEventCalendarAnswer(reqId, l, code); });
}
inline void answerEvents(int reqId, const std::string &json, int code = 0) {
    fire(eventNodeType(), json, [&](stru_QUIL_LIST *l) { orvel::handlers::OnEventListAnswer(reqId, l, code); });
}

// The request ids of the calls of a function for one device (argument 1), in call order.
inline QList<int> requestsFor(const std::string &function, const QString &deviceId, size_t deviceArg = 1) {
    QList<int> ids;
    const std::string quoted = "\"" + deviceId.toStdString() + "\"";
    for (const nqd::Entry &e : nqd::calls(function))
        if (e.args.size() > deviceArg && e.args.at(deviceArg) == quoted) ids << std::stoi(e.args.at(0));
    return ids;
}
inline int lastRequestFor(const std::string &function, const QString &deviceId, size_t deviceArg = 1) {
    const QList<int> ids = requestsFor(function, deviceId, deviceArg);
    return ids.isEmpty() ? -1 : ids.last();
}

// Slices as the SDK lists them: "hh:mm:ss" and seconds of the day.
inline std::string slice(const QDate &day, const char *time, unsigned seconds) {
    return "{\"StartTime\":\"" + day.toString("yyyy-MM-dd").toStdString() + " " + time +
           "\",\"Duration\":" + std::to_string(seconds) + "}";
}
inline std::string cloudEvent(const char *eid, unsigned type, const QDate &day, const char *time) {
    return "{\"uiEventID\":" + std::to_string(type) + ",\"acCloudEid\":\"" + eid + "\",\"acCreateTime\":\"" +
           day.toString("yyyy-MM-dd").toStdString() + " " + time + "\"}";
}

}  // namespace rec

#include <QCoreApplication>
#include <QMutex>
#include <QStringList>

#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/RecordPlayVideoManager.h"

namespace rec {

// The basic account of the model tests (stack::loadBasicAccount) on a fresh double and fresh models. Of its
// devices only the recorder's channels (R1_1 ...) count as having a usable memory card; none has a cloud package.
inline void freshAccount() {
    RecordPlayVideoManager::destroyInstance();
    nqd::reset();
    nqd::clearDevices();
    stack::loadBasicAccount();
    std::string error;
    nqd::setDeviceInfo("C2", R"({"DevName":"Porch","AwakeAbility":1})", &error);  // low power: 15-s clips
    GroupManager::release();
    DeviceManager::release();
    DeviceManager::instance();
}

// A day's list as "d 10:00:00-10:10:00, c 10:10:01-10:20:00" (d device record, c cloud, m memory-card copy).
inline QString describe(const QList<RecordVideoInfo> &list) {
    QStringList parts;
    for (const RecordVideoInfo &s : list) {
        const char *source = s.playType == win::PlayStreamRecord  ? "d"
                             : s.playType == win::PlayStreamCloud ? "c"
                                                                  : "m";
        parts << QString("%1 %2-%3").arg(source).arg(s.startTime.toString("HH:mm:ss"), s.endTime.toString("HH:mm:ss"));
    }
    return parts.join(", ");
}

// Runs what the answers queued for the GUI thread.
inline void settle() { QCoreApplication::sendPostedEvents(); }

// The tests' local times are those of this zone.
inline void pinTimeZone(const char *zone = "Asia/Shanghai") {
    qputenv("TZ", zone);
    tzset();
}

// Number of calls of a function; when empty, of every function but the request-id counter, so that the total
// counts what was asked of the SDK.
inline int countOf(const std::string &function = std::string()) {
    if (!function.empty()) return int(nqd::calls(function).size());
    int n = 0;
    for (const nqd::Entry &e : nqd::journal()) n += e.function != "NQ_GetOneReqId";
    return n;
}

// The log lines of the program while a capture lives (passed on to the previous handler as well).
class LogCapture {
public:
    LogCapture() {
        s_self = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() {
        qInstallMessageHandler(m_previous);
        s_self = nullptr;
    }
    QStringList lines() const {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    bool contains(const QString &text) const { return !lines().filter(text).isEmpty(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (LogCapture *self = s_self) {
            QMutexLocker lock(&self->m_mutex);
            self->m_lines << message;
        }
        if (s_self && s_self->m_previous) s_self->m_previous(type, context, message);
    }
    inline static LogCapture *s_self = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

}  // namespace rec
