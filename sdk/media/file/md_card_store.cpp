// The memory-card record store: date lists, description files, record data files, their repair, and read handles
// that follow a day's recording from file to file.
#include "media/file/md_card_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/file/md_card_seam.h"
#include "media/file/md_ps_reader.h"
#include "media/md_list_req.h"

// Reads a memory card's recordings by channel and day, and mends files whose recording broke off.
// List calls walk date.txt or a day's filedes.txt; the entry found for a time gives a file number,
// and that file is opened as record data or as MPEG-PS. A read handle drives one such reader and,
// at the file's end, moves on to the next listed file while the stamps stay close. Handles and
// data readers come from two fixed pools, each claimed under its own lock, so Md_CardStoreInit
// must run before an open can succeed. Rebuilding the date list checks each day and repairs a file
// still marked open; the frame assembler at the end needs no pool.
#define MD_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_CARD", (level), __VA_ARGS__)

// One playback position. While a file is open, one of pstruReader and pstruPs is set, as iKind
// says. After a failed move to the next file both are NULL, and reads and seeks return -1 until
// the handle is closed.
struct stru_RCRD_READ_HANDLE {
    int iUsed;
    int iKind;
    // -1 for a handle opened by file name, which has no day to follow.
    int iChannel;
    char acDay[16];
    char acRoot[256];
    stru_RCRD_FILE_READER *pstruReader;  // kind RCRD_KIND_DATA
    stru_RD_MPEGPS_READER *pstruPs;      // kind RCRD_KIND_PS
    // A data reader holds the same two records in itself; the getters choose between them by
    // iKind.
    stru_RCRD_FRAME_INF struPsVideo, struPsAudio;  // the PS reader's current frames
    stru_MD_STREAM_INF struPsVideoDes;
    stru_NQ_AUDIO_PARAM struPsAudioDes;
    // While this is 0, Rcrd_Read_GetStreamDes fails for the file, though its packets can still be
    // read.
    int iPsDes;  // the PS file described its streams
    // Entry of the open file: its number leads to the next file and its last stamp is compared
    // with that file's first. It stays zero for a handle opened by name.
    stru_RCRD_FILE_DES struEntry;
};

