// Device file requests: pictures from the local cache or the device (at most three in flight, a failed send tried
// again 5 s later, cancelling before sending), time icons of a day with their "timesicon.db", snapshots, log and
// sound files, time-outs without callbacks, and ids that can't name a path. The transport is a recording double;
// time runs on the test clock in UTC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/md_file_req.h"
#include "nimbal.h"
#include "quil.h"

namespace {

// One request as it reached the transport double. strWhat names the double that took it; strArg
// holds the argument the tests check, such as the camera number for a snapshot, the file name for
// a picture or the start time for icons. iChannel is -1 where the double records no channel.
struct Sent {
    std::string strWhat, strDid, strArg;
    int iChannel;
};
struct Cb {
    uint32_t uiReqId;
    std::string strText;  // path or picture bytes
    int iCode;
};

std::vector<Sent> g_sent;
std::vector<uint16_t> g_stops;
std::vector<Cb> g_files, g_jpgs, g_common;
// Tests answer requests by literal session numbers: the first accepted send after SetUp gets 100,
// the next 101.
int g_iNextSession = 100;
bool g_bRefuse = false;
int g_iOld = 0;

// A session of 0 means the send failed. A refused send uses up no number, so the next accepted one
// still gets the number it would have had.
int Session() { return g_bRefuse ? 0 : g_iNextSession++; }
int AliveJpeg(const char *d, int32_t ch, int32_t cam, int32_t, uint8_t) {
    // The call is recorded before Session() decides, so refused attempts are in g_sent too; the
    // retry test counts on that.
    g_sent.push_back({"alive", d, std::to_string(cam), ch});
    return Session();
}
int OneJpeg(const char *d, int32_t ch, const char *n) {
    g_sent.push_back({"jpg", d, n, ch});
    return Session();
}
int TimesJpeg(const char *d, int32_t, const char *start, const char *) {
    g_sent.push_back({"icons", d, start, -1});
    return Session();
}
int Logs(const char *d, const char *p) {
    g_sent.push_back({"logs", d, p, -1});
    return Session();
}
int Sound(const char *d, const char *p) {
    g_sent.push_back({"sound", d, p, -1});
    return Session();
}
int Stop(const char *, uint16_t s) {
    g_stops.push_back(s);
    return 0;
}
int IsOld(const char *) { return g_iOld; }

void OnFile(uint32_t id, const char *p, int c) { g_files.push_back({id, p != nullptr ? p : "", c}); }
void OnJpg(uint32_t id, const char *p, int n, int c) {
    // The length is passed on because picture bytes may hold zeros, where a plain C string would
    // end.
    g_jpgs.push_back({id, p != nullptr ? std::string(p, n) : "", c});
}
void OnCommon(uint32_t id, int c) { g_common.push_back({id, "", c}); }

std::string ReadFile(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    // A file that can't be opened reads as an empty string, so a missing file shows up as a failed
    // comparison.
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class FileReqTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The new zone takes effect for local time only with the tzset that follows. Day folders
        // and icon times are compared as text, so the zone must not depend on the machine.
        setenv("TZ", "UTC", 1);
        tzset();
        Quil_TestClockSet(1797508800000LL);  // 2026-12-17 12:00:00
        // mkdtemp writes the final name into this buffer, so it has to be a writable array.
        char acTmpl[] = "/tmp/md_file_XXXXXX";
        m_work = mkdtemp(acTmpl);
        ASSERT_EQ(0, Quil_SysInit(m_work.c_str()));
        // The recorders are globals and outlive the fixture object, so each test has to start by
        // emptying them and putting the session counter back to 100.
        g_sent.clear();
        g_stops.clear();
        g_files.clear();
        g_jpgs.clear();
        g_common.clear();
        g_bRefuse = false;
        g_iOld = 0;
        g_iNextSession = 100;
        // Filled by position: the doubles must stand in the order of the struct's fields.
        stru_MD_FILE_WIRE w = {AliveJpeg, OneJpeg, TimesJpeg, Logs, Sound, Stop, IsOld};
        Md_SetFileWire(&w);
        NQ_SetDownFileCbFunc(OnFile);
        NQ_SetReqAliveJpgStatusCbFunc(OnJpg);
        NQ_SetDeviceCommonRspFun(OnCommon);
    }
    void TearDown() override {
        // Requests left over by a test go first, while the transport and the callbacks they refer
        // to are still set.
        Md_FileReqDestroy();
        Md_SetFileWire(nullptr);
        NQ_SetDownFileCbFunc(nullptr);
        NQ_SetReqAliveJpgStatusCbFunc(nullptr);
        NQ_SetDeviceCommonRspFun(nullptr);
        Quil_TestClockReset();
        std::string cmd = "rm -rf '" + m_work + "'";
        (void)std::system(cmd.c_str());
    }
    int64_t Now() { return Quil_Time(); }
    // One pass of the request engine at the test clock's time. Queued requests are sent, retried,
    // timed out and released here, so a test decides exactly when each of these happens.
    void Step() { Md_ProcDownFileStatus(Now()); }
    std::string m_work;
};

