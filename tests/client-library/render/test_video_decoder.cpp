// WVideoDecoder against the SDK double's frame sources, judged by ffmpeg's framemd5 of the same files; the wait seam
// and the decoder's arrival clock run on the OS layer's test clock.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "WGPUDecoder.h"
#include "WMediaRenderPrivate.h"
#include "WSdkHandlers.h"
#include "WVideoDecoder.h"
#include "render_test_util.h"

namespace {

using Codec = nqd::FrameSource::Codec;

const char kDevice[] = "DEV0000001";

// A PCI tree of display adapters for the probe: vendor and class per entry, in address order.
std::string PciTree(const std::string &name, const std::vector<std::pair<std::string, std::string>> &adapters) {
    std::string root = rtest::TempDir() + "/pci-" + name;
    // The result is ignored, so a directory that already exists is simply used again. Nothing
    // clears old entries, so a name should stay tied to one adapter list.
    mkdir(root.c_str(), 0700);
    int slot = 0;
    for (const auto &a : adapters) {
        char dir[64];
        // The list position becomes the PCI bus number, so the order of the list is the address
        // order: 0000:00:00.0, then 0000:01:00.0.
        std::snprintf(dir, sizeof(dir), "/0000:%02x:00.0", slot++);
        std::string d = root + dir;
        mkdir(d.c_str(), 0700);
        std::ofstream(d + "/vendor") << a.first << "\n";
        // The device id is the same for all adapters. The name checks rely on it: "PCI 10de:1234"
        // without an id file, and the 1234 entry in the pci.ids text.
        std::ofstream(d + "/device") << "0x1234\n";
        std::ofstream(d + "/class") << a.second << "\n";
    }
    return root;
}

// Every picture delivered equals ffmpeg's line of the same frame index, and no fewer than `least` came.
void ExpectPicturesOfTheirFrames(const std::vector<int> &results, const std::vector<std::string> &md5s,
                                 const std::vector<std::string> &ref, int least) {
    int pictures = 0;
    // Pull i takes frame i of the file, so equal indices mean the same frame. Pulls without a
    // picture still hold their place, and a picture delivered one frame late would fail the
    // comparison.
    for (size_t i = 0; i < md5s.size() && i < ref.size(); ++i) {
        if (results[i] == 0) {
            ++pictures;
            EXPECT_EQ(md5s[i], ref[i]) << "frame " << i;
        }
    }
    // Without a lower bound, a decoder that delivered nothing would pass.
    EXPECT_GE(pictures, least);
}

// Fixture that puts the process-wide state (SDK double, media double, adapter list) into a known
// condition before each test. It also supplies the two helpers that start a render and record what
// a decoder makes of it.
class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        nqd::reset();
        nqd::media::reset();
        nqd::media::setDevice(kDevice, 0x03060001, 1, 2);
        nqd::media::setStatusFunction(&orvel::handlers::OnPlayStatus);
        // An empty adapter tree, set before the list is reset, keeps the cards of the machine
        // running the tests out of the results. With hardware decoding closed as well, a test gets
        // software decoding unless it asks for more.
        Quil_TestSetPciPaths(PciTree("none", {}).c_str(), "");
        WGPUDecoder::instance()->closeHwDecode();
        WGPUDecoder::instance()->resetInfo();
    }
    void TearDown() override { Quil_TestSetPciPaths(nullptr, nullptr); }

    // A live render with stream 0 from the file.
    std::unique_ptr<WMediaRenderPrivate> Open(const std::string &file, Codec codec, const stru_NQ_VIDEO_PARAM &desc,
                                              win::CodeStreamType codeStream = win::CodeStreamMain) {
        // The source and its description are in place before the stream starts. The checks here
        // are EXPECT because the ASSERT macros need a function returning void. The caller owns the
        // render and must keep it alive while a decoder pulls from it.
        EXPECT_TRUE(nqd::media::setSource(0, file, codec, 25));
        nqd::media::setDescription(0, desc);
        auto render = std::make_unique<WMediaRenderPrivate>(kDevice, win::PlayStreamLive);
        render->setPlayStream(codeStream);
        EXPECT_TRUE(render->startRealTimeStream());
        return render;
    }

    // Pulls n frames; results, and the MD5 of the frame after each result 0 (else "").
    void Run(WVideoDecoder &decoder, WMediaRenderPrivate &render, int n, std::vector<int> *results,
             std::vector<std::string> *md5s, bool keyOnly = false) {
        for (int i = 0; i < n; ++i) {
            int pending = -1;
            int rc = decoder.parseVideoStream(&render, &pending, keyOnly);
            results->push_back(rc);
            // The sum is taken at once, because the next pull may write into the same frame. The
            // empty string keeps the list in step with the results. Both lists are appended to, so
            // two calls in a row record one continuous sequence.
            md5s->push_back(rc == 0 ? rtest::FrameMd5(*decoder.frame()) : "");
        }
    }

    rtest::TestWaits waits_;
    // Log lines of the running test. The "creat decode" lines show which codecs were tried, in
    // what order and how often.
    rtest::LogCapture log_;
};

