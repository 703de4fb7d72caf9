// The cloud module in process, with the other modules replaced by the recording fakes and the test clock: the upload
// address parse, content kinds, the gateway's host split and answers, the address pools' requests and their timing,
// the upload tasks' scheduling and results, and the behaviour store's file and batches.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "../account/account_fixture.h"
#include "account/bhavr_queue.h"
#include "cloud/cloud.h"
#include "cloud/cloud_bhavr.h"
#include "cloud/cloud_gateway.h"
#include "transport/tras_base.h"

namespace {

using acctest::Answer;
using acctest::ReadFile;
using acctest::Shell;
using acctest::WriteFile;

// Adds the address pools to the account fixture. Tests ask for an address with Take, let
// Cloud_Res_ProcUrl make one pass, read the request from Sent and answer it under its SEQID; time
// moves only when a test moves the clock.
class CloudTest : public acctest::AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        nqfake::GetState().bLinkAuthorised = true;
        NQ_SetAuthInfo("COMPANY1", "APP1");
        Cfg_SetOwnerTokenInf("U9", "TOKENu9");
        // A fixed local day, so requests can be compared with the text 2026-03-14. It must be set
        // before the pools start.
        SetLocalTime(2026, 3, 14, 10, 0, 0);
        ASSERT_EQ(0, Cloud_ResInit());
        // Keeps Take from waiting for an address that can't come while the test itself is running.
        // TearDown sets 7 and 200 again for whatever runs next.
        Cloud_ResSetAllocWait(1, 0);
    }
    void TearDown() override {
        Cloud_ResDestroy();
        Cloud_ResSetAllocWait(7, 200);
        AccountTest::TearDown();
    }
    // The time is local, so the expected dates hold in any time zone. tm counts years from 1900
    // and months from 0, and tm_isdst -1 leaves daylight saving to mktime; the clock takes
    // milliseconds.
    static void SetLocalTime(int y, int mo, int d, int h, int mi, int s) {
        struct tm t = {};
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = mi;
        t.tm_sec = s;
        t.tm_isdst = -1;
        Quil_TestClockSet(static_cast<int64_t>(mktime(&t)) * 1000);
    }
    // The bodies the link was given since the last call.
    static std::vector<std::string> Sent() {
        // The swap empties the fake's list, so an empty result means that nothing was sent since
        // the last call, and a test has to drain it before it checks for silence.
        std::vector<std::string> out;
        out.swap(nqfake::GetState().linkBodies);
        return out;
    }
    // Runs jq on the text and returns compact JSON, so a string result keeps its quotes. The
    // filter sits in single quotes on the command line and must not contain one.
    std::string Jq(const std::string &text, const std::string &filter) const {
        std::string path = m_dir.Path() + "/jq-in.json";
        WriteFile(path, text);
        return Shell("jq -c '" + filter + "' '" + path + "'");
    }
    // Skips the 9 characters of the marker and reads up to the closing quote. It relies on compact
    // JSON with a quoted number and returns 0 if the member is absent.
    static uint32_t SeqOf(const std::string &text) {
        size_t at = text.find("\"SEQID\":\"");
        return at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(text.substr(at + 9)));
    }
    // Asks the pool of (type, kind, did) for an address once (so the pool exists and, on demand, wants one).
    static stru_CLOUD_URL_NODE *Take(uint32_t uiType, const char *pcDid = "D1", const char *pcDesc = "") {
        // Returns null while the pool holds nothing. A node that is returned belongs to the
        // caller, who gives it back with Cloud_ResFreeUrl.
        stru_CLOUD_CONN c = {};
        c.uiFileType = uiType;
        c.uiKind = CLOUD_KIND_OTHER;
        snprintf(c.acDid, sizeof(c.acDid), "%s", pcDid);
        return Cloud_ResAllocUrl(&c, pcDesc);
    }
    // Number of addresses in the pool under the same key Take uses; the request and demand outputs
    // may be null.
    static int Held(uint32_t uiType, const char *pcDid = "D1", uint32_t *puiReq = nullptr,
                    uint32_t *puiDemand = nullptr) {
        return Cloud_ResPoolInfo(uiType, CLOUD_KIND_OTHER, pcDid, puiReq, puiDemand, nullptr);
    }
    // Builds an accepted answer with n files, F0 to F(n-1), all with the same address. The url
    // goes into the JSON as it stands, so a caller who wants control characters passes them as
    // JSON escapes.
    static std::string Files(int n, const std::string &date, const std::string &url = "https://localhost/b/k?s=1") {
        std::string out = "[";
        for (int i = 0; i < n; ++i) {
            out += std::string(i ? "," : "") + "{\"URL\":\"" + url + "\",\"FileID\":\"F" + std::to_string(i) +
                   "\",\"Bucket\":\"b\",\"Path\":\"p\"}";
        }
        return "{\"CODE\":0,\"BODY\":{\"Date\":\"" + date + "\",\"Files\":" + out + "]}}";
    }
};