TEST_F(FileReqTest, PictureInTheLocalFolderIsReportedAtOnceWithoutAskingTheDevice) {
    // The cache path is picture, device, day, camera, file name; the day folder equals the first
    // ten characters of the name.
    const std::string strDir = m_work + "/picture/DEV1/2026-12-17/0";
    ASSERT_EQ(0, std::system(("mkdir -p '" + strDir + "' && printf JPG > '" + strDir + "/2026-12-17_1.jpg'").c_str()));
    ASSERT_EQ(0, NQ_DownPeerOneJpgFile(7, "DEV1", 0, "2026-12-17_1.jpg"));
    Step();
    ASSERT_EQ(1u, g_files.size());
    EXPECT_EQ(7u, g_files[0].uiReqId);
    EXPECT_EQ(strDir + "/2026-12-17_1.jpg", g_files[0].strText);
    EXPECT_EQ(0, g_files[0].iCode);
    EXPECT_TRUE(g_sent.empty());
    Step();
    EXPECT_EQ(0, Md_FileReqCount()) << "an answered request is released at the next pass";
}

TEST_F(FileReqTest, FivePicturesAtOnceKeepThreeInFlightAndTheRestFollowAnswers) {
    for (uint32_t i = 1; i <= 5; ++i) {
        // The id "DEV1_2" names channel 2 of device DEV1: the transport gets channel 2, and the
        // cache path has DEV1/2 as two folders. The 1 after it is the camera, which becomes the
        // folder below the day.
        ASSERT_EQ(0, NQ_DownPeerOneJpgFile(i, "DEV1_2", 1, ("2026-12-17_" + std::to_string(i) + ".jpg").c_str()));
    }
    Step();
    ASSERT_EQ(3u, g_sent.size());
    EXPECT_EQ(2, g_sent[0].iChannel);
    EXPECT_EQ(3, Md_FileReqPending());
    const std::string strPic = "JPEGDATA";
    // Session 100 is the first picture sent, request 1. Saving, the callback and closing the
    // session all happen inside this call, as the checks below run before the next Step.
    ASSERT_EQ(0, Md_RcvDownFileStatus(100, reinterpret_cast<const uint8_t *>(strPic.data()), 8, 0));
    ASSERT_EQ(1u, g_files.size());
    const std::string strPath = m_work + "/picture/DEV1/2/2026-12-17/1/2026-12-17_1.jpg";
    EXPECT_EQ(strPath, g_files[0].strText);
    EXPECT_EQ(0, g_files[0].iCode);
    EXPECT_EQ(strPic, ReadFile(strPath)) << "the picture is saved into the channel's cache folder";
    EXPECT_EQ(std::vector<uint16_t>{100}, g_stops);
    Step();  // releases the answered one, then sends the fourth
    EXPECT_EQ(4u, g_sent.size());
    // Three were in flight, one was answered and one was sent, which gives three again; the fifth
    // picture still waits.
    EXPECT_EQ(3, Md_FileReqPending());
    EXPECT_EQ(-1, Md_RcvDownFileStatus(999, nullptr, 0, 0)) << "unknown session";
}