// Pull n must return picture n, for all 100 pulls. A decoder that held pictures back, as with
// frame threading, would fail on the results as well as on the sums.
TEST_F(DecoderTest, SoftwareDecodingEqualsFfmpegFrameByFrame) {
    struct Case {
        const char *name;
        std::string file;
        Codec codec;
        uint32_t encType;
        const char *decoder;
    } cases[] = {
        {"360p h264", rtest::MakeH264("a360.h264", "640x360", 100), Codec::H264, 2, "h264"},
        {"720p h264", rtest::MakeH264("a720.h264", "1280x720", 100), Codec::H264, 2, "h264"},
        {"720p hevc", rtest::MakeHevc("a720.hevc", "1280x720", 100), Codec::H265, 4, "hevc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        nqd::media::reset();
        nqd::media::setDevice(kDevice, 0x03060001, 1, 2);
        // The description says 640 wide for the 1280x720 files too, and the pictures must still
        // match. The picture size therefore has to come from the stream and not from the
        // description.
        auto render = Open(c.file, c.codec, rtest::Describe(c.encType, 640));
        std::vector<std::string> ref = rtest::FrameMd5s(c.file);
        ASSERT_EQ(ref.size(), 100u);
        WVideoDecoder decoder(0);
        std::vector<int> results;
        std::vector<std::string> md5s;
        Run(decoder, *render, 100, &results, &md5s);
        EXPECT_EQ(results, std::vector<int>(100, 0));
        EXPECT_EQ(md5s, ref);
        EXPECT_EQ(decoder.frame()->getEncodeName(), c.decoder);
        render->stopStream();
    }
}

TEST_F(DecoderTest, ACodecTypeOfZeroIsGuessedFromTheCodeStream) {
    std::string file = rtest::MakeH264("guess.h264", "640x360", 60);
    std::vector<std::string> ref = rtest::FrameMd5s(file);
    auto render = Open(file, Codec::H264, rtest::Describe(0, 640));
    WVideoDecoder decoder(0);
    std::vector<int> results;
    std::vector<std::string> md5s;
    Run(decoder, *render, 60, &results, &md5s);
    EXPECT_EQ(log_.count("video handle encode type: 0"), 1u);
    // With type 0 on the main stream, H.265 is opened first and H.264 once after it. The counts
    // also show that the decoder does not go back and forth between the two.
    EXPECT_EQ(log_.count("creat decode camera id: 0 decodec type : hevc"), 1u);
    EXPECT_EQ(log_.count("creat decode camera id: 0 decodec type : h264"), 1u);
    EXPECT_EQ(decoder.codecName(), "h264");
    // H.265 fails on the first 25 frames and the second key frame, which swaps to H.264 (the frame goes to it once).
    for (int i = 0; i <= 25; ++i) {
        EXPECT_EQ(results[i], 1) << "frame " << i;
    }
    // Frames 0 to 25 are lost to the wrong guess, which leaves 60 - 26 = 34 that can give a
    // picture. Asking for 30 leaves a little room.
    ExpectPicturesOfTheirFrames(results, md5s, ref, 30);

    // On another code stream H.264 is tried first.
    render->stopStream();
    // Cleared so that the count below covers just the second decoder and not the H.264 open of the
    // first.
    log_.clear();
    auto smooth = Open(file, Codec::H264, rtest::Describe(0, 640), win::CodeStreamSmooth);
    WVideoDecoder second(0);
    int pending = 0;
    // The first guess is right here, so the very first pull already gives a picture.
    EXPECT_EQ(second.parseVideoStream(smooth.get(), &pending, false), 0);
    EXPECT_EQ(log_.count("decodec type : h264"), 1u);
    smooth->stopStream();

    // Neither codec type nor width: nothing to open.
    auto blank = Open(file, Codec::H264, rtest::Describe(0, 0));
    WVideoDecoder third(0);
    EXPECT_EQ(third.parseVideoStream(blank.get(), &pending, false), 4);
}

TEST_F(DecoderTest, ASizeChangeKeepsTheCodecAndStartsANewFrame) {
    std::string a = rtest::MakeH264("sizeA.h264", "640x360", 50);
    std::string b = rtest::MakeH264("sizeB.h264", "1280x720", 50);
    std::vector<std::string> refA = rtest::FrameMd5s(a);
    std::vector<std::string> refB = rtest::FrameMd5s(b);
    auto render = Open(a, Codec::H264, rtest::Describe(2, 640));
    // The second file follows the first within the same source, so the decoder meets the new size
    // in mid-stream, with no restart and no new description.
    ASSERT_TRUE(nqd::media::appendSource(0, b));
    WVideoDecoder decoder(0);
    std::vector<int> results;
    std::vector<std::string> md5s;
    Run(decoder, *render, 50, &results, &md5s);
    // Holding the shared pointer plays the part of a reader that is still showing the old picture.
    // The decoder has to move to another frame object instead of resizing this one under the
    // reader.
    std::shared_ptr<WVideoFrame> kept = decoder.frame();
    const std::string keptMd5 = rtest::FrameMd5(*kept);
    Run(decoder, *render, 50, &results, &md5s);

    EXPECT_EQ(results[50], 4) << "the first picture of the new size";
    EXPECT_EQ(results[51], 0) << "the next fills a new frame";
    EXPECT_NE(decoder.frame().get(), kept.get());
    std::vector<std::string> want(refA);
    want.push_back("");
    // Pull 50 takes frame 0 of the second file and delivers nothing, hence the empty entry. Pull
    // 51 must equal refB[1], which shows that frame 0 did reach the codec, since frame 1 is
    // predicted from it. That makes 50 + 1 + 49 = 100 entries.
    want.insert(want.end(), refB.begin() + 1, refB.end());
    EXPECT_EQ(md5s, want);
    EXPECT_EQ(rtest::FrameMd5(*kept), keptMd5) << "a reader's old frame changed";
    EXPECT_EQ(kept->getWidth(), 640);
    EXPECT_EQ(log_.count("creat decode"), 1u) << "the codec was opened again";
}

TEST_F(DecoderTest, KeyFramesOnlySkipsTheOthersUntouched) {
    std::string file = rtest::MakeH264("keys.h264", "640x360", 100);
    // ffmpeg is told to decode key frames alone, so the reference holds the pictures of frames 0,
    // 25, 50 and 75.
    std::vector<std::string> ref = rtest::FrameMd5s(file, "-skip_frame nokey");
    auto render = Open(file, Codec::H264, rtest::Describe(2, 640));
    WVideoDecoder decoder(0);
    std::vector<std::string> delivered;
    int pending = 0;
    for (int i = 0; i < 100; ++i) {
        int rc = decoder.parseVideoStream(render.get(), &pending, true);
        // Key frames come every 25 frames; the others return 5. Since frame 0 is asserted to be a
        // picture, the list of delivered sums is never empty when a skipped frame is compared with
        // its last entry.
        ASSERT_EQ(rc, i % 25 == 0 ? 0 : 5) << "frame " << i;
        std::string now = rtest::FrameMd5(*decoder.frame());
        if (rc == 0) {
            delivered.push_back(now);
        } else {
            EXPECT_EQ(now, delivered.back()) << "a skipped frame changed the picture at " << i;
        }
    }
    EXPECT_EQ(delivered, ref);
    // 25 frames at 25 per second are 25 * 40 ms = 1000 ms, measured although the frames between
    // were skipped.
    EXPECT_EQ(decoder.frame()->getIFrameInterval(), 1000);
}

TEST_F(DecoderTest, HardwareFallsBackAdapterByAdapterToSoftware) {
    // Intel sits at the lower address on purpose, so finding NVIDIA first proves that the list is
    // sorted by maker and not left in address order.
    Quil_TestSetPciPaths(PciTree("nv-intel", {{"0x8086", "0x030000"}, {"0x10de", "0x030000"}}).c_str(), "");
    // Opened after the tree is set, because opening probes the adapters.
    WGPUDecoder::instance()->openHwDecode();
    EXPECT_EQ(log_.count("get display card number: 2"), 1u);
    std::vector<std::string> names = log_.with("display card name: ");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0].find("PCI 10de:1234"), std::string::npos) << "NVIDIA first";
    EXPECT_NE(names[1].find("PCI 8086:1234"), std::string::npos);

    std::string file = rtest::MakeH264("hw.h264", "640x360", 60);
    std::vector<std::string> ref = rtest::FrameMd5s(file);
    auto render = Open(file, Codec::H264, rtest::Describe(2, 640));
    WVideoDecoder decoder(0);
    std::vector<int> results;
    std::vector<std::string> md5s;
    Run(decoder, *render, 60, &results, &md5s);
    std::vector<std::string> opens = log_.with("creat decode camera id: 0 decodec type : ");
    // One open for each adapter and a last one in software. The count holds on a machine where
    // neither hardware decoder works.
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_NE(opens[0].find("h264_cuvid"), std::string::npos);
    EXPECT_NE(opens[1].find("h264_qsv"), std::string::npos);
    // The end of the line is compared, because a search for "h264" would also find "h264_cuvid"
    // and "h264_qsv". The six characters are the colon, the space and the name.
    EXPECT_EQ(opens[2].substr(opens[2].size() - 6), ": h264");
    // Frames used up while the adapters fail give no picture, so at least half of the 60 is asked
    // for. Those that do arrive must still belong to their own frames.
    ExpectPicturesOfTheirFrames(results, md5s, ref, 30);
    EXPECT_EQ(decoder.frame()->getEncodeName(), "h264");
}

