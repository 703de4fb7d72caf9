// The capture caches for talk audio and locally encoded video.
//
// One writer thread (the application's capture thread) appends nodes and trims the chain; reader threads (the
// push channels' senders) walk it. Walking, holding and releasing take no lock. What keeps a reader's node alive is
// its hold flag, and a reader takes a new node only in ways that leave the writer no window to recycle it:
// - through the next link of a node it holds, checking after setting its hold that the link still points there
//   (the writer cuts a link before it looks at the holds of the nodes behind it);
// - at the newest key-frame start or the newest frame, checking after setting its hold that the node is still
//   that one (the writer never trims either, and changes them before it looks at the old ones' holds).
// Everything else on a node is written before the node is linked in and read after its link was seen.
#include "media/md_capture.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "account/acc_store.h"
#include "nimbal.h"
#include "nimbal_cfg.h"
#include "quil.h"

#define MD_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_CACHE", (level), __VA_ARGS__)

namespace {

using Node = stru_MD_CAP_NODE;

constexpr uint8_t kAudioTag = 0x25;
constexpr uint8_t kVideoTag = 0x24;
constexpr uint32_t kPoolStep = 100;
constexpr uint32_t kAudioLimit = 350;
constexpr uint32_t kMaxUnits = 32;
constexpr uint8_t kVideoFrameEnd = 0x05;
constexpr uint8_t kVideoUnitFirst = 0x02;
constexpr uint8_t kVideoUnitLast = 0x01;
constexpr uint8_t kG711Piece = 0x10;

// Free nodes, used by the writer only (and by the destroy steps).
struct Pool {
    std::vector<Node *> free;
    uint32_t uiTotal = 0;

