// The firmware update tasks on the test clock: the HTTP client, the legacy slot and the device's node are replaced
// by recording fakes; the direct connection goes to a real loopback listener playing the device's update process.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kesta.h"
#include "update/update.h"

namespace {

// Also the key of this device's entry in g_devices, the folder name under the cache while a
// download runs, and the DID in the expected event strings.
constexpr const char *kDid = "OLDUPD0001";
// Port 8443 differs from the usual 443, so a request recorded with it shows that the port came out
// of the URL. The query is a marker that the log must not contain.
constexpr const char *kUrl = "https://img.example:8443/fw/a.bin?sig=SECRETQUERY";

// One request as the SDK handed it over. The callbacks and the user pointer are kept so that a
// test can answer later, in pieces or with a failure. Post and Get fill it by position, so the
// order of the fields must match their braces.
struct Http {
    bool bGet = false;
    std::string strHost, strPath, strBody;
    uint16_t usPort = 0;
    PFUN_TRAS_HTTP_DATA pfunData = nullptr;
    PFUN_TRAS_HTTP_FINISHED pfunDone = nullptr;
    PFUN_TRAS_HTTP_FAILED pfunFail = nullptr;
    void *pvUser = nullptr;
};

// Held by the fakes and the callbacks while they append. It is not recursive, so code that holds
// it must not call into the SDK, which could come back through a fake.
std::mutex g_mutex;
std::vector<Http> g_http;
std::vector<std::vector<uint8_t>> g_legacy;
std::vector<std::string> g_events;
std::vector<std::string> g_log;
std::map<std::string, stru_TRAS_UPDATE_DEV> g_devices;
std::string g_cache;
// Host byte order. SetUp points it at the loopback listener; DeviceAnswerOutcomes points it
// elsewhere to make the direct connection fail or hang.
uint16_t g_devicePort = 0;
// False makes SendLegacy return -1 and record nothing, which plays a device whose slot is gone.
bool g_legacyUp = true;
std::vector<int> g_cancelled;
// Extra action run from inside OnDown, for the test that calls the exports from a callback. Null
// means none.
void (*g_onDown)(const char *, int, int) = nullptr;

// Returns 0 without calling a callback: the request stays open until a test plays the server with
// the recorded pointers. The body is copied by its length n and so needs no terminating zero.
int Post(const stru_QUIL_ADDR *a, const char *h, const char *p, const char *b, uint32_t n, PFUN_TRAS_HTTP_DATA d,
         PFUN_TRAS_HTTP_FINISHED f, PFUN_TRAS_HTTP_FAILED e, void *u, uint32_t *) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_http.push_back({false, h, p, std::string(b, n), a->usPort, d, f, e, u});
    return 0;
}
int Get(const stru_QUIL_ADDR *a, const char *h, const char *p, PFUN_TRAS_HTTP_DATA d, PFUN_TRAS_HTTP_FINISHED f,
        PFUN_TRAS_HTTP_FAILED e, void *u, uint32_t *puiHandle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The handle is the length of the list after the push, POSTs included, so it is never 0. After
    // one check, the first GET is entry 1 and has handle 2.
    g_http.push_back({true, h, p, "", a->usPort, d, f, e, u});
    *puiHandle = static_cast<uint32_t>(g_http.size());
    return 0;
}
// Records the handle and returns -1. The request keeps its place in g_http, so the indexes the
// tests use do not shift.
int Cancel(uint32_t h) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_cancelled.push_back(static_cast<int>(h));
    return -1;
}
// Every host name becomes the loopback address, so no name lookup takes place. The port is passed
// through, which lets Post and Get record the one the SDK asked for.
int Resolve(const char *, uint16_t usPort, stru_QUIL_ADDR *o) { return Quil_InetAddr("127.0.0.1", usPort, o); }
// The message is copied because the buffer belongs to the caller. Success is reported as the
// number of bytes taken, which here is the whole message.
int SendLegacy(const char *, const uint8_t *m, uint32_t n) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_legacyUp) {
        return -1;
    }
    g_legacy.emplace_back(m, m + n);
    return static_cast<int>(n);
}
int DeviceAddr(const char *, stru_QUIL_ADDR *o) { return Quil_InetAddr("127.0.0.1", g_devicePort, o); }
// A DID without an entry gives -1. CheckOutcomes relies on this to have a device that has no node.
int DeviceInfo(const char *pcDid, stru_TRAS_UPDATE_DEV *o) {
    auto it = g_devices.find(pcDid);
    if (it == g_devices.end()) {
        return -1;
    }
    *o = it->second;
    return 0;
}
int CachePath(char *o, uint32_t n) {
    snprintf(o, n, "%s", g_cache.c_str());
    return 0;
}

// Each callback becomes one line of text, so a test can compare whole sequences. A null info is
// written as "-", as in "check OLDUPD0001 0 - 0 -1": level 0, no info, size 0, result -1.
void OnCheck(const char *d, int l, const stru_RV_VERSION_INFO *i, uint32_t s, int r) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_events.push_back("check " + std::string(d) + " " + std::to_string(l) + " " + (i ? i->acFileSign : "-") + " " +
                       std::to_string(s) + " " + std::to_string(r));
}
// The inner block releases g_mutex before the hook runs. The hook calls exports that may reach
// SendLegacy or another fake on the same thread, and those take the same mutex, so holding it here
// would deadlock.
void OnDown(const char *d, int p, int r) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_events.push_back("down " + std::string(d) + " " + std::to_string(p) + " " + std::to_string(r));
    }
    if (g_onDown != nullptr) {
        g_onDown(d, p, r);
    }
}
// The order is DID, phase, progress, result. "update OLDUPD0001 6 0 -1" is the line with which the
// failure tests expect an update to end.
void OnUpdate(const char *d, int ph, int p, int r) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_events.push_back("update " + std::string(d) + " " + std::to_string(ph) + " " + std::to_string(p) + " " +
                       std::to_string(r));
}
void Sink(void *, int, const char *pcLine) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log.emplace_back(pcLine);
}

