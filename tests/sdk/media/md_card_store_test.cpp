// The memory-card record store over cards written by tests/tools/cardgen/card_gen.py, judged by the generator's own
// record of what it wrote (manifest.txt and the frames' bytes), never by the store's code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "card_fixture.h"
#include "media/file/md_card_store.h"
#include "media/md_list_req.h"
#include "nimbal.h"

namespace {

using cardfix::Card;
using cardfix::Load;
using cardfix::MakeCard;
using cardfix::RefFile;
using cardfix::RefFrame;

// Used for both sides of a comparison: Expected fills it from the generator's record, Drain from
// what the reader gave. ExpectSameFrames looks at stamp and bytes, so uiType has to be checked
// separately where it matters.
struct Frame {
    char cKind;
    uint32_t uiStamp, uiType;
    std::string strBytes;
};

// What a player gets from a read handle: whole frames, the files it went through, and how reading ended.
struct Drained {
    std::vector<Frame> frames;
    std::vector<uint32_t> fileNos;
    // The negative result that ended reading. It stays 0 if Drain runs out of turns, so a reader
    // that never ends fails a check for RCRD_END.
    int iEnd = 0;
    uint32_t uiDropped = 0;
};

// Reads packets until a negative result and puts them together in two assemblers, one for video
// and one for audio, because packets of the two kinds can alternate within a file. The caller
// keeps the handle and must close it.
Drained Drain(stru_RCRD_READ_HANDLE *h) {
    Drained d;
    // Static because more than 1 MiB is too much for some stacks. Calls share the buffers, which
    // works because finished frames are copied out into strings.
    static uint8_t aucVideo[1 << 20], aucAudio[1 << 16];
    stru_RCRD_FRAME_ASM v, a;
    Rcrd_FrameAsm_Init(&v, aucVideo, sizeof(aucVideo), 1);
    Rcrd_FrameAsm_Init(&a, aucAudio, sizeof(aucAudio), 0);
    uint8_t auc[RCRD_PACKET_MAX];
    stru_RCRD_FILE_DES e;
    for (int i = 0; i < 1000000; ++i) {
        // The current file is asked for before each read, and its number is kept only when it
        // differs from the last one. Reading through files 1 and 2 thus gives {1, 2}, however many
        // packets each holds.
        if (Rcrd_Read_GetFileEntry(h, &e) == 0 && (d.fileNos.empty() || d.fileNos.back() != e.uiFileNo))
            d.fileNos.push_back(e.uiFileNo);
        int iType = 0, iHead = 0, iFlags = 0;
        const int n = Rcrd_Read_ReadOnePackect(h, auc, sizeof(auc), &iType, &iHead, &iFlags);
        if (n < 0) {
            d.iEnd = n;
            break;
        }
        // Zero is neither a packet nor the end, so the loop just asks again. The limit on turns
        // keeps this from running forever.
        if (n == 0) continue;
        const bool bFirst = (iFlags & RCRD_FLAG_FIRST) != 0;
        stru_RCRD_FRAME_INF inf = {};
        if (iType == RCRD_PKT_VIDEO) {
            Rcrd_Read_GetFrameInfo(h, &inf.uiLen, &inf.uiStamp, &inf.uiType);
        } else {
            Rcrd_Read_GetAudioFrameInfo(h, &inf.uiLen, &inf.uiStamp);
        }
        stru_RCRD_FRAME_ASM &m = iType == RCRD_PKT_VIDEO ? v : a;
        // iHead bytes of header are cut off, so only payload reaches the assembler. The frame's
        // length, stamp and type go in with its first packet, and later packets pass null. A
        // result of 1 means the frame is complete and can be copied out.
        if (Rcrd_FrameAsm_Add(&m, auc + iHead, static_cast<uint32_t>(n - iHead), bFirst ? &inf : nullptr) == 1) {
            d.frames.push_back({iType == RCRD_PKT_VIDEO ? 'v' : 'a', m.struInf.uiStamp, m.struInf.uiType,
                                std::string(reinterpret_cast<char *>(m.pucBuf), m.uiCopied)});
        }
    }
    d.uiDropped = v.uiDropped + a.uiDropped;
    return d;
}

// The generator's frames that a reader should give, in file order (audio and video apart).
std::vector<Frame> Expected(const Card &c, char cKind, bool bReadableOnly, int iOnlyFile = 0) {
    std::vector<Frame> out;
    for (const RefFrame &f : c.frames) {
        // bReadableOnly leaves out the frames that the generator marked as lost to a sequence gap.
        // An iOnlyFile of 0 takes the frames of all files.
        if (f.cKind != cKind || (bReadableOnly && !f.bReadable) || (iOnlyFile != 0 && f.iFile != iOnlyFile)) continue;
        out.push_back({f.cKind, f.uiStamp, f.uiType, c.Bytes(f)});
    }
    return out;
}

std::vector<Frame> Only(const std::vector<Frame> &v, char cKind) {
    std::vector<Frame> out;
    for (const Frame &f : v)
        if (f.cKind == cKind) out.push_back(f);
    return out;
}

// Compares stamps and bytes, naming the first frame that differs.
void ExpectSameFrames(const std::vector<Frame> &want, const std::vector<Frame> &got, const char *pcWhat) {
    // A failed ASSERT leaves this helper but not the test that called it, so a loop over cases
    // goes on to the next one. Equal sizes keep got[i] in range below.
    ASSERT_EQ(want.size(), got.size()) << pcWhat;
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(want[i].uiStamp, got[i].uiStamp) << pcWhat << " frame " << i;
        ASSERT_TRUE(want[i].strBytes == got[i].strBytes) << pcWhat << " frame " << i << " at " << want[i].uiStamp;
    }
}