namespace {

// Size of both pools: with 32 slots taken, the next open returns NULL.
constexpr int kPoolSize = 32;
constexpr char kListHead[] = "0001000100010001";
// The array above holds 17 bytes with its terminator but the list files hold 16, so compares and
// writes go by this length.
constexpr uint32_t kListHeadLen = 16;
// Magic, state, two zero bytes, then the day in 12 characters padded with zeros.
constexpr uint32_t kDateEntryLen = 16;
// A 4-byte packet head and three big-endian words: index offset, video packet count, audio packet
// count.
constexpr uint32_t kTrailerLen = 16;
// Each index entry takes 8 bytes in the file: stamp, then offset.
constexpr uint32_t kMaxIndexBody = RCRD_MAX_INDEX * 8;
constexpr uint32_t kSeekWindowMs = 65535;
// Bounds how many lost or empty packets one read call passes over. After 1000 of them the call
// returns 0, so a long damaged stretch does not hold the caller.
constexpr int kSkipRetries = 1000;

stru_RCRD_FILE_READER *g_pstruReaders = nullptr;
stru_RCRD_READ_HANDLE *g_pstruHandles = nullptr;
// Guards the claiming and freeing of slots, not the reads made through them: two threads must not
// use one reader at once. The handle lock works the same way.
QUIL_MUTEX g_hReaderLock = nullptr;
QUIL_MUTEX g_hHandleLock = nullptr;
// Handles given out to callers, not slots taken: an open that fails half way held a slot but was
// not counted. Changed under g_hHandleLock.
int g_iOpenHandles = 0;

// Record data files, with their index and trailer, are big-endian, while filedes.txt entries are
// little-endian. The bytes 00 00 01 02 are 258 here and 33619968 through Le32, so the two must not
// be swapped.
uint32_t Be32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint16_t Be16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Le32(const uint8_t *p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void PutBe32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
void PutLe32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A short read counts as failure, which is how the loops below notice the end of a file. Asking
// for no bytes succeeds without a read, as a packet with an empty body needs.
bool ReadAll(QUIL_FILE h, void *pv, uint32_t n) { return n == 0 || Quil_FileRead(h, pv, n) == static_cast<int>(n); }

// Day folders are named by the card's own lists: only a real day may become a path component.
bool DayPath(const char *pcRoot, int iChannel, const char *pcDay, const char *pcLeaf, char *pcOut, size_t uiOut) {
    if (pcRoot == nullptr || pcRoot[0] == '\0' || iChannel < 0 || pcDay == nullptr ||
        Quil_IdCheck(QUIL_ID_DAY, pcDay) != 0) {
        return false;
    }
    const int n = pcLeaf != nullptr ? std::snprintf(pcOut, uiOut, "%s/%d/%s/%s", pcRoot, iChannel, pcDay, pcLeaf)
                                    : std::snprintf(pcOut, uiOut, "%s/%d/%s", pcRoot, iChannel, pcDay);
    // A path that did not fit is refused, since the cut text could name another file.
    return n > 0 && static_cast<size_t>(n) < uiOut;
}

bool FilePath(const char *pcRoot, int iChannel, const char *pcDay, uint32_t uiFileNo, const char *pcExt, char *pcOut,
              size_t uiOut) {
    char acLeaf[32];
    std::snprintf(acLeaf, sizeof(acLeaf), "%u.%s", uiFileNo, pcExt);
    return DayPath(pcRoot, iChannel, pcDay, acLeaf, pcOut, uiOut);
}

// Opens a list file and checks its 16-character head: the handle at the first entry, or NULL.
QUIL_FILE OpenList(const char *pcPath, int iMode) {
    QUIL_FILE h = Quil_FileOpen(pcPath, iMode);
    if (h == nullptr) {
        MD_LOG(QUIL_LOG_WARN, "open file %s fail errno = %u", pcPath, static_cast<unsigned>(errno));
        return nullptr;
    }
    char acHead[kListHeadLen];
    if (!ReadAll(h, acHead, kListHeadLen) || std::memcmp(acHead, kListHead, kListHeadLen) != 0) {
        MD_LOG(QUIL_LOG_WARN, "file %s head err", pcPath);
        Quil_FileClose(h);
        return nullptr;
    }
    return h;
}

// Walks the listed entries of a day's description file; pfun returns false to stop.
template <typename F>
int WalkDes(const char *pcRoot, int iChannel, const char *pcDay, F pfun) {
    char acPath[512];
    if (!DayPath(pcRoot, iChannel, pcDay, "filedes.txt", acPath, sizeof(acPath))) return -1;
    QUIL_FILE h = OpenList(acPath, QUIL_FILE_READ);
    if (h == nullptr) return -1;
    const int iKind = Rcrd_File_CheckDesFile(h);
    // The size check leaves the file at its start, so the 16-byte head has to be stepped over
    // again before the first entry.
    if (iKind < 0 || Quil_FileSeek(h, kListHeadLen, QUIL_SEEK_SET) != 0) {
        Quil_FileClose(h);
        return -1;
    }
    stru_RCRD_FILE_DES e;
    while (Rcrd_File_ReadFileDes(h, &e, iKind) == 0) {
        // A wrong first byte or a state of 0 drops this entry alone; the walk goes on with the
        // next one, as entries have a fixed size.
        if (e.ucMagic != RCRD_MAGIC || e.ucState == 0) continue;
        if (!pfun(e)) break;
    }
    Quil_FileClose(h);
    // 0 says the list could be read, whether or not pfun stopped early, so the searching callers
    // keep their own found flag.
    return 0;
}

// Description texts come from the card: parsed from a terminated copy of at most the body.
void ParseVideoDes(const uint8_t *pucBody, uint32_t uiLen, stru_MD_STREAM_INF *pstru) {
    // One byte more than the longest body, for the terminator that sscanf and strstr need.
    char ac[RCRD_MAX_BODY + 1];
    const uint32_t n = std::min<uint32_t>(uiLen, RCRD_MAX_BODY);
    std::memcpy(ac, pucBody, n);
    ac[n] = '\0';
    unsigned enc = 0, w = 0, h = 0, lens = 0, smart = 0, r = 0, cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
    double angle = 0;
    // Matching stops at the first key that is missing or out of order, and the values after it
    // stay 0. For example "enctype=1;width=640;r=5" gives type 1 and width 640, but height 0 and r
    // 0.
    std::sscanf(ac, "enctype=%u;width=%u;height=%u;lenstype=%u;smart=%u;r=%u;cx1=%u;cy1=%u;cx2=%u;cy2=%u;angle=%lf",
                &enc, &w, &h, &lens, &smart, &r, &cx1, &cy1, &cx2, &cy2, &angle);
    *pstru = {};
    pstru->uiLensType = lens;
    pstru->struCircle = {r, angle, cx1, cy1, cx2, cy2};
    pstru->struVideo.uiWidth = w;
    pstru->struVideo.uiHeight = h;
    pstru->struVideo.uiEncType = enc;
    pstru->struVideo.uiSmart = smart;
    // The distortion values are searched for by their first key, so they are found even when the
    // scan above stopped early. Without that key they stay cleared.
    if (const char *pc = std::strstr(ac, "fx=")) {
        stru_NQ_VIDEO_DISTORTION &d = pstru->struDistortion;
        std::sscanf(pc, "fx=%lf;fy=%lf;a=%lf;b=%lf;scale=%lf", &d.dFx, &d.dFy, &d.dFa, &d.dFb, &d.dScale);
    }
}

// Works like ParseVideoDes: the keys must come in this order, and a missing one leaves itself and
// those after it at 0.
void ParseAudioDes(const uint8_t *pucBody, uint32_t uiLen, stru_NQ_AUDIO_PARAM *pstru) {
    char ac[RCRD_MAX_BODY + 1];
    const uint32_t n = std::min<uint32_t>(uiLen, RCRD_MAX_BODY);
    std::memcpy(ac, pucBody, n);
    ac[n] = '\0';
    *pstru = {};
    std::sscanf(ac, "type=%u;sample=%u;channel=%u;depth=%u", &pstru->uiEncType, &pstru->uiSampleRate,
                &pstru->uiChannel, &pstru->uiDepth);
}

// Reads an index block header at the file's place and its entries into host order.
int ParsIndex(stru_RCRD_FILE_READER *r, const uint8_t *pucHead) {
    // The length comes from the file, so it is checked against the size of auc before anything is
    // read into it.
    const uint32_t uiLen = Be16(pucHead + 2);
    if (pucHead[0] != RCRD_MAGIC || pucHead[1] != RCRD_PKT_INDEX || uiLen > kMaxIndexBody) {
        MD_LOG(QUIL_LOG_ERR, "file %s err", r->acPath);
        return -1;
    }
    uint8_t auc[kMaxIndexBody];
    // Rounded down to whole entries: a body length of 20 gives 2 entries, and 16 bytes are read.
    const uint32_t uiCnt = uiLen / 8;
    if (!ReadAll(r->hFile, auc, uiCnt * 8)) {
        MD_LOG(QUIL_LOG_ERR, "file %s err", r->acPath);
        return -1;
    }
    for (uint32_t i = 0; i < uiCnt; ++i) r->astruIndex[i] = {Be32(auc + 8 * i), Be32(auc + 8 * i + 4)};
    // Set after the entries are in, so a failed read leaves the count as it was.
    r->uiIndexCnt = uiCnt;
    return 0;
}

// A trailer at the end of a file of iSize bytes: 1 with the index offset and counts, 0 without one.
int ReadTrailer(QUIL_FILE h, int64_t llSize, uint32_t *puiIndex, uint32_t *puiVideo, uint32_t *puiAudio) {
    uint8_t t[kTrailerLen];
    // The size is tested first, because a file under 16 bytes would give a negative place to seek
    // to. When 0 is returned the outputs are untouched.
    if (llSize < static_cast<int64_t>(kTrailerLen) || Quil_FileSeek(h, llSize - kTrailerLen, QUIL_SEEK_SET) != 0 ||
        !ReadAll(h, t, kTrailerLen) || t[0] != RCRD_MAGIC || t[1] != RCRD_PKT_TRAILER) {
        return 0;
    }
    *puiIndex = Be32(t + 4);
    *puiVideo = Be32(t + 8);
    *puiAudio = Be32(t + 12);
    return 1;
}

// Claims the first free slot, or returns NULL when the pool is full or was not made. The slot is
// cleared under the lock; opening relies on that, as index count, data start and sequence state
// must begin at 0.
stru_RCRD_FILE_READER *GetReadNode() {
    stru_RCRD_FILE_READER *r = nullptr;
    if (g_pstruReaders == nullptr) return nullptr;
    Quil_MutexLock(g_hReaderLock);
    for (int i = 0; i < kPoolSize && r == nullptr; ++i) {
        if (!g_pstruReaders[i].iUsed) r = &g_pstruReaders[i];
    }
    if (r != nullptr) {
        std::memset(r, 0, sizeof(*r));
        r->iUsed = 1;
    }
    Quil_MutexUnLock(g_hReaderLock);
    if (r != nullptr) MD_LOG(QUIL_LOG_INFO, "alloc file read handle %p ", static_cast<void *>(r));
    return r;
}

// The file is closed before iUsed drops. In the other order another thread could claim and clear
// the slot in between, and the file handle would be lost or the wrong one closed.
void ReleaseReader(stru_RCRD_FILE_READER *r) {
    if (r->hFile != nullptr) Quil_FileClose(r->hFile);
    r->hFile = nullptr;
    Quil_MutexLock(g_hReaderLock);
    r->iUsed = 0;
    Quil_MutexUnLock(g_hReaderLock);
}

// The address is compared with the pool before it is followed, so a pointer from elsewhere is
// refused without being read.
bool ValidReader(const stru_RCRD_FILE_READER *r) {
    return r != nullptr && g_pstruReaders != nullptr && r >= g_pstruReaders && r < g_pstruReaders + kPoolSize &&
           r->iUsed && r->hFile != nullptr;
}

// Says nothing about an open file: a valid handle can be without a reader, which HasReader tests
// separately.
bool ValidHandle(const stru_RCRD_READ_HANDLE *h) {
    return h != nullptr && g_pstruHandles != nullptr && h >= g_pstruHandles && h < g_pstruHandles + kPoolSize &&
           h->iUsed;
}

// Index step sum: a step of 10 s or more, or backwards, counts 2 s; a step from stamp 0 is not counted.
uint32_t IndexDuration(const stru_RCRD_INDEX_ENTRY *pstru, uint32_t uiCnt) {
    // With fewer than two key frames there is no step to add up. One second is assumed, so that a
    // repaired entry still ends after it starts.
    if (uiCnt <= 1) return 1000;
    int64_t llSum = 0;
    for (uint32_t i = 1; i < uiCnt; ++i) {
        if (pstru[i - 1].uiStamp == 0) continue;
        const int64_t llStep = int64_t{pstru[i].uiStamp} - int64_t{pstru[i - 1].uiStamp};
        // Stamps 1000, 3000, 20000, 21000 give steps of 2000, 17000 and 1000; the middle one
        // counts as 2000, so the sum is 5000 ms rather than 20000.
        llSum += (llStep >= 10000 || llStep < 0) ? 2000 : llStep;
    }
    // The 64-bit sum is capped rather than allowed to wrap round to a short length.
    return static_cast<uint32_t>(std::min<int64_t>(llSum, UINT32_MAX));
}

// Claims a slot as GetReadNode does, but from the handle pool. It is not counted as open until
// CountHandle is called, once the open has succeeded.
stru_RCRD_READ_HANDLE *GetHandle() {
    stru_RCRD_READ_HANDLE *h = nullptr;
    if (g_pstruHandles == nullptr) return nullptr;
    Quil_MutexLock(g_hHandleLock);
    for (int i = 0; i < kPoolSize && h == nullptr; ++i) {
        if (!g_pstruHandles[i].iUsed) h = &g_pstruHandles[i];
    }
    if (h != nullptr) {
        std::memset(h, 0, sizeof(*h));
        h->iUsed = 1;
    }
    Quil_MutexUnLock(g_hHandleLock);
    return h;
}

// bCounted is false on the failure paths of the two opens, which run before CountHandle; passing
// true there would make the open count too low.
void ReleaseHandle(stru_RCRD_READ_HANDLE *h, bool bCounted) {
    Quil_MutexLock(g_hHandleLock);
    h->iUsed = 0;
    if (bCounted) --g_iOpenHandles;
    Quil_MutexUnLock(g_hHandleLock);
}

void CountHandle() {
    Quil_MutexLock(g_hHandleLock);
    ++g_iOpenHandles;
    Quil_MutexUnLock(g_hHandleLock);
}

// The list requests' slots read the root NQ_SetTfCardPath set.
int SlotDates(int iChannel, stru_QUIL_LIST *pstruOut) {
    // The root is asked for at each request, so a newly set card path takes effect with the next
    // one.
    return Rcrd_File_GetDateListIn(Md_GetTfCardRoot().c_str(), iChannel, pstruOut);
}
int SlotFiles(int iChannel, const char *pcDay, int64_t llFrom, uint32_t uiMost, stru_QUIL_LIST *pstruOut) {
    return Rcrd_File_GetFilesListIn(Md_GetTfCardRoot().c_str(), iChannel, pcDay, llFrom, uiMost, pstruOut);
}

}  // namespace

// May be called again: pools and locks are made once, and a later call just fills the slots anew.
// If one part cannot be made, Md_CardStoreDestroy takes back the others, and the next call starts
// from nothing.
int Md_CardStoreInit(void) {
    if (g_pstruReaders == nullptr) {
        g_pstruReaders = static_cast<stru_RCRD_FILE_READER *>(std::calloc(kPoolSize, sizeof(stru_RCRD_FILE_READER)));
        g_pstruHandles = static_cast<stru_RCRD_READ_HANDLE *>(std::calloc(kPoolSize, sizeof(stru_RCRD_READ_HANDLE)));
        if (g_pstruReaders == nullptr || g_pstruHandles == nullptr || Quil_MutexCreate(&g_hReaderLock) != 0 ||
            Quil_MutexCreate(&g_hHandleLock) != 0) {
            Md_CardStoreDestroy();
            return -1;
        }
        g_iOpenHandles = 0;
    }
    const stru_MD_CARD_SLOTS slots = {SlotDates, SlotFiles};
    MdCard_FillSlots(&slots);
    return 0;
}

// Also undoes a half-finished init, so every part is tested before it is released. It takes
// neither lock before deleting them, so no other call of this store may be running. Afterwards old
// handles and readers are refused, because the pool pointers are NULL.
void Md_CardStoreDestroy(void) {
    MdCard_FillSlots(nullptr);
    if (g_pstruReaders != nullptr) {
        for (int i = 0; i < kPoolSize; ++i) {
            if (g_pstruReaders[i].iUsed && g_pstruReaders[i].hFile != nullptr) Quil_FileClose(g_pstruReaders[i].hFile);
        }
    }
    std::free(g_pstruReaders);
    std::free(g_pstruHandles);
    g_pstruReaders = nullptr;
    g_pstruHandles = nullptr;
    if (g_hReaderLock != nullptr) Quil_MutexDelete(g_hReaderLock);
    if (g_hHandleLock != nullptr) Quil_MutexDelete(g_hHandleLock);
    g_hReaderLock = nullptr;
    g_hHandleLock = nullptr;
    g_iOpenHandles = 0;
}

// ---- description file and date list ----

int Rcrd_File_CheckDesFile(QUIL_FILE hDes) {
    if (hDes == nullptr || Quil_FileSeek(hDes, 0, QUIL_SEEK_SET) != 0) return -1;
    // 49 bytes, just enough to reach byte 48, the furthest one looked at.
    uint8_t auc[kListHeadLen + 33];
    const int n = Quil_FileRead(hDes, auc, sizeof(auc));
    Quil_FileSeek(hDes, 0, QUIL_SEEK_SET);
    // The entry size shows in where the second entry's magic byte stands: at 16 + 24 = 40 for the
    // short form (0), at 16 + 32 = 48 for the long form (1).
    const int iAt24 = static_cast<int>(kListHeadLen + 24), iAt32 = static_cast<int>(kListHeadLen + 32);
    if (n > iAt24 && auc[iAt24] == RCRD_MAGIC) return 0;
    if (n > iAt32 && auc[iAt32] == RCRD_MAGIC) return 1;
    // No second entry to tell the size by: a single entry is read in the short form.
    if (n >= iAt24 && n <= iAt32) return 0;
    MD_LOG(QUIL_LOG_ERR, "Check des file failed");
    return -1;
}

// Reads the entry at the file's place and leaves the place at the next one. Fields are put
// together byte by byte, so neither host byte order nor struct padding matters. A cut-off entry at
// the end gives -1, which ends the walks; magic and state are left for the caller to judge.
int Rcrd_File_ReadFileDes(QUIL_FILE hDes, stru_RCRD_FILE_DES *pstruEntry, int iSizeKind) {
    uint8_t auc[32];
    const uint32_t uiSize = iSizeKind == 1 ? 32 : 24;
    if (hDes == nullptr || pstruEntry == nullptr || iSizeKind < 0 || iSizeKind > 1 || !ReadAll(hDes, auc, uiSize)) {
        return -1;
    }
    pstruEntry->ucMagic = auc[0];
    pstruEntry->ucState = auc[1];
    pstruEntry->aucRes[0] = auc[2];
    pstruEntry->aucRes[1] = auc[3];
    pstruEntry->uiFileNo = Le32(auc + 4);
    pstruEntry->uiFirstStamp = Le32(auc + 8);
    pstruEntry->uiLastStamp = Le32(auc + 12);
    pstruEntry->uiStartTime = Le32(auc + 16);
    // The long form has its end time at byte 24, where the short form has it at 20.
    // MS_Event_CheckFileDes writes to the same two places, so they must change together.
    pstruEntry->uiEndTime = Le32(auc + (iSizeKind == 1 ? 24 : 20));
    return 0;
}

// Reads one channel's date.txt in file order and appends a record for each usable day. Entries
// with a wrong magic, a state other than 1 or an impossible day are passed over, and the rest are
// still listed.
int Rcrd_File_GetDateListIn(const char *pcRoot, int iChannel, stru_QUIL_LIST *pstruOut) {
    if (pcRoot == nullptr || pcRoot[0] == '\0' || iChannel < 0 || pstruOut == nullptr) return -1;
    char acPath[512];
    std::snprintf(acPath, sizeof(acPath), "%s/%d/date.txt", pcRoot, iChannel);
    QUIL_FILE h = OpenList(acPath, QUIL_FILE_READ);
    if (h == nullptr) return -1;
    uint8_t auc[kDateEntryLen];
    while (ReadAll(h, auc, kDateEntryLen)) {
        if (auc[0] != RCRD_MAGIC || auc[1] != 1) continue;
        char acDay[13];
        // The 12 stored characters may fill the field with no terminator, so one is added before
        // the day is checked as a string.
        std::memcpy(acDay, auc + 4, 12);
        acDay[12] = '\0';
        if (Quil_IdCheck(QUIL_ID_DAY, acDay) != 0) continue;
        auto *n = static_cast<stru_NQ_CALENDER_NODE *>(std::calloc(1, sizeof(stru_NQ_CALENDER_NODE)));
        if (n == nullptr) break;
        std::snprintf(n->acDay, sizeof(n->acDay), "%s", acDay);
        // The list node lies inside the record, so the two are one allocation.
        Quil_list_NodeInit(reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode), n);
        Quil_List_NodeAddTail(pstruOut, reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode));
    }
    Quil_FileClose(h);
    return 0;
}

