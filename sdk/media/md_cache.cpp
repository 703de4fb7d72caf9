// Play frame caches: video and audio rings share one core (reserve, commit, read); regions have their own small
// ring. Lists are append-only and entries are reused, so the producer's walk over readers and the lookups by name
// run without the module mutex; the mutex only serialises creation, destruction and the buffer pool.
#include "media/md_cache.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "quil.h"
#include "transport/nq_core.h"

// Passes frames from a producer to its readers through rings without copying them out. A producer
// reserves space, fills it and commits; a reader gets a pointer into the ring, and that node stays
// protected until the reader's next read moves its offset on. Description nodes travel in the same
// ring and are copied into the write handle by the reader that meets them. Destroyed handles stay
// in their lists for reuse, and Md_PlayCacheDestroy deletes them whether in use or not, so the
// threads using them must have stopped before.
#define MD_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_CACHE", (level), __VA_ARGS__)

namespace {

// The tag is the first byte of a node. Both values differ from 0, which Reserve writes where the
// producer gave up the tail of the ring.
constexpr uint8_t kVideoTag = 0x24;
constexpr uint8_t kAudioTag = 0x25;
constexpr uint32_t kHeadLen = 12;
constexpr uint32_t kVideoBufLen = 4u << 20;
constexpr uint32_t kAudioBufLen = 1u << 20;
constexpr uint32_t kNoMarkOffset = 0xFFFFFFFFu;
// An audio ring has no key frames to start from, so Commit moves its start mark forward once the
// time stamps are more than this far past the last mark.
constexpr uint32_t kAudioMarkGapMs = 10000;
constexpr uint32_t kRgnAfterMs = 200;
// A region write moves its offset by at most 15 bytes: an entry of 8 and an abandoned tail of up
// to 7. With 17 free, the write offset can't land on a read offset, which would make a full ring
// look empty.
constexpr uint32_t kRgnMinFree = 17;
constexpr int kLogEvery = 35;

// Precedes the payload of a node in the ring. Nodes follow each other without padding, so a header
// may lie at an unaligned address and is moved with memcpy.
struct FrameHead {
    uint8_t ucTag;
    uint8_t ucType;
    uint16_t usKind;
    uint32_t uiLen;
    uint32_t uiTimeStamp;
};
static_assert(sizeof(FrameHead) == kHeadLen, "node header is 12 bytes");
static_assert(sizeof(stru_MD_STREAM_INF) == 120, "stream-information node is 120 bytes");

// Count and offset share one 64-bit value so that one atomic load gives a matching pair: count 5
// at offset 100 is 0x0000000500000064.
uint64_t PackMark(uint32_t uiCount, uint32_t uiOffset) { return (static_cast<uint64_t>(uiCount) << 32) | uiOffset; }
uint32_t MarkCount(uint64_t ullMark) { return static_cast<uint32_t>(ullMark >> 32); }
uint32_t MarkOffset(uint64_t ullMark) { return static_cast<uint32_t>(ullMark); }

struct Ring;

}  // namespace

// A reader of a video or audio ring. The read offset is published to the producer, which never writes over it.
struct stru_MD_PLAY_READ_HANDLE {
    std::atomic<uint8_t> ucInUse{0};
    // While set, the reader skips frames until a key frame comes. It belongs to the reader's own
    // thread and is not the ring's flag of the same name.
    uint8_t ucNeedKey = 0;
    uint8_t ucFirstLog = 0;
    // Start of the node handed out last, not its end. The producer measures free space against it,
    // so the payload a caller still holds is not overwritten.
    std::atomic<uint32_t> uiReadOffset{0};
    std::atomic<uint32_t> uiFramesRead{0}; /* read by md_mng beside the reader's own thread */
    // Length of the node handed out last, header included. The next read adds it to the offset,
    // and a flush clears it because the offset then jumps.
    uint32_t uiPendingAdvance = 0;
    std::atomic<Ring *> pstruWriter{nullptr};
    stru_MD_PLAY_READ_HANDLE *pstruNext = nullptr;
};

namespace {

// The part of a write handle the ring protocol needs; the video and audio handles add their descriptions.
struct Ring {
    std::atomic<uint8_t> ucInUse{0};
    // Set while the producer must deliver a key frame; Commit refuses other frame types until
    // then. A flush by one reader sets it for the whole ring.
    std::atomic<uint8_t> ucNeedKey{0};
    uint8_t ucFirstLog = 0;
    uint8_t ucTag = 0;
    // One reservation may be open at a time. This and the reserved length are plain fields, as the
    // producer's calls alone use them once the handle is out.
    bool bReserved = false;
    uint32_t uiReservedLen = 0;
    uint32_t uiChanKey = 0;
    // Frame count and ring offset of the node a new reader starts at (kNoMarkOffset once overwritten).
    std::atomic<uint64_t> ullMark{0};
    uint32_t uiMarkTimeStamp = 0;
    uint32_t uiLastTimeStamp = 0;
    std::atomic<uint32_t> uiCommitted{0};
    std::atomic<uint32_t> uiWriteOffset{0};
    uint32_t uiCapacity = 0;
    std::atomic<uint8_t *> pucBuf{nullptr};
    char acName[36] = {};
    std::mutex mtxInfo;       // the description fields, written by readers of description nodes
    void *pvOwner = nullptr;  // the video or audio write handle this ring belongs to
    Ring *pstruNextRing = nullptr;
};

// One set of lists per cache kind (video, audio).
struct CacheKind {
    CacheKind(const char *pcWhatIn, uint8_t ucTagIn, uint32_t uiBufLenIn, uint32_t uiCapacityIn)
        : pcWhat(pcWhatIn), ucTag(ucTagIn), uiBufLen(uiBufLenIn), uiCapacity(uiCapacityIn) {}
    const char *pcWhat;
    uint8_t ucTag;
    // Bytes allocated for a ring, while uiCapacity is the size the ring arithmetic works with.
    // uiCapacity must not be larger, or nodes would run past the allocation.
    uint32_t uiBufLen;
    uint32_t uiCapacity;
    std::mutex mtx;
    std::atomic<Ring *> pstruWriters{nullptr};
    std::atomic<stru_MD_PLAY_READ_HANDLE *> pstruReaders{nullptr};
    // A pooled buffer stays allocated when its writer is destroyed and is handed to a later one;
    // FreeKind returns the memory.
    struct PoolEntry {
        bool bInUse;
        uint8_t *pucBuf;
    };
    std::vector<PoolEntry> vecPool;
    int iSlowCount = 0;
};

CacheKind g_video("video", kVideoTag, kVideoBufLen, MD_VIDEO_CACHE_CAP);
CacheKind g_audio("audio", kAudioTag, kAudioBufLen, MD_AUDIO_CACHE_CAP);
// Gates the creation of audio write handles. Video handles are created without looking at it.
std::atomic<bool> g_bAudioInit{false};

}  // namespace

struct stru_MD_VPLAY_WRITE_HANDLE {
    Ring struRing;
    uint32_t uiLensType = 0;
    stru_NQ_VIDEO_PARAM struParam{};
    stru_NQ_VIDEO_CIRCLE struCircle{};
    stru_NQ_VIDEO_DISTORTION struDistortion{};
};

struct stru_MD_APLAY_WRITE_HANDLE {
    Ring struRing;
    stru_NQ_AUDIO_PARAM struParam{};
};

