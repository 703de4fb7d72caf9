// Settings of the SDK core: the text setters and their change flags, the answer callbacks, and the exports whose
// effect lies in another module.
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "seam_fakes.h"
#include "transport/nq_core.h"
#include "transport/tras_base.h"

using nqfake::Calls;

namespace {

// Checks the core's setters by reading each stored value back through its getter and by taking the
// change flags after each call. NqCore_GetChangeFlags(1) is used both to look at the flags and to
// clear them, so a test first calls it to get a known start. Text fields share one sequence driven
// by a table of setter, getter, length and flag. The answer callbacks are compared by function
// address. Exports that act in another module run under a fixture with recording fakes, and the
// recorded call texts are the result.
struct TextSetting {
    const char *pcName;
    std::function<void(const char *)> set;
    std::function<std::string()> get;
    size_t uiLen;
    uint32_t uiFlag;
};

// Adapts the getters that fill a caller's buffer. The buffer starts uninitialised and the return
// value is dropped, so the getter has to write a terminated text even when nothing is stored.
std::string Read(int (*pfun)(char *, uint32_t)) {
    char ac[512];
    pfun(ac, sizeof(ac));
    return ac;
}

// Both ids come out of one getter, so the application id is fetched as well and dropped.
std::string Company() {
    char acC[64], acA[64];
    NqCore_GetAuthInfo(acC, sizeof(acC), acA, sizeof(acA));
    return acC;
}

std::string App() {
    char acC[64], acA[64];
    NqCore_GetAuthInfo(acC, sizeof(acC), acA, sizeof(acA));
    return acA;
}

// The two id rows pass NULL for the other half, which leaves that half as it was. Platform
// address, region and server id share one flag, the other rows share the second one.
const TextSetting kTextSettings[] = {
    {"ability platform address", [](const char *t) { NQ_SetLocalAbilityPlatAddr(t); },
     [] { return Read(NqCore_GetAbilityPlatAddr); }, NQ_ABILITY_ADDR_LEN, NQ_FLAG_PLAT_ADDR},
    {"company id", [](const char *t) { NQ_SetAuthInfo(t, nullptr); }, Company, NQ_AUTH_ID_LEN, NQ_FLAG_CORE_REC},
    {"application id", [](const char *t) { NQ_SetAuthInfo(nullptr, t); }, App, NQ_AUTH_ID_LEN, NQ_FLAG_CORE_REC},
    {"application version", [](const char *t) { NQ_SetAppVersion(t); }, [] { return Read(NqCore_GetAppVersion); },
     NQ_APP_VERSION_LEN, NQ_FLAG_CORE_REC},
    {"region", [](const char *t) { NqCore_SetRegion(t); }, [] { return std::string(NQ_GetLocalRegionInfo()); },
     NQ_REGION_LEN, NQ_FLAG_PLAT_ADDR},
    {"server id", [](const char *t) { NqCore_SetServerId(t); }, [] { return Read(NqCore_GetServerId); },
     NQ_SERVER_ID_LEN, NQ_FLAG_PLAT_ADDR},
};

TEST(SettingsTest, TextSettersSetTheirFlagOnlyOnChangeKeepOnNullAndCutLongTexts) {
    for (const TextSetting &s : kTextSettings) {
        SCOPED_TRACE(s.pcName);
        s.set("first");
        // Whether the first set counts as a change depends on what was stored before, so its flag
        // is taken and ignored here.
        NqCore_GetChangeFlags(1);

        s.set("first");
        EXPECT_EQ(0u, NqCore_GetChangeFlags(1)) << "an equal text sets no flag";
        s.set(nullptr);
        EXPECT_EQ("first", s.get()) << "NULL keeps the stored text";
        EXPECT_EQ(0u, NqCore_GetChangeFlags(1));

        s.set("second");
        EXPECT_EQ("second", s.get());
        // Equality instead of a bit test also catches a setter that raises a further flag.
        EXPECT_EQ(s.uiFlag, NqCore_GetChangeFlags(1));

        // For a field length L the text has L + 40 characters and 'E' at index L - 1. The expected
        // result therefore ends in 'E', and a setter that kept only L - 1 characters would fail.
        // The length counts characters without the terminator.
        std::string longText(s.uiLen + 40, 'x');
        longText[s.uiLen - 1] = 'E';  // last character kept
        s.set(longText.c_str());
        EXPECT_EQ(longText.substr(0, s.uiLen), s.get()) << "cut to the field and terminated";
        EXPECT_EQ(s.uiFlag, NqCore_GetChangeFlags(1));
        // The setter must compare with the text as cut. Comparing the full input with the stored
        // text would find a difference each time.
        s.set(longText.c_str());
        EXPECT_EQ(0u, NqCore_GetChangeFlags(1)) << "the same over-long text again is no change";
    }
}

TEST(SettingsTest, AuthInfoWithOneNullChangesOnlyTheOther) {
    NQ_SetAuthInfo("company-a", "app-a");
    NqCore_GetChangeFlags(1);
    NQ_SetAuthInfo("company-a", "app-a");
    EXPECT_EQ(0u, NqCore_GetChangeFlags(1));
    // NULL means keep, not clear: company-a has to survive while app-b alone raises the flag.
    NQ_SetAuthInfo(nullptr, "app-b");
    EXPECT_EQ("company-a", Company());
    EXPECT_EQ("app-b", App());
    EXPECT_EQ(static_cast<uint32_t>(NQ_FLAG_CORE_REC), NqCore_GetChangeFlags(1));
}

TEST(SettingsTest, OsTypeSetsTheCoreFlagOnlyWhenItChanges) {
    NQ_SetOSType(7);
    NqCore_GetChangeFlags(1);
    NQ_SetOSType(7);
    EXPECT_EQ(0u, NqCore_GetChangeFlags(1));
    EXPECT_EQ(0, NQ_SetOSType(8));
    EXPECT_EQ(8, NqCore_GetOsType());
    EXPECT_EQ(static_cast<uint32_t>(NQ_FLAG_CORE_REC), NqCore_GetChangeFlags(1));
    EXPECT_EQ(0, NQ_SetAppCacheWorkMode(3));
    EXPECT_EQ(3, NqCore_GetCacheWorkMode());
}

// Distinct functions to tell the stored pointers apart.
template <int N>
void Cb7(uint32_t, const char *, int, int, const char *, const char *, int) {}
template <int N>
void Cb5(uint32_t, int, int, int, int) {}
template <int N>
void CbList(uint32_t, stru_QUIL_LIST *, int) {}
// The Wi-Fi setter takes two callbacks of this one type, so different instances are needed to
// notice swapped arguments.
template <int N>
void CbWifi(uint32_t, const stru_NQ_WIFI_INFO *, int, int) {}
template <int N>
void CbNet(uint32_t, const stru_NQ_NETWORK_INFO *, int) {}
template <int N>
void CbText(uint32_t, int, const char *) {}
template <int N>
void CbSize(uint32_t, uint32_t) {}

TEST(SettingsTest, AnswerCallbackSettersStoreReplaceAndClear) {
    stru_NQ_ANSWER_CALLBACKS s;
    NQ_SetGetDeviceTimeAndZoneCbFunc(Cb7<1>);
    NQ_SetGetTfcardInfCbFunc(Cb5<1>);
    NQ_SetGetIotsStatusCbFunc(CbList<1>);
    NQ_SetGetDevWifiListCbFunc(CbWifi<1>, CbWifi<2>);
    NQ_SetGetDevCurNetInfoCbFunc(CbNet<1>);
    NQ_SetCommonWithParasCbFunc(CbText<1>);
    NQ_SetGetLocalCacheSizeCbFunc(CbSize<1>);
    NqCore_GetAnswerCallbacks(&s);
    EXPECT_EQ(&Cb7<1>, s.pfunTimeAndZone);
    EXPECT_EQ(&Cb5<1>, s.pfunTfcardInf);
    EXPECT_EQ(&CbList<1>, s.pfunIotsStatus);
    EXPECT_EQ(&CbWifi<1>, s.pfunWifiList);
    EXPECT_EQ(&CbWifi<2>, s.pfunWifiHistory);
    EXPECT_EQ(&CbNet<1>, s.pfunCurNetInfo);
    EXPECT_EQ(&CbText<1>, s.pfunCommonWithParas);
    EXPECT_EQ(&CbSize<1>, s.pfunLocalCacheSize);

    EXPECT_EQ(0, NQ_SetGetDeviceTimeAndZoneCbFunc(Cb7<2>));
    EXPECT_EQ(0, NQ_SetGetTfcardInfCbFunc(Cb5<2>));
    EXPECT_EQ(0, NQ_SetGetIotsStatusCbFunc(CbList<2>));
    // Both pointers are written on each call: NULL as the second one clears the history callback
    // while the first is replaced.
    EXPECT_EQ(0, NQ_SetGetDevWifiListCbFunc(CbWifi<3>, nullptr));
    EXPECT_EQ(0, NQ_SetGetDevCurNetInfoCbFunc(CbNet<2>));
    EXPECT_EQ(0, NQ_SetCommonWithParasCbFunc(CbText<2>));
    NqCore_GetAnswerCallbacks(&s);
    EXPECT_EQ(&Cb7<2>, s.pfunTimeAndZone);
    EXPECT_EQ(&Cb5<2>, s.pfunTfcardInf);
    EXPECT_EQ(&CbList<2>, s.pfunIotsStatus);
    EXPECT_EQ(&CbWifi<3>, s.pfunWifiList);
    EXPECT_EQ(nullptr, s.pfunWifiHistory);
    EXPECT_EQ(&CbNet<2>, s.pfunCurNetInfo);
    EXPECT_EQ(&CbText<2>, s.pfunCommonWithParas);

    NQ_SetGetDeviceTimeAndZoneCbFunc(nullptr);
    NQ_SetGetTfcardInfCbFunc(nullptr);
    NQ_SetGetIotsStatusCbFunc(nullptr);
    NQ_SetGetDevWifiListCbFunc(nullptr, nullptr);
    NQ_SetGetDevCurNetInfoCbFunc(nullptr);
    NQ_SetCommonWithParasCbFunc(nullptr);
    NQ_SetGetLocalCacheSizeCbFunc(nullptr);
    NqCore_GetAnswerCallbacks(&s);
    // Comparing the whole structure with a zeroed one catches a pointer left behind in any member,
    // without naming them.
    const stru_NQ_ANSWER_CALLBACKS empty = {};
    EXPECT_EQ(0, memcmp(&empty, &s, sizeof(s)));
}

TEST(SettingsTest, ReaderNeverSeesAHalfWrittenText) {
    // Both texts fill the field completely and differ in each character, so a mixture such as
    // "aab" or a shortened text equals neither.
    const std::string a(NQ_APP_VERSION_LEN, 'a');
    const std::string b(NQ_APP_VERSION_LEN, 'b');
    NQ_SetAppVersion(a.c_str());
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            NQ_SetAppVersion((i % 2 ? a : b).c_str());
        }
        stop = true;
    });
    int torn = 0;
    // The reader runs for as long as the writer does. How many reads overlap a write depends on
    // scheduling, so a pass does not prove that the lock is right.
    while (!stop) {
        std::string v = Read(NqCore_GetAppVersion);
        torn += (v == a || v == b) ? 0 : 1;
    }
    writer.join();
    EXPECT_EQ(0, torn);
}

class SeamExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        nqfake::InstallSeams();
        // Cleared after the install, so the list a test takes starts with its own calls.
        Calls().Clear();
    }
    void TearDown() override {
        nqfake::RemoveSeams();
        Tras_Destroy();
    }
};

TEST_F(SeamExportsTest, ExportsHandTheirValuesToTheOwningModule) {
    EXPECT_EQ(0, NQ_SetLocalSignAddr("sign.example.test:8080"));
    EXPECT_EQ(0, NQ_SetCachePath("C:\\cache\\dir\\"));
    EXPECT_EQ(-2, NQ_SetCachePath("")) << "the account side's result comes back";
    // 0x104 splits into low byte 4, which is handed on as the type, and the 0x100 bit, which shows
    // up as ucNetChange 1 below.
    EXPECT_EQ(0, NQ_SetNetStatus(0x104));
    EXPECT_EQ(0, NQ_SetBackGroundToFront(1));
    EXPECT_EQ(0, NQ_SetBackGroundToFront(0));
    EXPECT_EQ(0, NQ_CleanLocalCache(7, "DID_1", 3, 4));
    // A NULL device id reaches both modules as an empty text, as the recorded "(,0)" and
    // "(8,,0,1)" show.
    EXPECT_EQ(0, NQ_CleanLocalCache(8, nullptr, 0, 1));
    EXPECT_EQ(0, NQ_GetLocalCacheSize(9));
    // The order matters too: a foreground change refreshes the presence before it reconnects, and
    // a clean request goes to the cloud side before the disk side.
    const std::vector<std::string> expected = {
        "Cfg_SetLocalSignAddr(sign.example.test:8080)",
        "Cfg_SetCachePath(C:\\cache\\dir\\)",
        "Cfg_SetCachePath()",
        "MultiMedia_SetNetStatus(4)",
        "TrasPeer_SetAllPresenceRefresh()",
        "TrasLink_Reconnect(1)",
        "TrasPeer_SetAllPresenceRefresh()",
        "TrasLink_Reconnect(0)",
        "Md_Cloud_PushCleanReq(DID_1,3)",
        "DiskSpace_PushCleanMsg(7,DID_1,3,4)",
        "Md_Cloud_PushCleanReq(,0)",
        "DiskSpace_PushCleanMsg(8,,0,1)",
        "DiskSpace_PushGetSizeMsg(9)",
    };
    EXPECT_EQ(expected, Calls().Take());
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(4, TRAS_FLAG_GET(b->ucNetType)) << "the low byte is the type";
    EXPECT_EQ(1, TRAS_FLAG_GET(b->ucNetChange));
}

