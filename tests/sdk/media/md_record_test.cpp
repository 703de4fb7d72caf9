// Recording and downloads by time: the media task's passes run on the test clock against recording doubles of the
// transport (play wire) and of the store and cloud (record wire), with ffmpeg-made H.264 and A-law written into the
// real play caches; the MP4 files are judged by ffprobe and ffmpeg.
#include "media/md_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "media/file/md_mp4_muxer.h"
#include "media/md_cache.h"
#include "media/md_play_task.h"
#include "media_fixture.h"
#include "mediafile_support.h"
#include "nimbal.h"
#include "quil.h"

using kesta_test::Bytes;
using kesta_test::RunText;
using kesta_test::TempDir;
using mediafile_test::Probe;

namespace {

// The write handles, the status notices and the cache folders of the tests are all keyed by this
// id, so a producer reaches a task's readers only when both use it.
const char *const kDid = "ORVTEST0001";

// ---- doubles ----

struct Wire {
    int iUsable = 1, iAsleep = 0;
    int iCameraCount = 1;
    // Shared by live, record, cloud and time-lapse requests. The first session of a test is
    // therefore 201, which is why the download test looks for "stop 201".
    int iNextId = 201;
    int iCardState = 1;
    int iRefuse = 0;  // record requests that can't be handed to the slot
    int iHasCloud = 0;
    int iCloudSlice = 0;
    std::vector<std::string> cloudSlices;  // "start|seconds" of the cloud's axis list
    std::string strCache;
    std::vector<std::string> calls;
};
// The wire takes plain function pointers without a context argument, so the doubles find their
// state here. They use it unchecked: it must be set before a task can call them and stay set until
// the tasks are destroyed.
Wire *g_w = nullptr;

int PeerState(const char *, int *u, int *a, int *l) {
    *u = g_w->iUsable;
    *a = g_w->iAsleep;
    *l = 0;
    return 0;
}
int CreateLive(const char *, int32_t, int32_t, int32_t, int32_t, int32_t) { return g_w->iNextId++; }
// The call is logged before the refusal is decided, so refused attempts count too. With iRefuse at
// 2, three requests leave three entries and the third is the first to get a session; 0 stands for
// no session.
int CreateRecord(const char *, int32_t, int32_t, const char *t, int32_t down) {
    g_w->calls.push_back(std::string("record ") + t + " " + std::to_string(down));
    if (g_w->iRefuse > 0) {
        --g_w->iRefuse;
        return 0;
    }
    return g_w->iNextId++;
}
int StopPlay(const char *, uint16_t s) {
    g_w->calls.push_back("stop " + std::to_string(s));
    return 0;
}
int CameraCount(const char *, int32_t) { return g_w->iCameraCount; }
int NoRestriction(const char *, uint32_t *f, uint32_t *l) {
    *f = 0;
    *l = 0;
    return 0;
}
int JustTime(const char *, uint16_t) { return 0; }
int CloudJustTime(uint32_t) { return 0; }
int CloudClose(uint32_t s) {
    g_w->calls.push_back("cloudclose " + std::to_string(s));
    return 0;
}

int CardState(const char *, int32_t) { return g_w->iCardState; }
int HasCloud(const char *) { return g_w->iHasCloud; }
int CloudSliceAt(const char *, int32_t, uint32_t, const char *) { return g_w->iCloudSlice; }
// Null stands for "no list", which differs from an empty one. Otherwise each "start|seconds"
// string becomes a node: "2024-05-01 10:00:10|20" gives that start time and a duration of 20. The
// list and its nodes are heap memory that CloudFree gives back.
stru_QUIL_LIST *CloudAxis(const char *, int32_t, uint32_t, const char *, const char *) {
    if (g_w->cloudSlices.empty()) return nullptr;
    auto *l = static_cast<stru_QUIL_LIST *>(Quil_MallocClr(sizeof(stru_QUIL_LIST)));
    for (const std::string &s : g_w->cloudSlices) {
        auto *n = static_cast<stru_NQ_MEDIA_SLICE_NODE *>(Quil_MallocClr(sizeof(stru_NQ_MEDIA_SLICE_NODE)));
        std::snprintf(n->StartTime, sizeof(n->StartTime), "%s", s.substr(0, s.find('|')).c_str());
        n->Duration = static_cast<uint32_t>(std::stoul(s.substr(s.find('|') + 1)));
        auto *link = reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode);
        // The link sits inside the slice node and is given the node itself as its data, so that
        // taking the head off the list yields the pointer that has to be freed.
        Quil_list_NodeInit(link, n);
        Quil_List_NodeAddTail(l, link);
    }
    return l;
}
// Takes a null list too: the loop then ends at once and free does nothing. The nodes have to go
// before the list that leads to them.
void CloudFree(stru_QUIL_LIST *l) {
    while (void *p = l != nullptr ? Quil_list_NodeRmvHead(l) : nullptr) std::free(p);
    std::free(l);
}
uint32_t CloudOpen(const char *, int32_t, uint32_t, const char *t) {
    g_w->calls.push_back(std::string("cloud ") + t);
    return static_cast<uint32_t>(g_w->iNextId++);
}
// The interval is logged as it arrives here, in milliseconds: a download asked for with 10 shows
// up as 10000.
uint32_t TlpsOpen(const char *, const char *t, uint32_t ms) {
    g_w->calls.push_back(std::string("tlps ") + t + " " + std::to_string(ms));
    return static_cast<uint32_t>(g_w->iNextId++);
}
int CachePath(char *out, uint32_t size) {
    std::snprintf(out, size, "%s", g_w->strCache.c_str());
    return 0;
}

// ---- reports ----

