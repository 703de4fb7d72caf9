// Cards written by tests/tools/cardgen/card_gen.py for the memory-card tests, with the generator's record of what
// it wrote (manifest.txt and the frames' bytes).
#ifndef CARD_FIXTURE_H
#define CARD_FIXTURE_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cardfix {

struct RefFile {
    uint32_t uiFirst = 0, uiLast = 0, uiStart = 0, uiEnd = 0, uiVideo = 0, uiAudio = 0;
    bool bTrailer = false, bOnDisk = false;
    std::vector<std::pair<uint32_t, uint32_t>> index;
};
struct RefFrame {
    int iFile;
    char cKind;
    uint32_t uiStamp, uiType, uiLen, uiOff;
    bool bReadable;
};

std::string Load(const std::string &strPath);

// A generated card: its root, and what the generator says it wrote.
struct Card {
    std::string strRoot, strRef, strDay = "2026-12-01";
    std::map<int, RefFile> files;
    std::vector<RefFrame> frames;

    std::string DayDir() const { return strRoot + "/0/" + strDay; }
    std::string Data(int n) const { return DayDir() + "/" + std::to_string(n) + ".data"; }
    std::string Bytes(const RefFrame &f) const;
};

// A new folder under /tmp, removed when the test program ends.
std::string TempDir(const char *pcPrefix);

// Runs the generator (CARD_GEN, sources cached in CARDGEN_SRC) with the arguments into a new folder under /tmp.
Card MakeCard(const std::string &strArgs);

}  // namespace cardfix

#endif  // CARD_FIXTURE_H