// Walks the day's description file and turns each entry that starts at or after llFrom into an
// axis record. Fails when the description file cannot be read; a day with no matching entry gives
// 0 with nothing added.
int Rcrd_File_GetFilesListIn(const char *pcRoot, int iChannel, const char *pcDay, int64_t llFrom, uint32_t uiMost,
                             stru_QUIL_LIST *pstruOut) {
    if (pstruOut == nullptr) return -1;
    return WalkDes(pcRoot, iChannel, pcDay, [&](const stru_RCRD_FILE_DES &e) {
        // Compared with the list's own count, so records that were in it before this call use up
        // part of uiMost.
        if (pstruOut->uiCount >= uiMost) return false;
        // An earlier entry is passed over and the walk goes on, so the start times need not be in
        // order here.
        if (int64_t{e.uiStartTime} < llFrom) return true;
        stru_QUIL_SYSTIME t = {};
        // A start time that cannot be turned into a calendar time leaves this entry out, not those
        // after it.
        if (Quil_TimetoSysTime(e.uiStartTime, &t) != 0) return true;
        auto *n = static_cast<stru_CMD_RECORD_AXIS_NODE *>(std::calloc(1, sizeof(stru_CMD_RECORD_AXIS_NODE)));
        if (n == nullptr) return false;
        std::snprintf(n->SrcTime, sizeof(n->SrcTime), "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                      t.wHour, t.wMinute, t.wSecond);
        // An end before the start is damage: the file is listed, with no length.
        n->Duration = e.uiEndTime == 0 ? RCRD_OPEN_DURATION_S
                                       : (e.uiEndTime > e.uiStartTime ? static_cast<int32_t>(e.uiEndTime - e.uiStartTime) : 0);
        Quil_list_NodeInit(reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode), n);
        Quil_List_NodeAddTail(pstruOut, reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode));
        return true;
    });
}