std::string Md5Hex(const std::vector<uint8_t> &v) {
    uint8_t d[16];
    Quil_MD5(v.data(), static_cast<uint32_t>(v.size()), d);
    char h[33];
    for (int i = 0; i < 16; ++i) {
        // Every call writes two digits and a zero, and the next call overwrites that zero. The
        // last one, for i = 15, puts it at h[32], the final byte of the 33. The digits are lower
        // case, which the sign check demands.
        snprintf(h + 2 * i, 3, "%02x", d[i]);
    }
    return h;
}

// With the defaults the answer is one the SDK accepts. The two URLs differ on purpose: file_path
// is the one expected in the request to the device, new_file_path the one the SDK fetches itself,
// so a mix-up shows in the tests.
std::string CheckAnswer(const std::string &sign, uint32_t size, int level = 1, int code = 1000,
                        const char *url = kUrl) {
    return "{\"code\":" + std::to_string(code) + ",\"data\":{\"level\":" + std::to_string(level) +
           ",\"version\":\"2.0.1\",\"file_path\":\"http://dev.example/a.bin\",\"new_file_path\":\"" + url +
           "\",\"file_size\":" + std::to_string(size) + ",\"file_sign\":\"" + sign + "\"}}";
}

std::vector<uint8_t> Legacy(uint8_t cmd, std::vector<uint8_t> body) {
    // The length counts the 8 header bytes and is stored high byte first. A status body of one
    // byte gives 9, stored as 0, 9; a body of 65 bytes gives 73, stored as 0, 73.
    uint32_t n = static_cast<uint32_t>(body.size() + 8);
    std::vector<uint8_t> m = {0x23, 0, 4, cmd, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0, 0};
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

// Reads exactly n bytes from a blocking socket within 5 s.
bool ReadAll(int fd, uint8_t *p, size_t n) {
    size_t at = 0;
    while (at < n) {
        pollfd pf = {fd, POLLIN, 0};
        if (poll(&pf, 1, 5000) <= 0) {
            return false;
        }
        // TCP is a byte stream, so recv may return less than was asked for and the loop goes on
        // from there. A result of 0 means the peer has closed, which counts as failure because n
        // bytes can no longer arrive.
        ssize_t r = recv(fd, p + at, n - at, 0);
        if (r <= 0) {
            return false;
        }
        at += static_cast<size_t>(r);
    }
    return true;
}

// Plays the server and the device around one update. Check, Download and ToStartAnswer build on
// each other, each bringing the task further, and Step is what makes it move. The members are
// public because the lambdas in the failure table reach them through an UpdateTest pointer.
class UpdateTest : public ::testing::Test {
public:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/orv_update_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        g_cache = tmpl;
        // The recordings are globals and outlive the fixture object, so whatever the previous test
        // left must go before this one counts entries.
        g_http.clear();
        g_legacy.clear();
        g_events.clear();
        g_log.clear();
        g_cancelled.clear();
        g_legacyUp = true;
        g_onDown = nullptr;
        g_devices.clear();
        // With this SDK version and storage status the SDK downloads the image and passes it on.
        // DeviceThatDownloadsItself changes both values to get the other path.
        stru_TRAS_UPDATE_DEV d = {"COMPANY7", "APP9", "1.0.0", 0x1010106, 0, 1};
        g_devices[kDid] = d;
        g_devices["OLDUPD0002"] = d;
        stru_TRAS_UPDATE_OPS ops = {Post, Get, Cancel, Resolve, SendLegacy, DeviceAddr, DeviceInfo, CachePath};
        TrasUpdate_SetOps(&ops);
        RV_SetNoticeFunc(OnCheck, OnDown, OnUpdate, 7);
        // Port 0 leaves the choice to the SDK; the first test expects the request to go to 443.
        NQ_SetUpdateServer("localhost", 0);
        Quil_LogSetSink(Sink, nullptr);
        // From here time moves only through Step, so limits of 15, 180 or 240 s are tested without
        // waiting for them.
        Quil_TestClockSet(1700000000000LL);
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
        ASSERT_EQ(listen(listener_, 4), 0);
        // The bind left the port at 0, so the kernel picked a free one. It has to be read back
        // before DeviceAddr can hand it out.
        socklen_t l = sizeof(a);
        getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &l);
        g_devicePort = ntohs(a.sin_port);
        image_.resize(10000);
        for (size_t i = 0; i < image_.size(); ++i) {
            // Cut to a byte, i * 7 + 3 starts 3, 10, 17 and passes through all 256 values before
            // it repeats. Neighbouring bytes differ, so data shifted by one byte gives another
            // MD5.
            image_[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        sign_ = Md5Hex(image_);
    }
    void TearDown() override {
        // The tasks are destroyed while the fakes and callbacks are still installed; only then are
        // those taken away.
        TrasUpdate_Destroy();
        TrasUpdate_SetOps(nullptr);
        RV_SetNoticeFunc(nullptr, nullptr, nullptr, 0);
        NQ_SetUpdateServer(nullptr, 0);
        Quil_LogSetSink(nullptr, nullptr);
        Quil_TestClockReset();
        // Stays -1 if no connection was accepted, and is set back to -1 by tests that close it
        // themselves. A second close could hit a descriptor reused in the meantime.
        if (device_ >= 0) {
            close(device_);
        }
        close(listener_);
        std::string cmd = "rm -rf '" + g_cache + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    // The clock advances once, then the tasks run iTimes at that same moment. Step(0, 2) therefore
    // gives a task two passes with no time gone by, for changes that need more than one, while
    // Step(16) goes past a 15 s limit in a single pass.
    void Step(int64_t llSeconds = 0, int iTimes = 1) {
        Quil_TestClockAdvance(llSeconds * 1000);
        for (int i = 0; i < iTimes; ++i) {
            TrasUpdate_ProcStatus(Quil_Time());
        }
    }
    stru_TRAS_UPDATE_VIEW View(const char *did = kDid) {
        stru_TRAS_UPDATE_VIEW v = {};
        // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and so works only
        // in void functions.
        EXPECT_EQ(TrasUpdate_TestView(did, &v), 0);
        return v;
    }
    // Hands out the events and empties the list, so each call sees only what came since the last
    // one. Tests also call it just to drop events they do not compare.
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(g_mutex);
        std::vector<std::string> e = g_events;
        g_events.clear();
        return e;
    }
    // The log is kept for the whole test, so a match may stem from an earlier step or table row.
    bool Logged(const std::string &text) {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const std::string &l : g_log) {
            if (l.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // The check, answered with the body.
    void Check(const std::string &answer, const char *did = kDid) {
        ASSERT_EQ(RV_CheckVersion(did), 0);
        // A copy, not a reference: if a callback starts another request, g_http may grow and move
        // its entries while this one is still in use.
        Http h = g_http.back();
        h.pfunData(reinterpret_cast<const uint8_t *>(answer.data()), static_cast<uint32_t>(answer.size()), h.pvUser);
        h.pfunDone(h.pvUser);
    }
    // Check and download of the image, answered by the fake server with these bytes.
    void Download(const std::vector<uint8_t> &bytes, const char *did = kDid) {
        // An image already in the cache with the right size and MD5 would be taken as it is,
        // without a GET, and the bGet assertion below would fail when a test calls this again.
        Quil_FileRemove((g_cache + "/update/" + sign_).c_str());
        // The check always announces the size and sign of image_, whatever bytes are served
        // afterwards. That is how DownloadFailures gets its mismatches.
        Check(CheckAnswer(sign_, static_cast<uint32_t>(image_.size())), did);
        ASSERT_EQ(RV_DownVersion(did), 0);
        Step();
        ASSERT_TRUE(g_http.back().bGet);
        Http h = g_http.back();
        h.pfunData(bytes.data(), static_cast<uint32_t>(bytes.size()), h.pvUser);
        h.pfunDone(h.pvUser);
        Step();
    }
    // From a ready image to the start request waiting on the direct socket.
    void ToStartAnswer() {
        Download(image_);
        ASSERT_EQ(View().ucState, 2);
        ASSERT_EQ(RV_UpdateVersion(kDid), 0);
        Step(0, 2);
        ASSERT_EQ(View().ucState, 4);
        // Only the two ends of the 64-byte key are marked. They must turn up at offsets 28 and 91
        // of the start request, 63 apart, which shows that the key was carried over whole and in
        // place.
        std::vector<uint8_t> key(64, 0);
        key[0] = 0xA5;
        key[63] = 0x5A;
        // The body is a status byte, 0 for agreement, followed by the key: 65 bytes in all.
        std::vector<uint8_t> b(1, 0);
        b.insert(b.end(), key.begin(), key.end());
        std::vector<uint8_t> m = Legacy(0x08, b);
        ASSERT_EQ(TrasUpdate_ProcLegacyCmd(kDid, m.data(), static_cast<uint32_t>(m.size())), 0);
        Step(0, 2);
        ASSERT_EQ(View().ucState, 6);
        // accept blocks, so state 6 is asserted first; without a connection under way the test
        // would hang here. The listener's backlog lets the connection come up before it is
        // accepted.
        device_ = accept(listener_, nullptr, nullptr);
        ASSERT_GE(device_, 0);
        TrasUpdate_TestSockConnected(kDid, 0);
        Step(0, 2);
        ASSERT_EQ(View().ucState, 11);
        // The start request is read to its last byte, so the next bytes on the socket begin with a
        // packet header.
        start_.resize(448);
        ASSERT_TRUE(ReadAll(device_, start_.data(), start_.size()));
    }
    // The device's bytes on the direct socket, read by the SDK.
    void DeviceSays(const std::vector<uint8_t> &m) {
        ASSERT_EQ(send(device_, m.data(), m.size(), 0), static_cast<ssize_t>(m.size()));
        // Waits in real time until the bytes have reached the SDK's end of the socket; the test
        // clock has no influence on the kernel.
        pollfd pf = {View().iSock, POLLIN, 0};
        poll(&pf, 1, 5000);
        TrasUpdate_TestSockReadable(kDid);
    }

    int listener_ = -1;
    int device_ = -1;
    std::vector<uint8_t> image_;
    std::vector<uint8_t> start_;
    // The MD5 of image_ in hex, and also the name under which the finished image is stored in the
    // cache's update folder.
    std::string sign_;
};

TEST_F(UpdateTest, CheckSendsTheNodesValuesAndReportsWhatTheServerFound) {
    Check(CheckAnswer(sign_, 10000));
    ASSERT_EQ(g_http.size(), 1u);
    EXPECT_EQ(g_http[0].strHost, "localhost");
    EXPECT_EQ(g_http[0].strPath, "/update/checkversion");
    EXPECT_EQ(g_http[0].usPort, 443);
    // Parsed rather than compared as text, so the order of the keys and the spacing do not matter.
    ST_KESTA_JSON *j = Kesta_Json_Parse(g_http[0].strBody.c_str());
    ASSERT_NE(j, nullptr);
    for (auto kv : std::map<std::string, std::string>{
             {"company_id", "COMPANY7"}, {"app_id", "APP9"}, {"did", kDid}, {"version", "1.0.0"}}) {
        const char *pc = nullptr;
        Kesta_Json_GetString(Kesta_Json_GetObjectItem(j, kv.first.c_str()), &pc);
        EXPECT_STREQ(pc, kv.second.c_str()) << kv.first;
    }
    Kesta_Json_Delete(j);
    EXPECT_EQ(Events(), std::vector<std::string>{"check OLDUPD0001 1 " + sign_ + " 10000 0"});
    EXPECT_EQ(View().ucChecked, 1);
    // The signed URL is logged without its query.
    EXPECT_TRUE(Logged("httpsurl[https://img.example:8443/fw/a.bin]"));
    EXPECT_FALSE(Logged("SECRETQUERY"));
}

TEST_F(UpdateTest, CheckOutcomes) {
    // A rejected answer must give no info and size 0. The sign becomes a file name in the cache,
    // so only 32 lower-case hex digits may pass: "../../x" would lead out of the folder, and
    // substr(1) leaves 31 digits.
    struct Row {
        const char *name;
        std::string answer;  // empty: the request fails with code 6
        std::string event;
    } rows[] = {
        {"level 0", CheckAnswer(sign_, 10000, 0), "check OLDUPD0001 0 - 0 0"},
        {"server code", CheckAnswer(sign_, 10000, 1, 1001), "check OLDUPD0001 0 - 0 -1"},
        {"failed request", "", "check OLDUPD0001 0 - 0 6"},
        {"traversal sign", CheckAnswer("../../x", 10000), "check OLDUPD0001 0 - 0 -1"},
        {"upper-case sign", CheckAnswer("ABCDEF0123456789ABCDEF0123456789", 10000), "check OLDUPD0001 0 - 0 -1"},
        {"short sign", CheckAnswer(sign_.substr(1), 10000), "check OLDUPD0001 0 - 0 -1"},
        {"size 0", CheckAnswer(sign_, 0), "check OLDUPD0001 0 - 0 -1"},
        {"no json", "<html>", "check OLDUPD0001 0 - 0 -1"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(RV_CheckVersion(kDid), 0);
        Http h = g_http.back();
        if (r.answer.empty()) {
            h.pfunFail(h.pvUser, TRAS_HTTP_ERR_TIMEOUT);
        } else {
            h.pfunData(reinterpret_cast<const uint8_t *>(r.answer.data()), static_cast<uint32_t>(r.answer.size()),
                       h.pvUser);
            h.pfunDone(h.pvUser);
        }
        EXPECT_EQ(Events(), std::vector<std::string>{r.event});
        EXPECT_EQ(View().ucChecked, 0);
        // Nothing was stored: a download still finds no check, asks for nothing and writes nothing.
        size_t n = g_http.size();
        // The call itself is accepted. That there is no check result shows only when the task runs
        // in Step, as a log line and not as a return code.
        ASSERT_EQ(RV_DownVersion(kDid), 0);
        Step();
        EXPECT_EQ(g_http.size(), n);
        EXPECT_TRUE(Logged("update client start download file, but not check version, device[OLDUPD0001]"));
        EXPECT_EQ(Quil_DirExists((g_cache + "/update").c_str()), 0);
    }
    NQ_SetUpdateServer("", 0);
    EXPECT_EQ(RV_CheckVersion(kDid), -1);
    // The server is set again so that the refusals below come from the DID and not from the server
    // setting.
    NQ_SetUpdateServer("localhost", 0);
    EXPECT_EQ(RV_CheckVersion("NO_NODE_DEVICE"), -1);
    // A DID that does not fit the task's field is refused, not cut.
    EXPECT_EQ(RV_CheckVersion("OLDUPD0001ABCDEFGHIJ"), -1);
    EXPECT_EQ(RV_DownVersion("OLDUPD0001ABCDEFGHIJ"), -1);
    // This device has a node but was never checked here, so unlike RV_DownVersion above the call
    // itself fails.
    EXPECT_EQ(RV_UpdateVersion("OLDUPD0002"), -1);
}

TEST_F(UpdateTest, DownloadGoesToTheDevicesOwnFolderAndEndsAsTheVerifiedImage) {
    Check(CheckAnswer(sign_, static_cast<uint32_t>(image_.size())));
    ASSERT_EQ(RV_DownVersion(kDid), 0);
    Step();
    ASSERT_EQ(g_http.size(), 2u);
    EXPECT_TRUE(g_http[1].bGet);
    EXPECT_EQ(g_http[1].strHost, "img.example");
    EXPECT_EQ(g_http[1].usPort, 8443);
    EXPECT_EQ(g_http[1].strPath, kUrl);
    Http h = g_http[1];
    // 4000 of 10000 bytes give the 40 in the expected events. The Step after it lets the task
    // report that value before the rest arrives.
    h.pfunData(image_.data(), 4000, h.pvUser);
    // Only the file's presence is tested: a missing file gives -1, while any size from 0 up will
    // do at this point.
    EXPECT_EQ(Quil_FileSize((g_cache + "/update/OLDUPD0001/updatefile.tmp").c_str()) >= 0, true);
    Step(1);
    h.pfunData(image_.data() + 4000, 6000, h.pvUser);
    h.pfunDone(h.pvUser);
    Step();
    EXPECT_EQ(Events(), (std::vector<std::string>{"check OLDUPD0001 1 " + sign_ + " 10000 0", "down OLDUPD0001 0 0",
                                                  "down OLDUPD0001 40 0", "down OLDUPD0001 100 0"}));
    EXPECT_EQ(View().ucState, 2);
    std::string image = g_cache + "/update/" + sign_;
    EXPECT_EQ(Quil_FileSize(image.c_str()), 10000);
    // The partial file's folder is gone once the image has its final name.
    EXPECT_EQ(Quil_DirExists((g_cache + "/update/OLDUPD0001").c_str()), 0);
    // Present with the right size and MD5: no second GET, 100 at once.
    ASSERT_EQ(RV_DownVersion(kDid), 0);
    Step();
    EXPECT_EQ(g_http.size(), 2u);
    EXPECT_EQ(Events(), std::vector<std::string>{"down OLDUPD0001 100 0"});
}

TEST_F(UpdateTest, DownloadFailures) {
    std::vector<uint8_t> bad = image_;
    // One flipped bit keeps the size right, so only the MD5 can catch it.
    bad[5] ^= 1;
    // 9999 of 10000 bytes round down to 99, the progress expected in the table. One byte too many
    // is reported as 100, not more.
    std::vector<uint8_t> shorter(image_.begin(), image_.end() - 1);
    std::vector<uint8_t> longer = image_;
    longer.push_back(0);
    struct Row {
        const char *name;
        const std::vector<uint8_t> *bytes;
        std::string last;
    } rows[] = {
        {"bad md5", &bad, "down OLDUPD0001 100 -1"},
        {"short", &shorter, "down OLDUPD0001 99 -1"},
        {"long", &longer, "down OLDUPD0001 100 -1"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Download(*r.bytes);
        Step();
        std::vector<std::string> e = Events();
        ASSERT_GE(e.size(), 2u);
        EXPECT_EQ(e[e.size() - 2], r.last);
        EXPECT_EQ(e.back(), "update OLDUPD0001 6 0 -1");
        EXPECT_EQ(Quil_FileSize((g_cache + "/update/" + sign_).c_str()), -1);
        EXPECT_EQ(Quil_FileExists((g_cache + "/update/OLDUPD0001/updatefile.tmp").c_str()), 0);
        EXPECT_EQ(View().ucState, 0);
        // The check result survives the failure, which is why the download below can start again
        // without a new check.
        EXPECT_EQ(View().ucChecked, 1);
    }
    // A failed request removes the part downloaded.
    ASSERT_EQ(RV_DownVersion(kDid), 0);
    Step();
    Http h = g_http.back();
    // 100 of 10000 bytes is 1 percent, the value in the failure event below.
    h.pfunData(image_.data(), 100, h.pvUser);
    h.pfunFail(h.pvUser, TRAS_HTTP_ERR_RECV);
    Step(0, 2);
    EXPECT_EQ(Events(), (std::vector<std::string>{"down OLDUPD0001 0 0", "down OLDUPD0001 1 -1",
                                                  "update OLDUPD0001 6 0 -1"}));
    EXPECT_EQ(Quil_FileExists((g_cache + "/update/OLDUPD0001/updatefile.tmp").c_str()), 0);
}

TEST_F(UpdateTest, PlainHttpImageUrlIsRefusedBeforeAnyConnection) {
    Check(CheckAnswer(sign_, 10000, 1, 1000, "http://img.example/a.bin"));
    ASSERT_EQ(RV_DownVersion(kDid), 0);
    Step(0, 2);
    // The one request is the check's own POST, so no GET was started.
    EXPECT_EQ(g_http.size(), 1u);
    EXPECT_EQ(Events().back(), "update OLDUPD0001 6 0 -1");
}

TEST_F(UpdateTest, TwoDevicesDownloadIntoTheirOwnFoldersAndOneFailureLeavesTheOther) {
    Check(CheckAnswer(sign_, 10000), kDid);
    Check(CheckAnswer(sign_, 10000), "OLDUPD0002");
    ASSERT_EQ(RV_DownVersion(kDid), 0);
    ASSERT_EQ(RV_DownVersion("OLDUPD0002"), 0);
    Step();
    ASSERT_EQ(g_http.size(), 4u);
    // Entries 0 and 1 are the two checks. Both devices were offered the same sign and so share the
    // final file name; only the separate folders keep the half-finished files apart when one is
    // removed.
    Http a = g_http[2], b = g_http[3];
    a.pfunData(image_.data(), 5000, a.pvUser);
    b.pfunData(image_.data(), 5000, b.pvUser);
    b.pfunFail(b.pvUser, TRAS_HTTP_ERR_RECV);
    a.pfunData(image_.data() + 5000, 5000, a.pvUser);
    a.pfunDone(a.pvUser);
    Step(0, 2);
    EXPECT_EQ(View(kDid).ucState, 2);
    EXPECT_EQ(Quil_FileSize((g_cache + "/update/" + sign_).c_str()), 10000);
    EXPECT_EQ(View("OLDUPD0002").ucState, 0);
}

TEST_F(UpdateTest, WholeUpdateOverTheDirectSocket) {
    ToStartAnswer();
    const uint8_t *m = start_.data();
    EXPECT_EQ(m[2], 4);
    EXPECT_EQ(m[3], 0x10);
    // The length is stored high byte first and covers the whole message, the 8 header bytes
    // included.
    EXPECT_EQ((m[4] << 8) | m[5], 448);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(m + 8)), kDid);
    EXPECT_EQ(m[28], 0xA5);  // the key from the device's agreement
    EXPECT_EQ(m[91], 0x5A);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(m + 92)), "2.0.1");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(m + 380)), sign_);
    // The update request that came before it, on the legacy slot.
    ASSERT_EQ(g_legacy.size(), 1u);
    const std::vector<uint8_t> &req = g_legacy[0];
    ASSERT_EQ(req.size(), 388u);
    EXPECT_EQ(req[3], 0x07);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(req.data() + 60)), "http://dev.example/a.bin");
    // The last eight bytes are the size, 0x2710 = 10000 with the high byte first, and then the
    // mode. Mode 0 stands in contrast to the 1 sent to a device that fetches the image itself.
    EXPECT_EQ(std::vector<uint8_t>(req.end() - 8, req.end()), (std::vector<uint8_t>{0, 0, 0x27, 0x10, 0, 0, 0, 0}));
    Events();
    DeviceSays(Legacy(0x11, {0}));
    Step();
    EXPECT_EQ(View().ucState, 12);
    std::vector<uint8_t> got;
    // Sending is driven by the clock, one second per pass, with ten passes as the limit. The
    // packets wait in the socket buffers and are read only afterwards.
    for (int i = 0; i < 10 && View().ucState != 14; ++i) {
        Step(1);
    }
    // The device reads the packets: each at most 1492 + 8 bytes, type 4, command 0x12.
    while (got.size() < image_.size()) {
        uint8_t head[8];
        ASSERT_TRUE(ReadAll(device_, head, 8));
        ASSERT_EQ(head[3], 0x12);
        // The length includes the header, so the body is n - 8 bytes. With at most 1492 bytes in
        // each, 10000 bytes take at least 7 packets.
        uint32_t n = (head[4] << 8) | head[5];
        ASSERT_LE(n, 1500u);
        std::vector<uint8_t> body(n - 8);
        ASSERT_TRUE(ReadAll(device_, body.data(), body.size()));
        got.insert(got.end(), body.begin(), body.end());
    }
    EXPECT_EQ(Md5Hex(got), sign_);
    EXPECT_EQ(View().ucState, 14);
    DeviceSays(Legacy(0x13, {5, 100}));
    Step();
    EXPECT_EQ(View().ucState, 15);
    // The new version reported after the reboot is what completes the update; the device's 100
    // percent alone only leads to state 15.
    TrasUpdate_DeviceVersionUpdate(kDid, "2.0.1");
    Step(0, 2);
    std::vector<std::string> e = Events();
    ASSERT_GE(e.size(), 4u);
    EXPECT_EQ(e[e.size() - 4], "update OLDUPD0001 3 100 0");
    EXPECT_EQ(e[e.size() - 3], "update OLDUPD0001 4 0 0");
    EXPECT_EQ(e[e.size() - 2], "update OLDUPD0001 5 100 0");
    EXPECT_EQ(e.back(), "update OLDUPD0001 5 0 0");
    EXPECT_TRUE(Logged("check version local 2.0.1 new version 2.0.1"));
    // Complete: a new update needs a new check.
    EXPECT_EQ(View().ucChecked, 0);
    ASSERT_EQ(RV_UpdateVersion(kDid), 0);
    Step(0, 2);
    EXPECT_EQ(View().ucState, 0);
    EXPECT_TRUE(Logged("but not check version"));
}