TEST(CloudParseUrl, SplitsHostPortAndPathAndRefusesWhatCannotBeSentSafely) {
    struct Row {
        const char *pcUrl;
        int iRet;
        const char *pcHost;
        uint16_t usPort;
        const char *pcPath;
    };
    // The host limit from both sides: 127 characters pass and 128 are refused.
    const std::string longHost(128, 'h');
    const std::string host127(127, 'h');
    // Named strings, because the rows keep bare pointers into them until the loop ends.
    const std::string big = "https://" + longHost + "/p";
    const std::string ok127 = "https://" + host127 + "/p";
    // Accepted rows show the rules: the scheme may be in capitals, https without a port means 443,
    // a trailing slash is dropped from the path, and a colon in the query is no port. An absent
    // path, an empty host, a port outside 1 to 65535 or one with other characters, and blanks or
    // control characters are refused.
    const Row rows[] = {
        {"https://localhost/b/k?sig=1", 0, "localhost", 443, "/b/k?sig=1"},
        {"HTTPS://h:8443/p/", 0, "h", 8443, "/p"},
        {"http://h:1/p", 0, "h", 1, "/p"},
        {"https://h/p?t=12:30", 0, "h", 443, "/p?t=12:30"},
        {ok127.c_str(), 0, host127.c_str(), 443, "/p"},
        {"https://h", -1, "", 0, ""},
        {big.c_str(), -1, "", 0, ""},
        {"https://h:65536/p", -1, "", 0, ""},
        {"https://h:0/p", -1, "", 0, ""},
        {"https://h:/p", -1, "", 0, ""},
        {"https://h:8x/p", -1, "", 0, ""},
        {"https:///p", -1, "", 0, ""},
        {"https://h /p", -1, "", 0, ""},
        {"https://h/p q", -1, "", 0, ""},
        {"https://h/p\r\nX-Evil: 1", -1, "", 0, ""},
        {"https://h/p\nx", -1, "", 0, ""},
        {"https://h\t/p", -1, "", 0, ""},
        {"https://h/p\x01", -1, "", 0, ""},
    };
    for (const Row &r : rows) {
        char acHost[CLOUD_HOST_LEN];
        char acPath[CLOUD_REQ_PATH_LEN];
        uint16_t usPort = 0;
        SCOPED_TRACE(r.pcUrl);
        ASSERT_EQ(r.iRet, Cloud_ParseUrl(r.pcUrl, acHost, &usPort, acPath));
        // After a refusal only the return value counts; the output buffers are not looked at.
        if (r.iRet == 0) {
            EXPECT_STREQ(r.pcHost, acHost);
            EXPECT_EQ(r.usPort, usPort);
            EXPECT_STREQ(r.pcPath, acPath);
        }
    }
}

TEST(CloudContentKind, FirstBytesDecideElseTheName) {
    sdktest::ScratchDir dir;
    struct Row {
        const char *pcName;
        std::string bytes;  // empty: no file
        uint32_t uiKind;
    };
    // The first two byte strings contain zeros, so they are built with an explicit length of 12;
    // otherwise they would end at the first zero. The mp4 literal is split because the f of ftyp
    // would be read as part of the hex escape. An mp3 name with RIFF/WAVE bytes gives WAV, and a
    // wav name with other bytes gives OTHER, so content beats the name.
    const Row rows[] = {
        {"ring.mp3", std::string("RIFF\x24\0\0\0WAVE", 12), CLOUD_KIND_WAV},
        {"clip.bin", std::string("\0\0\0\x20" "ftypisom", 12), CLOUD_KIND_MP4},
        {"pic.wav", "\xff\xd8\xff\xe0JFIF", CLOUD_KIND_OTHER},
        {"gone.mp4", "", CLOUD_KIND_MP4},
        {"gone.wav", "", CLOUD_KIND_WAV},
        {"gone.mp3", "", CLOUD_KIND_OTHER},
        {"gone.jpg", "", CLOUD_KIND_UNKNOWN},
    };
    for (const Row &r : rows) {
        std::string path = dir.Path() + "/" + r.pcName;
        // A row without bytes writes no file, which leaves only the name to judge by.
        if (!r.bytes.empty()) {
            WriteFile(path, r.bytes);
        }
        EXPECT_EQ(r.uiKind, Cloud_ContentKind(path.c_str())) << r.pcName;
    }
}

