// Files: open modes, seek and end mark, whole-file load and save (also when a save is cut short), the path calls.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "io_test_util.h"
#include "quil.h"

namespace {

using quil_test::ModeOf;
using quil_test::ReadFile;
using quil_test::TempDir;
using quil_test::WriteFile;

// Sets a umask for the length of a test, so modes can't come from it.
struct Umask {
    // umask returns the mask it replaces, so one call both sets and saves. The destructor restores
    // it even when a failed ASSERT returns early.
    explicit Umask(mode_t mask) : old(umask(mask)) {}
    ~Umask() { umask(old); }
    mode_t old;
};

// The order of a directory listing is unspecified, so callers compare against a single name or
// only the count.
std::vector<std::string> Names(const std::string &folder) {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
    return out;
}

struct ModeCase {
    int mode;
    const char *before;  // nullptr: no file
    // When false, the fields after it are not looked at.
    bool opens;
    bool writes;
    bool reads;
    const char *after;  // content once "new" was written at the start (when it opens)
};

TEST(QuilFile, OpenModesReadWriteCreateAndUpdateAsListed) {
    Umask mask(0);
    // Modes 66, 74 and 76 empty the file first, so "old-and-long" ends as "new". Mode 68 keeps the
    // content and overwrites only the first three bytes, which gives "new-and-long".
    const ModeCase cases[] = {
        {65, nullptr, false, false, false, nullptr},     // read: the file must exist
        {65, "old", true, false, true, "old"},           // read only
        {66, nullptr, true, true, false, "new"},         // create
        {66, "old-and-long", true, true, false, "new"},  // truncate
        {74, nullptr, true, true, false, "new"},
        {74, "old-and-long", true, true, false, "new"},
        {76, "old-and-long", true, true, true, "new"},  // as 66, also readable
        {68, nullptr, false, false, false, nullptr},    // update: the file must exist
        {68, "old-and-long", true, true, true, "new-and-long"},
        {67, "old", false, false, false, nullptr},
        {0, "old", false, false, false, nullptr},
        {64, "old", false, false, false, nullptr},
    };
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.before ? " on a file" : " on nothing"));
        TempDir dir;
        std::string path = dir / "f.db";
        if (c.before != nullptr) {
            WriteFile(path, c.before);
            chmod(path.c_str(), 0600);
        }
        QUIL_FILE f = Quil_FileOpen(path.c_str(), c.mode);
        ASSERT_EQ(f != nullptr, c.opens);
        if (f == nullptr) {
            EXPECT_EQ(std::filesystem::exists(path), c.before != nullptr) << "a failed open creates nothing";
            continue;
        }
        EXPECT_EQ(Quil_FileWrite(f, "new", 3), c.writes ? 3 : -1);
        char buf[32] = {0};
        // The write moved the position to 3, so without going back the read in mode 76 would find
        // nothing.
        EXPECT_EQ(Quil_FileSeek(f, 0, QUIL_SEEK_SET), 0);
        EXPECT_EQ(Quil_FileRead(f, buf, sizeof(buf)) > 0, c.reads);
        if (c.reads) {
            EXPECT_STREQ(buf, c.after);
        }
        EXPECT_EQ(Quil_FileClose(f), 0);
        // Checked after the close, when any buffered data must have reached the file.
        EXPECT_EQ(ReadFile(path), c.after);
        // For a file that was there before, this is the mode set above. For a new one, with the
        // mask at 0, it can only come from the open call.
        EXPECT_EQ(ModeOf(path), 0600);
    }
    EXPECT_EQ(Quil_FileOpen(nullptr, 65), nullptr);
    TempDir dir;
    EXPECT_EQ(Quil_FileOpen(dir.path().c_str(), 65), nullptr) << "a folder is no file";
}

TEST(QuilFile, SeekTellAndEndMark) {
    TempDir dir;
    QUIL_FILE f = Quil_FileOpen((dir / "f").c_str(), QUIL_FILE_CREATE_RDWR);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(Quil_FileWrite(f, "0123456789", 10), 10);
    EXPECT_EQ(Quil_FileTell(f), 10);
    ASSERT_EQ(Quil_FileSeek(f, -3, QUIL_SEEK_END), 0);
    EXPECT_EQ(Quil_FileTell(f), 7);
    char buf[16] = {0};
    // Standing before the last bytes is not yet the end. The mark appears once a read runs short,
    // as the next one does by asking for 16 bytes and getting 3.
    EXPECT_EQ(Quil_FileEof(f), 0);
    EXPECT_EQ(Quil_FileRead(f, buf, sizeof(buf)), 3);
    EXPECT_STREQ(buf, "789");
    EXPECT_EQ(Quil_FileEof(f), 1);
    EXPECT_EQ(Quil_FileRead(f, buf, sizeof(buf)), 0);
    ASSERT_EQ(Quil_FileSeek(f, 2, QUIL_SEEK_SET), 0);
    EXPECT_EQ(Quil_FileEof(f), 0) << "a seek clears the end mark";
    EXPECT_EQ(Quil_FileRead(f, buf, 2), 2);
    // Reading two bytes from 2 leads to 4 and this step to 5. The next read gives '5' and stops at
    // 6, where the "X" then replaces the '6'.
    ASSERT_EQ(Quil_FileSeek(f, 1, QUIL_SEEK_CUR), 0);
    EXPECT_EQ(Quil_FileRead(f, buf, 1), 1);
    EXPECT_EQ(buf[0], '5');
    // Writing right after reading lands at the current place.
    EXPECT_EQ(Quil_FileWrite(f, "X", 1), 1);
    EXPECT_EQ(Quil_FileSeek(f, 0, 3), -1);
    EXPECT_EQ(Quil_FileClose(f), 0);
    EXPECT_EQ(ReadFile(dir / "f"), "012345X789");
    EXPECT_EQ(Quil_FileEof(nullptr), 1) << "a loop until the end stops on a NULL handle";
    EXPECT_EQ(Quil_FileRead(nullptr, buf, 1), -1);
    EXPECT_EQ(Quil_FileClose(nullptr), -1);
}

