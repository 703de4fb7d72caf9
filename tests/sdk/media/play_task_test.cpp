// Play tasks, pacing and the live media API against a recording double of the transport, the media-server client
// and the store (the play wire), with frames written into the real play caches and the test clock driving the
// media task's passes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/md_cache.h"
#include "media/md_play_task.h"
#include "nimbal.h"
#include "quil.h"

namespace {

// Opens play tasks through the public API, answers them as the transport would and checks the
// frames, statuses and calls that come out. The wire double returns what a test has set and
// records each request as text. A Producer writes into the caches that the task's readers use, so
// it has to exist before the create answer if frames are to be read. Time moves only through the
// test clock, and Pass runs the media task by hand; the last test uses the real clock and real
// threads instead.
const char *const kDid = "ORVTEST0001";

// ---- the play wire double ----

struct Peer {
    // By default a peer is usable and awake, so a test changes only what it needs otherwise.
    int iUsable = 1;
    int iAsleep = 0;
    int iLegacy = 0;
};

// Tests write the answers directly, and the mutex covers only the list of calls, which several
// threads may extend at once.
struct Wire {
    std::mutex mtx;
    std::map<std::string, Peer> peers;
    std::map<std::string, uint32_t> versions;  // config nodes with their SDK version
    int iMsRunning = 0;
    uint32_t uiStreamCount = 2;
    int iCameraCount = 1;
    uint32_t uiRestrictFlag = 0, uiRestrictLen = 0;
    int iJustTime = 0;
    int iLastRecv = 0;
    int iScaleResult = 0;
    int iRgnResult = 0;
    int iLiveId = 101;    // 0: the request can't be handed over
    uint32_t uiMsId = 0;  // 0 = make one
    int iRecordId = 201;
    uint32_t uiCloudId = 0;  // the session a fall-back to the cloud gets
    std::vector<std::string> calls;