TEST_F(DecoderTest, AdapterListCases) {
    WGPUDecoder *gpu = WGPUDecoder::instance();
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> adapters;
        bool enabled;
        // The expected decoder type: 0 for none, 1 for Intel, 2 for NVIDIA. The last case also
        // shows that class 0x0302 counts as a display adapter, while 0x0403 in the case before it
        // does not.
        int kind;
    } cases[] = {
        {"other maker", {{"0x1002", "0x030000"}}, true, 0},
        {"hardware off", {{"0x10de", "0x030000"}}, false, 0},
        {"empty tree", {}, true, 0},
        {"no display class", {{"0x10de", "0x040300"}}, true, 0},
        {"nvidia", {{"0x8086", "0x030000"}, {"0x10de", "0x030200"}}, true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Quil_TestSetPciPaths(PciTree(c.name, c.adapters).c_str(), "");
        // Closing first makes the open below a fresh start, so the list comes from this case's
        // tree and not from the one before.
        gpu->closeHwDecode();
        if (c.enabled) {
            gpu->openHwDecode();
        }
        EXPECT_EQ(gpu->getDecoderType(), c.kind);
        // The index is 0 even when no adapter was found. It becomes -1 when failures have moved it
        // past the last card, as tested further down.
        EXPECT_EQ(gpu->currentIndex(), 0);
    }
    // Names come from a pci.ids file when it has the entry, else from the ids.
    std::string ids = rtest::TempDir() + "/pci.ids";
    // A vendor line has no tab, a device line one and a subsystem line two. The extra lines are
    // there to be passed over: a comment, a subsystem that starts with a vendor id, and a class
    // entry.
    std::ofstream(ids) << "# comment\n10de  NVIDIA Corporation\n\t1234  TU104GL [Tesla T4]\n\t\t10de 12ba  sub\n"
                          "8086  Intel Corporation\n\t5678  other\nC 00  Unclassified device\n";
    Quil_TestSetPciPaths(PciTree("named", {{"0x8086", "0x030000"}, {"0x10de", "0x030000"}}).c_str(), ids.c_str());
    gpu->resetInfo();
    ASSERT_EQ(gpu->cards().size(), 2u);
    EXPECT_EQ(gpu->cards()[0].name, "NVIDIA Corporation TU104GL [Tesla T4]");
    // Device 1234 is listed under 10de but not under 8086, so the Intel card gets its vendor name
    // alone. A device id must be looked up within its own vendor.
    EXPECT_EQ(gpu->cards()[1].name, "Intel Corporation");
    Quil_TestSetPciPaths((rtest::TempDir() + "/no-such-tree").c_str(), "");
    gpu->resetInfo();
    // A tree that cannot be read counts as no adapters and not as an error.
    EXPECT_TRUE(gpu->cards().empty());
    EXPECT_EQ(gpu->getDecoderType(), 0);

    // Two decoders failing on one adapter move the index once; past the end the kind is 0 and the index -1.
    Quil_TestSetPciPaths(PciTree("two", {{"0x10de", "0x030000"}, {"0x8086", "0x030000"}}).c_str(), "");
    gpu->resetInfo();
    // The argument is the type that failed, not a step count. The first call finds type 2 current
    // and moves on to Intel, type 1; the second no longer matches and changes nothing. Otherwise
    // two decoders failing together would skip a card that was never tried.
    gpu->advanceAfterFailure(2);
    gpu->advanceAfterFailure(2);
    EXPECT_EQ(gpu->currentIndex(), 1);
    EXPECT_EQ(gpu->getDecoderType(), 1);
    gpu->advanceAfterFailure(1);
    EXPECT_EQ(gpu->getDecoderType(), 0);
    EXPECT_EQ(gpu->currentIndex(), -1);
    // Switched off and on again: a new probe from the first card.
    gpu->closeHwDecode();
    EXPECT_FALSE(gpu->isHwDecode());
    gpu->openHwDecode();
    EXPECT_TRUE(gpu->isHwDecode());
    EXPECT_EQ(gpu->currentIndex(), 0);
    EXPECT_EQ(gpu->getDecoderType(), 2);
}

