// Conversion of card record files to MP4, stepped as md_mng steps it, judged by ffprobe and ffmpeg against the card
// generator's own frames.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "media/file/md_card_store.h"
#include "media/md_list_req.h"
#include "media/md_play_task.h"
#include "nimbal.h"

namespace {

using cardfix::Card;
using cardfix::MakeCard;

// One record serves both callbacks: progress fills uiDone and uiTotal, a file result fills
// strPath, bPath and iCode. bPath keeps a null path apart from an empty one, which strPath alone
// can't do.
struct Event {
    char cKind;  // 'p' progress, 'f' file
    uint32_t uiId, uiDone, uiTotal;
    std::string strPath;
    bool bPath;
    int iCode;
};
// Both kinds share one list in order of arrival, so a test can check that a file's last progress
// comes before its result.
std::vector<Event> g_events;
void OnProgress(uint32_t uiId, uint32_t uiDone, uint32_t uiTotal) {
    g_events.push_back({'p', uiId, uiDone, uiTotal, "", false, 0});
}
void OnFile(uint32_t uiId, const char *pcPath, int iCode) {
    g_events.push_back({'f', uiId, 0, 0, pcPath ? pcPath : "", pcPath != nullptr, iCode});
}

// Collects what the command prints. Where the command ends in 2>&1 its error text is included, so
// comparing with "" checks that ffmpeg reported nothing.
std::string Output(const std::string &strCmd) {
    std::string out;
    if (FILE *f = popen(strCmd.c_str(), "r")) {
        char ac[4096];
        size_t n;
        while ((n = fread(ac, 1, sizeof(ac), f)) > 0) out.append(ac, n);
        pclose(f);
    }
    return out;
}

// The hash column of ffmpeg's framemd5 of the file's video.
std::vector<std::string> Hashes(const std::string &strArgs) {
    std::vector<std::string> v;
    const std::string out = Output("ffmpeg -v error " + strArgs + " -map 0:v -f framemd5 - 2>/dev/null");
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        // The hash is the last column, and + 2 steps over the comma and the space before it: a
        // line ending in ", 1a2b" gives "1a2b". Lines starting with # are headers and were skipped
        // above.
        v.push_back(line.substr(line.rfind(',') + 2));
    }
    return v;
}

// Quil_list_NodeInit ties struNode to the Node around it, and removal from the list hands that
// Node back, which is what FreeList frees.
struct Node {
    char acFileName[256];
    stru_QUIL_LIST_NODE struNode;
};

class CardConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected output names contain clock times, so the zone is fixed; tzset makes the C
        // library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_EQ(0, Md_CardStoreInit());
        g_events.clear();
        NQ_SetDownMediaProgressCallBackFun(OnProgress);
        NQ_SetDownFileCbFunc(OnFile);
        strOut_ = cardfix::TempDir("md_conv");
    }
    void TearDown() override {
        Md_FormatDestroy();
        NQ_SetDownMediaProgressCallBackFun(nullptr);
        NQ_SetDownFileCbFunc(nullptr);
        // Checked after Md_FormatDestroy, which has to close the files of any conversion still
        // running, and before the card store itself goes.
        EXPECT_EQ(0, Rcrd_Read_OpenCount());
        Md_CardStoreDestroy();
    }
    // A list as the client library builds it.
    static stru_QUIL_LIST *List(const std::vector<std::string> &paths) {
        auto *l = static_cast<stru_QUIL_LIST *>(calloc(1, sizeof(stru_QUIL_LIST)));
        for (const std::string &p : paths) {
            auto *n = static_cast<Node *>(calloc(1, sizeof(Node)));
            std::snprintf(n->acFileName, sizeof(n->acFileName), "%s", p.c_str());
            Quil_list_NodeInit(&n->struNode, n);
            Quil_List_NodeAddTail(l, &n->struNode);
        }
        return l;
    }
    // Frees the nodes and the list. Tests call it as soon as a conversion is accepted and before
    // the first pass, so the conversion can't depend on the caller's list afterwards.
    static void FreeList(stru_QUIL_LIST *l) {
        while (void *p = Quil_list_NodeRmvHead(l)) free(p);
        free(l);
    }
    std::string strOut_;
};