int Rcrd_File_GetFileDes(const char *pcRoot, int iChannel, const char *pcDay, uint32_t uiTime,
                         stru_RCRD_FILE_DES *pstruEntry) {
    bool bFound = false;
    if (pstruEntry == nullptr) return -1;
    WalkDes(pcRoot, iChannel, pcDay, [&](const stru_RCRD_FILE_DES &e) {
        // The end is not part of the file's span: an entry from 100 to 160 matches 159 but not
        // 160. An end of 0 marks a recording that was not closed, which matches any time from its
        // start on. The first match in file order wins.
        if (e.uiStartTime <= uiTime && (e.uiEndTime == 0 || uiTime < e.uiEndTime)) {
            *pstruEntry = e;
            bFound = true;
        }
        return !bFound;
    });
    return bFound ? 0 : -1;
}

int Rcrd_File_EntryPath(const char *pcRoot, int iChannel, const char *pcDay, uint32_t uiFileNo, char *pcOut,
                        size_t uiOut) {
    // The .data name is tried first and wins when both files exist. The result is the kind found,
    // 0 when neither file exists, or -1 when no path could be built.
    for (int iKind : {RCRD_KIND_DATA, RCRD_KIND_PS}) {
        if (!FilePath(pcRoot, iChannel, pcDay, uiFileNo, iKind == RCRD_KIND_DATA ? "data" : "ps", pcOut, uiOut)) {
            return -1;
        }
        if (Quil_FileExists(pcOut)) return iKind;
    }
    return 0;
}

int Rcrd_File_GetFilesListByTime(const char *pcRoot, int iChannel, const char *pcDay, int64_t llFrom, int64_t llTo,
                                 stru_RCRD_FILE_DES *pstruOut, uint32_t uiMost) {
    uint32_t n = 0;
    if (pstruOut == nullptr && uiMost > 0) return -1;
    const int iRet = WalkDes(pcRoot, iChannel, pcDay, [&](const stru_RCRD_FILE_DES &e) {
        // The first entry that starts after llTo ends the walk, so this relies on entries being
        // listed in order of start time. Both limits belong to the range.
        if (int64_t{e.uiStartTime} > llTo) return false;
        if (int64_t{e.uiStartTime} >= llFrom) pstruOut[n++] = e;
        return n < uiMost;
    });
    return iRet != 0 ? -1 : static_cast<int>(n);
}

// Takes the first listed entry with a higher number rather than uiFileNo + 1, so a gap in the
// numbers does not end playback. This relies on numbers rising through the list.
int Rcrd_File_GetNextFileDes(const char *pcRoot, int iChannel, const char *pcDay, uint32_t uiFileNo,
                             stru_RCRD_FILE_DES *pstruEntry) {
    bool bFound = false;
    if (pstruEntry == nullptr) return -1;
    WalkDes(pcRoot, iChannel, pcDay, [&](const stru_RCRD_FILE_DES &e) {
        if (e.uiFileNo > uiFileNo) {
            *pstruEntry = e;
            bFound = true;
        }
        return !bFound;
    });
    return bFound ? 0 : -1;
}

// ---- record data files ----

stru_RCRD_FILE_READER *Rcrd_File_OpenReadHandle(const char *pcPath) {
    if (pcPath == nullptr || pcPath[0] == '\0') return nullptr;
    const int64_t llSize = Quil_FileSize(pcPath);
    QUIL_FILE h = llSize >= 0 ? Quil_FileOpen(pcPath, QUIL_FILE_READ) : nullptr;
    if (h == nullptr) {
        MD_LOG(QUIL_LOG_ERR, "open read file %s errno %u ", pcPath, static_cast<unsigned>(errno));
        return nullptr;
    }
    stru_RCRD_FILE_READER *r = GetReadNode();
    if (r == nullptr) {
        Quil_FileClose(h);
        return nullptr;
    }
    // From here on the slot owns the file, and the failure paths below go through ReleaseReader,
    // which closes it and frees the slot together.
    r->hFile = h;
    std::snprintf(r->acPath, sizeof(r->acPath), "%s", pcPath);
    uint32_t uiIndex = 0;
    // A file without a trailer is still opened, with no index: its packets can be read, but a seek
    // can do no more than go back to the first frame.
    if (ReadTrailer(h, llSize, &uiIndex, &r->uiVideoCnt, &r->uiAudioCnt) == 0) {
        MD_LOG(QUIL_LOG_WARN, "file %s close not abnormal", pcPath);
    } else if (int64_t{uiIndex} + 4 > llSize - static_cast<int64_t>(kTrailerLen)) {
        // An index said to lie past the data can't be one: the file is read as if it had none.
        MD_LOG(QUIL_LOG_WARN, "file %s index offset %u out of file", pcPath, uiIndex);
    } else {
        uint8_t aucHead[4];
        r->uiIndexOffset = uiIndex;
        // An index that cannot be read at a believable offset fails the whole open, unlike an
        // offset outside the file, which just leaves the reader without an index.
        if (Quil_FileSeek(h, uiIndex, QUIL_SEEK_SET) != 0 || !ReadAll(h, aucHead, 4) || ParsIndex(r, aucHead) != 0) {
            ReleaseReader(r);
            return nullptr;
        }
    }
    // Looking for the trailer and index moved the file's place; the description packets are the
    // first two in the file.
    Quil_FileSeek(h, 0, QUIL_SEEK_SET);
    uint8_t auc[RCRD_PACKET_MAX];
    for (int i = 0; i < 2; ++i) {
        const uint32_t uiLen = ReadAll(h, auc, 4) ? Be16(auc + 2) : 0;
        if (auc[0] != RCRD_MAGIC || uiLen > RCRD_MAX_BODY || !ReadAll(h, auc + 4, uiLen)) {
            MD_LOG(QUIL_LOG_ERR, "file %s des packet err", pcPath);
            ReleaseReader(r);
            return nullptr;
        }
        // The type byte chooses the parser, so video and audio descriptions may come in either
        // order. A packet of another type is stepped over, and its description stays zero.
        if (auc[1] == RCRD_PKT_VDES) ParseVideoDes(auc + 4, uiLen, &r->struVideoDes);
        if (auc[1] == RCRD_PKT_ADES) ParseAudioDes(auc + 4, uiLen, &r->struAudioDes);
        // Adds up to the offset of the first frame packet: description bodies of 60 and 40 bytes
        // give 64 + 44 = 108.
        r->uiDataStart += 4 + uiLen;
    }
    MD_LOG(QUIL_LOG_INFO, "creat read hadle %p, filename %s writeflag %u index cnt %u", static_cast<void *>(r),
           pcPath, 0u, r->uiIndexCnt);
    return r;
}

// A reader that is already closed, or a pointer from outside the pool, is ignored.
void Rcrd_File_CloseReadHandle(stru_RCRD_FILE_READER *pstruReader) {
    if (ValidReader(pstruReader)) ReleaseReader(pstruReader);
}