TEST(QuilFile, LoadGivesATerminatedHeapCopy) {
    TempDir dir;
    // The length is passed because the literal holds a NUL, where the string would otherwise end.
    std::string data("a\0b{\"k\":1}", 10);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. The file comes
    // to 300010 bytes.
    std::mt19937 rng(7);
    for (int i = 0; i < 300000; ++i) data += static_cast<char>(rng());
    WriteFile(dir / "data", data);
    char *buf = nullptr;
    ASSERT_EQ(Quil_FileLoad((dir / "data").c_str(), &buf), static_cast<int>(data.size()));
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(std::memcmp(buf, data.data(), data.size()), 0);
    // The terminator lies one past the returned size and isn't counted in it. The buffer belongs
    // to the caller, who frees it.
    EXPECT_EQ(buf[data.size()], '\0');
    std::free(buf);

    WriteFile(dir / "empty", "");
    // A junk pointer shows that the load itself sets the result to null, both for an empty file,
    // which returns 0, and for a missing one, which returns -1.
    buf = reinterpret_cast<char *>(1);
    EXPECT_EQ(Quil_FileLoad((dir / "empty").c_str(), &buf), 0);
    EXPECT_EQ(buf, nullptr);
    buf = reinterpret_cast<char *>(1);
    EXPECT_EQ(Quil_FileLoad((dir / "missing").c_str(), &buf), -1);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(Quil_FileLoad(dir.path().c_str(), &buf), -1);
    EXPECT_EQ(Quil_FileLoad(nullptr, &buf), -1);
}

TEST(QuilFile, SaveReplacesTheWholeFileAndLeavesNoTemporary) {
    Umask mask(0);
    TempDir dir;
    std::string path = dir / "corecfg.db";
    // Longer than the new content, so writing over it in place without cutting it would leave a
    // tail.
    WriteFile(path, "{\"old\":\"a much longer old content\"}");
    // Wider than 0600 on purpose of the check below: the saved file must not inherit the old
    // file's mode.
    chmod(path.c_str(), 0644);
    ASSERT_EQ(Quil_FileSave(path.c_str(), "{\"new\":1}", 9), 0);
    EXPECT_EQ(ReadFile(path), "{\"new\":1}");
    EXPECT_EQ(ModeOf(path), 0600);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"corecfg.db"});

    // Zero bytes is a valid save that empties the file, whereas a null pointer with a length is
    // refused further down.
    ASSERT_EQ(Quil_FileSave(path.c_str(), "", 0), 0);
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_EQ(Quil_FileSave((dir / "missing/f.db").c_str(), "x", 1), -1) << "folders are not made";
    std::filesystem::create_directory(dir / "sub");
    EXPECT_EQ(Quil_FileSave((dir / "sub").c_str(), "x", 1), -1) << "a folder is not replaced";
    // The two names are corecfg.db and sub.
    EXPECT_EQ(Names(dir.path()).size(), 2u) << "a failed save leaves no temporary";
    EXPECT_EQ(Quil_FileSave(path.c_str(), nullptr, 1), -1);
}

// A save that fails half-way (here: the file-size limit stops the write) leaves the old file whole.
TEST(QuilFile, SaveCutShortLeavesTheOldFile) {
    TempDir dir;
    std::string path = dir / "groupcfg.db";
    WriteFile(path, "{\"old\":true}");
    // The limit set below holds for a whole process and the hard limit is lowered too, so the save
    // runs in a child.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Going over the limit raises SIGXFSZ, which kills the process by default. When it is
        // ignored the write fails instead, and the save gets to handle the error.
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        std::string big(100000, 'n');
        // _exit skips the exit handlers and stdio buffers copied from the test process, and the
        // verdict travels in the exit status.
        _exit(Quil_FileSave(path.c_str(), big.data(), static_cast<uint32_t>(big.size())) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut save reports failure";
    EXPECT_EQ(ReadFile(path), "{\"old\":true}");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"groupcfg.db"});
}

