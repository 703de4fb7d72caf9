// Life cycle of the SDK: the order of the module steps, their guards, the transport threads and the refused calls.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "sdk_test_util.h"
#include "seam_fakes.h"
#include "transport/nq_core.h"

using nqfake::Calls;

namespace {

// Keeps, in their order, the log entries that begin with one of the prefixes below, so the tests
// compare module steps without the other recorded calls. No prefix is the start of another, so an
// entry is taken at most once.
std::vector<std::string> LifeSteps(const std::vector<std::string> &calls) {
    std::vector<std::string> out;
    for (const std::string &c : calls) {
        for (const char *p :
             {"init:", "start:", "stop:", "destroy:", "Cfg_SetLocalSignAddr(", "TrasLink_CancelLookup"}) {
            if (c.rfind(p, 0) == 0) {
                out.push_back(c);
            }
        }
    }
    return out;
}

// The modules are restored after NQ_Destroy, so the destroy steps still reach the ones the test
// installed. NQ_Destroy runs here even when the test has called it itself: a test that stops at a
// failed ASSERT would otherwise leave the SDK initialised for the next one.
class LifeCycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.Path().empty());
        nqfake::InstallSeams();
        Calls().Clear();
    }
    void TearDown() override {
        NQ_Destroy();
        nqfake::RestoreModules();
        nqfake::RemoveSeams();
    }
    sdktest::ScratchDir m_dir;
};

TEST_F(LifeCycleTest, FourCallsRunEveryModuleStepInTheFixedOrder) {
    nqfake::InstallModules();
    ASSERT_EQ(0, NQ_Init(m_dir.Path().c_str(), m_dir.Path().c_str()));
    ASSERT_EQ(0, NQ_Start());
    ASSERT_EQ(0, NQ_Stop());
    ASSERT_EQ(0, NQ_Destroy());
    const std::string sign = std::string("Cfg_SetLocalSignAddr(") + NqCore_DefaultSignAddr() + ")";
    // Not every module has all four steps: ssl, http and lists have no start or stop, cmd_old has
    // no init or destroy, link has no stop and behaviour no destroy. Stop and destroy have orders
    // of their own and are not the reverse of init.
    const std::vector<std::string> expected = {
        "init:cfg", "init:ssl", "init:cmd", "init:media", "init:transport", "init:link", "init:media_server",
        "init:http", "init:lists", "init:disk", "init:event", "init:cloud", "init:behaviour", sign, "init:nvr",
        // the default sign-in address is stored now, so NQ_Start leaves it alone
        "start:cfg", "start:cmd", "start:cmd_old", "start:media", "start:link", "start:transport", "start:media_server",
        "start:disk", "start:event", "start:cloud", "start:behaviour", "start:nvr", "stop:transport",
        "stop:media_server", "TrasLink_CancelLookup()", "stop:cmd", "stop:cmd_old", "stop:media", "stop:disk",
        "stop:cfg", "stop:event", "stop:cloud", "stop:behaviour", "stop:nvr", "destroy:cmd", "destroy:media",
        "destroy:cloud", "destroy:http", "destroy:media_server", "destroy:transport", "destroy:link", "destroy:disk",
        "destroy:cfg", "destroy:ssl", "destroy:event", "destroy:lists", "destroy:nvr"};
    EXPECT_EQ(expected, LifeSteps(Calls().Take()));
}

TEST_F(LifeCycleTest, FailedStartLeavesItsFlagClearAndTheNextStartRetriesOnlyIt) {
    nqfake::InstallModules({"event"});
    ASSERT_EQ(0, NQ_Init(m_dir.Path().c_str(), ""));
    Calls().Clear();
    // A single failing module is enough for -1. Bit 0x2 of a module's flags marks a start that
    // succeeded, and the next NQ_Start goes by it.
    EXPECT_EQ(-1, NQ_Start());
    EXPECT_EQ(0u, NqCore_GetModuleFlags(NQ_MOD_EVENT) & 0x2);
    EXPECT_NE(0u, NqCore_GetModuleFlags(NQ_MOD_CLOUD) & 0x2) << "the modules after the failed one still start";
    EXPECT_EQ(1u, Calls().Count("start:cloud"));
    Calls().Clear();
    EXPECT_EQ(0, NQ_Start());
    EXPECT_EQ(std::vector<std::string>{"start:event"}, LifeSteps(Calls().Take()));
    EXPECT_NE(0u, NqCore_GetModuleFlags(NQ_MOD_EVENT) & 0x2);
}