// Returns the packet's size with its 4-byte head, 0 for a video packet passed over after a loss,
// RCRD_END where the frames end, or -1 for damage or bad arguments. The outputs are set just for a
// packet that is returned, so callers must not read them after 0.
int Rcrd_File_ReadPacket(stru_RCRD_FILE_READER *r, uint8_t *pucBuf, uint32_t uiBufLen, int *piType, int *piHeadLen,
                         int *piFlags) {
    if (!ValidReader(r) || pucBuf == nullptr || uiBufLen < RCRD_PACKET_MAX || piType == nullptr ||
        piHeadLen == nullptr || piFlags == nullptr) {
        MD_LOG(QUIL_LOG_ERR_REPEAT, "bad reader or arguments");
        return -1;
    }
    if (!ReadAll(r->hFile, pucBuf, 4)) return RCRD_END;
    const uint32_t uiLen = Be16(pucBuf + 2);
    const int iType = pucBuf[1];
    // An index may be longer than a normal packet body. Its type byte is looked at before the
    // length is taken for damage, because reaching the index means the frames are over.
    if (pucBuf[0] != RCRD_MAGIC || uiLen > RCRD_MAX_BODY) return iType == RCRD_PKT_INDEX ? RCRD_END : -1;
    if (!ReadAll(r->hFile, pucBuf + 4, uiLen)) return RCRD_END;
    // The frame packets are followed by index and trailer, so any type but video and audio ends
    // the file.
    if (iType != RCRD_PKT_VIDEO && iType != RCRD_PKT_AUDIO) return RCRD_END;
    const uint8_t *b = pucBuf + 4;
    const int iFlags = uiLen > 0 ? b[0] : 0;
    const bool bFirst = (iFlags & RCRD_FLAG_FIRST) != 0;
    // A packet too short for its own headers is damage, not a frame.
    if (uiLen < 4 || (bFirst && uiLen < 12)) return -1;
    if (iType == RCRD_PKT_VIDEO) {
        const uint16_t usSeq = Be16(b + 2);
        // The cast makes the counter wrap: after 65535 the next expected number is 0, which is no
        // loss.
        if (r->iHaveSeq && usSeq != static_cast<uint16_t>(r->usLastSeq + 1)) r->iLost = 1;
        // Also kept for packets that are then passed over, so a loss is judged between neighbours
        // in the file.
        r->usLastSeq = usSeq;
        r->iHaveSeq = 1;
        if (r->iLost) {
            // Only a key frame's first packet starts a whole frame again.
            if ((iFlags >> 4) != RCRD_FRAME_KEY || !bFirst) return 0;
            r->iLost = 0;
        }
    }
    // A frame's first packet has 12 bytes of its own before the data: flags at 0, sequence at 2,
    // frame length at 4, stamp at 8. With the 4-byte packet head that makes a head length of 16;
    // later packets have just 4 + 4 = 8. The frame record then stays valid until the next frame of
    // its kind begins.
    if (bFirst) {
        stru_RCRD_FRAME_INF &f = iType == RCRD_PKT_VIDEO ? r->struVideo : r->struAudio;
        f.uiLen = Be32(b + 4);
        f.uiStamp = Be32(b + 8);
        f.uiType = iType == RCRD_PKT_VIDEO ? static_cast<uint32_t>(iFlags >> 4) : 0;
    }
    *piType = iType;
    *piHeadLen = bFirst ? 16 : 8;
    *piFlags = iFlags;
    return static_cast<int>(4 + uiLen);
}

int Rcrd_File_SeekByTime(stru_RCRD_FILE_READER *r, uint32_t uiStamp, uint32_t *puiFound) {
    if (!ValidReader(r) || puiFound == nullptr) return -1;
    // After a jump the next sequence number has nothing to do with the last one; without this
    // reset it would count as a loss, and packets would be passed over.
    r->iHaveSeq = 0;
    r->iLost = 0;
    if (r->uiIndexCnt == 0) {
        // With no index, reading is set to begin again at the first frame; -1 tells the caller
        // that puiFound was not set.
        Quil_FileSeek(r->hFile, r->uiDataStart, QUIL_SEEK_SET);
        return -1;
    }
    // Used when no entry lies within the window after the target, such as a target past the last
    // key frame.
    uint32_t uiAt = r->uiIndexCnt - 1;
    for (uint32_t i = 0; i < r->uiIndexCnt; ++i) {
        const uint32_t t = r->astruIndex[i].uiStamp;
        if (t >= uiStamp && t - uiStamp < kSeekWindowMs) {
            // Goes one entry back from the first one at or after the target, so that reading
            // starts no later than asked. With entries at 0, 2000 and 4000, a target of 3000 stops
            // at 4000 and takes 2000; a target of exactly 2000 takes 0.
            uiAt = i > 0 ? i - 1 : 0;
            break;
        }
    }
    if (Quil_FileSeek(r->hFile, r->astruIndex[uiAt].uiOffset, QUIL_SEEK_SET) != 0) return -1;
    *puiFound = r->astruIndex[uiAt].uiStamp;
    return 0;
}

// Gives a file that broke off its index and trailer, and reports its length and last key frame
// stamp. A file that already has a trailer is not written to: both values are worked out from its
// index, so a second repair changes nothing.
int Rcrd_File_Repair(const char *pcPath, uint32_t *puiDurationMs, uint32_t *puiLastStamp) {
    if (pcPath == nullptr || puiDurationMs == nullptr || puiLastStamp == nullptr) return -1;
    const int64_t llSize = Quil_FileSize(pcPath);
    QUIL_FILE h = llSize >= 0 ? Quil_FileOpen(pcPath, QUIL_FILE_UPDATE) : nullptr;
    if (h == nullptr) {
        MD_LOG(QUIL_LOG_ERR, "open read file %s errno %u ", pcPath, static_cast<unsigned>(errno));
        return -1;
    }
    std::vector<stru_RCRD_INDEX_ENTRY> index;
    *puiDurationMs = 1000;
    *puiLastStamp = 0;
    uint32_t uiIndex = 0, uiVideo = 0, uiAudio = 0;
    if (ReadTrailer(h, llSize, &uiIndex, &uiVideo, &uiAudio) == 1) {
        // ParsIndex needs a reader for its file, path and index, so a local one stands in. It
        // takes no pool slot and its file is closed directly, not through ReleaseReader.
        stru_RCRD_FILE_READER r = {};
        r.hFile = h;
        std::snprintf(r.acPath, sizeof(r.acPath), "%s", pcPath);
        uint8_t aucHead[4];
        const bool bOk = int64_t{uiIndex} + 4 <= llSize - static_cast<int64_t>(kTrailerLen) &&
                         Quil_FileSeek(h, uiIndex, QUIL_SEEK_SET) == 0 && ReadAll(h, aucHead, 4) &&
                         ParsIndex(&r, aucHead) == 0;
        Quil_FileClose(h);
        if (!bOk) return -1;
        *puiDurationMs = IndexDuration(r.astruIndex, r.uiIndexCnt);
        if (r.uiIndexCnt > 0) *puiLastStamp = r.astruIndex[r.uiIndexCnt - 1].uiStamp;
        return 0;
    }
    // No trailer: the packets that are whole, from the start, are the file.
    Quil_FileSeek(h, 0, QUIL_SEEK_SET);
    uint8_t auc[RCRD_PACKET_MAX];
    int64_t llEnd = 0;
    for (int iPacket = 0;; ++iPacket) {
        if (!ReadAll(h, auc, 4)) break;
        const uint32_t uiLen = Be16(auc + 2);
        // A bad head or a body cut short marks the end of the whole packets; llEnd still points at
        // the start of this one.
        if (auc[0] != RCRD_MAGIC || uiLen > RCRD_MAX_BODY || !ReadAll(h, auc + 4, uiLen)) break;
        const uint8_t *b = auc + 4;
        if (iPacket < 2) {
            // The description packets, whatever their type byte says, as the reader takes them: never written over.
        } else if (auc[1] == RCRD_PKT_VIDEO && uiLen >= 4) {
            ++uiVideo;
            if ((b[0] >> 4) == RCRD_FRAME_KEY && (b[0] & RCRD_FLAG_FIRST) && uiLen >= 12) {
                const uint32_t uiStamp = Be32(b + 8);
                // llEnd has not moved past this packet yet, so it is the offset at which the key
                // frame starts, where a seek has to land. Once the index is full the last stamp
                // still goes on, so the two can end apart.
                if (index.size() < RCRD_MAX_INDEX) index.push_back({uiStamp, static_cast<uint32_t>(llEnd)});
                *puiLastStamp = uiStamp;
            }
        } else if (auc[1] == RCRD_PKT_AUDIO) {
            ++uiAudio;
        } else if (auc[1] != RCRD_PKT_VDES && auc[1] != RCRD_PKT_ADES) {
            // Any other type, such as an index left without its trailer, ends the data and is
            // written over.
            break;
        }
        // Moves on just for packets that were accepted, so after the loop this is both the end of
        // the data and the place for the index.
        llEnd += 4 + uiLen;
    }
    *puiDurationMs = IndexDuration(index.data(), static_cast<uint32_t>(index.size()));
    // The index follows the last whole packet; the trailer stays the file's last 16 bytes even when the torn tail
    // behind the data is longer than the index (that rest is zeroed).
    std::vector<uint8_t> out(4 + index.size() * 8);
    out[0] = RCRD_MAGIC;
    out[1] = RCRD_PKT_INDEX;
    out[2] = static_cast<uint8_t>((index.size() * 8) >> 8);
    out[3] = static_cast<uint8_t>(index.size() * 8);
    for (size_t i = 0; i < index.size(); ++i) {
        PutBe32(&out[4 + 8 * i], index[i].uiStamp);
        PutBe32(&out[8 + 8 * i], index[i].uiOffset);
    }
    // With 1000 bytes of whole packets and 2 index entries the index takes 20 bytes. If the file
    // was 1500 bytes long, the trailer goes to 1484, not 1020, and the size stays 1500. If it was
    // 1010 long, the trailer goes to 1020 and the file grows to 1036. ReadTrailer looks at the
    // last 16 bytes, so nothing may remain behind the trailer.
    const int64_t llTrailerAt = std::max<int64_t>(llEnd + static_cast<int64_t>(out.size()), llSize - kTrailerLen);
    out.resize(static_cast<size_t>(llTrailerAt - llEnd), 0);
    uint8_t t[kTrailerLen] = {RCRD_MAGIC, RCRD_PKT_TRAILER, 0, 12};
    // The data ends where the index begins, so this is the index offset that opening and seeking
    // depend on.
    PutBe32(t + 4, static_cast<uint32_t>(llEnd));
    PutBe32(t + 8, uiVideo);
    PutBe32(t + 12, uiAudio);
    out.insert(out.end(), t, t + kTrailerLen);
    const bool bOk = Quil_FileSeek(h, llEnd, QUIL_SEEK_SET) == 0 &&
                     Quil_FileWrite(h, out.data(), static_cast<uint32_t>(out.size())) == static_cast<int>(out.size());
    // The close comes first in the test so that it runs even after a failed write. Its own failure
    // counts too, as the data may not have reached the card.
    if (Quil_FileClose(h) != 0 || !bOk) {
        MD_LOG(QUIL_LOG_ERR, "fileName %s repair write err", pcPath);
        return -1;
    }
    MD_LOG(QUIL_LOG_INFO, "fileName %s repair ok", pcPath);
    return 0;
}