TEST(CloudGateway, HostSplitAndAnswers) {
    struct Split {
        const char *pcAddr;
        int iRet;
        const char *pcHost;
        uint16_t usPort;
    };
    // No port means 443, and an empty port after the colon is accepted as 0, unlike in
    // Cloud_ParseUrl, which refuses it. An empty host fails.
    const Split splits[] = {{"h", 0, "h", 443}, {"h:8443", 0, "h", 8443}, {"h:", 0, "h", 0}, {":1", -1, "", 0}};
    for (const Split &s : splits) {
        char acHost[64] = {0};
        uint16_t usPort = 1;
        ASSERT_EQ(s.iRet, Gateway_SplitHost(s.pcAddr, acHost, sizeof(acHost), &usPort)) << s.pcAddr;
        if (s.iRet == 0) {
            EXPECT_STREQ(s.pcHost, acHost);
            EXPECT_EQ(s.usPort, usPort);
        }
    }
    struct Read {
        const char *pcText;
        int iValue;
        int iCode;
    };
    // Code and value may be numbers or quoted numbers. The value counts only with code 0: code 5
    // is passed on with value 0. A missing CODE, a top level that is no object and text cut off
    // after a readable OnlineStatus all give -1, while code 0 without a body gives value 0.
    const Read reads[] = {
        {"{\"CODE\":0,\"BODY\":{\"OnlineStatus\":1}}", 1, 0},
        {"{\"CODE\":\"0\",\"BODY\":{\"OnlineStatus\":\"3\"}}", 3, 0},
        {"{\"CODE\":5,\"BODY\":{\"OnlineStatus\":1}}", 0, 5},
        {"{\"BODY\":{\"OnlineStatus\":1}}", 0, -1},
        {"{\"CODE\":0}", 0, 0},
        {"[1,2]", 0, -1},
        {"<html>", 0, -1},
        {"{\"CODE\":0,\"BODY\":{\"OnlineStatus\":1},\"Pad\":\"ppp", 0, -1},
    };
    for (const Read &r : reads) {
        // No row expects 7, so a result left unwritten would show up in the comparison.
        int iValue = 7;
        int iCode = 7;
        Gateway_ReadAnswer(r.pcText, static_cast<uint32_t>(strlen(r.pcText)), "OnlineStatus", &iValue, &iCode);
        EXPECT_EQ(r.iValue, iValue) << r.pcText;
        EXPECT_EQ(r.iCode, iCode) << r.pcText;
    }
}

TEST_F(CloudTest, PrefetchPoolAsksForFiveAndRefillsOnlyBelowTwo) {
    // The first call finds no pool, creates it and returns null; the pass below then asks on the
    // pool's behalf.
    EXPECT_EQ(nullptr, Take(CLOUD_FILE_AIFACE));
    Cloud_Res_ProcUrl();
    std::vector<std::string> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    // Compares all body values in their order at once; the fifth is the number asked for, 5.
    EXPECT_EQ("[\"COMPANY1\",\"APP1\",\"4\",\"3\",\"5\",\"30\",\"2026-03-14\",\"D1\"]",
              Jq(sent[0], "[.BODY[]]"));
    EXPECT_EQ("\"3610\"", Jq(sent[0], ".METHOD"));
    ASSERT_TRUE(Answer(SeqOf(sent[0]), Files(5, "2026-03-14")));
    EXPECT_EQ(5, Held(CLOUD_FILE_AIFACE));
    // Five held less three taken leaves two, which is not yet below the limit.
    for (int i = 0; i < 3; ++i) {
        stru_CLOUD_URL_NODE *u = Take(CLOUD_FILE_AIFACE);
        ASSERT_NE(nullptr, u);
        Cloud_ResFreeUrl(u);
    }
    Cloud_Res_ProcUrl();
    EXPECT_TRUE(Sent().empty()) << "two left: no request";
    // The fourth take leaves one, so the pool asks again, and only for the 4 that are missing to
    // make five.
    Cloud_ResFreeUrl(Take(CLOUD_FILE_AIFACE));
    Cloud_Res_ProcUrl();
    sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("\"4\"", Jq(sent[0], ".BODY.Num"));
}

TEST_F(CloudTest, AtMidnightTheDaysAddressesGoAndTheNewDateIsAsked) {
    // One second before midnight; the 2000 ms added below lead to 00:00:01 on the 15th.
    SetLocalTime(2026, 3, 14, 23, 59, 59);
    Take(CLOUD_FILE_AIFACE);
    Cloud_Res_ProcUrl();
    std::vector<std::string> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    ASSERT_TRUE(Answer(SeqOf(sent[0]), Files(5, "2026-03-14")));
    // With five addresses held the pool is silent, so the request after midnight can come only
    // from the change of day.
    Cloud_Res_ProcUrl();
    EXPECT_TRUE(Sent().empty());
    Quil_TestClockAdvance(2000);
    Cloud_Res_ProcUrl();
    // One pass does both: it drops the five addresses of the 14th and asks for five with the new
    // date.
    EXPECT_EQ(0, Held(CLOUD_FILE_AIFACE));
    sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("[\"5\",\"2026-03-15\"]", Jq(sent[0], "[.BODY.Num,.BODY.Date]"));
}

