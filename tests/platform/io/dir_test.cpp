// Folders: always 0700, entries, size against find, and removal bounded to the data roots.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "io_test_util.h"
#include "quil.h"

namespace {

namespace fs = std::filesystem;
using quil_test::ModeOf;
using quil_test::Quote;
using quil_test::RunShell;
using quil_test::TempDir;
using quil_test::WriteFile;

TEST(QuilDir, MadeFoldersAreTheUsersOnlyWhateverModeIsAsked) {
    // With a mask of 0 every mode bit gets through, so the 0700 seen below comes from Quil_DirMake
    // itself. The mask belongs to the whole process and is put back afterwards.
    mode_t old = umask(0);
    TempDir dir;
    // 511 is decimal for 0777, so the first two rounds use the same folder, m511, and the second
    // one meets it as already existing. Even a mode of 0 has to end up as 0700.
    for (uint32_t mode : {511u, 0777u, 0755u, 0u}) {
        std::string path = dir / ("m" + std::to_string(mode));
        ASSERT_EQ(Quil_DirMake(path.c_str(), mode), 0) << mode;
        EXPECT_EQ(ModeOf(path), 0700) << "asked for " << std::oct << mode;
    }
    umask(old);
    EXPECT_EQ(Quil_DirMake((dir / "m511").c_str(), 511), 0) << "an existing folder is fine";
    EXPECT_EQ(Quil_DirMake((dir / "a/b").c_str(), 511), -1) << "one level only";
    WriteFile(dir / "file", "x");
    EXPECT_EQ(Quil_DirMake((dir / "file").c_str(), 511), -1);
    EXPECT_EQ(Quil_DirMake("", 511), -1);
    EXPECT_EQ(Quil_DirExists((dir / "m511").c_str()), 1);
    EXPECT_EQ(Quil_DirExists((dir / "file").c_str()), 0);
    EXPECT_EQ(Quil_DirExists((dir / "none").c_str()), 0);
}

TEST(QuilDir, EntriesGiveNamesAndWhetherTheyAreFolders) {
    TempDir dir;
    WriteFile(dir / "ownercfg.db", "{}");
    fs::create_directory(dir / "00000000");
    // Points to a folder but must be listed as 0, since the entry is judged by the link itself and
    // not by its target.
    fs::create_symlink(dir / "00000000", dir / "link");
    QUIL_DIR d = Quil_DirOpen(dir.path().c_str());
    ASSERT_NE(d, nullptr);
    std::map<std::string, uint32_t> seen;
    stru_QUIL_DIRENT ent;
    int rc;
    while ((rc = Quil_DirRead(d, &ent)) == 1) seen[ent.acName] = ent.uiIsDir;
    // Quil_DirRead gives 1 for an entry and 0 at the end, so the last value tells a finished
    // listing from a failed read.
    EXPECT_EQ(rc, 0);
    Quil_DirClose(d);
    // Comparing the whole map also shows that the "." and ".." entries are not handed out.
    EXPECT_EQ(seen, (std::map<std::string, uint32_t>{{"00000000", 1}, {"link", 0}, {"ownercfg.db", 0}}));
    EXPECT_EQ(Quil_DirOpen((dir / "none").c_str()), nullptr);
    EXPECT_EQ(Quil_DirRead(nullptr, &ent), -1);
}

TEST(QuilDir, WritabilityProbeLeavesTheFolderAsItWas) {
    TempDir dir;
    WriteFile(dir / "keep", "data");
    EXPECT_EQ(Quil_DirIsWritable(dir.path().c_str()), 1);
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    // A file the probe might have made must be gone again by now.
    EXPECT_EQ(names, std::vector<std::string>{"keep"});
    EXPECT_EQ(quil_test::ReadFile(dir / "keep"), "data");
    // A missing folder gets the answer 0, not writable, while -1 is kept for an argument that
    // names no path.
    EXPECT_EQ(Quil_DirIsWritable((dir / "none").c_str()), 0);
    EXPECT_EQ(Quil_DirIsWritable(""), -1);
    EXPECT_EQ(Quil_DirIsWritable(nullptr), -1);
}

TEST(QuilDir, SizeEqualsTheSumThatFindGives) {
    TempDir outside;
    // Reachable only through the links made below, so following one would add at least 100000
    // bytes to the sum.
    WriteFile(outside / "big", std::string(100000, 'o'));
    TempDir dir;
    fs::create_directories(dir / "dev1/2024-01-01/ch0");
    fs::create_directories(dir / "dev2/empty");
    WriteFile(dir / "top.db", std::string(17, 'x'));
    WriteFile(dir / "dev1/2024-01-01/a.mp4", std::string(4096, 'a'));
    WriteFile(dir / "dev1/2024-01-01/ch0/b.jpg", std::string(12345, 'b'));
    WriteFile(dir / "dev2/zero", "");
    // A second name for the same 17 bytes. find prints both names, so they count twice and the
    // total is 17 + 4096 + 12345 + 0 + 17 = 16475.
    fs::create_hard_link(dir / "top.db", dir / "dev2/hard");
    fs::create_symlink(outside / "big", dir / "dev1/link-to-big");
    fs::create_directory_symlink(outside.path(), dir / "dev2/link-to-outside");

    std::string out;
    // find doesn't follow links by default and -type f leaves them out, so only regular files are
    // added up.
    ASSERT_EQ(RunShell("find " + Quote(dir.path()) + " -type f -printf '%s\\n' | awk '{s+=$1} END {print s+0}'", &out),
              0);
    EXPECT_EQ(Quil_DirSize(dir.path().c_str()), std::stoll(out));
    EXPECT_EQ(Quil_DirSize((dir / "dev2/empty").c_str()), 0);
    EXPECT_EQ(Quil_DirSize((dir / "top.db").c_str()), -1);
    EXPECT_EQ(Quil_DirSize((dir / "none").c_str()), -1);
}

// A data root with a tree to remove, and beside it an outside folder that must survive every attempt.
class QuilDirRemove : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = base_ / "work";
        out_ = base_ / "outside";
        fs::create_directories(root_ + "/cache/dev1/2024-01-01");
        fs::create_directories(out_ + "/victim");
        WriteFile(out_ + "/victim/precious", "keep");
        WriteFile(root_ + "/cache/dev1/2024-01-01/a.mp4", "video");
        fs::create_symlink(out_, root_ + "/cache/dev1/link-out");                   // a link to a folder outside
        fs::create_symlink(out_ + "/victim/precious", root_ + "/cache/file-link");  // a link to a file outside
        fs::create_symlink(out_, root_ + "/sym-parent");                            // a parent that leads outside
        // A fatal failure in SetUp keeps the test body from running, so the refusals can't pass
        // merely because no root was registered.
        ASSERT_EQ(Quil_DirAddDataRoot(root_.c_str()), 0);
    }

    // Reads the content, so a truncated file is noticed as well as a removed one.
    bool OutsideWhole() const { return quil_test::ReadFile(out_ + "/victim/precious") == "keep"; }

    TempDir base_;
    std::string root_;
    std::string out_;
};

