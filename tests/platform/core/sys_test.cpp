/*
 * Checks the library's start and shutdown, and its device rating, against what the system itself
 * reports. The work path and the data roots are process-wide, so each test that starts the library
 * also ends it, and the refusal test relies on finding the path empty.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "quil.h"

namespace {

// Gives an empty string when the command can't be started; atol turns that into 0, which the CPU
// count assertion catches.
std::string RunCommand(const char *cmd) {
    std::string out;
    FILE *p = popen(cmd, "r");
    if (p == nullptr) {
        return out;
    }
    char buf[256];
    while (fgets(buf, sizeof(buf), p) != nullptr) {
        out += buf;
    }
    pclose(p);
    return out;
}

TEST(QuilSys, InitStoresTheWorkFolderAndMakesItPrivate) {
    char base[] = "/tmp/quil-sys-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    std::string work = std::string(base) + "/work";
    // Only the parent exists so far: init makes the last level itself, but fails when the parent
    // is missing.
    ASSERT_EQ(Quil_SysInit(work.c_str()), 0);
    EXPECT_EQ(std::string(Quil_GetWorkPath()), work);
    struct stat st;
    ASSERT_EQ(stat(work.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    Quil_SysDestroy();
    EXPECT_STREQ(Quil_GetWorkPath(), "");
    rmdir(work.c_str());
    rmdir(base);
}

TEST(QuilSys, DestroyForgetsTheDataRootsOfItsLife) {
    char base[] = "/tmp/quil-sys-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    std::string work = std::string(base) + "/work";
    std::string old = work + "/old";
    ASSERT_EQ(Quil_SysInit(work.c_str()), 0);
    ASSERT_EQ(mkdir(old.c_str(), 0700), 0);
    Quil_SysDestroy();
    EXPECT_EQ(Quil_DirRecurRmv(old.c_str()), -1) << "a folder of the ended life";
    struct stat st;
    // The refused call must also have left the folder in place, as the second life removes it.
    EXPECT_EQ(stat(old.c_str(), &st), 0);
    ASSERT_EQ(Quil_SysInit(work.c_str()), 0);
    EXPECT_EQ(Quil_DirRecurRmv(old.c_str()), 0) << "the new life's work folder";
    Quil_SysDestroy();
    rmdir(work.c_str());
    rmdir(base);
}

TEST(QuilSys, InitRefusesMissingPaths) {
    EXPECT_EQ(Quil_SysInit(nullptr), -1);
    EXPECT_EQ(Quil_SysInit(""), -1);
    EXPECT_EQ(Quil_SysInit("/nonexistent-parent-quil/x/y"), -1);
    EXPECT_STREQ(Quil_GetWorkPath(), "");
}

// Judged by nproc(1) and /proc/meminfo against the rule in the header.
TEST(QuilSys, DeviceAbilityFollowsCpuCountAndMemory) {
    long cpus = std::atol(RunCommand("nproc").c_str());
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    unsigned long long kib = 0;
    meminfo >> key >> kib;
    ASSERT_EQ(key, "MemTotal:");
    ASSERT_GT(cpus, 0);
    const unsigned long long gib = 1024ull * 1024;  // in KiB
    // A level needs both conditions: 8 CPUs with 4 GiB miss level 2 on memory and give 1, and 2
    // CPUs give 0 whatever the memory.
    int want = (cpus >= 8 && kib >= 7 * gib) ? 2 : (cpus >= 4 && kib >= 3 * gib) ? 1 : 0;
    EXPECT_EQ(Quil_SysGetDeviceAbility(), want) << cpus << " CPUs, " << kib << " KiB";
}

}  // namespace