    Node *Pop(const void *pvOwner, bool bVideo) {
        if (free.empty()) {
            for (uint32_t i = 0; i < kPoolStep; ++i) {
                Node *n = new (std::nothrow) Node();
                if (n == nullptr) break;
                free.push_back(n);
                uiTotal += 1;
            }
            if (free.empty()) return nullptr;
            if (bVideo) {
                MD_LOG(QUIL_LOG_INFO, "increase  vpool %p total size %u ", pvOwner, uiTotal);
            } else {
                MD_LOG(QUIL_LOG_INFO, "inc Apool %p totalsize %u ", pvOwner, uiTotal);
            }
        }
        Node *n = free.back();
        free.pop_back();
        n->ucTag = 0;
        n->ucRetry = 0;
        n->ucCut = 0;
        n->usLen = 0;
        n->ucFlags = 0;
        n->pstruNext = nullptr;
        n->pstruFirst = nullptr;
        n->usNodesLeft = 0;
        n->uiRemain = 0;
        n->uiNalLen = 0;
        n->usHeadroom = MD_CAP_HEADROOM;
        for (auto &h : n->aucHold) h.store(0, std::memory_order_relaxed);
        return n;
    }
    void Push(Node *n) {
        n->ucTag = 0;
        n->pstruNext.store(nullptr);
        free.push_back(n);
    }
    // Frees free nodes down to uiKeep.
    void Shrink(uint32_t uiKeep) {
        while (free.size() > uiKeep) {
            delete free.back();
            free.pop_back();
            uiTotal -= 1;
        }
    }
    void FreeAll() {
        for (Node *n : free) delete n;
        free.clear();
        uiTotal = 0;
    }
};

struct Cache;

// A reader. The writer reads pCur and pLast of readers in use (a forced clear keeps their holds).
struct Reader {
    std::atomic<bool> bInUse{false};
    bool bFirstLogged = false;
    uint8_t ucIndex = 0;
    uint32_t uiId = 0;
    uint32_t uiStream = 0;
    int iMode = 0;  // 1: the last node is released when the next one comes
    std::atomic<Node *> pCur{nullptr};
    std::atomic<Node *> pLast{nullptr};
    std::atomic<bool> bLastDone{false};  // mode 0: the packet let go of the last node
    Cache *pCache = nullptr;
    bool bNeedKey = false;
    int iRetry = 0;
    int iStartMode = 0;
    uint32_t uiPolls = 61000;
};

struct TwoCache {
    bool bInUse = false;
    uint16_t usChecks = 0;
    Node *pHead = nullptr;
};

struct Cache {
    bool bVideo = false;
    uint32_t uiId = 0;      // microphone id, or camera id
    uint32_t uiStream = 0;  // video
    // Audio.
    std::atomic<uint8_t> ucFirstWrite{0};
    std::atomic<uint32_t> uiEnabled{0};
    stru_NQ_AUDIO_PARAM struAudio{};
    Node *pStart = nullptr;  // writer only
    // Video.
    std::atomic<bool> bNeedKey{true};
    std::atomic<bool> bRestart{false};
    std::atomic<uint8_t> ucEncoding{0};
    uint16_t usWriteCount = 3000;
    uint32_t uiSoftLimit = 400, uiHardLimit = 800;
    uint32_t uiWidth = 0, uiHeight = 0;
    std::atomic<Node *> pKeyStart{nullptr};
    // Both.
    uint16_t usReaders = 0;  // under the kind's reader mutex
    uint16_t usNextSeq = 0;
    uint32_t uiTimeStamp = 0;
    Pool pool;
    uint32_t uiCount = 0;
    std::atomic<Node *> pHead{nullptr};
    std::atomic<Node *> pTail{nullptr};
    std::list<TwoCache> two;
};

// One kind (audio or video): its caches, its 80 reader records and the mutex of reader creation and destruction.
struct Kind {
    std::mutex mtx;  // readers, cache creation
    std::list<std::unique_ptr<Cache>> caches;
    Reader readers[MD_CAP_READERS];
    uint32_t uiRecords = 0;  // reader records handed out so far (indices in creation order)
    uint32_t uiTotal = 0;    // readers in use
};

Kind g_audio;
Kind g_video;
std::atomic<bool> g_bReady{false};
std::atomic<void (*)(int)> g_pfunSwitch{nullptr};

uint8_t Tag(const Cache *c) { return c->bVideo ? kVideoTag : kAudioTag; }
Kind &KindOf(bool bVideo) { return bVideo ? g_video : g_audio; }

bool Held(const Node *n) {
    for (const auto &h : n->aucHold) {
        if (h.load() != 0) return true;
    }
    return false;
}
void Hold(Reader *r, Node *n) { n->aucHold[r->ucIndex].store(1); }
void Unhold(Reader *r, Node *n) {
    if (n != nullptr) n->aucHold[r->ucIndex].store(0);
}
bool Follows(const Node *pNext, const Node *pPrev) {
    uint16_t us = pNext->usSeq.load();
    return us == static_cast<uint16_t>(pPrev->usSeq.load() + 1) || us == 0;
}
bool IsKeyStart(const Node *n) { return (n->ucFlags & MD_CAP_FLAG_START) != 0 && (n->ucFlags >> 4) == 1; }

// The node behind one the reader holds, held, or NULL (none, or the link was cut meanwhile).
Node *HoldNext(Reader *r, Node *n) {
    Node *m = n->pstruNext.load();
    if (m == nullptr) return nullptr;
    Hold(r, m);
    if (n->pstruNext.load() != m) {
        Unhold(r, m);
        return nullptr;
    }
    return m;
}

// True for the last node of a run moved to a second cache: no node will follow it. (Comparing with the tail would
// not tell: a reader may reach a node through its link before the node becomes the tail.)
bool Detached(const Node *n) { return n->ucCut.load() != 0; }

// The first node of the newest frame, held, or NULL.
Node *HoldNewestFrame(Reader *r, Cache *c) {
    Node *t = c->pTail.load();
    if (t == nullptr) return nullptr;
    Node *f = t->pstruFirst;
    Hold(r, f);
    Node *t2 = c->pTail.load();
    if (t2 == nullptr || t2->pstruFirst != f) {
        // A newer frame came meanwhile: its first node is as good, and the same check holds for it.
        Unhold(r, f);
        if (t2 == nullptr) return nullptr;
        f = t2->pstruFirst;
        Hold(r, f);
        Node *t3 = c->pTail.load();
        if (t3 == nullptr || t3->pstruFirst != f) {
            Unhold(r, f);
            return nullptr;
        }
    }
    return f;
}

// The newest key-frame start, held, or NULL.
Node *HoldKeyStart(Reader *r, Cache *c) {
    Node *k = c->pKeyStart.load();
    if (k == nullptr) return nullptr;
    Hold(r, k);
    if (c->pKeyStart.load() != k) {
        Unhold(r, k);
        return nullptr;
    }
    return k;
}

// ---- writer side ----

void Append(Cache *c, Node *n) {
    n->usSeq.store(c->usNextSeq++);
    n->ucTag.store(Tag(c));
    Node *t = c->pTail.load();
    if (t == nullptr) {
        c->pHead.store(n);
    } else {
        t->pstruNext.store(n);
    }
    c->pTail.store(n);
    c->uiCount += 1;
}

// Returns the chain's head node to the pool (the caller checked it is not held).
void DropHead(Cache *c) {
    Node *h = c->pHead.load();
    Node *next = h->pstruNext.load();
    c->pHead.store(next);
    if (next == nullptr) c->pTail.store(nullptr);
    if (c->pStart == h) c->pStart = nullptr;
    c->uiCount -= 1;
    c->pool.Push(h);
}

// Detaches the chain from the head up to and including pCut into a second cache.
void Detach(Cache *c, Node *pCut, uint32_t uiNodes) {
    TwoCache *e = nullptr;
    for (auto &t : c->two) {
        if (!t.bInUse) {
            e = &t;
            break;
        }
    }
    if (e == nullptr) {
        c->two.emplace_front();
        e = &c->two.front();
    }
    e->bInUse = true;
    e->usChecks = 0;
    e->pHead = c->pHead.load();
    Node *next = pCut->pstruNext.load();
    // The mark, then the cut: a reader that finds no link behind pCut knows it was cut, and a reader taking the node
    // behind pCut checks the link after setting its hold.
    pCut->ucCut.store(1);
    pCut->pstruNext.store(nullptr);
    c->pHead.store(next);
    c->uiCount -= uiNodes;
    for (Node *n = e->pHead; n != nullptr; n = n->pstruNext.load()) {
        if (n == c->pStart) c->pStart = nullptr;
        if (n == c->pKeyStart.load()) c->pKeyStart.store(nullptr);
    }
}

bool IsReaderPosition(Kind &k, const Node *n) {
    for (uint32_t i = 0; i < k.uiRecords && i < MD_CAP_READERS; ++i) {
        Reader &r = k.readers[i];
        if (r.bInUse.load() && (r.pCur.load() == n || r.pLast.load() == n)) return true;
    }
    return false;
}

// Second caches: front nodes nobody holds go back to the pool; a front node held past the check threshold loses
// every hold but that of a reader standing on it.
void ReleaseTwo(Cache *c, uint16_t usThreshold, int iCap) {
    Kind &k = KindOf(c->bVideo);
    for (auto &e : c->two) {
        if (!e.bInUse) continue;
        if (e.usChecks++ > usThreshold && e.pHead != nullptr) {
            if (c->bVideo) {
                MD_LOG(QUIL_LOG_WARN, "two cache read time too long  cnt %u data node %p", e.usChecks, e.pHead);
            } else {
                MD_LOG(QUIL_LOG_WARN, "audio two cache read time too long %u ", e.usChecks);
            }
            if (!IsReaderPosition(k, e.pHead)) {
                for (auto &h : e.pHead->aucHold) h.store(0);
            } else if (c->bVideo) {
                MD_LOG(QUIL_LOG_WARN, "handle [%p] read may err now %p last %p, datalen %u", c, e.pHead,
                       e.pHead->pstruNext.load(), e.pHead->usLen);
            }
            e.usChecks = 0;
        }
        int iReleased = 0;
        while (e.pHead != nullptr && !Held(e.pHead)) {
            if (iCap > 0 && iReleased >= iCap) {
                MD_LOG(QUIL_LOG_WARN, "audio two cache %p may err", &e);
                break;
            }
            Node *n = e.pHead;
            e.pHead = n->pstruNext.load();
            c->pool.Push(n);
            e.usChecks = 0;
            iReleased += 1;
        }
        if (e.pHead == nullptr) e.bInUse = false;
    }
}

// Every node back to the pool, second caches included (only when no reader holds any: under the reader mutex,
// before a first reader takes a position).
void ClearAll(Cache *c) {
    for (auto &e : c->two) {
        while (e.pHead != nullptr) {
            Node *n = e.pHead;
            e.pHead = n->pstruNext.load();
            c->pool.Push(n);
        }
        e.bInUse = false;
    }
    Node *n = c->pHead.load();
    c->pHead.store(nullptr);
    c->pTail.store(nullptr);
    while (n != nullptr) {
        Node *next = n->pstruNext.load();
        c->pool.Push(n);
        n = next;
    }
    c->uiCount = 0;
    c->pStart = nullptr;
    c->pKeyStart.store(nullptr);
}

void FreeCache(Cache *c) {
    ClearAll(c);
    c->pool.FreeAll();
}

Cache *FindOrCreate(bool bVideo, uint32_t uiId, uint32_t uiStream) {
    Kind &k = KindOf(bVideo);
    for (auto &c : k.caches) {
        if (c->uiId == uiId && c->uiStream == uiStream) return c.get();
    }
    auto c = std::make_unique<Cache>();
    c->bVideo = bVideo;
    c->uiId = uiId;
    c->uiStream = uiStream;
    if (bVideo) {
        uint32_t w = 640, h = 480;
        if (const stru_NQ_STREAM_NODE *s = Cfg_GetLocalStreamNode(uiStream)) {
            if (s->Width != 0 && s->Height != 0) {
                w = s->Width;
                h = s->Height;
            }
        }
        c->uiWidth = w;
        c->uiHeight = h;
        c->uiSoftLimit = std::max<uint32_t>(400, static_cast<uint32_t>(uint64_t{w} * h / 1440));
        int iAbility = Quil_SysGetDeviceAbility();
        c->uiHardLimit = iAbility == 0   ? c->uiSoftLimit * 2
                         : iAbility == 1 ? c->uiSoftLimit * 5 / 4
                                         : c->uiSoftLimit;
        c->bNeedKey = true;
    } else {
        if (const ST_NQ_AUDIO_NODE *a = Cfg_GetLocalCamStreamInf()) {
            c->struAudio.uiEncType = a->EncType;
            c->struAudio.uiSampleRate = a->SampleRate;
            c->struAudio.uiChannel = a->Channel;
            c->struAudio.uiDepth = a->Depth;
        }
        MD_LOG(QUIL_LOG_INFO, "audio write buff micid %u creat ok ", uiId);
    }
    k.caches.push_back(std::move(c));
    return k.caches.back().get();
}

Cache *WriteInit(bool bVideo, uint32_t uiId, uint32_t uiStream) {
    std::lock_guard<std::mutex> lock(KindOf(bVideo).mtx);
    return FindOrCreate(bVideo, uiId, uiStream);
}

// ---- audio ----

void AudioTrim(Cache *c) {
    if (c->uiCount < kAudioLimit - 100) return;
    ReleaseTwo(c, 100, 62);
    bool bHeldHead = false;
    while (c->uiCount >= 200) {
        Node *h = c->pHead.load();
        if (h == c->pStart) break;
        if (Held(h)) {
            bHeldHead = true;
            break;
        }
        DropHead(c);
    }
    if (!bHeldHead || c->uiCount <= kAudioLimit) return;
    int iCountdown = 10;
    uint32_t uiWalked = 0;
    Node *t = c->pTail.load();
    for (Node *n = c->pHead.load(); n != nullptr && n != t; n = n->pstruNext.load()) {
        uiWalked += 1;
        if (Held(n)) iCountdown = 10;
        if ((n->ucFlags & MD_CAP_FLAG_END) == 0) continue;
        if (iCountdown == 1 || uiWalked > 40) {
            Detach(c, n, uiWalked);
            return;
        }
        iCountdown -= 1;
    }
}

// Appends one frame of uiLen bytes as nodes of at most 320 bytes. bG711: every piece a frame of its own.
void AudioPack(Cache *c, const uint8_t *p, uint32_t uiLen, bool bG711) {
    const uint32_t uiNodes = (uiLen + MD_CAP_AUDIO_PAYLOAD - 1) / MD_CAP_AUDIO_PAYLOAD;
    Node *pFirst = nullptr;
    for (uint32_t i = 0; i < uiNodes; ++i) {
        Node *n = c->pool.Pop(c, false);
        if (n == nullptr) return;  // the rest of the frame is dropped
        const uint32_t uiOff = i * MD_CAP_AUDIO_PAYLOAD;
        const uint32_t uiPiece = std::min<uint32_t>(MD_CAP_AUDIO_PAYLOAD, uiLen - uiOff);
        std::memcpy(n->aucData + MD_CAP_HEADROOM, p + uiOff, uiPiece);
        n->usLen = static_cast<uint16_t>(uiPiece);
        n->uiTimeStamp = c->uiTimeStamp;
        if (bG711) {
            n->ucFlags = MD_CAP_FLAG_START | MD_CAP_FLAG_END | kG711Piece;
            n->usNodesLeft = 1;
            n->uiRemain = uiPiece;
            n->pstruFirst = n;
        } else {
            if (pFirst == nullptr) pFirst = n;
            n->ucFlags = static_cast<uint8_t>((i == 0 ? MD_CAP_FLAG_START : 0) |
                                              (i + 1 == uiNodes ? MD_CAP_FLAG_END : 0));
            n->usNodesLeft = static_cast<uint16_t>(uiNodes - i);
            n->uiRemain = uiLen - uiOff;
            n->pstruFirst = pFirst;
        }
        const bool bStart = (n->ucFlags & MD_CAP_FLAG_START) != 0;
        if (bStart && (c->uiCount % 50 == 0 || c->pStart == nullptr)) c->pStart = n;
        Append(c, n);
    }
}

// ---- video ----

void VideoTrim(Cache *c) {
    if (c->uiCount < c->uiSoftLimit) return;
    ReleaseTwo(c, 40, 0);
    Node *k = c->pKeyStart.load();
    for (;;) {
        Node *h = c->pHead.load();
        Node *t = c->pTail.load();
        if (h == nullptr || h == k || h->pstruFirst == t->pstruFirst) return;  // the newest frame stays
        if (Held(h)) break;
        DropHead(c);
    }
    if (c->uiCount <= c->uiHardLimit) return;
    Node *t = c->pTail.load();
    uint32_t uiWalked = 0;
    for (Node *n = c->pHead.load(); n != nullptr && n != t; n = n->pstruNext.load()) {
        uiWalked += 1;
        if (n == k) return;  // the newest key frame is never detached
        if ((n->ucFlags & kVideoFrameEnd) == kVideoFrameEnd) {
            Detach(c, n, uiWalked);
            return;
        }
    }
}

struct Unit {
    const uint8_t *p;
    uint32_t uiLen;
};

// Finds the NAL units of an Annex-B frame (00 00 01 start codes; zero bytes in front of a start code belong to
// none); at most 32, the last one then runs to the frame's end. Gives the frame type: 1 after an IDR unit, 0 after
// a non-IDR slice, 2 when neither came.
uint32_t SplitUnits(const uint8_t *p, uint32_t uiLen, Unit *units, uint8_t *pucType) {
    uint32_t n = 0;
    *pucType = 2;
    for (uint32_t i = 0; i + 3 < uiLen; ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
        if (n == kMaxUnits) break;
        if (n > 0) {
            uint32_t uiEnd = i;
            while (uiEnd > 0 && p + uiEnd > units[n - 1].p && p[uiEnd - 1] == 0) uiEnd -= 1;
            units[n - 1].uiLen = static_cast<uint32_t>(p + uiEnd - units[n - 1].p);
        }
        units[n].p = p + i + 3;
        units[n].uiLen = 0;
        const uint8_t ucNal = p[i + 3] & 0x1f;
        if (ucNal == 5) *pucType = 1;
        if (ucNal == 1) *pucType = 0;
        n += 1;
        i += 2;
    }
    if (n > 0) units[n - 1].uiLen = static_cast<uint32_t>(p + uiLen - units[n - 1].p);
    return n;
}

void VideoPack(Cache *c, const Unit *units, uint32_t uiUnits, uint8_t ucType) {
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    uint32_t uiNodes = 0, uiBytes = 0;
    for (uint32_t u = 0; u < uiUnits; ++u) {
        uiNodes += (units[u].uiLen + 4 + MD_CAP_VIDEO_PAYLOAD - 1) / MD_CAP_VIDEO_PAYLOAD;
        uiBytes += units[u].uiLen + 4;
    }
    Node *pFirst = nullptr;
    uint32_t uiDone = 0, uiNode = 0;
    for (uint32_t u = 0; u < uiUnits; ++u) {
        const uint32_t uiUnitLen = units[u].uiLen + 4;
        for (uint32_t uiOff = 0; uiOff < uiUnitLen;) {
            Node *n = c->pool.Pop(c, true);
            if (n == nullptr) {
                MD_LOG(QUIL_LOG_ERR_REPEAT, "video  malloc pool node err ");
                return;
            }
            const uint32_t uiPiece = std::min<uint32_t>(MD_CAP_VIDEO_PAYLOAD, uiUnitLen - uiOff);
            uint8_t *d = n->aucData + MD_CAP_HEADROOM;
            // The piece in the unit-with-start-code's bytes [uiOff, uiOff + uiPiece).
            for (uint32_t b = 0; b < uiPiece; ++b) {
                const uint32_t uiAt = uiOff + b;
                d[b] = uiAt < 4 ? kStart[uiAt] : units[u].p[uiAt - 4];
            }
            if (pFirst == nullptr) pFirst = n;
            uint8_t ucFlags = static_cast<uint8_t>(ucType << 4);
            if (uiNode == 0) ucFlags |= MD_CAP_FLAG_START;
            if (uiOff == 0) {
                ucFlags |= kVideoUnitFirst;
                n->uiNalLen = uiUnitLen;
            }
            if (uiOff + uiPiece == uiUnitLen) ucFlags |= kVideoUnitLast;
            if (uiNode + 1 == uiNodes) ucFlags |= kVideoFrameEnd;
            n->ucFlags = ucFlags;
            n->usLen = static_cast<uint16_t>(uiPiece);
            n->uiTimeStamp = c->uiTimeStamp;
            n->usNodesLeft = static_cast<uint16_t>(uiNodes - uiNode);
            n->uiRemain = uiBytes - uiDone;
            n->pstruFirst = pFirst;
            Append(c, n);
            if (uiNode == 0 && ucType == 1) {
                c->pKeyStart.store(n);
                c->bNeedKey = false;
            }
            uiDone += uiPiece;
            uiOff += uiPiece;
            uiNode += 1;
        }
    }
}

int VideoLocalWriteFrame(Cache *c, const uint8_t *p, uint32_t uiLen, uint32_t uiTs, uint8_t ucHint) {
    if (p == nullptr || uiLen <= 4) {
        MD_LOG(QUIL_LOG_ERR_REPEAT, "recv FrameLen %u err ", uiLen);
        return -1;
    }
    VideoTrim(c);
    Unit units[kMaxUnits];
    uint8_t ucType = 2;
    const uint32_t uiUnits = SplitUnits(p, uiLen, units, &ucType);
    if (uiUnits == 0) {
        MD_LOG(QUIL_LOG_ERR_REPEAT, "find nula err ");
        return 0;
    }
    if (ucType == 2) ucType = static_cast<uint8_t>(ucHint & 0x0f);
    if (c->bNeedKey && ucType != 1) {
        MD_LOG(QUIL_LOG_INFO_REPEAT, "video cache need Iframe");
        return 0;
    }
    c->uiTimeStamp = uiTs;
    VideoPack(c, units, uiUnits, ucType);
    if (c->bRestart.exchange(false)) MD_LOG(QUIL_LOG_INFO, "video cache %p first write frame ", c);
    return 0;
}

// ---- readers ----

Reader *AsReader(stru_MD_CAP_READ_HANDLE *h) { return reinterpret_cast<Reader *>(h); }
stru_MD_CAP_READ_HANDLE *AsHandle(Reader *r) { return reinterpret_cast<stru_MD_CAP_READ_HANDLE *>(r); }

bool Valid(Reader *r, bool bVideo) {
    if (r == nullptr || !r->bInUse.load()) return false;
    Kind &k = KindOf(bVideo);
    return r >= k.readers && r < k.readers + MD_CAP_READERS;
}

// A free reader record (its index fixed by its place), or NULL at 80 readers. Under the kind's mutex.
Reader *TakeRecord(Kind &k) {
    if (k.uiTotal >= MD_CAP_READERS) return nullptr;
    for (uint32_t i = 0; i < MD_CAP_READERS; ++i) {
        Reader &r = k.readers[i];
        if (i >= k.uiRecords) {
            k.uiRecords = i + 1;
            r.ucIndex = static_cast<uint8_t>(i);
        }
        if (r.bInUse.load()) continue;
        r.bFirstLogged = false;
        r.iMode = 0;
        r.pCur = nullptr;
        r.pLast = nullptr;
        r.bNeedKey = false;
        r.iRetry = 0;
        r.uiPolls = 61000;
        k.uiTotal += 1;
        return &r;
    }
    return nullptr;
}

// Forgets the last node. A mode-1 reader still held it; a mode-0 reader sent it in place and holds it until both
// the packet let go of it and the reader moved on, so that the link it waits on stays valid.
void ForgetLast(Reader *r) {
    Node *l = r->pLast.exchange(nullptr);
    if (l == nullptr) return;
    const bool bDone = r->bLastDone.exchange(false);
    if (r->iMode == 1 || bDone) Unhold(r, l);
}

stru_MD_CAP_READ_HANDLE *AudioCreatReadHandle(uint32_t uiMicId) {
    void (*pfunSwitch)(int) = nullptr;
    Reader *r = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_audio.mtx);
        r = TakeRecord(g_audio);
        if (r == nullptr) {
            MD_LOG(QUIL_LOG_WARN, "audio read handle full %u", g_audio.uiTotal);
            return nullptr;
        }
        Cache *c = FindOrCreate(false, uiMicId, 0);
        r->pCache = c;
        r->uiId = uiMicId;
        if (c->usReaders == 0) {
            c->uiEnabled = 1;
            c->ucFirstWrite = 1;
            pfunSwitch = g_pfunSwitch.load();
        } else if (c->ucFirstWrite.load() == 0) {
            r->pCur = HoldNewestFrame(r, c);
        }
        c->usReaders += 1;
        r->bInUse = true;
        MD_LOG(QUIL_LOG_INFO, "creat audio read handle %p Camid = %u readcnt %u total %u", r, uiMicId, c->usReaders,
               g_audio.uiTotal);
    }
    if (pfunSwitch != nullptr) pfunSwitch(1);
    return AsHandle(r);
}