TEST_F(DecoderTest, MotionJpegPassesThroughUnchanged) {
    std::string file = rtest::Make("pics.mjpeg", "640x360", 20, "mjpeg", "mjpeg", "-q:v 5");
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<nqd::AccessUnit> units = nqd::splitJpegPictures(bytes);
    ASSERT_EQ(units.size(), 20u);
    // The file again, with its first picture twice: the second of equal length reuses the buffer.
    std::string twice = rtest::TempDir() + "/twice.mjpeg";
    {
        std::ofstream out(twice, std::ios::binary);
        // Writes the first picture alone, from the start of the file, and the whole file after it,
        // giving 21 pictures.
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(units[0].length));
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    nqd::media::setRegion(0, 77);
    auto render = Open(twice, Codec::Mjpeg, rtest::Describe(1, 640, 360));
    WVideoDecoder decoder(0);
    int pending = 0;
    // Takes the extra copy, so that pull i of the loop below matches units[i].
    ASSERT_EQ(decoder.parseVideoStream(render.get(), &pending, false), 0);
    const char *first = decoder.frame()->getJpgData();
    for (size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(decoder.parseVideoStream(render.get(), &pending, false), 0);
        WVideoFrame &f = *decoder.frame();
        // Read under the lock, as a reader on another thread would. It has to be released before
        // the next pull, because writing a picture waits for it.
        f.lock();
        EXPECT_EQ(f.getFormat(), win::FrameFormatJPEG);
        ASSERT_EQ(f.getJpgDataLen(), static_cast<int>(units[i].length));
        EXPECT_EQ(0, std::memcmp(f.getJpgData(), bytes.data() + units[i].offset, units[i].length));
        if (i == 0) {
            EXPECT_EQ(f.getJpgData(), first) << "a picture of the same length moved the buffer";
        }
        // The picture is passed on without being decoded, so neither a size nor rates are filled
        // in, although the description gives 640 by 360.
        EXPECT_EQ(f.getWidth(), 0);
        EXPECT_EQ(f.getHeight(), 0);
        EXPECT_EQ(f.getFtp(), 0);
        EXPECT_EQ(f.getBitrate(), 0);
        EXPECT_EQ(f.getEncodeName(), "jpeg");
        if (i == 3) {
            std::string one = rtest::TempDir() + "/one.jpg";
            // The temporary stream is destroyed at the end of this statement, which closes the
            // file before ffprobe opens it.
            std::ofstream(one, std::ios::binary).write(f.getJpgData(), f.getJpgDataLen());
            EXPECT_EQ(rtest::Output("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " + one),
                      "mjpeg,640,360\n");
        }
        f.unlock();
    }
    EXPECT_EQ(decoder.regionValue(), 0);
}