    void Call(const std::string &s) {
        std::lock_guard<std::mutex> lock(mtx);
        calls.push_back(s);
    }
    // Counts the calls that begin with the text, so "live" finds every live request whatever its
    // camera and stream.
    int Count(const std::string &prefix) {
        std::lock_guard<std::mutex> lock(mtx);
        int n = 0;
        for (auto &c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};
Wire *g_w = nullptr;

int PeerState(const char *d, int *u, int *a, int *l) {
    auto it = g_w->peers.find(d);
    // An unknown device gives -1 and leaves the outputs as they were, which is how an offline
    // device looks to the task.
    if (it == g_w->peers.end()) return -1;
    *u = it->second.iUsable;
    *a = it->second.iAsleep;
    *l = it->second.iLegacy;
    return 0;
}
// The request is recorded before the peer is looked up, so refused ones count too. Ids rise from
// 101, which lets a test tell the first session from a later one.
int CreateLive(const char *d, int32_t ch, int32_t cam, int32_t st, int32_t af, int32_t aid) {
    g_w->Call("live " + std::to_string(cam) + " " + std::to_string(st));
    return g_w->peers.count(d) != 0 ? g_w->iLiveId++ : 0;
}
// Every recording gets the same session, 201, so a test that opens several has to finish one
// before it opens the next.
int CreateRecord(const char *, int32_t, int32_t, const char *t, int32_t down) {
    g_w->Call(std::string("record ") + t + " " + std::to_string(down));
    return g_w->iRecordId;
}
int StopPlay(const char *, uint16_t s) {
    g_w->Call("stop " + std::to_string(s));
    return 0;
}
int PausePlay(const char *, uint16_t s, int32_t av) {
    g_w->Call("pause " + std::to_string(s) + " " + std::to_string(av));
    return 0;
}
int ResumePlay(const char *, uint16_t s, int32_t av) {
    g_w->Call("resume " + std::to_string(s) + " " + std::to_string(av));
    return 0;
}
int SetScale(const char *, uint16_t s, int32_t sc, uint32_t seek, double sp) {
    g_w->Call("scale " + std::to_string(s) + " " + std::to_string(sc) + " " + std::to_string(seek) + " " +
              std::to_string(static_cast<int>(sp * 10)));
    return g_w->iScaleResult;
}
int JustTime(const char *, uint16_t) { return g_w->iJustTime; }
int LastRecv(const char *, uint16_t) { return g_w->iLastRecv; }
// Unless a test has fixed the id, each request draws a new one, so a second attempt has its own
// session.
uint32_t MsCreate(const char *, int32_t, int32_t, int32_t, int32_t) {
    g_w->Call("mscreate");
    return g_w->uiMsId != 0 ? g_w->uiMsId : Quil_GetSessionId();
}
int MsClose(uint32_t) {
    g_w->Call("msclose");
    return 0;
}
int MsRunning(const char *) { return g_w->iMsRunning; }
// Returns 0 for a device without a config node and leaves the version unset.
int SdkVersion(const char *d, uint32_t *v) {
    auto it = g_w->versions.find(d);
    if (it == g_w->versions.end()) return 0;
    *v = it->second;
    return 1;
}
uint32_t StreamCount(const char *, int32_t) { return g_w->uiStreamCount; }
int CameraCount(const char *, int32_t) { return g_w->iCameraCount; }
int Restriction(const char *, uint32_t *f, uint32_t *l) {
    *f = g_w->uiRestrictFlag;
    *l = g_w->uiRestrictLen;
    return 0;
}
int Wake(const char *) {
    g_w->Call("wake");
    return 0;
}
int RgnSwitch(const char *, uint16_t, int) {
    g_w->Call("rgn");
    return g_w->iRgnResult;
}
uint32_t CloudReopen(const char *, int32_t, uint32_t, const char *t) {
    g_w->Call(std::string("cloud ") + t);
    return g_w->uiCloudId;
}
// The word "cloud" at the end tells this call from the device's pause, which ends with the
// audio/video mask.
int CloudPause(uint32_t s) {
    g_w->Call("pause " + std::to_string(s) + " cloud");
    return 0;
}
int CloudResume(uint32_t s) {
    g_w->Call("resume " + std::to_string(s) + " cloud");
    return 0;
}

// Filled by position, so the order must follow the struct. Neighbours with the same signature,
// such as PausePlay and ResumePlay, could change places without a compile error.
const stru_MD_PLAY_WIRE kWire = {PeerState, CreateLive,  CreateRecord, StopPlay, PausePlay, ResumePlay, SetScale,
                                 JustTime,  LastRecv,    MsCreate,     MsClose,  MsRunning, SdkVersion, StreamCount,
                                 CameraCount, Restriction, Wake,       RgnSwitch, CloudReopen, CloudPause, CloudResume};

// ---- statuses ----

struct Status {
    uint32_t uiPlayId;
    int iStatus;
    int iValue;
};
std::mutex g_mtxStatus;
std::vector<Status> g_statuses;
// Statuses may come from the media task, from a notice or from a frame read, hence the lock.
void OnStatus(uint32_t p, int s, int v) {
    std::lock_guard<std::mutex> lock(g_mtxStatus);
    g_statuses.push_back({p, s, v});
}
std::vector<Status> Statuses() {
    std::lock_guard<std::mutex> lock(g_mtxStatus);
    return g_statuses;
}

// ---- a producer writing into the play caches as the stream channels do ----

struct Producer {
    stru_MD_VPLAY_WRITE_HANDLE *v[MD_STREAMS] = {};
    stru_MD_APLAY_WRITE_HANDLE *a = nullptr;
    // Uses the keys the task's readers look for: session times 16 plus the camera for video, the
    // session itself for audio. A reader made for session 201, camera 1, looks for 3217.
    Producer(uint32_t uiSession, int iCams, uint32_t uiRate = 25, uint32_t uiInterval = 50) {
        stru_NQ_VIDEO_PARAM p{};
        p.uiWidth = 1280;
        p.uiHeight = 720;
        p.uiEncType = 1;
        p.uiFrameRate = uiRate;
        p.uiInterval = uiInterval;
        for (int i = 0; i < iCams; ++i) v[i] = Md_VideoPlayCreatWriteHandle(kDid, uiSession * 16 + i, &p);
        stru_NQ_AUDIO_PARAM ap{1, 8000, 1, 16};
        a = Md_AudioPlayCreatWriteHandle(kDid, uiSession, &ap);
    }
    ~Producer() {
        // Slots without a camera stay null and are skipped.
        for (auto *h : v) {
            if (h != nullptr) Md_VideoPlayDestroyWriteHandle(h);
        }
        if (a != nullptr) MD_AudioPlayFreeMemBuff(a);
    }
    // A frame whose bytes all carry the low byte of its time stamp.
    bool Video(int cam, uint32_t ts, bool key, uint32_t len = 100, uint16_t kind = MD_NODE_FRAME) {
        // A null buffer means the frame wasn't taken. The caller sees false and can try the same
        // frame again, which the threaded test relies on.
        uint8_t *p = Md_VideoPlayGetFrameBuff(v[cam], len);
        if (p == nullptr) return false;
        std::memset(p, static_cast<int>(ts & 0xFF), len);
        // The bytes are written first and the frame is announced afterwards, so a reader can't see
        // it half filled.
        return Md_VideoPlaySetFrameInfo(v[cam], len, key ? MD_FRAME_KEY : 0, ts, kind) == 0;
    }
    // Writes a stream record among the frames instead of a picture. A reader reports it as
    // MD_READ_INFO and delivers no frame for it.
    bool Info(int cam) {
        stru_MD_STREAM_INF inf{};
        inf.struVideo.uiFrameRate = 25;
        uint8_t *p = Md_VideoPlayGetFrameBuff(v[cam], sizeof(inf));
        if (p == nullptr) return false;
        std::memcpy(p, &inf, sizeof(inf));
        return Md_VideoPlaySetFrameInfo(v[cam], sizeof(inf), MD_FRAME_KEY, 0, MD_NODE_STREAMINF) == 0;
    }
    bool Audio(uint32_t ts) {
        uint8_t *p = Md_AudioPlayGetFrameBuff(a, 64);
        if (p == nullptr) return false;
        std::memset(p, 0x55, 64);
        return Md_AudioPlaySetFrameInfo(a, 64, ts, MD_NODE_FRAME) == 0;
    }
};

class PlayTask : public ::testing::Test {
protected:
    void SetUp() override {
        // Both clocks are fixed, the running tick and the wall time, before the task module takes
        // its first reading.
        Quil_TestClockSetTick(1000000);
        Quil_TestClockSet(1800000000000LL);
        wire_ = new Wire;
        g_w = wire_;
        wire_->peers[kDid] = Peer();
        // Caches come before the play tasks, whose readers live in them, and TearDown goes the
        // other way.
        ASSERT_EQ(Md_PlayCacheInit(), 0);
        ASSERT_EQ(Md_PlayTaskInit(), 0);
        Md_SetPlayWire(&kWire);
        {
            std::lock_guard<std::mutex> lock(g_mtxStatus);
            g_statuses.clear();
        }
        NQ_SetPlayMediaStatusCbFunc(OnStatus);
    }
    void TearDown() override {
        Md_PlayTaskDestroy();
        Md_PlayCacheDestroy();
        // The wire is taken out before the record behind it is deleted, so no later call can reach
        // freed memory.
        Md_SetPlayWire(nullptr);
        Quil_TestClockReset();
        delete wire_;
        g_w = nullptr;
    }
    // Moves the clock before each pass, so n passes cover n steps: Pass(100, 100) is 10 s in 100
    // passes.
    static void Pass(int n = 1, uint32_t uiStepMs = 10) {
        for (int i = 0; i < n; ++i) {
            Quil_TestClockAdvance(uiStepMs);
            Md_MngTask_LoopOnce();
        }
    }
    // Gives null once the task has been cleared away, so a test that still needs the record
    // afterwards keeps the pointer from before.
    static stru_MD_PLAY_TASK *Task(uint32_t id) { return Md_FindPlayTask(id); }
    // Opens a live task over the peer slot and answers it.
    uint32_t RunningLive(uint32_t uiCam = 0) {
        uint32_t id = NQ_CreatLiveStreamEx(kDid, 1, 0, static_cast<int>(uiCam), 0, 0);
        EXPECT_NE(id, 0u);
        // The answer comes before a Producer can exist. A test that wants frames makes its
        // Producer and then sends the answer once more.
        EXPECT_EQ(Md_NtyPlayStatus(kDid, Task(id)->uiSessionId, MD_NTY_CREATED, 0), 0);
        return id;
    }
    static void Answer(uint32_t id) { ASSERT_EQ(Md_NtyPlayStatus(kDid, Task(id)->uiSessionId, MD_NTY_CREATED, 0), 0); }
    // Leaves the recording unanswered, so that the Producer can make the caches before Answer has
    // the task look for them.
    static uint32_t OpenRecord() {
        uint32_t id = NQ_CreatRecordStream(kDid, 0, "2026-12-17 10:00:00");
        EXPECT_NE(id, 0u);
        return id;
    }
    uint32_t RunningRecord() {
        uint32_t id = NQ_CreatRecordStream(kDid, 0, "2026-12-17 10:00:00");
        EXPECT_NE(id, 0u);
        EXPECT_EQ(Md_NtyPlayStatus(kDid, Task(id)->uiSessionId, MD_NTY_CREATED, 0), 0);
        return id;
    }
    void FullCacheRound(bool bCloud);
    Wire *wire_ = nullptr;
};

struct Frame {
    int iRet = 0;
    uint32_t uiLen = 0, uiType = 0, uiPlay = 0, uiPending = 0, uiSrc = 0;
    uint8_t *p = nullptr;
};
// A result of 0 with length 0 means nothing is due yet; errors and stream records show in iRet.
// Tests therefore look at uiLen to see whether a frame came.
Frame Get(uint32_t id, int i = 0) {
    Frame f;
    f.iRet = NQ_GetVideoFrame(id, &f.p, &f.uiLen, &f.uiType, &f.uiPlay, &f.uiPending, i, &f.uiSrc);
    return f;
}

// ---- play tasks ----

TEST_F(PlayTask, LiveOpenDecisionTakesTheFirstUsableRoad) {
    // Each row sets up the roads on offer and names the task type and open mode that opening must
    // give.
    struct Row {
        const char *what;
        bool bPeer;
        int iUsable, iAsleep, iMs;
        uint32_t uiVersion;  // 0: no config node
        uint8_t ucType;
        uint32_t uiMode;
    };
    // The media server is offered from version 0x3060000 on: 0x305FFFF, one below, leaves the task
    // waiting although the media server runs.
    const Row rows[] = {
        {"usable and awake", true, 1, 0, 1, 0x3060000, MD_BUSS_LIVE, 2},
        {"asleep, media server", true, 1, 1, 1, 0x3060000, MD_BUSS_MULMEDIA, 1},
        {"slot lost, media server", true, 0, 0, 1, 0x3070000, MD_BUSS_MULMEDIA, 1},
        {"media server, old device", false, 0, 0, 1, 0x305FFFF, MD_BUSS_LIVE_WAIT, 1},
        {"no road, new device", false, 0, 0, 0, 0x3060000, MD_BUSS_LIVE_WAIT, 3},
        {"no road, no config node", false, 0, 0, 1, 0, MD_BUSS_LIVE_WAIT, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Every row starts without peers and versions, or the row before would leave it a road it
        // shouldn't have.
        wire_->peers.clear();
        wire_->versions.clear();
        if (r.bPeer) wire_->peers[kDid] = Peer{r.iUsable, r.iAsleep, 0};
        if (r.uiVersion != 0) wire_->versions[kDid] = r.uiVersion;
        wire_->iMsRunning = r.iMs;
        uint32_t id = NQ_CreatLiveStreamEx(kDid, 1, 0, 0, 0, 0);
        ASSERT_NE(id, 0u);
        EXPECT_EQ(Task(id)->ucBussType, r.ucType);
        EXPECT_EQ(Task(id)->uiOpenMode, r.uiMode);
        // A task that waits for a road has no session yet, so its id is 0.
        EXPECT_EQ(Task(id)->uiSessionId != 0, r.ucType != MD_BUSS_LIVE_WAIT);
        NQ_StopStream(id);
    }
    // An SDK version below the media server's never takes it, however long the task waits.
    wire_->calls.clear();
    Pass(300, 100);
    EXPECT_EQ(wire_->Count("mscreate"), 0);
}

TEST_F(PlayTask, AsleepDeviceIsWokenEveryThreeSecondsAndOpensWhenUsable) {
    wire_->peers[kDid].iAsleep = 1;
    uint32_t id = NQ_CreatLiveStreamEx(kDid, 1, 0, 0, 0, 0);
    ASSERT_EQ(Task(id)->ucBussType, MD_BUSS_LIVE_WAIT);
    // One wake-up every 3 s makes three in 10 s. A fourth would show that opening the task had
    // already sent one.
    Pass(100, 100);  // 10 s
    EXPECT_EQ(wire_->Count("wake"), 3);
    EXPECT_EQ(wire_->Count("live"), 0);
    wire_->peers[kDid].iAsleep = 0;
    Pass();
    EXPECT_EQ(wire_->Count("live"), 1);
    EXPECT_EQ(Task(id)->ucBussType, MD_BUSS_LIVE);
    // 101 is the first id the double gives out, so no live request was made while the device
    // slept.
    EXPECT_EQ(Task(id)->uiSessionId, 101u);
}

TEST_F(PlayTask, MediaServerStreamGivesWayToANewlyUsablePeerSlot) {
    wire_->peers[kDid].iUsable = 0;
    wire_->versions[kDid] = 0x3060000;
    wire_->iMsRunning = 1;
    uint32_t id = NQ_CreatLiveStreamEx(kDid, 1, 0, 0, 0, 0);
    ASSERT_EQ(Task(id)->ucBussType, MD_BUSS_MULMEDIA);
    wire_->peers[kDid].iUsable = 1;
    // Exactly 1000 ms is still too soon; the next millisecond lets the change happen.
    Quil_TestClockAdvance(1000);
    Md_MngTask_LoopOnce();
    EXPECT_EQ(wire_->Count("msclose"), 0) << "not before 1001 ms";
    Quil_TestClockAdvance(1);
    Md_MngTask_LoopOnce();
    EXPECT_EQ(wire_->Count("msclose"), 1);
    // The change takes two passes: one closes the media-server session, the next opens the peer
    // session. The two are never open together for this task.
    Md_MngTask_LoopOnce();
    EXPECT_EQ(Task(id)->ucBussType, MD_BUSS_LIVE);
    EXPECT_EQ(wire_->Count("live"), 1);
}

TEST_F(PlayTask, MediaServerOnlyTriesTwiceThenReportsTheCode) {
    // Without a peer and with the media server not yet running, the task has to wait first.
    wire_->peers.clear();
    wire_->versions[kDid] = 0x3060000;
    uint32_t id = NQ_CreatLiveStreamEx(kDid, 1, 0, 0, 0, 0);
    ASSERT_EQ(Task(id)->ucBussType, MD_BUSS_LIVE_WAIT);
    wire_->iMsRunning = 1;
    // Each round opens a session and has it refused with -7. The first refusal only sends the task
    // back to waiting; the second is reported to the application.
    for (int i = 0; i < 2; ++i) {
        Pass();
        ASSERT_EQ(Task(id)->ucBussType, MD_BUSS_MULMEDIA);
        Md_NtyPlayStatus(kDid, Task(id)->uiSessionId, MD_NTY_CREATED, -7);
        EXPECT_EQ(Task(id)->ucBussType, MD_BUSS_LIVE_WAIT);
        EXPECT_EQ(Statuses().size(), i == 0 ? 0u : 1u);
    }
    // Fifty more passes bring no third attempt and no second report.
    Pass(50);
    EXPECT_EQ(wire_->Count("mscreate"), 2);
    ASSERT_EQ(Statuses().size(), 1u);
    EXPECT_EQ(Statuses()[0].iStatus, 1);
    EXPECT_EQ(Statuses()[0].iValue, -7);
    // Still parked for the peer slot.
    wire_->peers[kDid] = Peer();
    Pass();
    EXPECT_EQ(Task(id)->ucBussType, MD_BUSS_LIVE);
}

TEST_F(PlayTask, CreateAnswerCorrectsTheBaseAndTakesTheKeyFrameWindow) {
    struct Row {
        int iJust;
        uint32_t uiRate, uiInterval;
        uint32_t uiBase, uiWindow, uiThreshold;
    };
    // 10:00:00 in milliseconds of the day, 36,000,000: the base of a recording asked for from that
    // time.
    const uint32_t kTen = 10 * 3600000u;
    // A correction of up to 60000 ms either way is added to the base; 60001 and -70000 are
    // ignored. The windows fit whole seconds of interval / rate, plus two: 50 / 25 gives 4000, 100
    // / 15 gives 6 + 2 = 8000. With a rate or an interval of 0 the window is 6000 and the
    // threshold 20.
    const Row rows[] = {
        {1500, 25, 50, kTen + 1500, 4000, 25},  {-60000, 25, 60, kTen - 60000, 4000, 25},
        {60001, 30, 0, kTen, 6000, 20},        {-70000, 0, 50, kTen, 6000, 20},
        {0, 15, 100, kTen, 8000, 15},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.iJust);
        wire_->iJustTime = r.iJust;
        uint32_t id = NQ_CreatRecordStream(kDid, 0, "2026-12-17 10:00:00");
        ASSERT_NE(id, 0u);
        Producer prod(Task(id)->uiSessionId, 1, r.uiRate, r.uiInterval);
        g_statuses.clear();
        ASSERT_EQ(Md_NtyPlayStatus(kDid, Task(id)->uiSessionId, MD_NTY_CREATED, 0), 0);
        EXPECT_EQ(Task(id)->uiBasePlay, r.uiBase);
        // The audio base holds only the correction. For -60000 it wraps round in unsigned
        // arithmetic, on both sides of the comparison alike.
        EXPECT_EQ(Task(id)->uiAudioBase, r.uiBase - kTen);
        EXPECT_EQ(Task(id)->uiKeyWindow, r.uiWindow);
        EXPECT_EQ(Task(id)->uiThreshold, r.uiThreshold);
        EXPECT_EQ(Task(id)->uiState, static_cast<uint32_t>(MD_TASK_RUNNING));
        ASSERT_EQ(Statuses().size(), 1u);
        EXPECT_EQ(Statuses()[0].iStatus, 1);
        EXPECT_EQ(Statuses()[0].iValue, 0);
        NQ_StopStream(id);
        // A stopped task lives on until its 20th pass. Session 201 comes back in the next row, so
        // the old task has to be gone by then.
        Pass(25);
    }
    EXPECT_EQ(Md_NtyPlayStatus(kDid, 4242, MD_NTY_CREATED, 0), -1) << "unknown session";
}

TEST_F(PlayTask, RecordClosedWithMinusFiveFallsBackToTheCloud) {
    uint32_t id = RunningRecord();
    // The fall-back is tried with open mode 2, set by hand because RunningRecord opens the
    // recording the plain way.
    Task(id)->uiOpenMode = 2;
    g_statuses.clear();
    const uint32_t s = Task(id)->uiSessionId;
    ASSERT_EQ(Md_NtyPlayStatus(kDid, s, MD_NTY_CLOSED, -5), 0);
    // Closing and reopening are separate steps: the notice stops session 201 and parks the task,
    // and the next pass asks the cloud for the same start time.
    EXPECT_EQ(Task(id)->ucBussType, MD_BUSS_RECORD_WAIT);
    EXPECT_EQ(wire_->Count("stop 201"), 1);
    Pass();
    EXPECT_EQ(wire_->Count("cloud 2026-12-17 10:00:00"), 1);
    EXPECT_EQ(Task(id)->ucBussType, MD_BUSS_CLOUD);
    // The application hears nothing of the change, since its play id goes on working.
    EXPECT_TRUE(Statuses().empty());

    // Other codes reach the application unchanged; code 0 never does.
    uint32_t live = RunningLive();
    g_statuses.clear();
    Md_NtyPlayStatus(kDid, Task(live)->uiSessionId, MD_NTY_CLOSED, -5);
    Md_NtyPlayStatus(kDid, Task(live)->uiSessionId, MD_NTY_PEER_OPEN, 0);
    Md_NtyPlayStatus(kDid, Task(live)->uiSessionId, 77, 3);
    auto st = Statuses();
    // Three notices give two statuses: the one with code 0 is swallowed, and event 77, which has
    // no meaning of its own here, passes through as it is.
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0].iStatus, 6);
    EXPECT_EQ(st[0].iValue, -5);
    EXPECT_EQ(st[1].iStatus, 77);
    EXPECT_EQ(st[1].iValue, 3);
}

TEST_F(PlayTask, PlayRestrictionStopsALiveTask) {
    wire_->uiRestrictFlag = 1;
    wire_->uiRestrictLen = 60;
    uint32_t id = RunningLive();
    g_statuses.clear();
    // After 59 s of the 60 allowed nothing happens; at 61 s status 10 comes with -84, and the pass
    // after that finds the task closing.
    Pass(1, 59000);
    EXPECT_TRUE(Statuses().empty());
    Pass(1, 2000);
    ASSERT_EQ(Statuses().size(), 1u);
    EXPECT_EQ(Statuses()[0].iStatus, 10);
    EXPECT_EQ(Statuses()[0].iValue, -84);
    Pass();
    EXPECT_EQ(Task(id)->uiState, static_cast<uint32_t>(MD_TASK_CLOSING));
}

TEST_F(PlayTask, StoppedTaskDeliversNothingAndItsRecordIsReused) {
    uint32_t id = OpenRecord();
    // Kept because Task(id) gives null after the clean-up, while the checks still look into the
    // record and compare its address.
    stru_MD_PLAY_TASK *rec = Task(id);
    Producer prod(rec->uiSessionId, 1);
    Answer(id);
    // A frame lies ready when the task is stopped, so the empty read below comes from the stop and
    // not from an empty cache.
    prod.Video(0, 1000, true);
    ASSERT_EQ(NQ_StopStream(id), 0);
    EXPECT_EQ(wire_->Count("stop 201"), 1);
    Frame f = Get(id);
    EXPECT_EQ(f.iRet, 0);
    EXPECT_EQ(f.uiLen, 0u);
    EXPECT_EQ(NQ_PausePlay(id, 3), -1);
    EXPECT_EQ(NQ_ResumePlay(id, 3), -1);
    EXPECT_EQ(Nq_SetStreamPlayScale(id, 2, 2.0), -1);
    // The readers outlast the stop by 20 passes, which leaves a player thread time to finish with
    // a frame it was just handed.
    Pass(19);
    EXPECT_NE(rec->apstruVideo[0].load(), nullptr) << "readers live until the 20th pass";
    Pass();
    EXPECT_EQ(rec->apstruVideo[0].load(), nullptr);
    EXPECT_EQ(Task(id), nullptr);
    EXPECT_EQ(NQ_StopStream(id), -1);
    uint32_t again = NQ_CreatLiveStream(kDid, 1, 0, 0, 0);
    // The play id is new although the record is the old one, so an id kept from before can't reach
    // the new task.
    EXPECT_NE(again, id);
    EXPECT_EQ(Task(again), rec);
}

// Refuses unknown devices with 0 as CreateLive does; its fixed session 301 sets talk tasks apart
// from the live and record ones.
int CreatePush(const char *d, int32_t ch, int32_t cam, int32_t st) {
    g_w->Call("push " + std::to_string(ch) + " " + std::to_string(cam) + " " + std::to_string(st));
    return g_w->peers.count(d) != 0 ? 301 : 0;
}

TEST_F(PlayTask, TalkTaskAsksForAudioOnlyAndPlaysNothingBack) {
    stru_MD_PLAY_WIRE w = {};
    w.pfunCreatePush = CreatePush;
    Md_SetPlayWire(&w);
    uint32_t id = NQ_PushAudioStream(kDid);
    ASSERT_NE(id, 0u);
    // Channel and stream go out as -1 and the camera as 0.
    EXPECT_EQ(wire_->Count("push -1 0 -1"), 1);
    EXPECT_EQ(NQ_PushAudioStream("NOPEER"), 0u) << "the peer could not be asked";
    EXPECT_EQ(NQ_PushAudioStream(nullptr), 0u);
    stru_MD_PLAY_TASK *t = Task(id);
    EXPECT_EQ(t->ucBussType.load(), MD_BUSS_PUSH);
    Answer(id);
    EXPECT_EQ(t->uiState.load(), static_cast<uint32_t>(MD_TASK_RUNNING));
    EXPECT_EQ(t->pstruAudio.load(), nullptr) << "nothing comes back to play";
    EXPECT_EQ(t->apstruVideo[0].load(), nullptr);
    std::vector<Status> st = Statuses();
    ASSERT_FALSE(st.empty());
    EXPECT_EQ(st.back().uiPlayId, id);
    EXPECT_EQ(st.back().iStatus, MD_STATUS_OPENED);
    EXPECT_EQ(st.back().iValue, 0);
    ASSERT_EQ(NQ_StopPushAudioStream(id), 0);
    EXPECT_EQ(wire_->Count("stop 301"), 1);
    EXPECT_EQ(NQ_StopPushAudioStream(id + 1000), -1);
    // A device that refuses: its code reaches the application.
    uint32_t refused = NQ_PushAudioStream(kDid);
    ASSERT_NE(refused, 0u);
    // The refusal comes through the same create notice as success, with the device's code in place
    // of 0.
    ASSERT_EQ(Md_NtyPlayStatus(kDid, Task(refused)->uiSessionId, MD_NTY_CREATED, -16), 0);
    st = Statuses();
    EXPECT_EQ(st.back().uiPlayId, refused);
    EXPECT_EQ(st.back().iValue, -16);
}

// ---- pacing ----

TEST_F(PlayTask, RecordedBurstIsPacedToItsTimeStamps) {
    uint32_t id = OpenRecord();
    Producer prod(Task(id)->uiSessionId, 1);
    Answer(id);
    // Five frames at 1000, 1040, 1080, 1120 and 1160, all in the cache at once, so only the pacing
    // spaces them out.
    for (uint32_t i = 0; i < 5; ++i) prod.Video(0, 1000 + i * 40, i == 0);
    Frame f = Get(id);
    ASSERT_GT(f.uiLen, 0u) << "the first frame at once";
    // The play time of a recording is a time of day: source time 1000 becomes the asked start,
    // 36,000,000 ms.
    EXPECT_EQ(f.uiPlay, 10 * 3600000u);
    EXPECT_EQ(f.uiSrc, 1000u);
    // The first frame starts a pre-buffer of 1000 ms, so the second waits that long and not the 40
    // ms of its time stamp.
    Quil_TestClockAdvance(999);
    EXPECT_EQ(Get(id).uiLen, 0u);
    Quil_TestClockAdvance(1);
    f = Get(id);
    ASSERT_GT(f.uiLen, 0u) << "the next after 1000 ms";
    EXPECT_EQ(f.uiSrc, 1040u);
    EXPECT_EQ(Get(id).uiLen, 0u);
    Quil_TestClockAdvance(40);
    EXPECT_EQ(Get(id).uiSrc, 1080u) << "then one per time-stamp step";
    // 39 ms is one short of the step between the stamps; the 40th releases the frame.
    Quil_TestClockAdvance(39);
    EXPECT_EQ(Get(id).uiLen, 0u);
    Quil_TestClockAdvance(1);
    EXPECT_GT(Get(id).uiLen, 0u);

    // Pause, then resume: the next frame comes at once.
    prod.Video(0, 1200, false);
    // Frames 1160 and 1200 are waiting. Without the pause 1160 would be due in 40 ms; after the
    // resume it comes although the clock hasn't moved.
    ASSERT_EQ(NQ_PausePlay(id, 3), 0);
    EXPECT_EQ(Get(id).uiLen, 0u);
    ASSERT_EQ(NQ_ResumePlay(id, 3), 0);
    EXPECT_GT(Get(id).uiLen, 0u);
    EXPECT_EQ(wire_->Count("pause 201 3"), 1);
    EXPECT_EQ(wire_->Count("resume 201 3"), 1);
}

TEST_F(PlayTask, GapDelaysOneSecondAtNormalSpeedAndTheWholeGapOtherwise) {
    struct Row {
        double dSpeed;
        uint32_t uiDelay;  // after the frame behind the gap, until the next one
    };
    // The gap from 1040 to 6040 is 5000 ms. At normal speed it costs a flat 1000 ms; at 1.5 it is
    // 5000 / 1.5, rounded up to 3334, and at 0.5 it is 10000.
    for (const Row &r : {Row{1.0, 1000}, Row{1.5, 3334}, Row{0.5, 10000}}) {
        SCOPED_TRACE(r.dSpeed);
        uint32_t id = OpenRecord();
        // Both speeds are set, the one in force and the one asked for, so no speed change is
        // pending while the delay is measured.
        Task(id)->dSpeed = r.dSpeed;
        Task(id)->dReqSpeed = r.dSpeed;
        Producer prod(Task(id)->uiSessionId, 1);
        Answer(id);
        prod.Video(0, 1000, true);
        prod.Video(0, 1040, false);
        prod.Video(0, 6040, false);
        prod.Video(0, 6080, false);
        ASSERT_GT(Get(id).uiLen, 0u);
        Quil_TestClockAdvance(20000);
        ASSERT_EQ(Get(id).uiSrc, 1040u);  // the clock restarts here (the pre-buffer ends)
        uint32_t uiWaited = 0;
        // Moves on by 1 ms at a time to find the exact delay. The limit of 30000 ends the loop
        // even if no frame comes.
        while (Get(id).uiLen == 0 && uiWaited < 30000) {
            Quil_TestClockAdvance(1);
            ++uiWaited;
        }
        uiWaited = 0;  // the frame behind the gap is out; the one after it waits
        while (Get(id).uiLen == 0 && uiWaited < 30000) {
            Quil_TestClockAdvance(1);
            ++uiWaited;
        }
        EXPECT_EQ(uiWaited, r.uiDelay);
        NQ_StopStream(id);
        Pass(25);
    }
}

TEST_F(PlayTask, StreamsAheadOfTheSlowestWait) {
    // The double reports two cameras, so MD_ALL_CAMS opens two video readers on the one task.
    wire_->iCameraCount = 2;
    uint32_t id = NQ_CreatLiveStreamEx(kDid, 1, 0, MD_ALL_CAMS, 0, 0);
    Producer prod(Task(id)->uiSessionId, 2);
    Md_NtyPlayStatus(kDid, Task(id)->uiSessionId, MD_NTY_CREATED, 0);
    ASSERT_NE(Task(id)->apstruVideo[1].load(), nullptr);
    for (uint32_t ts = 0; ts <= 80; ts += 40) prod.Video(0, 1000 + ts, ts == 0);
    for (uint32_t ts = 0; ts <= 400; ts += 40) prod.Video(1, 1000 + ts, ts == 0);
    for (int i = 0; i < 3; ++i) ASSERT_GT(Get(id, 0).uiLen, 0u);  // stream 0 at 80
    // Stream 0 stands at 80. Stream 1 may read while it is at most 100 ms ahead: at 160 it is 80
    // ahead and takes 200, and then, 120 ahead, it stops after six frames.
    int iDelivered = 0;
    while (Get(id, 1).uiLen > 0) ++iDelivered;
    EXPECT_EQ(iDelivered, 6) << "live: stream 1 stops once more than 100 ms ahead (at 200)";
    NQ_StopStream(id);
    Pass(25);

    // More than 8000 ms ahead: it no longer waits.
    id = NQ_CreatLiveStreamEx(kDid, 1, 0, MD_ALL_CAMS, 0, 0);
    Producer jump(Task(id)->uiSessionId, 2);
    Answer(id);
    for (uint32_t ts = 0; ts <= 80; ts += 40) jump.Video(0, 1000 + ts, ts == 0);
    // From 40 the next frame is 9000. That puts stream 1 8920 ms ahead of stream 0, past the 8000
    // limit, so it counts as a jump in time and all five frames come out.
    for (uint32_t ts : {0u, 40u, 9000u, 9040u, 9080u}) jump.Video(1, 1000 + ts, ts == 0);
    for (int i = 0; i < 3; ++i) ASSERT_GT(Get(id, 0).uiLen, 0u);
    iDelivered = 0;
    while (Get(id, 1).uiLen > 0) ++iDelivered;
    EXPECT_EQ(iDelivered, 5);

    // Audio waits while more than 150 ms ahead of the video of its camera.
    uint32_t solo = RunningLive();
    Producer p2(Task(solo)->uiSessionId, 1);
    // Sent a second time, now that the caches exist, so that the task gets its readers.
    Md_NtyPlayStatus(kDid, Task(solo)->uiSessionId, MD_NTY_CREATED, 0);
    p2.Video(0, 1000, true);
    ASSERT_GT(Get(solo).uiLen, 0u);
    p2.Audio(1100);
    p2.Audio(1200);
    uint8_t *a = nullptr;
    uint32_t uiLen = 0, uiTs = 0, uiPending = 0, uiSrc = 0;
    ASSERT_EQ(NQ_GetAudioFrame(solo, &a, &uiLen, &uiTs, &uiPending, &uiSrc), 0);
    EXPECT_EQ(uiSrc, 1100u);
    // The last audio, 1100, is only 100 ms ahead of the video at 1000, so 1200 is still given.
    // That puts audio 200 ms ahead, and 1300 has to wait.
    ASSERT_EQ(NQ_GetAudioFrame(solo, &a, &uiLen, &uiTs, &uiPending, &uiSrc), 0);
    EXPECT_EQ(uiSrc, 1200u);
    p2.Audio(1300);
    EXPECT_EQ(NQ_GetAudioFrame(solo, &a, &uiLen, &uiTs, &uiPending, &uiSrc), 0);
    EXPECT_EQ(uiLen, 0u) << "200 ms ahead of the video";
    // Video moves to 1100, the lead shrinks to 100 ms and the waiting audio is released.
    p2.Video(0, 1100, false);
    ASSERT_GT(Get(solo).uiLen, 0u);
    ASSERT_EQ(NQ_GetAudioFrame(solo, &a, &uiLen, &uiTs, &uiPending, &uiSrc), 0);
    EXPECT_EQ(uiSrc, 1300u);
}

TEST_F(PlayTask, RecordedStreamsAheadOfTheSlowestWaitFromTwoHundred) {
    wire_->iCameraCount = 2;
    uint32_t id = NQ_CreatRecordStream(kDid, MD_ALL_CAMS, "2026-12-17 10:00:00");
    Producer prod(Task(id)->uiSessionId, 2);
    Md_NtyPlayStatus(kDid, Task(id)->uiSessionId, MD_NTY_CREATED, 0);
    for (uint32_t ts = 0; ts <= 80; ts += 40) prod.Video(0, 1000 + ts, ts == 0);
    for (uint32_t ts = 0; ts <= 600; ts += 40) prod.Video(1, 1000 + ts, ts == 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_GT(Get(id, 0).uiLen, 0u);
        // Steps of 2 s exceed the pre-buffer and the frame spacing, so what holds a frame back
        // later is the lead over the other stream and not the pacing.
        Quil_TestClockAdvance(2000);
    }
    int iDelivered = 0;
    for (int i = 0; i < 20; ++i, Quil_TestClockAdvance(2000)) iDelivered += Get(id, 1).uiLen > 0 ? 1 : 0;
    // Stream 0 stands at 130 (50 + 80): stream 1 reads until its position passes 330.
    EXPECT_EQ(iDelivered, 10);
}

// Above normal speed not every frame is delivered. The test counts how many frames other than key
// frames come out between two key frames for each kind of task, rate and interval.
TEST_F(PlayTask, HighSpeedThinning) {
    struct Row {
        uint8_t ucType;
        uint32_t uiRate, uiInterval;
        int iPAfterKey;
    };
    for (const Row &r : {Row{MD_BUSS_RECORD, 25, 50, 0}, Row{MD_BUSS_TFCARD, 25, 30, 7},
                         Row{MD_BUSS_TFCARD, 25, 100, 39}}) {
        SCOPED_TRACE(static_cast<int>(r.ucType));
        uint32_t id = OpenRecord();
        stru_MD_PLAY_TASK *t = Task(id);
        Producer prod(t->uiSessionId, 1, r.uiRate, r.uiInterval);
        Answer(id);
        // The type is changed after the answer, so the task is opened as an ordinary recording and
        // only its reading follows the other rules.
        t->ucBussType = r.ucType;
        t->dSpeed = 4.0;
        t->dReqSpeed = 4.0;
        uint32_t ts = 1000;
        // Two groups of a key frame and 50 others, then one more key frame: 103 frames in all,
        // fewer than the 200 reads below.
        for (int k = 0; k < 2; ++k) {
            prod.Video(0, ts, true);
            ts += 40;
            for (int p = 0; p < 50; ++p, ts += 40) prod.Video(0, ts, false);
        }
        prod.Video(0, ts, true);
        std::vector<uint32_t> types;
        for (int i = 0; i < 200; ++i) {
            // 5 s before each read is far more than a frame has to wait, so an empty read isn't
            // the pacing's doing.
            Quil_TestClockAdvance(5000);
            Frame f = Get(id);
            if (f.uiLen == 0) continue;
            types.push_back(f.uiType);
        }
        ASSERT_GE(types.size(), 2u);
        EXPECT_EQ(types[0], static_cast<uint32_t>(MD_FRAME_KEY));
        int iP = 0;
        size_t k = 1;
        while (k < types.size() && types[k] != MD_FRAME_KEY) {
            ++iP;
            ++k;
        }
        EXPECT_EQ(iP, r.iPAfterKey);
        // The count ended at a key frame and not at the end of the list, so it covers a whole
        // group.
        EXPECT_LT(k, types.size()) << "the next key frame comes";
        // The task goes back to the type it was opened with before it is stopped.
        t->ucBussType = MD_BUSS_RECORD;
        NQ_StopStream(id);
        Pass(25);
    }
}

// The same cache adjustment for a device's recording and for the cloud session a recording fell back to.
TEST_F(PlayTask, FullCachePausesTheSourceAndEmptyResumesIt) {
    for (const bool bCloud : {false, true}) {
        SCOPED_TRACE(bCloud ? "cloud session" : "device recording");
        FullCacheRound(bCloud);
        // A failed ASSERT leaves only the helper, so without this check the second round would
        // start from a broken state.
        if (HasFailure()) return;
    }
}

void PlayTask::FullCacheRound(bool bCloud) {
    uint32_t id = 0;
    // The whole round uses these texts, so one set of checks serves both sources.
    std::string pause = "pause 201 3", resume = "resume 201 3";
    if (bCloud) {
        // Must be set before the pass that reopens the recording, because that is when the cloud
        // session's id is handed out.
        wire_->uiCloudId = 777;
        id = RunningRecord();
        Task(id)->uiOpenMode = 2;
        ASSERT_EQ(Md_NtyPlayStatus(kDid, Task(id)->uiSessionId, MD_NTY_CLOSED, -5), 0);
        Pass();
        ASSERT_EQ(Task(id)->ucBussType, MD_BUSS_CLOUD);
        ASSERT_EQ(Task(id)->uiSessionId, 777u);
        pause = "pause 777 cloud";
        resume = "resume 777 cloud";
    } else {
        id = OpenRecord();
    }
    Producer prod(Task(id)->uiSessionId, 1);
    // For the device this is the first answer. For the cloud it answers the new session, 777,
    // after the Producer has made caches under that id.
    Answer(id);
    // Large frames fill the cache with few writes: 62 of them make 3,720,000 bytes.
    const uint32_t kLen = 60000;
    int n = 0;
    while (prod.Video(0, 1000 + n * 40, n == 0, kLen) && n < 62) ++n;
    ASSERT_EQ(n, 62);
    EXPECT_EQ(NQ_GetStreamCachePercent(id), 100) << "80 % full reads as 100";
    int iRead = 0;
    // The source is paused from within the reading, and it has to happen within the first five
    // frames.
    while (wire_->Count(pause) == 0 && iRead < 5) {
        if (Get(id).uiLen > 0) ++iRead;
        Quil_TestClockAdvance(1000);
    }
    EXPECT_EQ(wire_->Count(pause), 1);
    EXPECT_EQ(Task(id)->ucAutoPause, 1);
    // Keeps the pending counts of the last two frames: the resume must fall on the read that takes
    // the count from 10 or more to below 10.
    uint32_t uiPendingBefore = 0, uiPendingAt = 0;
    while (wire_->Count(resume) == 0 && iRead < 62) {
        Frame f = Get(id);
        if (f.uiLen > 0) {
            ++iRead;
            uiPendingBefore = uiPendingAt;
            uiPendingAt = f.uiPending;
        }
        Quil_TestClockAdvance(1000);
    }
    EXPECT_EQ(wire_->Count(resume), 1);
    EXPECT_LT(uiPendingAt, 10u) << "resumed when fewer than 10 are pending";
    EXPECT_GE(uiPendingBefore, 10u);
    EXPECT_LT(NQ_GetStreamCachePercent(id), 100);
    Md_NtyPlayStatus(kDid, Task(id)->uiSessionId, MD_NTY_END, 0);
    // Nothing more will come after the end, so the cache counts as full and a player that waits
    // for 100 starts on the rest.
    EXPECT_EQ(NQ_GetStreamCachePercent(id), 100) << "and after the end";
    // Played to the end: status 10 once.
    g_statuses.clear();
    // Reads out the fewer than ten frames that are left and goes on reading empty: the end is
    // reported once and not at each empty read.
    for (int i = 0; i < 20; ++i, Quil_TestClockAdvance(1000)) Get(id);
    ASSERT_EQ(Statuses().size(), 1u);
    EXPECT_EQ(Statuses()[0].iStatus, 10);
    EXPECT_EQ(Statuses()[0].iValue, 0);
    NQ_StopStream(id);
    Pass();
}

TEST_F(PlayTask, DeviceRecordSpeedChange) {
    uint32_t id = OpenRecord();
    Producer prod(Task(id)->uiSessionId, 1);
    Answer(id);
    prod.Video(0, 1000, true);
    ASSERT_GT(Get(id).uiLen, 0u);
    ASSERT_EQ(Nq_SetStreamPlayScale(id, 4, 4.0), 0);
    // The device is told the session, the scale, the source time of the last frame shown, 1000,
    // and the speed in tenths, so it can go on from the picture the viewer sees.
    EXPECT_EQ(wire_->Count("scale 201 4 1000 40"), 1);
    prod.Video(0, 1040, true);
    Quil_TestClockAdvance(999);
    EXPECT_EQ(Get(id).uiLen, 0u) << "paused until the answer";
    Quil_TestClockAdvance(1);
    // After 1000 ms without an answer this read ends the pause but returns nothing; a frame comes
    // with a later read.
    EXPECT_EQ(Get(id).uiLen, 0u);  // this call lifts the pause
    EXPECT_EQ(Task(id)->ucPause, 0);
    Quil_TestClockAdvance(5000);
    ASSERT_GT(Get(id).uiLen, 0u);
    EXPECT_EQ(Task(id)->dSpeed, 4.0);

    // Back from 4x to 1x: the answer resets the readers and frames are dropped up to the awaited key frame.
    wire_->iLastRecv = 3000;
    ASSERT_EQ(Nq_SetStreamPlayScale(id, 1, 1.0), 0);
    // The double names 3000 as the last time received, so what the cache holds from before is at
    // the old speed. The key frame at 2000 is dropped with it, and play goes on at 3000.
    Md_NtyPlayStatus(kDid, Task(id)->uiSessionId, MD_NTY_SPEED, 0);
    EXPECT_EQ(Task(id)->ucPause, 0);
    prod.Video(0, 2000, true);
    prod.Video(0, 2040, false);
    prod.Video(0, 3000, true);
    prod.Video(0, 3040, false);
    Frame f = Get(id);
    ASSERT_GT(f.uiLen, 0u);
    EXPECT_EQ(f.uiSrc, 3000u);
    EXPECT_EQ(Task(id)->dSpeed, 1.0);

    wire_->iScaleResult = -1;
    EXPECT_EQ(Nq_SetStreamPlayScale(id, 2, 2.0), -1);
    // If the request can't be sent, no answer will come, so the task must not be left paused.
    EXPECT_EQ(Task(id)->ucPause, 0);
}

// The player asks for the speed in force at every start: the device is told, and frames go on without a pause
// (nothing would ever lift it). A real change pauses until the device's answer.
TEST_F(PlayTask, DeviceRecordSameSpeedDoesNotPause) {
    uint32_t id = OpenRecord();
    Producer prod(Task(id)->uiSessionId, 1);
    Answer(id);
    prod.Video(0, 1000, true);
    ASSERT_GT(Get(id).uiLen, 0u);
    ASSERT_EQ(Nq_SetStreamPlayScale(id, 1, 1.0), 0);
    EXPECT_EQ(wire_->Count("scale 201 1 1000 10"), 1);
    EXPECT_EQ(Task(id)->ucPause, 0);
    prod.Video(0, 1040, false);
    Quil_TestClockAdvance(1000);
    EXPECT_GT(Get(id).uiLen, 0u);
    // The answer to the unchanged speed comes when nothing is paused, and it must leave the task
    // as it is.
    Md_NtyPlayStatus(kDid, Task(id)->uiSessionId, MD_NTY_SPEED, 0);
    EXPECT_EQ(Task(id)->ucPause, 0);
    EXPECT_EQ(Task(id)->dSpeed, 1.0);

    // A change to 2x: paused until the device answers, and its answer lifts the pause before the time-out.
    ASSERT_EQ(Nq_SetStreamPlayScale(id, 1, 2.0), 0);
    EXPECT_EQ(Task(id)->ucPause, 1);
    Md_NtyPlayStatus(kDid, Task(id)->uiSessionId, MD_NTY_SPEED, 0);
    EXPECT_EQ(Task(id)->ucPause, 0);
    prod.Video(0, 1080, false);
    // 100 ms is well short of the 1000 ms time-out, so the frame comes because the answer lifted
    // the pause.
    Quil_TestClockAdvance(100);
    EXPECT_GT(Get(id).uiLen, 0u);
    EXPECT_EQ(Task(id)->dSpeed, 2.0);
}

TEST_F(PlayTask, LowFlowReportedOnlyWithASmallerStream) {
    // The same dry stream is played with two streams on offer and then with one. Only the first
    // leaves something smaller to change to, so only it is reported.
    for (uint32_t uiStreams : {2u, 1u}) {
        SCOPED_TRACE(uiStreams);
        wire_->uiStreamCount = uiStreams;
        uint32_t id = NQ_CreatLiveStreamEx(kDid, 1, 0, 0, 0, 1);
        Producer prod(Task(id)->uiSessionId, 1);
        Md_NtyPlayStatus(kDid, Task(id)->uiSessionId, MD_NTY_CREATED, 0);
        g_statuses.clear();
        // Nothing is ever written, so every read finds the cache empty. Each round lasts just over
        // a second, and the low flow must last for several of them before status 20 comes, once.
        for (int s = 0; s < 8; ++s) {
            for (int i = 0; i < 3; ++i) Get(id);
            Quil_TestClockAdvance(1001);
            Md_MngTask_LoopOnce();
        }
        Get(id);
        Md_MngTask_LoopOnce();
        auto st = Statuses();
        EXPECT_EQ(st.size(), uiStreams == 2 ? 1u : 0u);
        if (!st.empty()) {
            EXPECT_EQ(st[0].iStatus, 20);
        }
        NQ_StopStream(id);
        Pass(25);
    }
}

// ---- the media API ----

TEST_F(PlayTask, OpenersRefuseWhatThereIsNoTaskFor) {
    // Null devices and a time that can't be read are refused before the wire is asked; the single
    // recorded call below is the one for NOPEER.
    EXPECT_EQ(NQ_CreatLiveStream(nullptr, 1, 0, 0, 0), 0u);
    EXPECT_EQ(NQ_CreatLiveStreamEx(nullptr, 1, 0, 0, 0, 0), 0u);
    EXPECT_EQ(NQ_CreatMulMediaStream(nullptr, 1, 0, 0, 0), 0u);
    EXPECT_EQ(NQ_CreatRecordStream(nullptr, 0, "2026-12-17 10:00:00"), 0u);
    EXPECT_EQ(NQ_CreatRecordStream(kDid, 0, "tomorrow"), 0u);
    EXPECT_EQ(NQ_CreatLiveStream("NOPEER", 1, 0, 0, 0), 0u) << "no peer node";
    EXPECT_TRUE(wire_->calls.size() == 1);
    Pass(3);
    EXPECT_EQ(wire_->calls.size(), 1u) << "no task was left behind";
    // An offline device still gets a play id, and frames flow once a road is found.
    uint32_t id = NQ_CreatLiveStreamEx("OFFLINE1", 1, 0, 0, 0, 0);
    ASSERT_NE(id, 0u);
    wire_->peers["OFFLINE1"] = Peer();
    Pass();
    EXPECT_EQ(Task(id)->ucBussType, MD_BUSS_LIVE);
    EXPECT_EQ(NQ_SetStreamAutoSwitchFlag(id, 1), 0);
    EXPECT_EQ(NQ_SetStreamAutoSwitchFlag(12345, 1), -1);
}

TEST_F(PlayTask, RegionSwitchAndLiveSpeed) {
    uint32_t id = RunningLive();
    // The wire's 0 and 1 both count as success, and every negative result becomes -1.
    for (auto [iWire, iWant] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{-1, -1}, std::pair{-2, -1}}) {
        wire_->iRgnResult = iWire;
        EXPECT_EQ(NQ_SetStreamReginModelOpenFlag(id, 1), iWant) << iWire;
    }
    EXPECT_EQ(NQ_SetStreamReginModelOpenFlag(9999, 1), -1);
    EXPECT_EQ(Nq_SetStreamPlayScale(id, 2, 2.0), -1) << "live tasks have no speed";
    // The refused request leaves nothing behind that a later read could put into force.
    EXPECT_EQ(Task(id)->dReqSpeed, 1.0);
}