TEST_F(CloudTest, OnDemandPoolAsksForOneWithTheDescriptionAndDropsWhatIsNotTakenIn30s) {
    // The three types share the on-demand rules. Each has its own pool, and the one before has
    // expired by the time the next type begins.
    for (uint32_t uiType : {CLOUD_FILE_LOG, CLOUD_FILE_PTZ, CLOUD_FILE_SOUND}) {
        SCOPED_TRACE(uiType);
        Cloud_Res_ProcUrl();
        EXPECT_TRUE(Sent().empty()) << "no upload waits: nothing asked";
        // This call registers the demand and its description, which must reach the request
        // unchanged as a JSON string.
        EXPECT_EQ(nullptr, Take(uiType, "D2", "{\"SoundType\":3}"));
        Cloud_Res_ProcUrl();
        std::vector<std::string> sent = Sent();
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ("[\"1\",\"D2\",\"{\\\"SoundType\\\":3}\"]", Jq(sent[0], "[.BODY.Num,.BODY.DID,.BODY.Description]"));
        ASSERT_TRUE(Answer(SeqOf(sent[0]), Files(1, "2026-03-14")));
        uint32_t uiDemand = 0;
        EXPECT_EQ(1, Held(uiType, "D2", nullptr, &uiDemand));
        // The demand reads 2 once the address has arrived and goes back to 0 when the address is
        // dropped.
        EXPECT_EQ(2u, uiDemand);
        // Exactly 30 s is still within the limit; at 31.5 s the address goes.
        Quil_TestClockAdvance(30000);
        Cloud_Res_ProcUrl();
        EXPECT_EQ(1, Held(uiType, "D2"));
        Quil_TestClockAdvance(1500);
        Cloud_Res_ProcUrl();
        EXPECT_EQ(0, Held(uiType, "D2", nullptr, &uiDemand));
        EXPECT_EQ(0u, uiDemand);
        // Unlike the prefetch pool, an expired on-demand pool doesn't ask for a replacement.
        EXPECT_TRUE(Sent().empty());
    }
}

TEST_F(CloudTest, RefusedAnswerRepeatsAfter20sAndUnsentRequestAfterAbout5s) {
    Take(CLOUD_FILE_AIFACE);
    Cloud_Res_ProcUrl();
    std::vector<std::string> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    ASSERT_TRUE(Answer(SeqOf(sent[0]), "{\"CODE\":1,\"BODY\":{\"Files\":[]}}"));
    EXPECT_EQ(0, Held(CLOUD_FILE_AIFACE));
    // After a refusal, exactly 20 s is still too early and 21 s is enough. Two passes run each
    // time, so a request that needs a second pass is seen, and so would be one sent twice.
    Quil_TestClockAdvance(20000);
    Cloud_Res_ProcUrl();
    Cloud_Res_ProcUrl();
    EXPECT_TRUE(Sent().empty()) << "not before 20 s";
    Quil_TestClockAdvance(1000);
    Cloud_Res_ProcUrl();
    Cloud_Res_ProcUrl();
    sent = Sent();
    ASSERT_EQ(1u, sent.size());
    // Fills D1's pool, so the requests counted below come from D3 alone.
    ASSERT_TRUE(Answer(SeqOf(sent[0]), Files(5, "2026-03-14")));

    // Unsent: tried again about 5 s later, not at the next pass.
    SetLocalTime(2026, 3, 14, 11, 0, 0);
    Take(CLOUD_FILE_AIFACE, "D3");
    nqfake::GetState().iLinkSendResult = -1;
    Cloud_Res_ProcUrl();
    // The fake records the body even when it reports a failed send, so the attempt shows up here
    // as one message.
    EXPECT_EQ(1u, Sent().size());
    nqfake::GetState().iLinkSendResult = 8;
    // 4 s after the failed send nothing goes out; at 6 s the request is repeated once.
    Quil_TestClockAdvance(4000);
    Cloud_Res_ProcUrl();
    Cloud_Res_ProcUrl();
    EXPECT_TRUE(Sent().empty());
    Quil_TestClockAdvance(2000);
    Cloud_Res_ProcUrl();
    Cloud_Res_ProcUrl();
    EXPECT_EQ(1u, Sent().size());
}