stru_MD_CAP_NODE *AudioGetCurData(stru_MD_CAP_READ_HANDLE *h) {
    Reader *r = AsReader(h);
    if (!Valid(r, false)) return nullptr;
    Cache *c = r->pCache;
    if (Node *cur = r->pCur.load()) {
        if (cur->ucTag.load() == kAudioTag) return cur;
        Unhold(r, r->pCur.exchange(nullptr));
        ForgetLast(r);
        MD_LOG(QUIL_LOG_WARN, "Audio [%p] data err send data from New frame ", r);
        return nullptr;
    }
    Node *l = r->pLast.load();
    if (l == nullptr) {
        if (c->ucFirstWrite.load() != 0) return nullptr;
        Node *f = HoldNewestFrame(r, c);
        r->pCur = f;
        return f;
    }
    Node *n = HoldNext(r, l);
    if (n != nullptr) {
        l->ucRetry = 0;
        if (!Follows(n, l)) {
            Unhold(r, n);
            ForgetLast(r);
            MD_LOG(QUIL_LOG_WARN, "audio [%p] Find Data Err ", r);
            return nullptr;
        }
        r->pCur = n;
        ForgetLast(r);
        return n;
    }
    if (Detached(l) && ++l->ucRetry > 3) ForgetLast(r);  // no next node will come
    return nullptr;
}