// Copies start time and length out of the nodes and leaves the list as it is, so the caller still
// has to free it.
std::vector<std::pair<std::string, int>> Axis(stru_QUIL_LIST *l) {
    std::vector<std::pair<std::string, int>> v;
    stru_QUIL_LIST_ITER it;
    for (auto *n = static_cast<stru_CMD_RECORD_AXIS_NODE *>(Quil_ListLoopHead(l, &it)); n != nullptr;
         n = static_cast<stru_CMD_RECORD_AXIS_NODE *>(Quil_ListLoopNext(l, &it))) {
        v.emplace_back(n->SrcTime, n->Duration);
    }
    return v;
}
std::vector<std::string> Days(stru_QUIL_LIST *l) {
    std::vector<std::string> v;
    stru_QUIL_LIST_ITER it;
    for (auto *n = static_cast<stru_NQ_CALENDER_NODE *>(Quil_ListLoopHead(l, &it)); n != nullptr;
         n = static_cast<stru_NQ_CALENDER_NODE *>(Quil_ListLoopNext(l, &it))) {
        v.emplace_back(n->acDay);
    }
    return v;
}
// Takes the nodes off one by one and frees them. The list itself is a local of the test and is
// empty afterwards, ready for the next call.
void FreeList(stru_QUIL_LIST *l) {
    while (void *p = Quil_list_NodeRmvHead(l)) free(p);
}

class CardStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_EQ(0, Md_CardStoreInit());
    }
    void TearDown() override {
        // Checked before the store is destroyed. A test that leaves a handle open fails here even
        // if its own checks passed.
        EXPECT_EQ(0, Rcrd_Read_OpenCount()) << "a read handle was left open";
        Md_CardStoreDestroy();
    }
};