TEST_F(CardConvertTest, AListOfFilesGivesOneWholeMp4EachAndSkipsAFileThatCantBeOpened) {
    Card card = MakeCard("--files 2");
    stru_QUIL_LIST *l = List({card.Data(1), card.DayDir() + "/9.data", card.Data(2)});
    ASSERT_EQ(0, NQ_FormatTfcardMediaListToMp4(7, l, strOut_.c_str()));
    FreeList(l);
    int iPasses = 0;
    auto files = [] {
        int n = 0;
        for (const Event &e : g_events) n += e.cKind == 'f';
        return n;
    };
    // Each call does one bounded step, so the test drives the conversion by itself. The limit of
    // 1000 passes turns a conversion that never ends into a failure instead of a hang.
    for (; iPasses < 1000 && files() < 3; ++iPasses) Md_ProcFormatStatus();
    // Two files of 250 frames make 500, and 500 / 51 is a little under 10, so fewer than ten
    // passes would mean that a pass took more than its share.
    EXPECT_GE(iPasses, 10) << "at most 51 video frames a pass";
    std::vector<Event> fileEvents;
    for (const Event &e : g_events)
        if (e.cKind == 'f') fileEvents.push_back(e);
    ASSERT_EQ(3u, fileEvents.size());
    EXPECT_FALSE(fileEvents[1].bPath) << "the file that can't be opened";
    EXPECT_EQ(-1, fileEvents[1].iCode);
    // Results come in list order, so events 0 and 2 belong to the generator's files 1 and 2, with
    // the failed path between them.
    for (int k : {0, 2}) {
        const Event &f = fileEvents[k];
        SCOPED_TRACE(f.strPath);
        EXPECT_EQ(7u, f.uiId);
        EXPECT_EQ(0, f.iCode);
        const std::string name = f.strPath.substr(strOut_.size() + 1);
        unsigned long long s = 0;
        unsigned id = 0;
        char tail[8] = {};
        EXPECT_EQ(3, std::sscanf(name.c_str(), "%llu_%u.%4s", &s, &id, tail)) << name;
        EXPECT_STREQ("mp4", tail);
        EXPECT_EQ("", Output("ffmpeg -v error -i " + f.strPath + " -f null - 2>&1")) << "clean";
        EXPECT_EQ("h264\naac\n", Output("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + f.strPath));
        const int iFile = k == 0 ? 1 : 2;
        const std::vector<std::string> want = Hashes("-f h264 -i " + card.strRef + "/" + std::to_string(iFile) + ".video");
        // Without this count two empty hash lists would compare equal, for instance if ffmpeg gave
        // no output at all.
        EXPECT_EQ(250u, want.size());
        EXPECT_EQ(want, Hashes("-i " + f.strPath));
    }
    // Progress per file: rising, up to (size, size), before that file's result.
    uint32_t uiLast = 0, uiTotal = 0;
    for (const Event &e : g_events) {
        if (e.cKind == 'f') {
            if (e.bPath) EXPECT_EQ(uiTotal, uiLast) << "the file's result after its full progress";
            // Progress is in bytes of the current file and starts again with the next one, so the
            // rising check must restart too.
            uiLast = 0;
            continue;
        }
        EXPECT_GE(e.uiDone, uiLast);
        EXPECT_LE(e.uiDone, e.uiTotal);
        uiLast = e.uiDone;
        uiTotal = e.uiTotal;
    }
}

TEST_F(CardConvertTest, StopEndsAConversionWithoutFurtherReports) {
    Card card = MakeCard("--files 1");
    EXPECT_EQ(-1, NQ_StopFormat(5)) << "unknown id";
    stru_QUIL_LIST *l = List({card.Data(1)});
    ASSERT_EQ(0, NQ_FormatTfcardMediaListToMp4(5, l, strOut_.c_str()));
    ASSERT_EQ(0, NQ_FormatTfcardMediaListToMp4(6, l, strOut_.c_str()));
    Md_ProcFormatStatus();
    // One pass has opened a reader for each conversion, which shows that they run side by side and
    // don't wait for one another.
    EXPECT_EQ(2, Rcrd_Read_OpenCount());
    ASSERT_EQ(0, NQ_StopFormat(5));
    // Cleared after the stop, so any event with id 5 found later was sent after NQ_StopFormat
    // returned.
    g_events.clear();
    // The remaining file has 250 frames at no more than 51 a pass, so it needs at least five
    // passes; a hundred leave ample room.
    for (int i = 0; i < 100; ++i) Md_ProcFormatStatus();
    for (const Event &e : g_events) EXPECT_EQ(6u, e.uiId) << "the stopped conversion reports nothing more";
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ('f', g_events.back().cKind);
    EXPECT_EQ(0, g_events.back().iCode) << "the other one goes on";
    EXPECT_EQ(-1, NQ_StopFormat(5)) << "already stopped";
    EXPECT_EQ(-1, NQ_FormatTfcardMediaListToMp4(8, nullptr, strOut_.c_str()));
    stru_QUIL_LIST empty = {};
    EXPECT_EQ(-1, NQ_FormatTfcardMediaListToMp4(8, &empty, strOut_.c_str()));
    EXPECT_EQ(-1, NQ_FormatTfcardMediaListToMp4(8, l, ""));
    FreeList(l);
}

// What a converted MP4 must be: clean, H.264 and AAC, the frames of the generator's file n.
void ExpectMp4Of(const std::string &strMp4, const Card &card, int iFile) {
    SCOPED_TRACE(strMp4);
    EXPECT_EQ("", Output("ffmpeg -v error -i " + strMp4 + " -f null - 2>&1")) << "clean";
    EXPECT_EQ("h264\naac\n", Output("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + strMp4));
    const std::vector<std::string> want = Hashes("-f h264 -i " + card.strRef + "/" + std::to_string(iFile) + ".video");
    EXPECT_EQ(250u, want.size());
    EXPECT_EQ(want, Hashes("-i " + strMp4));
}

TEST_F(CardConvertTest, APsFileInAListConvertsToo) {
    Card card = MakeCard("--files 1 --ps 1");
    stru_QUIL_LIST *l = List({card.DayDir() + "/1.ps"});
    ASSERT_EQ(0, NQ_FormatTfcardMediaListToMp4(3, l, strOut_.c_str()));
    FreeList(l);
    for (int i = 0; i < 1000 && (g_events.empty() || g_events.back().cKind != 'f'); ++i) Md_ProcFormatStatus();
    ASSERT_FALSE(g_events.empty());
    const Event &f = g_events.back();
    ASSERT_EQ('f', f.cKind);
    EXPECT_EQ(0, f.iCode);
    ExpectMp4Of(f.strPath, card, 1);
    const int64_t llSize = Quil_FileSize((card.DayDir() + "/1.ps").c_str());
    // The event just before the result must be the full progress, with done and total both equal
    // to the size of the .ps file on disk.
    const Event &end = g_events[g_events.size() - 2];
    EXPECT_EQ('p', end.cKind);
    EXPECT_EQ(static_cast<uint32_t>(llSize), end.uiDone);
    EXPECT_EQ(static_cast<uint32_t>(llSize), end.uiTotal);
}

TEST_F(CardConvertTest, ADayOrATimeRangeGivesOneMp4PerListedFileNamedByItsStart) {
    // Files start at 10:00:00, :10, :20 and :30; the third is a .ps, the fourth listed but not on disk.
    Card card = MakeCard("--files 4 --ps 3 --missing 4");
    Md_ListReqInit();  // keeps the card root
    ASSERT_EQ(0, NQ_SetTfCardPath(card.strRoot.c_str()));
    // A range selects files by their start, end included: from 10:00:05 to 10:00:20 takes the
    // files starting at :10 and :20, but not the one from :00. uiListed also counts the file
    // missing on disk, so the whole day lists 4 and converts 3.
    struct Case {
        const char *pcFrom, *pcTo;  // nullptr: the whole day
        std::vector<int> files;      // the generator's files converted, in order
        uint32_t uiListed;
    } cases[] = {
        {nullptr, nullptr, {1, 2, 3}, 4},
        {"2026-12-01 10:00:05", "2026-12-01 10:00:20", {2, 3}, 2},
        {"2026-12-01 11:00:00", "2026-12-01 12:00:00", {}, 0},
    };
    uint32_t uiId = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pcFrom != nullptr ? c.pcFrom : "day");
        g_events.clear();
        // Each case gets a fresh id, so a late report from the case before would fail the id check
        // below.
        ++uiId;
        ASSERT_EQ(0, c.pcFrom == nullptr
                         ? NQ_FormatTfcardMediaToMp4Ex(uiId, 0, card.strDay.c_str(), strOut_.c_str())
                         : NQ_FormatTfcardMediaToMp4ByTimeEx(uiId, 0, c.pcFrom, c.pcTo, strOut_.c_str()));
        // Here progress counts files, and the end shows as a progress event whose done value
        // equals the listed count. For the range without files that is (0, 0).
        auto ended = [&] {
            return !g_events.empty() && g_events.back().cKind == 'p' && g_events.back().uiDone == c.uiListed;
        };
        for (int i = 0; i < 2000 && !ended(); ++i) Md_ProcFormatStatus();
        ASSERT_TRUE(ended()) << "the end is reported as (count, count)";
        EXPECT_EQ(c.uiListed, g_events.back().uiTotal);
        std::vector<Event> files;
        uint32_t uiLast = 0;
        for (const Event &e : g_events) {
            EXPECT_EQ(uiId, e.uiId);
            if (e.cKind == 'f') {
                files.push_back(e);
                continue;
            }
            // An empty range reports (0, 0), which can't rise above the starting value of 0, so it
            // is left out of the strict check.
            if (e.uiTotal > 0) {
                EXPECT_GT(e.uiDone, uiLast) << "progress in files, rising";
            }
            uiLast = e.uiDone;
        }
        ASSERT_EQ(c.files.size(), files.size()) << "the file missing on disk is skipped";
        for (size_t k = 0; k < files.size(); ++k) {
            char acName[32];
            // Files start ten seconds apart, so file 3 is expected as /20261201_100020.mp4.
            std::snprintf(acName, sizeof(acName), "/20261201_1000%02d.mp4", (c.files[k] - 1) * 10);
            EXPECT_EQ(strOut_ + acName, files[k].strPath);
            EXPECT_EQ(0, files[k].iCode);
            ExpectMp4Of(files[k].strPath, card, c.files[k]);
        }
    }
    // An empty day ends at once; bad days, times and folders are refused.
    g_events.clear();
    // A day without files is accepted, not refused: one pass then gives a single progress event
    // with a total of 0 and no file result.
    ASSERT_EQ(0, NQ_FormatTfcardMediaToMp4Ex(30, 0, "2026-12-02", strOut_.c_str()));
    Md_ProcFormatStatus();
    ASSERT_EQ(1u, g_events.size());
    EXPECT_EQ(0u, g_events[0].uiTotal);
    EXPECT_EQ(-1, NQ_FormatTfcardMediaToMp4Ex(31, 0, "../2026-12-01", strOut_.c_str()));
    EXPECT_EQ(-1, NQ_FormatTfcardMediaToMp4Ex(31, 0, "2026-12-1", strOut_.c_str()));
    EXPECT_EQ(-1, NQ_FormatTfcardMediaToMp4Ex(31, -1, card.strDay.c_str(), strOut_.c_str()));
    EXPECT_EQ(-1, NQ_FormatTfcardMediaToMp4Ex(31, 0, card.strDay.c_str(), ""));
    // The first call has its end before its start; the second gives a start date without a time of
    // day.
    EXPECT_EQ(-1, NQ_FormatTfcardMediaToMp4ByTimeEx(31, 0, "2026-12-01 10:00:20", "2026-12-01 10:00:05",
                                                    strOut_.c_str()));
    EXPECT_EQ(-1, NQ_FormatTfcardMediaToMp4ByTimeEx(31, 0, "2026-12-01", "2026-12-01 10:00:05", strOut_.c_str()));
    Md_ListReqDestroy();
}

}  // namespace