// Closes the day's first listed entry that has no end time: its data file is repaired, then the
// last stamp and end time are written into the entry in place. Returns 0 when no entry was open.
int MS_Event_CheckFileDes(const char *pcRoot, int iChannel, const char *pcDay) {
    char acPath[512];
    if (!DayPath(pcRoot, iChannel, pcDay, "filedes.txt", acPath, sizeof(acPath))) return -1;
    QUIL_FILE h = OpenList(acPath, QUIL_FILE_UPDATE);
    if (h == nullptr) return -1;
    const int iKind = Rcrd_File_CheckDesFile(h);
    if (iKind < 0 || Quil_FileSeek(h, kListHeadLen, QUIL_SEEK_SET) != 0) {
        Quil_FileClose(h);
        return -1;
    }
    const uint32_t uiSize = iKind == 1 ? 32 : 24;
    int iRet = 0;
    stru_RCRD_FILE_DES e;
    // llAt follows the start of the entry just read, because reading has already moved the file's
    // place past it when the fields are to be written back.
    for (int64_t llAt = kListHeadLen; Rcrd_File_ReadFileDes(h, &e, iKind) == 0; llAt += uiSize) {
        if (e.ucMagic != RCRD_MAGIC || e.ucState == 0 || e.uiEndTime != 0) continue;
        char acData[512];
        uint32_t uiDur = 0, uiLast = 0;
        if (!FilePath(pcRoot, iChannel, pcDay, e.uiFileNo, "data", acData, sizeof(acData)) ||
            Rcrd_File_Repair(acData, &uiDur, &uiLast) != 0) {
            // The entry stays open when its file could not be repaired, so a later check tries it
            // again.
            iRet = -1;
            break;
        }
        uint8_t aucLast[4], aucEnd[4];
        PutLe32(aucLast, uiLast);
        // The stored end is in whole seconds: a start of 1000 and a length of 61500 ms give 1061.
        PutLe32(aucEnd, e.uiStartTime + uiDur / 1000);
        if (Quil_FileSeek(h, llAt + 12, QUIL_SEEK_SET) != 0 || Quil_FileWrite(h, aucLast, 4) != 4 ||
            Quil_FileSeek(h, llAt + (iKind == 1 ? 24 : 20), QUIL_SEEK_SET) != 0 || Quil_FileWrite(h, aucEnd, 4) != 4) {
            MD_LOG(QUIL_LOG_ERR, "errno = %u\n", static_cast<unsigned>(errno));
            iRet = -1;
        }
        // The two writes moved the file's place, so reading could not simply go on from here; one
        // open entry is handled per call.
        break;
    }
    if (Quil_FileClose(h) != 0) iRet = -1;
    return iRet;
}

// Writes channel 0's date.txt anew from the day folders on the card, checking each day on the way.
// An empty root counts as nothing to do.
int Rcrd_File_RebuildDateList(const char *pcRoot) {
    if (pcRoot == nullptr || pcRoot[0] == '\0') return 0;
    char acChan[512], acDate[600];
    std::snprintf(acChan, sizeof(acChan), "%s/%d", pcRoot, 0);
    QUIL_DIR d = Quil_DirOpen(acChan);
    // With no channel folder there are no days: the folder is made and no list is written.
    if (d == nullptr) return Quil_DirMake(acChan, 0700);
    std::vector<std::string> days;
    stru_QUIL_DIRENT ent;
    while (Quil_DirRead(d, &ent) == 1) {
        if (ent.uiIsDir && Quil_IdCheck(QUIL_ID_DAY, ent.acName) == 0) days.emplace_back(ent.acName);
    }
    Quil_DirClose(d);
    // The folder hands its entries out in no order; the list is by day.
    std::sort(days.begin(), days.end());
    std::snprintf(acDate, sizeof(acDate), "%s/date.txt", acChan);
    // The list is built by appending, so an old one has to go first, or its head and days would
    // stay in front.
    Quil_FileRemove(acDate);
    int iRet = Quil_FileAppend(acDate, kListHead, kListHeadLen);
    for (const std::string &day : days) {
        // The result is not used: a day whose check fails is still listed, as its other files may
        // be readable.
        MS_Event_CheckFileDes(pcRoot, 0, day.c_str());
        uint8_t auc[kDateEntryLen] = {RCRD_MAGIC, 1, 0, 0};
        // The array starts zeroed, so a day shorter than 12 characters is padded with zeros and
        // reads back terminated.
        std::memcpy(auc + 4, day.c_str(), std::min<size_t>(day.size(), 12));
        if (Quil_FileAppend(acDate, auc, kDateEntryLen) != 0) iRet = -1;
    }
    return iRet;
}

// ---- read handles ----