TEST_F(CardStoreTest, DescriptionFilesOfEitherEntrySizeAndASingleEntryAreRead) {
    // The same two recordings must come out for entries of 24 and of 32 bytes. With --unlisted 2
    // the second of three files has no entry, so the list goes from 10:00:00 straight to 10:00:20.
    struct Case {
        const char *pcArgs;
        std::vector<std::pair<std::string, int>> want;
    } cases[] = {
        {"--entry-size 24", {{"2026-12-01 10:00:00", 10}, {"2026-12-01 10:00:10", 10}}},
        {"--entry-size 32", {{"2026-12-01 10:00:00", 10}, {"2026-12-01 10:00:10", 10}}},
        {"--entry-size 24 --files 1", {{"2026-12-01 10:00:00", 10}}},
        {"--entry-size 32 --files 3 --unlisted 2", {{"2026-12-01 10:00:00", 10}, {"2026-12-01 10:00:20", 10}}},
    };
    for (const Case &c : cases) {
        Card card = MakeCard(c.pcArgs);
        stru_QUIL_LIST l = {};
        EXPECT_EQ(0, Rcrd_File_GetFilesListIn(card.strRoot.c_str(), 0, "2026-12-01", 0, 100, &l)) << c.pcArgs;
        EXPECT_EQ(c.want, Axis(&l)) << c.pcArgs;
        FreeList(&l);
    }
    // Entries of neither size (the second entry is not where either size puts it), and a foreign head.
    Card card = MakeCard("--files 1");
    const std::string strDes = card.DayDir() + "/filedes.txt";
    std::string strBody = Load(strDes);
    // Makes entries of 28 bytes: the 16-byte head, 24 bytes of the first entry and 4 zero bytes,
    // then that entry twice more. The second one starts at byte 44, while a reader would look for
    // it at 40 or 48.
    std::string strOdd = strBody.substr(0, 16 + 24) + std::string(4, '\0');
    strOdd += strOdd.substr(16, 28) + strOdd.substr(16, 28);
    for (const std::string &s : {strOdd, std::string("0001000100010002") + strBody.substr(16)}) {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the store reads it.
        std::ofstream(strDes, std::ios::binary | std::ios::trunc) << s;
        stru_QUIL_LIST l = {};
        EXPECT_EQ(-1, Rcrd_File_GetFilesListIn(card.strRoot.c_str(), 0, "2026-12-01", 0, 100, &l));
        // A refused file must not leave nodes behind, since nothing here frees the list after a
        // failure.
        EXPECT_EQ(0u, l.uiCount);
    }
}

TEST_F(CardStoreTest, FileListStartsAtTheTimeAndCountsAnOpenFileAs600Seconds) {
    Card card = MakeCard("--files 3 --no-trailer");
    stru_QUIL_LIST l = {};
    // files is indexed by file number, so files[2] is the one starting at 10:00:10. A file that
    // starts exactly at the given time is included, the earlier one is not.
    ASSERT_EQ(0, Rcrd_File_GetFilesListIn(card.strRoot.c_str(), 0, "2026-12-01", card.files[2].uiStart, 100, &l));
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"2026-12-01 10:00:10", 10}, {"2026-12-01 10:00:20", 600}}),
              Axis(&l));
    FreeList(&l);
    ASSERT_EQ(0, Rcrd_File_GetFilesListIn(card.strRoot.c_str(), 0, "2026-12-01", 0, 1, &l));
    EXPECT_EQ(1u, l.uiCount) << "at most the count asked for";
    FreeList(&l);
    // The day has to be a real date and nothing else: path parts around a date, 32 December and an
    // empty string are all refused.
    for (const char *pcDay : {"../2026-12-01", "2026-12-01/..", "2026-12-32", ""}) {
        EXPECT_EQ(-1, Rcrd_File_GetFilesListIn(card.strRoot.c_str(), 0, pcDay, 0, 100, &l)) << pcDay;
    }
    EXPECT_EQ(-1, Rcrd_File_GetFilesListIn(card.strRoot.c_str(), 0, "2026-12-02", 0, 100, &l)) << "no such day";
    EXPECT_EQ(0u, l.uiCount);
    // An entry ending before it starts (a damaged card) is listed without a length, never a negative one.
    std::string strDes = Load(card.DayDir() + "/filedes.txt");
    // The first entry follows the 16-byte head, and its bytes 20 to 23 hold the end time. The new
    // value lies before the start, and the file must then be listed with length 0.
    strDes[16 + 20] = 0;
    strDes[16 + 21] = 0;
    strDes[16 + 22] = 0;
    strDes[16 + 23] = 0x10;
    std::ofstream(card.DayDir() + "/filedes.txt", std::ios::binary | std::ios::trunc) << strDes;
    ASSERT_EQ(0, Rcrd_File_GetFilesListIn(card.strRoot.c_str(), 0, "2026-12-01", 0, 1, &l));
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"2026-12-01 10:00:00", 0}}), Axis(&l));
    FreeList(&l);
}

