/*
 * Exercises the SDK double by itself: the journal it keeps of calls, the results it can be
 * scripted to return, the conversion of C records and linked lists to and from JSON, and the
 * firing of stored callbacks. The journal, scripts and slots are global to the double, so the
 * tests that count or compare entries call nqd::reset() first. The kMark and kSlice tables drive
 * the list conversions: fillList builds a list from JSON by them, dumpList and jsonList turn it
 * back into text, and freeList releases it with the same table.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <json/json.h>

#include "nimbal_double.h"
#include "nimbal_double_records.h"

namespace {

// A list-carrying record of the kind the SDK hands over (a slice with its marks), described for the double.
struct TestMark {
    int Value;
    stru_QUIL_LIST_NODE struNode;
};
struct TestSlice {
    uint32_t StartTime;
    uint16_t Kind;
    char FileName[8];
    float Scale;
    stru_QUIL_LIST struMarks;
    stru_QUIL_LIST_NODE struNode;
};

// Each row gives the JSON name, the offset, the kind and the size in bytes. The Link row stands
// for the list node inside the record; it has size 0 and does not show up in the JSON text. A
// member added to the struct needs its row here to be filled or dumped.
const nqd::RecordType kMark{"TestMark",
                            sizeof(TestMark),
                            {{"Value", offsetof(TestMark, Value), nqd::Kind::Int, 4},
                             {"struNode", offsetof(TestMark, struNode), nqd::Kind::Link, 0}}};
// The JSON name may differ from the member's: "Marks" fills struMarks. The last value of that row
// points to the table of the list's elements, which is how nested lists are described.
const nqd::RecordType kSlice{"TestSlice",
                             sizeof(TestSlice),
                             {{"StartTime", offsetof(TestSlice, StartTime), nqd::Kind::Uint, 4},
                              {"Kind", offsetof(TestSlice, Kind), nqd::Kind::Uint, 2},
                              {"FileName", offsetof(TestSlice, FileName), nqd::Kind::Text, 8},
                              {"Scale", offsetof(TestSlice, Scale), nqd::Kind::Float, 4},
                              {"Marks", offsetof(TestSlice, struMarks), nqd::Kind::List, 0, &kMark},
                              {"struNode", offsetof(TestSlice, struNode), nqd::Kind::Link, 0}}};

// Comparing parsed values instead of texts makes the order of object members and the white space
// irrelevant. A text that does not parse is a non-fatal failure, so the caller goes on with
// whatever value came out.
Json::Value Parsed(const std::string &text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errs)) << errs << "\n" << text;
    return v;
}

TEST(NimbalDouble, JournalsEachCallWithItsThreadArgumentsAndScriptedResult) {
    nqd::reset();
    // A result scripted this way needs no call number, while scriptResultAt changes one call only:
    // NQ_Start gives 0, then 7 on its second call, then 0 again.
    nqd::scriptResult("NQ_LoginByMobile", -1);
    nqd::scriptResultAt("NQ_Start", 2, 7);

    EXPECT_EQ(NQ_GetOneReqId(), 1u);
    EXPECT_EQ(NQ_GetOneReqId(), 2u);
    EXPECT_EQ(NQ_Init("/w", nullptr), 0);
    EXPECT_EQ(NQ_Start(), 0);
    EXPECT_EQ(NQ_Start(), 7);
    EXPECT_EQ(NQ_Start(), 0);
    EXPECT_EQ(NQ_LoginByMobile(3, "", "p\"w"), -1);
    // Five other calls lie between the second id and this one, yet it is 3: only NQ_GetOneReqId
    // moves the counter here.
    EXPECT_EQ(NQ_GetOneReqId(), 3u);

    std::vector<nqd::Entry> all = nqd::journal();
    ASSERT_EQ(all.size(), 8u) << nqd::journalText();
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].seq, i + 1);
        // The login's password contains a quote, so parsing its entry also proves that arguments
        // are escaped.
        EXPECT_FALSE(Parsed(all[i].json()).isNull());
    }
    // The thread name is taken from the entry itself because the name of the test runner's thread
    // is not fixed.
    EXPECT_EQ(all[2].json(), "{\"seq\":3,\"thread\":" + nqd::jsonText(all[2].thread.c_str()) +
                                 ",\"function\":\"NQ_Init\",\"args\":[\"/w\",null]}");
}

TEST(NimbalDouble, AnEntryOfEachArgumentKind) {
    nqd::registerType(&kSlice);
    stru_NQ_WIFI_INFO wifi{};
    wifi.Signal = -40;
    std::strcpy(wifi.SSID, "a\"b");
    std::string error;
    stru_QUIL_LIST *list = nqd::fillList(kSlice, R"([{"StartTime": 1, "Marks": [{"Value": 2}]}])", &error);
    ASSERT_NE(list, nullptr) << error;
    // Resets after the list is built, so that the recorded call is entry 1; the list itself must
    // survive the reset.
    nqd::reset();
    nqd::fireOn("command", [&] {
        nqd::record("NQ_Kinds", {nqd::jsonText("t"), nqd::jsonText(""), nqd::jsonText(nullptr), nqd::jsonNumber(-5),
                                 nqd::jsonRecord(nqd::WifiInfoType(), &wifi), nqd::jsonList(kSlice, list),
                                 nqd::jsonList(kSlice, nullptr)});
    });
    // The list goes before the journal is read: the entry must hold finished text, not pointers
    // into the list.
    nqd::freeList(kSlice, list);
    ASSERT_EQ(nqd::journal().size(), 1u);
    // A null text or null list becomes null, while an empty text stays "". Fields the input did
    // not name appear with their zero values, as Kind and Scale do.
    EXPECT_EQ(nqd::journal()[0].json(),
              "{\"seq\":1,\"thread\":\"command\",\"function\":\"NQ_Kinds\",\"args\":[\"t\",\"\",null,-5,"
              "{\"Signal\":-40,\"InUse\":0,\"SSID\":\"a\\\"b\",\"Security\":0,\"WifiType\":0,\"BluetoothSN\":\"\"},"
              "[{\"StartTime\":1,\"Kind\":0,\"FileName\":\"\",\"Scale\":0,\"Marks\":[{\"Value\":2}]}],null]}");
}

TEST(NimbalDouble, FixturesFillRecordsByFieldNameAndDumpBack) {
    std::string error;
    std::string net = nqd::fixtureText("network_info.json");
    ASSERT_FALSE(net.empty());
    stru_NQ_NETWORK_INFO info{};
    ASSERT_TRUE(nqd::fill(nqd::NetworkInfoType(), net, &info, &error)) << error;
    EXPECT_EQ(info.Signal, -61);
    EXPECT_STREQ(info.IPAddr, "192.168.1.20");
    // A round trip: a member present only in the fixture or only in the dump makes the two
    // unequal.
    EXPECT_EQ(Parsed(nqd::dump(nqd::NetworkInfoType(), &info)), Parsed(net));

    std::string slices = nqd::fixtureText("slices.json");
    stru_QUIL_LIST *list = nqd::fillList(kSlice, slices, &error);
    ASSERT_NE(list, nullptr) << error;
    EXPECT_EQ(list->uiCount, 2u);
    EXPECT_EQ(Parsed(nqd::dumpList(kSlice, list)), Parsed(slices));
    nqd::freeList(kSlice, list);
}

TEST(NimbalDouble, FixtureErrorsAndCutTexts) {
    struct Row {
        const char *json;
        const char *error;  // null: fills
    };
    // An expected error is looked for as a part of the message, so wording around it may change.
    // The first row shows that one unknown name fails the fill even beside a valid one.
    const Row rows[] = {
        {R"({"Signal": 1, "Sigmal": 2})", "no field \"Sigmal\""},
        {R"({"SSID": 5})", "SSID: a text"},
        {R"({"Signal": "x"})", "Signal: a number"},
        {R"({"Signal": )", "broken JSON"},
        {R"({"SSID": "0123456789012345678901234567890123456789"})", nullptr},
    };
    for (const Row &row : rows) {
        stru_NQ_WIFI_INFO wifi{};
        // Filling the field with 'Z' makes a missing terminator visible. Of the 40 characters in
        // the last row 31 remain, followed by the terminator.
        std::memset(wifi.SSID, 'Z', sizeof(wifi.SSID));
        std::string error;
        bool ok = nqd::fill(nqd::WifiInfoType(), row.json, &wifi, &error);
        if (row.error != nullptr) {
            EXPECT_FALSE(ok) << row.json;
            EXPECT_NE(error.find(row.error), std::string::npos) << error;
        } else {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(std::string(wifi.SSID), std::string("0123456789012345678901234567890"))
                << "cut to the field and terminated";
        }
    }
    std::string error;
    // The misspelt name sits one level down; the whole list is refused, and the message names the
    // nested type.
    EXPECT_EQ(nqd::fillList(kSlice, R"([{"Marks": [{"Valu": 1}]}])", &error), nullptr);
    EXPECT_NE(error.find("TestMark has no field \"Valu\""), std::string::npos) << error;
}

// What a fired callback receives, and whether it is still readable afterwards.
const stru_NQ_WIFI_INFO *g_kept = nullptr;
int g_count = 0;
// Written on the firing thread and read by the test without a lock, which works only because fire
// returns after the callback has ended.
std::string g_thread;
// Keeps the pointer without reading through it, so that the test can look at its lifetime
// afterwards.
void OnWifi(uint32_t, const stru_NQ_WIFI_INFO *list, int count, int) {
    g_kept = list;
    g_count = count;
    char name[32] = "";
    pthread_getname_np(pthread_self(), name, sizeof(name));
    g_thread = name;
}
// Only its address matters: it shows that the setter's second argument lands in slot 1.
void OnHistory(uint32_t, const stru_NQ_WIFI_INFO *, int, int) {}

TEST(NimbalDouble, SettersStoreTheirSlotsAndFiresHandOverHeapCopies) {
    nqd::reset();
    EXPECT_EQ(NQ_SetGetDevWifiListCbFunc(OnWifi, OnHistory), 0);
    EXPECT_EQ(nqd::slot("NQ_SetGetDevWifiListCbFunc", 0), reinterpret_cast<void *>(OnWifi));
    EXPECT_EQ(nqd::slot("NQ_SetGetDevWifiListCbFunc", 1), reinterpret_cast<void *>(OnHistory));
    EXPECT_EQ(nqd::calls("NQ_SetGetDevWifiListCbFunc").size(), 1u);

    std::vector<stru_NQ_WIFI_INFO> wifi(2);
    wifi[1].Signal = 9;
    nqd::FireArena arena;
    nqd::fire<PFUN_NQ_GetDevWifiList>("NQ_SetGetDevWifiListCbFunc", 0, "command", arena, 5u,
                                      arena.copyArray(wifi), 2, 0);
    EXPECT_EQ(g_thread, "command");
    EXPECT_EQ(g_count, 2);
    // Compares the pointer only; reading through it outside the death test would touch memory
    // already given back.
    ASSERT_NE(g_kept, nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // A consumer that keeps the SDK's pointer past the call reads freed memory.
    EXPECT_DEATH({ volatile int signal = g_kept[1].Signal; (void)signal; }, "heap-use-after-free");
#endif
}

}  // namespace
