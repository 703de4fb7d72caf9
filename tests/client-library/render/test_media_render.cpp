// WMediaRender and its private part, judged by the SDK double's journal; waits on the test clock.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <thread>

#include "../orvel_test_util.h"
#include "WMediaRender.h"
#include "WMediaRenderPrivate.h"
#include "WSdkHandlers.h"
#include "render_test_util.h"

namespace {

using Codec = nqd::FrameSource::Codec;

// The journal prints string arguments with their quotes, so expected values spell this id as
// "\"DEV0000002\"".
const char kDevice[] = "DEV0000002";

// The SDK double, the media server settings and the log and wait recorders are process-wide state,
// so each test starts by putting them back. The two members are built before SetUp runs, so the
// lines that SetUp causes are captured as well.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        nqd::reset();
        nqd::media::reset();
        nqd::clearDevices();
        // fireStatus reaches a render through this handler. A test that calls nqd::media::reset()
        // itself and then fires a status has to install it again, as StepDownAtTheNextPull does.
        nqd::media::setStatusFunction(&orvel::handlers::OnPlayStatus);
        // The setters are static, so an address set by one test would still be there in the next.
        // MediaServerStreamHandsOverTheAddressFirst relies on the empty one for its first, refused
        // open.
        WMediaRender::setMediaServer("", 25035);
        WMediaRender::setMediaServerKeys("3f8a0d62e5b97c14", "e56c3a23d0fa1efe");
    }

    // The arguments of the only (or n-th) call of a function.
    std::vector<std::string> Args(const std::string &fn, size_t n = 0) {
        // n counts from 0, so Args(fn, 1) is the second call and needs at least two in the
        // journal. A missing call is reported with ADD_FAILURE because the ASSERT macros can't be
        // used in a function that returns a value.
        std::vector<nqd::Entry> c = nqd::calls(fn);
        if (c.size() <= n) {
            ADD_FAILURE() << fn << " was not called " << n + 1 << " times\n" << nqd::journalText();
            return {};
        }
        return c[n].args;
    }
    // The journal's functions, without the callback setters, request ids, audio descriptions and store getters.
    std::vector<std::string> Functions() {
        // Used to compare the order of calls exactly, so calls that are only set-up or lookup are
        // left out.
        std::vector<std::string> out;
        for (const nqd::Entry &e : nqd::journal()) {
            const std::string &f = e.function;
            // The prefix test is case-sensitive: NQ_SetMultiMediaAddrInf and NQ_SetTfCardPath are
            // kept by name, and Nq_SetStreamPlayScale is kept because its lower-case q doesn't
            // match the prefix.
            bool setter = f.rfind("NQ_Set", 0) == 0 && f != "NQ_SetMultiMediaAddrInf" && f != "NQ_SetTfCardPath";
            bool getter = f == "NQ_GetDevInfo" || f == "NQ_GetCameraInfo" || f == "NQ_GetCameraCnt";
            if (!setter && !getter && f != "NQ_GetOneReqId" && f != "NQ_GetAudioDescribe") {
                out.push_back(f);
            }
        }
        return out;
    }

    // Keeps waits from taking real time. The list of waits is static, so a TestWaits inside a test
    // body empties it and records into the same one; when that inner object is destroyed, the
    // sleeper and the test clock are taken away for this one too.
    rtest::TestWaits waits_;
    rtest::LogCapture log_;
};

