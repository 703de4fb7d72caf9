// The capture-cache seam: without the capture module every call fails and holds nothing; with the fake behind it
// the nodes carry their headroom and every node sent in place is let go once.
#include <gtest/gtest.h>

#include "capture_fake.h"

namespace {

TEST(CaptureSeamTest, EmptySeamFailsAndHoldsNothing) {
    EXPECT_EQ(nullptr, Md_AudioCreatReadHandle(0));
    EXPECT_EQ(nullptr, Md_VideoCreatReadHandle(0, 0, 1));
    EXPECT_EQ(nullptr, MD_AudioGetCurData(nullptr));
    EXPECT_EQ(-1, Md_AudioDestroyReadHandle(nullptr));
    Md_VideoSetNodeUsed(nullptr);  // nothing to do, no crash
}

TEST(CaptureSeamTest, NodesSentInPlaceAreReleasedOnce) {
    capfake::CaptureFake fake;
    std::vector<uint8_t> frame(3000);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i);
    fake.WriteVideo(frame, 40, true);
    EXPECT_EQ(nullptr, Md_VideoCreatReadHandle(1, 0, 1)) << "only camera 0 has capture caches";
    stru_MD_CAP_READ_HANDLE *r = Md_VideoCreatReadHandle(0, 0, 1);
    ASSERT_NE(nullptr, r);
    std::vector<stru_MD_CAP_NODE *> sent;
    std::vector<uint8_t> got;
    while (stru_MD_CAP_NODE *n = Md_VideoGetOneNode(r)) {
        EXPECT_EQ(MD_CAP_HEADROOM, n->usHeadroom);
        got.insert(got.end(), n->aucData + n->usHeadroom, n->aucData + n->usHeadroom + n->usLen);
        sent.push_back(n);
        Md_VideoShiftNextNode(r);
    }
    EXPECT_EQ(frame, got);
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ(MD_CAP_FLAG_START | 0x10, sent[0]->ucFlags);
    EXPECT_EQ(3, fake.Holds());
    for (auto *n : sent) Md_VideoSetNodeUsedEx(r, n);
    Md_VideoSetNodeUsedEx(r, sent[0]);  // a second release of the same node counts nothing
    EXPECT_EQ(0, fake.Holds());
    EXPECT_EQ(3, fake.Releases());
    EXPECT_EQ(0, Md_VideoDestroyReadHandle(r));
    EXPECT_EQ(-1, Md_VideoDestroyReadHandle(r));
}

}  // namespace
