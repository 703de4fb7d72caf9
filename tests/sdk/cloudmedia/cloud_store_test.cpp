// Cloud sessions, file downloads and PS downloads against the object-store peer over loopback TLS: what the store
// logs, what reaches the caches (judged by ffmpeg's framemd5) and the files (judged by cmp).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cloud_test_util.h"
#include "kesta.h"

namespace {

using cltest::CloudTest;
using cltest::JqText;
using cltest::ReadFile;
using cltest::Sh;

// Marked values that can be searched for in logs and saved files. The first five go into DesAnswer
// as encryption data and signed headers, and the last is the query of a redirect target.
const std::string kSecret[] = {"SECRET-ENCKEY-1", "SECRET-ENCLOAD-1", "SECRET-SHA-1", "SECRET-AUTH-1",
                               "SECRET-DATE-1", "SECRET-QUERY-1"};

// One store process serves the whole suite. It listens on four ports: TLS with a matching
// certificate, TLS with a certificate for another name, one where the handshake does not finish,
// and plain HTTP.
struct Store {
    std::string dir, objects, log, rules, certs;
    pid_t pid = -1;
    int tls = 0, other = 0, silent = 0, plain = 0;
    std::string src;  // generated slice
    // Used as the length of the object in bytes, whatever the name suggests: the open range of the
    // first test ends at ms - 1.
    uint32_t ms = 0;
};
Store g_store;

// Guards the status list, because the hook runs on the module's own threads once a test calls
// Md_Cloud_Start. The mutex is not recursive, so code that holds it must not call LastStatus.
std::mutex g_statusMutex;
std::vector<std::string> &Statuses() {
    static std::vector<std::string> v;
    return v;
}
int OnStatus(const char *, uint32_t sid, int code, int value) {
    std::lock_guard<std::mutex> l(g_statusMutex);
    // A status becomes text such as "5:1,0", meaning session, code and value. In these tests code
    // 1 tells whether the start worked, 3 that the session has ended or played out, and 9 that a
    // seek was done.
    Statuses().push_back(std::to_string(sid) + ":" + std::to_string(code) + "," + std::to_string(value));
    return 0;
}
std::vector<std::string> &Results() {
    static std::vector<std::string> v;
    return v;
}
void OnFile(uint32_t id, const char *path, int code) {
    // A failed download passes a null path, written here as the word null so that it can be
    // compared as text, as in "41|null|1155".
    Results().push_back(std::to_string(id) + "|" + (path ? path : "null") + "|" + std::to_string(code));
}
std::vector<std::string> &Progress() {
    static std::vector<std::string> v;
    return v;
}
void OnProgress(uint32_t id, uint32_t done, uint32_t total) {
    // Gives "77:1000000/1000000" for a finished download of 1000000 bytes, so the last entry tells
    // at once whether the whole file was counted.
    Progress().push_back(std::to_string(id) + ":" + std::to_string(done) + "/" + std::to_string(total));
}

// Adds a real store process to CloudTest. The module's network work is done by calling its two
// pass functions from the test itself, so most tests run on one thread and in a fixed order.
class StoreTest : public CloudTest {
protected:
    // The order matters: certificates, objects and the rules file must exist before the store
    // starts, and its ports are known only after it has written the ready file.
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/orv-cloud-store.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        g_store.dir = tmpl;
        g_store.objects = g_store.dir + "/objects";
        g_store.log = g_store.dir + "/store.log";
        g_store.rules = g_store.dir + "/rules.json";
        g_store.certs = CLOUD_CERTS;
        g_store.src = g_store.dir + "/slice";
        std::filesystem::create_directories(g_store.objects + "/obj");
        ASSERT_EQ(std::system(("bash '" CLOUD_MAKE_CERTS "' '" + g_store.certs + "' >/dev/null").c_str()), 0);
        std::string out = Sh("python3 '" CLOUD_MAKE_SLICES "' slice '" + g_store.src + "' 20 0");
        // atoi gives 0 when the generator printed no usable JSON, so the check below stops the
        // suite and shows the generator's output.
        g_store.ms = static_cast<uint32_t>(std::atoi(JqText(".ms", out).c_str()));
        ASSERT_GT(g_store.ms, 0u) << out;
        std::filesystem::copy_file(g_store.src + "/object", g_store.objects + "/obj/slice1");
        cltest::WriteFile(g_store.rules, "{}");
        const std::string ready = g_store.dir + "/ready";
        g_store.pid = fork();
        // The child either turns into the store or leaves through _exit. An ordinary exit would
        // run the test program's exit handlers a second time and flush its copied output buffers.
        if (g_store.pid == 0) {
            execlp("python3", "python3", CLOUD_FAKE_STORE, "--certs", g_store.certs.c_str(), "--objects",
                   g_store.objects.c_str(), "--log", g_store.log.c_str(), "--ready", ready.c_str(), "--rules",
                   g_store.rules.c_str(), "--deadline", "600", static_cast<char *>(nullptr));
            _exit(127);
        }
        // Waits at most 600 * 100 ms = 60 s. If the store did not come up, the ready file is empty
        // or absent, the port reads as 0 and the check below fails.
        for (int i = 0; i < 600 && !std::filesystem::exists(ready); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const std::string r = ReadFile(ready);
        g_store.tls = std::atoi(JqText(".tls_port", r).c_str());
        g_store.other = std::atoi(JqText(".other_port", r).c_str());
        g_store.silent = std::atoi(JqText(".silent_port", r).c_str());
        g_store.plain = std::atoi(JqText(".plain_port", r).c_str());
        ASSERT_GT(g_store.tls, 0) << r;
        // The store's certificates are signed by a CA made for the tests, so the client must be
        // told to accept it. TearDownTestSuite sets this back for whatever runs afterwards.
        Kesta_SSL_SetCaFile((g_store.certs + "/ca.pem").c_str());
    }
    static void TearDownTestSuite() {
        // The pid stays -1 when the setup stopped before the fork, and kill with -1 would signal
        // every process this user may reach.
        if (g_store.pid > 0) {
            kill(g_store.pid, SIGTERM);
            waitpid(g_store.pid, nullptr, 0);
        }
        Kesta_SSL_SetCaFile(nullptr);
        // The error code form does not throw, so a leftover that cannot be removed does not break
        // the end of the suite.
        std::error_code ec;
        std::filesystem::remove_all(g_store.dir, ec);
    }
    void SetUp() override {
        CloudTest::SetUp();
        // The hooks are set after the base setup, and the lists they fill are emptied because they
        // are static and still hold the previous test's entries.
        Md_Cloud_SetStatusHook(OnStatus);
        Md_Cloud_SetDownFileCb(OnFile);
        Md_Cloud_SetProgressCb(OnProgress);
        Statuses().clear();
        Results().clear();
        Progress().clear();
        Rules("{}");
        // Emptying the log lets Gets show the requests of the current test alone.
        std::ofstream(g_store.log, std::ios::trunc).close();
    }
    void TearDown() override {
        // Taken off before the base teardown, so file tasks that end during it no longer write
        // into Results or Progress.
        Md_Cloud_SetDownFileCb(nullptr);
        Md_Cloud_SetProgressCb(nullptr);
        CloudTest::TearDown();
    }
    // The rules are keyed by object path, for example "obj/slice1". They can be changed while the
    // store is running, and an empty object means plain, complete answers.
    static void Rules(const std::string &json) { cltest::WriteFile(g_store.rules, json); }
    // The store's GET records.
    static std::string Gets(const std::string &filter) {
        // Gives one line for each GET, so an empty string means that no request arrived and a
        // single line means exactly one. jq's error text is included, so an unreadable log fails a
        // comparison instead of passing as empty.
        return Sh("jq -c 'select(.event==\"get\")|" + filter + "' '" + g_store.log + "' 2>&1");
    }
    // One round of both network loops: the blocking one, which connects and does the handshake,
    // and the other one, which moves the data.
    static void Both(int n = 1) {
        for (int i = 0; i < n; ++i) {
            Md_Cloud_BlockPass();
            Md_Cloud_UnBlockPass();
        }
    }
    // Passes until pred holds, at most about 20 s of real time.
    template <typename P>
    static bool Until(P pred) {
        // The condition is tested before each round, so one that already holds costs no pass. 2000
        // rounds with a 10 ms pause make the 20 s, and the last line tests once more after the
        // final round.
        for (int i = 0; i < 2000; ++i) {
            if (pred()) return true;
            Both();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pred();
    }
    static std::string LastStatus() {
        // Takes the lock itself. Conditions given to Until may call it freely as long as they do
        // not hold g_statusMutex.
        std::lock_guard<std::mutex> l(g_statusMutex);
        return Statuses().empty() ? "" : Statuses().back();
    }

    // The day node of 2024-05-09 with one 20-s slice at 10:00:00.
    void Index(const char *fid = "S1") {
        ASSERT_EQ(Md_Cloud_ReqList(900, "DID1", -1, 0, "2024-05-09", 1), 0);
        Passes(2);
        // Throws away the list request, so that the next Sent of a test begins with the request
        // for the URL.
        Sent();
        // Code and duration are numbers here, where the slice tests send them as strings. The
        // slice covers 10:00:00 to 10:00:20, so a session at 10:00:13 starts inside it.
        ASSERT_TRUE(Reply(900, std::string("{\"CODE\":0,\"BODY\":{\"Events\":[{\"StartTime\":\"2024-05-09 10:00:00\","
                                           "\"Duration\":20,\"FileID\":\"") +
                                   fid + "\"}]}}"));
        Passes(2);
    }
    std::string DesAnswer(uint32_t seq, int port, const std::string &path) {
        // The path goes into the JSON as it stands, so a test can pass JSON escapes through it.
        // The last three fields are headers the client must repeat to the store, and the
        // encryption values must not reach the saved .des file.
        return "{\"CODE\":0,\"BODY\":{\"Description\":" + ReadFile(g_store.src + "/des.json") +
               ",\"EncInfo\":{\"EncType\":1,\"EncKey\":\"" + kSecret[0] + "\",\"EncLoad\":\"" + kSecret[1] +
               "\"},\"Data\":{\"Path\":\"" + path + "\",\"Host\":\"localhost:" + std::to_string(port) +
               "\",\"x-amz-content-sha256\":\"" + kSecret[2] + "\",\"Authorization\":\"AWS4 " + kSecret[3] +
               "\",\"X-Amz-Date\":\"" + kSecret[4] + "\"}}}";
    }
    // Every frame the camera-0 cache holds now, appended to out; the first frame's type in *first.
    static int Drain(stru_MD_PLAY_READ_HANDLE *r, std::string *out, int *first) {
        // Returns how many frames this call read and leaves the handle open, so it can be called
        // again and again while a session plays.
        int n = 0;
        for (;;) {
            uint8_t *p = nullptr, type = 0;
            uint32_t ts = 0;
            int len = Md_VideoPlayReadFrame(r, &p, &type, &ts, nullptr);
            // An info result is not a frame and does not mean the cache is empty, so reading goes
            // on. Any other result of zero or less ends the round.
            if (len == MD_READ_INFO) continue;
            if (len <= 0) return n;
            // Stays at -1 until a frame arrives, so a caller that keeps its variable over several
            // calls gets the type of the very first frame.
            if (*first < 0) *first = type;
            out->append(reinterpret_cast<char *>(p), static_cast<size_t>(len));
            ++n;
        }
    }
};

// framemd5 hash column of an H.264 file, from frame `from` on.
std::vector<std::string> Hashes(const std::string &file, size_t from = 0) {
    // framemd5 decodes the file and prints one line per picture with its hash in the sixth column;
    // lines starting with # are its header. Comparing decoded pictures works even where the
    // container differs.
    std::string out = Sh("ffmpeg -v error -i '" + file + "' -f framemd5 - 2>/dev/null | grep -v '^#' | awk -F, '{print $6}'");
    std::vector<std::string> v;
    size_t i = 0, line = 0;
    while (i < out.size()) {
        size_t e = out.find('\n', i);
        if (e == std::string::npos) e = out.size();
        // Counts every line but keeps those from the given index on: with from = 250 the first 250
        // pictures are left out.
        if (line++ >= from) v.push_back(out.substr(i, e - i));
        i = e + 1;
    }
    return v;
}

TEST_F(StoreTest, SliceIsFetchedWithOneSignedRangeFromTheKeyFrameAndPlayedFromTheCopyTheSecondTime) {
    nqfake::LogCapture logs;
    Index();
    // The time asked for is 10:00:13, but playing can begin only at a key frame, and the nearest
    // one before it is at 10:00:10. The session id also serves as the sequence id of its URL
    // request, so Reply takes it.
    const uint32_t sid = Md_Cloud_CreatStream("DID1", -1, 0, "2024-05-09 10:00:13", 0);
    ASSERT_NE(sid, 0u);
    Passes(2);  // init (no .des yet), ask for the URL
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(JqText(".METHOD,.BODY.FileID,.BODY.FileType", sent[0]), "\"3618\"\n\"S1\"\n\"1\"");
    ASSERT_TRUE(Reply(sid, DesAnswer(sid, g_store.tls, "obj/slice1")));
    Passes();
    // The value is the key frame minus the requested time: -3 s, and one more second because the
    // URL had to be fetched. The second session below has a local copy and gets the plain -3000.
    EXPECT_EQ(Md_Cloud_GetJustTime(sid), -4000) << "the key frame at 10:00:10, one second added after the URL";
    // Video of a session's camera 0 is kept under sid * 16, while PsDrain below opens the audio
    // cache under sid itself.
    stru_MD_PLAY_READ_HANDLE *r = Md_VideoPlayCreatReadHandle("DID1", sid * 16);
    ASSERT_NE(r, nullptr);
    std::string frames;
    int first = -1;
    // Frames are collected inside the condition, so reading keeps up with the download until the
    // session reports that it has played out.
    ASSERT_TRUE(Until([&] {
        Drain(r, &frames, &first);
        return LastStatus() == std::to_string(sid) + ":3,0";
    })) << LastStatus();
    Drain(r, &frames, &first);
    Md_VideoPlayDestroyReadHandle(r);
    {
        std::lock_guard<std::mutex> l(g_statusMutex);
        EXPECT_EQ(Statuses().front(), std::to_string(sid) + ":1,0");
    }
    EXPECT_EQ(first, 1) << "the first frame is a key frame";
    const std::string got = g_store.dir + "/got.h264";
    cltest::WriteFile(got, frames);
    // 250 pictures are the 10 s before the key frame at 25 pictures per second, so the output must
    // match the source from that frame to its end.
    auto want = Hashes(g_store.src + "/source.h264", 250);
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(Hashes(got), want);
    // The third index entry holds the byte position of the key frame at 10:00:10. The single range
    // request must begin there and run to the last byte of the object.
    const std::string p = JqText(".index[2].p", ReadFile(g_store.src + "/des.json"));
    EXPECT_EQ(Gets(".headers|map(select(.[0]==\"Range\"))[0][1]"),
              "\"bytes=" + p + "-" + std::to_string(g_store.ms - 1) + "\"");
    // All three signed headers must arrive, each of them once, since the store's signature check
    // depends on them being repeated.
    EXPECT_EQ(Gets("[.headers[][0]]|map(select(.==\"x-amz-content-sha256\" or .==\"X-Amz-Date\" or "
                   ".==\"Authorization\"))|length"),
              "3");
    const std::string day = DayDir("DID1", "2024-05-09");
    // The description is kept for later sessions, but without the key and the load. grep counts
    // lines that match either value, so 0 means that neither was written.
    EXPECT_EQ(Sh("grep -c -e '" + kSecret[0] + "' -e '" + kSecret[1] + "' '" + day + "/S1.des'"), "0");
    // tail counts bytes from 1, hence p + 1. The local .data file holds the object from the key
    // frame onwards, and cmp prints nothing when files match, so the echoed word is the proof.
    EXPECT_EQ(Sh("tail -c +" + std::to_string(std::stoul(p) + 1) + " '" + g_store.src + "/object' | cmp - '" + day +
                 "/S1.data' && echo same"),
              "same");

    // Closing, then a second session at the same time: from the local copy, with no traffic.
    EXPECT_EQ(Md_Cloud_CloseStream(sid), 0);
    Passes();
    // Status and log are emptied so that what follows can belong only to the second session. It
    // starts after a single pass, as there is no URL to wait for.
    Statuses().clear();
    std::ofstream(g_store.log, std::ios::trunc).close();
    const uint32_t sid2 = Md_Cloud_CreatStream("DID1", -1, 0, "2024-05-09 10:00:13", 0);
    Passes();
    EXPECT_EQ(Md_Cloud_GetJustTime(sid2), -3000);
    EXPECT_EQ(LastStatus(), std::to_string(sid2) + ":1,0") << "reported before any traffic";
    EXPECT_TRUE(Sent().empty());
    ASSERT_TRUE(Until([&] { return LastStatus() == std::to_string(sid2) + ":3,0"; }));
    EXPECT_EQ(Gets(".line"), "");
    // The capture began before the first request, so this covers the answer's parsing, the
    // download and the replay from the local copy.
    for (const auto &s : kSecret) EXPECT_FALSE(logs.Contains(s)) << s;
}

// Slice changes: a play session goes on to a slice that starts at most 4 s after the last one ends, asking its own
// URL; 5 s apart end the session once the first is played out; a download session bridges 15 s.
TEST_F(StoreTest, SliceChangeBridgesFourSecondsWhenPlayingAndFifteenWhenDownloading) {
    // The first slice ends at 10:00:20, so the gaps put the second one at :24, :25, :35 and :36.
    // Each limit is tried at its last good value and one second above it. The selector is 0 for
    // playing and 1 for downloading.
    struct Case {
        int gap;
        uint32_t gapSel;
        bool next;
    } cases[] = {{4, 0, true}, {5, 0, false}, {15, 1, true}, {16, 1, false}};
    uint32_t req = 950;
    for (const Case &c : cases) {
        // A device id of its own for each case keeps the slices of one case out of the next one's
        // day list.
        const std::string did = "DG" + std::to_string(req);
        char second[32];
        std::snprintf(second, sizeof(second), "2024-05-09 10:00:%02d", 20 + c.gap);
        ASSERT_EQ(Md_Cloud_ReqList(req, did.c_str(), -1, 0, "2024-05-09", 1), 0);
        Passes(2);
        Sent();
        ASSERT_TRUE(Reply(req, std::string("{\"CODE\":0,\"BODY\":{\"Events\":[{\"StartTime\":\"2024-05-09 10:00:00\","
                                           "\"Duration\":20,\"FileID\":\"S1\"},{\"StartTime\":\"") +
                                   second + "\",\"Duration\":20,\"FileID\":\"S2\"}]}}"));
        ++req;
        Passes(2);
        Statuses().clear();
        const uint32_t sid = Md_Cloud_CreatStream(did.c_str(), -1, 0, "2024-05-09 10:00:13", c.gapSel);
        ASSERT_NE(sid, 0u) << c.gap;
        Passes(2);
        Sent();
        ASSERT_TRUE(Reply(sid, DesAnswer(sid, g_store.tls, "obj/slice1"))) << c.gap;
        Passes();
        stru_MD_PLAY_READ_HANDLE *r = Md_VideoPlayCreatReadHandle(did.c_str(), sid * 16);
        std::string frames;
        int first = -1;
        std::string asked;
        ASSERT_TRUE(Until([&] {
            if (r != nullptr) Drain(r, &frames, &first);
            // Sent empties its list on every call, so the file ids are gathered in a string that
            // lives outside the condition. The wait ends on either outcome, and the checks below
            // decide which one was right.
            for (const auto &b : Sent()) asked += JqText(".BODY.FileID", b);
            return asked.find("S2") != std::string::npos || LastStatus() == std::to_string(sid) + ":3,0";
        })) << c.gap << " " << LastStatus();
        if (r != nullptr) Md_VideoPlayDestroyReadHandle(r);
        // Checked together with the status: a bridged gap must ask for S2 without ending the
        // session, and a longer one must end it without asking.
        EXPECT_EQ(asked.find("S2") != std::string::npos, c.next) << "gap " << c.gap << " asked " << asked;
        EXPECT_EQ(LastStatus() == std::to_string(sid) + ":3,0", !c.next) << "gap " << c.gap;
        EXPECT_FALSE(frames.empty()) << c.gap;
        Md_Cloud_CloseStream(sid);
        Passes();
    }
}

TEST_F(StoreTest, CertificateForAnotherNameSendsNoRequestLine) {
    Index();
    const uint32_t sid = Md_Cloud_CreatStream("DID1", -1, 0, "2024-05-09 10:00:13", 0);
    Passes(2);
    ASSERT_TRUE(Reply(sid, DesAnswer(sid, g_store.other, "obj/slice1")));
    Passes();
    // Four rounds leave room to connect and to fail the handshake more than once, and in none of
    // them may a request be written.
    for (int i = 0; i < 4; ++i) Both();
    EXPECT_EQ(Gets(".line"), "");
    // The empty log of requests alone would also fit a client that did not connect, so this shows
    // that the handshake was tried and failed.
    EXPECT_NE(Sh("grep -c handshake_failed '" + g_store.log + "'"), "0");
    EXPECT_EQ(Md_Cloud_CloseStream(sid), 0);
    Both();
}

TEST_F(StoreTest, SilentStoreCostsTheConnectThreadAboutASecondPerAttempt) {
    Index();
    const uint32_t sid = Md_Cloud_CreatStream("DID1", -1, 0, "2024-05-09 10:00:13", 0);
    Passes(2);
    ASSERT_TRUE(Reply(sid, DesAnswer(sid, g_store.silent, "obj/slice1")));
    Passes();
    const auto t0 = std::chrono::steady_clock::now();
    // The blocking pass is called directly, without the other loop, so the measured time is that
    // of one connect and one handshake attempt. The limit of 4 s is generous, to allow for a slow
    // machine.
    Md_Cloud_BlockPass();  // connect
    Md_Cloud_BlockPass();  // handshake that never completes
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(s, 4.0);
    // A close asked while connecting is done by the connect thread.
    EXPECT_EQ(Md_Cloud_CloseStream(sid), 0);
    Md_Cloud_BlockPass();
    // A second close that returns -1 is how these tests see that the record has been freed, as the
    // id is no longer known.
    EXPECT_EQ(Md_Cloud_CloseStream(sid), -1) << "the session is gone";
}

TEST_F(StoreTest, NoSliceAtTheTimeGivesNoSessionAndAMissingUrlReachesThePlayTask) {
    Index();
    // The slice ends at 10:00:20 and nothing is near 11:00:00, so no session is made and the id is
    // 0.
    EXPECT_EQ(Md_Cloud_CreatStream("DID1", -1, 0, "2024-05-09 11:00:00", 0), 0u);
    const uint32_t sid = Md_Cloud_CreatStream("DID1", -1, 0, "2024-05-09 10:00:13", 0);
    Passes(2);
    // The platform gives no URL. After 121 s the request has timed out, and the session reports a
    // failed start instead of waiting on.
    Advance(121);
    Passes();
    EXPECT_EQ(LastStatus(), std::to_string(sid) + ":1,-1");
    // A host with a line break never becomes a request.
    Md_Cloud_CloseStream(sid);
    Passes();
    const uint32_t sid2 = Md_Cloud_CreatStream("DID1", -1, 0, "2024-05-09 10:00:13", 0);
    Passes(2);
    Sent();
    // The doubled backslashes leave \r\n in the JSON text, which its parser turns into a real line
    // break inside the object path. Written into a request as it is, that would start an extra
    // header line.
    std::string bad = DesAnswer(sid2, g_store.tls, "obj/slice1\\r\\nX-Evil: 1");
    ASSERT_TRUE(Reply(sid2, bad));
    Passes();
    EXPECT_EQ(LastStatus(), std::to_string(sid2) + ":1,-1");
}

TEST_F(StoreTest, StopWhileTheStoreStallsMidBodyReturnsAndEndsTheRead) {
    // The store sends 20000 bytes of the body and then holds the connection open for 60 s, so the
    // client is caught in the middle of a read.
    Rules("{\"obj/slice1\":{\"stall_after\":20000,\"stall_s\":60}}");
    Index();
    const uint32_t sid = Md_Cloud_CreatStream("DID1", -1, 0, "2024-05-09 10:00:13", 0);
    Passes(2);
    ASSERT_TRUE(Reply(sid, DesAnswer(sid, g_store.tls, "obj/slice1")));
    // From here the module runs its real threads, unlike the tests that call the passes
    // themselves. The store's log is therefore watched in real time, for at most 300 * 50 ms = 15
    // s.
    ASSERT_EQ(Md_Cloud_Start(), 0);
    // The threads run on their own now; wait (real time) until the store holds the body back.
    for (int i = 0; i < 300 && Sh("grep -c stall '" + g_store.log + "'") == "0"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(Sh("grep -c stall '" + g_store.log + "'"), "0");
    // Gives the client time to take in the bytes already sent, so that Stop meets a read that is
    // waiting for more.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Md_Cloud_Stop(), 0);
    // Far below the 60 s of the stall, so Stop must have broken off the read and not waited for
    // the store.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 10.0);
    // The session was asked to close; its record is freed by the next pass.
    Passes();
    EXPECT_EQ(Md_Cloud_CloseStream(sid), -1);
}

std::string FileAnswer(int port, const std::string &path, bool lower = false) {
    // The flag chooses between the keys "PATH" and "path", where DesAnswer writes "Path". There
    // are no signed headers here, so a file is fetched with the path and host alone.
    return std::string("{\"CODE\":0,\"BODY\":{\"Data\":{\"") + (lower ? "PATH" : "path") + "\":\"" + path +
           "\",\"Host\":\"localhost:" + std::to_string(port) + "\"}}}";
}

// While one session hangs in a handshake that never completes, a second session to the good store plays its first
// frame within 3 s, and a file download completes.
TEST_F(StoreTest, StuckHandshakeDoesNotHoldBackOtherSessionsOrFiles) {
    // Any small file will do as a picture, so the slice description is used. The objects folder is
    // shared by all tests, hence the permission to overwrite.
    std::filesystem::copy_file(g_store.src + "/des.json", g_store.objects + "/obj/pic2",
                               std::filesystem::copy_options::overwrite_existing);
    Index();
    const uint32_t stuck = Md_Cloud_CreatStream("DID1", -1, 0, "2024-05-09 10:00:13", 0);
    Passes(2);
    ASSERT_TRUE(Reply(stuck, DesAnswer(stuck, g_store.silent, "obj/slice1")));
    Passes();
    // One blocking pass makes the connection only. The handshake that hangs is then still to come
    // and falls into the same rounds as the work of the other session and the file.
    Md_Cloud_BlockPass();  // its connect: the handshake starts next
    const uint32_t good = Md_Cloud_CreatStream("DID1", -1, 0, "2024-05-09 10:00:13", 0);
    ASSERT_EQ(Md_Cloud_CreatFileReq(7, "DID1", "PIC2", "2024-05-09 10:00:00", 2), 0);
    Passes(2);
    Sent();
    ASSERT_TRUE(Reply(good, DesAnswer(good, g_store.tls, "obj/slice1")));
    ASSERT_TRUE(Reply(7, FileAnswer(g_store.tls, "obj/pic2")));
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(Until([&] {
        // Searches the whole list, because the stuck session may report something later than the
        // good one. It locks the mutex itself and so reads Statuses directly, not through
        // LastStatus.
        std::lock_guard<std::mutex> l(g_statusMutex);
        return std::find(Statuses().begin(), Statuses().end(), std::to_string(good) + ":1,0") != Statuses().end();
    }));
    // The silent port costs about a second per attempt, so 3 s leaves room for one such wait but
    // not for a row of them ahead of the good session.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 3.0);
    ASSERT_TRUE(Until([] { return !Results().empty(); }));
    EXPECT_EQ(Results()[0], "7|" + DayDir("DID1", "2024-05-09") + "/PIC2.data|0");
    Md_Cloud_CloseStream(stuck);
    Md_Cloud_CloseStream(good);
    Both(2);
}

TEST_F(StoreTest, FileByIdIsStoredAndReportedAndAnExistingFileIsAnsweredAtOnce) {
    std::filesystem::copy_file(g_store.src + "/des.json", g_store.objects + "/obj/pic1",
                               std::filesystem::copy_options::overwrite_existing);
    // Makes the store write its content-length header in lower case. HTTP header names are
    // case-insensitive, so the length must still be found.
    Rules("{\"obj/pic1\":{\"lowercase\":true}}");
    ASSERT_EQ(Md_Cloud_CreatFileReq(5, "DID1", "PIC1", "2024-05-09 10:00:00", 2), 0);
    Passes(2);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(JqText(".METHOD,.BODY.FileType,.BODY.FileID", sent[0]), "\"3618\"\n\"2\"\n\"PIC1\"");
    ASSERT_TRUE(Reply(5, FileAnswer(g_store.tls, "obj/pic1")));
    ASSERT_TRUE(Until([] { return !Results().empty(); }));
    const std::string path = DayDir("DID1", "2024-05-09") + "/PIC1.data";
    EXPECT_EQ(Results()[0], "5|" + path + "|0") << "a lowercase content-length is a length too";
    EXPECT_EQ(Sh("cmp '" + path + "' '" + g_store.objects + "/obj/pic1' && echo same"), "same");
    // The same file under a new request id: it is already on disk, so the callback comes without a
    // message to the platform and names the same path.
    ASSERT_EQ(Md_Cloud_CreatFileReq(6, "DID1", "PIC1", "2024-05-09 10:00:00", 2), 0);
    Passes(2);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Results().back(), "6|" + path + "|0");
}

TEST_F(StoreTest, FileEndingsWithoutAWholeBodyAreNoFile) {
    std::filesystem::copy_file(g_store.src + "/des.json", g_store.objects + "/obj/pic2",
                               std::filesystem::copy_options::overwrite_existing);
    struct Case {
        const char *rule;
        // Each case has its own file id, so a file left by one case could not answer the next,
        // although all three fetch the same object. The store leaves out the length, refuses, or
        // closes after 10 bytes.
        const char *fid;
    } cases[] = {{"{\"nolength\":true}", "N1"}, {"{\"forbidden\":true}", "N2"}, {"{\"close_after\":10}", "N3"}};
    uint32_t id = 40;
    for (const auto &c : cases) {
        Results().clear();
        Rules(std::string("{\"obj/pic2\":") + c.rule + "}");
        ASSERT_EQ(Md_Cloud_CreatFileReq(++id, "DID1", c.fid, "2024-05-09 10:00:00", 2), 0);
        Passes(2);
        ASSERT_TRUE(Reply(id, FileAnswer(g_store.tls, "obj/pic2")));
        ASSERT_TRUE(Until([] { return !Results().empty(); })) << c.rule;
        EXPECT_EQ(Results()[0], std::to_string(id) + "|null|1155") << c.rule;
        const std::string data = DayDir("DID1", "2024-05-09") + "/" + c.fid + ".data";
        EXPECT_FALSE(std::filesystem::exists(data)) << c.rule;
    }
    // The body is collected under a .tmp name, so a .data file stands for a whole download. Broken
    // downloads leave the .tmp behind and nothing that a later request would take for the finished
    // file.
    EXPECT_TRUE(std::filesystem::exists(DayDir("DID1", "2024-05-09") + "/N3.data.tmp")) << "an interrupted body";
}

TEST_F(StoreTest, FileByTimeCachesTheFileIdAndOldFailures) {
    std::filesystem::copy_file(g_store.src + "/des.json", g_store.objects + "/obj/pic3",
                               std::filesystem::copy_options::overwrite_existing);
    // With no file id the platform is asked by time, through method 361C instead of 3618. Its
    // answer brings a ready URL and the file id in one message.
    ASSERT_EQ(Md_Cloud_CreatFileReq(50, "DID1", "", "2024-05-09 10:20:30", 2), 0);
    Passes(2);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(JqText(".METHOD,.BODY.Date", sent[0]), "\"361C\"\n\"2024-05-09 10:20:30\"");
    ASSERT_TRUE(Reply(50, "{\"CODE\":0,\"BODY\":{\"DownUrl\":\"https://localhost:" + std::to_string(g_store.tls) +
                              "/obj/pic3\",\"FileID\":\"PIC3\"}}"));
    ASSERT_TRUE(Until([] { return !Results().empty(); }));
    // The time 10:20:30 becomes the file name 102030.des, whose content is just the file id. The
    // next request for this time reads the id there, finds PIC3.data and sends nothing.
    EXPECT_EQ(ReadFile(DayDir("DID1", "2024-05-09") + "/102030.des"), "PIC3");
    EXPECT_EQ(Results()[0], "50|" + DayDir("DID1", "2024-05-09") + "/PIC3.data|0");
    ASSERT_EQ(Md_Cloud_CreatFileReq(51, "DID1", "", "2024-05-09 10:20:30", 2), 0);
    Passes(2);
    EXPECT_TRUE(Sent().empty());
    // An old time the platform has no file for: cached as a failure, the next request ends without asking.
    ASSERT_EQ(Md_Cloud_CreatFileReq(52, "DID1", "", "2024-05-01 08:00:00", 2), 0);
    Passes(2);
    Sent();
    ASSERT_TRUE(Reply(52, "{\"CODE\":2018}"));
    Advance(3);  // a failed lookup by time waits 2 s before it decides
    Passes(3);
    EXPECT_EQ(Results().back(), "52|null|1155");
    EXPECT_EQ(ReadFile(DayDir("DID1", "2024-05-01") + "/080000.des"), "E:2018");
    ASSERT_EQ(Md_Cloud_CreatFileReq(53, "DID1", "", "2024-05-01 08:00:00", 2), 0);
    Passes(2);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Results().back(), "53|null|1155");
    // A recent time is asked again, at most three more times, 2n + 2 s apart.
    ASSERT_EQ(Md_Cloud_CreatFileReq(54, "DID1", "", "2024-05-10 08:00:00", 2), 0);
    Passes(2);
    int asks = static_cast<int>(Sent().size());
    // Steps through up to 30 s, enough for all the growing waits, until the last result begins
    // with "54|". A refusal is sent only while a handler is registered, that is, after each new
    // ask.
    for (int i = 0; i < 30 && Results().back().rfind("54|", 0) != 0; ++i) {
        if (Tras_FindRspCbNode(54) != nullptr) Reply(54, "{\"CODE\":5}");
        Advance(1);
        Passes();
        asks += static_cast<int>(Sent().size());
    }
    // The first ask and three repeats make 4. Today's file may still turn up on the platform,
    // which is why this failure is tried again where the old one was not.
    EXPECT_EQ(asks, 4);
    EXPECT_EQ(Results().back(), "54|null|1155");
}

TEST_F(StoreTest, FileTaskCapsAndCancels) {
    // Fills all 96 places with the ids 100 to 195, so the next request is refused at once.
    for (uint32_t i = 0; i < 96; ++i) {
        const std::string fid = "F" + std::to_string(i);
        ASSERT_EQ(Md_Cloud_CreatFileReq(100 + i, "DID1", fid.c_str(), "2024-05-09", 2), 0);
    }
    EXPECT_EQ(Md_Cloud_CreatFileReq(300, "DID1", "FX", "2024-05-09", 2), -1);
    Passes(2);
    // The 96 tasks do not all ask together: 17 wait for their URL and the rest stay queued until a
    // place is free.
    EXPECT_EQ(Sent().size(), 17u) << "at most 17 in their URL phase";
    // Cancels the first and the last task created. Each still gets its callback, with no path and
    // code 1155, so a caller can count on one result per accepted request.
    EXPECT_EQ(Md_Cloud_CancleFileReq(100), 0);
    EXPECT_EQ(Md_Cloud_CancleFileReq(195), 0);
    Passes();
    EXPECT_EQ(Results().size(), 2u);
    for (const auto &r : Results()) EXPECT_NE(r.find("|null|1155"), std::string::npos) << r;
    EXPECT_EQ(Md_Cloud_CancleFileReq(999), -1);
    // A file id becomes part of a path, so one that climbs out of the day folder is refused. A
    // request with neither an id nor a time has nothing to look up.
    EXPECT_EQ(Md_Cloud_CreatFileReq(301, "DID1", "../x", "2024-05-09", 2), -1);
    EXPECT_EQ(Md_Cloud_CreatFileReq(302, "DID1", "", "", 2), -1);
}

TEST_F(StoreTest, PsDownloadReportsProgressPerPercentFollowsRedirectsAndStopsRedirectLoops) {
    const std::string obj = g_store.objects + "/obj/rec.ps";
    Sh("python3 '" CLOUD_MAKE_SLICES "' ps '" + obj + "' 1000000 60");
    // moved.ps points to the real file with a signature in its query, and loop.ps points to
    // itself, so it would go round for good without a limit on redirects.
    Rules("{\"obj/moved.ps\":{\"redirect\":\"https://localhost:" + std::to_string(g_store.tls) +
          "/obj/rec.ps?X-Amz-Signature=" + kSecret[5] + "\"},\"obj/loop.ps\":{\"redirect\":\"https://localhost:" +
          std::to_string(g_store.tls) + "/obj/loop.ps\"}}");
    nqfake::LogCapture logs;
    const std::string out = m_cache + "/down.ps";
    const uint32_t sid = Md_Cloud_DownStreamPs("DID1", 77, out.c_str(),
                                               ("https://localhost:" + std::to_string(g_store.tls) + "/obj/moved.ps")
                                                   .c_str());
    ASSERT_NE(sid, 0u);
    ASSERT_TRUE(Until([&] { return LastStatus() == std::to_string(sid) + ":3,0"; })) << LastStatus();
    EXPECT_EQ(Sh("cmp '" + out + "' '" + obj + "' && echo same"), "same");
    // At one report per whole percent there can be about 101 of them, from 0 to 100. Fewer are
    // fine, since one read may pass over several percents, but reporting on every read would give
    // far more than 102.
    ASSERT_GE(Progress().size(), 2u);
    EXPECT_EQ(Progress().back(), "77:1000000/1000000");
    EXPECT_LE(Progress().size(), 102u);
    EXPECT_GE(Progress().size(), 50u) << "about one report per whole percent";
    // Two requests in this order: the redirect itself, then its target. The log's path leaves out
    // the query.
    EXPECT_EQ(Gets(".path"), "\"obj/moved.ps\"\n\"obj/rec.ps\"");
    EXPECT_FALSE(logs.Contains(kSecret[5])) << "a signed URL's query is its credential";

    const uint32_t loop = Md_Cloud_DownStreamPs("DID1", 78, (m_cache + "/loop.ps").c_str(),
                                                ("https://localhost:" + std::to_string(g_store.tls) + "/obj/loop.ps")
                                                    .c_str());
    ASSERT_TRUE(Until([&] { return LastStatus() == std::to_string(loop) + ":3,0"; }));
    // Locked only now, because the condition above calls LastStatus, which takes the same mutex.
    // The loop must report the failed start before the final status 3.
    std::lock_guard<std::mutex> l(g_statusMutex);
    EXPECT_NE(std::find(Statuses().begin(), Statuses().end(), std::to_string(loop) + ":1,-1"), Statuses().end());
}

TEST_F(StoreTest, PsErrorAnswersReportMinusTen) {
    // One object is refused and the other is sent without a length. Both give -10 as the first
    // status, unlike the -1 of the redirect loop, and then end with status 3.
    Rules("{\"obj/denied.ps\":{\"forbidden\":true},\"obj/rec.ps\":{\"nolength\":true}}");
    Sh("python3 '" CLOUD_MAKE_SLICES "' ps '" + g_store.objects + "/obj/rec.ps' 200000 10");
    for (const char *name : {"denied.ps", "rec.ps"}) {
        Statuses().clear();
        const uint32_t sid = Md_Cloud_DownStreamPs(
            "DID1", 1, (m_cache + "/" + name).c_str(),
            ("https://localhost:" + std::to_string(g_store.tls) + "/obj/" + name).c_str());
        ASSERT_TRUE(Until([&] { return LastStatus() == std::to_string(sid) + ":3,0"; })) << name;
        EXPECT_EQ(Statuses().front(), std::to_string(sid) + ":1,-10") << name;
    }
}

TEST_F(StoreTest, CachedPsFileResumesFromItsProgressFileAndSeeksByTheFetchedIndex) {
    // The name carries the start and end of the recording, 10:00:00 to 10:01:00, which makes 60 s.
    // The local files take their names from it.
    const std::string name = "20240509100000-20240509100100";
    const std::string obj = g_store.objects + "/obj/" + name + ".ps";
    Sh("python3 '" CLOUD_MAKE_SLICES "' ps '" + obj + "' 1200000 60");
    // The store breaks off after 700000 of 1200000 bytes, which is past the point where progress
    // is saved.
    Rules("{\"obj/" + name + ".ps\":{\"close_after\":700000}}");
    const std::string url = "http://localhost:" + std::to_string(g_store.plain) + "/obj/" + name + ".ps";
    uint32_t sid = Md_Cloud_CreatStreamPs("DID1", "2024-05-09", -1, url.c_str(), name.c_str(), "", "");
    ASSERT_NE(sid, 0u);
    const std::string inf = DayDir("DID1", "2024-05-09") + "/" + name + ".inf";
    ASSERT_TRUE(Until([&] { return LastStatus() == std::to_string(sid) + ":3,0"; })) << LastStatus();
    // Saved once 512000 bytes were counted: downloaded = that count - 10240.
    const std::string saved = Sh("od -An -tu4 -N8 '" + inf + "' | tr -s ' '");
    ASSERT_EQ(saved.rfind(" 1200000 ", 0), 0u) << saved;
    const uint32_t down = static_cast<uint32_t>(std::stoul(saved.substr(9)));
    // The count can run past 512000 by less than one read of 4096 bytes, so the saved value lies
    // from 501760 up to 505855. Resuming 10240 bytes early fetches the newest part again instead
    // of relying on it.
    EXPECT_GE(down, 512000u - 10240u);
    EXPECT_LT(down, 512000u + 4096u - 10240u);
    Md_Cloud_CloseStream(sid);
    Passes();
    Rules("{}");
    std::ofstream(g_store.log, std::ios::trunc).close();
    sid = Md_Cloud_CreatStreamPs("DID1", "2024-05-09", -1, url.c_str(), name.c_str(), "", "");
    Passes();
    Both(2);
    // The second session takes up the saved position, not the 700000 bytes at which the first one
    // broke off.
    EXPECT_EQ(Gets(".headers|map(select(.[0]==\"Range\"))[0][1]"), "\"bytes=" + std::to_string(down) + "-1199999\"");
    // A seek before the file is complete fetches the index tail alone.
    EXPECT_EQ(Md_Cloud_SeekStreamPs(sid, 30000), 0);
    std::ofstream(g_store.log, std::ios::trunc).close();
    Statuses().clear();
    ASSERT_TRUE(Until([&] { return LastStatus() == std::to_string(sid) + ":9,0"; })) << LastStatus();
    // From 1195896 to 1199999 are 4104 bytes, the index at the end of the file. The progress file
    // then holds its 8 leading bytes followed by these 4104.
    EXPECT_EQ(Gets(".headers|map(select(.[0]==\"Range\"))[0][1]"), "\"bytes=1195896-1199999\"");
    EXPECT_EQ(std::filesystem::file_size(inf), 8u + 4104u) << "the checked index is kept in the progress file";
    Md_Cloud_CloseStream(sid);
    Passes();
}


// A paused session reads once in 41 passes of cloud_unblock; resumed, it reads on to the end.
TEST_F(StoreTest, PausedSessionReadsOncePerFortyOnePasses) {
    // 10000000 bytes are far more than a few reads can fetch, so the download cannot finish before
    // the pause is measured.
    const std::string obj = g_store.objects + "/obj/big.ps";
    Sh("python3 '" CLOUD_MAKE_SLICES "' ps '" + obj + "' 10000000 60");
    const uint32_t sid = Md_Cloud_DownStreamPs(
        "DID1", 79, (m_cache + "/big.ps").c_str(),
        ("http://localhost:" + std::to_string(g_store.plain) + "/obj/big.ps").c_str());
    ASSERT_NE(sid, 0u);
    // Paused before it connects: its first read, and so its first progress, waits for the 41st pass in its run
    // state (init and connect take a few passes more).
    ASSERT_EQ(Md_Cloud_PauseStream(sid), 0);
    auto received = [] { return Progress().empty() ? std::string() : Progress().back(); };
    int first = -1;
    // Counts rounds until the first progress report and gives up after 200. At least 41 rounds
    // must go by, and the 7 above that allow for init and connect.
    for (int i = 1; i <= 200 && first < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Both();
        if (!Progress().empty()) first = i;
    }
    EXPECT_GE(first, 41);
    EXPECT_LE(first, 48);
    ASSERT_EQ(Md_Cloud_ResumeStream(sid), 0);
    // Resuming must bring back the normal pace: at one read in 41 passes the file could not be
    // finished within the 20 s of Until.
    EXPECT_TRUE(Until([&] { return LastStatus() == std::to_string(sid) + ":3,0"; })) << "the resumed download ends";
    EXPECT_EQ(received(), "79:10000000/10000000");
    Md_Cloud_CloseStream(sid);
    Passes();
    // Removed at once because of its size; the other objects stay until the suite ends.
    std::filesystem::remove(obj);
}

// A seek to the end of a 60-s cached PS file whose index fails its check lands 6 s before the end, by proportion:
// (total / duration) x 54000 ms, asked from the store as the rest of the file.
TEST_F(StoreTest, SeekWithAnInvalidIndexGoesByProportion) {
    const std::string name = "20240509120000-20240509120100";
    Sh("python3 '" CLOUD_MAKE_SLICES "' ps '" + g_store.objects + "/obj/" + name + ".ps' 1200000 60 broken");
    // The stall after 100000 bytes keeps the file incomplete, so the seek has to go to the store
    // instead of the local copy.
    Rules("{\"obj/" + name + ".ps\":{\"stall_after\":100000}}");
    const std::string url = "http://localhost:" + std::to_string(g_store.plain) + "/obj/" + name + ".ps";
    const uint32_t sid = Md_Cloud_CreatStreamPs("DID1", "2024-05-09", -1, url.c_str(), name.c_str(), "", "");
    ASSERT_NE(sid, 0u);
    ASSERT_TRUE(Until([&] { return !Gets(".line").empty(); }));
    Both(5);
    // 60000 ms is the very end of the recording. The target is moved back to 54000 ms, so there
    // are 6 s left to play.
    EXPECT_EQ(Md_Cloud_SeekStreamPs(sid, 60000), 0);
    ASSERT_TRUE(Until([&] { return LastStatus() == std::to_string(sid) + ":9,0"; })) << LastStatus();
    Both(5);
    // 1200000 / 60000 gives 20 bytes per ms, and 20 * 54000 = 1080000 is where the last request
    // begins. The first line is null because the opening request has no Range header.
    EXPECT_EQ(Gets(".headers|map(select(.[0]==\"Range\"))[0][1]"),
              "null\n\"bytes=1195896-1199999\"\n\"bytes=" + std::to_string(1200000 / 60000 * 54000) + "-1199999\"")
        << "a whole GET, the index tail, then the rest from the proportional position";
    Md_Cloud_CloseStream(sid);
    Passes();
}

// A private PS file of ps_gen.py: 4 s of H.264 (a key frame every second) with A-law, the first frame at 5000 ms.
struct PsSource {
    std::string es, alaw, path;
};
PsSource MakePs(const std::string &path) {
    PsSource p{g_store.dir + "/ps.h264", g_store.dir + "/ps.alaw", path};
    // The two raw streams are made once and shared by later calls, while the PS file is written
    // anew for each path.
    if (!std::filesystem::exists(p.es)) {
        // 25 pictures per second and a key frame every 25 give one key frame a second. With no
        // B-frames the pictures are stored in the order they are shown.
        Sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -c:v libx264 -profile:v baseline "
           "-bf 0 -g 25 -f h264 '" + p.es + "' && ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000:"
           "duration=4 -c:a pcm_alaw -f alaw '" + p.alaw + "'");
    }
    // The generator also writes path.json, which lists each frame with its kind, time and length.
    // The seek test works out its byte position from it.
    Sh("python3 '" CLOUD_PS_GEN "' private --video '" + p.es + "' --codec h264 --audio '" + p.alaw +
       "' --acodec alaw --width 320 --height 240 --base 5000 -o '" + path + "' --record '" + path + ".json'");
    return p;
}