TEST_F(CardStoreTest, OpenByTimeStartsAtTheKeyFrameBeforeTheTime) {
    struct Case {
        const char *pcArgs, *pcTime;
        bool bFound;
        uint32_t uiFile, uiStamp;  // the first frame read
        // Start of the first frame less the time asked for, in ms, so it is zero or negative. At
        // 10:00:12 the time falls on stamp 13000 and reading starts at 12000, which gives -1000.
        int iOffset;
    } cases[] = {
        {"", "2026-12-01 10:00:03", true, 1, 3000, -1000},
        {"", "2026-12-01 10:00:00", true, 1, 1000, 0},
        {"", "2026-12-01 10:00:12", true, 2, 12000, -1000},
        // An open file (no end time, no index) covers any later time: 700 s in, it starts at its beginning.
        {"--files 1 --no-trailer", "2026-12-01 10:11:40", true, 1, 1000, 0},
        {"--gap-ms 6000", "2026-12-01 10:00:12", false, 0, 0, 0},  // after one file's end, before the next start
        {"", "2026-12-01 09:59:59", false, 0, 0, 0},
        {"", "2026-12-01 10:00", false, 0, 0, 0},
        {"", "2026-12-01T10:00:03", false, 0, 0, 0},
        {"", "garbage", false, 0, 0, 0},
    };
    // Several cases use the same card, so it is generated once for each set of arguments.
    std::map<std::string, Card> cards;
    for (const Case &c : cases) {
        if (!cards.count(c.pcArgs)) cards[c.pcArgs] = MakeCard(c.pcArgs);
        const Card &card = cards[c.pcArgs];
        // A start value that no case expects shows that the open really writes the offset, also
        // where the right answer is 0.
        int iOffset = 12345;
        stru_RCRD_READ_HANDLE *h = Rcrd_Read_OpenFileByTime(card.strRoot.c_str(), 0, c.pcTime, &iOffset);
        ASSERT_EQ(c.bFound, h != nullptr) << c.pcArgs << " " << c.pcTime;
        // The ASSERT above has already compared the result with bFound, so a null handle here is
        // the expected outcome and there is nothing to read.
        if (h == nullptr) continue;
        Drained d = Drain(h);
        Rcrd_Read_CloseReadHandle(h);
        // Audio may come before the first video frame, so the start is judged on video alone.
        std::vector<Frame> v = Only(d.frames, 'v');
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(c.uiFile, d.fileNos.front()) << c.pcTime;
        EXPECT_EQ(c.uiStamp, v.front().uiStamp) << c.pcTime;
        EXPECT_EQ(uint32_t{RCRD_FRAME_KEY}, v.front().uiType) << c.pcTime;
        EXPECT_EQ(c.iOffset, iOffset) << c.pcTime;
    }
}