// Moves a reader past its current node. bRelease: the node was copied out and is let go of.
void Advance(Reader *r, bool bRelease) {
    Cache *c = r->pCache;
    Node *cur = r->pCur.load();
    if (cur == nullptr) return;
    if (!r->bFirstLogged) {
        r->bFirstLogged = true;
        if (c->bVideo) {
            MD_LOG(QUIL_LOG_INFO, "ptReadNode [%p] read first video frame timestamp %u", r, cur->uiTimeStamp);
        } else if ((cur->ucFlags & kG711Piece) != 0) {
            MD_LOG(QUIL_LOG_INFO, "ptReadNode [%p] read first audio frame timestamp %u", r, cur->uiTimeStamp);
        } else {
            MD_LOG(QUIL_LOG_INFO, "ptReadNode [%p] read first audio frame ", r);
        }
    }
    Node *n = HoldNext(r, cur);
    if (n != nullptr) {
        r->pCur = n;
        if (bRelease) Unhold(r, cur);
        return;
    }
    // At the end of the chain: caught up, the next poll takes what follows.
    if (!Detached(cur)) {
        r->iMode = bRelease ? 1 : 0;
        r->bLastDone = false;
        r->pLast = cur;
        r->pCur = nullptr;
        return;
    }
    // Detached: no node follows this one any more.
    if (bRelease) Unhold(r, cur);
    if (!c->bVideo) {
        Node *f = HoldNewestFrame(r, c);
        r->pCur = f;
        MD_LOG(QUIL_LOG_INFO, "audio [%p] from two cache shift %p cur list tail ", r, f);
        return;
    }
    Node *k = HoldKeyStart(r, c);
    if (k != nullptr && static_cast<int16_t>(k->usSeq.load() - cur->usSeq.load()) > 0) {
        r->pCur = k;
        r->bNeedKey = false;
        return;
    }
    Unhold(r, k);
    Node *f = HoldNewestFrame(r, c);
    r->pCur = f;
    r->bNeedKey = f == nullptr || !IsKeyStart(f);
    MD_LOG(QUIL_LOG_INFO, "video %p send two cache end need Iframe %d ", r, r->bNeedKey ? 1 : 0);
}