std::vector<std::string> g_events;  // "record <path>", "file <id> <path> <code>", "progress <done> <total>"
void OnRecord(uint32_t, const char *p) { g_events.push_back(std::string("record ") + p); }
// A null path is written out as "(null)", while an empty one leaves two spaces in a row. The tests
// use this to tell the two kinds of failed result apart.
void OnFile(uint32_t, const char *p, int c) {
    g_events.push_back(std::string("file ") + (p != nullptr ? p : "(null)") + " " + std::to_string(c));
}
void OnProgress(uint32_t, uint32_t d, uint32_t t) {
    g_events.push_back("progress " + std::to_string(d) + " " + std::to_string(t));
}

// ---- a producer writing ffmpeg's frames into the play caches as the stream channels do ----

struct Source {
    std::vector<Bytes> frames;  // H.264 access units, a key frame every 25
    Bytes alaw;                 // 320 bytes per 40 ms
};

// Owns one video write handle per camera and one for audio, and closes them when it goes out of
// scope. Tests with several sessions use a block for each, so the old handles are gone before the
// next session's are opened.
struct Producer {
    stru_MD_VPLAY_WRITE_HANDLE *v[MD_STREAMS] = {};
    stru_MD_APLAY_WRITE_HANDLE *a = nullptr;
    int iCams = 1;
    Producer(uint32_t uiSession, int cams) : iCams(cams) {
        stru_NQ_VIDEO_PARAM p{};
        p.uiWidth = 160;
        p.uiHeight = 120;
        p.uiEncType = MD_MP4_MODE_H264;
        p.uiFrameRate = 25;
        p.uiInterval = 25;
        // Video is keyed by session * 16 + camera but audio by the session alone. For session 201
        // the second camera writes under 3217 and the sound under 201.
        for (int i = 0; i < cams; ++i) v[i] = Md_VideoPlayCreatWriteHandle(kDid, uiSession * 16 + i, &p);
        stru_NQ_AUDIO_PARAM ap{MD_MP4_AUDIO_ALAW, 8000, 1, 16};
        a = Md_AudioPlayCreatWriteHandle(kDid, uiSession, &ap);
    }
    ~Producer() {
        for (auto *h : v) {
            if (h != nullptr) Md_VideoPlayDestroyWriteHandle(h);
        }
        if (a != nullptr) MD_AudioPlayFreeMemBuff(a);
    }
    // Asks the cache for room, copies the frame in, then hands it over with its stamp and key
    // flag. False means that one of these steps was refused; Feed answers that by running passes
    // and trying again.
    bool Video(int cam, const Bytes &f, uint32_t ts, bool key) {
        uint8_t *p = Md_VideoPlayGetFrameBuff(v[cam], static_cast<uint32_t>(f.size()));
        if (p == nullptr) return false;
        std::memcpy(p, f.data(), f.size());
        return Md_VideoPlaySetFrameInfo(v[cam], static_cast<uint32_t>(f.size()), key ? MD_FRAME_KEY : 0, ts,
                                        MD_NODE_FRAME) == 0;
    }
    // Works like Video, but Feed doesn't look at the result, so a block that finds no room is
    // dropped and not sent again.
    bool Audio(const uint8_t *d, uint32_t n, uint32_t ts) {
        uint8_t *p = Md_AudioPlayGetFrameBuff(a, n);
        if (p == nullptr) return false;
        std::memcpy(p, d, n);
        return Md_AudioPlaySetFrameInfo(a, n, ts, MD_NODE_FRAME) == 0;
    }
};

// One pass is 10 ms of test clock followed by one round of the media task. Waits are counted in
// passes: Pass(299) is 2.99 s and Pass(25) a quarter of a second, with no real time spent.
void Pass(int n = 1) {
    for (int i = 0; i < n; ++i) {
        Quil_TestClockAdvance(10);
        Md_MngTask_LoopOnce();
    }
}

// Reads what a player would of the task's play readers (nothing for a download, which has none).
int DrainPlayer(uint32_t id, int limit = 1 << 30) {
    stru_MD_PLAY_TASK *t = Md_FindPlayTask(id);
    int n = 0;
    if (t == nullptr) return 0;
    for (int i = 0; i < MD_STREAMS; ++i) {
        stru_MD_PLAY_READ_HANDLE *r = t->apstruVideo[i].load();
        uint8_t *p = nullptr;
        int iRead = 0;
        while (r != nullptr && iRead < limit && Md_VideoPlayReadFrame(r, &p, nullptr, nullptr, nullptr) != 0) {
            ++iRead;
        }
        n += iRead;
    }
    if (stru_MD_PLAY_READ_HANDLE *r = t->pstruAudio.load()) {
        uint8_t *p = nullptr;
        uint32_t ts = 0, pend = 0;
        while (Md_AudioPlayReadFrame(r, &p, &ts, &pend) != 0) {
        }
    }
    return n;
}

// Feeds count frames (and their audio) from stamp first on, one frame per pass; a stamp jump of jumpMs after
// frame jumpAt. bPlayer: a player drains the play readers after each pass.
uint32_t Feed(const Source &src, Producer &prod, uint32_t id, uint32_t first, int count, bool bPlayer = true,
              int jumpAt = -1, uint32_t jumpMs = 0) {
    // Stamps go up by 40 ms a frame while a pass moves the clock by 10 ms, so a fed stream runs
    // about four times faster than its own time. The returned value is the stamp the next frame
    // would have had.
    uint32_t ts = first;
    for (int i = 0; i < count; ++i) {
        // Long feeds repeat the clip. The key flag is worked out from k, not from i, so after a
        // wrap it still falls on the frames that really are key frames.
        const size_t k = static_cast<size_t>(i) % src.frames.size();
        for (int c = 0; c < prod.iCams; ++c) {
            // A refused frame is offered again after one more pass, which gives the readers a
            // chance to move on. After 1001 such passes, about 10 s of test clock, the test fails
            // instead of looping for good.
            for (int tries = 0; !prod.Video(c, src.frames[k], ts, k % 25 == 0); ++tries) {
                if (tries > 1000) {
                    ADD_FAILURE() << "frame " << i << " refused";
                    return ts;
                }
                Pass();
                if (bPlayer) DrainPlayer(id);
            }
        }
        // A-law at 8000 Hz is one byte a sample, so 320 bytes match the 40 ms of a frame. The
        // clip's 10 s are 80000 bytes, and frame 249 takes the last block, from 79680.
        const size_t off = (k * 320) % src.alaw.size();
        prod.Audio(src.alaw.data() + off, 320, ts);
        Pass();
        if (bPlayer) DrainPlayer(id);
        ts += 40;
        // The jump comes on top of the normal step and after the frame was sent. With first 5000,
        // jumpAt 249 and 1000 ms, frame 249 has stamp 14960 and frame 250 has 16000 instead of
        // 15000.
        if (i == jumpAt) ts += jumpMs;
    }
    return ts;
}