// What the caches of a PS session hold: video bytes with the first frame's type and time, audio bytes.
struct PsDrain {
    // Both handles belong to this struct and are destroyed with it, so it must not be copied: two
    // copies would destroy the same handles twice.
    stru_MD_PLAY_READ_HANDLE *video = nullptr, *audio = nullptr;
    std::string v, a;
    int firstType = -1;
    uint32_t firstTs = 0;
    void Open(const char *name, uint32_t sid) {
        video = Md_VideoPlayCreatReadHandle(name, sid * 16);
        audio = Md_AudioPlayCreatReadHandle(name, sid);
    }
    // Empties both caches into v and a, and may be called as often as needed. A handle that could
    // not be opened counts as an empty cache, so its loop ends at once.
    void Take() {
        for (;;) {
            uint8_t *p = nullptr, type = 0;
            uint32_t ts = 0;
            int len = video != nullptr ? Md_VideoPlayReadFrame(video, &p, &type, &ts, nullptr) : 0;
            if (len == MD_READ_INFO) continue;
            if (len <= 0) break;
            // Remembers type and time of the first frame since the start or the last Reset, which
            // shows where playing began.
            if (firstType < 0) {
                firstType = type;
                firstTs = ts;
            }
            v.append(reinterpret_cast<char *>(p), static_cast<size_t>(len));
        }
        for (;;) {
            uint8_t *p = nullptr;
            uint32_t ts = 0, pending = 0;
            int len = audio != nullptr ? Md_AudioPlayReadFrame(audio, &p, &ts, &pending) : 0;
            if (len == MD_READ_INFO) continue;
            if (len <= 0) break;
            a.append(reinterpret_cast<char *>(p), static_cast<size_t>(len));
        }
    }
    // Keeps the handles open and forgets what was read, so that after a seek the next frame counts
    // as the first again.
    void Reset() {
        v.clear();
        a.clear();
        firstType = -1;
    }
    ~PsDrain() {
        if (video != nullptr) Md_VideoPlayDestroyReadHandle(video);
        if (audio != nullptr) Md_AudioPlayDestroyReadHandle(audio);
    }
};