void SetNodeUsedEx(Reader *r, bool bVideo, Node *n) {
    if (!Valid(r, bVideo) || n == nullptr) return;
    if (n->ucTag.load() != (bVideo ? kVideoTag : kAudioTag)) {
        MD_LOG(QUIL_LOG_WARN, bVideo ? "video data node err" : "audio data node err");
    }
    if (n == r->pLast.load()) {
        // The reader still waits on this node's link: the hold goes when it moves on.
        r->bLastDone = true;
        if (r->pLast.load() == n || !r->bLastDone.exchange(false)) return;
    }
    Unhold(r, n);
}

int DestroyReader(Reader *r, bool bVideo) {
    Kind &k = KindOf(bVideo);
    void (*pfunSwitch)(int) = nullptr;
    {
        std::lock_guard<std::mutex> lock(k.mtx);
        if (!Valid(r, bVideo)) return -1;
        Unhold(r, r->pCur.exchange(nullptr));
        Unhold(r, r->pLast.exchange(nullptr));
        Cache *c = r->pCache;
        r->bInUse = false;
        k.uiTotal -= 1;
        c->usReaders -= 1;
        if (c->usReaders == 0) {
            if (bVideo) {
                c->ucEncoding = 0;
            } else {
                c->uiEnabled = 0;
                pfunSwitch = g_pfunSwitch.load();
            }
        }
        if (bVideo) {
            MD_LOG(QUIL_LOG_INFO, "destroy video read handle %p rsv read cnt %u", r, k.uiTotal);
        } else {
            MD_LOG(QUIL_LOG_INFO, " audio read handle %p mic %d delete ok ", r, static_cast<int>(r->uiId));
        }
    }
    if (pfunSwitch != nullptr) pfunSwitch(0);
    return 0;
}