TEST_F(FileReqTest, AFailedSendIsTriedAgainFiveSecondsLater) {
    g_bRefuse = true;
    ASSERT_EQ(0, NQ_DownPeerOneJpgFile(1, "DEV1", 0, "2026-12-17_1.jpg"));
    Step();
    EXPECT_EQ(1u, g_sent.size());
    // Attempts here are at 0 s and 5 s. The pass at 4 s must do nothing, and the one at exactly 5
    // s is already late enough.
    Quil_TestClockAdvance(4000);
    Step();
    EXPECT_EQ(1u, g_sent.size()) << "no new attempt within 5 s";
    g_bRefuse = false;
    Quil_TestClockAdvance(1000);
    Step();
    EXPECT_EQ(2u, g_sent.size());
    EXPECT_EQ(1, Md_FileReqPending());
}

TEST_F(FileReqTest, CancelActsOnlyBeforeTheRequestIsSent) {
    ASSERT_EQ(0, NQ_DownPeerOneJpgFile(1, "DEV1", 0, "2026-12-17_1.jpg"));
    // No pass has run yet, so the request is only queued. The next pass drops it, after which its
    // id is unknown and a second cancel gives -1.
    ASSERT_EQ(0, NQ_CancleDownPeerJpgFile(1));
    Step();
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(0, Md_FileReqCount());
    EXPECT_EQ(-1, NQ_CancleDownPeerJpgFile(1));

    ASSERT_EQ(0, NQ_DownPeerOneJpgFile(2, "DEV1", 0, "2026-12-17_2.jpg"));
    Step();
    ASSERT_EQ(1u, g_sent.size());
    // The cancel still returns 0 although it no longer has an effect, so its result doesn't tell
    // whether the picture will come.
    ASSERT_EQ(0, NQ_CancleDownPeerJpgFile(2));
    const uint8_t aucPic[] = {1, 2, 3};
    // Request 2 has session 100, because the cancelled request 1 was never sent and took no
    // number.
    ASSERT_EQ(0, Md_RcvDownFileStatus(100, aucPic, 3, 0));
    ASSERT_EQ(1u, g_files.size()) << "a sent request is still answered";
}

TEST_F(FileReqTest, UnansweredRequestsEndAfterTheirTimeOutWithoutCallback) {
    ASSERT_EQ(0, NQ_DownPeerOneJpgFile(1, "DEV1", 0, "2026-12-17_1.jpg"));
    // A log request goes out inside this call and takes session 100, while the picture waits for
    // the pass and takes 101, although it was asked first.
    ASSERT_EQ(0, NQ_CollectPeerLogFile(2, "DEV1", "/tmp/logs"));
    Step();
    Quil_TestClockAdvance(31000);
    Step();
    EXPECT_EQ(std::vector<uint16_t>{101}, g_stops)
        << "the picture stream (sent after the log request) closes after 30 s";
    EXPECT_EQ(0, Md_FileReqPending());
    EXPECT_EQ(1, Md_FileReqCount()) << "log files wait 240 s";
    // 31 s and 210 s make 241 s since the log request was sent, just past its limit.
    Quil_TestClockAdvance(210000);
    Step();
    EXPECT_EQ(0, Md_FileReqCount());
    EXPECT_TRUE(g_files.empty());
    EXPECT_TRUE(g_common.empty());
}