// Without a selector this is the length of the whole file, with one ("a:0", "v:0") that of a
// single track. Empty probe output becomes -1, so the caller's comparison fails and std::stod
// isn't given an empty string to throw on.
double Duration(const std::string &path, const std::string &select = "") {
    std::string s =
        select.empty() ? Probe(path, "", "format=duration", false) : Probe(path, select, "stream=duration", false);
    return s.empty() ? -1 : std::stod(s);
}

// ffmpeg decodes the whole file into nothing and prints errors alone, with stderr joined to the
// output. An empty string therefore means that every frame was decoded without complaint.
std::string Decode(const std::string &path) {
    return RunText("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1");
}

bool Exists(const std::string &p) { return Quil_FileExists(p.c_str()) == 1; }

class Record : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Start times and file names are local time as text, so the zone is fixed before a test
        // turns one into the other; tzset makes the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        dir_ = new TempDir();
        // The clip is made once for the whole suite and only read afterwards. Its 160x120 matches
        // the size that Producer and Pictures announce to the cache.
        std::string h264 = mediafile_test::MakeH264(*dir_, "v.h264", 10, "-vf scale=160:120");
        std::string alaw = kesta_test::MakeStream(*dir_, "a.alaw", "sine=frequency=440:sample_rate=8000:duration=10",
                                                  "-c:a pcm_alaw -f alaw");
        src_ = new Source;
        src_->frames = kesta_test::SplitPackets(kesta_test::ReadFile(h264), "h264");
        src_->alaw = kesta_test::ReadFile(alaw);
    }
    static void TearDownTestSuite() {
        delete src_;
        delete dir_;
    }
    void SetUp() override {
        // Both test clocks are put back to the same point for each test, so retry times and stamps
        // don't depend on the tests that ran before.
        Quil_TestClockSetTick(1000000);
        Quil_TestClockSet(1800000000000LL);
        wire_ = new Wire;
        g_w = wire_;
        out_ = new TempDir();
        wire_->strCache = out_->File("cache");
        RunText("mkdir -p '" + wire_->strCache + "'");
        // The caches come up before the tasks that read from them; TearDown takes them down in the
        // opposite order.
        ASSERT_EQ(Md_PlayCacheInit(), 0);
        ASSERT_EQ(Md_PlayTaskInit(), 0);
        stru_MD_PLAY_WIRE w{};
        w.pfunPeerState = PeerState;
        w.pfunCreateLive = CreateLive;
        w.pfunCreateRecord = CreateRecord;
        w.pfunStopPlay = StopPlay;
        w.pfunCameraCount = CameraCount;
        w.pfunPlayRestriction = NoRestriction;
        w.pfunJustTime = JustTime;
        w.pfunCloudJustTime = CloudJustTime;
        w.pfunCloudClose = CloudClose;
        Md_SetPlayWire(&w);
        // The entries are given by position, so they have to follow the order of the members in
        // the struct.
        stru_MD_RECORD_WIRE r = {CardState, HasCloud,  CloudSliceAt, CloudAxis,
                                 CloudFree, CloudOpen, CachePath,    TlpsOpen};
        Md_SetRecordWire(&r);
        // Raw A-law tracks: their length is exactly the audio written.
        Md_Mp4Muxer_SetConverterAlloc(
            [](unsigned, unsigned, unsigned, unsigned, unsigned) -> ST_KESTA_G711_AAC * { return nullptr; });
        g_events.clear();
        NQ_SetRecordAliveStreamCbFunc(OnRecord);
        NQ_SetDownFileCbFunc(OnFile);
        NQ_SetDownMediaProgressCallBackFun(OnProgress);
    }
    // The tasks go first, while the doubles and the Wire behind them still exist, because ending a
    // task may still call them. The wires and callbacks are taken out next, and wire_ is freed
    // last.
    void TearDown() override {
        Md_PlayTaskDestroy();
        Md_PlayCacheDestroy();
        Md_SetPlayWire(nullptr);
        Md_SetRecordWire(nullptr);
        Md_Mp4Muxer_SetConverterAlloc(nullptr);
        NQ_SetRecordAliveStreamCbFunc(nullptr);
        NQ_SetDownFileCbFunc(nullptr);
        NQ_SetDownMediaProgressCallBackFun(nullptr);
        Quil_TestClockReset();
        delete out_;
        delete wire_;
        g_w = nullptr;
    }
    // Plays the device's "created" notice for the task's present session. A failed ASSERT in here
    // leaves this helper alone; the calling test goes on.
    static void Answer(uint32_t id) {
        stru_MD_PLAY_TASK *t = Md_FindPlayTask(id);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(Md_NtyPlayStatus(kDid, t->uiSessionId, MD_NTY_CREATED, 0), 0);
    }
    // The task has to exist, as the pointer isn't checked. A download gets a new session for each
    // slice, so tests ask again instead of keeping the old number.
    static uint32_t Session(uint32_t id) { return Md_FindPlayTask(id)->uiSessionId; }
    // A record-axis cache file of the day with these {start, seconds} slices.
    void WriteAxis(const std::string &day, const std::vector<std::pair<std::string, int32_t>> &slices) {
        // Builds <cache>/record/<did>/<day>/0, the last part being the camera. The task finds the
        // file there because CachePath reports the same cache folder.
        std::string folder = wire_->strCache + "/record/" + kDid + "/" + day + "/0";
        RunText("mkdir -p '" + folder + "'");
        // A 32-byte head starting with "00000001" is followed by 36 bytes a slice: the start text
        // padded with zeros to 32 bytes, then the seconds as a 4-byte integer in the machine's
        // byte order. Two slices make a file of 104 bytes.
        Bytes b(32, 0);
        std::memcpy(b.data(), "00000001", 8);
        for (auto &s : slices) {
            Bytes e(36, 0);
            std::memcpy(e.data(), s.first.data(), s.first.size());
            std::memcpy(e.data() + 32, &s.second, 4);
            b.insert(b.end(), e.begin(), e.end());
        }
        FILE *f = std::fopen((folder + "/" + day + ".list").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    static std::vector<std::string> Of(const std::string &kind) {
        std::vector<std::string> v;
        for (auto &e : g_events) {
            // rfind with position 0 can match at the very start only, so this is a prefix test;
            // the events keep their order.
            if (e.rfind(kind, 0) == 0) v.push_back(e);
        }
        return v;
    }

    static TempDir *dir_;
    static Source *src_;
    Wire *wire_ = nullptr;
    TempDir *out_ = nullptr;
};
TempDir *Record::dir_ = nullptr;
Source *Record::src_ = nullptr;

// ---- recording ----

TEST_F(Record, TwoStreamRecordingSplitsAfterTenMinutesIntoFourCleanFiles) {
    wire_->iCameraCount = 2;
    uint32_t id = NQ_CreatLiveStream(kDid, 1, 0, MD_ALL_CAMS, 0);
    ASSERT_NE(id, 0u);
    Producer prod(Session(id), 2);
    Answer(id);
    const std::string name = out_->File("rec.mp4");
    ASSERT_EQ(NQ_RecordLiveStream(id, name.c_str()), 0);
    // 660 s at 25 frames a second is ten minutes and one more. Each of the two cameras thus gives
    // a 600 s file and a 60 s one: "@1" marks the second camera, "_1" the second part.
    Feed(*src_, prod, id, 5000, 660 * 25);
    ASSERT_EQ(NQ_StopRecordLiveStream(id), 0);
    // The media task gets two more rounds after the stop before the reports and files are looked
    // at.
    Pass(2);

    const std::string base = out_->File("rec");
    EXPECT_EQ(Of("record"), (std::vector<std::string>{"record " + base + ".mp4", "record " + base + "@1.mp4",
                                                      "record " + base + "_1.mp4", "record " + base + "@1_1.mp4"}));
    for (const char *s : {".mp4", "@1.mp4"}) {
        EXPECT_NEAR(Duration(base + s), 600.0, 0.1) << s;
        EXPECT_EQ(Decode(base + s), "") << s;
    }
    for (const char *s : {"_1.mp4", "@1_1.mp4"}) {
        EXPECT_NEAR(Duration(base + s), 60.0, 0.1) << s;
        EXPECT_EQ(Decode(base + s), "") << s;
    }
    // grep -c prints 0 but exits with a failure when nothing matches; the "true" at the end keeps
    // that exit code out of the result.
    EXPECT_EQ(RunText("ls '" + out_->File("") + "' | grep -c tmp; true"), "0\n");
    EXPECT_TRUE(Md_FindPlayTask(id) != nullptr);  // stopping the recording leaves the stream playing
}

TEST_F(Record, StampJumpIsFilledWithEncodedSilence) {
    // The same 20 s of audio fed twice, the second time with a 1 s hole in the stamps after 10 s.
    double adAudio[2] = {}, adVideo[2] = {};
    for (int jump = 0; jump < 2; ++jump) {
        uint32_t id = NQ_CreatLiveStream(kDid, 1, 0, 0, 0);
        Producer prod(Session(id), 1);
        Answer(id);
        const std::string name = out_->File("jump" + std::to_string(jump) + ".mp4");
        g_events.clear();
        ASSERT_EQ(NQ_RecordLiveStream(id, name.c_str()), 0);
        // Frame 249 is the 250th, so the hole opens after exactly 10 s. In the first run jumpAt is
        // -1, which no frame index equals, and the stamps stay even.
        Feed(*src_, prod, id, 5000, 20 * 25, true, jump != 0 ? 249 : -1, 1000);
        ASSERT_EQ(NQ_StopRecordLiveStream(id), 0);
        Pass(2);
        ASSERT_EQ(Of("record"), std::vector<std::string>{"record " + name});
        adAudio[jump] = Duration(name, "a:0");
        adVideo[jump] = Duration(name, "v:0");
        EXPECT_EQ(Decode(name), "");
        // the silence is written as A-law, the track's own codec
        EXPECT_EQ(Probe(name, "a:0", "stream=codec_name", false), "pcm_alaw\n");
        NQ_StopStream(id);
        // Gives the stopped task 250 ms to go away before the loop opens the next stream.
        Pass(25);
    }
    // Comparing the two runs cancels whatever is common to both files, leaving just the hole.
    // Audio and video must both have grown by its 1 s, or they would drift apart from there on.
    EXPECT_NEAR(adAudio[1] - adAudio[0], 1.0, 0.05);
    EXPECT_NEAR(adVideo[1] - adVideo[0], 1.0, 0.05);
    EXPECT_NEAR(adAudio[1], adVideo[1], 0.2);
}

TEST_F(Record, RecordingOfAPlayedRecordStreamStaysWithinTenFramesOfThePlayer) {
    uint32_t id = NQ_CreatRecordStream(kDid, 0, "2024-05-01 10:00:00");
    Producer prod(Session(id), 1);
    Answer(id);
    const std::string name = out_->File("played.mp4");
    ASSERT_EQ(NQ_RecordLiveStream(id, name.c_str()), 0);
    // The player reads 30 frames of 200 fed; the recording may not pass frame 40.
    Feed(*src_, prod, id, 5000, 200, false);
    stru_MD_PLAY_TASK *t = Md_FindPlayTask(id);
    uint8_t *p = nullptr;
    // Reading through the task's own handle is what moves the player's position. After 30 reads
    // and a lead of ten the recording may reach frame 40; the upper bound of 41 leaves one frame
    // of slack.
    for (int i = 0; i < 30; ++i) ASSERT_GT(Md_VideoPlayReadFrame(t->apstruVideo[0], &p, nullptr, nullptr, nullptr), 0);
    Pass(20);
    ASSERT_EQ(NQ_StopRecordLiveStream(id), 0);
    Pass(2);
    ASSERT_EQ(Of("record"), std::vector<std::string>{"record " + name});
    int frames = std::stoi(Probe(name, "v:0", "stream=nb_read_frames", true));
    EXPECT_GE(frames, 30);
    EXPECT_LE(frames, 41);
}

// The long name further down has 229 characters, which is below the writer's limit by itself. It
// is refused because the endings added for cameras and parts have to fit as well, and that is
// checked at the start and not at the first split.
TEST_F(Record, RefusalsAndAFileThatNeverGotAFrame) {
    uint32_t id = NQ_CreatLiveStream(kDid, 1, 0, 0, 0);
    Producer prod(Session(id), 1);
    Answer(id);
    const std::string name = out_->File("empty.mp4");
    EXPECT_EQ(NQ_RecordLiveStream(id + 1000, name.c_str()), -1);  // unknown task
    // a name whose parts could not be written (the writer takes paths of 255 characters at most)
    EXPECT_EQ(NQ_RecordLiveStream(id, ("/tmp/" + std::string(220, 'n') + ".mp4").c_str()), -1);
    EXPECT_EQ(NQ_StopRecordLiveStream(id), -1);                   // not recording
    ASSERT_EQ(NQ_RecordLiveStream(id, name.c_str()), 0);
    EXPECT_EQ(NQ_RecordLiveStream(id, name.c_str()), -1);  // already recording
    // The recording is on and the task runs, but no frame is fed, so the stop meets a file that
    // was never begun.
    Pass(3);
    ASSERT_EQ(NQ_StopRecordLiveStream(id), 0);
    EXPECT_EQ(NQ_StopRecordLiveStream(id), -1);
    Pass(2);
    // Nothing was written: no file is reported and none takes the final name.
    EXPECT_TRUE(Of("record").empty());
    EXPECT_FALSE(Exists(name));
}

TEST_F(Record, MovNamesAreWrittenByTheEnginesOwnWriter) {
    uint32_t id = NQ_CreatLiveStream(kDid, 1, 0, 0, 0);
    Producer prod(Session(id), 1);
    Answer(id);
    const std::string name = out_->File("clip.mov");
    ASSERT_EQ(NQ_RecordLiveStream(id, name.c_str()), 0);
    // 125 frames at 40 ms are the 5 s checked below.
    Feed(*src_, prod, id, 5000, 5 * 25);
    ASSERT_EQ(NQ_StopRecordLiveStream(id), 0);
    Pass(2);
    ASSERT_EQ(Of("record"), std::vector<std::string>{"record " + name});
    EXPECT_NEAR(Duration(name), 5.0, 0.1);
    EXPECT_EQ(Decode(name), "");
}

// ---- downloads by time ----

TEST_F(Record, DownloadStartsAtTheFirstSliceAndReportsEverySecond) {
    // The slice runs from 10:01 to 10:11 and the request from 10:00 to 10:05. They share 10:01 to
    // 10:05, which gives the 240 s and the file name expected below.
    WriteAxis("2024-05-01", {{"2024-05-01 10:01:00", 600}});
    const std::string folder = out_->File("out");
    RunText("mkdir -p '" + folder + "'");
    uint32_t id = NQ_DownRecordStreamByTime(kDid, 0, "2024-05-01 10:00:00", "2024-05-01 10:05:00", folder.c_str());
    ASSERT_NE(id, 0u);
    // A download sends its request from the media task and has no session before that. The pass
    // must come ahead of Session(id) and the producer.
    Pass();
    ASSERT_EQ(wire_->calls, std::vector<std::string>{"record 2024-05-01 10:01:00 1"});
    Producer prod(Session(id), 1);
    Answer(id);
    // 250 s are sent for a range of 240 s, so the task has to end the download by itself; no end
    // notice is given here.
    Feed(*src_, prod, id, 5000, 250 * 25, false);  // the device sends more than asked
    Pass(30);

    const std::string path = folder + "/20240501_100100.mp4";
    EXPECT_NEAR(Duration(path), 240.0, 1.0);
    EXPECT_EQ(Decode(path), "");
    EXPECT_FALSE(Exists(folder + "/20240501_100100.tmp"));
    EXPECT_EQ(Md_FindPlayTask(id), nullptr);
    std::vector<std::string> prog = Of("progress");
    ASSERT_GE(prog.size(), 240u);
    EXPECT_EQ(prog.back(), "progress 240000 240000");
    // one report a second, rising
    uint32_t last = 0;
    for (size_t i = 0; i + 1 < prog.size(); ++i) {
        // "progress " is nine characters long and stoul stops at the next space, so this is the
        // done value. The loop leaves out the last report, the one allowed to reach the total.
        uint32_t d = static_cast<uint32_t>(std::stoul(prog[i].substr(9)));
        EXPECT_GE(d, last);
        EXPECT_LT(d, 240000u);
        last = d;
    }
    EXPECT_GE(last, 239000u);
    // the file result comes before the last progress report
    ASSERT_GE(g_events.size(), 2u);
    // The very last event is the closing progress report, so the file result must be the one
    // before it.
    EXPECT_EQ(g_events[g_events.size() - 2], "file " + path + " 0");
    EXPECT_NE(std::find(wire_->calls.begin(), wire_->calls.end(), "stop 201"), wire_->calls.end());
}

TEST_F(Record, SlicesWithAGapGiveOneFileEachAndASourceEndingEarlyKeepsThem) {
    WriteAxis("2024-05-01", {{"2024-05-01 10:01:00", 60}, {"2024-05-01 10:03:00", 60}});
    const std::string folder = out_->File("out");
    RunText("mkdir -p '" + folder + "'");
    uint32_t id = NQ_DownRecordStreamByTime(kDid, 0, "2024-05-01 10:00:00", "2024-05-01 10:05:00", folder.c_str());
    Pass();
    {
        // The block ends this producer before the second slice's session is opened. The end notice
        // inside it makes the task go on to the next slice, as the request checked after the block
        // shows.
        Producer prod(Session(id), 1);
        Answer(id);
        Feed(*src_, prod, id, 5000, 60 * 25, false);
        Md_NtyPlayStatus(kDid, Session(id), MD_NTY_END, 0);
        Pass(3);
    }
    ASSERT_EQ(wire_->calls.back(), "record 2024-05-01 10:03:00 1");
    {
        Producer prod(Session(id), 1);
        Answer(id);
        // The stamps start from 90000, unrelated to where the first source stopped: each file must
        // take its times from its own source's first frame.
        Feed(*src_, prod, id, 90000, 50 * 25, false);  // this source ends 10 s early
        Md_NtyPlayStatus(kDid, Session(id), MD_NTY_END, 0);
        Pass(30);
    }
    EXPECT_EQ(Md_FindPlayTask(id), nullptr);
    EXPECT_NEAR(Duration(folder + "/20240501_100100.mp4"), 60.0, 0.1);
    EXPECT_NEAR(Duration(folder + "/20240501_100300.mp4"), 50.0, 0.1);
    EXPECT_EQ(RunText("ls '" + folder + "'"), "20240501_100100.mp4\n20240501_100300.mp4\n");
    std::vector<std::string> files = Of("file");
    EXPECT_EQ(files, (std::vector<std::string>{"file " + folder + "/20240501_100100.mp4 0",
                                               "file " + folder + "/20240501_100300.mp4 0"}));
    // progress goes on at the second slice's place in the range, and ends with total = downloaded
    std::vector<std::string> prog = Of("progress");
    bool bSecond = false;
    for (const std::string &e : prog) {
        const uint32_t d = static_cast<uint32_t>(std::stoul(e.substr(9)));
        // Progress is counted from the start of the first slice, 10:01. The first slice covers 0
        // to 60000 and the second, at 10:03, begins at 120000; with 50 s received it ends at
        // 170000. The bound of 61000 allows for one second of overrun.
        EXPECT_FALSE(d > 61000 && d < 120000) << e;  // the gap is skipped
        bSecond = bSecond || (d >= 120000 && d < 121000);
    }
    EXPECT_TRUE(bSecond);
    EXPECT_EQ(prog.back(), "progress 170000 170000");
    EXPECT_EQ(g_events.back(), "progress 170000 170000");
}

TEST_F(Record, CloudDownloadTakesTheCloudsAxisList) {
    const std::string folder = out_->File("out");
    RunText("mkdir -p '" + folder + "'");
    wire_->cloudSlices = {"2024-05-01 10:00:10|20"};
    uint32_t id = NQ_DownCloudStreamByTime(kDid, 0, "2024-05-01 10:00:00", "2024-05-01 10:00:30", folder.c_str());
    Pass();
    ASSERT_EQ(wire_->calls, std::vector<std::string>{"cloud 2024-05-01 10:00:10"});
    Producer prod(Session(id), 1);
    Answer(id);
    // 625 frames are 25 s, five more than the cloud's slice holds, so again the task has to stop
    // by itself.
    Feed(*src_, prod, id, 5000, 25 * 25, false);
    Pass(30);
    EXPECT_NEAR(Duration(folder + "/20240501_100010.mp4"), 20.0, 1.0);
    EXPECT_EQ(g_events.back(), "progress 20000 20000");

    // no list at all: nothing is asked, and the task ends with a failed file result before its last report
    wire_->calls.clear();
    wire_->cloudSlices.clear();
    g_events.clear();
    id = NQ_DownCloudStreamByTime(kDid, 0, "2024-05-01 11:00:00", "2024-05-01 11:00:30", folder.c_str());
    Pass(25);
    EXPECT_TRUE(wire_->calls.empty());
    EXPECT_EQ(Md_FindPlayTask(id), nullptr);
    // The path is null as no file was ever begun, and the closing report has nothing done of
    // nothing.
    EXPECT_EQ(g_events, (std::vector<std::string>{"file (null) -1", "progress 0 0"}));
}

TEST_F(Record, DownloadAsksAgainWhileTheDeviceCannotBeAsked) {
    WriteAxis("2024-05-01", {{"2024-05-01 10:00:00", 600}});
    wire_->iRefuse = 2;
    uint32_t id =
        NQ_DownRecordStreamByTime(kDid, 0, "2024-05-01 10:00:00", "2024-05-01 10:05:00", out_->File("").c_str());
    Pass(299);  // under 3 s: asked once
    EXPECT_EQ(wire_->calls.size(), 1u);
    // Together with the 299 passes before, this makes 9.01 s. The requests fall about 3 s apart:
    // two are refused, the third gets a session, and the count staying at three shows that asking
    // stops then.
    Pass(301 * 2);
    EXPECT_EQ(wire_->calls, std::vector<std::string>(3, "record 2024-05-01 10:00:00 1"));
    EXPECT_NE(Session(id), 0u);
    NQ_StopStream(id);
    Pass(25);
}

TEST_F(Record, BadDownloadArgumentsAreRefused) {
    const std::string folder = out_->File("out");
    // 225 characters fit a path by themselves, but not with the file name the download would add.
    const std::string longFolder = "/tmp/" + std::string(220, 'f');
    struct Case {
        const char *did, *from, *to, *folder;
    } cases[] = {
        {nullptr, "2024-05-01 10:00:00", "2024-05-01 10:05:00", folder.c_str()},
        {kDid, "yesterday", "2024-05-01 10:05:00", folder.c_str()},
        {kDid, "2024-05-01 10:05:00", "2024-05-01 10:00:00", folder.c_str()},  // ends before it starts
        {kDid, "2024-05-01 10:00:00", "2024-05-01 10:05:00", ""},
        {kDid, "2024-05-01 10:00:00", "2024-05-01 10:05:00", longFolder.c_str()},  // no room for the file names
    };
    for (const Case &c : cases) {
        EXPECT_EQ(NQ_DownRecordStreamByTime(c.did, 0, c.from, c.to, c.folder), 0u) << (c.from ? c.from : "");
    }
}

// The device when its card has the time, else the cloud when it holds a slice, else nothing (downloads) or a
// retried record stream (playback).
TEST_F(Record, DeviceOrCloudDecisionTable) {
    WriteAxis("2024-05-01", {{"2024-05-01 10:00:03", 600}});
    struct Case {
        // The slice on the card starts at 10:00:03. Asked for 10:00:00 the device is used, and
        // from the slice's real start; 09:59:00 is 63 s ahead of it, so the cloud gets the request
        // if it can serve it. A sleeping device changes playback but not the download.
        int card, cloud, slice, asleep;
        const char *time;
        const char *down;  // first call of the download, "" none
        const char *play;  // first call of the record stream
        int playType;
    } cases[] = {
        {1, 1, 1, 0, "2024-05-01 10:00:00", "record 2024-05-01 10:00:03 1", "record 2024-05-01 10:00:03 0", 2},
        {1, 1, 1, 0, "2024-05-01 09:59:00", "cloud 2024-05-01 09:59:00", "cloud 2024-05-01 09:59:00", 3},
        {0, 1, 1, 0, "2024-05-01 10:00:00", "cloud 2024-05-01 10:00:00", "cloud 2024-05-01 10:00:00", 3},
        {1, 0, 0, 0, "2024-05-01 09:59:00", "", "record 2024-05-01 09:59:00 0", 2},
        {0, 1, 0, 0, "2024-05-01 10:00:00", "", "", 0},
        {1, 1, 1, 1, "2024-05-01 10:00:00", "record 2024-05-01 10:00:03 1", "", 17},
    };
    const std::string folder = out_->File("out");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.time) + " card " + std::to_string(c.card) + " cloud " + std::to_string(c.cloud) +
                     " asleep " + std::to_string(c.asleep));
        wire_->iCardState = c.card;
        wire_->iHasCloud = c.cloud;
        wire_->iCloudSlice = c.slice;
        wire_->iAsleep = c.asleep;
        // The cloud's list has a slice starting exactly at the asked time, so a cloud download
        // asks for that time unchanged.
        wire_->cloudSlices = {std::string(c.time) + "|600"};
        wire_->calls.clear();
        uint32_t id = NQ_DownRecordStreamByTimeEx(kDid, 0, c.time, "2024-05-01 10:30:00", folder.c_str());
        // A download with no source is refused at once with id 0; it doesn't become a task that
        // fails later.
        EXPECT_EQ(id != 0, c.down[0] != '\0');
        Pass();
        EXPECT_EQ(wire_->calls.empty() ? "" : wire_->calls.front(), c.down);
        if (id != 0) NQ_StopStream(id);
        // Lets the stopped task finish, so that its late calls don't land in the list cleared for
        // the next step.
        Pass(25);

        wire_->calls.clear();
        id = NQ_CreatRecordStreamEx(kDid, 0, c.time);
        EXPECT_EQ(id != 0, c.playType != 0);
        // No pass is run before this check: a record stream sends its first request within the
        // create call, whereas the download above needed a pass.
        EXPECT_EQ(wire_->calls.empty() ? "" : wire_->calls.front(), c.play);
        if (id != 0) {
            EXPECT_EQ(Md_FindPlayTask(id)->ucBussType, c.playType);
            NQ_StopStream(id);
        }
        Pass(25);
    }
}

