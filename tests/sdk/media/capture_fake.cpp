/*
 * Serves the capture seam's calls from in-memory queues. The constructor puts lambdas into the
 * slots; they pass through Access to the one live fake, found by the file-wide g_pFake. Write cuts
 * a frame into nodes at the back of the audio or video queue, and a reader steps through that
 * queue by position. Fetching a node marks it held for that reader until it is released, either
 * while stepping, by node pointer, or when the reader is destroyed. Nodes stay queued after
 * release, so pointers to them last as long as the fake.
 */
#include "capture_fake.h"

#include <cstring>

// The seam's opaque reader: which cache, where, and the reader index whose hold flag it sets.
struct stru_MD_CAP_READ_HANDLE {
    bool bVideo;
    size_t uiPos;
    uint8_t ucIndex;
    bool bInUse;
};

namespace capfake {

struct CaptureFake::Reader : stru_MD_CAP_READ_HANDLE {};

namespace {
CaptureFake *g_pFake = nullptr;
}

struct Access {
    static std::deque<std::unique_ptr<stru_MD_CAP_NODE>> &Cache(bool bVideo) {
        return bVideo ? g_pFake->video_ : g_pFake->audio_;
    }
    static stru_MD_CAP_READ_HANDLE *Create(bool bVideo) {
        // Destroyed readers stay in the vector, so the limit counts readers created over the
        // fake's life. Their indexes are thus not reused, and a second Destroy still finds valid
        // memory.
        if (g_pFake->readers_.size() >= MD_CAP_READERS) return nullptr;
        auto r = std::make_unique<CaptureFake::Reader>();
        r->bVideo = bVideo;
        r->uiPos = 0;
        r->ucIndex = static_cast<uint8_t>(g_pFake->readers_.size());
        r->bInUse = true;
        g_pFake->readers_.push_back(std::move(r));
        g_pFake->iReaders_ += 1;
        return g_pFake->readers_.back().get();
    }
    static stru_MD_CAP_NODE *Current(stru_MD_CAP_READ_HANDLE *r) {
        if (r == nullptr || !r->bInUse) return nullptr;
        auto &cache = Cache(r->bVideo);
        if (r->uiPos >= cache.size()) return nullptr;
        stru_MD_CAP_NODE *n = cache[r->uiPos].get();
        // The hold is counted on the first fetch only; fetching the same node again before release
        // leaves the count unchanged.
        if (n->aucHold[r->ucIndex] == 0) {
            n->aucHold[r->ucIndex] = 1;
            g_pFake->iHolds_ += 1;
        }
        return n;
    }
    static void Release(stru_MD_CAP_READ_HANDLE *r, stru_MD_CAP_NODE *n) {
        // A cleared flag makes a repeated release a no-op, so iReleases_ counts real releases
        // only.
        if (r == nullptr || n == nullptr || n->aucHold[r->ucIndex] == 0) return;
        n->aucHold[r->ucIndex] = 0;
        g_pFake->iHolds_ -= 1;
        g_pFake->iReleases_ += 1;
    }
    static void Advance(stru_MD_CAP_READ_HANDLE *r, bool bRelease) {
        // Going through Current means that stepping over a node that was not fetched first also
        // takes a hold, which stays when bRelease is false.
        stru_MD_CAP_NODE *n = Current(r);
        if (n == nullptr) return;
        if (bRelease) Release(r, n);
        r->uiPos += 1;
    }
    static int Destroy(stru_MD_CAP_READ_HANDLE *r) {
        if (r == nullptr || !r->bInUse) return -1;
        auto &cache = Cache(r->bVideo);
        // Gives back what this reader still holds, counting each as a release, before the handle
        // goes dead.
        for (auto &n : cache) Release(r, n.get());
        r->bInUse = false;
        g_pFake->iReaders_ -= 1;
        return 0;
    }
};

CaptureFake::CaptureFake() {
    g_pFake = this;
    stru_MD_CAPTURE_SLOTS slots{};
    slots.pfunAudioCreatReadHandle = [](uint32_t) { return Access::Create(false); };
    slots.pfunAudioGetCurData = [](stru_MD_CAP_READ_HANDLE *r) { return Access::Current(r); };
    slots.pfunAudioSetNodeUsed = [](stru_MD_CAP_READ_HANDLE *r) { Access::Advance(r, true); };
    slots.pfunAudioShiftNextNode = [](stru_MD_CAP_READ_HANDLE *r) { Access::Advance(r, false); };
    slots.pfunAudioSetNodeUsedEx = [](stru_MD_CAP_READ_HANDLE *r, stru_MD_CAP_NODE *n) { Access::Release(r, n); };
    slots.pfunAudioDestroyReadHandle = [](stru_MD_CAP_READ_HANDLE *r) { return Access::Destroy(r); };
    slots.pfunVideoCreatReadHandle = [](uint32_t uiCam, uint32_t uiStream, int) {
        // Streams 0 and 1 of camera 0 both read the single video queue.
        return uiCam == 0 && uiStream < 2 ? Access::Create(true) : nullptr;
    };
    // The audio lambdas serve video too, because the reader's bVideo picks the queue.
    slots.pfunVideoGetOneNode = slots.pfunAudioGetCurData;
    slots.pfunVideoSetNodeUsed = slots.pfunAudioSetNodeUsed;
    slots.pfunVideoShiftNextNode = slots.pfunAudioShiftNextNode;
    slots.pfunVideoSetNodeUsedEx = slots.pfunAudioSetNodeUsedEx;
    slots.pfunVideoDestroyReadHandle = slots.pfunAudioDestroyReadHandle;
    MdCapture_FillSlots(&slots);
}

CaptureFake::~CaptureFake() {
    stru_MD_CAPTURE_SLOTS empty{};
    // The slots are emptied before g_pFake is cleared, since the lambdas work through that
    // pointer.
    MdCapture_FillSlots(&empty);
    g_pFake = nullptr;
}

void CaptureFake::Write(bool bVideo, const std::vector<uint8_t> &frame, uint32_t uiTs, uint8_t ucType) {
    const size_t uiMax = bVideo ? MD_CAP_VIDEO_PAYLOAD : MD_CAP_AUDIO_PAYLOAD;
    // Rounds up: 3000 video bytes give (3000 + 1399) / 1400 = 3 nodes of 1400, 1400 and 200 bytes.
    // An empty frame still gets one node, of length 0 with both start and end flags.
    const size_t uiCount = frame.empty() ? 1 : (frame.size() + uiMax - 1) / uiMax;
    stru_MD_CAP_NODE *pstruFirst = nullptr;
    auto &cache = bVideo ? video_ : audio_;
    for (size_t i = 0; i < uiCount; ++i) {
        auto n = std::make_unique<stru_MD_CAP_NODE>();
        size_t uiOff = i * uiMax, uiLen = std::min(uiMax, frame.size() - uiOff);
        n->ucTag = bVideo ? 0x24 : 0x25;
        n->uiTimeStamp = uiTs;
        // Audio and video nodes draw from one running number.
        n->usSeq = usSeq_++;
        n->usHeadroom = MD_CAP_HEADROOM;
        // Both this count and uiRemain include the current node: for 3000 video bytes they run 3,
        // 2, 1 and 3000, 1600, 200.
        n->usNodesLeft = static_cast<uint16_t>(uiCount - i);
        n->usLen = static_cast<uint16_t>(uiLen);
        n->uiRemain = static_cast<uint32_t>(frame.size() - uiOff);
        n->ucFlags = static_cast<uint8_t>((ucType << 4) | (i == 0 ? MD_CAP_FLAG_START : 0) |
                                          (i + 1 == uiCount ? MD_CAP_FLAG_END : 0));
        if (uiLen > 0) std::memcpy(n->aucData + MD_CAP_HEADROOM, frame.data() + uiOff, uiLen);
        if (pstruFirst == nullptr) pstruFirst = n.get();
        n->pstruFirst = pstruFirst;
        // Links across frame borders too, and must come before the push, while back() is still the
        // previous node.
        if (!cache.empty()) cache.back()->pstruNext = n.get();
        cache.push_back(std::move(n));
    }
}

void CaptureFake::WriteAudio(const std::vector<uint8_t> &frame, uint32_t uiTs) { Write(false, frame, uiTs, 0); }

void CaptureFake::WriteVideo(const std::vector<uint8_t> &frame, uint32_t uiTs, bool bKey) {
    Write(true, frame, uiTs, bKey ? 1 : 0);
}

}  // namespace capfake
