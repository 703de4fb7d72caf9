#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quil.h"

namespace {

struct Captured {
    std::vector<std::string> lines;
    std::vector<int> levels;
};

void Capture(void *user, int level, const char *line) {
    auto *c = static_cast<Captured *>(user);
    c->lines.emplace_back(line);
    c->levels.push_back(level);
}

class QuilLog : public ::testing::Test {
protected:
    void SetUp() override { Quil_LogSetSink(Capture, &cap_); }
    void TearDown() override {
        Quil_LogSetSink(nullptr, nullptr);
        Quil_SysSetDMode(0);
        Quil_TestClockReset();
        unsetenv("TZ");
        tzset();
    }
    Captured cap_;
};

TEST_F(QuilLog, LineCarriesLocalTimeLevelModuleFunctionAndLine) {
    setenv("TZ", "UTC-2", 1);  // a fixed offset: local time is UTC + 2 h
    tzset();
    Quil_TestClockSet(1719829230456LL);  // 2024-07-01 10:20:30.456 UTC
    Quil_LogPrintf("Cmd_Start", 321, "CMD_TASK", QUIL_LOG_INFO, "cmd task start ok %d", 7);
    Quil_LogPrintf("Cfg_Load", 9, "cfg_cache", QUIL_LOG_ERR, "bad %s", "file");
    Quil_LogPrintf("Tras_Send", 10, "TRAS_TASK", QUIL_LOG_WARN, "slow");
    ASSERT_EQ(cap_.lines.size(), 3u);
    EXPECT_EQ(cap_.lines[0], "2024-07-01 12:20:30.456 [INFO] [CMD_TASK] Cmd_Start:321 cmd task start ok 7");
    EXPECT_EQ(cap_.lines[1], "2024-07-01 12:20:30.456 [ERROR] [cfg_cache] Cfg_Load:9 bad file");
    EXPECT_EQ(cap_.lines[2], "2024-07-01 12:20:30.456 [WARN] [TRAS_TASK] Tras_Send:10 slow");
    EXPECT_EQ(cap_.levels[1], QUIL_LOG_ERR);
}

TEST_F(QuilLog, BusyPathLevelsWriteOneLineIn35PerCallSite) {
    for (int i = 0; i < 71; i++) {
        Quil_LogPrintf("Md_Loop", 100, "MD_TASK", QUIL_LOG_INFO_REPEAT, "frame %d", i);
        Quil_LogPrintf("Md_Loop", 200, "MD_TASK", QUIL_LOG_ERR_REPEAT, "drop %d", i);
        if (i < 3) {
            Quil_LogPrintf("Md_Other", 100, "MD_TASK", QUIL_LOG_INFO_REPEAT, "other %d", i);
        }
    }
    int frames = 0, drops = 0, others = 0;
    for (const auto &line : cap_.lines) {
        frames += line.find("Md_Loop:100 frame") != std::string::npos;
        drops += line.find("Md_Loop:200 drop") != std::string::npos;
        others += line.find("Md_Other:100 other 0") != std::string::npos;
    }
    EXPECT_EQ(frames, 3) << "calls 0, 35 and 70";
    EXPECT_EQ(drops, 3);
    EXPECT_EQ(others, 1) << "a call site is the function and the line together";
    EXPECT_NE(cap_.lines[0].find("frame 0"), std::string::npos);
    EXPECT_NE(cap_.lines.back().find("drop 70"), std::string::npos);
}

TEST_F(QuilLog, DebugModeSelectsTheLevels) {
    Quil_SysSetDMode(QUIL_LOG_ERR);
    Quil_LogPrintf("f", 1, "m", QUIL_LOG_INFO, "info");
    Quil_LogPrintf("f", 2, "m", QUIL_LOG_WARN, "warn");
    Quil_LogPrintf("f", 3, "m", QUIL_LOG_ERR, "error");
    Quil_LogPrintf("f", 4, "m", QUIL_LOG_ERR_REPEAT, "error again");
    Quil_LogPrintf("f", 5, "m", QUIL_LOG_INFO_REPEAT, "info again");
    Quil_SysSetDMode(QUIL_LOG_WARN | QUIL_LOG_INFO);
    Quil_LogPrintf("f", 6, "m", QUIL_LOG_INFO, "info 2");
    Quil_LogPrintf("f", 7, "m", QUIL_LOG_ERR, "error 2");
    Quil_SysSetDMode(0);
    Quil_LogPrintf("f", 8, "m", QUIL_LOG_WARN, "warn 3");
    ASSERT_EQ(cap_.lines.size(), 4u);
    EXPECT_NE(cap_.lines[0].find("f:3 error"), std::string::npos);
    EXPECT_NE(cap_.lines[1].find("f:4 error again"), std::string::npos);
    EXPECT_NE(cap_.lines[2].find("f:6 info 2"), std::string::npos);
    EXPECT_NE(cap_.lines[3].find("f:8 warn 3"), std::string::npos);
}

TEST_F(QuilLog, OneCallIsOneLineWhateverTheTextHolds) {
    Quil_LogPrintf("f", 1, "m", QUIL_LOG_INFO, "peer said %s", "ok\r\n2024-01-01 00:00:00.000 [ERROR] forged\n");
    std::string long_text(10000, 'x');
    Quil_LogPrintf("f", 2, "m", QUIL_LOG_INFO, "%s", long_text.c_str());
    ASSERT_EQ(cap_.lines.size(), 2u);
    EXPECT_EQ(cap_.lines[0].find('\n'), std::string::npos);
    EXPECT_EQ(cap_.lines[0].find('\r'), std::string::npos);
    EXPECT_EQ(cap_.lines[1].size(), 4095u);
    // NULL texts don't crash the layer.
    Quil_LogPrintf(nullptr, 3, nullptr, QUIL_LOG_INFO, "x");
    Quil_LogPrintf("f", 4, "m", QUIL_LOG_INFO, nullptr);
    EXPECT_EQ(cap_.lines.size(), 3u);
}

// '#' in the pattern stands for one decimal digit.
bool MatchesWithDigits(const std::string &text, const std::string &pattern) {
    if (text.size() != pattern.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); i++) {
        bool ok = pattern[i] == '#' ? (text[i] >= '0' && text[i] <= '9') : text[i] == pattern[i];
        if (!ok) {
            return false;
        }
    }
    return true;
}

TEST(QuilLogStderr, LinesGoToStderrWhenNoSinkIsSet) {
    Quil_LogSetSink(nullptr, nullptr);
    FILE *tmp = tmpfile();
    ASSERT_NE(tmp, nullptr);
    fflush(stderr);
    int saved = dup(2);
    dup2(fileno(tmp), 2);
    Quil_LogPrintf("Event_Init", 55, "EVENT_TASK", QUIL_LOG_INFO, "notice module init");
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    rewind(tmp);
    char buf[512] = {};
    size_t n = fread(buf, 1, sizeof(buf) - 1, tmp);
    fclose(tmp);
    std::string text(buf, n);
    EXPECT_TRUE(
        MatchesWithDigits(text, "####-##-## ##:##:##.### [INFO] [EVENT_TASK] Event_Init:55 notice module init\n"))
        << text;
}

}  // namespace