stru_MD_CAP_READ_HANDLE *VideoCreatReadHandle(uint32_t uiCamId, uint32_t uiStream, int iStartMode) {
    if (uiCamId != 0 || uiStream >= 2) return nullptr;
    std::lock_guard<std::mutex> lock(g_video.mtx);
    Reader *r = TakeRecord(g_video);
    if (r == nullptr) {
        MD_LOG(QUIL_LOG_WARN, "video read handle full %u", g_video.uiTotal);
        return nullptr;
    }
    Cache *c = FindOrCreate(true, uiCamId, uiStream);
    r->pCache = c;
    r->uiId = uiCamId;
    r->uiStream = uiStream;
    r->iStartMode = iStartMode;
    if (c->usReaders == 0 && c->ucEncoding.exchange(1) == 0) {
        c->bNeedKey = true;
        c->bRestart = true;
        c->pKeyStart.store(nullptr);
    }
    Node *s = nullptr;
    if (iStartMode == 0 || iStartMode == 1) s = HoldKeyStart(r, c);
    if (s == nullptr && iStartMode >= 0 && iStartMode <= 2) {
        s = HoldNewestFrame(r, c);
        // Mode 0 without a key frame starts at the newest node: the newest frame's first one is as good for a
        // reader that needs a key frame anyway.
    }
    r->pCur = s;
    r->bNeedKey = s == nullptr || !IsKeyStart(s);
    c->usReaders += 1;
    r->bInUse = true;
    MD_LOG(QUIL_LOG_INFO, "creat cam %u %u read handle %p need key frame %u readcnt %u quality %u", uiCamId, uiStream,
           r, r->bNeedKey ? 1u : 0u, c->usReaders, c->uiWidth * c->uiHeight);
    return AsHandle(r);
}

// Without a position: the newest key-frame start, else wait for one.
Node *VideoGetFirstData(Reader *r) {
    Node *k = HoldKeyStart(r, r->pCache);
    if (k == nullptr) {
        r->bNeedKey = true;
        return nullptr;
    }
    MD_LOG(QUIL_LOG_INFO, "%p video send data restart", r);
    r->pCur = k;
    r->bNeedKey = false;
    return k;
}

