/*
 * Checks the path of a log line through the WLibraryInfo singleton. writeLog() formats the level,
 * name, number and text into one line and hands it to the monitor if one is set, otherwise to the
 * default output, which the tests redirect to Sink(). A monitor that throws must not disturb the
 * caller. Monitor and sink are process-wide, so a test that sets them puts them back to null, by
 * hand or through Captured.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "WLibraryInfo.h"
#include "orvel_log.h"

namespace {

std::vector<std::string> g_sunk;
void Sink(const char *line) { g_sunk.push_back(line); }

struct Captured {
    std::vector<std::pair<int, std::string>> lines;
    // The monitor keeps a pointer to this object, so the object must stay where it is until the
    // destructor has unset the monitor.
    Captured() {
        g_sunk.clear();
        orvel::setLogSink(Sink);
        WLibraryInfo::instance()->setLogMonitor(
            [this](int level, const std::string &line) { lines.push_back({level, line}); });
    }
    ~Captured() {
        WLibraryInfo::instance()->setLogMonitor(nullptr);
        orvel::setLogSink(nullptr);
    }
};

TEST(LibraryInfo, LanguageReadsZeroUntilSet) {
    EXPECT_EQ(WLibraryInfo::instance()->language(), 0);
    EXPECT_EQ(WLibraryInfo::instance()->version(), "3.2.3");
}

TEST(LibraryInfo, LineFormatAndLevelNames) {
    Captured c;
    auto *info = WLibraryInfo::instance();
    info->writeLog(1, 12, "f", "m");
    ASSERT_EQ(c.lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(c.lines[0].second,
                                 std::regex(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[info\] \[f 12\] m\n$)")))
        << c.lines[0].second;
    // Level 7 has no name of its own: the line is still written, under the name unknown, and the
    // monitor gets the number unchanged.
    const std::pair<int, const char *> levels[] = {
        {0, "debug"}, {1, "info"}, {2, "warning"}, {3, "err"}, {7, "unknown"}};
    for (const auto &l : levels) {
        c.lines.clear();
        info->writeLog(l.first, 1, "f", "m");
        ASSERT_EQ(c.lines.size(), 1u);
        EXPECT_EQ(c.lines[0].first, l.first);
        EXPECT_NE(c.lines[0].second.find(std::string("] [") + l.second + "] [f 1] m"), std::string::npos)
            << c.lines[0].second;
    }
    EXPECT_TRUE(g_sunk.empty()) << "with a monitor nothing reaches the default output";
}

TEST(LibraryInfo, ALongLineIsCutTo4095Characters) {
    Captured c;
    WLibraryInfo::instance()->writeLog(1, 1, "f", std::string(5000, 'x'));
    ASSERT_EQ(c.lines.size(), 1u);
    // The limit holds for the whole line: the prefix counts too, so fewer than 4095 of the 5000 x
    // remain.
    EXPECT_EQ(c.lines[0].second.size(), 4095u);
}

TEST(LibraryInfo, WithoutAMonitorTheLineGoesToTheDefaultOutputOnly) {
    g_sunk.clear();
    orvel::setLogSink(Sink);
    WLibraryInfo::instance()->writeLog(2, 5, "g", "to the sink");
    orvel::setLogSink(nullptr);
    ASSERT_EQ(g_sunk.size(), 1u);
    EXPECT_NE(g_sunk[0].find("[warning] [g 5] to the sink\n"), std::string::npos);
}

TEST(LibraryInfo, WhatTheMonitorThrowsStaysInTheLibraryAndTheLineGoesToStderr) {
    g_sunk.clear();
    orvel::setLogSink(Sink);
    WLibraryInfo::instance()->setLogMonitor([](int, const std::string &) { throw std::runtime_error("monitor"); });
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(WLibraryInfo::instance()->writeLog(3, 9, "h", "kept"));
    std::string err = testing::internal::GetCapturedStderr();
    WLibraryInfo::instance()->setLogMonitor(nullptr);
    orvel::setLogSink(nullptr);
    EXPECT_NE(err.find("[err] [h 9] kept"), std::string::npos) << err;
}

}  // namespace