TEST_F(QuilDirRemove, RefusesEverythingThatIsNotStrictlyInsideARoot) {
    const std::string outside_name = fs::path(out_).filename().string();
    // Each path is empty, names the root itself or one of its parents, or lands outside once ".."
    // and links are resolved. For example, root_/cache/.. is the root and
    // root_/cache/../../outside is its neighbour. A plain prefix comparison would accept several
    // of them, since their text starts with the root.
    const std::string refused[] = {
        "",
        "/",
        "///",
        root_,
        root_ + "/",
        root_ + "/.",
        root_ + "/cache/..",
        root_ + "/../" + outside_name + "/victim",  // climbs out with ..
        root_ + "/cache/../../" + outside_name,
        root_ + "/sym-parent/victim",  // a linked parent resolves outside
        root_ + "/cache/dev1/link-out/victim",
        out_ + "/victim",  // outside every root
        base_.path(),      // the root's parent
    };
    for (const std::string &path : refused) {
        EXPECT_EQ(Quil_DirRecurRmv(path.c_str()), -1) << "'" << path << "'";
        EXPECT_TRUE(OutsideWhole()) << path;
        // A refusal must also come before any deletion inside the root has begun.
        EXPECT_TRUE(fs::exists(root_ + "/cache/dev1/2024-01-01/a.mp4")) << path;
    }
    EXPECT_EQ(Quil_DirRecurRmv(nullptr), -1);
    // Relative paths are resolved like any other.
    std::string cwd = fs::current_path().string();
    // The current folder belongs to the whole process, so it is saved above and restored below.
    // From work/cache, the path ../../outside/victim climbs past work and into the outside folder.
    ASSERT_EQ(chdir((root_ + "/cache").c_str()), 0);
    EXPECT_EQ(Quil_DirRecurRmv("../../outside/victim"), -1);
    // Resolves to work/cache/dev1, strictly inside the root. The tree holds link-out, which must
    // go without its target.
    EXPECT_EQ(Quil_DirRecurRmv("dev1"), 0);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_TRUE(OutsideWhole());
}

