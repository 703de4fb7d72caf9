// The one clock of the layer. Real mode: wall time from CLOCK_REALTIME, the tick from CLOCK_MONOTONIC (so a wall
// clock jump never disturbs elapsed-time arithmetic). Test mode: both are values that tests set and advance, so code
// that waits for a time-out of minutes is tested in milliseconds.
#include <time.h>

#include <atomic>
#include <mutex>

#include "quil_internal.h"

namespace {

// Gives the layer its time and converts between epoch seconds and broken-down local time.
// ClockEpochMs and ClockTick look at the atomic flag first, so real mode takes no lock; in test
// mode they lock g_test_mutex and look again. The Quil_TestClock setters enter test mode under
// that mutex before they change a value, and Quil_TestClockReset returns to the real clocks. The
// exported time functions read through these two, so one switch moves them together.
std::atomic<bool> g_test_mode{false};
std::mutex g_test_mutex;
int64_t g_test_epoch_ms = 0;
uint32_t g_test_tick = 0;

int64_t RealMs(clockid_t id) {
    struct timespec ts;
    clock_gettime(id, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Enters test mode seeded from the real clock; caller holds g_test_mutex.
void EnterTestModeLocked() {
    // Seeds on the first entry only. Later setters find the flag set and keep both values, so
    // setting the tick alone doesn't move the wall time.
    if (!g_test_mode.load(std::memory_order_acquire)) {
        g_test_epoch_ms = RealMs(CLOCK_REALTIME);
        g_test_tick = static_cast<uint32_t>(RealMs(CLOCK_MONOTONIC));
        g_test_mode.store(true, std::memory_order_release);
    }
}

bool ToLocal(int64_t seconds, struct tm *out) {
    time_t t = static_cast<time_t>(seconds);
    // Where time_t is narrower than 64 bits the cast could change the value; such a time is
    // refused.
    if (static_cast<int64_t>(t) != seconds) {
        return false;
    }
    return localtime_r(&t, out) != nullptr;
}

void FillSysTime(const struct tm &tm, unsigned ms, stru_QUIL_SYSTIME *out) {
    out->wYear = static_cast<uint16_t>(tm.tm_year + 1900);
    out->wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
    out->wDay = static_cast<uint16_t>(tm.tm_mday);
    out->wHour = static_cast<uint16_t>(tm.tm_hour);
    out->wMinute = static_cast<uint16_t>(tm.tm_min);
    out->wSecond = static_cast<uint16_t>(tm.tm_sec);
    out->wMilliseconds = static_cast<uint16_t>(ms);
    out->wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
}

// The month must already be 1 to 12, because it indexes the table.
int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

namespace quil {

int64_t ClockEpochMs() {
    if (g_test_mode.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(g_test_mutex);
        // Quil_TestClockReset may have run between the first look and the lock; then the real
        // clock is read instead.
        if (g_test_mode.load(std::memory_order_relaxed)) {
            return g_test_epoch_ms;
        }
    }
    return RealMs(CLOCK_REALTIME);
}

uint32_t ClockTick() {
    if (g_test_mode.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(g_test_mutex);
        if (g_test_mode.load(std::memory_order_relaxed)) {
            return g_test_tick;
        }
    }
    // The cut to 32 bits makes the tick wrap after about 49.7 days, so compare ticks by unsigned
    // subtraction.
    return static_cast<uint32_t>(RealMs(CLOCK_MONOTONIC));
}

}  // namespace quil

extern "C" {

QUIL_API int64_t Quil_Time(void) {
    int64_t ms = quil::ClockEpochMs();
    // Rounds down for times before 1970 too, where plain division would round towards zero: -1 ms
    // gives -1, -1000 gives -1 and -1001 gives -2.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

QUIL_API uint32_t Quil_GetTickCount(void) { return quil::ClockTick(); }

QUIL_API int Quil_GetSysTime(stru_QUIL_SYSTIME *pstruTime) {
    if (pstruTime == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    int64_t ms = quil::ClockEpochMs();
    // The same rounding down keeps the millisecond rest within 0 to 999: for -1 ms, sec is -1 and
    // the rest is 999.
    int64_t sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    struct tm tm;
    if (!ToLocal(sec, &tm)) {
        return -1;
    }
    FillSysTime(tm, static_cast<unsigned>(ms - sec * 1000), pstruTime);
    return 0;
}

QUIL_API int64_t Quil_SysTimetoTime(const stru_QUIL_SYSTIME *pstruTime) {
    if (pstruTime == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    const stru_QUIL_SYSTIME &st = *pstruTime;
    // The month is tested before DaysInMonth uses it as an index. Second 60 passes as a leap
    // second.
    if (st.wYear < 1970 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
        st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 60) {
        return -1;
    }
    struct tm tm = {};
    tm.tm_year = st.wYear - 1900;
    tm.tm_mon = st.wMonth - 1;
    tm.tm_mday = st.wDay;
    tm.tm_hour = st.wHour;
    tm.tm_min = st.wMinute;
    tm.tm_sec = st.wSecond;
    // Lets mktime work out whether daylight saving time applies at that local time.
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    if (t == static_cast<time_t>(-1)) {
        return -1;
    }
    return static_cast<int64_t>(t);
}

QUIL_API int Quil_TimetoSysTime(int64_t llTime, stru_QUIL_SYSTIME *pstruTime) {
    if (pstruTime == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    struct tm tm;
    // wYear has 16 bits, so a year outside 0 to 65535 would not fit.
    if (!ToLocal(llTime, &tm) || tm.tm_year + 1900 < 0 || tm.tm_year + 1900 > 65535) {
        return -1;
    }
    FillSysTime(tm, 0, pstruTime);
    return 0;
}

QUIL_API void Quil_TestClockSet(int64_t llEpochMs) {
    std::lock_guard<std::mutex> lock(g_test_mutex);
    // Must come before the assignment, or the seeding would overwrite the value just set.
    EnterTestModeLocked();
    g_test_epoch_ms = llEpochMs;
}

QUIL_API void Quil_TestClockSetTick(uint32_t uiTick) {
    std::lock_guard<std::mutex> lock(g_test_mutex);
    EnterTestModeLocked();
    g_test_tick = uiTick;
}

QUIL_API void Quil_TestClockAdvance(int64_t llMs) {
    std::lock_guard<std::mutex> lock(g_test_mutex);
    EnterTestModeLocked();
    g_test_epoch_ms += llMs;
    // Unsigned arithmetic wraps as the real tick does: 4294967290 plus 10 gives 4. A negative step
    // works as well: 10 with -5 gives 5.
    g_test_tick = static_cast<uint32_t>(g_test_tick + static_cast<uint64_t>(llMs));
}

QUIL_API void Quil_TestClockReset(void) {
    std::lock_guard<std::mutex> lock(g_test_mutex);
    g_test_mode.store(false, std::memory_order_release);
}

}  // extern "C"
