#pragma once

#include <QDate>

// The fixed values of the record and event data: the refresh of today's data, the event-list retry, the calendar
// ranges and the play state that means "no recording". Tests shorten the two intervals; the program keeps them.
namespace RecordPlayback {

namespace detail {
inline int g_refreshInterval_ms = 180000;
inline int g_eventRetryInterval_ms = 2000;
}  // namespace detail

// How often the record data manager asks again for today's data of every device, once switched on.
inline int refreshInterval_ms() { return detail::g_refreshInterval_ms; }
// How long a worker waits before it asks again for a day's events after onEventRequestFailed.
inline int eventRetryInterval_ms() { return detail::g_eventRetryInterval_ms; }
// Test hook: both intervals (GUI thread, before the manager or a worker starts a timer).
inline void setIntervalsForTest(int refresh_ms, int eventRetry_ms) {
    detail::g_refreshInterval_ms = refresh_ms;
    detail::g_eventRetryInterval_ms = eventRetry_ms;
}

// The first day a worker asks its calendars from: recordings and events before it do not show.
inline constexpr char kWorkerCalendarFrom[] = "2024-01-01";
// The first day the record data manager reads its workers' calendars from.
inline QDate managerCalendarFrom() { return QDate(2000, 1, 1); }

// A play state beside the library's win::PlayStatus values, produced by the playback player registry: the day holds
// no recording at or after the requested moment. (The library's read time-out has the same number; the playback page
// shows its no-recording state for both.)
inline constexpr int kPlayStateNoRecording = 10;

}  // namespace RecordPlayback