namespace {

bool HasReader(const stru_RCRD_READ_HANDLE *h) { return h->pstruReader != nullptr || h->pstruPs != nullptr; }

void CloseReader(stru_RCRD_READ_HANDLE *h) {
    if (h->pstruReader != nullptr) Rcrd_File_CloseReadHandle(h->pstruReader);
    if (h->pstruPs != nullptr) {
        MD_LOG(QUIL_LOG_INFO, "reader %p close", static_cast<void *>(h->pstruPs));
        Rd_MpegPsCloseReader(h->pstruPs);
    }
    // Cleared so that HasReader fails after a close; otherwise a failed move to the next file
    // would leave a pointer to a closed reader.
    h->pstruReader = nullptr;
    h->pstruPs = nullptr;
}

// Opens a record data file or an MPEG-PS file into the handle, positioned at its first frame.
bool OpenReader(stru_RCRD_READ_HANDLE *h, const char *pcPath, int iKind) {
    if (iKind == RCRD_KIND_DATA) {
        h->pstruReader = Rcrd_File_OpenReadHandle(pcPath);
        if (h->pstruReader == nullptr) return false;
        Quil_FileSeek(h->pstruReader->hFile, h->pstruReader->uiDataStart, QUIL_SEEK_SET);
    } else {
        h->pstruPs = Rd_MpegPs_OpenReader(pcPath);
        if (h->pstruPs == nullptr) return false;
        // The handle outlives the file, so the last file's descriptions are cleared before this
        // one's are read.
        h->struPsVideoDes = {};
        h->struPsAudioDes = {};
        // A file without a stream description still opens; the flag just makes
        // Rcrd_Read_GetStreamDes fail.
        h->iPsDes = Rd_MpegPs_GetStreamDes(h->pstruPs, &h->struPsVideoDes, &h->struPsAudioDes) == 0;
        h->struPsVideo = {};
        h->struPsAudio = {};
    }
    h->iKind = iKind;
    return true;
}

// Opens the entry's file of the handle's day.
bool OpenEntryFile(stru_RCRD_READ_HANDLE *h, const stru_RCRD_FILE_DES &e) {
    char acPath[512];
    const int iKind = Rcrd_File_EntryPath(h->acRoot, h->iChannel, h->acDay, e.uiFileNo, acPath, sizeof(acPath));
    if (iKind <= 0) {
        MD_LOG(QUIL_LOG_ERR, "no file for entry %u", e.uiFileNo);
        return false;
    }
    if (!OpenReader(h, acPath, iKind)) return false;
    // Replaced after the open succeeded, so the entry names the last file that was opened.
    h->struEntry = e;
    return true;
}

// A piece of the PS file as a packet without header: video and audio keep the record data file's packet kinds and
// frame flags. A piece of no bytes hands its frame start on to the next one.
int ReadPsPacket(stru_RCRD_READ_HANDLE *h, uint8_t *pucBuf, uint32_t uiBufLen, int *piType, int *piHeadLen,
                 int *piFlags) {
    uint32_t uiCarry = 0;
    for (int i = 0; i < kSkipRetries; ++i) {
        // uiLen goes in as the room in the buffer and comes back as the bytes read, so it is set
        // again for each try.
        uint32_t uiLen = uiBufLen, uiKind = 0, uiStamp = 0, uiFlags = 0, uiFrameLen = 0;
        const int iRet = Rd_MpegPs_Read(h->pstruPs, pucBuf, &uiLen, &uiKind, &uiStamp, &uiFlags, &uiFrameLen);
        if (iRet != 0) return iRet == RD_MPEGPS_END ? RCRD_END : -1;
        uiFlags |= uiCarry;
        if (uiLen == 0) {
            // If the empty piece also ends its frame, nothing is left to hand on, and the next
            // piece must bring its own start flag.
            uiCarry = uiFlags & RD_MPEGPS_FRAME_START;
            if ((uiFlags & RD_MPEGPS_FRAME_END) != 0) uiCarry = 0;
            continue;
        }
        stru_RCRD_FRAME_INF &f = uiKind == RD_MPEGPS_VIDEO ? h->struPsVideo : h->struPsAudio;
        // Filled in at a frame's start alone; later pieces of the frame leave length, stamp and
        // type as they are.
        if ((uiFlags & RD_MPEGPS_FRAME_START) != 0) f = {uiFrameLen, uiStamp, uiFlags >> 4};
        *piType = uiKind == RD_MPEGPS_VIDEO ? RCRD_PKT_VIDEO : RCRD_PKT_AUDIO;
        *piHeadLen = 0;
        *piFlags = static_cast<int>((uiFlags & 0xF0u) | ((uiFlags & RD_MPEGPS_FRAME_START) != 0 ? RCRD_FLAG_FIRST : 0) |
                                    ((uiFlags & RD_MPEGPS_FRAME_END) != 0 ? RCRD_FLAG_LAST : 0));
        return static_cast<int>(uiLen);
    }
    return 0;
}

}  // namespace

stru_RCRD_READ_HANDLE *Rcrd_Read_OpenFileByTime(const char *pcRoot, int iChannel, const char *pcTime,
                                                int *piOffsetMs) {
    stru_QUIL_SYSTIME t = {};
    char acTime[32];
    if (pcRoot == nullptr || pcTime == nullptr || piOffsetMs == nullptr) return nullptr;
    std::snprintf(acTime, sizeof(acTime), "%s", pcTime);
    // Catches a character after the seconds: a clean time fills 6 fields, one with extra text
    // fills 7 and is refused.
    char cTail = 0;
    if (std::sscanf(acTime, "%04hu-%02hu-%02hu %02hu:%02hu:%02hu%c", &t.wYear, &t.wMonth, &t.wDay, &t.wHour,
                    &t.wMinute, &t.wSecond, &cTail) != 6) {
        MD_LOG(QUIL_LOG_ERR, "bad play time %s", acTime);
        return nullptr;
    }
    const int64_t llTime = Quil_SysTimetoTime(&t);
    // Entries hold 32-bit seconds, so a time outside that range can match none and would be cut by
    // the cast below.
    if (llTime < 0 || llTime > UINT32_MAX) return nullptr;
    stru_RCRD_READ_HANDLE *h = GetHandle();
    if (h == nullptr) return nullptr;
    h->iChannel = iChannel;
    std::snprintf(h->acRoot, sizeof(h->acRoot), "%s", pcRoot);
    std::snprintf(h->acDay, sizeof(h->acDay), "%04u-%02u-%02u", t.wYear, t.wMonth, t.wDay);
    const uint32_t uiTime = static_cast<uint32_t>(llTime);
    stru_RCRD_FILE_DES e;
    if (Rcrd_File_GetFileDes(pcRoot, iChannel, h->acDay, uiTime, &e) != 0) {
        MD_LOG(QUIL_LOG_WARN, "can't find file by play time %s ", acTime);
        ReleaseHandle(h, false);
        return nullptr;
    }
    if (!OpenEntryFile(h, e)) {
        ReleaseHandle(h, false);
        return nullptr;
    }
    // An entry that was not closed matches any later time. An offset as long as the assumed length
    // of an open recording, or longer, starts at the beginning instead.
    const uint32_t uiOffset = uiTime - e.uiStartTime < RCRD_OPEN_DURATION_S ? uiTime - e.uiStartTime : 0;
    // Turns clock seconds into the file's own milliseconds: a start of 1000, a play time of 1030
    // and a first stamp of 500 give 30500.
    const uint32_t uiTarget = uiOffset * 1000 + e.uiFirstStamp;
    uint32_t uiFound = uiTarget;
    // A failed seek does not fail the open, and the offset is then 0. Otherwise it is found minus
    // wanted: a key frame at 29000 for a target of 30500 gives -1500, so playback begins 1.5 s
    // early.
    if (Rcrd_Read_SeekByTime(h, uiTarget, &uiFound) != 0) uiFound = uiTarget;
    *piOffsetMs = static_cast<int>(int64_t{uiFound} - int64_t{uiTarget});
    CountHandle();
    MD_LOG(QUIL_LOG_INFO,
           "creat handle %p play record by time %s %u timestatmp %u seekstamp %u filedes: time %u - %u,stamp %u-%u",
           static_cast<void *>(h), acTime, uiTime, uiTarget, uiFound, e.uiStartTime, e.uiEndTime, e.uiFirstStamp,
           e.uiLastStamp);
    return h;
}

stru_RCRD_READ_HANDLE *Rcrd_Read_OpenFileByName(const char *pcPath) {
    if (pcPath == nullptr) return nullptr;
    const size_t n = std::strlen(pcPath);
    // The ending of the name alone decides the reader, and it must be in lower case.
    const int iKind = n >= 5 && std::strcmp(pcPath + n - 5, ".data") == 0 ? RCRD_KIND_DATA
                      : n >= 3 && std::strcmp(pcPath + n - 3, ".ps") == 0 ? RCRD_KIND_PS
                                                                          : 0;
    if (iKind == 0) {
        MD_LOG(QUIL_LOG_ERR, "no reader for %s", pcPath);
        return nullptr;
    }
    stru_RCRD_READ_HANDLE *h = GetHandle();
    if (h == nullptr) return nullptr;
    if (!OpenReader(h, pcPath, iKind)) {
        ReleaseHandle(h, false);
        return nullptr;
    }
    h->iChannel = -1;  // not a day's file: reading ends with it
    CountHandle();
    return h;
}

// Returns a packet's size, 0 when the caller should simply call again, RCRD_END, or a negative
// value for damage. At the end of a day's file it opens the next listed file itself, so callers
// see one stream.
int Rcrd_Read_ReadOnePackect(stru_RCRD_READ_HANDLE *h, uint8_t *pucBuf, uint32_t uiBufLen, int *piType,
                             int *piHeadLen, int *piFlags) {
    if (!ValidHandle(h) || !HasReader(h)) return -1;
    int iRet = 0;
    if (h->iKind == RCRD_KIND_PS) iRet = ReadPsPacket(h, pucBuf, uiBufLen, piType, piHeadLen, piFlags);
    for (int i = 0; i < kSkipRetries && h->iKind == RCRD_KIND_DATA; ++i) {
        iRet = Rcrd_File_ReadPacket(h->pstruReader, pucBuf, uiBufLen, piType, piHeadLen, piFlags);
        // 0 stands for a packet passed over while waiting for a key frame, so the loop tries the
        // next one.
        if (iRet != 0) break;
    }
    if (iRet != RCRD_END) return iRet;
    if (h->iChannel < 0) return RCRD_END;
    stru_RCRD_FILE_DES next;
    if (Rcrd_File_GetNextFileDes(h->acRoot, h->iChannel, h->acDay, h->struEntry.uiFileNo, &next) != 0) {
        MD_LOG(QUIL_LOG_INFO, "get next file des err , so file end ");
        return RCRD_END;
    }
    // The gap runs from this file's last stamp to the next one's first. Stamps that begin again
    // lower give a negative gap, and the next file is still followed.
    if (int64_t{next.uiFirstStamp} - int64_t{h->struEntry.uiLastStamp} >= RCRD_NEXT_GAP_MS) {
        MD_LOG(QUIL_LOG_INFO, "get next file des sub time too big  so file end");
        return RCRD_END;
    }
    CloseReader(h);
    // The old reader is closed by now, so a failure here leaves the handle without one: this call
    // returns RCRD_END, later ones -1.
    if (!OpenEntryFile(h, next)) return RCRD_END;
    MD_LOG(QUIL_LOG_INFO, "switch next slice");
    // No packet was read from the new file yet; the next call returns its first.
    return 0;
}