namespace {

// GiveWriter clears the in-use flag first and the buffer pointer second, so a reader of a
// destroyed writer fails here and its read returns -1.
bool Usable(const Ring *pstruRing) {
    return pstruRing != nullptr && pstruRing->ucInUse.load(std::memory_order_acquire) != 0 &&
           pstruRing->pucBuf.load(std::memory_order_acquire) != nullptr;
}

// Under the kind's mutex: a free pooled buffer, or a new one; NULL when memory is out.
uint8_t *PoolTake(CacheKind &kind) {
    for (auto &entry : kind.vecPool) {
        if (!entry.bInUse) {
            // An entry without a buffer gets one now; if that fails the entry stays free and can
            // be tried again.
            if (entry.pucBuf == nullptr) entry.pucBuf = static_cast<uint8_t *>(std::malloc(kind.uiBufLen));
            if (entry.pucBuf == nullptr) return nullptr;
            entry.bInUse = true;
            return entry.pucBuf;
        }
    }
    auto *pucBuf = static_cast<uint8_t *>(std::malloc(kind.uiBufLen));
    if (pucBuf == nullptr) return nullptr;
    kind.vecPool.push_back({true, pucBuf});
    return pucBuf;
}

bool PoolGive(CacheKind &kind, const uint8_t *pucBuf) {
    for (auto &entry : kind.vecPool) {
        if (entry.bInUse && entry.pucBuf == pucBuf) {
            entry.bInUse = false;
            return true;
        }
    }
    return false;
}

// Takes a free write handle of type T (or appends one) with a buffer, reset for a new stream; NULL when none.
template <typename T>
T *TakeWriter(CacheKind &kind, const char *pcName, uint32_t uiChanKey) {
    std::lock_guard<std::mutex> lock(kind.mtx);
    T *pstruHandle = nullptr;
    for (Ring *p = kind.pstruWriters.load(std::memory_order_acquire); p != nullptr; p = p->pstruNextRing) {
        // Unused handles are found under the mutex, so two creators can't pick the same one.
        if (p->ucInUse.load(std::memory_order_relaxed) == 0) {
            pstruHandle = static_cast<T *>(p->pvOwner);
            break;
        }
    }
    bool bNew = pstruHandle == nullptr;
    if (bNew) {
        pstruHandle = new (std::nothrow) T();
        if (pstruHandle == nullptr) return nullptr;
    }
    uint8_t *pucBuf = PoolTake(kind);
    if (pucBuf == nullptr) {
        // A reused handle is left in the list, still marked unused, when no buffer can be had. A
        // new one is not linked yet and must be deleted.
        if (bNew) delete pstruHandle;
        return nullptr;
    }
    Ring &ring = pstruHandle->struRing;
    ring.pvOwner = pstruHandle;
    ring.ucTag = kind.ucTag;
    ring.bReserved = false;
    ring.uiReservedLen = 0;
    ring.uiChanKey = uiChanKey;
    // Count 0 at offset 0: a reader made before the first commit waits at the place where the
    // first node will be written.
    ring.ullMark.store(PackMark(0, 0), std::memory_order_relaxed);
    ring.uiMarkTimeStamp = 0;
    ring.uiLastTimeStamp = 0;
    ring.uiCommitted.store(0, std::memory_order_relaxed);
    ring.uiWriteOffset.store(0, std::memory_order_relaxed);
    ring.uiCapacity = kind.uiCapacity;
    ring.ucFirstLog = 1;
    ring.ucNeedKey.store(kind.ucTag == kVideoTag ? 1 : 0, std::memory_order_relaxed);
    std::memset(ring.acName, 0, sizeof(ring.acName));
    // At most 35 characters are copied and the cleared field supplies the terminator. FindWriter
    // compares the same 35, so longer names match by their beginning.
    if (pcName != nullptr) std::strncpy(ring.acName, pcName, sizeof(ring.acName) - 1);
    ring.pucBuf.store(pucBuf, std::memory_order_relaxed);
    // Goes after the resets: FindWriter and the readers take this flag, with acquire, as the sign
    // that the other fields are valid.
    ring.ucInUse.store(1, std::memory_order_release);
    if (bNew) {
        // The handle's own link is set before the handle becomes the list head, as others walk the
        // list without the mutex.
        ring.pstruNextRing = kind.pstruWriters.load(std::memory_order_relaxed);
        kind.pstruWriters.store(&ring, std::memory_order_release);
    }
    return pstruHandle;
}

int GiveWriter(CacheKind &kind, Ring *pstruRing) {
    if (pstruRing == nullptr || pstruRing->ucInUse.load(std::memory_order_acquire) == 0) return -1;
    std::lock_guard<std::mutex> lock(kind.mtx);
    // The buffer is back in the pool while this ring still points to it. The mutex keeps a new
    // writer from taking it until the pointer has been cleared below.
    if (!PoolGive(kind, pstruRing->pucBuf.load(std::memory_order_relaxed))) {
        MD_LOG(QUIL_LOG_ERR, "free %s buff err", kind.pcWhat);
    }
    pstruRing->uiCapacity = 0;
    pstruRing->ucInUse.store(0, std::memory_order_release);
    pstruRing->pucBuf.store(nullptr, std::memory_order_release);
    return 0;
}

Ring *FindWriter(CacheKind &kind, const char *pcName, uint32_t uiChanKey) {
    for (Ring *p = kind.pstruWriters.load(std::memory_order_acquire); p != nullptr; p = p->pstruNextRing) {
        if (p->ucInUse.load(std::memory_order_acquire) != 0 && p->uiChanKey == uiChanKey &&
            std::strncmp(p->acName, pcName != nullptr ? pcName : "", sizeof(p->acName) - 1) == 0) {
            return p;
        }
    }
    return nullptr;
}

// Sets where a reader starts: the writer's mark, or the write offset when the mark has been overwritten.
void StartAtMark(stru_MD_PLAY_READ_HANDLE *pstruReader, Ring *pstruRing, uint64_t ullMark) {
    if (MarkOffset(ullMark) == kNoMarkOffset) {
        // There is nothing older to read, so the reader counts as having read what is committed so
        // far and its backlog starts at zero.
        pstruReader->uiFramesRead = pstruRing->uiCommitted.load(std::memory_order_acquire);
        pstruReader->uiReadOffset.store(pstruRing->uiWriteOffset.load(std::memory_order_acquire),
                                        std::memory_order_seq_cst);
    } else {
        // The mark's count is the number of nodes before the marked one. With a mark count of 5
        // and 8 committed, the first read makes it 6 and reports 2 pending.
        pstruReader->uiFramesRead = MarkCount(ullMark);
        pstruReader->uiReadOffset.store(MarkOffset(ullMark), std::memory_order_seq_cst);
    }
}

stru_MD_PLAY_READ_HANDLE *MakeReader(CacheKind &kind, const char *pcName, uint32_t uiChanKey) {
    Ring *pstruRing = FindWriter(kind, pcName, uiChanKey);
    if (pstruRing == nullptr) {
        MD_LOG(QUIL_LOG_WARN, "can't find write cache %u", uiChanKey);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(kind.mtx);
    stru_MD_PLAY_READ_HANDLE *pstruReader = nullptr;
    for (auto *p = kind.pstruReaders.load(std::memory_order_acquire); p != nullptr; p = p->pstruNext) {
        if (p->ucInUse.load(std::memory_order_relaxed) == 0) {
            pstruReader = p;
            break;
        }
    }
    bool bNew = pstruReader == nullptr;
    if (bNew) {
        pstruReader = new (std::nothrow) stru_MD_PLAY_READ_HANDLE();
        if (pstruReader == nullptr) return nullptr;
    }
    pstruReader->ucNeedKey = kind.ucTag == kVideoTag ? 1 : 0;
    pstruReader->ucFirstLog = 1;
    pstruReader->uiPendingAdvance = 0;
    // Writer and offset are set before the in-use flag, because the producer uses both as soon as
    // it sees the flag.
    pstruReader->pstruWriter.store(pstruRing, std::memory_order_relaxed);
    uint64_t ullMark = pstruRing->ullMark.load(std::memory_order_seq_cst);
    StartAtMark(pstruReader, pstruRing, ullMark);
    pstruReader->ucInUse.store(1, std::memory_order_seq_cst);
    if (bNew) {
        pstruReader->pstruNext = kind.pstruReaders.load(std::memory_order_relaxed);
        kind.pstruReaders.store(pstruReader, std::memory_order_release);
    }
    // The producer drops the mark before it checks the readers: if it dropped it before seeing this reader, the
    // mark's bytes may be going, so start at the write offset instead.
    uint64_t ullAgain = pstruRing->ullMark.load(std::memory_order_seq_cst);
    if (ullAgain != ullMark) StartAtMark(pstruReader, pstruRing, PackMark(0, kNoMarkOffset));
    return pstruReader;
}

uint8_t *Reserve(CacheKind &kind, Ring *pstruRing, uint32_t uiLen) {
    // A second reservation is refused until the first has ended in Commit or Cancel.
    if (pstruRing == nullptr || pstruRing->ucInUse.load(std::memory_order_acquire) == 0 || pstruRing->bReserved) {
        if (pstruRing != nullptr && kind.ucTag == kVideoTag) {
            MD_LOG(QUIL_LOG_WARN, "ChanId[%u] useflag %u PreLen %u", pstruRing->uiChanKey,
                   static_cast<unsigned>(pstruRing->ucInUse.load()), pstruRing->uiReservedLen);
        }
        return nullptr;
    }
    const uint64_t ullCap = pstruRing->uiCapacity;
    const uint64_t ullNode = static_cast<uint64_t>(uiLen) + kHeadLen;
    // A length from a peer near 2^32 must not wrap into a small reservation.
    if (ullNode > ullCap) {
        MD_LOG(QUIL_LOG_ERR_REPEAT, "ChanId[%u] frame len %u beyond the %s cache", pstruRing->uiChanKey, uiLen,
               kind.pcWhat);
        return nullptr;
    }
    const uint32_t uiWrite = pstruRing->uiWriteOffset.load(std::memory_order_relaxed);
    const uint64_t ullRoom = ullCap - uiWrite;
    // A node must lie in one piece. With capacity 1000, offset 900 and a payload of 188, the node
    // of 200 does not fit in the 100 bytes left, so it goes to offset 0 and the need is 300,
    // counting the lost tail.
    const bool bWrap = ullNode > ullRoom;
    const uint64_t ullNeed = bWrap ? ullNode + ullRoom : ullNode;

    // Drop the start mark before looking at the readers, when this node's bytes (or the given-up tail) cover it: a
    // reader made later must not start in overwritten bytes (see MakeReader for the other half).
    uint64_t ullMark = pstruRing->ullMark.load(std::memory_order_relaxed);
    uint32_t uiMark = MarkOffset(ullMark);
    // In that same example a mark at 950 (the tail) or 150 (the new node) is covered, while one at
    // 500 survives.
    bool bCovers = uiMark != kNoMarkOffset && (bWrap ? (uiMark >= uiWrite || uiMark < ullNode)
                                                     : (uiMark >= uiWrite && uiMark < uiWrite + ullNode));
    // The mark of a ring with nothing committed since it was set names the node about to be written there.
    if (bCovers && uiMark == (bWrap ? 0u : uiWrite) &&
        MarkCount(ullMark) == pstruRing->uiCommitted.load(std::memory_order_relaxed)) {
        bCovers = false;
    }

    bool bReaders = false;
    for (auto *p = kind.pstruReaders.load(std::memory_order_acquire); p != nullptr; p = p->pstruNext) {
        if (p->ucInUse.load(std::memory_order_seq_cst) == 0 ||
            p->pstruWriter.load(std::memory_order_relaxed) != pstruRing) {
            continue;
        }
        bReaders = true;
        uint32_t uiRead = p->uiReadOffset.load(std::memory_order_seq_cst);
        // Equal offsets mean an empty ring and give the full capacity. With capacity 1000, write
        // 100 and read 900, 200 bytes are in use and 800 free.
        uint64_t ullFree = ullCap - ((uiWrite - static_cast<uint64_t>(uiRead) + ullCap) % ullCap);
        // Taking exactly the free space is refused as well, because the write offset would then
        // equal the read offset and the full ring would look empty.
        if (ullNeed >= ullFree) {
            if (kind.iSlowCount++ % kLogEvery == 0) {
                if (kind.ucTag == kVideoTag) {
                    MD_LOG(QUIL_LOG_INFO, "ReadNode %p ChanId[%u] read data too slow w %u r %u", static_cast<void *>(p),
                           pstruRing->uiChanKey, uiWrite, uiRead);
                } else {
                    MD_LOG(QUIL_LOG_INFO, "pstReadNode %p ChanId[%u] read data too slow ", static_cast<void *>(p),
                           pstruRing->uiChanKey);
                }
            }
            // One slow reader refuses the node for the whole ring. Neither the mark nor the offset
            // has changed at this point, so the producer can simply try again later.
            return nullptr;
        }
    }
    // Without a reader the producer may run to the end of the buffer but not wrap, so what it
    // wrote since the last wrap stays for a reader that comes later.
    if (!bReaders && bWrap) {
        MD_LOG(QUIL_LOG_WARN, "ChanId[%u] write %s too quck.", pstruRing->uiChanKey, kind.pcWhat);
        return nullptr;
    }
    if (bCovers) {
        pstruRing->ullMark.store(PackMark(0, kNoMarkOffset), std::memory_order_seq_cst);
        // A reader that appeared meanwhile may sit at the mark: check again now that the mark is gone.
        for (auto *p = kind.pstruReaders.load(std::memory_order_acquire); p != nullptr; p = p->pstruNext) {
            if (p->ucInUse.load(std::memory_order_seq_cst) == 0 ||
                p->pstruWriter.load(std::memory_order_relaxed) != pstruRing) {
                continue;
            }
            uint32_t uiRead = p->uiReadOffset.load(std::memory_order_seq_cst);
            // The mark stays dropped after this refusal; new readers start at the write offset
            // until Commit sets another mark.
            if (ullNeed >= ullCap - ((uiWrite - static_cast<uint64_t>(uiRead) + ullCap) % ullCap)) return nullptr;
        }
    }
    uint8_t *pucBuf = pstruRing->pucBuf.load(std::memory_order_relaxed);
    pstruRing->bReserved = true;
    pstruRing->uiReservedLen = uiLen;
    if (!bWrap) return pucBuf + uiWrite + kHeadLen;
    // The zero byte is written before the new offset is published, so a reader that sees the
    // offset move also finds the marker. A Cancel later does not bring the old offset back.
    if (ullRoom != 0) pucBuf[uiWrite] = 0;
    pstruRing->uiWriteOffset.store(0, std::memory_order_release);
    return pucBuf + kHeadLen;
}

// Ends a reservation without publishing it: the write offset was not moved over the node, so no
// reader looks at its bytes.
void Cancel(Ring *pstruRing) {
    if (pstruRing == nullptr) return;
    pstruRing->bReserved = false;
    pstruRing->uiReservedLen = 0;
}

// Writes the header of the reserved node and publishes it (committed count, then write offset).
int Commit(CacheKind &kind, Ring *pstruRing, uint32_t uiLen, uint8_t ucType, uint32_t uiTimeStamp, uint16_t usKind) {
    if (pstruRing == nullptr || pstruRing->ucInUse.load(std::memory_order_acquire) == 0) return -1;
    // The reservation is an upper limit: a shorter frame gives the rest back, since the offset
    // moves by uiLen. After this failure the reservation is still open and has to be cancelled or
    // committed with a length that fits.
    if (!pstruRing->bReserved || uiLen > pstruRing->uiReservedLen) {
        if (kind.ucTag == kVideoTag) {
            MD_LOG(QUIL_LOG_ERR, "ChanId[%u] write  longer than alloc ", pstruRing->uiChanKey);
        } else {
            MD_LOG(QUIL_LOG_ERR, "write len longer than alloc");
        }
        return -1;
    }
    const bool bVideo = kind.ucTag == kVideoTag;
    const bool bNeedKey = bVideo && pstruRing->ucNeedKey.load(std::memory_order_acquire) != 0;
    // The test looks at ucType alone, so a description node must carry the key type too while the
    // ring waits for a key frame. The refused reservation is closed, and the producer can go on
    // with its next frame.
    if (bNeedKey && ucType != MD_FRAME_KEY) {
        MD_LOG(QUIL_LOG_ERR_REPEAT, "ChanId[%u] need Key Frame", pstruRing->uiChanKey);
        Cancel(pstruRing);
        return -1;
    }
    const uint32_t uiWrite = pstruRing->uiWriteOffset.load(std::memory_order_relaxed);
    const uint32_t uiCount = pstruRing->uiCommitted.load(std::memory_order_relaxed);
    FrameHead head{kind.ucTag, static_cast<uint8_t>(bVideo ? ucType : 0), usKind, uiLen, uiTimeStamp};
    std::memcpy(pstruRing->pucBuf.load(std::memory_order_relaxed) + uiWrite, &head, sizeof(head));
    if (bVideo) {
        // The count is taken before this node is added, which is what StartAtMark expects of a
        // mark.
        if (ucType == MD_FRAME_KEY) pstruRing->ullMark.store(PackMark(uiCount, uiWrite), std::memory_order_seq_cst);
    } else if (uiTimeStamp - pstruRing->uiMarkTimeStamp > kAudioMarkGapMs && usKind != MD_NODE_STREAMINF) {
        pstruRing->ullMark.store(PackMark(uiCount, uiWrite), std::memory_order_seq_cst);
        pstruRing->uiMarkTimeStamp = uiTimeStamp;
    }
    pstruRing->uiLastTimeStamp = uiTimeStamp;
    Cancel(pstruRing);
    // The count goes up before the offset, so a reader that sees the new node also finds it
    // counted and its pending number does not fall short.
    pstruRing->uiCommitted.store(uiCount + 1, std::memory_order_release);
    pstruRing->uiWriteOffset.store(uiWrite + uiLen + kHeadLen, std::memory_order_release);
    // A flush on a reader's thread may ask for a key frame again meanwhile; only the request this frame met is
    // cleared.
    uint8_t ucExpected = 1;
    // The exchange succeeds only from 1 to 0 and runs only when this commit had found the request
    // set.
    if (bNeedKey) pstruRing->ucNeedKey.compare_exchange_strong(ucExpected, 0, std::memory_order_acq_rel);
    if (pstruRing->ucFirstLog != 0) {
        pstruRing->ucFirstLog = 0;
        if (bVideo) {
            MD_LOG(QUIL_LOG_INFO, "ChanId[%u] recv first video frame ts[%u] len[%u] tickcnt[%u]", pstruRing->uiChanKey,
                   uiTimeStamp, uiLen, Quil_GetTickCount());
        } else {
            MD_LOG(QUIL_LOG_INFO, " handle %p usrid %u first write data uiTimeStamp %u", static_cast<void *>(pstruRing),
                   pstruRing->uiChanKey, uiTimeStamp);
        }
    }
    return 0;
}

struct ReadOut {
    // Stays NULL unless a frame was delivered; the read functions go by it, not by the result,
    // when they decide whether to fill the caller's outputs.
    uint8_t *pucData;
    uint8_t ucType;
    uint32_t uiTimeStamp;
    uint32_t uiPending;
};

// One read step of either kind. pfunInfo takes a description node's payload into the writer.
template <typename F>
int ReadNode(CacheKind &kind, stru_MD_PLAY_READ_HANDLE *pstruReader, ReadOut &out, F pfunInfo) {
    // Takes one node at most from the ring. The result is the payload length, MD_READ_INFO, 0 when
    // nothing is delivered, or -1 when the reader or its ring is not usable.
    if (pstruReader == nullptr || pstruReader->ucInUse.load(std::memory_order_acquire) == 0) return -1;
    Ring *pstruRing = pstruReader->pstruWriter.load(std::memory_order_acquire);
    if (!Usable(pstruRing)) return -1;
    const bool bVideo = kind.ucTag == kVideoTag;
    const uint32_t uiCap = pstruRing->uiCapacity;
    const uint8_t *pucBuf = pstruRing->pucBuf.load(std::memory_order_acquire);
    out.uiPending = 0;

    // Here the node of the previous call is given up, so the pointer handed out then must not be
    // used once this call is made.
    uint32_t uiRead = pstruReader->uiReadOffset.load(std::memory_order_relaxed) + pstruReader->uiPendingAdvance;
    pstruReader->uiPendingAdvance = 0;
    int iResult = 0;
    FrameHead head{};
    for (int iPass = 0;; ++iPass) {
        const uint32_t uiWrite = pstruRing->uiWriteOffset.load(std::memory_order_acquire);
        // The reader has caught up. Its frame count is set to the committed one, which removes any
        // drift from earlier jumps.
        if (uiRead == uiWrite) {
            pstruReader->uiFramesRead = pstruRing->uiCommitted.load(std::memory_order_acquire);
            pstruReader->uiReadOffset.store(uiRead, std::memory_order_release);
            return 0;
        }
        // The kinds differ on a tail of exactly 12 bytes. It can hold a video node without
        // payload, whereas an audio node of length 0 is rejected below, so audio goes straight to
        // offset 0.
        if (bVideo ? uiRead + kHeadLen > uiCap : uiRead + kHeadLen >= uiCap) {
            uiRead = 0;
            continue;
        }
        std::memcpy(&head, pucBuf + uiRead, sizeof(head));
        bool bBadTag = head.ucTag != kind.ucTag || (!bVideo && head.uiLen == 0);
        // The sum is done in 64 bits, so a damaged length near 2^32 can't wrap and pass as a node
        // inside the ring.
        bool bBadNode = !bBadTag && (head.usKind > MD_NODE_STREAMINF ||
                                     static_cast<uint64_t>(uiRead) + kHeadLen + head.uiLen > uiCap);
        // A wrong tag is taken for the wrap marker on the first pass and away from offset 0. At
        // offset 0 it can't be one and counts as damage.
        if (bBadTag && iPass == 0 && uiRead != 0) {
            // The producer's wrap marker (or the tail it gave up): the next node is at offset 0.
            uiRead = 0;
            if (!bVideo) {
                // Audio stores the new offset and reports nothing this time; its next call reads
                // the node at 0. Video goes round the loop at once.
                pstruReader->uiReadOffset.store(uiRead, std::memory_order_release);
                return 0;
            }
            continue;
        }
        if (bBadTag || bBadNode) {
            // Not a node the producer wrote for this reader: take up at the producer's position.
            MD_LOG(QUIL_LOG_ERR_REPEAT, "ChanId[%u] bad node at %u, read from %u", pstruRing->uiChanKey, uiRead,
                   uiWrite);
            pstruReader->uiFramesRead = pstruRing->uiCommitted.load(std::memory_order_acquire);
            pstruReader->ucNeedKey = bVideo ? 1 : 0;
            pstruReader->uiReadOffset.store(uiWrite, std::memory_order_release);
            return 0;
        }
        break;
    }
    pstruReader->uiPendingAdvance = head.uiLen + kHeadLen;
    // Skipped frames and description nodes are counted too, because Commit counts them; the
    // pending number would grow wrong otherwise.
    pstruReader->uiFramesRead += 1;
    const uint8_t *pucPayload = pucBuf + uiRead + kHeadLen;
    if (head.usKind == MD_NODE_STREAMINF) {
        pfunInfo(pstruRing, pucPayload, head.uiLen);
        iResult = MD_READ_INFO;
    } else if (pstruReader->ucNeedKey != 0 && head.ucType != MD_FRAME_KEY) {
        // A skipped frame gives 0 just like an empty ring, so a result of 0 does not prove that
        // nothing more is waiting.
        iResult = 0;
    } else {
        pstruReader->ucNeedKey = 0;
        if (pstruReader->ucFirstLog != 0) {
            pstruReader->ucFirstLog = 0;
            if (bVideo) {
                MD_LOG(QUIL_LOG_INFO, "read handle %p first read frame tickcnt %u", static_cast<void *>(pstruReader),
                       Quil_GetTickCount());
            } else {
                MD_LOG(QUIL_LOG_INFO, " handle %p usrid %u first read data", static_cast<void *>(pstruReader),
                       pstruRing->uiChanKey);
            }
        }
        // The caller gets the address inside the ring, not a copy. It holds until this reader's
        // next read, flush or destruction.
        out.pucData = const_cast<uint8_t *>(pucPayload);
        out.ucType = head.ucType;
        out.uiTimeStamp = head.uiTimeStamp;
        uint32_t uiCommitted = pstruRing->uiCommitted.load(std::memory_order_acquire);
        // Pending stays 0 when the reader's count is ahead of the committed one, where the
        // subtraction would wrap.
        if (pstruReader->uiFramesRead <= uiCommitted) out.uiPending = uiCommitted - pstruReader->uiFramesRead;
        iResult = static_cast<int>(head.uiLen);
        // A payload of four bytes with stamp 0, a first byte of 00 and a last byte of 01 is
        // reported as MD_READ_INFO, although the frame outputs have been filled.
        if (bVideo && head.uiLen == 4 && head.uiTimeStamp == 0 && pucPayload[0] == 0x00 && pucPayload[3] == 0x01) {
            iResult = MD_READ_INFO;
        }
    }
    // The start of the node is published, not its end; this keeps the producer off the payload
    // until the next read.
    pstruReader->uiReadOffset.store(uiRead, std::memory_order_release);
    return iResult;
}

// Drops the backlog by moving the reader to the write offset. On a video ring it also makes the
// producer wait for a key frame, which affects the other readers of that ring as well.
int Flush(stru_MD_PLAY_READ_HANDLE *pstruReader) {
    if (pstruReader == nullptr || pstruReader->ucInUse.load(std::memory_order_acquire) == 0) return -1;
    Ring *pstruRing = pstruReader->pstruWriter.load(std::memory_order_acquire);
    if (!Usable(pstruRing)) return -1;
    pstruReader->uiPendingAdvance = 0;
    // Frames read follows the jump, so the pending count is the real backlog from here on.
    pstruReader->uiFramesRead = pstruRing->uiCommitted.load(std::memory_order_acquire);
    pstruReader->uiReadOffset.store(pstruRing->uiWriteOffset.load(std::memory_order_acquire),
                                    std::memory_order_release);
    if (pstruRing->ucTag == kVideoTag) pstruRing->ucNeedKey.store(1, std::memory_order_relaxed);
    return 0;
}

void DropReader(CacheKind &kind, stru_MD_PLAY_READ_HANDLE *pstruReader) {
    if (pstruReader == nullptr) return;
    std::lock_guard<std::mutex> lock(kind.mtx);
    // Checked under the mutex, so destroying a reader twice does nothing the second time.
    if (pstruReader->ucInUse.load(std::memory_order_relaxed) == 0) return;
    pstruReader->uiPendingAdvance = 0;
    // From here on the producer no longer counts this reader when it looks for free space.
    pstruReader->ucInUse.store(0, std::memory_order_release);
    pstruReader->pstruWriter.store(nullptr, std::memory_order_release);
    MD_LOG(QUIL_LOG_INFO, "destroy %s read handle %p ", kind.pcWhat, static_cast<void *>(pstruReader));
}

// Deletes handles and buffers without asking whether they are in use, so no thread may still hold
// a handle of this kind.
void FreeKind(CacheKind &kind) {
    std::lock_guard<std::mutex> lock(kind.mtx);
    for (auto *p = kind.pstruReaders.exchange(nullptr); p != nullptr;) {
        auto *pNext = p->pstruNext;
        delete p;
        p = pNext;
    }
    for (Ring *p = kind.pstruWriters.exchange(nullptr); p != nullptr;) {
        // The ring is a member of its owner and goes with it, so the next pointer is read before
        // the delete.
        Ring *pNext = p->pstruNextRing;
        if (kind.ucTag == kVideoTag) {
            delete static_cast<stru_MD_VPLAY_WRITE_HANDLE *>(p->pvOwner);
        } else {
            delete static_cast<stru_MD_APLAY_WRITE_HANDLE *>(p->pvOwner);
        }
        p = pNext;
    }
    for (auto &entry : kind.vecPool) std::free(entry.pucBuf);
    kind.vecPool.clear();
    kind.iSlowCount = 0;
}

// The cast is right for rings of the video list alone; AudioOf is its counterpart for the audio
// list.
stru_MD_VPLAY_WRITE_HANDLE *VideoOf(Ring *pstruRing) {
    return static_cast<stru_MD_VPLAY_WRITE_HANDLE *>(pstruRing->pvOwner);
}
stru_MD_APLAY_WRITE_HANDLE *AudioOf(Ring *pstruRing) {
    return static_cast<stru_MD_APLAY_WRITE_HANDLE *>(pstruRing->pvOwner);
}
// NULL handles become NULL rings, which Reserve, Cancel, Commit and GiveWriter all check, so the
// public functions need no test of their own.
Ring *RingOf(stru_MD_VPLAY_WRITE_HANDLE *p) { return p != nullptr ? &p->struRing : nullptr; }
Ring *RingOf(stru_MD_APLAY_WRITE_HANDLE *p) { return p != nullptr ? &p->struRing : nullptr; }

}  // namespace

/* ---- video ---- */

stru_MD_VPLAY_WRITE_HANDLE *Md_VideoPlayCreatWriteHandle(const char *pcName, uint32_t uiChanKey,
                                                         const stru_NQ_VIDEO_PARAM *pstruParam) {
    auto *pstruHandle = TakeWriter<stru_MD_VPLAY_WRITE_HANDLE>(g_video, pcName, uiChanKey);
    if (pstruHandle == nullptr) {
        MD_LOG(QUIL_LOG_ERR, "no video write handle for %u", uiChanKey);
        return nullptr;
    }
    {
        // The handle can already be found by name here, so its description is set under the lock.
        // A reused handle still holds the previous stream's values, which is why the parts without
        // an argument are cleared.
        std::lock_guard<std::mutex> lock(pstruHandle->struRing.mtxInfo);
        pstruHandle->uiLensType = 0;
        pstruHandle->struCircle = {};
        pstruHandle->struDistortion = {};
        pstruHandle->struParam = pstruParam != nullptr ? *pstruParam : stru_NQ_VIDEO_PARAM{};
    }
    MD_LOG(QUIL_LOG_INFO, "creat video write handle %p usrid %u w %u h %u", static_cast<void *>(pstruHandle), uiChanKey,
           pstruHandle->struParam.uiWidth, pstruHandle->struParam.uiHeight);
    return pstruHandle;
}

int Md_VideoPlaySetExtInfo(stru_MD_VPLAY_WRITE_HANDLE *pstruHandle, uint32_t uiLensType,
                           const stru_NQ_VIDEO_CIRCLE *pstruCircle, const stru_NQ_VIDEO_DISTORTION *pstruDistortion) {
    if (pstruHandle == nullptr || pstruHandle->struRing.ucInUse.load(std::memory_order_acquire) == 0) return -1;
    std::lock_guard<std::mutex> lock(pstruHandle->struRing.mtxInfo);
    // The lens type is written on each call, while a NULL circle or distortion keeps what is
    // stored.
    pstruHandle->uiLensType = uiLensType;
    if (pstruCircle != nullptr) pstruHandle->struCircle = *pstruCircle;
    if (pstruDistortion != nullptr) pstruHandle->struDistortion = *pstruDistortion;
    return 0;
}

// A buffer from here has to end in Md_VideoPlaySetFrameInfo or Md_VideoPlayCancelFrameBuff; until
// then further requests return NULL.
uint8_t *Md_VideoPlayGetFrameBuff(stru_MD_VPLAY_WRITE_HANDLE *pstruHandle, uint32_t uiLen) {
    return Reserve(g_video, RingOf(pstruHandle), uiLen);
}

void Md_VideoPlayCancelFrameBuff(stru_MD_VPLAY_WRITE_HANDLE *pstruHandle) { Cancel(RingOf(pstruHandle)); }

int Md_VideoPlaySetFrameInfo(stru_MD_VPLAY_WRITE_HANDLE *pstruHandle, uint32_t uiLen, uint8_t ucType,
                             uint32_t uiTimeStamp, uint16_t usKind) {
    return Commit(g_video, RingOf(pstruHandle), uiLen, ucType, uiTimeStamp, usKind);
}

int Md_VideoPlayDestroyWriteHandle(stru_MD_VPLAY_WRITE_HANDLE *pstruHandle) {
    if (GiveWriter(g_video, RingOf(pstruHandle)) != 0) return -1;
    // The handle may still be read after GiveWriter because its memory stays in the list.
    MD_LOG(QUIL_LOG_INFO, "destroy video write handle %p usrid %u", static_cast<void *>(pstruHandle),
           pstruHandle->struRing.uiChanKey);
    return 0;
}

stru_MD_PLAY_READ_HANDLE *Md_VideoPlayCreatReadHandle(const char *pcName, uint32_t uiChanKey) {
    stru_MD_PLAY_READ_HANDLE *pstruReader = MakeReader(g_video, pcName, uiChanKey);
    if (pstruReader != nullptr) {
        MD_LOG(QUIL_LOG_INFO, "creat video read handle %p uiUsrId %u", static_cast<void *>(pstruReader), uiChanKey);
    }
    return pstruReader;
}

int Md_VideoPlayReadFrame(stru_MD_PLAY_READ_HANDLE *pstruReader, uint8_t **ppucData, uint8_t *pucType,
                          uint32_t *puiTimeStamp, uint32_t *puiPending) {
    ReadOut out{};
    if (puiPending != nullptr) *puiPending = 0;
    int iResult = ReadNode(g_video, pstruReader, out, [](Ring *pstruRing, const uint8_t *pucPayload, uint32_t uiLen) {
        // A node too short for the structure is ignored, but it is consumed all the same and the
        // caller still gets MD_READ_INFO.
        if (uiLen < sizeof(stru_MD_STREAM_INF)) return;
        stru_MD_STREAM_INF struInf;
        std::memcpy(&struInf, pucPayload, sizeof(struInf));
        stru_MD_VPLAY_WRITE_HANDLE *pstruHandle = VideoOf(pstruRing);
        std::lock_guard<std::mutex> lock(pstruRing->mtxInfo);
        // The values land in the write handle, so readers of the same ring share one description,
        // and it changes when any of them passes such a node.
        pstruHandle->uiLensType = struInf.uiLensType;
        pstruHandle->struCircle = struInf.struCircle;
        pstruHandle->struParam = struInf.struVideo;
        pstruHandle->struDistortion = struInf.struDistortion;
    });
    if (out.pucData != nullptr) {
        if (ppucData != nullptr) *ppucData = out.pucData;
        if (pucType != nullptr) *pucType = out.ucType;
        if (puiTimeStamp != nullptr) *puiTimeStamp = out.uiTimeStamp;
        if (puiPending != nullptr) *puiPending = out.uiPending;
    }
    return iResult;
}

int Md_VideoPlayGetExtInfo(stru_MD_PLAY_READ_HANDLE *pstruReader, uint32_t *puiLensType,
                           stru_NQ_VIDEO_PARAM *pstruParam, stru_NQ_VIDEO_CIRCLE *pstruCircle,
                           stru_NQ_VIDEO_DISTORTION *pstruDistortion) {
    if (pstruReader == nullptr || pstruReader->ucInUse.load(std::memory_order_acquire) == 0) return -1;
    Ring *pstruRing = pstruReader->pstruWriter.load(std::memory_order_acquire);
    if (!Usable(pstruRing)) return -1;
    stru_MD_VPLAY_WRITE_HANDLE *pstruHandle = VideoOf(pstruRing);
    std::lock_guard<std::mutex> lock(pstruRing->mtxInfo);
    if (puiLensType != nullptr) *puiLensType = pstruHandle->uiLensType;
    if (pstruParam != nullptr) *pstruParam = pstruHandle->struParam;
    if (pstruCircle != nullptr) *pstruCircle = pstruHandle->struCircle;
    if (pstruDistortion != nullptr) *pstruDistortion = pstruHandle->struDistortion;
    return 0;
}

int Md_VideoPlayFlushReadHandle(stru_MD_PLAY_READ_HANDLE *pstruReader) { return Flush(pstruReader); }

void Md_VideoPlayDestroyReadHandle(stru_MD_PLAY_READ_HANDLE *pstruReader) { DropReader(g_video, pstruReader); }

/* ---- audio ---- */

stru_MD_APLAY_WRITE_HANDLE *Md_AudioPlayCreatWriteHandle(const char *pcName, uint32_t uiChanKey,
                                                         const stru_NQ_AUDIO_PARAM *pstruParam) {
    // Fails until Md_PlayCacheInit has run, and again once Md_PlayCacheDestroy has started.
    if (!g_bAudioInit.load(std::memory_order_acquire)) return nullptr;
    auto *pstruHandle = TakeWriter<stru_MD_APLAY_WRITE_HANDLE>(g_audio, pcName, uiChanKey);
    if (pstruHandle == nullptr) {
        MD_LOG(QUIL_LOG_ERR, "no audio write handle for %u", uiChanKey);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(pstruHandle->struRing.mtxInfo);
        pstruHandle->struParam = pstruParam != nullptr ? *pstruParam : stru_NQ_AUDIO_PARAM{};
    }
    MD_LOG(QUIL_LOG_INFO, "creat audio write handle %p usrid %u ", static_cast<void *>(pstruHandle), uiChanKey);
    return pstruHandle;
}

uint8_t *Md_AudioPlayGetFrameBuff(stru_MD_APLAY_WRITE_HANDLE *pstruHandle, uint32_t uiLen) {
    return Reserve(g_audio, RingOf(pstruHandle), uiLen);
}

void Md_AudioPlayCancelFrameBuff(stru_MD_APLAY_WRITE_HANDLE *pstruHandle) { Cancel(RingOf(pstruHandle)); }

int Md_AudioPlaySetFrameInfo(stru_MD_APLAY_WRITE_HANDLE *pstruHandle, uint32_t uiLen, uint32_t uiTimeStamp,
                             uint16_t usKind) {
    return Commit(g_audio, RingOf(pstruHandle), uiLen, 0, uiTimeStamp, usKind);
}

int MD_AudioPlayFreeMemBuff(stru_MD_APLAY_WRITE_HANDLE *pstruHandle) {
    // A NULL or already freed handle is skipped, and the result is 0 in each case.
    if (pstruHandle != nullptr && pstruHandle->struRing.ucInUse.load(std::memory_order_acquire) != 0 &&
        GiveWriter(g_audio, RingOf(pstruHandle)) == 0) {
        MD_LOG(QUIL_LOG_INFO, "destroy audio write handle %p usrid %u", static_cast<void *>(pstruHandle),
               pstruHandle->struRing.uiChanKey);
    }
    return 0;
}

stru_MD_PLAY_READ_HANDLE *Md_AudioPlayCreatReadHandle(const char *pcName, uint32_t uiChanKey) {
    stru_MD_PLAY_READ_HANDLE *pstruReader = MakeReader(g_audio, pcName, uiChanKey);
    if (pstruReader != nullptr) {
        MD_LOG(QUIL_LOG_INFO, "creat read handle %p usrid %u ", static_cast<void *>(pstruReader), uiChanKey);
    }
    return pstruReader;
}

int Md_AudioPlayReadFrame(stru_MD_PLAY_READ_HANDLE *pstruReader, uint8_t **ppucData, uint32_t *puiTimeStamp,
                          uint32_t *puiPending) {
    // A missing output pointer gives -2, apart from the -1 of an unusable reader; the video call
    // instead accepts NULL outputs.
    if (ppucData == nullptr || puiTimeStamp == nullptr || puiPending == nullptr) return -2;
    ReadOut out{};
    *puiPending = 0;
    int iResult = ReadNode(g_audio, pstruReader, out, [](Ring *pstruRing, const uint8_t *pucPayload, uint32_t uiLen) {
        if (uiLen < sizeof(stru_NQ_AUDIO_PARAM)) return;
        std::lock_guard<std::mutex> lock(pstruRing->mtxInfo);
        std::memcpy(&AudioOf(pstruRing)->struParam, pucPayload, sizeof(stru_NQ_AUDIO_PARAM));
    });
    if (out.pucData != nullptr) {
        *ppucData = out.pucData;
        *puiTimeStamp = out.uiTimeStamp;
        *puiPending = out.uiPending;
    }
    return iResult;
}

int Md_AudioPlayGetParam(stru_MD_PLAY_READ_HANDLE *pstruReader, stru_NQ_AUDIO_PARAM *pstruParam) {
    if (pstruReader == nullptr || pstruParam == nullptr || pstruReader->ucInUse.load(std::memory_order_acquire) == 0) {
        return -1;
    }
    Ring *pstruRing = pstruReader->pstruWriter.load(std::memory_order_acquire);
    if (!Usable(pstruRing)) return -1;
    std::lock_guard<std::mutex> lock(pstruRing->mtxInfo);
    *pstruParam = AudioOf(pstruRing)->struParam;
    return 0;
}

int Md_AudioPlayFlushReadHandle(stru_MD_PLAY_READ_HANDLE *pstruReader) { return Flush(pstruReader); }

void Md_AudioPlayDestroyReadHandle(stru_MD_PLAY_READ_HANDLE *pstruReader) { DropReader(g_audio, pstruReader); }

/* ---- regions ---- */

struct stru_MD_RGN_WRITE_HANDLE {
    std::atomic<uint8_t> ucInUse{0};
    char acName[64] = {};
    uint32_t uiChanKey = 0;
    std::atomic<uint32_t> uiWriteOffset{0};
    uint32_t uiCapacity = MD_RGN_CACHE_CAP;
    // The ring lies inside the handle, so a region writer needs no pooled buffer and its reuse
    // can't fail for lack of one.
    uint8_t aucBuf[MD_RGN_CACHE_CAP] = {};
    int iFullCount = 0;
    stru_MD_RGN_WRITE_HANDLE *pstruNext = nullptr;
};

struct stru_MD_RGN_READ_HANDLE {
    std::atomic<uint8_t> ucInUse{0};
    std::atomic<uint32_t> uiReadOffset{0};
    std::atomic<stru_MD_RGN_WRITE_HANDLE *> pstruWriter{nullptr};
    stru_MD_RGN_READ_HANDLE *pstruNext = nullptr;
};

namespace {

// Guarded by the video mutex, as the region caches belong to the video streams.
std::atomic<stru_MD_RGN_WRITE_HANDLE *> g_pstruRgnWriters{nullptr};
std::atomic<stru_MD_RGN_READ_HANDLE *> g_pstruRgnReaders{nullptr};

// The stored name may fill its 64 bytes without a terminator, so the comparison is bounded by 64,
// as are the log formats.
bool SameRgnName(const char *pcA, const char *pcB) { return std::strncmp(pcA, pcB != nullptr ? pcB : "", 64) == 0; }

}  // namespace

stru_MD_RGN_WRITE_HANDLE *Md_RgnPlayCreatWriteHandle(const char *pcName, uint32_t uiChanKey) {
    std::lock_guard<std::mutex> lock(g_video.mtx);
    stru_MD_RGN_WRITE_HANDLE *pstruHandle = nullptr;
    for (auto *p = g_pstruRgnWriters.load(std::memory_order_acquire); p != nullptr; p = p->pstruNext) {
        if (p->ucInUse.load(std::memory_order_relaxed) == 0) {
            pstruHandle = p;
            break;
        }
    }
    bool bNew = pstruHandle == nullptr;
    if (bNew) {
        pstruHandle = new (std::nothrow) stru_MD_RGN_WRITE_HANDLE();
        if (pstruHandle == nullptr) return nullptr;
    }
    // The caller's field is 64 bytes; a shorter text is not read past its end.
    std::memset(pstruHandle->acName, 0, sizeof(pstruHandle->acName));
    if (pcName != nullptr) std::memcpy(pstruHandle->acName, pcName, strnlen(pcName, sizeof(pstruHandle->acName)));
    pstruHandle->uiChanKey = uiChanKey;
    pstruHandle->uiWriteOffset.store(0, std::memory_order_relaxed);
    pstruHandle->iFullCount = 0;
    pstruHandle->ucInUse.store(1, std::memory_order_release);
    if (bNew) {
        pstruHandle->pstruNext = g_pstruRgnWriters.load(std::memory_order_relaxed);
        g_pstruRgnWriters.store(pstruHandle, std::memory_order_release);
    }
    MD_LOG(QUIL_LOG_INFO, "creat region write handle %p peerid %.64s chanid %u", static_cast<void *>(pstruHandle),
           pstruHandle->acName, uiChanKey);
    return pstruHandle;
}

// Stores one 8-byte pair of time stamp and value. If a reader is too far behind, the pair is
// dropped and the caller is not told.
void Md_RgnPlayWriteNode(stru_MD_RGN_WRITE_HANDLE *pstruHandle, uint32_t uiTimeStamp, uint32_t uiValue) {
    if (pstruHandle == nullptr || pstruHandle->ucInUse.load(std::memory_order_acquire) == 0) return;
    const uint32_t uiCap = pstruHandle->uiCapacity;
    uint32_t uiWrite = pstruHandle->uiWriteOffset.load(std::memory_order_relaxed);
    for (auto *p = g_pstruRgnReaders.load(std::memory_order_acquire); p != nullptr; p = p->pstruNext) {
        if (p->ucInUse.load(std::memory_order_acquire) == 0 ||
            p->pstruWriter.load(std::memory_order_relaxed) != pstruHandle) {
            continue;
        }
        uint32_t uiRead = p->uiReadOffset.load(std::memory_order_acquire);
        if (uiCap - ((uiWrite - uiRead + uiCap) % uiCap) < kRgnMinFree) {
            if (pstruHandle->iFullCount++ % kLogEvery == 0) MD_LOG(QUIL_LOG_WARN, "region cache full");
            return;
        }
    }
    // No marker is needed at the wrap: the reader makes the same test on its own offset and so
    // jumps at the same place.
    if (uiWrite + 8 > uiCap) uiWrite = 0;
    uint32_t auiEntry[2] = {uiTimeStamp, uiValue};
    std::memcpy(pstruHandle->aucBuf + uiWrite, auiEntry, sizeof(auiEntry));
    pstruHandle->uiWriteOffset.store(uiWrite + 8, std::memory_order_release);
}

void Md_RgnPlayWriteDestroy(stru_MD_RGN_WRITE_HANDLE *pstruHandle) {
    if (pstruHandle == nullptr) return;
    std::lock_guard<std::mutex> lock(g_video.mtx);
    // Readers keep their pointer to this handle; their reads return -1 once the flag is 0.
    pstruHandle->ucInUse.store(0, std::memory_order_release);
    MD_LOG(QUIL_LOG_INFO, "region write handle %p detroyed ok", static_cast<void *>(pstruHandle));
}

stru_MD_RGN_READ_HANDLE *Md_RgnPlayCreatReadHandle(const char *pcName, uint32_t uiChanKey) {
    stru_MD_RGN_WRITE_HANDLE *pstruWriter = nullptr;
    for (auto *p = g_pstruRgnWriters.load(std::memory_order_acquire); p != nullptr; p = p->pstruNext) {
        if (p->ucInUse.load(std::memory_order_acquire) != 0 && p->uiChanKey == uiChanKey &&
            SameRgnName(p->acName, pcName)) {
            pstruWriter = p;
            break;
        }
    }
    if (pstruWriter == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(g_video.mtx);
    stru_MD_RGN_READ_HANDLE *pstruReader = nullptr;
    for (auto *p = g_pstruRgnReaders.load(std::memory_order_acquire); p != nullptr; p = p->pstruNext) {
        if (p->ucInUse.load(std::memory_order_relaxed) == 0) {
            pstruReader = p;
            break;
        }
    }
    bool bNew = pstruReader == nullptr;
    if (bNew) {
        pstruReader = new (std::nothrow) stru_MD_RGN_READ_HANDLE();
        if (pstruReader == nullptr) return nullptr;
    }
    pstruReader->pstruWriter.store(pstruWriter, std::memory_order_relaxed);
    // A region reader starts at the write offset, so it gets values written after its creation and
    // no older ones.
    pstruReader->uiReadOffset.store(pstruWriter->uiWriteOffset.load(std::memory_order_acquire),
                                    std::memory_order_relaxed);
    pstruReader->ucInUse.store(1, std::memory_order_release);
    if (bNew) {
        pstruReader->pstruNext = g_pstruRgnReaders.load(std::memory_order_relaxed);
        g_pstruRgnReaders.store(pstruReader, std::memory_order_release);
    }
    MD_LOG(QUIL_LOG_INFO, "region creat read handle %p peerid %.64s chanid %u", static_cast<void *>(pstruReader),
           pstruWriter->acName, uiChanKey);
    return pstruReader;
}

// Takes the entries up to 200 ms past uiTimeStamp and gives the value of the last one. With
// entries at 1000, 1100 and 1300, a call for 1050 returns that of 1100; a later call for 1100
// returns that of 1300. When no entry is due the result is -1 and *puiValue is left alone.
int Md_RgnPlayReadNode(stru_MD_RGN_READ_HANDLE *pstruReader, uint32_t uiTimeStamp, uint32_t *puiValue) {
    if (pstruReader == nullptr || puiValue == nullptr || pstruReader->ucInUse.load(std::memory_order_acquire) == 0) {
        return -1;
    }
    stru_MD_RGN_WRITE_HANDLE *pstruWriter = pstruReader->pstruWriter.load(std::memory_order_acquire);
    if (pstruWriter == nullptr || pstruWriter->ucInUse.load(std::memory_order_acquire) == 0) return -1;
    const uint32_t uiCap = pstruWriter->uiCapacity;
    uint32_t uiRead = pstruReader->uiReadOffset.load(std::memory_order_relaxed);
    int iResult = -1;
    for (;;) {
        const uint32_t uiWrite = pstruWriter->uiWriteOffset.load(std::memory_order_acquire);
        if (uiRead == uiWrite) break;
        if (uiRead + 8 > uiCap) {
            uiRead = 0;
            // The producer has wrapped without writing yet, or stands at the start, so there is
            // nothing to read at offset 0.
            if (uiWrite == 0) break;
            continue;
        }
        uint32_t auiEntry[2];
        std::memcpy(auiEntry, pstruWriter->aucBuf + uiRead, sizeof(auiEntry));
        // The first comparison guards the unsigned subtraction, which would wrap for an entry
        // older than the requested time. The entry that stops the loop is not consumed and is
        // looked at again by the next call.
        if (auiEntry[0] > uiTimeStamp && auiEntry[0] - uiTimeStamp > kRgnAfterMs) break;
        *puiValue = auiEntry[1];
        uiRead += 8;
        iResult = 0;
    }
    pstruReader->uiReadOffset.store(uiRead, std::memory_order_release);
    return iResult;
}

void Md_RgnPlayReadDestroy(stru_MD_RGN_READ_HANDLE *pstruReader) {
    if (pstruReader == nullptr) return;
    std::lock_guard<std::mutex> lock(g_video.mtx);
    pstruReader->uiReadOffset.store(0, std::memory_order_relaxed);
    pstruReader->pstruWriter.store(nullptr, std::memory_order_relaxed);
    pstruReader->ucInUse.store(0, std::memory_order_release);
    MD_LOG(QUIL_LOG_INFO, "region read handle %p detroyed ok", static_cast<void *>(pstruReader));
}

/* ---- module life ---- */

int Md_PlayCacheInit(void) {
    g_bAudioInit.store(true, std::memory_order_release);
    return 0;
}

void Md_PlayCacheDestroy(void) {
    // Cleared first, so that an audio writer requested from now on is refused while the lists are
    // being freed.
    g_bAudioInit.store(false, std::memory_order_release);
    FreeKind(g_video);
    FreeKind(g_audio);
    // Taken after FreeKind because that function locks the same mutex itself, and a std::mutex
    // must not be locked twice by one thread.
    std::lock_guard<std::mutex> lock(g_video.mtx);
    for (auto *p = g_pstruRgnReaders.exchange(nullptr); p != nullptr;) {
        auto *pNext = p->pstruNext;
        delete p;
        p = pNext;
    }
    for (auto *p = g_pstruRgnWriters.exchange(nullptr); p != nullptr;) {
        auto *pNext = p->pstruNext;
        delete p;
        p = pNext;
    }
    MD_LOG(QUIL_LOG_INFO, "cache task destroy ok");
}

// ---- fill and flow of a reader (pacing) ----

int Md_PlayReaderFill(const stru_MD_PLAY_READ_HANDLE *pstruReader) {
    if (pstruReader == nullptr || pstruReader->ucInUse.load(std::memory_order_acquire) == 0) return -1;
    const Ring *pstruRing = pstruReader->pstruWriter.load(std::memory_order_acquire);
    if (!Usable(pstruRing) || pstruRing->uiCapacity == 0) return -1;
    const uint64_t ullCap = pstruRing->uiCapacity;
    const uint64_t ullWrite = pstruRing->uiWriteOffset.load(std::memory_order_acquire);
    const uint64_t ullRead = pstruReader->uiReadOffset.load(std::memory_order_acquire);
    // Whole percent, rounded down: capacity 1000, write 100 and read 900 give 20. The node handed
    // out last still counts as filled, as the read offset stands at its start.
    return static_cast<int>(((ullWrite - ullRead + ullCap) % ullCap) * 100 / ullCap);
}

uint32_t Md_PlayReaderFrameCount(const stru_MD_PLAY_READ_HANDLE *pstruReader) {
    if (pstruReader == nullptr || pstruReader->ucInUse.load(std::memory_order_acquire) == 0) return 0;
    const Ring *pstruRing = pstruReader->pstruWriter.load(std::memory_order_acquire);
    // Counts the nodes committed since the writer was created, description nodes included; it
    // tells nothing about how far this reader has come.
    return Usable(pstruRing) ? pstruRing->uiCommitted.load(std::memory_order_acquire) : 0;
}

uint32_t Md_PlayReaderFramesRead(const stru_MD_PLAY_READ_HANDLE *pstruReader) {
    if (pstruReader == nullptr || pstruReader->ucInUse.load(std::memory_order_acquire) == 0) return 0;
    return pstruReader->uiFramesRead.load(std::memory_order_relaxed);
}

int Md_PlayReaderStartAt(stru_MD_PLAY_READ_HANDLE *pstruReader, const stru_MD_PLAY_READ_HANDLE *pstruAt) {
    if (pstruReader == nullptr || pstruAt == nullptr || pstruReader->ucInUse.load(std::memory_order_acquire) == 0 ||
        pstruAt->ucInUse.load(std::memory_order_acquire) == 0 ||
        pstruReader->pstruWriter.load(std::memory_order_acquire) !=
            pstruAt->pstruWriter.load(std::memory_order_acquire)) {
        return -1;
    }
    // Both readers must belong to the same ring, since an offset has no meaning in another. The
    // pending step is cleared because the copied offset is already the start of a node: the one
    // pstruAt was given last, or its position when it has caught up.
    pstruReader->uiPendingAdvance = 0;
    pstruReader->uiFramesRead.store(pstruAt->uiFramesRead.load(std::memory_order_relaxed), std::memory_order_relaxed);
    pstruReader->uiReadOffset.store(pstruAt->uiReadOffset.load(std::memory_order_acquire), std::memory_order_release);
    return 0;
}
