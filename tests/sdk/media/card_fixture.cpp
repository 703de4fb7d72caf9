// The card generator run from a test and its manifest read back.
#include "card_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace cardfix {

namespace {
// Every folder a test made goes when the test program ends.
struct Folders {
    std::vector<std::string> dirs;
    ~Folders() {
        for (const std::string &d : dirs) std::system(("rm -rf '" + d + "'").c_str());
    }
};
// A static object, so its destructor removes the folders at normal program exit, after the tests
// have run.
Folders g_folders;
}  // namespace

std::string TempDir(const char *pcPrefix) {
    std::string strTmpl = std::string("/tmp/") + pcPrefix + "_XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable, null-terminated
    // copy.
    std::vector<char> ac(strTmpl.begin(), strTmpl.end());
    ac.push_back('\0');
    const char *pc = mkdtemp(ac.data());
    // This fallback is not added to g_folders; otherwise the cleanup would delete /tmp itself.
    if (pc == nullptr) return "/tmp";
    g_folders.dirs.emplace_back(pc);
    return pc;
}

std::string Load(const std::string &strPath) {
    std::ifstream f(strPath, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string Card::Bytes(const RefFrame &f) const {
    // For file 3, a 'v' frame is cut from 3.video and other kinds from 3.audio. An offset past the
    // end of the file makes substr throw, and a file that ends early gives fewer bytes.
    return Load(strRef + "/" + std::to_string(f.iFile) + (f.cKind == 'v' ? ".video" : ".audio")).substr(f.uiOff, f.uiLen);
}

Card MakeCard(const std::string &strArgs) {
    Card c;
    const std::string strDir = TempDir("md_card");
    c.strRoot = strDir + "/card";
    c.strRef = strDir + "/ref";
    const char *pcGen = std::getenv("CARD_GEN");
    const char *pcSrc = std::getenv("CARDGEN_SRC");
    // Without CARD_GEN the script path is relative, so the test must run from the directory that
    // contains tests/.
    const std::string strCmd = std::string("python3 ") + (pcGen ? pcGen : "tests/tools/cardgen/card_gen.py") +
                               " --out " + c.strRoot + " --ref " + c.strRef +
                               (pcSrc ? std::string(" --src ") + pcSrc : "") + " " + strArgs;
    // A failed run marks the test as failed but does not stop here; with no manifest, the returned
    // card has no files or frames.
    EXPECT_EQ(0, std::system(strCmd.c_str())) << strCmd;
    std::istringstream in(Load(c.strRef + "/manifest.txt"));
    std::string strLine;
    // Each line starts with a keyword and a file number; lines with other keywords are skipped.
    while (std::getline(in, strLine)) {
        std::istringstream l(strLine);
        std::string k;
        l >> k;
        int n = 0;
        l >> n;
        if (k == "file") {
            RefFile &f = c.files[n];
            int t = 0, d = 0;
            l >> f.uiFirst >> f.uiLast >> f.uiStart >> f.uiEnd >> f.uiVideo >> f.uiAudio >> t >> d;
            f.bTrailer = t != 0;
            f.bOnDisk = d != 0;
        } else if (k == "index") {
            uint32_t s = 0, o = 0;
            l >> s >> o;
            // operator[] creates the entry if needed, so index lines may come before their file
            // line.
            c.files[n].index.emplace_back(s, o);
        } else if (k == "frame") {
            RefFrame f{n, 0, 0, 0, 0, 0, false};
            int ok = 0;
            l >> f.cKind >> f.uiStamp >> f.uiType >> f.uiLen >> f.uiOff >> ok;
            f.bReadable = ok != 0;
            c.frames.push_back(f);
        }
    }
    return c;
}

}  // namespace cardfix