TEST_F(SeamExportsTest, LinkAddressAndOldDeviceFlagComeFromTheirModules) {
    nqfake::State &st = nqfake::GetState();
    st.bLinkAddrKnown = true;
    std::string longIp(60, '9');
    snprintf(st.struLinkAddr.acIpv4, sizeof(st.struLinkAddr.acIpv4), "%s", longIp.c_str());
    char acOut[64];
    ASSERT_EQ(0, NQ_GetLinkIpAddr(acOut));
    // Of the 60 nines at most 32 may reach the caller's buffer.
    EXPECT_EQ(longIp.substr(0, 32), acOut);
    snprintf(st.struLinkAddr.acIpv4, sizeof(st.struLinkAddr.acIpv4), "%s", "");
    memset(acOut, 'z', sizeof(acOut));
    EXPECT_EQ(-1, NQ_GetLinkIpAddr(acOut)) << "an empty address is no address";
    EXPECT_EQ('z', acOut[0]);

    // The entries have opposite values in both fields. Unknown and NULL ids also give 0, so 0 does
    // not tell a new device from one that is not known.
    st.devices["OLD_DEV"] = {0, 1};
    st.devices["NEW_DEV"] = {1, 0};
    EXPECT_EQ(1, NQ_CheckBoolOldDevice("OLD_DEV"));
    EXPECT_EQ(0, NQ_CheckBoolOldDevice("NEW_DEV"));
    EXPECT_EQ(0, NQ_CheckBoolOldDevice("UNKNOWN"));
    EXPECT_EQ(0, NQ_CheckBoolOldDevice(nullptr));
}