TEST_F(LifeCycleTest, StartRunsTheTransportThreadsAndStopEndsThem) {
    // The second round shows that NQ_Destroy clears what would refuse a start after NQ_Stop.
    // InstallModules isn't called here, because real threads are looked for.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first life" : "after NQ_Destroy and NQ_Init");
        ASSERT_EQ(0, NQ_Init(m_dir.Path().c_str(), m_dir.Path().c_str()));
        EXPECT_FALSE(sdktest::HasAnyTransportThread());
        ASSERT_EQ(0, NQ_Start());
        EXPECT_TRUE(sdktest::HasTransportThreads());
        ASSERT_EQ(0, NQ_Stop());
        EXPECT_FALSE(sdktest::HasAnyTransportThread());
        ASSERT_EQ(0, NQ_Destroy());
    }
}

TEST_F(LifeCycleTest, SecondInitChangesNoSettingAndLogsReInit) {
    nqfake::LogCapture log;
    ASSERT_EQ(0, NQ_Init(m_dir.Path().c_str(), m_dir.Path().c_str()));
    EXPECT_TRUE(log.Contains("Client Sdk Version 3140000"));
    NQ_SetLocalSignAddr("sign.example.test:8443");
    NQ_SetAppVersion("1.2.3");
    // The two setters above may raise change flags. These must be gone by now for the 0 expected
    // at the end to speak of the second NQ_Init alone.
    NqCore_GetChangeFlags(1);
    Calls().Clear();
    log.Clear();

    ASSERT_EQ(0, NQ_Init(m_dir.Path().c_str(), "/somewhere/else"));
    EXPECT_TRUE(log.Contains("Have Init. ReInit."));
    EXPECT_TRUE(log.Contains("Client Sdk Version 3140000"));
    EXPECT_EQ(0u, Calls().Count("Cfg_")) << "the account side is not touched again";
    EXPECT_EQ("sign.example.test:8443", nqfake::GetState().signAddr);
    char acVersion[40];
    NqCore_GetAppVersion(acVersion, sizeof(acVersion));
    EXPECT_STREQ("1.2.3", acVersion);
    EXPECT_EQ(0u, NqCore_GetChangeFlags(0));
}

TEST_F(LifeCycleTest, InitRefusesAMissingOrUnwritableWorkFolderAndStartsNothing) {
    std::string missing = m_dir.Path() + "/missing";
    std::string file = m_dir.Path() + "/plain-file";
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fclose(f);
    std::vector<std::string> refused = {missing, file, ""};
    std::string readOnly = m_dir.Path() + "/read-only";
    ASSERT_EQ(0, mkdir(readOnly.c_str(), 0500));
    if (geteuid() != 0) {  // root writes anywhere
        refused.push_back(readOnly);
    }
    nqfake::InstallModules();
    Calls().Clear();
    for (const std::string &path : refused) {
        SCOPED_TRACE(path);
        EXPECT_EQ(-1, NQ_Init(path.c_str(), m_dir.Path().c_str()));
        EXPECT_EQ(-1, NQ_Start()) << "nothing was initialised";
    }
    EXPECT_EQ(-1, NQ_Init(nullptr, nullptr));
    EXPECT_TRUE(LifeSteps(Calls().Take()).empty());
}

// Makes the folders of a path of exactly uiLen characters below base (components of at most 200 characters, none
// ending at byte 1023); the path, or "" when it can't be made.
std::string MakeDeepFolder(const std::string &base, size_t uiLen) {
    std::string path = base;
    while (path.size() < uiLen) {
        // Leaves one byte for the slash. From a base of 20 to 255 characters: 255 - 20 - 1 = 234
        // is cut to 200, giving 221, then 255 - 221 - 1 = 33 gives exactly 255.
        size_t uiPart = std::min<size_t>(200, uiLen - path.size() - 1);
        if (uiPart == 0) {  // one byte left: widen the last component
            path += "y";
        } else {
            path += "/" + std::string(uiPart, 'd');
        }
        if (path.size() == 1023 + 1 && uiLen > path.size()) {
            path += "z";  // keep byte 1023 inside a name
        }
        // Each step makes one more folder, so its parent exists by then. EEXIST is no failure
        // because the cases share their leading folders.
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            return "";
        }
    }
    // A base already longer than uiLen skips the loop and ends here with an empty path, which the
    // caller's length check reports.
    return path.size() == uiLen ? path : "";
}