// ---- time-lapse downloads ----

// A time-lapse picture stream: the cache is keyed by the session id itself.
struct Pictures {
    stru_MD_VPLAY_WRITE_HANDLE *v = nullptr;
    explicit Pictures(uint32_t uiSession) {
        stru_NQ_VIDEO_PARAM p{};
        p.uiWidth = 160;
        p.uiHeight = 120;
        p.uiEncType = MD_MP4_MODE_H264;
        v = Md_VideoPlayCreatWriteHandle(kDid, uiSession, &p);
    }
    ~Pictures() { Md_VideoPlayDestroyWriteHandle(v); }
    // Sends count pictures 10 s apart, the first stamped from. When the cache has no room it runs
    // passes until there is, at most 100 for a picture, and the last five passes let the task take
    // in what is left.
    void Send(const Source &src, uint32_t from, int count) {
        for (int i = 0; i < count; ++i) {
            const Bytes &f = src.frames[0];  // a key frame each
            uint8_t *p = nullptr;
            for (int tries = 0; (p = Md_VideoPlayGetFrameBuff(v, static_cast<uint32_t>(f.size()))) == nullptr;
                 ++tries) {
                ASSERT_LT(tries, 100);
                Pass();
            }
            std::memcpy(p, f.data(), f.size());
            ASSERT_EQ(Md_VideoPlaySetFrameInfo(v, static_cast<uint32_t>(f.size()), MD_FRAME_KEY, from + i * 10000u,
                                               MD_NODE_FRAME),
                      0);
            if (i % 8 == 0) Pass();
        }
        Pass(5);
    }
};