// When the folder can't be flushed after the rename (here it can't even be opened: write and search rights only), the
// save says so although the new data is in place, so that the caller saves again.
TEST(QuilFile, SaveWhoseFolderCannotBeFlushedReportsFailure) {
    TempDir dir;
    std::string folder = dir / "noread";
    std::filesystem::create_directory(folder);
    std::string path = folder + "/usercfg.db";
    chmod(folder.c_str(), 0300);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Root reads any folder: without its override rights it is held to the folder's mode like anyone else.
        __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
        // Zeroed sets drop every capability. Version 3 of the interface splits them into two
        // 32-bit halves, hence two elements.
        __user_cap_data_struct caps[2] = {};
        if (geteuid() == 0 && syscall(SYS_capset, &head, caps) != 0) _exit(2);
        _exit(Quil_FileSave(path.c_str(), "{\"new\":1}", 9) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // Status 2 means the setup failed, which says nothing about the save, so it is told apart from
    // a wrong result.
    ASSERT_NE(WEXITSTATUS(status), 2) << "the rights could not be dropped";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save reported success";
    chmod(folder.c_str(), 0700);
    EXPECT_EQ(ReadFile(path), "{\"new\":1}") << "the data is in place all the same";
}

// A process killed at any moment of a save leaves one whole version or the other, never a truncated file.
TEST(QuilFile, SaveKilledAtAnyMomentLeavesAWholeVersion) {
    TempDir dir;
    std::string path = dir / "devcfg.db";
    // Same length but different in every byte, so neither a cut file nor a mixture can equal one
    // of them.
    const std::string a(1 << 20, 'a'), b(1 << 20, 'b');
    WriteFile(path, a);
    for (int round = 0; round < 5; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Never ends by itself; the parent's SIGKILL stops it. It begins with b, so in round 0
            // the first save already changes the file.
            for (int i = 0;; ++i) {
                const std::string &v = i % 2 ? a : b;
                Quil_FileSave(path.c_str(), v.data(), static_cast<uint32_t>(v.size()));
            }
        }
        // Waits 3, 10, 17, 24 and 31 ms, so the kill lands at different points of the saving.
        usleep(static_cast<useconds_t>(3000 + round * 7000));
        kill(pid, SIGKILL);
        // The child must be gone before the file is read, or it could still put another version in
        // place.
        waitpid(pid, nullptr, 0);
        std::string now = ReadFile(path);
        EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    }
}

TEST(QuilFile, PathCallsAppendStatRenameAndRemove) {
    Umask mask(0);
    TempDir dir;
    std::string path = dir / "log.txt";
    ASSERT_EQ(Quil_FileAppend(path.c_str(), "one,", 4), 0);
    ASSERT_EQ(Quil_FileAppend(path.c_str(), "two", 3), 0);
    EXPECT_EQ(ReadFile(path), "one,two");
    // The first append created the file, and with the mask at 0 the mode is the call's own.
    EXPECT_EQ(ModeOf(path), 0600);

    stru_QUIL_FILE_STAT st;
    ASSERT_EQ(Quil_FileStat(path.c_str(), &st), 0);
    EXPECT_EQ(st.uiType, static_cast<uint32_t>(QUIL_FILE_TYPE_REGULAR));
    EXPECT_EQ(st.ullSize, 7u);
    EXPECT_EQ(st.uiMode, 0600u);
    ASSERT_EQ(Quil_FileStat(dir.path().c_str(), &st), 0);
    EXPECT_EQ(st.uiType, static_cast<uint32_t>(QUIL_FILE_TYPE_FOLDER));
    EXPECT_EQ(Quil_FileStat((dir / "missing").c_str(), &st), -1);

    EXPECT_EQ(Quil_FileSize(path.c_str()), 7);
    EXPECT_EQ(Quil_FileSize(dir.path().c_str()), -1);
    EXPECT_EQ(Quil_FileExists(path.c_str()), 1);
    // Only files count here: a folder gives 0, just as its size above gives -1.
    EXPECT_EQ(Quil_FileExists(dir.path().c_str()), 0);
    EXPECT_EQ(Quil_FileExists((dir / "missing").c_str()), 0);

    std::string mp4 = dir / "rec.mp4";
    WriteFile(mp4, "older");
    ASSERT_EQ(Quil_FileRename(path.c_str(), mp4.c_str()), 0);
    EXPECT_EQ(ReadFile(mp4), "one,two") << "the target is replaced";
    EXPECT_EQ(Quil_FileExists(path.c_str()), 0);
    // The first rename took the source name away, so repeating it has nothing to move.
    EXPECT_EQ(Quil_FileRename(path.c_str(), mp4.c_str()), -1);

    EXPECT_EQ(Quil_FileRemove(dir.path().c_str()), -1) << "never a folder";
    EXPECT_EQ(Quil_FileRemove(mp4.c_str()), 0);
    // Removing a missing file is a failure, unlike Quil_DirRecurRmv, which returns 0 when there is
    // nothing to remove.
    EXPECT_EQ(Quil_FileRemove(mp4.c_str()), -1);
}

}  // namespace