TEST_F(DecoderTest, ResultCodesOfTheRenderAndTheSource) {
    std::string file = rtest::MakeH264("codes.h264", "640x360", 50);
    int pending = 0;
    {
        // No stream: 3. A closed decoder still pulls, drops the frame and leaves its frame alone: 0.
        WMediaRenderPrivate closed(kDevice, win::PlayStreamLive);
        WVideoDecoder decoder(0);
        EXPECT_EQ(decoder.parseVideoStream(&closed, &pending, false), 3);
        auto render = Open(file, Codec::H264, rtest::Describe(2, 640));
        decoder.setOpen(false);
        std::shared_ptr<WVideoFrame> before = decoder.frame();
        int pulls = nqd::media::pullCount();
        EXPECT_EQ(decoder.parseVideoStream(render.get(), &pending, false), 0);
        // A closed decoder must keep taking frames from the source, otherwise they would pile up.
        // Frame identity and a width of 0 show that the picture was dropped.
        EXPECT_EQ(nqd::media::pullCount(), pulls + 1);
        EXPECT_EQ(decoder.frame(), before);
        EXPECT_EQ(before->getWidth(), 0);
    }
    struct Case {
        const char *name;
        int sourceResult;  // scripted for the next read, 0 for none
        int status;        // reported before the pull, 0 for none
        int value;
        int want;
    } cases[] = {
        {"no such task", -1, 0, 0, 4},
        {"stream information", -100, 0, 0, 4},
        {"restricted", 0, 10, -84, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the count of source reads again, so that read 1 in the script below is the first
        // pull of this case.
        nqd::reset();
        auto render = Open(file, Codec::H264, rtest::Describe(2, 640));
        WVideoDecoder decoder(0);
        if (c.sourceResult != 0) {
            nqd::scriptResultAt("FrameSource", 1, c.sourceResult);
        }
        if (c.status != 0) {
            nqd::media::fireStatus(render->playId(), c.status, c.value);
        }
        EXPECT_EQ(decoder.parseVideoStream(render.get(), &pending, false), c.want);
        // None of these results may touch the frame; a width of 0 means it was never filled.
        EXPECT_EQ(decoder.frame()->getWidth(), 0);
    }
    {
        // The end of the source: no frame, 4; after the recording's end (status 10, value 0), 3.
        std::string one = rtest::MakeH264("one.h264", "640x360", 1);
        auto render = Open(one, Codec::H264, rtest::Describe(2, 640));
        WVideoDecoder decoder(0);
        EXPECT_EQ(decoder.parseVideoStream(render.get(), &pending, false), 0);
        EXPECT_EQ(decoder.parseVideoStream(render.get(), &pending, false), 4);
        nqd::media::fireStatus(render->playId(), 10, 0);
        EXPECT_EQ(decoder.parseVideoStream(render.get(), &pending, false), 3);
    }
    {
        // A stream-information node: 4, and a description whose width changed resets before the next picture.
        nqd::reset();
        auto render = Open(file, Codec::H264, rtest::Describe(2, 640));
        WVideoDecoder decoder(0);
        EXPECT_EQ(decoder.parseVideoStream(render.get(), &pending, false), 0);
        std::shared_ptr<WVideoFrame> before = decoder.frame();
        EXPECT_EQ(decoder.parseVideoStream(render.get(), &pending, false), 0);
        EXPECT_EQ(decoder.frame(), before) << "the same description keeps the frame";
        // Reads are counted from the reset above. Pulls 1 and 2 are done, so the third and the
        // fifth return stream information, with ordinary frames at 4 and 6. The description is
        // unchanged before pull 4 and has a new width before pull 6, which should replace the
        // frame.
        nqd::scriptResultAt("FrameSource", 3, -100);
        nqd::scriptResultAt("FrameSource", 5, -100);
        EXPECT_EQ(decoder.parseVideoStream(render.get(), &pending, false), 4);
        decoder.parseVideoStream(render.get(), &pending, false);
        EXPECT_EQ(decoder.frame(), before) << "an unchanged description reset the decoder";
        EXPECT_EQ(decoder.parseVideoStream(render.get(), &pending, false), 4);
        nqd::media::setDescription(0, rtest::Describe(2, 1280));
        decoder.parseVideoStream(render.get(), &pending, false);
        EXPECT_NE(decoder.frame(), before) << "a changed description did not reset the decoder";
    }
    {
        // A switch: 6, and the next picture goes to a new frame.
        auto render = Open(file, Codec::H264, rtest::Describe(2, 640));
        nqd::media::setSource(1, file, Codec::H264, 25);
        nqd::media::setDescription(1, rtest::Describe(2, 640));
        WVideoDecoder decoder(0);
        EXPECT_EQ(decoder.parseVideoStream(render.get(), &pending, false), 0);
        std::shared_ptr<WVideoFrame> before = decoder.frame();
        // A play id of 0 makes the new stream fail to start, so the switch returns false and the
        // render is left switched but without a stream. That is the state in which a pull returns
        // 6.
        nqd::media::scriptPlayId("NQ_CreatLiveStreamEx", 0);
        EXPECT_FALSE(render->switchStream(static_cast<win::CodeStreamType>(1)));
        EXPECT_EQ(decoder.parseVideoStream(render.get(), &pending, false), 6);
        nqd::media::scriptPlayId("NQ_CreatLiveStreamEx", 500);
        ASSERT_TRUE(render->startRealTimeStream());
        // The result does not matter here. What counts is that the decoder starts a new frame
        // although codec and size are the same as before the switch.
        decoder.parseVideoStream(render.get(), &pending, false);
        EXPECT_NE(decoder.frame(), before) << "no reset after the switch";
    }
}

TEST_F(DecoderTest, RatesKeyIntervalAndRegion) {
    std::string file = rtest::MakeH264("rates.h264", "640x360", 60);
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<nqd::AccessUnit> units = nqd::splitAccessUnits(bytes);
    auto render = Open(file, Codec::H264, rtest::Describe(2, 640));
    // Placed at 280 ms, the time stamp of frame index 7 at 40 ms a frame, which is the eighth
    // pull. The value must be gone again at the ninth.
    nqd::media::setRegion(40 * 7, 0x01020304);
    WVideoDecoder decoder(0);
    int pending = 0;
    for (int n = 1; n <= 43; ++n) {
        SCOPED_TRACE(n);
        // The arrival clock moves by one frame time per pull, so the local rates must equal those
        // computed from the stream's time stamps.
        Quil_TestClockAdvance(40);
        ASSERT_EQ(decoder.parseVideoStream(render.get(), &pending, false), 0);
        // Frames still waiting after this pull: 59 after the first of 60 and 17 after the 43rd.
        EXPECT_EQ(pending, 60 - n);
        WVideoFrame &f = *decoder.frame();
        // The samples of the last measurement: n = 15, 31, 37, 43 hold 15, 31, 31, 31 of them.
        bool measured = n == 15 || n == 31 || n == 37 || n == 43;
        if (n < 15) {
            EXPECT_EQ(f.getFtp(), 0);
            EXPECT_EQ(f.getLocalFtp(), 0);
        } else if (measured) {
            int count = n == 15 ? 15 : 31;
            // For n = 37 this is 37 - 31 = 6, so the window runs from sample 6 to 36. Sample 6
            // marks the start of the time span and its bytes are left out.
            int first = n - count;  // index of the oldest sample
            double bytesSum = 0;
            for (int i = first + 1; i < n; ++i) {
                bytesSum += static_cast<double>(units[static_cast<size_t>(i)].length);
            }
            // A window of 15 samples has 14 gaps, 560 ms, and 14 * 1000 / 560 gives 25 frames per
            // second. With 31 samples it is 1200 ms. The bit rate is in units of 1024 bytes per
            // second.
            double span = 40.0 * (count - 1);
            EXPECT_DOUBLE_EQ(f.getFtp(), 25.0);
            EXPECT_DOUBLE_EQ(f.getLocalFtp(), 25.0);
            EXPECT_NEAR(f.getBitrate(), (1000.0 / span) * bytesSum / 1024.0, 1e-9);
            EXPECT_NEAR(f.getLocalBitrate(), (1000.0 / span) * bytesSum / 1024.0, 1e-9);
        }
        EXPECT_EQ(decoder.regionValue(), n == 8 ? 0x01020304 : 0);
        if (n == 26) {
            EXPECT_EQ(f.getIFrameInterval(), 1000);
        }
    }

    // Time stamps that don't advance leave the rates as they were (no division by zero).
    nqd::media::reset();
    nqd::media::setDevice(kDevice, 0x03060001, 1, 2);
    auto still = Open(file, Codec::H264, rtest::Describe(2, 640));
    // Set after Open, which installs the source at 25 frames per second. At 100000 a frame lasts
    // 0.01 ms, so the millisecond time stamps stand still. The test clock is not advanced in the
    // loop either, which covers the local rate.
    ASSERT_TRUE(nqd::media::setSource(0, file, Codec::H264, 100000));
    WVideoDecoder flat(0);
    // 31 pulls pass both of the first two measuring points, n = 15 and n = 31.
    for (int n = 1; n <= 31; ++n) {
        ASSERT_EQ(flat.parseVideoStream(still.get(), &pending, false), 0);
    }
    EXPECT_EQ(flat.frame()->getFtp(), 0);
    EXPECT_EQ(flat.frame()->getLocalFtp(), 0);
    EXPECT_EQ(flat.frame()->getBitrate(), 0);
}

TEST_F(DecoderTest, AReaderHoldingTheLockMakesTheNextWriteWait) {
    std::string file = rtest::MakeH264("lock.h264", "640x360", 3);
    auto render = Open(file, Codec::H264, rtest::Describe(2, 640));
    WVideoDecoder decoder(0);
    int pending = 0;
    ASSERT_EQ(decoder.parseVideoStream(render.get(), &pending, false), 0);
    std::shared_ptr<WVideoFrame> frame = decoder.frame();
    const std::string before = rtest::FrameMd5(*frame);
    frame->lock();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The writer has its own counter, so the two threads share just the decoder, the render
        // and the flag.
        int p = 0;
        decoder.parseVideoStream(render.get(), &p, false);
        done = true;
    });
    // A slow machine cannot make this check fail wrongly: a writer that has not got far leaves the
    // flag false too. The wait gives a decoder that ignored the lock time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done.load()) << "the decoder wrote while a reader held the lock";
    // Unlocked before the join, because the writer cannot finish while the lock is held.
    frame->unlock();
    writer.join();
    EXPECT_TRUE(done.load());
    // The size is unchanged, so the second picture goes into the same frame object and its sum
    // must differ.
    EXPECT_NE(rtest::FrameMd5(*frame), before);
}