// A cached cloud PS file plays once it is whole: from its first key frame, every video and audio byte of the
// source, then status 3 with the session still open; a seek goes on from the key frame at that time.
TEST_F(StoreTest, CachedPsFilePlaysIntoTheCachesOnceWholeAndSeeksToAKeyFrame) {
    const std::string name = "20240509110000-20240509110004";
    const PsSource src = MakePs(g_store.objects + "/obj/" + name + ".ps");
    const std::string url = "http://localhost:" + std::to_string(g_store.plain) + "/obj/" + name + ".ps";
    const uint32_t sid = Md_Cloud_CreatStreamPs("DID1", "2024-05-09", -1, url.c_str(), name.c_str(), "", "");
    ASSERT_NE(sid, 0u);
    const std::string sidText = std::to_string(sid);
    // Status 1 with 0 comes once the file is whole and playing starts, so the caches are opened
    // after it.
    ASSERT_TRUE(Until([&] { return LastStatus() == sidText + ":1,0"; })) << LastStatus();
    PsDrain d;
    d.Open("DID1", sid);
    ASSERT_NE(d.video, nullptr);
    ASSERT_TRUE(Until([&] {
        d.Take();
        return LastStatus() == sidText + ":3,0";
    })) << LastStatus();
    d.Take();
    EXPECT_EQ(d.firstType, 1);
    // The generator's clock begins at 5000 ms, and the frame times reach the cache unchanged.
    EXPECT_EQ(d.firstTs, 5000u);
    // Compared with == inside EXPECT_TRUE, so a failure prints the size and not the whole binary
    // content.
    EXPECT_TRUE(d.v == ReadFile(src.es)) << "video bytes " << d.v.size();
    EXPECT_TRUE(d.a == ReadFile(src.alaw)) << "audio bytes " << d.a.size();

    // 2000 ms from the start: the key frame at 7000 ms, and the source from there on.
    const std::string rec = ReadFile(src.path + ".json");
    // Adds up the lengths of the video frames before 7000 ms. The sum is the position in the raw
    // stream at which the output after the seek must begin.
    const uint32_t from = static_cast<uint32_t>(std::stoul(
        JqText("[.frames[]|select(.kind==\"video\" and .ts<7000)|.len]|add", rec)));
    // Status and collected bytes are cleared before the seek, so the first entry afterwards must
    // be its 9,0.
    Statuses().clear();
    d.Reset();
    // The seek time counts from the start of the recording: 5000 + 2000 = 7000 ms, which falls
    // exactly on a key frame.
    EXPECT_EQ(Md_Cloud_SeekStreamPs(sid, 2000), 0);
    ASSERT_TRUE(Until([&] {
        d.Take();
        return LastStatus() == sidText + ":3,0";
    })) << LastStatus();
    d.Take();
    {
        std::lock_guard<std::mutex> l(g_statusMutex);
        EXPECT_EQ(Statuses().front(), sidText + ":9,0");
    }
    EXPECT_EQ(d.firstType, 1);
    EXPECT_EQ(d.firstTs, 7000u);
    EXPECT_TRUE(d.v == ReadFile(src.es).substr(from)) << "video bytes " << d.v.size() << " from " << from;
    // No line break means no second request: the seek was served from the local file.
    EXPECT_EQ(Gets(".line").find('\n'), std::string::npos) << "one request: " << Gets(".line");
    Md_Cloud_CloseStream(sid);
    Passes();
}

