// File receivers: a picture reaches the file hook whole at its announced size, a log file is written in its folder;
// sizes and names from the peer are checked before anything is allocated or created.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../sdk_test_util.h"
#include "transport/tras_stream_channel_recv.h"

namespace {

// Builds one packet: a 12-byte header, then n payload bytes. Bytes 4-5 hold n + 4 in big-endian
// order, since the length also counts the last four header bytes; n = 1400 gives 1404, or 0x05
// 0x7C. The packet id goes big-endian into bytes 10-11.
std::vector<uint8_t> FilePiece(uint16_t usSeq, const uint8_t *p, size_t n) {
    const uint8_t aucHead[12] = {
        0x23, 0x24, 0x50, 0x12, static_cast<uint8_t>((n + 4) >> 8), static_cast<uint8_t>(n + 4),
        0,    0,    0x00, 0x09, static_cast<uint8_t>(usSeq >> 8),   static_cast<uint8_t>(usSeq)};
    std::vector<uint8_t> pkt(sizeof(aucHead) + n);
    std::memcpy(pkt.data(), aucHead, sizeof(aucHead));
    // memcpy must not be given a null pointer even for zero bytes, so an empty piece skips it.
    if (n > 0) std::memcpy(pkt.data() + sizeof(aucHead), p, n);
    return pkt;
}

// uiLen is kept apart from data because a call with a null pointer leaves data empty whatever
// length was passed.
struct HookCall {
    uint32_t uiChan;
    std::vector<uint8_t> data;
    uint32_t uiLen;
    int iCode;
};
// The hook is a plain function with no context argument, so its calls are collected in a global; a
// test that counts them clears it first.
std::vector<HookCall> g_calls;

int Hook(uint32_t uiChan, const uint8_t *p, uint32_t uiLen, int iCode) {
    // Copies the bytes during the call, so the later checks don't depend on how long the receiver
    // keeps its buffer.
    g_calls.push_back(
        {uiChan, p != nullptr ? std::vector<uint8_t>(p, p + uiLen) : std::vector<uint8_t>(), uiLen, iCode});
    return 0;
}

std::vector<uint8_t> Source(size_t n) {
    std::vector<uint8_t> v(n);
    // The pattern repeats only every 256 bytes: offset 0 holds 3, while offset 1400 holds 75, so
    // swapped or repeated pieces show up in the comparison.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

TEST(StreamFileTest, PictureInThreePiecesReachesTheHookWhole) {
    g_calls.clear();
    stru_TRAS_RX_FILE file{};
    ASSERT_EQ(0, TrasStreamRx_FileOpenPicture(&file, 9, 3000));
    auto src = Source(3000);
    size_t aiPieces[] = {1400, 1400, 200};
    size_t uiOff = 0;
    uint16_t usSeq = 0;
    for (size_t n : aiPieces) {
        auto pkt = FilePiece(++usSeq, src.data() + uiOff, n);
        // The return value counts payload only: a 1412-byte packet returns 1400.
        EXPECT_EQ(static_cast<int>(n),
                  TrasStreamRx_WriteFile(&file, pkt.data(), static_cast<uint32_t>(pkt.size()), &Hook));
        uiOff += n;
    }
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ(9u, g_calls[0].uiChan);
    EXPECT_EQ(3000u, g_calls[0].uiLen);
    EXPECT_EQ(src, g_calls[0].data);
    EXPECT_EQ(0, g_calls[0].iCode);
    // All 3000 announced bytes have arrived, so even a piece with the next id is refused.
    auto more = FilePiece(4, src.data(), 10);
    EXPECT_EQ(-1, TrasStreamRx_WriteFile(&file, more.data(), static_cast<uint32_t>(more.size()), &Hook));
    TrasStreamRx_FileRelease(&file);
}

TEST(StreamFileTest, PeerGivenSizesAndNamesAreChecked) {
    stru_TRAS_RX_FILE file{};
    struct SizeCase {
        uint32_t uiSize;
        // The limit is inclusive: 16777216 bytes open, one more does not, and zero is accepted.
        int iRet;
    } sizes[] = {{0, 0}, {16u << 20, 0}, {(16u << 20) + 1, -1}, {0xFFFFFFFFu, -1}};
    for (const auto &c : sizes) {
        EXPECT_EQ(c.iRet, TrasStreamRx_FileOpenPicture(&file, 1, c.uiSize)) << c.uiSize;
        // Release also follows refused opens, and the same struct must then be fit for the next
        // case.
        TrasStreamRx_FileRelease(&file);
    }
    // A piece beyond the announced size is refused, nothing is written past the buffer.
    ASSERT_EQ(0, TrasStreamRx_FileOpenPicture(&file, 1, 100));
    auto src = Source(200);
    auto pkt = FilePiece(1, src.data(), 101);
    EXPECT_EQ(-1, TrasStreamRx_WriteFile(&file, pkt.data(), static_cast<uint32_t>(pkt.size()), nullptr));
    TrasStreamRx_FileRelease(&file);

    sdktest::ScratchDir dir;
    const std::string strSub = dir.Path() + "/logs";
    ASSERT_EQ(0, mkdir(strSub.c_str(), 0700));
    // A 4096-byte name, and one short enough for a file system whose path with the folder no longer fits.
    const std::string strHuge(4096, 'a');
    const std::string strFar(250, 'b');
    struct NameCase {
        const char *pcName;
        int iRet;
    } names[] = {{"../../x", -1}, {"a/b", -1},  {"a\\b", -1},  {"..", -1},    {".", -1},
                 {"", -1},        {"x\ny", -1}, {nullptr, -1}, {strHuge.c_str(), -1},
                 {strFar.c_str(), -1}, {"dev.log", 0}};
    for (const auto &c : names) {
        // The name is cut to 40 characters to keep failure output readable, and null is replaced
        // because std::string can't be built from it.
        SCOPED_TRACE(c.pcName != nullptr ? std::string(c.pcName).substr(0, 40) : "(null)");
        EXPECT_EQ(c.iRet, TrasStreamRx_FileOpenLog(&file, 2, strSub.c_str(), c.pcName, 10));
        TrasStreamRx_FileRelease(&file);
    }
    // Only the one good name made a file, inside the folder.
    int iEntries = 0;
    // Both levels are counted, so a file that landed beside the logs folder would raise the total.
    // Skipping names with a leading dot leaves out "." and "..".
    for (const std::string &strDir : {dir.Path(), strSub}) {
        DIR *d = opendir(strDir.c_str());
        ASSERT_NE(nullptr, d);
        while (dirent *e = readdir(d)) iEntries += e->d_name[0] != '.' ? 1 : 0;
        closedir(d);
    }
    // No piece was written here, so dev.log comes from the open alone and outlasts the release.
    EXPECT_EQ(2, iEntries) << "the logs folder and dev.log only";
}

TEST(StreamFileTest, LogFileIsWrittenAndReported) {
    g_calls.clear();
    sdktest::ScratchDir dir;
    stru_TRAS_RX_FILE file{};
    auto src = Source(3000);
    ASSERT_EQ(0, TrasStreamRx_FileOpenLog(&file, 4, dir.Path().c_str(), "device.log", 3000));
    for (size_t uiOff = 0; uiOff < src.size(); uiOff += 1400) {
        size_t n = std::min<size_t>(1400, src.size() - uiOff);
        // Each piece carries id 1, yet all are expected to be appended: the write itself does not
        // order or drop by id.
        auto pkt = FilePiece(1, src.data() + uiOff, n);
        EXPECT_GT(TrasStreamRx_WriteFile(&file, pkt.data(), static_cast<uint32_t>(pkt.size()), &Hook), 0);
    }
    ASSERT_EQ(1u, g_calls.size());
    // The header built by FilePiece carries 9 in bytes 8-9, so the 4 reported here comes from the
    // open call.
    EXPECT_EQ(4u, g_calls[0].uiChan);
    EXPECT_TRUE(g_calls[0].data.empty());
    EXPECT_EQ(0u, g_calls[0].uiLen);
    // The file is read before the release, so the last write must already have made every byte
    // visible on disk.
    std::ifstream in(dir.Path() + "/device.log", std::ios::binary);
    std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(src, got);
    TrasStreamRx_FileRelease(&file);
}

}  // namespace