TEST_F(PlayTask, FrameGetterResults) {
    uint32_t id = NQ_CreatLiveStreamEx(kDid, 1, 0, 0, 0, 0);
    Producer prod(Task(id)->uiSessionId, 1);
    Answer(id);
    prod.Video(0, 1000, true);
    // A stream record between two frames, to show that it takes one read of its own and costs
    // neither neighbour.
    prod.Info(0);
    prod.Video(0, 1040, true);
    for (int i : {-1, 8, 100}) {
        Frame f = Get(id, i);
        EXPECT_EQ(f.iRet, -1) << i;
        EXPECT_EQ(f.uiLen, 0u);
        stru_NQ_VIDEO_PARAM p;
        EXPECT_EQ(NQ_GetVideoDescribe(id, i, &p), -1);
    }
    EXPECT_EQ(Get(id, 1).iRet, -1) << "no cache for that stream";
    ASSERT_EQ(NQ_PausePlay(id, 3), 0);
    Frame f = Get(id);
    EXPECT_EQ(f.iRet, 0);
    EXPECT_EQ(f.uiLen, 0u);
    uint8_t *a = nullptr;
    // Starts at 7 to show that the audio getter clears the length even when it returns -1. Paused
    // video, in contrast, returns 0 with no data.
    uint32_t uiLen = 7;
    EXPECT_EQ(NQ_GetAudioFrame(id, &a, &uiLen, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(uiLen, 0u);
    ASSERT_EQ(NQ_ResumePlay(id, 3), 0);
    f = Get(id);
    EXPECT_EQ(f.uiSrc, 1000u);
    EXPECT_EQ(f.uiPlay, 1000u) << "live: the frame's own time stamp";
    EXPECT_EQ(Get(id).iRet, MD_READ_INFO);
    f = Get(id);
    EXPECT_EQ(f.iRet, 0);
    EXPECT_EQ(f.uiSrc, 1040u) << "-100 exactly once";
    stru_NQ_VIDEO_PARAM p{};
    EXPECT_EQ(NQ_GetVideoDescribe(id, 0, &p), 0);
    EXPECT_EQ(p.uiFrameRate, 25u);
    EXPECT_EQ(NQ_GetVideoFrame(4242, &a, &uiLen, nullptr, nullptr, nullptr, 0, nullptr), -1);
    stru_NQ_AUDIO_PARAM ap{};
    EXPECT_EQ(NQ_GetAudioDescribe(id, &ap), 0);
    EXPECT_EQ(ap.uiSampleRate, 8000u);
}

TEST_F(PlayTask, ProductionModeFlag) {
    // The value has bits in two bytes, so getting it back shows that the flag is kept whole and
    // not cut to 8 bits or to yes and no.
    EXPECT_EQ(NQ_SetWorkInProduct(0x101), 0);
    EXPECT_EQ(Md_GetWorkInProduct(), 0x101);
    EXPECT_EQ(NQ_SetWorkInProduct(0), 0);
    EXPECT_EQ(Md_GetWorkInProduct(), 0);
}

// ---- threads ----

// A producer thread writes frames whose bytes carry their time stamp while the player thread checks every frame it
// is handed, and the media task and the hook run beside them.
TEST_F(PlayTask, DeliveredFramesStayIntactWhileTheProducerWrites) {
    // The threads below sleep and yield in real time, so the test clock is let go.
    Quil_TestClockReset();
    uint32_t id = NQ_CreatLiveStreamEx(kDid, 1, 0, 0, 0, 0);
    auto *prod = new Producer(Task(id)->uiSessionId, 1);
    Answer(id);
    std::atomic<bool> bDone{false};
    std::thread producer([&] {
        // A frame that finds no room is tried again until it fits, so none is lost at the writing
        // end. Sizes run from 2000 to 5000 bytes, so frames start at ever different places in the
        // cache.
        for (uint32_t i = 0; i < 3000; ++i) {
            while (!prod->Video(0, 1000 + i * 40, i % 25 == 0, 2000 + (i % 7) * 500)) std::this_thread::yield();
            if (i % 3 == 0) prod->Audio(1000 + i * 40);
        }
        // Set after the last write, so whoever sees it knows that no more frames will come.
        bDone = true;
    });
    std::thread loop([&] {
        while (!bDone) {
            Md_MngTask_LoopOnce();
            // An unknown session changes no task, but the search for it runs beside the reads and
            // passes of the other threads.
            Md_NtyPlayStatus(kDid, 4242, MD_NTY_SPEED, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread audio([&] {
        uint8_t *a = nullptr;
        uint32_t uiLen = 0;
        while (!bDone) NQ_GetAudioFrame(id, &a, &uiLen, nullptr, nullptr, nullptr);
    });
    int iFrames = 0, iBad = 0;
    uint32_t uiLastSrc = 0;
    for (;;) {
        Frame f = Get(id);
        if (f.uiLen == 0) {
            // An empty read may just be early, so it ends the loop only if the producer is done
            // and a second read is empty as well.
            if (bDone && Get(id).uiLen == 0) break;
            std::this_thread::yield();
            continue;
        }
        ++iFrames;
        // The expected byte is the low byte of the time stamp: 1040 is 0x410, so every byte of
        // that frame is 0x10.
        const uint8_t want = static_cast<uint8_t>(f.uiSrc & 0xFF);
        // Looks at every 97th byte and the last one, 22 checks for a 2000-byte frame, so a stretch
        // overwritten during the read shows without slowing the reader.
        for (uint32_t k = 0; k < f.uiLen; k += 97) iBad += f.p[k] != want ? 1 : 0;
        iBad += f.p[f.uiLen - 1] != want ? 1 : 0;
        // Time stamps must rise strictly, which rules out a frame delivered twice or out of order.
        EXPECT_GT(f.uiSrc, uiLastSrc);
        uiLastSrc = f.uiSrc;
    }
    // All threads have ended before the task is stopped and the write handles they used are
    // destroyed.
    producer.join();
    loop.join();
    audio.join();
    EXPECT_GT(iFrames, 0);
    EXPECT_EQ(iBad, 0);
    NQ_StopStream(id);
    delete prod;
}

}  // namespace