TEST_F(DecoderTest, BadInputLeavesTheDecoderUsable) {
    std::string good = rtest::MakeH264("bad-good.h264", "640x360", 30);
    std::ifstream in(good, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Every access unit cut to a third, then random bytes with start codes sprinkled in.
    std::vector<unsigned char> bad;
    // Keeping the first third leaves start codes and headers in place, so the codec accepts the
    // unit and then runs out of data inside it.
    for (const nqd::AccessUnit &u : nqd::splitAccessUnits(bytes)) {
        bad.insert(bad.end(), bytes.begin() + static_cast<long>(u.offset),
                   bytes.begin() + static_cast<long>(u.offset + u.length / 3));
    }
    // A fixed seed gives the same bytes in every run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition, and the byte is taken from the higher bits because the low
    // bits of such a generator repeat quickly.
    uint32_t seed = 12345;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1103515245u + 12345u;
        bad.push_back(i % 997 == 0 ? 0 : static_cast<unsigned char>(seed >> 16));
        if (i % 4001 == 0) {
            // A start code followed by the header byte of an H.264 key-frame slice, put in 50
            // times, makes the codec try to decode the random bytes after it as a picture.
            bad.insert(bad.end(), {0, 0, 0, 1, 0x65});
        }
    }
    std::string badFile = rtest::TempDir() + "/bad.h264";
    std::ofstream(badFile, std::ios::binary).write(reinterpret_cast<const char *>(bad.data()),
                                                   static_cast<std::streamsize>(bad.size()));
    for (uint32_t encType : {2u, 4u}) {  // the right codec, and one that does not match the stream
        SCOPED_TRACE(encType);
        nqd::media::reset();
        nqd::media::setDevice(kDevice, 0x03060001, 1, 2);
        auto render = Open(badFile, Codec::H264, rtest::Describe(encType, 640));
        WVideoDecoder decoder(0);
        int pending = 0;
        for (int i = 0; i < 300; ++i) {
            int rc = decoder.parseVideoStream(render.get(), &pending, false);
            // Bad data may give a picture, a decoding failure or no frame, the last also once the
            // source runs dry. The other codes would mean that the stream itself was taken for
            // lost, switched or restricted.
            ASSERT_TRUE(rc == 0 || rc == 1 || rc == 4) << rc;
        }
        // The same decoder then takes a good stream from its first key frame.
        render->stopStream();
        auto again = Open(good, Codec::H264, rtest::Describe(2, 640));
        // Reset before the first pull from the new render, so nothing of the bad stream is carried
        // over. In the second round the decoder also has to change from H.265 to H.264.
        decoder.reset();
        int ok = 0;
        for (int i = 0; i < 30; ++i) {
            ok += decoder.parseVideoStream(again.get(), &pending, false) == 0 ? 1 : 0;
        }
        EXPECT_GE(ok, 1);
    }
}

}  // namespace