TEST_F(CardStoreTest, ReadingGoesOnIntoANextFileLessThanFiveSecondsOn) {
    struct Case {
        const char *pcArgs;
        std::vector<uint32_t> files;
        int iOnlyFile;  // 0: every file's frames
    } cases[] = {
        {"--gap-ms 4000", {1, 2}, 0},
        {"--gap-ms 6000", {1}, 1},
        {"--gap-ms 4000 --codec h265 --audio aac", {1, 2}, 0},
        {"--missing 2", {1}, 1},  // listed but not on disk: reading ends there
    };
    for (const Case &c : cases) {
        Card card = MakeCard(c.pcArgs);
        int iOffset = 0;
        stru_RCRD_READ_HANDLE *h = Rcrd_Read_OpenFileByTime(card.strRoot.c_str(), 0, "2026-12-01 10:00:00", &iOffset);
        ASSERT_NE(nullptr, h) << c.pcArgs;
        Drained d = Drain(h);
        Rcrd_Read_CloseReadHandle(h);
        // The end of the last file, a gap that is too long and a missing next file all end reading
        // with the same code. The list of file numbers tells how far it got.
        EXPECT_EQ(RCRD_END, d.iEnd) << c.pcArgs;
        EXPECT_EQ(c.files, d.fileNos) << c.pcArgs;
        ExpectSameFrames(Expected(card, 'v', true, c.iOnlyFile), Only(d.frames, 'v'), c.pcArgs);
        ExpectSameFrames(Expected(card, 'a', true, c.iOnlyFile), Only(d.frames, 'a'), c.pcArgs);
        // Nothing may be dropped on the way, also where reading passes from one file into the
        // next.
        EXPECT_EQ(0u, d.uiDropped) << c.pcArgs;
    }
}

TEST_F(CardStoreTest, ASequenceGapSkipsToTheNextKeyFrameAndOnlyWholeFramesComeOut) {
    // Groups are 25 frames long. Counting from 0, the second group is frames 25 to 49: a gap at 30
    // costs 30 to 49, which is 20 frames, and a gap at its key frame 25 costs all 25.
    struct Case {
        const char *pcArgs;
        size_t uiLost;  // video frames the gap costs
    } cases[] = {
        {"--files 1 --seq-gap 30", 20},        // a P frame: it and the rest of its group
        {"--files 1 --seq-gap 25", 25},        // the key frame itself: its whole group
        {"--files 1 --seq-start 65500", 0},    // the number wrapping at 65536 is no gap
    };
    for (const Case &c : cases) {
        Card card = MakeCard(c.pcArgs);
        stru_RCRD_READ_HANDLE *h = Rcrd_Read_OpenFileByName(card.Data(1).c_str());
        ASSERT_NE(nullptr, h);
        Drained d = Drain(h);
        Rcrd_Read_CloseReadHandle(h);
        EXPECT_EQ(RCRD_END, d.iEnd);
        const std::vector<Frame> want = Expected(card, 'v', true);
        // Checks the generator's marks against the table first. Otherwise a wrong mark and a
        // reader with the same mistake could agree with each other.
        EXPECT_EQ(Expected(card, 'v', false).size() - c.uiLost, want.size()) << c.pcArgs;
        ExpectSameFrames(want, Only(d.frames, 'v'), c.pcArgs);
        ExpectSameFrames(Expected(card, 'a', true), Only(d.frames, 'a'), c.pcArgs);
    }
}

TEST_F(CardStoreTest, ListedFileMissingOnDiskGivesNoReader) {
    Card card = MakeCard("--missing 1");
    int iOffset = 0;
    // The entry is in the day's list, but the open still has to fail when the file is not there.
    // TearDown then checks that the failed attempts left no reader open.
    EXPECT_EQ(nullptr, Rcrd_Read_OpenFileByTime(card.strRoot.c_str(), 0, "2026-12-01 10:00:03", &iOffset));
    EXPECT_EQ(nullptr, Rcrd_Read_OpenFileByName(card.Data(1).c_str()));
    EXPECT_EQ(nullptr, Rcrd_Read_OpenFileByName((card.DayDir() + "/2.ps").c_str())) << "no PS reader here";
}