// The index asked of the SDK depends on how many streams camera 0 has. Smooth (99) takes the last
// one, so 3 streams give index 2, and without a camera node it falls back to 0. A number past the
// end, such as 5 of 2, also gives 0. Automatic (-1) opens index 0 with the automatic flag set.
TEST_F(RenderTest, LiveOpenMapsTheCodeStreamToAStreamIndex) {
    struct Case {
        const char *name;
        int streams;  // of camera 0; 0: no camera node
        int codeStream;
        std::string index;
        std::string automatic;
    } cases[] = {
        {"smooth of three", 3, 99, "2", "0"},
        {"smooth without a camera node", 0, 99, "0", "0"},
        {"five of two", 2, 5, "0", "0"},
        {"one of two", 2, 1, "1", "0"},
        {"automatic", 2, -1, "0", "1"},
        {"main", 2, 0, "0", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Args reads the first call in the journal, so each case needs an empty one. The previous
        // case's render has already been destroyed here, so its stop call is cleared along with
        // the rest.
        nqd::reset();
        nqd::clearDevices();
        nqd::media::setDevice(kDevice, 0, 1, c.streams);
        WMediaRender render(kDevice, win::PlayStreamLive);
        ASSERT_TRUE(render.startRealTimeStream(true, static_cast<win::CodeStreamType>(c.codeStream)));
        // Position 1 is the audio switch, 3 the camera, 4 the stream index and 5 the automatic
        // flag; the other tests pick single arguments by these positions.
        EXPECT_EQ(Args("NQ_CreatLiveStreamEx"),
                  (std::vector<std::string>{"\"DEV0000002\"", "1", "0", "0", c.index, c.automatic}));
    }
}

// With 4 cameras, id 2 exists: it is passed on and the open waits 200 ms. Ids 7 and -3 are out of
// range, so the call gets 65535 and there is no wait.
TEST_F(RenderTest, CameraOfAMultiCameraDevice) {
    struct Case {
        int cameraId;
        std::string camera;
        std::vector<unsigned> waits;
    } cases[] = {{2, "2", {200}}, {7, "65535", {}}, {-3, "65535", {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cameraId);
        nqd::reset();
        nqd::media::setDevice(kDevice, 0, 4, 1);
        // Empties the shared list, so the waits of one case aren't counted in the next.
        rtest::TestWaits waits;
        WMediaRender render(kDevice, win::PlayStreamLive);
        render.getPrivate()->setCameraId(c.cameraId);
        render.getPrivate()->setAudioOff(true);
        ASSERT_TRUE(render.startRealTimeStream());
        EXPECT_EQ(Args("NQ_CreatLiveStreamEx")[1], "0") << "audio off";
        EXPECT_EQ(Args("NQ_CreatLiveStreamEx")[3], c.camera);
        EXPECT_EQ(waits.waits(), c.waits);
    }
}

TEST_F(RenderTest, MediaServerStreamHandsOverTheAddressFirst) {
    nqd::media::setDevice(kDevice, 0x3060000, 1, 1);
    WMediaRender render(kDevice, win::PlayStreamMediaServer);
    // Without an address the open must fail before any SDK call. The same render is used again
    // below, so a refused open must leave it able to open later.
    EXPECT_FALSE(render.startRealTimeStream()) << "no address set";
    EXPECT_EQ(log_.count("no media server address is set"), 1u);
    EXPECT_TRUE(nqd::calls("NQ_SetMultiMediaAddrInf").empty());

    WMediaRender::setMediaServer("127.0.0.9", 25035);
    WMediaRender::setMediaServerKeys("aaaabbbbccccdddd", "0000111122223333");
    ASSERT_TRUE(render.startRealTimeStream());
    // The stream call carries no address itself, so the address has to be handed over before it;
    // swapping the two calls fails this comparison.
    EXPECT_EQ(Functions(), (std::vector<std::string>{"NQ_SetMultiMediaAddrInf", "NQ_CreatLiveStreamEx"}));
    // The text is compared whole, so field order counts. The device id fills both AccessToken and
    // ResourceID, the first key goes out as EncLoad and the second as EncKey.
    EXPECT_EQ(Args("NQ_SetMultiMediaAddrInf")[1],
              "{\"MediaPort\":25035,\"EncType\":49,\"AccessToken\":\"DEV0000002\",\"ResourceID\":\"DEV0000002\","
              "\"MediaIP\":\"127.0.0.9\",\"Domain\":\"\",\"EncLoad\":\"aaaabbbbccccdddd\","
              "\"EncKey\":\"0000111122223333\"}");
    EXPECT_EQ(Args("NQ_CreatLiveStreamEx")[5], "0");
    EXPECT_EQ(render.getPlayStreamType(), win::PlayStreamMediaServer);
    // log_ holds the lines of both the library and the OS layer, so the key given as EncKey is
    // searched for in both.
    for (const std::string &line : log_.lines()) {
        EXPECT_EQ(line.find("0000111122223333"), std::string::npos) << "a key reached the log: " << line;
    }
}

// startRealTimeStream changes the render's type for good: stopping doesn't bring the record type
// back, so the later recorded open is refused with a log line saying that a live play type may not
// play a playback stream.
TEST_F(RenderTest, LiveOpenOnARecordRenderBecomesLive) {
    WMediaRender render(kDevice, win::PlayStreamRecord);
    ASSERT_TRUE(render.startRealTimeStream());
    EXPECT_EQ(render.getPlayStreamType(), win::PlayStreamLive);
    render.stopStream();
    EXPECT_FALSE(render.startPlayRecordStream("2024-03-01 12:00:00"));
    EXPECT_EQ(log_.count("实时流播放类型不允许播放回放流"), 1u);
}

// The render's type picks the SDK opener. The folder opener has the camera as its first argument,
// the other two have it second, which is what cameraArg is for.
TEST_F(RenderTest, RecordedOpens) {
    struct Case {
        win::PlayStreamType type;
        const char *opener;
        size_t cameraArg;
    } cases[] = {{win::PlayStreamRecord, "NQ_CreatRecordStream", 1},
                 {win::PlayStreamCloud, "NQ_CreatCloudStream", 1},
                 {win::PlayStreamTfCardFolder, "NQ_CreatTfCardStream", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opener);
        nqd::reset();
        nqd::media::reset();
        nqd::media::setDevice(kDevice, 0, 2, 1);
        rtest::TestWaits waits;
        WMediaRender render(kDevice, c.type);
        ASSERT_TRUE(render.startPlayRecordStream("2024-03-01 12:00:00"));
        // The device has 2 cameras but no camera id was set on the render, so the opener gets
        // 65535 and the only wait is one of 100 ms.
        EXPECT_EQ(Args(c.opener)[c.cameraArg], "65535");
        EXPECT_EQ(waits.waits(), std::vector<unsigned>{100});
        EXPECT_FALSE(render.startPlayRecordStream("2024-03-01 12:00:00")) << "a second open";
        render.stopStream();
        // Both 0 and 0xFFFFFFFF from an opener mean that it failed. The render must then keep 0 as
        // its play id; a stored bad id would look like an open stream and block the next open.
        for (uint32_t bad : {0u, 0xFFFFFFFFu}) {
            nqd::media::scriptPlayId(c.opener, bad);
            EXPECT_FALSE(render.startPlayRecordStream("2024-03-01 12:00:00"));
            EXPECT_EQ(render.getPrivate()->playId(), 0);
        }
    }
    // A local file whose opener gives -1 (an empty path).
    WMediaRender file("", win::PlayStreamLocalFile);
    // A local file is opened through startRealTimeStream, not startPlayRecordStream, and keeps its
    // type when it is, as the seek in SeekAndSpeed shows.
    EXPECT_FALSE(file.startRealTimeStream());
}

TEST_F(RenderTest, StopEndsRecordingTalkAndStreamInThatOrder) {
    WMediaRender render(kDevice, win::PlayStreamLive);
    EXPECT_FALSE(render.startLocalRecord("/tmp/x.mp4")) << "no stream";
    ASSERT_TRUE(render.startRealTimeStream());
    ASSERT_TRUE(render.startLocalRecord("/tmp/x.mp4"));
    // Starting a recording that already runs succeeds without a second SDK call, whereas a second
    // startTalk below is refused.
    ASSERT_TRUE(render.startLocalRecord("/tmp/x.mp4"));
    EXPECT_EQ(nqd::calls("NQ_RecordLiveStream").size(), 1u);
    ASSERT_TRUE(render.startTalk());
    EXPECT_FALSE(render.startTalk());
    // Clears the journal only; the render still has its stream, recording and talk, so what
    // follows is purely the work of stopStream.
    nqd::reset();
    EXPECT_TRUE(render.stopStream());
    EXPECT_EQ(Functions(), (std::vector<std::string>{"NQ_StopRecordLiveStream", "NQ_StopPushAudioStream",
                                                     "NQ_StopStream"}));
    EXPECT_TRUE(render.stopStream()) << "also when nothing is open";
    EXPECT_EQ(nqd::calls("NQ_StopStream").size(), 1u);

    // A talk opened without a stream ends with the next stop; a render destroyed with a stream stops it.
    nqd::reset();
    {
        WMediaRender talk(kDevice, win::PlayStreamLive);
        ASSERT_TRUE(talk.startTalk());
        talk.stopStream();
        EXPECT_EQ(nqd::calls("NQ_StopPushAudioStream").size(), 1u);
        ASSERT_TRUE(talk.startRealTimeStream());
    }
    // This one stop comes from the destructor at the end of the block. The earlier
    // talk.stopStream() had no stream open and so added none to the count.
    EXPECT_EQ(nqd::calls("NQ_StopStream").size(), 1u);
}

TEST_F(RenderTest, SwitchingStreams) {
    nqd::media::setDevice(kDevice, 0, 1, 1);
    // The checks build on each other: a new render's code stream is main, so switching to main is
    // refused, and the switch to automatic comes last because it replaces the stored value.
    WMediaRender single(kDevice, win::PlayStreamLive);
    EXPECT_FALSE(single.switchStream(win::CodeStreamMain)) << "the current code stream";
    EXPECT_FALSE(single.switchStream(win::CodeStreamSmooth)) << "a single-stream camera";
    EXPECT_TRUE(single.switchStream(win::CodeStreamAuto)) << "closed: only stored";
    EXPECT_TRUE(nqd::calls("NQ_CreatLiveStreamEx").empty());
    EXPECT_EQ(single.getPrivate()->codeStream(), win::CodeStreamAuto);

    nqd::media::setDevice(kDevice, 0, 1, 3);
    std::string file = rtest::MakeH264("switch.h264", "640x360", 10);
    nqd::media::setSource(0, file, Codec::H264, 25);
    WMediaRender render(kDevice, win::PlayStreamLive);
    ASSERT_TRUE(render.startRealTimeStream());
    const int before = render.getPrivate()->playId();
    // Pulls are counted from 1: the first, second and fourth fail with -1 and the third delivers a
    // frame. This puts two failures before the first picture of the new stream and one after it.
    nqd::scriptResultAt("FrameSource", 1, -1);
    nqd::scriptResultAt("FrameSource", 2, -1);
    nqd::scriptResultAt("FrameSource", 4, -1);
    ASSERT_TRUE(render.setSmoothMode());
    // A switch on an open render is a stop of the old play id followed by a new open. Smooth of 3
    // streams gives index 2, as in the table of the first test.
    EXPECT_EQ(Args("NQ_StopStream"), std::vector<std::string>{std::to_string(before)});
    EXPECT_EQ(Args("NQ_CreatLiveStreamEx", 1)[4], "2");
    EXPECT_EQ(log_.count(" switch stream : 99"), 1u);
    unsigned char *data = nullptr;
    int length = 0;
    int type = 0;
    unsigned ts = 0;
    unsigned pending = 0;
    // Until the new stream delivers its first frame, a failed pull is reported as -102 in place of
    // the source's -1. The frame of the third pull ends this, so the fourth pull returns the plain
    // -1.
    EXPECT_EQ(render.getVideoFrame(&data, &length, &type, &ts, &pending, 0), -102);
    EXPECT_EQ(render.getVideoFrame(&data, &length, &type, &ts, &pending, 0), -102);
    EXPECT_EQ(render.getVideoFrame(&data, &length, &type, &ts, &pending, 0), 0);
    EXPECT_GT(length, 0);
    EXPECT_EQ(render.getVideoFrame(&data, &length, &type, &ts, &pending, 0), -1) << "the switch is over";
}

// Status 20 moves the stream one index up if the code stream is automatic or the camera id is -1,
// and a further index exists. With 2 streams, index 0 goes to 1, while index 1 stays because there
// is no index 2.
TEST_F(RenderTest, StepDownAtTheNextPull) {
    struct Case {
        const char *name;
        int codeStream;
        int cameraId;
        int index;
        bool reopens;
    } cases[] = {
        {"automatic, index 0 of 2", -1, 65535, 0, true},
        {"automatic, index 1 of 2", -1, 65535, 1, false},
        {"camera id -1", 0, -1, 0, true},
        {"neither", 0, 65535, 0, false},
    };
    std::string file = rtest::MakeH264("step.h264", "640x360", 10);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        nqd::reset();
        nqd::media::reset();
        nqd::media::setStatusFunction(&orvel::handlers::OnPlayStatus);
        nqd::media::setDevice(kDevice, 0, 1, 2);
        nqd::media::setSource(0, file, Codec::H264, 25);
        WMediaRender render(kDevice, win::PlayStreamLive);
        render.getPrivate()->setCameraId(c.cameraId);
        render.getPrivate()->setCodeStream(static_cast<win::CodeStreamType>(c.codeStream));
        // Opens at the given index through the private part, which lets a case start at index 1
        // while its code stream is automatic; the public open would have used index 0.
        ASSERT_TRUE(render.getPrivate()->startRealTimeStream(c.index));
        const int id = render.getPrivate()->playId();
        nqd::media::fireStatus(id, 20, 0);
        // The status handler must leave the stream alone, since a puller may be using it. The stop
        // and the new open happen inside the next getVideoFrame.
        EXPECT_EQ(render.getPrivate()->playId(), id) << "the status thread changed the stream";
        unsigned char *data = nullptr;
        int length = 0;
        int type = 0;
        unsigned ts = 0;
        unsigned pending = 0;
        // The result is left unchecked: this pull is only here to carry out the pending step.
        render.getVideoFrame(&data, &length, &type, &ts, &pending, 0);
        std::vector<nqd::Entry> opens = nqd::calls("NQ_CreatLiveStreamEx");
        ASSERT_EQ(opens.size(), c.reopens ? 2u : 1u);
        if (c.reopens) {
            EXPECT_EQ(opens[1].args[4], "1");
            EXPECT_NE(render.getPrivate()->playId(), id);
            EXPECT_EQ(nqd::calls("NQ_StopStream").size(), 1u);
        }
    }
}

TEST_F(RenderTest, PlayStatusReports) {
    nqd::media::setDevice(kDevice, 0, 1, 1);
    // Two pictures, so that one is still waiting when the error status arrives. The pull after it
    // must return -202 all the same: an error takes precedence over remaining frames.
    std::string file = rtest::MakeH264("status.h264", "640x360", 2);
    nqd::media::setSource(0, file, Codec::H264, 25);
    unsigned char *data = nullptr;
    int length = 0;
    int type = 0;
    unsigned ts = 0;
    unsigned pending = 0;
    {
        WMediaRender render(kDevice, win::PlayStreamLive);
        ASSERT_TRUE(render.startRealTimeStream());
        const int id = render.getPrivate()->playId();
        log_.clear();
        // Handlers look the render up by play id, so a status for an id that no render has must
        // leave no trace.
        nqd::media::fireStatus(id + 1000, 10, -84);
        EXPECT_TRUE(log_.with("play status change").empty()) << "another play id";
        EXPECT_EQ(render.getVideoFrame(&data, &length, &type, &ts, &pending, 0), 0);
        nqd::media::fireStatus(id, 10, -84);
        EXPECT_EQ(log_.count("play status change device id:DEV0000002 playHandle:" + std::to_string(id) +
                             " status: 10 code:-84"),
                  1u);
        // The first pull after the error returns -202 and stops the stream itself, which the
        // single NQ_StopStream shows. From then on there is no stream, and both video and audio
        // return -201.
        EXPECT_EQ(render.getVideoFrame(&data, &length, &type, &ts, &pending, 0), -202);
        EXPECT_EQ(nqd::calls("NQ_StopStream").size(), 1u);
        EXPECT_EQ(render.getVideoFrame(&data, &length, &type, &ts, &pending, 0), -201);
        EXPECT_EQ(render.getAudioFrame(&data, &length, &ts, &pending), -201);
    }
    {
        nqd::media::setSource(0, rtest::MakeH264("status1.h264", "640x360", 1), Codec::H264, 25);
        WMediaRender render(kDevice, win::PlayStreamLive);
        ASSERT_TRUE(render.startRealTimeStream());
        // The same status with code 0 is a normal end. The one picture left is still delivered,
        // and only when the source has run dry does the pull return -101 in place of -1; audio
        // follows the same rule.
        nqd::media::fireStatus(render.getPrivate()->playId(), 10, 0);
        EXPECT_EQ(render.getVideoFrame(&data, &length, &type, &ts, &pending, 0), 0);
        EXPECT_EQ(render.getVideoFrame(&data, &length, &type, &ts, &pending, 0), -101) << "the end of the recording";
        nqd::scriptResult("NQ_GetAudioFrame", -1);
        EXPECT_EQ(render.getAudioFrame(&data, &length, &ts, &pending), -101);
    }
}

TEST_F(RenderTest, JumpLineForKeyFramesAndLongJumpsOnly) {
    nqd::media::setDevice(kDevice, 0, 1, 1);
    // The extra option lands after the helper's own "-g 25", and ffmpeg takes the last value
    // given.
    std::string file = rtest::MakeH264("jump.h264", "640x360", 10, "-g 100");
    nqd::media::setSource(0, file, Codec::H264, 1);  // source stamps 1000 ms apart
    nqd::media::setSource(10, file, Codec::H264, 1);
    WMediaRender render(kDevice, win::PlayStreamLive);
    ASSERT_TRUE(render.startRealTimeStream());
    unsigned char *data = nullptr;
    int length = 0;
    int type = 0;
    unsigned ts = 0;
    unsigned pending = 0;
    // Ends just before the camera index, so count(line) covers every index, and adding a digit
    // narrows it to one.
    const std::string line = "play handle:" + std::to_string(render.getPrivate()->playId()) + " camera id:";
    ASSERT_EQ(render.getVideoFrame(&data, &length, &type, &ts, &pending, 0), 0);  // key frame
    EXPECT_EQ(log_.count(line + "0 frame type:1"), 1u);
    ASSERT_EQ(render.getVideoFrame(&data, &length, &type, &ts, &pending, 0), 0);  // P frame, 1000 ms on
    EXPECT_EQ(log_.count(line), 1u);
    // Drops the pictures stamped 2000 and 3000. The last one pulled had stamp 1000 and the next
    // has 4000, so the interval is 3000, which is long enough to log a P frame; the 1000 before
    // was not.
    nqd::media::skipFrames(0, 2);
    ASSERT_EQ(render.getVideoFrame(&data, &length, &type, &ts, &pending, 0), 0);  // P frame, 3000 ms on
    EXPECT_EQ(log_.count(line + "0 frame type:0"), 1u);
    EXPECT_EQ(log_.count("srcTimestamp:4000 interval:3000"), 1u);
    ASSERT_EQ(render.getVideoFrame(&data, &length, &type, &ts, &pending, 10), 0);  // key frame of index 10
    EXPECT_EQ(log_.count(line + "10"), 0u) << "index 10 has no bookkeeping";
}

TEST_F(RenderTest, SeekAndSpeed) {
    WMediaRender file("/tmp/rec.data", win::PlayStreamLocalFile);
    EXPECT_FALSE(file.seekStream("2024-03-01 12:00:00")) << "no stream";
    ASSERT_TRUE(file.startRealTimeStream());
    std::tm tm{};
    strptime("2024-03-01 12:00:00", "%Y-%m-%d %H:%M:%S", &tm);
    // strptime leaves daylight saving undecided, and -1 makes mktime work it out. Both read the
    // text as local time, so the expected value follows the time zone of the machine.
    tm.tm_isdst = -1;
    const int64_t ms = static_cast<int64_t>(std::mktime(&tm)) * 1000;
    EXPECT_TRUE(file.seekStream("2024-03-01 12:00:00"));
    // The SDK takes the time as a signed 32-bit number, so the milliseconds are cut to their low
    // 32 bits. In UTC this time is 1709294400000 ms, whose low 32 bits are 4192383488, sent as
    // -102583808.
    EXPECT_EQ(Args("NQ_SeekLocalFileStream")[1],
              std::to_string(static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(ms)))));
    EXPECT_FALSE(file.seekStream("yesterday"));
    EXPECT_EQ(nqd::calls("NQ_SeekLocalFileStream").size(), 1u) << "an unreadable time was sent";

    // A recording seeks by opening again at the time.
    WMediaRender cloud(kDevice, win::PlayStreamCloud);
    ASSERT_TRUE(cloud.startPlayRecordStream("2024-03-01 10:00:00"));
    ASSERT_TRUE(cloud.seekStream("2024-03-01 11:00:00"));
    // The second open carries the new time. The render stays open from here on, because the speed
    // check at the end of the test needs it.
    EXPECT_EQ(Args("NQ_CreatCloudStream", 1)[2], "\"2024-03-01 11:00:00\"");

    struct Case {
        const char *device;
        win::PlayStreamType type;
        uint32_t sdkVersion;
        bool allowed;
    } cases[] = {
        {kDevice, win::PlayStreamLive, 0x03060001, false},
        {kDevice, win::PlayStreamCloud, 0, true},
        {kDevice, win::PlayStreamTfCardFolder, 0, true},
        {kDevice, win::PlayStreamLocalFile, 0, true},
        {"DEV0000003_2", win::PlayStreamRecord, 0, true},
        {kDevice, win::PlayStreamRecord, 0x03060001, true},
        {kDevice, win::PlayStreamRecord, 0x03060000, false},
    };
    // Speed is refused for live whatever the SDK version, and allowed for cloud, folder and local
    // file even at version 0. A record stream needs a version of at least 0x03060001 or a device
    // id with a suffix such as _2.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + std::to_string(c.type) + " " + std::to_string(c.sdkVersion));
        nqd::media::setDevice(kDevice, c.sdkVersion, 1, 1);
        WMediaRender render(c.device, c.type);
        EXPECT_EQ(render.getPrivate()->isCanSpeedPlay(), c.allowed);
    }
    // The counts below are exact, so lines left by the cases above have to go first. The call
    // without a stream logs neither message, which is why each is expected only once.
    log_.clear();
    WMediaRender live(kDevice, win::PlayStreamLive);
    EXPECT_FALSE(live.startStreamPlayScale(2.0, 1)) << "no stream";
    ASSERT_TRUE(live.startRealTimeStream());
    EXPECT_FALSE(live.startStreamPlayScale(2.0, 1));
    EXPECT_EQ(log_.count("实时流不允许设置倍速"), 1u);
    EXPECT_EQ(log_.count("该播放流无法设置倍速"), 1u);
    EXPECT_TRUE(nqd::calls("Nq_SetStreamPlayScale").empty());
    ASSERT_TRUE(cloud.startStreamPlayScale(4.0, 3));
    // The scale code, the second parameter, is what reaches the SDK at this position, not the
    // factor 4.0.
    EXPECT_EQ(Args("Nq_SetStreamPlayScale")[1], "3");
}