TEST_F(CloudTest, AnswersOfWrongShapesAndBadAddressesLeaveNothingUnsafe) {
    Take(CLOUD_FILE_AIFACE);
    const std::string longText(3000, 'x');
    // The first rows have the wrong type somewhere: an object for the list, an array for the body,
    // no body, and entries that are no objects. The others are well formed, but their addresses
    // fail the parse through a line break, a host of 200 characters or a port above 65535.
    const std::string rows[] = {
        "{\"CODE\":0,\"BODY\":{\"Files\":{\"URL\":\"https://h/p\"}}}",
        "{\"CODE\":0,\"BODY\":[]}",
        "{\"CODE\":0}",
        "{\"CODE\":0,\"BODY\":{\"Date\":5,\"Files\":[5,\"x\",null,{\"URL\":7}]}}",
        Files(1, "2026-03-14", "https://h/p\\r\\nX-Evil: 1"),
        Files(1, "2026-03-14", "https://" + std::string(200, 'h') + "/p"),
        Files(1, "2026-03-14", "https://h:99999/p"),
    };
    for (const std::string &row : rows) {
        std::vector<std::string> sent;
        // A bad answer delays the next request, so the clock moves 21 s per try, at most three
        // times. That each row gets its request shows that the pool goes on after the previous
        // answer.
        for (int i = 0; i < 3 && sent.empty(); ++i) {
            Quil_TestClockAdvance(21000);
            Cloud_Res_ProcUrl();
            sent = Sent();
        }
        ASSERT_EQ(1u, sent.size());
        ASSERT_TRUE(Answer(SeqOf(sent[0]), row)) << row;
        EXPECT_EQ(0, Held(CLOUD_FILE_AIFACE)) << row;
    }
    // Over-long members are cut to their fields; the address is kept whole when it fits.
    Quil_TestClockAdvance(21000);
    Cloud_Res_ProcUrl();
    std::vector<std::string> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    std::string big = "{\"CODE\":0,\"BODY\":{\"Date\":\"" + longText + "\",\"Files\":[{\"URL\":\"https://h/" + longText +
                      "\",\"FileID\":\"" + longText + "\",\"Bucket\":\"" + longText + "\",\"Path\":\"" + longText +
                      "\"}]}}";
    // The address is taken right after the answer, with no pool pass in between, as the over-long
    // date matches no day.
    ASSERT_TRUE(Answer(SeqOf(sent[0]), big));
    stru_CLOUD_URL_NODE *u = Take(CLOUD_FILE_AIFACE);
    ASSERT_NE(nullptr, u);
    EXPECT_EQ(static_cast<size_t>(CLOUD_URL_MAX), strlen(u->acUrl));
    // The 3000 characters come back as 31, 31, 127 and 11, so each member is cut to its own length
    // and still ends properly.
    EXPECT_EQ(31u, strlen(u->acFileID));
    EXPECT_EQ(31u, strlen(u->acBucket));
    EXPECT_EQ(127u, strlen(u->acPath));
    EXPECT_EQ(11u, strlen(u->acDate));
    Cloud_ResFreeUrl(u);
}

std::vector<std::string> g_gateway;
// Records id, value and code as one text; the list is global because the callback is a plain
// function.
void OnGateway(uint32_t uiReqId, int iValue, int iCode) {
    g_gateway.push_back(std::to_string(uiReqId) + " " + std::to_string(iValue) + " " + std::to_string(iCode));
}

TEST_F(CloudTest, GatewayQueryThatCannotBeQueuedGivesMinusOneNoCallbackAndNoNodeInUse) {
    // The HTTP client does not run here: a resolvable host still can't be asked.
    NQ_SetGetDevInfFromDxFuncs(OnGateway, OnGateway);
    g_gateway.clear();
    // A host that resolves, one that doesn't and an empty address must look the same to the
    // caller.
    for (const char *pcAddr : {"localhost:8443", "no-such-host.invalid", ""}) {
        NQ_SetLocalAbilityPlatAddr(pcAddr);
        EXPECT_EQ(-1, NQ_GetDeviceOnlineStatus(41, "user@x", "DID1")) << pcAddr;
        EXPECT_EQ(-1, NQ_GetDeviceSetWifiAbilty(42, "user@x", "DID1")) << pcAddr;
        // The id must not stay registered after the failure, or a request that was never sent
        // would remain in use.
        EXPECT_EQ(nullptr, NQ_FindUsrReqNode(41));
        EXPECT_EQ(nullptr, NQ_FindUsrReqNode(42));
    }
    EXPECT_TRUE(g_gateway.empty());
    NQ_SetGetDevInfFromDxFuncs(nullptr, nullptr);
}

// ---- upload tasks (the channel does not run here) ----

std::vector<std::string> g_results;
// Records task id, result and file id. A failure has an empty file id, so its text ends in a
// blank, as in "1 -1 ".
void OnResult(uint32_t uiTaskId, int iResult, const char *pcFileId) {
    g_results.push_back(std::to_string(uiTaskId) + " " + std::to_string(iResult) + " " + pcFileId);
}

class UploadTaskTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        // Fetches the module's functions, so the test can start and stop the cloud module itself;
        // TearDown registers them again from the same struct.
        ASSERT_EQ(0, NqCore_RegisterModule(NQ_MOD_CLOUD, nullptr, &m_struCloud));
        ASSERT_EQ(0, m_struCloud.pfunInit(m_work.c_str(), nullptr));
        g_results.clear();
        NQ_SetUploadFileRspFunc(OnResult);
        m_pic = m_dir.Path() + "/pic.jpg";
        // The length of 5000 bytes comes back as FileSize in the upload report.
        WriteFile(m_pic, std::string(5000, 'j'));
        SetNet(1);
    }
    void TearDown() override {
        NQ_SetUploadFileRspFunc(nullptr);
        SetNet(0);
        m_struCloud.pfunDestroy();
        NqCore_RegisterModule(NQ_MOD_CLOUD, &m_struCloud, nullptr);
        // CloudTest::TearDown calls Cloud_ResDestroy, so the pools are initialised again after the
        // module's own destroy.
        ASSERT_EQ(0, Cloud_ResInit());
        CloudTest::TearDown();
    }
    static void SetNet(uint8_t ucType) { TRAS_FLAG_SET(TrasBase_GetBase()->ucNetType, ucType); }
    static void Passes(int n) {
        for (int i = 0; i < n; ++i) {
            Cloud_MngPass();
        }
    }
    stru_NQ_MODULE m_struCloud = {};
    std::string m_pic;
};

TEST_F(UploadTaskTest, NothingStartsWithoutANetworkAndFailuresEndOnceAndFreeTheEntry) {
    // No network and a merely local one are treated alike: the task keeps its entry and gives no
    // result, however many passes run.
    for (uint8_t ucNet : {TRAS_NET_NONE, TRAS_NET_LOCAL_ONLY}) {
        SetNet(ucNet);
        EXPECT_EQ(0, NQ_UploadPtzJpgToServer(1, "D1", m_pic.c_str()));
        Passes(5);
        EXPECT_TRUE(g_results.empty());
        EXPECT_EQ(1u, Cloud_TaskInUse());
        SetNet(1);
        // The channel does not run: the upload fails by itself once the network is back.
        Passes(5);
        EXPECT_EQ(std::vector<std::string>({"1 -1 "}), g_results);
        EXPECT_EQ(0u, Cloud_TaskInUse());
        g_results.clear();
    }
    // Count includes free entries, InUse doesn't. Both rounds of the loop used the same single
    // entry.
    EXPECT_EQ(1u, Cloud_TaskCount());
    // A missing file, a type that can't be uploaded (no address request either), two back to back: one result
    // each, and the entries are reused.
    NQ_UploadAIFaceJpgToServer(2, "D1", (m_dir.Path() + "/none.jpg").c_str());
    // Type 7 is the one that can't be uploaded. This task runs beside task 2, which is why a
    // second entry is needed.
    NQ_UploadLocalJpgToServer(3, "D1", 7, m_pic.c_str());
    Passes(6);
    // The order in which the two tasks end is not part of the check.
    std::sort(g_results.begin(), g_results.end());
    EXPECT_EQ(std::vector<std::string>({"2 -1 ", "3 -1 "}), g_results);
    EXPECT_EQ(2u, Cloud_TaskCount());
    NQ_UploadLocalLogToServer(4, m_pic.c_str(), "log of today");
    // Task 4 takes over one of the two freed entries instead of adding a third.
    EXPECT_EQ(2u, Cloud_TaskCount());
    Passes(6);
    EXPECT_EQ(0u, Cloud_TaskInUse());
    // The failed tasks must not have left a demand in the address pools.
    Cloud_Res_ProcUrl();
    EXPECT_TRUE(Sent().empty());
}