TEST_F(QuilDirRemove, RemovesTheTreeAndItsLinksWithoutFollowingThem) {
    ASSERT_EQ(Quil_DirRecurRmv((root_ + "/cache").c_str()), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ + "/cache")));
    EXPECT_TRUE(OutsideWhole());
    EXPECT_TRUE(fs::is_directory(out_ + "/victim"));
    // A link named directly is removed as a link.
    ASSERT_EQ(Quil_DirRecurRmv((root_ + "/sym-parent").c_str()), 0);
    // symlink_status looks at the name itself; a plain exists would follow a link and report on
    // its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ + "/sym-parent")));
    EXPECT_TRUE(OutsideWhole());
    EXPECT_TRUE(fs::is_directory(root_)) << "the root stays";
    EXPECT_EQ(Quil_DirRecurRmv((root_ + "/never-there").c_str()), 0) << "nothing to remove is no failure";
}

TEST_F(QuilDirRemove, ARootIsReachedThroughItsCanonicalPath) {
    // The root registered through a link: paths inside either spelling are accepted, the link's target itself not.
    std::string alias = base_ / "alias";
    fs::create_directory_symlink(root_, alias);
    TempDir other;
    fs::create_directories(other / "data/x");
    std::string other_alias = other / "root-link";
    fs::create_directory_symlink(other / "data", other_alias);
    // Adds a second root beside the one from SetUp; the removals below need both to be in force.
    ASSERT_EQ(Quil_DirAddDataRoot(other_alias.c_str()), 0);
    // root-link resolves to data, so this path is the root itself and is refused, while data/x
    // below it may go.
    EXPECT_EQ(Quil_DirRecurRmv((other / "data").c_str()), -1);
    EXPECT_EQ(Quil_DirRecurRmv((other / "data/x").c_str()), 0);
    // This alias was never registered. The path is accepted because it resolves to work/cache/dev1
    // inside the first root.
    EXPECT_EQ(Quil_DirRecurRmv((alias + "/cache/dev1").c_str()), 0);
    EXPECT_FALSE(fs::exists(root_ + "/cache/dev1"));
    EXPECT_TRUE(OutsideWhole());

    // With the file system's top as a root, every other absolute path would lie inside one and the
    // bound on removal would be gone.
    EXPECT_EQ(Quil_DirAddDataRoot("/"), -1);
    EXPECT_EQ(Quil_DirAddDataRoot("//"), -1);
    EXPECT_EQ(Quil_DirAddDataRoot(""), -1);
    EXPECT_EQ(Quil_DirAddDataRoot(nullptr), -1);
}

}  // namespace