TEST_F(FileReqTest, SnapshotLogAndSoundAnswersReachTheirCallbacks) {
    // Snapshots, log files and sound files are sent by the call itself, not by a pass, so three
    // sends are there without a Step and have sessions 100 to 102 in call order.
    ASSERT_EQ(0, NQ_GetLiveStreamImage(1, "DEV1", 2, -1, static_cast<enum_NQ_PICTURE_TYPE>(4)));
    ASSERT_EQ(0, NQ_CollectPeerLogFile(2, "DEV_A_0001", "/tmp/logs"));
    ASSERT_EQ(0, NQ_PushSoundFile(3, "DEV_A_0001", "/tmp/a.wav"));
    ASSERT_EQ(3u, g_sent.size());
    EXPECT_EQ("DEV_A_0001", g_sent[1].strDid) << "log and sound files name the device whole";
    EXPECT_EQ("DEV_A_0001", g_sent[2].strDid);
    // Six bytes: the two escapes and "jpeg". The second escape ends at the j, as that is no
    // hexadecimal digit.
    const std::string strJpg = "\xff\xd8jpeg";
    ASSERT_EQ(0, Md_RcvDownFileStatus(100, reinterpret_cast<const uint8_t *>(strJpg.data()), 6, 0));
    ASSERT_EQ(0, Md_RcvDownFileStatus(101, nullptr, 0, 0));
    ASSERT_EQ(0, Md_RcvDownFileStatus(102, nullptr, 0, -5));
    ASSERT_EQ(1u, g_jpgs.size());
    EXPECT_EQ(strJpg, g_jpgs[0].strText);
    ASSERT_EQ(2u, g_common.size());
    EXPECT_EQ(2u, g_common[0].uiReqId);
    EXPECT_EQ(0, g_common[0].iCode);
    EXPECT_EQ(3u, g_common[1].uiReqId);
    EXPECT_EQ(-5, g_common[1].iCode) << "the device's close code";
    EXPECT_EQ(-1, Md_RcvDownFileStatus(100, nullptr, 0, 0)) << "answered once";

    // These calls report a failed send to the caller at once and aren't tried again, unlike queued
    // pictures.
    g_bRefuse = true;
    EXPECT_EQ(-1, NQ_GetLiveStreamImage(4, "DEV1", 0, -1, static_cast<enum_NQ_PICTURE_TYPE>(2)));
    EXPECT_EQ(-1, NQ_PushSoundFile(5, "DEV1", "/tmp/a.wav"));
    Step();
    Step();
    EXPECT_EQ(0, Md_FileReqCount()) << "refused sends keep no record";
}

TEST_F(FileReqTest, TimeIconsOfAPastDayAreStoredCompleteAndAnsweredFromTheMarkAfterwards) {
    const std::string strOld = m_work + "/DEV1/0/timesicon";
    ASSERT_EQ(0, std::system(("mkdir -p '" + strOld + "' && touch '" + strOld + "/old.jpg'").c_str()));
    // The call fills this with the folder where the icons will be, before any icon has arrived.
    char acFolder[256] = {};
    ASSERT_EQ(0, NQ_DownOldPeerTimerIcons(1, "DEV1", 0, "2026-12-16", acFolder));
    EXPECT_EQ(0, Quil_DirExists(strOld.c_str())) << "the older one-folder layout is removed";
    const std::string strFolder = m_work + "/timesicon/DEV1/2026-12-16/0";
    EXPECT_EQ(strFolder, acFolder);
    Step();
    ASSERT_EQ(1u, g_sent.size());
    EXPECT_EQ("20261216_000000", g_sent[0].strArg) << "an empty folder starts at midnight";
    // The last icon is from 12:00:00, yet the mark becomes 23:59:59. The clock stands at noon of
    // the 17th, 12 hours and 1 second after the end of the 16th, so the day counts as complete.
    Md_GetGroupJpgsStatus(100, "20261216_120000");
    const std::string strDb = ReadFile(strFolder + "/timesicon.db");
    ASSERT_EQ(64u, strDb.size());
    // The record is a fixed 64 bytes with the name at its start; this comparison ends at the
    // name's closing zero.
    EXPECT_STREQ("20261216_235959", strDb.c_str()) << "the day ended more than 12 hours ago";
    ASSERT_EQ(1u, g_common.size());

    ASSERT_EQ(0, NQ_DownOldPeerTimerIcons(2, "DEV1", 0, "2026-12-16", acFolder));
    Step();
    EXPECT_EQ(1u, g_sent.size()) << "a stored day is not asked again";
    ASSERT_EQ(2u, g_common.size());
    EXPECT_EQ(2u, g_common[1].uiReqId);
    EXPECT_EQ(0, g_common[1].iCode);
}