// A local PS file plays once and ends the session; a missing file gives no session, one that is no PS reports
// (1, -1) and ends.
TEST_F(StoreTest, LocalPsFilePlaysOnceAndAFileThatIsNoPsFails) {
    // A missing file is noticed when the session is made, so the id is 0 and no status follows.
    EXPECT_EQ(Md_Cloud_PlayLocalPs("LocalCloud", (m_cache + "/missing.ps").c_str()), 0u);
    const PsSource src = MakePs(g_store.dir + "/local.ps");
    const uint32_t sid = Md_Cloud_PlayLocalPs("LocalCloud", src.path.c_str());
    ASSERT_NE(sid, 0u);
    ASSERT_TRUE(Until([&] { return LastStatus() == std::to_string(sid) + ":1,0"; })) << LastStatus();
    PsDrain d;
    d.Open("LocalCloud", sid);
    ASSERT_TRUE(Until([&] {
        d.Take();
        return LastStatus() == std::to_string(sid) + ":3,0";
    })) << LastStatus();
    d.Take();
    EXPECT_TRUE(d.v == ReadFile(src.es)) << "video bytes " << d.v.size();
    Md_Cloud_CloseStream(sid);

    const std::string junk = g_store.dir + "/junk.ps";
    // 5000 letters x are readable but are no PS stream. The file can be opened, so a session is
    // made, and the failure shows up later as a status.
    cltest::WriteFile(junk, std::string(5000, 'x'));
    Statuses().clear();
    const uint32_t bad = Md_Cloud_PlayLocalPs("LocalCloud", junk.c_str());
    ASSERT_TRUE(Until([&] { return LastStatus() == std::to_string(bad) + ":3,0"; })) << LastStatus();
    {
        std::lock_guard<std::mutex> l(g_statusMutex);
        // The failed start comes first and the end, status 3, after it, the same order as for a
        // failed download.
        EXPECT_EQ(Statuses().front(), std::to_string(bad) + ":1,-1");
    }
    Md_Cloud_CloseStream(bad);
    Passes();
}

}  // namespace