// TLPS_READER is a string literal set by the build and joined to its neighbours here. The script
// prints a summary of the picture file and its index for comparison as plain text.
std::string ReadTlps(const std::string &folder) { return RunText("python3 '" TLPS_READER "' '" + folder + "'"); }

TEST_F(Record, TimeLapseOfAPastDayEndedBySourceIsCompleteAndNotAskedAgain) {
    const std::string folder = wire_->strCache + "/record/" + kDid + "/2024-05-01/0";
    // Here the caller picks the task id, 7001, and the result is just 0 or -1, unlike the other
    // downloads, which return the id.
    ASSERT_EQ(NQ_DownTLpsFile(7001, kDid, 3, "2024-05-01", 10), 0);
    Pass();
    ASSERT_EQ(wire_->calls, std::vector<std::string>{"tlps 2024-05-01 00:00:00 10000"});
    uint32_t uiSession = Session(7001);
    ASSERT_EQ(Md_NtyPlayStatus(kDid, uiSession, MD_NTY_CREATED, 0), 0);
    {
        Pictures pics(uiSession);
        // The pictures run from 10000 to 3000000 ms, just 50 minutes of the day. The end notice is
        // what makes the day count as complete, so the stored last stamp becomes 86400000, the
        // full 24 hours.
        pics.Send(*src_, 10000, 300);
        ASSERT_EQ(Md_NtyPlayStatus(kDid, uiSession, MD_NTY_END, 0), 0);
        Pass(30);
    }
    EXPECT_EQ(Md_FindPlayTask(7001), nullptr);
    EXPECT_EQ(ReadTlps(folder),
              "magic 16843009\nlast 86400000\nrecords 300\nentries 300\nconsistent 1\n"
              "header VIDEO:R=0\n");
    // 2560000 is the stamp of the 256th picture, the one report on the way for these 300; the
    // closing one gives the whole day.
    EXPECT_EQ(g_events, (std::vector<std::string>{"progress 2560000 86400000", "progress 86400000 86400000",
                                                  "file " + folder + "/timerlps.dat 0"}));
    // the day is complete: the next request ends at once, asking nothing
    g_events.clear();
    wire_->calls.clear();
    ASSERT_EQ(NQ_DownTLpsFile(7002, kDid, 0, "2024-05-01", 10), 0);
    Pass(30);
    EXPECT_TRUE(wire_->calls.empty());
    EXPECT_EQ(g_events, (std::vector<std::string>{"progress 86400000 86400000", "file " + folder + "/timerlps.dat 0"}));
}