TEST_F(SeamExportsTest, WithoutTheModulesExportsGiveTheirFailureAndLogItOnce) {
    // Takes away what SetUp installed. TearDown calls it again, so a second removal has to do no
    // harm.
    nqfake::RemoveSeams();
    nqfake::LogCapture log;
    char acOut[40];
    memset(acOut, 'z', sizeof(acOut));
    EXPECT_EQ(-1, NQ_GetLinkIpAddr(acOut));
    EXPECT_EQ('z', acOut[0]) << "buffer untouched";
    EXPECT_EQ(0, NQ_CheckBoolOldDevice("DID_1"));
    EXPECT_EQ(-1, NQ_GetLocalCacheSize(1));
    // The second call is there to give the log line a chance to repeat.
    EXPECT_EQ(-1, NQ_GetLocalCacheSize(2));
    EXPECT_EQ(-1, NQ_SetLocalSignAddr("sign.example.test"));
    EXPECT_EQ(-1, NQ_SetCachePath("/tmp"));
    EXPECT_EQ(-1, NQ_CleanLocalCache(1, "DID_1", 0, 1));
    EXPECT_EQ(0, NQ_SetBackGroundToFront(1));
    EXPECT_EQ(-1, NQ_SetLocalSignAddr(nullptr));
    EXPECT_EQ(-1, NQ_GetLinkIpAddr(nullptr));
    // At most one, not exactly one, so the test also passes if the line was already logged before
    // this capture began.
    EXPECT_LE(log.CountOf("DiskSpace_PushGetSizeMsg: module not present"), 1u);
    EXPECT_TRUE(Calls().Take().empty());
}

}  // namespace