// A calendar or list request returns true even if the SDK refuses it or the type has none. The
// failure comes through the callback as -102, on another thread and no sooner than 20 ms later, so
// a caller can finish its own work first.
TEST_F(RenderTest, RequestsByStreamType) {
    const std::thread::id caller = std::this_thread::get_id();
    struct Case {
        const char *name;
        win::PlayStreamType type;
        const char *sdkCall;  // null: nothing is sent
        const char *listCall;
        int scripted;
    } cases[] = {
        {"record refused", win::PlayStreamRecord, "NQ_GetPeerRecordCalender", "NQ_GetPeerRecordSliceList", -1},
        {"cloud refused", win::PlayStreamCloud, "NQ_GetCloudMediaCalender", "NQ_GetCloudMediaSliceList", -3},
        {"folder refused", win::PlayStreamTfCardFolder, "NQ_ReqTfCardMediaCalender", "NQ_ReqTfCardMediaAxis", -1},
        {"live", win::PlayStreamLive, nullptr, nullptr, 0},
        {"local file", win::PlayStreamLocalFile, nullptr, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        nqd::reset();
        log_.clear();
        if (c.sdkCall != nullptr) {
            nqd::scriptResult(c.sdkCall, c.scripted);
            nqd::scriptResult(c.listCall, c.scripted);
        }
        WMediaRender render(kDevice, c.type);
        orvtest::Recorder<std::vector<std::string>> calendar;
        orvtest::Recorder<std::vector<stru_NQ_MEDIA_SLICE_NODE *>> slices;
        // Taken before both requests, so the 20 ms are measured from a point no later than either
        // of them.
        auto sent = orvtest::Clock::now();
        EXPECT_TRUE(render.getRecordCalendar("2024-03-01", 1, {render.getPrivate(), calendar.fn()}));
        EXPECT_TRUE(render.getRecordList("2024-03-01", {render.getPrivate(), slices.fn()}));
        auto a = calendar.waitFor(1);
        auto b = slices.waitFor(1);
        ASSERT_EQ(a.size(), 1u);
        ASSERT_EQ(b.size(), 1u);
        for (auto *call : {&a[0].at, &b[0].at}) {
            EXPECT_GE(*call - sent, std::chrono::milliseconds(20));
        }
        EXPECT_EQ(a[0].result.code, -102);
        EXPECT_EQ(a[0].result.message, "Signal transmission failure");
        EXPECT_EQ(b[0].result.code, -102);
        EXPECT_NE(a[0].thread, caller);
        EXPECT_NE(b[0].thread, caller);
        if (c.sdkCall != nullptr) {
            EXPECT_EQ(Args(c.sdkCall)[c.type == win::PlayStreamTfCardFolder ? 1 : 2], "1");
            // Cloud lists end with the date, while record and folder lists end with 200.
            EXPECT_EQ(Args(c.listCall).back(), c.type == win::PlayStreamCloud ? "\"2024-03-01\"" : "200");
        } else {
            // Nothing is sent for these types, yet the callbacks get the same -102. The line,
            // which says that no play type is set, appears once per request.
            EXPECT_EQ(log_.count("未设置播放类型"), 2u);
        }
    }

    // The event requests refuse the types they don't serve without sending anything.
    for (win::PlayStreamType type : {win::PlayStreamLive, win::PlayStreamTfCardFolder, win::PlayStreamLocalFile}) {
        nqd::reset();
        log_.clear();
        WMediaRender render(kDevice, type);
        // Unlike the record requests above, an event request that can't be served returns false at
        // once, so no callback is needed here.
        EXPECT_FALSE(render.getEventCalendar("2024-03-01", {render.getPrivate(), nullptr}));
        EXPECT_FALSE(render.getEventList("2024-03-01", {render.getPrivate(), nullptr}));
        EXPECT_FALSE(render.deleteAlarmEvent("2024-03-01", {}, {render.getPrivate(), nullptr}));
        EXPECT_EQ(log_.count("未设置播放类型"), 3u);
        std::vector<std::string> sent = Functions();
        sent.erase(std::remove(sent.begin(), sent.end(), "NQ_SetTfCardPath"), sent.end());  // the folder render's own
        EXPECT_TRUE(sent.empty()) << nqd::journalText();
    }
    nqd::reset();
    log_.clear();
    WMediaRender record(kDevice, win::PlayStreamRecord);
    // A record render serves event calendars and lists but not deletion, and says so with a line
    // of its own: events on the tf card can't be deleted.
    EXPECT_FALSE(record.deleteAlarmEvent("2024-03-01", {}, {record.getPrivate(), nullptr}));
    EXPECT_EQ(log_.count("tf卡事件不支持删除"), 1u);
    EXPECT_TRUE(record.getEventCalendar("2024-03-01", {record.getPrivate(), nullptr}));
    EXPECT_EQ(Args("NQ_GetPeerEventCalender"), (std::vector<std::string>{"2", "\"DEV0000002\"", "\"2024-03-01\"", "null"}));
    nqd::scriptResult("NQ_GetPeerEventList", -1);
    // An SDK refusal of the event list shows directly in the return value, whereas getRecordList
    // returns true and reports it later.
    EXPECT_FALSE(record.getEventList("2024-03-01", {record.getPrivate(), nullptr}));
    EXPECT_TRUE(record.getAliveStreamImage({record.getPrivate(), nullptr}));
    EXPECT_EQ(Args("NQ_GetLiveStreamImage"), (std::vector<std::string>{"4", "\"DEV0000002\"", "0", "-1", "2"}));
}

TEST_F(RenderTest, ParametersAndPause) {
    WMediaRender render(kDevice, win::PlayStreamRecord);
    EXPECT_FALSE(render.pauseRecordStream());
    stru_NQ_VIDEO_PARAM none = render.getVideoParam();
    EXPECT_EQ(none.uiWidth, 0u);
    stru_NQ_AUDIO_PARAM audio{};
    audio.uiEncType = 8;
    audio.uiSampleRate = 16000;
    nqd::media::setAudioDescription(audio);
    nqd::media::setDescription(0, rtest::Describe(2, 1280, 720));
    ASSERT_TRUE(render.startPlayRecordStream("2024-03-01 12:00:00"));
    EXPECT_EQ(render.getVideoParam().uiWidth, 1280u);
    EXPECT_EQ(render.getAudioParam().uiSampleRate, 16000u);
    EXPECT_TRUE(render.pauseRecordStream());
    EXPECT_TRUE(render.resumeRecordStream());
    EXPECT_EQ(Args("NQ_PausePlay")[1], "3");
    nqd::media::setRegion(5000, 0x0A0B0C0D);
    EXPECT_EQ(render.getHumanRegionInfByTimeStamp(5000), 0x0A0B0C0Du);
    // The region is found by exact time stamp only: 1 ms beside it gives 0, not the nearest entry.
    EXPECT_EQ(render.getHumanRegionInfByTimeStamp(5001), 0u);
    render.stopStream();
    EXPECT_EQ(render.getAudioParam().uiSampleRate, 0u) << "cleared by the stop";
    // Talk parameters and data go through static functions, so they work here although the render
    // has been stopped.
    EXPECT_TRUE(WMediaRender::setTalkAudioParameter(&audio));
    unsigned char block[320] = {};
    EXPECT_TRUE(WMediaRender::sendTalkAudioData(block, sizeof(block), 40));
    EXPECT_FALSE(WMediaRender::sendTalkAudioData(nullptr, 0, 40));
}

// At 25 frames a second, pictures are due 40 ms apart. The clock is the test clock, so the second
// picture becomes due only when the test moves it on.
TEST_F(RenderTest, PacedFramesComeOnTheTestClock) {
    nqd::media::setDevice(kDevice, 0, 1, 1);
    nqd::media::setSource(0, rtest::MakeH264("paced.h264", "640x360", 5), Codec::H264, 25);
    nqd::media::setPaced(true);
    WMediaRender render(kDevice, win::PlayStreamLive);
    ASSERT_TRUE(render.startRealTimeStream());
    unsigned char *data = nullptr;
    int length = 0;
    int type = 0;
    unsigned ts = 0;
    unsigned pending = 0;
    EXPECT_EQ(render.getVideoFrame(&data, &length, &type, &ts, &pending, 0), 0);
    EXPECT_GT(length, 0);
    EXPECT_EQ(render.getVideoFrame(&data, &length, &type, &ts, &pending, 0), 0);
    // A picture that isn't due yet is no error: the pull returns 0 with length 0, so a caller has
    // to look at the length before using the data.
    EXPECT_EQ(length, 0) << "the second frame came before its time";
    Quil_TestClockAdvance(40);
    EXPECT_EQ(render.getVideoFrame(&data, &length, &type, &ts, &pending, 0), 0);
    EXPECT_GT(length, 0);
    EXPECT_EQ(ts, 40u);
}

}  // namespace