TEST_F(UploadTaskTest, ReportRetriesAfter5sAndItsAnswerDecides) {
    struct Row {
        const char *pcName;
        const char *pcAnswer;  // NULL: none
        const char *pcResult;
    };
    const Row rows[] = {
        {"accepted", "{\"CODE\":0}", " 0 FID9"},
        {"refused", "{\"CODE\":1}", " -1 "},
        {"unanswered", nullptr, " -1 "},
    };
    uint32_t uiTask = 10;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.pcName);
        g_results.clear();
        // Every row gets a new task id, since the report goes out with the task id as its SEQID
        // and is answered under it.
        ++uiTask;
        NQ_UploadSoundFile(uiTask, m_pic.c_str(), "{\"SoundType\":3}");
        Cloud_MngPass();  // the channel does not run: status failed ...
        Cloud_ProcFileUpLoadStatus(uiTask, CLOUD_CHAN_DONE, "FID9", "B9", "P9");  // ... and then stored after all
        // The first report fails to go out. The fake still records it, so it is drained here
        // before the retry is timed.
        nqfake::GetState().iLinkSendResult = -1;
        Cloud_MngPass();
        ASSERT_EQ(1u, Sent().size());
        nqfake::GetState().iLinkSendResult = 8;
        // At exactly 5 s the report isn't repeated; one more second brings it.
        Quil_TestClockAdvance(5000);
        Passes(2);
        EXPECT_TRUE(Sent().empty()) << "not before 5 s";
        Quil_TestClockAdvance(1000);
        Cloud_MngPass();
        std::vector<std::string> sent = Sent();
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ("[\"3612\",\"" + std::to_string(uiTask) + "\",\"8\",\"FID9\",\"P9\",\"B9\",\"5000\",\"{\\\"SoundType\\\":3}\"]",
                  Jq(sent[0], "[.METHOD,.SEQID,.BODY.FileType,.BODY.FileID,.BODY.Path,.BODY.Bucket,.BODY.FileSize,"
                              ".BODY.Description]"));
        // A sound belongs to no device, so the report leaves DID out instead of sending it empty.
        EXPECT_EQ("false", Jq(sent[0], ".BODY|has(\"DID\")"));
        if (r.pcAnswer != nullptr) {
            ASSERT_TRUE(Answer(uiTask, r.pcAnswer));
            Cloud_MngPass();
        } else {
            // Without an answer the task is still open 5 s after the report and fails at 6 s.
            Quil_TestClockAdvance(5000);
            Cloud_MngPass();
            EXPECT_TRUE(g_results.empty()) << "the report waits 6 s";
            Quil_TestClockAdvance(1000);
            Cloud_MngPass();
        }
        EXPECT_EQ(std::vector<std::string>({std::to_string(uiTask) + r.pcResult}), g_results);
        sent = Sent();
        // Only an accepted sound report registers the sound.
        ASSERT_EQ(std::string(r.pcName) == "accepted" ? 1u : 0u, sent.size());
        if (!sent.empty()) {
            // ShowName is the file name without its folder, and SoundType comes from the
            // description, where it was the number 3, as text.
            EXPECT_EQ("[\"4382\",\"1\",[{\"FileID\":\"FID9\",\"ShowName\":\"pic.jpg\",\"FileSize\":\"5000\","
                      "\"SoundType\":\"3\"}]]",
                      Jq(sent[0], "[.METHOD,.BODY.SetCmd,.BODY.SoundFiles]"));
        }
        // The result comes first; one more pass is allowed for the entry to become free.
        Cloud_MngPass();
        EXPECT_EQ(0u, Cloud_TaskInUse());
    }
}

// ---- the behaviour store ----

std::string RandomBytes(size_t n) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 gen(1234);
    std::string out(n, '\0');
    for (char &c : out) {
        c = static_cast<char>(gen() & 0xFF);
    }
    return out;
}

// Gives the behaviour store a file in the scratch folder and loads it before anything was written,
// so each test starts from a missing file.
class BhavrTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        m_db = m_dir.Path() + "/bavior.db";
        BHavr_SetStorePath(m_db.c_str());
        BHavr_StoreLoad();
    }
    void TearDown() override {
        BHavr_ParseStore(nullptr, 0);
        BHavr_SetStorePath(nullptr);
        CloudTest::TearDown();
    }
    // Queues n options with ids from 100 + first. Every fifth text is no JSON: for i = 4 it is
    // "not json 4" under id 104. They wait in the queue until BHavr_StoreStep moves them to the
    // store.
    void Queue(int n, int first = 0) {
        for (int i = first; i < first + n; ++i) {
            std::string inf = i % 5 == 4 ? "not json " + std::to_string(i) : "{\"n\":" + std::to_string(i) + "}";
            ASSERT_EQ(0, NQ_SetUsrBhavrOption(100 + i, inf.c_str()));
        }
    }
    std::string m_db;
};