TEST_F(Record, TimeLapseClosedByTheStreamKeepsItsStampAndResumesThere) {
    const std::string folder = wire_->strCache + "/record/" + kDid + "/2024-05-01/0";
    ASSERT_EQ(NQ_DownTLpsFile(7003, kDid, 0, "2024-05-01", 10), 0);
    Pass();
    uint32_t uiSession = Session(7003);
    ASSERT_EQ(Md_NtyPlayStatus(kDid, uiSession, MD_NTY_CREATED, 0), 0);
    {
        Pictures pics(uiSession);
        // 20 pictures from 10000 on end at 200000 ms. The stream is then closed, not ended, so
        // this stamp is kept and the day stays open for another download.
        pics.Send(*src_, 10000, 20);  // the last at 200 s = 00:03:20
        ASSERT_EQ(Md_NtyPlayStatus(kDid, uiSession, MD_NTY_CLOSED, 0), 0);
        Pass(30);
    }
    EXPECT_EQ(ReadTlps(folder),
              "magic 16843009\nlast 200000\nrecords 20\nentries 20\nconsistent 1\n"
              "header VIDEO:R=0\n");
    wire_->calls.clear();
    ASSERT_EQ(NQ_DownTLpsFile(7004, kDid, 0, "2024-05-01", 10), 0);
    Pass();
    // The request starts from the stored stamp: 200000 ms after midnight is 00:03:20.
    ASSERT_EQ(wire_->calls, std::vector<std::string>{"tlps 2024-05-01 00:03:20 10000"});
    uiSession = Session(7004);
    ASSERT_EQ(Md_NtyPlayStatus(kDid, uiSession, MD_NTY_CREATED, 0), 0);
    {
        Pictures pics(uiSession);
        // Five more pictures, 210000 to 250000, carry on where the first download stopped and
        // bring the count to 25.
        pics.Send(*src_, 210000, 5);
        ASSERT_EQ(Md_NtyPlayStatus(kDid, uiSession, MD_NTY_CLOSED, 0), 0);
        Pass(30);
    }
    // appended across downloads, the index still naming every record
    EXPECT_EQ(ReadTlps(folder),
              "magic 16843009\nlast 250000\nrecords 25\nentries 25\nconsistent 1\n"
              "header VIDEO:R=0\n");
}

TEST_F(Record, TimeLapseRefusalsAndADownloadWithoutPictures) {
    // The day and the device id both become parts of the folder path, so the day must have the
    // full form with two-digit month and day, and neither may lead out of the cache.
    EXPECT_EQ(NQ_DownTLpsFile(7005, kDid, 0, "../../etc", 10), -1);
    EXPECT_EQ(NQ_DownTLpsFile(7005, kDid, 0, "2024-5-1", 10), -1);
    EXPECT_EQ(NQ_DownTLpsFile(7005, "../x", 0, "2024-05-01", 10), -1);
    EXPECT_EQ(NQ_DownTLpsFile(0, kDid, 0, "2024-05-01", 10), -1);
    ASSERT_EQ(NQ_DownTLpsFile(7006, kDid, 0, "2024-05-02", 10), 0);
    Pass();
    ASSERT_EQ(NQ_StopStream(7006), 0);
    Pass(30);
    // The path is empty here and not null, which gives the two spaces, and -1 marks a download
    // that brought no picture.
    EXPECT_EQ(g_events, (std::vector<std::string>{"progress 1000 1000", "file  -1"}));
}

}  // namespace