stru_MD_CAP_NODE *VideoGetOneNode(stru_MD_CAP_READ_HANDLE *h) {
    Reader *r = AsReader(h);
    if (!Valid(r, true)) return nullptr;
    Cache *c = r->pCache;
    if (++r->uiPolls > 50000) {
        MD_LOG(QUIL_LOG_INFO, "%p read data ", r);
        r->uiPolls = 0;
    }
    Node *l = r->pLast.load();
    if (r->pCur.load() == nullptr && l != nullptr) {
        Node *n = HoldNext(r, l);
        if (n != nullptr && Follows(n, l)) {
            r->pCur = n;
            r->iRetry = 0;
            ForgetLast(r);
        } else if (n != nullptr) {
            MD_LOG(QUIL_LOG_WARN, "[%p] video send data [%u] err seq %u nest seq %u so send data from I frame ", r,
                   l->uiTimeStamp, l->usSeq.load(), n->usSeq.load());
            Unhold(r, n);
            ForgetLast(r);
            r->bNeedKey = true;
            return nullptr;
        } else {
            if (!Detached(l) || ++r->iRetry < 5) return nullptr;
            r->iRetry = 0;
            ForgetLast(r);
            Node *f = HoldNewestFrame(r, c);
            r->pCur = f;
            r->bNeedKey = f == nullptr || !IsKeyStart(f);
        }
    }
    Node *cur = r->pCur.load();
    if (cur == nullptr && r->pLast.load() == nullptr) cur = VideoGetFirstData(r);
    if (cur == nullptr) return nullptr;
    if (cur->ucTag.load() != kVideoTag) {
        MD_LOG(QUIL_LOG_WARN, " [%p] read video data buff =err so send data from I frame ", r);
        Unhold(r, r->pCur.exchange(nullptr));
        ForgetLast(r);
        r->bNeedKey = true;
        return nullptr;
    }
    while (r->bNeedKey) {
        if (IsKeyStart(cur)) {
            r->bNeedKey = false;
            break;
        }
        Node *n = HoldNext(r, cur);
        if (n == nullptr) {
            if (Detached(cur) && ++r->iRetry >= 5) {  // nothing comes after it
                Unhold(r, r->pCur.exchange(nullptr));
                r->iRetry = 0;
            }
            return nullptr;
        }
        Unhold(r, cur);
        r->pCur = n;
        cur = n;
    }
    return cur;
}

int MediaCaptureReady() { return g_bReady.load() ? 1 : 0; }

void DestroyKind(bool bVideo) {
    Kind &k = KindOf(bVideo);
    std::lock_guard<std::mutex> lock(k.mtx);
    for (uint32_t i = 0; i < MD_CAP_READERS; ++i) {
        k.readers[i].bInUse = false;
        k.readers[i].pCur = nullptr;
        k.readers[i].pLast = nullptr;
    }
    for (auto &c : k.caches) FreeCache(c.get());
    k.caches.clear();
    k.uiTotal = 0;
    k.uiRecords = 0;
}

}  // namespace

void Md_CaptureInit(void) {
    stru_MD_CAPTURE_SLOTS s{};
    s.pfunAudioCreatReadHandle = AudioCreatReadHandle;
    s.pfunAudioGetCurData = AudioGetCurData;
    s.pfunAudioSetNodeUsed = [](stru_MD_CAP_READ_HANDLE *h) {
        if (Valid(AsReader(h), false)) Advance(AsReader(h), true);
    };
    s.pfunAudioShiftNextNode = [](stru_MD_CAP_READ_HANDLE *h) {
        if (Valid(AsReader(h), false)) Advance(AsReader(h), false);
    };
    s.pfunAudioSetNodeUsedEx = [](stru_MD_CAP_READ_HANDLE *h, stru_MD_CAP_NODE *n) {
        SetNodeUsedEx(AsReader(h), false, n);
    };
    s.pfunAudioDestroyReadHandle = [](stru_MD_CAP_READ_HANDLE *h) { return DestroyReader(AsReader(h), false); };
    s.pfunVideoCreatReadHandle = VideoCreatReadHandle;
    s.pfunVideoGetOneNode = VideoGetOneNode;
    s.pfunVideoSetNodeUsed = [](stru_MD_CAP_READ_HANDLE *h) {
        if (Valid(AsReader(h), true)) Advance(AsReader(h), true);
    };
    s.pfunVideoShiftNextNode = [](stru_MD_CAP_READ_HANDLE *h) {
        if (Valid(AsReader(h), true)) Advance(AsReader(h), false);
    };
    s.pfunVideoSetNodeUsedEx = [](stru_MD_CAP_READ_HANDLE *h, stru_MD_CAP_NODE *n) {
        SetNodeUsedEx(AsReader(h), true, n);
    };
    s.pfunVideoDestroyReadHandle = [](stru_MD_CAP_READ_HANDLE *h) { return DestroyReader(AsReader(h), true); };
    MdCapture_FillSlots(&s);
    g_bReady = true;
}

void Md_AuidoDestroy(void) {
    g_bReady = false;
    stru_MD_CAPTURE_SLOTS empty{};
    MdCapture_FillSlots(&empty);
    DestroyKind(false);
    MD_LOG(QUIL_LOG_INFO, "audio destroy ok");
}

void Md_VideoDestroy(void) {
    g_bReady = false;
    stru_MD_CAPTURE_SLOTS empty{};
    MdCapture_FillSlots(&empty);
    DestroyKind(true);
}

bool Md_CaptureReady(void) { return MediaCaptureReady() != 0; }

void Md_SetPushAudioSwitchCb(void (*pfunCb)(int iOn)) { g_pfunSwitch = pfunCb; }

int MD_AudioLocalWriteFrame(const uint8_t *pucData, uint32_t uiLen, uint32_t uiTimeStamp) {
    if (pucData == nullptr) return -2;
    if (!g_bReady.load()) return 0;
    Cache *c = WriteInit(false, 0, 0);
    if (c->uiEnabled.load() == 0) return 0;
    const bool bFirst = c->ucFirstWrite.load() != 0;
    if (bFirst) {
        // The first reader came: what was kept before it is of no use to it.
        std::lock_guard<std::mutex> lock(g_audio.mtx);
        ClearAll(c);
        c->pool.Shrink(kPoolStep);
        MD_LOG(QUIL_LOG_INFO, "clear Apool %p  node size %u ", c, c->pool.uiTotal);
    }
    c->uiTimeStamp = uiTimeStamp;
    AudioTrim(c);
    const bool bG711 = c->struAudio.uiEncType == 2 || c->struAudio.uiEncType == 4;
    AudioPack(c, pucData, uiLen, bG711);
    if (bFirst) {
        if (bG711) {
            MD_LOG(QUIL_LOG_INFO, "audio first write data timestamp %u", uiTimeStamp);
        } else {
            MD_LOG(QUIL_LOG_INFO, "audio first write data ");
        }
        c->ucFirstWrite = 0;  // readers take positions from here on
    }
    return 0;
}