int Rcrd_Read_SeekByTime(stru_RCRD_READ_HANDLE *h, uint32_t uiStamp, uint32_t *puiFound) {
    if (!ValidHandle(h) || !HasReader(h)) return -1;
    if (h->iKind == RCRD_KIND_PS) {
        // The last frame read before the jump no longer fits the new place, so its length and
        // stamp must not be reported.
        h->struPsVideo = {};
        h->struPsAudio = {};
        return Rd_MpegPs_SeekByTime(h->pstruPs, uiStamp, puiFound);
    }
    return Rcrd_File_SeekByTime(h->pstruReader, uiStamp, puiFound);
}

// Reports the video frame that began most recently, so it is to be called after a read that
// returned a video packet. Before the first frame of a file all three values are 0.
int Rcrd_Read_GetFrameInfo(stru_RCRD_READ_HANDLE *h, uint32_t *puiLen, uint32_t *puiStamp, uint32_t *puiType) {
    if (!ValidHandle(h) || !HasReader(h) || puiLen == nullptr || puiStamp == nullptr || puiType == nullptr) {
        return -1;
    }
    const stru_RCRD_FRAME_INF &f = h->iKind == RCRD_KIND_PS ? h->struPsVideo : h->pstruReader->struVideo;
    *puiLen = f.uiLen;
    *puiStamp = f.uiStamp;
    *puiType = f.uiType;
    return 0;
}

int Rcrd_Read_GetAudioFrameInfo(stru_RCRD_READ_HANDLE *h, uint32_t *puiLen, uint32_t *puiStamp) {
    if (!ValidHandle(h) || !HasReader(h) || puiLen == nullptr || puiStamp == nullptr) return -1;
    const stru_RCRD_FRAME_INF &f = h->iKind == RCRD_KIND_PS ? h->struPsAudio : h->pstruReader->struAudio;
    *puiLen = f.uiLen;
    *puiStamp = f.uiStamp;
    return 0;
}

int Rcrd_Read_GetStreamDes(stru_RCRD_READ_HANDLE *h, stru_MD_STREAM_INF *pstruVideo, stru_NQ_AUDIO_PARAM *pstruAudio) {
    if (!ValidHandle(h) || !HasReader(h) || pstruVideo == nullptr || pstruAudio == nullptr) return -1;
    if (h->iKind == RCRD_KIND_PS) {
        if (!h->iPsDes) return -1;
        *pstruVideo = h->struPsVideoDes;
        *pstruAudio = h->struPsAudioDes;
        return 0;
    }
    *pstruVideo = h->pstruReader->struVideoDes;
    *pstruAudio = h->pstruReader->struAudioDes;
    return 0;
}

int Rcrd_Read_GetFileTimeDes(stru_RCRD_READ_HANDLE *h, uint32_t *puiFirst, uint32_t *puiLast) {
    if (!ValidHandle(h) || !HasReader(h) || puiFirst == nullptr || puiLast == nullptr) return -1;
    // A PS reader has its own index. For record data the first and last index entries are used,
    // which are key frame stamps, so the file may run on a little after the last. With no index
    // both are 0 and the call still succeeds.
    if (h->iKind == RCRD_KIND_PS) return Rd_MpegPs_GetIndexTimes(h->pstruPs, puiFirst, puiLast);
    const stru_RCRD_FILE_READER *r = h->pstruReader;
    *puiFirst = r->uiIndexCnt > 0 ? r->astruIndex[0].uiStamp : 0;
    *puiLast = r->uiIndexCnt > 0 ? r->astruIndex[r->uiIndexCnt - 1].uiStamp : 0;
    return 0;
}

// Needs no open reader, so it still works after a failed move to the next file. For a handle
// opened by name the entry is all zeros.
int Rcrd_Read_GetFileEntry(stru_RCRD_READ_HANDLE *h, stru_RCRD_FILE_DES *pstruEntry) {
    if (!ValidHandle(h) || pstruEntry == nullptr) return -1;
    *pstruEntry = h->struEntry;
    return 0;
}

// The reader is closed before the slot is freed, since another thread may claim and clear the slot
// at once. Both opens count the handle before returning it, so here it is counted down.
void Rcrd_Read_CloseReadHandle(stru_RCRD_READ_HANDLE *h) {
    if (!ValidHandle(h)) return;
    MD_LOG(QUIL_LOG_INFO, "handle %p play end ", static_cast<void *>(h));
    CloseReader(h);
    ReleaseHandle(h, true);
}

int Rcrd_Read_OpenCount(void) {
    // Before init and after destroy there is no lock to take, and no handle can be open.
    if (g_hHandleLock == nullptr) return 0;
    Quil_MutexLock(g_hHandleLock);
    const int n = g_iOpenHandles;
    Quil_MutexUnLock(g_hHandleLock);
    return n;
}

// ---- frames from packets ----

void Rcrd_FrameAsm_Init(stru_RCRD_FRAME_ASM *a, uint8_t *pucBuf, uint32_t uiCap, int iVideo) {
    *a = {};
    a->pucBuf = pucBuf;
    a->uiCap = uiCap;
    a->iVideo = iVideo;
    // Video must begin with a key frame, as other frames build on earlier ones. Audio never waits.
    a->iWaitKey = iVideo;
}

namespace {
void DropFrame(stru_RCRD_FRAME_ASM *a) {
    // Counted just when a frame was under way, so the same frame is not counted twice.
    if (a->iActive) ++a->uiDropped;
    a->iActive = 0;
    // Later video frames may build on the lost one, so they are left out until the next key frame.
    // Audio goes on with its next frame.
    if (a->iVideo) a->iWaitKey = 1;
}
}  // namespace

// Adds one packet's data without headers; pstruStart is set for the first packet of a frame and
// NULL for the rest. Returns 1 when the frame is whole in pucBuf, where it stays until the next
// frame starts, and otherwise 0. A 3000-byte frame in packets of 1400, 1400 and 200 returns 0, 0,
// 1.
int Rcrd_FrameAsm_Add(stru_RCRD_FRAME_ASM *a, const uint8_t *pucData, uint32_t uiLen,
                      const stru_RCRD_FRAME_INF *pstruStart) {
    if (a == nullptr || (uiLen > 0 && pucData == nullptr)) return 0;
    if (pstruStart != nullptr) {
        // A new start before the last frame was whole means its rest was lost. For video this sets
        // iWaitKey, so the new frame is taken just if it is a key frame.
        if (a->iActive) DropFrame(a);
        if (a->iWaitKey && pstruStart->uiType != RCRD_FRAME_KEY) return 0;
        if (pstruStart->uiLen == 0 || pstruStart->uiLen > a->uiCap) {
            // Counted here because iActive is 0 by now, so DropFrame adds nothing and just sets
            // the wait for a key frame.
            ++a->uiDropped;
            DropFrame(a);
            return 0;
        }
        a->iWaitKey = 0;
        a->struInf = *pstruStart;
        a->uiCopied = 0;
        a->iActive = 1;
    } else if (!a->iActive) {
        return 0;
    }
    // The card's own frame length bounds what is copied; a packet past it belongs to no whole frame.
    if (uiLen > a->struInf.uiLen - a->uiCopied) {
        DropFrame(a);
        return 0;
    }
    std::memcpy(a->pucBuf + a->uiCopied, pucData, uiLen);
    a->uiCopied += uiLen;
    if (a->uiCopied < a->struInf.uiLen) return 0;
    // Stray packets after a whole frame are ignored until the next start.
    a->iActive = 0;
    return 1;
}