TEST_F(CardStoreTest, FileTimeDescriptionIsTheFirstAndLastKeyFrame) {
    Card card = MakeCard("--files 1");
    stru_RCRD_READ_HANDLE *h = Rcrd_Read_OpenFileByName(card.Data(1).c_str());
    ASSERT_NE(nullptr, h);
    uint32_t uiFirst = 0, uiLast = 0;
    EXPECT_EQ(0, Rcrd_Read_GetFileTimeDes(h, &uiFirst, &uiLast));
    EXPECT_EQ(card.files[1].index.front().first, uiFirst);
    EXPECT_EQ(card.files[1].index.back().first, uiLast);
    Rcrd_Read_CloseReadHandle(h);
    EXPECT_EQ(-1, Rcrd_Read_GetFileTimeDes(h, &uiFirst, &uiLast)) << "a closed handle";

    Card open = MakeCard("--files 1 --no-trailer");
    h = Rcrd_Read_OpenFileByName(open.Data(1).c_str());
    ASSERT_NE(nullptr, h);
    // A file that was never closed has no index to take the times from. That is no error: the call
    // succeeds and gives 0 for both.
    EXPECT_EQ(0, Rcrd_Read_GetFileTimeDes(h, &uiFirst, &uiLast));
    EXPECT_EQ(0u, uiFirst);
    EXPECT_EQ(0u, uiLast);
    Rcrd_Read_CloseReadHandle(h);
}

// The reader's view of a file: its index and frames.
void ExpectReadsAs(const Card &card, const RefFile &ref, const char *pcWhat) {
    // Looks at file 1 in two ways: first the index and frame counts as the file reader loaded
    // them, then the frames themselves as Drain gets them. A repaired index with wrong offsets
    // fails the first part even if plain reading still works.
    stru_RCRD_FILE_READER *r = Rcrd_File_OpenReadHandle(card.Data(1).c_str());
    ASSERT_NE(nullptr, r) << pcWhat;
    std::vector<std::pair<uint32_t, uint32_t>> index;
    for (uint32_t i = 0; i < r->uiIndexCnt; ++i) index.emplace_back(r->astruIndex[i].uiStamp, r->astruIndex[i].uiOffset);
    EXPECT_EQ(ref.index, index) << pcWhat;
    EXPECT_EQ(ref.uiVideo, r->uiVideoCnt) << pcWhat;
    EXPECT_EQ(ref.uiAudio, r->uiAudioCnt) << pcWhat;
    Rcrd_File_CloseReadHandle(r);
    stru_RCRD_READ_HANDLE *h = Rcrd_Read_OpenFileByName(card.Data(1).c_str());
    ASSERT_NE(nullptr, h);
    Drained d = Drain(h);
    Rcrd_Read_CloseReadHandle(h);
    EXPECT_EQ(RCRD_END, d.iEnd) << pcWhat;
    ExpectSameFrames(Expected(card, 'v', true, 1), Only(d.frames, 'v'), pcWhat);
    ExpectSameFrames(Expected(card, 'a', true, 1), Only(d.frames, 'a'), pcWhat);
}

