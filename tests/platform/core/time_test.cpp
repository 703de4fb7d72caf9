/*
 * Runs the library's clock and calendar calls under a settable clock and a fixed time zone. The
 * fixture installs the zone before each test and afterwards brings back the real clock and the
 * earlier TZ, since both outlive a single test. Within a test, one clock has to drive seconds,
 * ticks and calendar time together.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "quil.h"

namespace {

// Central European rules written out, so the test needs no time-zone database.
constexpr const char *kZone = "CET-1CEST,M3.5.0,M10.5.0/3";

class QuilTime : public ::testing::Test {
protected:
    void SetUp() override {
        const char *tz = getenv("TZ");
        // Copied, because the setenv below may invalidate the pointer that getenv returned.
        saved_tz_ = tz != nullptr ? tz : "";
        had_tz_ = tz != nullptr;
        setenv("TZ", kZone, 1);
        tzset();
    }
    void TearDown() override {
        Quil_TestClockReset();
        // An unset TZ is not the same setting as an empty one, so the flag decides which of the
        // two comes back.
        if (had_tz_) {
            setenv("TZ", saved_tz_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    std::string saved_tz_;
    bool had_tz_ = false;
};

TEST_F(QuilTime, OneClockServesSecondsTickAndCalendarTime) {
    // 2024-07-01 10:20:30.456 UTC = 12:20:30 summer time, a Monday.
    Quil_TestClockSet(1719829230456LL);
    EXPECT_EQ(Quil_Time(), 1719829230);
    stru_QUIL_SYSTIME st;
    ASSERT_EQ(Quil_GetSysTime(&st), 0);
    EXPECT_EQ(st.wYear, 2024);
    EXPECT_EQ(st.wMonth, 7);
    EXPECT_EQ(st.wDay, 1);
    EXPECT_EQ(st.wHour, 12);
    EXPECT_EQ(st.wMinute, 20);
    EXPECT_EQ(st.wSecond, 30);
    EXPECT_EQ(st.wMilliseconds, 456);
    EXPECT_EQ(st.wDayOfWeek, 1);

    uint32_t t0 = Quil_GetTickCount();
    Quil_TestClockAdvance(1500);
    EXPECT_EQ(Quil_GetTickCount() - t0, 1500u);
    // 456 ms plus 1500 ms is 1956 ms: one second carries over and 956 ms remain.
    EXPECT_EQ(Quil_Time(), 1719829231);
    ASSERT_EQ(Quil_GetSysTime(&st), 0);
    EXPECT_EQ(st.wSecond, 31);
    EXPECT_EQ(st.wMilliseconds, 956);
}

TEST_F(QuilTime, FiveMinuteTimeOutRunsInMilliseconds) {
    Quil_TestClockSet(1700000000000LL);
    const int64_t start = Quil_Time();
    auto timed_out = [&] { return Quil_Time() - start >= 300; };
    // The start is a whole second, so 299999 ms still reads as 299 elapsed seconds and one more
    // millisecond makes 300.
    Quil_TestClockAdvance(299999);
    EXPECT_FALSE(timed_out());
    Quil_TestClockAdvance(1);
    EXPECT_TRUE(timed_out());
}

TEST_F(QuilTime, ElapsedTicksHoldAcrossThe32BitWrap) {
    Quil_TestClockSetTick(0xFFFFFF00u);
    const uint32_t start = Quil_GetTickCount();
    Quil_TestClockAdvance(0x100);
    EXPECT_EQ(Quil_GetTickCount(), 0u);
    Quil_TestClockAdvance(0x234);
    EXPECT_LT(Quil_GetTickCount(), start) << "the tick wrapped";
    // Unsigned subtraction is modulo 2^32, so 0x234 - 0xFFFFFF00 gives 0x334, the sum of both
    // advances.
    EXPECT_EQ(static_cast<uint32_t>(Quil_GetTickCount() - start), 0x334u);
}

TEST_F(QuilTime, RealClockIsBackAfterResetAndSleepIsReal) {
    Quil_TestClockSet(0);
    Quil_TestClockReset();
    // One second of tolerance covers a second that turns between the two reads.
    EXPECT_LE(std::llabs(Quil_Time() - static_cast<int64_t>(time(nullptr))), 1);
    uint32_t t0 = Quil_GetTickCount();
    Quil_Sleep(20);
    uint32_t elapsed = Quil_GetTickCount() - t0;
    EXPECT_GE(elapsed, 20u);
    EXPECT_LT(elapsed, 5000u);
}

TEST_F(QuilTime, CalendarConversionsRoundTripThroughSummerTime) {
    // Every 6 hours and a bit through 2024, both switches included.
    for (int64_t t = 1704067200; t < 1735689600; t += 6 * 3600 + 17) {
        // The 17 extra seconds per step make the minutes and seconds vary too, not just the hour.
        stru_QUIL_SYSTIME st;
        ASSERT_EQ(Quil_TimetoSysTime(t, &st), 0);
        ASSERT_EQ(Quil_SysTimetoTime(&st), t) << "at " << t;
    }
    // Local time after the spring switch, judged by date(1): date -u -d '2024-03-31 01:30' +%s.
    stru_QUIL_SYSTIME day = {2024, 3, 31, 3, 30, 0, 0, 0};  // just after the spring switch
    // 03:30 summer time is UTC+2. Reading it as winter time, UTC+1, would give a result 3600
    // higher.
    int64_t t = Quil_SysTimetoTime(&day);
    EXPECT_EQ(t, 1711848600);  // 01:30 UTC
}

TEST_F(QuilTime, ImpossibleCalendarTimesAreRefused) {
    // mktime would quietly turn 29 February 2023 into 1 March, but here such fields must fail.
    // Times before 1970 are refused as well; one of them would convert to -1, the error value.
    const stru_QUIL_SYSTIME bad[] = {
        {2023, 2, 29, 0, 0, 0, 0, 0},  {2024, 13, 1, 0, 0, 0, 0, 0}, {2024, 0, 1, 0, 0, 0, 0, 0},
        {2024, 4, 31, 0, 0, 0, 0, 0},  {2024, 1, 1, 24, 0, 0, 0, 0}, {2024, 1, 1, 0, 60, 0, 0, 0},
        {1969, 12, 31, 0, 0, 0, 0, 0},
    };
    for (const auto &st : bad) {
        EXPECT_EQ(Quil_SysTimetoTime(&st), -1) << st.wYear << "-" << st.wMonth << "-" << st.wDay << " " << st.wHour;
    }
    stru_QUIL_SYSTIME leap = {2024, 2, 29, 0, 0, 0, 0, 0};
    EXPECT_NE(Quil_SysTimetoTime(&leap), -1);
    EXPECT_EQ(Quil_SysTimetoTime(nullptr), -1);
    EXPECT_EQ(Quil_TimetoSysTime(0, nullptr), -1);
    EXPECT_EQ(Quil_GetSysTime(nullptr), -1);
}

}  // namespace