// A missing file reads as an empty string, so a file that was removed and one that was truncated
// both differ from "keep".
std::string ReadAll(const std::string &path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Before the mend, the writability probe was "<work>/.nimbal-write-probe" cut to 1023 characters, opened with
// truncation and removed: whatever lived at the cut point was lost.
TEST_F(LifeCycleTest, WorkPathsTooLongAreRefusedAndNoFileAtTheirCutPointIsTouched) {
    char acCwd[4096];
    ASSERT_NE(nullptr, getcwd(acCwd, sizeof(acCwd)));
    ASSERT_EQ(0, chdir(m_dir.Path().c_str()));
    // Its destructor also runs when a failed ASSERT returns early, so later tests don't inherit
    // the changed working directory.
    struct BackHome {
        std::string dir;
        ~BackHome() { (void)!chdir(dir.c_str()); }
    } backHome{acCwd};
    ASSERT_EQ(0, mkdir("w", 0700));
    nqfake::InstallModules();
    struct Case {
        size_t uiLen;
        int iResult;
    };
    // The limit is tested on both sides, then the lengths around the 1023 character cut. 4000
    // stays below the 4096 byte path limit of Linux, so the folder can still be made and the
    // refusal isn't due to a missing one.
    const Case cases[] = {
        {1, 0}, {NQ_WORK_PATH_MAX, 0}, {NQ_WORK_PATH_MAX + 1, -1}, {1022, -1}, {1023, -1}, {1024, -1}, {4000, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uiLen);
        std::string work = c.uiLen == 1 ? "w" : MakeDeepFolder(m_dir.Path(), c.uiLen);
        ASSERT_EQ(c.uiLen, work.size());
        // At length 1 this is the full w/.nimbal-write-probe. At 1022 it is the work path with a
        // slash and at 1023 the work path itself; both name a folder, so nothing is planted there.
        std::string cut = (work + "/.nimbal-write-probe").substr(0, 1023);
        struct stat st {};
        std::string planted = stat(cut.c_str(), &st) == 0 ? "" : cut;  // a folder of the path can't be planted
        if (!planted.empty()) {
            std::ofstream(planted) << "keep";
            ASSERT_EQ("keep", ReadAll(planted));
        }
        Calls().Clear();
        EXPECT_EQ(c.iResult, NQ_Init(work.c_str(), m_dir.Path().c_str()));
        if (c.iResult != 0) {
            EXPECT_TRUE(LifeSteps(Calls().Take()).empty()) << "nothing was started";
        }
        // Without it the case after an accepted one would meet an SDK that is still initialised
        // and take the path of a repeated NQ_Init.
        NQ_Destroy();
        if (!planted.empty()) {
            EXPECT_EQ("keep", ReadAll(planted)) << planted.size();
        }
    }
}

TEST_F(LifeCycleTest, StartAfterStopIsRefusedUntilDestroyAndInit) {
    ASSERT_EQ(0, NQ_Init(m_dir.Path().c_str(), m_dir.Path().c_str()));
    ASSERT_EQ(0, NQ_Start());
    ASSERT_EQ(0, NQ_Stop());
    nqfake::LogCapture log;
    EXPECT_EQ(-1, NQ_Start());
    EXPECT_FALSE(sdktest::HasAnyTransportThread());
    EXPECT_FALSE(log.Lines().empty()) << "the refusal is logged";
    ASSERT_EQ(0, NQ_Destroy());
    ASSERT_EQ(0, NQ_Init(m_dir.Path().c_str(), m_dir.Path().c_str()));
    EXPECT_EQ(0, NQ_Start());
    EXPECT_TRUE(sdktest::HasTransportThreads());
}

}  // namespace