TEST_F(CardStoreTest, RepairWritesTheIndexAndTrailerAFileNeverClosedLacks) {
    struct Case {
        const char *pcStamps;
        // The duration adds up the steps between key frames. In the first case 1000 to 3000 adds
        // 2000, and the 13 s step to 16000 adds 2000 more, giving 4000. In the second only the
        // step from 2000 to 15000 counts, as 2000. A single key frame gives 1000.
        uint32_t uiDuration, uiLast;
    } cases[] = {
        {"1000,3000,16000", 4000, 16000},  // a step of 10 s or more counts 2 s
        {"0,2000,15000", 2000, 15000},     // a step from stamp 0 is not counted
        {"1000", 1000, 1000},
    };
    for (const Case &c : cases) {
        Card card = MakeCard(std::string("--files 1 --no-trailer --key-stamps ") + c.pcStamps);
        uint32_t uiDur = 0, uiLast = 0;
        ASSERT_EQ(0, Rcrd_File_Repair(card.Data(1).c_str(), &uiDur, &uiLast)) << c.pcStamps;
        EXPECT_EQ(c.uiDuration, uiDur) << c.pcStamps;
        EXPECT_EQ(c.uiLast, uiLast) << c.pcStamps;
        ExpectReadsAs(card, card.files[1], c.pcStamps);
    }
    // A real recording: the repaired file has the index the writer would have written; repairing it again only
    // reads it.
    Card card = MakeCard("--files 1 --no-trailer");
    uint32_t uiDur = 0, uiLast = 0;
    ASSERT_EQ(0, Rcrd_File_Repair(card.Data(1).c_str(), &uiDur, &uiLast));
    // The key frames run from stamp 1000 to 10000, so the steps add up to 9000.
    EXPECT_EQ(9000u, uiDur);
    EXPECT_EQ(10000u, uiLast);
    ExpectReadsAs(card, card.files[1], "recording");
    // Comparing the whole file before and after the second repair shows that no byte changed,
    // which the returned duration alone would not.
    const std::string strAfter = Load(card.Data(1));
    ASSERT_EQ(0, Rcrd_File_Repair(card.Data(1).c_str(), &uiDur, &uiLast));
    EXPECT_EQ(9000u, uiDur);
    EXPECT_TRUE(strAfter == Load(card.Data(1))) << "a closed file is not written";
    EXPECT_EQ(-1, Rcrd_File_Repair((card.DayDir() + "/9.data").c_str(), &uiDur, &uiLast));
}

TEST_F(CardStoreTest, DateListRebuildListsDayFoldersInTextOrderAndClosesOpenFiles) {
    EXPECT_EQ(0, Rcrd_File_RebuildDateList("")) << "no root: nothing runs";
    // The old date list names 2026-01-01, for which there is no folder. The rebuild must drop it,
    // so the list has to come from the folders and not from its earlier content.
    Card card = MakeCard("--files 2 --no-trailer --date-days 2026-01-01");
    // Created out of order on purpose, with one name that is no date and one day that does not
    // exist. Neither of those may appear in the list.
    for (const char *pcDir : {"2026-12-03", "2026-11-30", "2027-01-02", "junk", "2026-02-30"}) {
        ASSERT_EQ(0, system(("mkdir -p " + card.strRoot + "/0/" + pcDir).c_str()));
    }
    ASSERT_EQ(0, Rcrd_File_RebuildDateList(card.strRoot.c_str()));
    stru_QUIL_LIST l = {};
    ASSERT_EQ(0, Rcrd_File_GetDateListIn(card.strRoot.c_str(), 0, &l));
    EXPECT_EQ((std::vector<std::string>{"2026-11-30", "2026-12-01", "2026-12-03", "2027-01-02"}), Days(&l));
    FreeList(&l);
    // The open file of the day was repaired and its entry closed: last stamp and end time = start + duration.
    ASSERT_EQ(0, Rcrd_File_GetFilesListIn(card.strRoot.c_str(), 0, "2026-12-01", 0, 100, &l));
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"2026-12-01 10:00:00", 10}, {"2026-12-01 10:00:10", 9}}),
              Axis(&l));
    FreeList(&l);
    stru_RCRD_FILE_DES e;
    // Asks for the entry after file number 1, which is the file that was open. It begins at
    // 10:00:10 and its repaired duration of 9 s replaces the 600 s an open file is listed with.
    ASSERT_EQ(0, Rcrd_File_GetNextFileDes(card.strRoot.c_str(), 0, "2026-12-01", 1, &e));
    EXPECT_EQ(20000u, e.uiLastStamp);
    ExpectReadsAs(card, card.files[1], "first file untouched");

    const std::string strEmpty = cardfix::TempDir("md_card");
    EXPECT_EQ(0, Rcrd_File_RebuildDateList(strEmpty.c_str())) << "no channel folder: made, nothing listed";
    EXPECT_EQ(1, Quil_DirExists((strEmpty + "/0").c_str()));
}

