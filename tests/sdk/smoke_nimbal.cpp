// Loads libnimbal as a shared library and takes it through two whole lives with its threads running.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "nimbal.h"

namespace {

// Reads the comm file of each entry under /proc/self/task. Names go into a set, so threads that
// share a name count once and count() gives 0 or 1.
std::set<std::string> ThreadNames() {
    std::set<std::string> names;
    DIR *dir = opendir("/proc/self/task");
    if (dir == nullptr) return names;
    while (dirent *ent = readdir(dir)) {
        std::ifstream comm(std::string("/proc/self/task/") + ent->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name)) names.insert(name);
    }
    closedir(dir);
    return names;
}

TEST(SmokeNimbal, TwoLivesStartAndStopTheTransportThreads) {
    char work[] = "/tmp/nimbal-smoke-XXXXXX";
    ASSERT_NE(mkdtemp(work), nullptr);
    // The second pass shows that NQ_Destroy leaves the library ready for a new NQ_Init in the same
    // process and directory.
    for (int life = 0; life < 2; ++life) {
        ASSERT_EQ(NQ_Init(work, work), 0) << "life " << life;
        EXPECT_EQ(NQ_SetAuthInfo("company-id-00001", "application-0001"), 0);
        ASSERT_EQ(NQ_Start(), 0) << "life " << life;
        std::set<std::string> names = ThreadNames();
        // Linux keeps at most 15 characters of a thread name, so the expected strings are 15 long
        // and the last one ends in "Threa".
        for (const char *expected : {"TrasBaseProcThr", "TrasBaseSendThr", "TunnelRecvThrea"}) {
            EXPECT_EQ(names.count(expected), 1u) << expected << " in life " << life;
        }
        char ip[64] = "untouched";
        EXPECT_EQ(NQ_GetLinkIpAddr(ip), -1) << "no link address is known yet";
        EXPECT_STREQ(ip, "untouched");
        EXPECT_EQ(NQ_Stop(), 0);
        // The names are read again, because the thread must be gone when NQ_Stop returns.
        EXPECT_EQ(ThreadNames().count("TrasBaseProcThr"), 0u);
        EXPECT_EQ(NQ_Destroy(), 0);
    }
    std::string cmd = std::string("rm -rf '") + work + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