TEST_F(UpdateTest, UpdateFailuresEndInPhaseSixAndCanBeRetriedWithoutACheck) {
    // Each act breaks the update at a point after the start request. A plain function pointer
    // holds only lambdas without captures, so the fixture is passed in as an argument.
    struct Row {
        const char *name;
        void (*act)(UpdateTest *);
    } rows[] = {
        {"start disagrees", [](UpdateTest *t) { t->DeviceSays(Legacy(0x11, {1})); }},
        {"start answer late", [](UpdateTest *t) { t->Step(16); }},
        {"device closes", [](UpdateTest *t) {
             close(t->device_);
             t->device_ = -1;
             // The close takes a moment to reach the SDK's socket. It then shows as readable, with
             // nothing to read.
             pollfd pf = {t->View().iSock, POLLIN, 0};
             poll(&pf, 1, 5000);
             TrasUpdate_TestSockReadable(kDid);
         }},
        {"junk on the socket", [](UpdateTest *t) { t->DeviceSays({0x23, 0x00, 4, 0x11, 0, 7, 0, 0}); }},
        {"no version in 240 s", [](UpdateTest *t) {
             // The device agrees, the five one-second passes send the image, and the last step of
             // 241 s exceeds the 240 s allowed for the new version.
             t->DeviceSays(Legacy(0x11, {0}));
             for (int i = 0; i < 5; ++i) t->Step(1);
             t->Step(12);
             t->Step(241);
         }},
        {"unchanged version", [](UpdateTest *t) {
             t->DeviceSays(Legacy(0x11, {0}));
             for (int i = 0; i < 5; ++i) t->Step(1);
             t->Step(12);
             // The device comes back with the version it had before, 1.0.0 as in g_devices, so the
             // update did not take.
             TrasUpdate_DeviceVersionUpdate(kDid, "1.0.0");
         }},
        {"cancel", [](UpdateTest *t) { RV_CancelDownVersion(kDid); t->DeviceSays(Legacy(0x11, {0})); t->Step();
                                        t->Step(0, 6); }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ToStartAnswer();
        r.act(this);
        for (int i = 0; i < 3; ++i) {
            Step();
        }
        std::vector<std::string> e = Events();
        ASSERT_FALSE(e.empty());
        EXPECT_EQ(e.back(), "update OLDUPD0001 6 0 -1");
        EXPECT_EQ(View().ucState, 0);
        EXPECT_EQ(View().iSock, -1);
        if (device_ >= 0) {
            close(device_);
            device_ = -1;
        }
        // What the check found is kept: the update starts again from the image at hand.
        EXPECT_EQ(View().ucChecked, 1);
        // Emptied so that entry 0 can only be the request of the retry.
        g_legacy.clear();
        ASSERT_EQ(RV_UpdateVersion(kDid), 0);
        Step(0, 3);
        EXPECT_EQ(View().ucState, 4);
        ASSERT_EQ(g_legacy.size(), 1u);
        EXPECT_EQ(g_legacy[0][3], 0x07);
        // Ends the retry and drops its events, so the next row starts from an idle task.
        RV_CancelDownVersion(kDid);
        Step(0, 2);
        Events();
        g_legacy.clear();
    }
}

TEST_F(UpdateTest, DeviceAnswerOutcomes) {
    struct Row {
        const char *name;
        int64_t wait;
        int answer;  // -1 none, else the status byte of 0x08
        bool legacyUp;
        uint8_t endState;
        bool connectFails;
    } rows[] = {
        {"no answer in 15 s", 16, -1, true, 0, false},
        {"reject", 0, 1, true, 0, false},
        {"slot gone", 0, -1, false, 0, false},
        {"nothing listens on 6980", 0, 0, true, 0, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Download(image_);
        g_legacyUp = r.legacyUp;
        uint16_t port = g_devicePort;
        if (r.connectFails) {
            // Binding gets a port that was free, and closing the socket leaves nobody listening on
            // it, so the connection is refused.
            int s = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a = {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a));
            socklen_t l = sizeof(a);
            getsockname(s, reinterpret_cast<sockaddr *>(&a), &l);
            g_devicePort = ntohs(a.sin_port);
            close(s);
        }
        ASSERT_EQ(RV_UpdateVersion(kDid), 0);
        Step(0, 2);
        if (r.answer >= 0) {
            std::vector<uint8_t> b(65, 0);
            b[0] = static_cast<uint8_t>(r.answer);
            std::vector<uint8_t> m = Legacy(0x08, b);
            TrasUpdate_ProcLegacyCmd(kDid, m.data(), static_cast<uint32_t>(m.size()));
        }
        Step(r.wait);
        Step();
        // A refusal may already have ended the attempt, and then there is no socket to wait for.
        // Otherwise the result -1 is handed to the task here.
        if (r.connectFails && View().ucState == 6) {
            pollfd pf = {View().iSock, POLLOUT, 0};
            poll(&pf, 1, 5000);
            TrasUpdate_TestSockConnected(kDid, -1);
        }
        Step(0, 3);
        EXPECT_EQ(View().ucState, r.endState);
        EXPECT_EQ(Events().back(), "update OLDUPD0001 6 0 -1");
        g_legacyUp = true;
        g_devicePort = port;
    }
    // No connection within 15 s: a listener whose backlog is full leaves the connect pending.
    int full = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(full, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    ASSERT_EQ(listen(full, 0), 0);
    socklen_t l = sizeof(a);
    getsockname(full, reinterpret_cast<sockaddr *>(&a), &l);
    std::vector<int> fillers;
    // With a backlog of 0 these three connections fill the queue. They are non-blocking because a
    // blocking connect could hang the test once the queue is full.
    for (int i = 0; i < 3; ++i) {
        int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(c, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        fillers.push_back(c);
    }
    // The handshakes take place in the kernel, so this has to be real time and not a Step.
    usleep(100000);
    g_devicePort = ntohs(a.sin_port);
    Download(image_);
    ASSERT_EQ(RV_UpdateVersion(kDid), 0);
    Step(0, 2);
    std::vector<uint8_t> b(65, 0);
    std::vector<uint8_t> m = Legacy(0x08, b);
    TrasUpdate_ProcLegacyCmd(kDid, m.data(), static_cast<uint32_t>(m.size()));
    Step(0, 2);
    // Closed ahead of the assertions, because a failing ASSERT leaves the test at once and would
    // skip this.
    for (int c : fillers) {
        close(c);
    }
    close(full);
    ASSERT_EQ(View().ucState, 6);
    ASSERT_EQ(View().ucConnect, 1);
    Step(16);
    Step();
    EXPECT_EQ(Events().back(), "update OLDUPD0001 6 0 -1");
}

TEST_F(UpdateTest, DeviceThatDownloadsItself) {
    g_devices[kDid].uiSdkVersion = 0x1010107;
    g_devices[kDid].uiStorageStatus = 1;
    Check(CheckAnswer(sign_, 10000));
    ASSERT_EQ(RV_DownVersion(kDid), 0);
    // No Step has run yet: RV_DownVersion itself sends the request on the legacy slot.
    ASSERT_EQ(g_legacy.size(), 1u);
    EXPECT_EQ(g_legacy[0].size(), 388u);
    EXPECT_EQ(g_legacy[0].back(), 1);  // mode 1: the device fetches the URL itself
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(g_legacy[0].data() + 60)), "http://dev.example/a.bin");
    // The three steps of 100 s add up to 300 s, more than the 180 s limit, so the download
    // survives only if every report restarts it.
    for (uint8_t v : {10, 60, 100}) {
        std::vector<uint8_t> s = Legacy(0x13, {2, v});
        ASSERT_EQ(TrasUpdate_ProcLegacyCmd(kDid, s.data(), static_cast<uint32_t>(s.size())), 0);
        Step(100);  // each report restarts the 180 s
    }
    EXPECT_EQ(View().ucState, 2);
    EXPECT_EQ(g_http.size(), 1u);
    ASSERT_EQ(RV_UpdateVersion(kDid), 0);
    Step(0, 2);
    ASSERT_EQ(g_legacy.size(), 2u);
    // The start request goes over the legacy slot at once, with no 0x07 request and no direct
    // connection before it.
    EXPECT_EQ(g_legacy[1].size(), 448u);
    EXPECT_EQ(g_legacy[1][3], 0x10);
    std::vector<uint8_t> a = Legacy(0x11, {0});
    ASSERT_EQ(TrasUpdate_ProcLegacyCmd(kDid, a.data(), static_cast<uint32_t>(a.size())), 0);
    // The device already holds the image, so its agreement leads straight to waiting for the
    // reboot, with no packets sent.
    EXPECT_EQ(View().ucState, 14);
    std::vector<std::string> e = Events();
    // The first event belongs to the check and is skipped.
    EXPECT_EQ(std::vector<std::string>(e.begin() + 1, e.end()),
              (std::vector<std::string>{"down OLDUPD0001 10 0", "down OLDUPD0001 60 0", "down OLDUPD0001 100 0",
                                        "update OLDUPD0001 4 100 0"}));
    // An answer nobody asked for changes nothing.
    EXPECT_EQ(TrasUpdate_ProcLegacyCmd(kDid, a.data(), static_cast<uint32_t>(a.size())), -1);

    // A value above 100, and silence for 180 s, each end in phase 6.
    for (int iCase = 0; iCase < 2; ++iCase) {
        SCOPED_TRACE(iCase);
        RV_CancelDownVersion(kDid);
        Step(0, 2);
        Events();
        ASSERT_EQ(RV_DownVersion(kDid), 0);
        if (iCase == 0) {
            std::vector<uint8_t> s = Legacy(0x13, {2, 101});
            TrasUpdate_ProcLegacyCmd(kDid, s.data(), static_cast<uint32_t>(s.size()));
            Step(0, 2);
            EXPECT_EQ(Events(), (std::vector<std::string>{"down OLDUPD0001 101 -1", "update OLDUPD0001 6 0 -1"}));
        } else {
            // 179 s is still inside the limit; the two seconds after that make 181 and end the
            // download. The state remains 0 while the device does the fetching.
            Step(179);
            EXPECT_EQ(View().ucState, 0);
            Step(2, 2);
            EXPECT_EQ(Events(), (std::vector<std::string>{"down OLDUPD0001 0 -1", "update OLDUPD0001 6 0 -1"}));
        }
    }
}

TEST_F(UpdateTest, VersionReportCountsOnlyWhileWaitingForTheReboot) {
    ToStartAnswer();
    TrasUpdate_DeviceVersionUpdate(kDid, "2.0.1");  // state 11: ignored
    EXPECT_EQ(View().ucVersionReport, 0);
    DeviceSays(Legacy(0x11, {0}));
    for (int i = 0; i < 5 && View().ucState != 14; ++i) {
        Step(1);
    }
    ASSERT_EQ(View().ucState, 14);
    // A version other than the offered one counts as a report too. The log line checked below
    // shows that 9.9.9 was the one compared, not the later 2.0.1.
    TrasUpdate_DeviceVersionUpdate(kDid, "9.9.9");
    EXPECT_EQ(View().ucVersionReport, 1);
    TrasUpdate_DeviceVersionUpdate(kDid, "2.0.1");  // the first report stands
    EXPECT_EQ(View().ucVersionReport, 1);
    EXPECT_TRUE(Logged("check version local 9.9.9 new version 2.0.1"));
}

TEST_F(UpdateTest, CallbacksMayCallTheExports) {
    // Runs inside the SDK's own progress callback, so the exports must work from there without
    // blocking. The calls take effect in order: the cancel undoes the first update, and the second
    // one brings the task to state 4.
    g_onDown = [](const char *d, int p, int r) {
        if (p == 100 && r == 0) {
            RV_UpdateVersion(d);
            RV_CancelDownVersion(d);
            RV_UpdateVersion(d);
        }
    };
    Download(image_);
    Step(0, 2);
    EXPECT_EQ(View().ucState, 4);
}

TEST(UpdateParse, BrokenStreamsCloseAndSplitMessagesWait) {
    struct Row {
        const char *name;
        std::vector<uint8_t> bytes;
        int result;
    } rows[] = {
        {"junk", {1, 2, 3, 4, 5, 6, 7, 8}, -1},
        {"length below 8", {0x23, 0, 4, 0x11, 0, 7, 0, 0, 0}, -1},
        {"length 0", {0x23, 0, 4, 0x11, 0, 0, 0, 0}, -1},
        {"length above the chunk", {0x23, 0, 4, 0x11, 0x10, 0x01, 0, 0}, -1},
        {"short header waits", {0x23, 0}, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Starts at a value no row expects, so the 0 checked below must have been written by the
        // parser, even when it returns -1.
        uint32_t used = 99;
        EXPECT_EQ(TrasUpdate_ParseDirect(r.bytes.data(), static_cast<uint32_t>(r.bytes.size()), &used, nullptr,
                                         nullptr),
                  r.result);
        EXPECT_EQ(used, 0u);
    }
    std::vector<uint8_t> s = Legacy(0x11, {0});
    std::vector<uint8_t> t = Legacy(0x13, {3, 40});
    s.insert(s.end(), t.begin(), t.end());
    // Two messages of 9 and 10 bytes are cut at every position from 0 to 19. With a cut at 12 the
    // first call uses 9 bytes and delivers 0x11; the second gets the remaining 10 and delivers
    // 0x13.
    for (size_t cut = 0; cut <= s.size(); ++cut) {
        std::vector<uint8_t> got;
        auto onMsg = [](void *u, uint8_t, uint8_t cmd, const uint8_t *, uint32_t) {
            static_cast<std::vector<uint8_t> *>(u)->push_back(cmd);
        };
        uint32_t used = 0;
        ASSERT_EQ(TrasUpdate_ParseDirect(s.data(), static_cast<uint32_t>(cut), &used, onMsg, &got), 0);
        // The rest starts at used, not at cut: bytes of an unfinished message are not consumed and
        // must be offered again together with what follows.
        std::vector<uint8_t> rest(s.begin() + used, s.end());
        uint32_t used2 = 0;
        ASSERT_EQ(TrasUpdate_ParseDirect(rest.data(), static_cast<uint32_t>(rest.size()), &used2, onMsg, &got), 0);
        EXPECT_EQ(got, (std::vector<uint8_t>{0x11, 0x13})) << cut;
        EXPECT_EQ(used + used2, s.size());
    }
}

}  // namespace