TEST_F(CardStoreTest, DateListKeepsOnlyRealDays) {
    // The last name is as long as a real date and wrong only in its last character, so checking
    // the length alone would let it through. 30 February has the right form but is no day.
    Card card = MakeCard("--files 1 --date-days 2026-12-01,../../etc,2026-02-30,2026-12-02,2026-12-0/");
    stru_QUIL_LIST l = {};
    ASSERT_EQ(0, Rcrd_File_GetDateListIn(card.strRoot.c_str(), 0, &l));
    EXPECT_EQ((std::vector<std::string>{"2026-12-01", "2026-12-02"}), Days(&l));
    FreeList(&l);
    EXPECT_EQ(-1, Rcrd_File_GetDateListIn(card.strRoot.c_str(), 1, &l)) << "no such channel";
    EXPECT_EQ(-1, Rcrd_File_GetDateListIn("", 0, &l));
}

// The memory-card requests of the list machinery, answered from a generated card through the module's slots.
std::vector<std::pair<std::string, int>> g_axis;
std::vector<std::string> g_days;
int g_iAxisCode = 0, g_iDayCode = 0;
// Copies the list while the callback runs and keeps no pointer into it. A null list empties the
// stored result, so an answer from an earlier request cannot be mistaken for this one.
void OnAxis(uint32_t, stru_QUIL_LIST *l, int iCode) {
    g_iAxisCode = iCode;
    g_axis = l != nullptr ? Axis(l) : decltype(g_axis){};
}
void OnDays(uint32_t, stru_QUIL_LIST *l, int iCode) {
    g_iDayCode = iCode;
    g_days = l != nullptr ? Days(l) : decltype(g_days){};
}

TEST_F(CardStoreTest, CardAxisAndCalendarRequestsAnswerFromTheCard) {
    Card card = MakeCard("--files 3 --no-trailer --date-days 2026-11-30,2026-12-01");
    // The fixture does not set up the request list, so this test does it and destroys it again at
    // the end.
    Md_ListReqInit();
    NQ_SetMediaAxisInfCbFuncs(OnDays, OnAxis, 0);
    ASSERT_EQ(0, NQ_SetTfCardPath(card.strRoot.c_str()));
    ASSERT_EQ(0, NQ_ReqTfCardMediaAxis(1, 0, "2026-12-01 10:00:05", 10));
    ASSERT_EQ(0, NQ_ReqTfCardMediaCalender(2, 0, "2026-12-01"));
    // The requests above are only accepted; the answers come through the callbacks during this
    // call. Both codes start at 0, so it is the filled lists that show the callbacks ran.
    Md_ProcListReqStatus(0);
    EXPECT_EQ(0, g_iAxisCode);
    // The file from 10:00:00 covers 10:00:05 but is not listed, because the answer begins with the
    // first file that starts at or after the time asked for.
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"2026-12-01 10:00:10", 10}, {"2026-12-01 10:00:20", 600}}),
              g_axis);
    EXPECT_EQ(0, g_iDayCode);
    // The answer holds November as well as December: the whole date list of the channel comes
    // back, not just the month of the day in the request.
    EXPECT_EQ((std::vector<std::string>{"2026-11-30", "2026-12-01"}), g_days);
    // The request itself still succeeds for a channel with no date list. The failure comes as the
    // code of the callback, which was 0 after the previous answer.
    ASSERT_EQ(0, NQ_ReqTfCardMediaCalender(3, 1, "2026-12-01"));
    Md_ProcListReqStatus(0);
    EXPECT_NE(0, g_iDayCode) << "a channel without a date list";
    NQ_SetMediaAxisInfCbFuncs(nullptr, nullptr, 0);
    Md_ListReqDestroy();
}

}  // namespace