TEST_F(FileReqTest, TimeIconsOfTodayKeepTheLastNameAndGoOnFromIt) {
    char acFolder[256] = {};
    ASSERT_EQ(0, NQ_DownOldPeerTimerIcons(1, "DEV1", 3, "2026-12-17", acFolder));
    Step();
    // The day is still running, so the mark stays at the last icon's time and the next request
    // starts there instead of at midnight.
    Md_GetGroupJpgsStatus(100, "20261217_110000");
    EXPECT_STREQ("20261217_110000", ReadFile(std::string(acFolder) + "/timesicon.db").c_str());
    ASSERT_EQ(0, NQ_DownOldPeerTimerIcons(2, "DEV1", 3, "2026-12-17", acFolder));
    Step();
    ASSERT_EQ(2u, g_sent.size());
    EXPECT_EQ("20261217_110000", g_sent[1].strArg);
}

TEST_F(FileReqTest, IdsAndNamesThatCantNameAPathAreRefused) {
    char acFolder[256] = {};
    struct Case {
        // Each pair has one unusable part: a step up or a space in the id, a step up in the name,
        // or no id at all.
        const char *pcDid, *pcName;
    } cases[] = {{"../etc", "2026-12-17_1.jpg"},
                 {"DEV1", "../../../x.jpg"},
                 {"DEV1", "2026-12-17/../../a"},
                 {nullptr, "2026-12-17_1.jpg"},
                 {"DEV 1", "a.jpg"}};
    for (const auto &c : cases) {
        EXPECT_EQ(-1, NQ_DownPeerOneJpgFile(1, c.pcDid, 0, c.pcName))
            << (c.pcDid ? c.pcDid : "null") << " " << c.pcName;
    }
    EXPECT_EQ(0, NQ_DownPeerOneJpgFile(1, "DEV1", 0, "")) << "an empty name queues nothing";
    EXPECT_EQ(-1, NQ_DownOldPeerTimerIcons(1, "DEV1", 0, "../../x", acFolder));
    EXPECT_EQ(-1, NQ_DownOldPeerTimerIcons(1, "a/b", 0, "2026-12-17", acFolder));
    EXPECT_EQ(-1, NQ_CollectPeerLogFile(1, "DEV1", ""));
    // Local paths: 255 bytes are the most a request carries; one more, or a 4096-byte path, is refused unsent.
    const std::string longest(255, 'a'), tooLong(256, 'a'), pathMax(4096, 'a');
    for (const std::string *path : {&tooLong, &pathMax}) {
        EXPECT_EQ(-1, NQ_CollectPeerLogFile(1, "DEV1", path->c_str())) << path->size();
        EXPECT_EQ(-1, NQ_PushSoundFile(1, "DEV1", path->c_str())) << path->size();
    }
    EXPECT_EQ(-1, NQ_PushSoundFile(1, "DEV1", nullptr));
    EXPECT_EQ(-1, NQ_GetLiveStreamImage(1, "x/y", 0, -1, static_cast<enum_NQ_PICTURE_TYPE>(2)));
    // The count covers requests that would wait for a pass, the empty g_sent those that are sent
    // inside the call; no Step has run here.
    EXPECT_EQ(0, Md_FileReqCount());
    EXPECT_TRUE(g_sent.empty());
    // The slash and 254 letters make exactly 255 bytes.
    EXPECT_EQ(0, NQ_PushSoundFile(2, "DEV1", ("/" + longest.substr(1)).c_str())) << "255 bytes go out";
    EXPECT_EQ(1u, g_sent.size());
}

}  // namespace