TEST_F(BhavrTest, ThirtyOptionsAreStoredAndGoInBatchesOf12_12And6ThenTheFileGoes) {
    Queue(30);
    nqfake::GetState().bLinkAuthorised = false;
    // Without authorisation the step still moves the options to the store and writes the file;
    // only the sending is held back.
    BHavr_StoreStep(1);
    EXPECT_TRUE(Sent().empty()) << "the link is not authorised";
    struct stat st = {};
    ASSERT_EQ(0, stat(m_db.c_str(), &st));
    // 30 records of 520 bytes each.
    EXPECT_EQ(15600, st.st_size);
    EXPECT_EQ(0600u, st.st_mode & 0777);
    // The first record begins with two little-endian words: 0x48, the mark 72, and 0x64, the first
    // id 100.
    EXPECT_EQ("48000000 64000000", Shell("xxd -p -l 8 '" + m_db + "' | sed 's/\\(........\\)/\\1 /;s/ $//'"));
    nqfake::GetState().bLinkAuthorised = true;
    std::vector<size_t> batches;
    // The limit of ten passes ends the loop even if the count never reaches 0.
    for (int pass = 0; pass < 10 && BHavr_OptionCount() > 0; ++pass) {
        BHavr_StoreStep(1);
        std::vector<std::string> sent = Sent();
        if (sent.empty()) {
            continue;
        }
        ASSERT_EQ(1u, sent.size());
        std::string b = sent[0];
        batches.push_back(std::stoul(Jq(b, ".BODY.EmbedList|length")));
        EXPECT_EQ("[\"388A\",\"U9\",\"" + std::to_string(NqCore_GetOsType()) + "\"]",
                  Jq(b, "[.METHOD,.BODY.UID,.BODY.OSType]"));
        if (batches.size() == 1) {
            // A text that is JSON is embedded as an object. Entry 4, which isn't, is sent with its
            // id alone.
            EXPECT_EQ("[{\"EmbedBussID\":\"100\",\"EmbedBussInf\":{\"n\":0}},{\"EmbedBussID\":\"104\"}]",
                      Jq(b, "[.BODY.EmbedList[0],.BODY.EmbedList[4]]"));
        }
        // The second batch is refused with code 7 and is dropped all the same: the sizes stay 12,
        // 12 and 6, with no repeat.
        ASSERT_TRUE(Answer(SeqOf(b), batches.size() == 2 ? "{\"CODE\":7}" : "{\"CODE\":0}"));
    }
    BHavr_StoreStep(0);
    EXPECT_EQ(std::vector<size_t>({12, 12, 6}), batches);
    EXPECT_NE(0, stat(m_db.c_str(), &st)) << "the empty store leaves no file";
}

TEST_F(BhavrTest, UnansweredBatchGoesAgainAfter15sUnderANewSeqid) {
    Queue(3);
    Quil_TestClockSetTick(1000);
    BHavr_StoreStep(1);
    std::vector<std::string> first = Sent();
    ASSERT_EQ(1u, first.size());
    // 15000 ms after the send at tick 1000 the batch still waits; tick 16001 is the first at which
    // it goes again.
    Quil_TestClockSetTick(16000);
    BHavr_StoreStep(1);
    BHavr_StoreStep(1);
    EXPECT_TRUE(Sent().empty());
    Quil_TestClockSetTick(16001);
    BHavr_StoreStep(1);
    BHavr_StoreStep(1);
    std::vector<std::string> again = Sent();
    ASSERT_EQ(1u, again.size());
    EXPECT_NE(SeqOf(first[0]), SeqOf(again[0]));
    EXPECT_EQ(Jq(first[0], ".BODY.EmbedList"), Jq(again[0], ".BODY.EmbedList"));
    // The new SEQID replaces the old one, so a late answer to the first send finds no handler and
    // can't settle the batch.
    EXPECT_FALSE(Answer(SeqOf(first[0]), "{\"CODE\":0}")) << "the old batch's entry is gone";
}

TEST_F(BhavrTest, DamagedFileLoadsTheRecordsBeforeTheDamage) {
    Queue(4);
    BHavr_StoreStep(0);
    std::string good = ReadFile(m_db);
    ASSERT_EQ(4u * 520u, good.size());
    std::string badMark = good;
    // Changes the mark of the third record from 72 to 73, so the two records before it are loaded
    // and the intact fourth one is not.
    badMark[2 * 520] = 73;
    // Three whole records and 100 bytes of the fourth: 1660 bytes, of which three records count.
    std::string shortLast = good.substr(0, 3 * 520 + 100);
    struct Row {
        const char *pcName;
        std::string data;
        uint32_t uiCount;
    } rows[] = {{"mark", badMark, 2}, {"short", shortLast, 3}, {"random", RandomBytes(5000), 0}};
    for (const Row &r : rows) {
        WriteFile(m_db, r.data);
        // Each load replaces what was held before, so the counts don't add up from row to row.
        BHavr_StoreLoad();
        EXPECT_EQ(r.uiCount, BHavr_OptionCount()) << r.pcName;
    }
}

TEST_F(BhavrTest, FlagZeroTakesNothing) {
    Cfg_SetBehaviourFlag(0, 0);
    // The caller gets 0 as if the option had been taken; only the empty queue shows that it was
    // discarded.
    EXPECT_EQ(0, NQ_SetUsrBhavrOption(1, "{}"));
    EXPECT_EQ(0u, Quil_MsgQueueGetCount(BHavr_GetQueue()));
    // Switches the option back on, as the other behaviour tests need it.
    Cfg_SetBehaviourFlag(1, 0);
}

}  // namespace
