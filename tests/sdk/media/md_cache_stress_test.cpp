// One producer and two readers on one video ring at full speed: every frame carries its sequence number and a
// checksum, and the producer retries a refused frame, so both readers must see every frame whole and in order.
#include "media/md_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

constexpr uint32_t kFrames = 4000;

// Lengths run from 64 to 200063, which leaves room for the 8 bytes of sequence number and
// checksum. Frame 1 has 64 + 7919 = 7983 bytes; frame 26 has 64 + 205894 % 200000 = 5958.
uint32_t FrameLen(uint32_t uiSeq) { return 64 + (uiSeq * 7919u) % 200000u; }

uint32_t Sum(const uint8_t *p, uint32_t uiLen) {
    uint32_t uiSum = 0;
    // Multiplying at each step makes the sum depend on byte order, so swapped bytes show up as
    // well as changed ones; overflow simply wraps.
    for (uint32_t i = 0; i < uiLen; ++i) uiSum = uiSum * 31u + p[i];
    return uiSum;
}

TEST(MdCacheStressTest, TwoReadersSeeEveryFrameWholeAndInOrder) {
    ASSERT_EQ(0, Md_PlayCacheInit());
    auto *w = Md_VideoPlayCreatWriteHandle("DID_S", 33, nullptr);
    ASSERT_NE(nullptr, w);
    // Both readers exist before the first write, so they can expect sequence numbers from 0.
    stru_MD_PLAY_READ_HANDLE *readers[2] = {Md_VideoPlayCreatReadHandle("DID_S", 33),
                                            Md_VideoPlayCreatReadHandle("DID_S", 33)};
    ASSERT_NE(nullptr, readers[0]);
    ASSERT_NE(nullptr, readers[1]);
    std::atomic<bool> bDone{false};
    uint32_t auiSeen[2] = {0, 0};
    // Each thread writes only its own element, and the main thread reads them after the joins, so
    // plain integers are enough.
    uint32_t auiBad[2] = {0, 0};

    auto read = [&](int i) {
        uint32_t uiNext = 0;
        for (;;) {
            // The flag is loaded before the read. Loaded after an empty read, it could hide a last
            // frame committed in between, and the reader would leave without it.
            bool bEnd = bDone.load(std::memory_order_acquire);
            uint8_t *p = nullptr;
            uint8_t ucType = 0;
            uint32_t uiTs = 0, uiPending = 0;
            int iLen = Md_VideoPlayReadFrame(readers[i], &p, &ucType, &uiTs, &uiPending);
            if (iLen > 0) {
                uint32_t uiSeq = 0, uiSum = 0;
                std::memcpy(&uiSeq, p, 4);
                std::memcpy(&uiSum, p + 4, 4);
                if (uiSeq != uiNext || uiTs != uiSeq || static_cast<uint32_t>(iLen) != FrameLen(uiSeq) ||
                    uiSum != Sum(p + 8, iLen - 8)) {
                    ++auiBad[i];
                }
                // Continues from the number actually received, so one gap counts as one bad frame
                // rather than spoiling all that follow.
                uiNext = uiSeq + 1;
                ++auiSeen[i];
            } else if (iLen == 0 && bEnd) {
                return;
            } else if (iLen == 0) {
                std::this_thread::yield();
            }
        }
    };
    std::thread t0(read, 0), t1(read, 1);
    for (uint32_t uiSeq = 0; uiSeq < kFrames; ++uiSeq) {
        uint32_t uiLen = FrameLen(uiSeq);
        uint8_t *p = nullptr;
        while ((p = Md_VideoPlayGetFrameBuff(w, uiLen)) == nullptr) std::this_thread::yield();
        std::memcpy(p, &uiSeq, 4);
        // The pattern depends on both frame and position, so bytes left from another frame or
        // shifted within one are likely to break the checksum.
        for (uint32_t i = 8; i < uiLen; ++i) p[i] = static_cast<uint8_t>(uiSeq + i);
        uint32_t uiSum = Sum(p + 8, uiLen - 8);
        std::memcpy(p + 4, &uiSum, 4);
        // The sequence number doubles as the time stamp, which the readers compare. Every frame is
        // a key frame, so none is skipped by a reader waiting for one.
        ASSERT_EQ(0, Md_VideoPlaySetFrameInfo(w, uiLen, MD_FRAME_KEY, uiSeq, 0));
    }
    // Set only after the last commit; the release store pairs with the readers' acquire load.
    bDone.store(true, std::memory_order_release);
    t0.join();
    t1.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(kFrames, auiSeen[i]) << "reader " << i;
        EXPECT_EQ(0u, auiBad[i]) << "reader " << i;
    }
    Md_VideoPlayDestroyReadHandle(readers[0]);
    Md_VideoPlayDestroyReadHandle(readers[1]);
    Md_VideoPlayDestroyWriteHandle(w);
    Md_PlayCacheDestroy();
}

}  // namespace