int MD_VideoWriteFrame(uint32_t uiStream, const uint8_t *pucData, uint32_t uiLen, uint32_t uiTimeStamp,
                       uint8_t ucTypeHint) {
    if (!g_bReady.load()) return -2;
    Cache *c = WriteInit(true, 0, uiStream);
    if (c->usWriteCount++ >= 3000) {
        c->usWriteCount = 1;
        MD_LOG(QUIL_LOG_INFO, "cam %d stream %d write frame", 0, static_cast<int>(uiStream));
    }
    if (c->ucEncoding.load() != 0) return VideoLocalWriteFrame(c, pucData, uiLen, uiTimeStamp, ucTypeHint);
    if (!c->bRestart.load()) {
        std::lock_guard<std::mutex> lock(g_video.mtx);
        if (c->ucEncoding.load() == 0) {  // no reader came meanwhile
            ClearAll(c);
            c->pool.Shrink(200);
            MD_LOG(QUIL_LOG_INFO, "vpool %p clear,rsv num %u ", c, c->pool.uiTotal);
            c->uiTimeStamp = 0;
            c->bRestart = true;
            c->bNeedKey = true;
        }
    }
    return 0;
}

stru_MD_CAP_COUNTS Md_CaptureCounts(bool bVideo, uint32_t uiId) {
    stru_MD_CAP_COUNTS s{-1, -1, -1, -1, -1};
    Kind &k = KindOf(bVideo);
    std::lock_guard<std::mutex> lock(k.mtx);
    for (auto &c : k.caches) {
        if ((bVideo ? c->uiStream : c->uiId) != uiId) continue;
        s = stru_MD_CAP_COUNTS{0, 0, static_cast<int>(c->pool.free.size()), static_cast<int>(c->pool.uiTotal), 0};
        auto count = [&s](Node *n) {
            for (auto &h : n->aucHold) s.iHolds += h.load() != 0 ? 1 : 0;
        };
        for (Node *n = c->pHead.load(); n != nullptr; n = n->pstruNext.load()) {
            s.iChain += 1;
            count(n);
        }
        for (auto &e : c->two) {
            for (Node *n = e.pHead; e.bInUse && n != nullptr; n = n->pstruNext.load()) {
                s.iDetached += 1;
                count(n);
            }
        }
    }
    return s;
}

// ---- exports ----

int NQ_SetAudioParameter(stru_NQ_AUDIO_PARAM *pstruParam) {
    if (pstruParam == nullptr) return -1;
    ST_NQ_AUDIO_NODE *a = Cfg_GetLocalCamStreamInf();
    if (a == nullptr) return -1;
    if (a->EncType != pstruParam->uiEncType || a->SampleRate != pstruParam->uiSampleRate ||
        a->Channel != pstruParam->uiChannel || a->Depth != pstruParam->uiDepth) {
        a->EncType = pstruParam->uiEncType;
        a->SampleRate = pstruParam->uiSampleRate;
        a->Channel = pstruParam->uiChannel;
        a->Depth = pstruParam->uiDepth;
        Cfg_MarkLocalCameraChanged();
    }
    return 0;
}

int NQ_WriteAudioFrame(const char *pcData, int iLen, uint32_t uiTimeStamp) {
    if (pcData == nullptr) return -2;
    if (iLen <= 0) return 0;
    return MD_AudioLocalWriteFrame(reinterpret_cast<const uint8_t *>(pcData), static_cast<uint32_t>(iLen),
                                   uiTimeStamp);
}

// The nine words of the stream record from its resolution to its frame interval.
int NQ_SetVideoParameter(const stru_NQ_VIDEO_PARAM *pstruParam) {
    if (pstruParam == nullptr) return -1;
    stru_NQ_STREAM_NODE *s = Cfg_GetLocalStreamNode(0);
    if (s == nullptr) return -1;
    const uint32_t auiNew[9] = {pstruParam->uiResolution, pstruParam->uiWidth,   pstruParam->uiHeight,
                                pstruParam->uiEncType,    pstruParam->uiSmart,   pstruParam->uiQuality,
                                pstruParam->uiBitRate,    pstruParam->uiFrameRate, pstruParam->uiInterval};
    uint32_t *apuiOld[9] = {&s->Resolution, &s->Width,    &s->Height,    &s->EncType,      &s->SmartEncFlag,
                            &s->Quality,    &s->BiteRate, &s->FrameRate, &s->FrameInterval};
    bool bChanged = false;
    for (int i = 0; i < 9; ++i) {
        if (*apuiOld[i] != auiNew[i]) {
            *apuiOld[i] = auiNew[i];
            bChanged = true;
        }
    }
    if (bChanged) Cfg_MarkLocalCameraChanged();
    return 0;
}

int NQ_SetStreamCnt(uint32_t uiCount) {
    Cfg_SetLocalStreamCount(uiCount);
    return 0;
}

int NQ_WriteVideoFrame(const char *pcData, int iLen, uint32_t uiTimeStamp, int iFrameType) {
    if (!g_bReady.load()) return -2;
    MD_VideoWriteFrame(0, reinterpret_cast<const uint8_t *>(pcData), iLen < 0 ? 0u : static_cast<uint32_t>(iLen),
                       uiTimeStamp, static_cast<uint8_t>(iFrameType));
    return 0;
}

int NQ_SetPushAudioStreamSwitchCbFunc(PFUN_NQ_PushAudioStreamSwitch pfunCb) {
    Md_SetPushAudioSwitchCb(pfunCb);
    return 0;
}
