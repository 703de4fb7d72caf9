// The event store: the id rule, merging answers into a day, day files (checked with jq), calendar files.
#include <fstream>

#include "event_test_util.h"

namespace {

using evtest::EventTest;
using evtest::Jq;

// LoadDay and Save take the store lock themselves, so a test must not be holding it when it calls
// them. Both work on the cloud route of DID1 with channel -1, the value the tests pass for a plain
// camera.
class EventStoreTest : public EventTest {
protected:
    // Creates the parent folders first, because a test may write a day file before the store has
    // saved anything for that day. Binary mode puts the bytes on disk exactly as given, which
    // matters for the deliberately broken contents.
    void WriteFile(const std::string &path, const std::string &bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Loads the cloud day of DID1 from its file (a fresh day node); the count of events.
    int LoadDay(const char *day = "2024-05-09", int *piComplete = nullptr) {
        EventStore_Lock();
        // The node belongs to the store, so the count and the flag are copied out before the lock
        // is released. A null node gives -1, which keeps a refused key apart from an empty day,
        // whose count is 0.
        stru_EVENT_DAY_NODE *d = Event_Store_GetEventDayNode("DID1", -1, day, EVENT_ROUTE_CLOUD);
        int n = d != nullptr ? static_cast<int>(d->struEvents.uiCount) : -1;
        if (piComplete != nullptr && d != nullptr) *piComplete = d->iComplete;
        EventStore_Unlock();
        return n;
    }
    // The final argument defaults to 0, so a Finished value of 1 after such a save comes from the
    // day itself and not from the caller.
    int Save(const char *day, int final = 0) {
        EventStore_Lock();
        int r = Event_Store_SaveDayAndNotify("DID1", -1, day, EVENT_ROUTE_CLOUD, final);
        EventStore_Unlock();
        return r;
    }
};

// A non-zero type is combined with a small id: 2 and 5 give 2 x 100 + 5 = 205. An id that has
// reached type x 100 is left alone, as 300 is for type 3. With type 0 the type comes from the id:
// 109900 / 100 = 1099. The 2000xx ids do not follow that division, since 200002 is expected to
// give 1000 and not 2000.
TEST(EventIdRule, Table) {
    struct Case {
        uint32_t dac, id, wantDac, wantId;
    } cases[] = {
        {2, 5, 2, 205},
        {0, 200002, 1000, 200002},
        {0, 200001, 1000, 200001},
        {0, 100001, 1000, 100001},
        {0, 109900, 1099, 109900},
        {1000, 100000, 1000, 100000},  // already carries its type
        {3, 300, 3, 300},              // not below DACType x 100
    };
    for (const Case &c : cases) {
        stru_EVENT_NODE e = {};
        e.uiDACType = c.dac;
        e.uiEventID = c.id;
        Event_ApplyIdRule(&e);
        EXPECT_EQ(e.uiDACType, c.wantDac) << c.dac << "/" << c.id;
        EXPECT_EQ(e.uiEventID, c.wantId) << c.dac << "/" << c.id;
    }
}

TEST_F(EventStoreTest, MergeOrdersNewestFirstAndKeepsStoredCopies) {
    // Merge returns the number of events added, not the length of the stored list, which is why
    // the repeated answer further down must return 0.
    EXPECT_EQ(Merge({{"a", "2024-05-09 10:00:00"}, {"b", "2024-05-09 08:00:00"}}), 2);
    EXPECT_EQ(Order(), "a,b");
    // Notes and handled flags the user set survive a repeated answer.
    EventStore_Lock();
    // The pointer leads into the stored record itself, so the note and the flag written through it
    // change the store directly. The lock is held for as long as the pointer is used and released
    // before Merge, which locks for itself.
    stru_EVENT_NODE *s = Event_Store_FindEventNode("DID1", -1, "2024-05-09", "a", EVENT_ROUTE_CLOUD);
    ASSERT_NE(s, nullptr);
    Quil_Snprintf(s->acCustomMsg, sizeof(s->acCustomMsg), "note");
    s->iHandledFlag = 1;
    EventStore_Unlock();
    EXPECT_EQ(Merge({{"a", "2024-05-09 10:00:00"}, {"b", "2024-05-09 08:00:00"}}), 0);
    EventStore_Lock();
    s = Event_Store_FindEventNode("DID1", -1, "2024-05-09", "a", EVENT_ROUTE_CLOUD);
    EXPECT_STREQ(s->acCustomMsg, "note");
    EXPECT_EQ(s->iHandledFlag, 1);
    EventStore_Unlock();
    // Older than all goes last; an equal CreateTime goes behind the stored one; newer goes between.
    EXPECT_EQ(Merge({{"c", "2024-05-09 01:00:00"}}), 1);
    // Traced through the three merges: a,b becomes a,b,c with the oldest last; d has the same time
    // as a and lands behind it, giving a,d,b,c; e at 09:00 fits between d at 10:00 and b at 08:00.
    EXPECT_EQ(Merge({{"d", "2024-05-09 10:00:00"}}), 1);
    EXPECT_EQ(Merge({{"e", "2024-05-09 09:00:00"}}), 1);
    EXPECT_EQ(Order(), "a,d,e,b,c");
}

TEST_F(EventStoreTest, DurationZeroBecomes15OnlyForWakingDevices) {
    stru_CFG_DEV_VIEW v = {};
    v.uiAwakeAbility = 1;
    // Only DIDW gets a device view with the awake ability, and it is in place before the merge
    // that depends on it. DIDX has no view of its own here and so stands for a device that does
    // not wake.
    nqfake::GetState().devViews["DIDW"] = v;
    for (const char *did : {"DIDW", "DIDX"}) {
        stru_QUIL_LIST in = {};
        // Each device gets its own list and its own event, because the nodes are handed over to
        // the merge and the test does not free them afterwards.
        Quil_List_NodeAddTail(&in, &Ev("a", "2024-05-09 10:00:00")->struNode);
        EventStore_Lock();
        Event_Store_MergeEventList(did, -1, "2024-05-09", EVENT_ROUTE_CLOUD, &in);
        stru_EVENT_NODE *s = Event_Store_FindEventNode(did, -1, "2024-05-09", "a", EVENT_ROUTE_CLOUD);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->iDuration, std::string(did) == "DIDW" ? 15 : 0) << did;
        EventStore_Unlock();
    }
}

TEST_F(EventStoreTest, DayFileKeysByJq) {
    stru_QUIL_LIST in = {};
    stru_EVENT_NODE *plain = Ev("p", "2024-05-09 10:00:00", 1000, 100000);
    // This is 2^64 - 1, the largest value the field can hold. A JSON reader that keeps numbers as
    // doubles would round it, so the file must carry it as text, which the quoted value expected
    // below confirms.
    plain->ullDACId = 18446744073709551615ULL;
    stru_EVENT_NODE *audio = Ev("q", "2024-05-09 09:00:00", 1099, 109900);
    audio->iRelateEventID = 7;
    Quil_Snprintf(audio->acRelateEventTime, sizeof(audio->acRelateEventTime), "2024-05-09 08:59:00");
    Quil_Snprintf(audio->acKeyword, sizeof(audio->acKeyword), "glass");
    Quil_List_NodeAddTail(&in, &plain->struNode);
    Quil_List_NodeAddTail(&in, &audio->struNode);
    EventStore_Lock();
    Event_Store_MergeEventList("DID1", -1, "2024-05-09", EVENT_ROUTE_CLOUD, &in);
    EventStore_Unlock();
    ASSERT_EQ(Save("2024-05-09"), 0);
    // The path is spelled out instead of being taken from DayFile, so a change in the folder
    // layout or the file name shows up here.
    const std::string f = m_cache + "/event/DID1/2024-05-09/cloud/2024-05-09_v2.event";
    ASSERT_TRUE(Exists(f));
    // The keys filter of jq sorts the names, so these comparisons fix which keys exist but not the
    // order in which they are written.
    EXPECT_EQ(Jq(".EventList[0]|keys", f),
              R"(["CloudEid","CreateTime","CustomMsg","DACId","DACType","EventID","Ext","HandledFlag","LocalEid","PicFileID"])");
    EXPECT_EQ(Jq(".EventList[0].DACId", f), R"("18446744073709551615")");
    EXPECT_EQ(Jq(".EventList[0].Ext|keys", f), R"(["Content","CustomType","Duration","ShowFlag","Title"])");
    // An event of type 1099 carries seven keys more than the plain one. AlarmName, AudioFileID,
    // Owner and Type are among them although the test never sets them, so they are written even
    // when they hold no value.
    EXPECT_EQ(Jq(".EventList[1].Ext|keys", f),
              R"(["AlarmName","AudioFileID","Content","CustomType","Duration","Keyword","Owner","RelateEventID","RelateEventTime","ShowFlag","Title","Type"])");
    EXPECT_EQ(Jq(".EventList[1].Ext.Keyword", f), R"("glass")");
    EXPECT_EQ(Jq(".Finished", f), "1");  // yesterday
    // Masking with perms::all drops the file type bits; what remains must be read and write for
    // the owner alone (0600).
    EXPECT_EQ(std::filesystem::status(f).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(EventStoreTest, FinishedFollowsTheDateOfTheSave) {
    // The day is the test clock's own date, so it is still running at the first save. The default
    // day of Merge is the day before and would be finished at once.
    Merge({{"a", "2024-05-10 10:00:00"}}, "DID1", "2024-05-10");
    ASSERT_EQ(Save("2024-05-10"), 0);
    const std::string f = DayFile("DID1", -1, "2024-05-10");
    EXPECT_EQ(Jq(".Finished", f), "0");
    // The clock starts at 12:00:00, so twelve hours and one second lead to 00:00:01 on 2024-05-11.
    // The events do not change between the two saves; the date alone turns Finished from 0 to 1.
    Quil_TestClockAdvance(12LL * 3600 * 1000 + 1000);  // past midnight
    ASSERT_EQ(Save("2024-05-10"), 0);
    EXPECT_EQ(Jq(".Finished", f), "1");
}

TEST_F(EventStoreTest, FacesAndRecognitionsWriteBackUnderAIRecognFacesFirst) {
    const std::string f = DayFile("DID1", -1, "2024-05-09");
    // The file is written before the day is first looked up, so LoadDay has to read it from disk.
    // It uses both forms of a recognition: AIRecogn with Position, and Faces with FaceCoor.
    WriteFile(f, R"({"Finished":1,"EventList":[{"CloudEid":"x","CreateTime":"2024-05-09 10:00:00","DACType":1000,
      "EventID":100002,"Ext":{"Duration":9,
      "AIRecogn":[{"AIFileID":"r1","PicIndex":2,"Position":{"X":1,"Y":2,"W":3,"H":4},
                   "Identification":[{"Confidence":0.5,"Name":{"1":"a","3":"c"}}]}],
      "Faces":[{"FaceFileID":"f1","AILabelID":"L","FaceCoor":{"X":5,"Y":6,"W":7,"H":8}}]}}]})");
    int complete = 0;
    EXPECT_EQ(LoadDay("2024-05-09", &complete), 1);
    EXPECT_EQ(complete, 1);  // the file said Finished
    ASSERT_EQ(Save("2024-05-09"), 0);
    // Both lists end up in one, with the face ahead of the recognition although the file had them
    // the other way round. The face's FaceCoor comes back as Position, and no Faces key is written
    // again.
    EXPECT_EQ(Jq("[.EventList[0].Ext.AIRecogn[].AIFileID]", f), R"(["f1","r1"])");
    EXPECT_EQ(Jq(".EventList[0].Ext.AIRecogn[0].Position", f), R"({"X":5,"Y":6,"W":7,"H":8})");
    // The names had keys 1 and 3, and only 1 survives. The next test keeps names far beyond 3 when
    // the keys run without a gap, so it is the missing 2 that ends the reading here.
    EXPECT_EQ(Jq(".EventList[0].Ext.AIRecogn[1].Identification[0].Name", f), R"({"1":"a"})");
    EXPECT_EQ(Jq(".EventList[0].Ext|has(\"Faces\")", f), "false");
}

TEST_F(EventStoreTest, AtMostFiftyNamesAndTextsCutToTheirFields) {
    std::string names;
    // Builds the keys "1" to "60" without a gap, ten more than the fifty a name list takes.
    for (int i = 1; i <= 60; ++i) names += (i > 1 ? "," : "") + ("\"" + std::to_string(i) + "\":\"n\"");
    const std::string longText(500, 'z');
    const std::string f = DayFile("DID1", -1, "2024-05-09");
    WriteFile(f, R"({"EventList":[{"CloudEid":")" + longText + R"(","CustomMsg":")" + longText +
                     R"(","CreateTime":5,"Ext":{"AIRecogn":[{"Identification":[{"Name":{)" + names + R"(}}]}]}}]})");
    ASSERT_EQ(LoadDay(), 1);
    EventStore_Lock();
    // A list node points back to its record through pvOwner, hence the casts on the way from the
    // day to the event, its recognition and the identification. LoadDay has already put the day in
    // the store, so the peek finds it.
    stru_EVENT_NODE *e = static_cast<stru_EVENT_NODE *>(
        Event_Store_PeekDayNode("DID1", -1, "2024-05-09", EVENT_ROUTE_CLOUD)->struEvents.pstruHead->pvOwner);
    // 500 characters are cut to the field size less one for the terminating zero, so 63 and 255
    // characters remain.
    EXPECT_EQ(strlen(e->acCloudEid), 63u);
    EXPECT_EQ(strlen(e->acCustomMsg), 255u);
    EXPECT_STREQ(e->acCreateTime, "");  // a number where a text belongs reads as absent
    auto *ai = static_cast<stru_EVENT_AI_NODE *>(e->struAIList.pstruHead->pvOwner);
    auto *id = static_cast<stru_EVENT_AI_IDENT_NODE *>(ai->struIdentList.pstruHead->pvOwner);
    EXPECT_EQ(id->struNameList.uiCount, 50u);
    EventStore_Unlock();
}

TEST_F(EventStoreTest, BrokenDayFilesLoadAsEmptyDays) {
    const char *contents[] = {"", "{", "not json", R"({"EventList":{}})", R"([1,2])",
                              R"({"EventList":[1,"x",null,{"CloudEid":"ok"}]})"};
    // The last content has four entries, of which the number, the text and the null are skipped
    // while the object is kept. One bad entry therefore does not cost the day its good ones.
    int want[] = {0, 0, 0, 0, 0, 1};
    for (size_t i = 0; i < sizeof(contents) / sizeof(contents[0]); ++i) {
        char day[16];
        // Each content gets a day of its own, 2024-04-01 to 2024-04-06, so no case can be answered
        // from a day loaded earlier.
        snprintf(day, sizeof(day), "2024-04-%02zu", i + 1);
        WriteFile(DayFile("DID1", -1, day), contents[i]);
        // Starts at a value that is neither 0 nor 1, so the 0 expected below proves that a node
        // was returned and its flag read.
        int complete = 7;
        EXPECT_EQ(LoadDay(day, &complete), want[i]) << contents[i];
        EXPECT_EQ(complete, 0) << contents[i];
    }
    EXPECT_EQ(LoadDay("2024-03-01"), 0);  // missing
}

TEST_F(EventStoreTest, CalenderFileHoldsSixteenByteRecordsAndCutFilesReadWholeRecords) {
    stru_QUIL_LIST days = {};
    EXPECT_EQ(Event_Store_SaveCalender("DID1", -1, &days), 0);  // empty: no file
    const std::string f = m_cache + "/event/DID1/cloud_calender.des";
    EXPECT_FALSE(Exists(f));
    for (const char *d : {"2024-05-08", "2024-05-09"}) {
        auto *e = static_cast<stru_EVENT_DAY_ENTRY *>(calloc(1, sizeof(stru_EVENT_DAY_ENTRY)));
        // The entry is stored as the owner of its list node, so removing the head gives back the
        // pointer from calloc, which free then accepts.
        Quil_list_NodeInit(&e->struNode, e);
        snprintf(e->acDay, sizeof(e->acDay), "%s", d);
        Quil_List_NodeAddTail(&days, &e->struNode);
    }
    ASSERT_EQ(Event_Store_SaveCalender("DID1", -1, &days), 0);
    // The same list is saved twice and freed by the test afterwards, so saving leaves the entries
    // with the caller.
    ASSERT_EQ(Event_Store_SaveCalender("NVR1", 2, &days), 0);
    while (void *p = Quil_list_NodeRmvHead(&days)) free(p);
    EXPECT_EQ(std::filesystem::file_size(f), 32u);
    EXPECT_TRUE(Exists(m_cache + "/event/NVR1/2/cloud_calender.des"));
    // Each record is the ten characters of the day followed by six zero bytes, 16 in all, so two
    // days make 32 bytes.
    EXPECT_EQ(evtest::Sh("xxd -p '" + f + "' | tr -d '\\n'"),
              "323032342d30352d3038000000000000323032342d30352d3039000000000000");
    // A file cut inside the second record, and one whose second record is no day, both read the first only.
    std::filesystem::resize_file(f, 27);
    stru_QUIL_LIST got = {};
    EXPECT_EQ(Event_Store_LoadCalender("DID1", -1, &got), 1);
    EXPECT_STREQ(static_cast<stru_EVENT_DAY_ENTRY *>(got.pstruHead->pvOwner)->acDay, "2024-05-08");
    while (void *p = Quil_list_NodeRmvHead(&got)) free(p);
    const uint8_t bad[32] = {'2', '0', '2', '4', '-', '0', '1', '-', '0', '1', 0, 0, 0, 0, 0, 0, 'x'};
    EXPECT_EQ(Event_ParseCalenderBytes(bad, sizeof(bad), &got), 1);
    while (void *p = Quil_list_NodeRmvHead(&got)) free(p);
}

TEST_F(EventStoreTest, PathsOfCamerasAndRecorderChannelsAndRefusedKeys) {
    EXPECT_EQ(DayFile("DID1", -1, "2024-05-09"), m_cache + "/event/DID1/2024-05-09/cloud/2024-05-09_v2.event");
    EXPECT_EQ(DayFile("NVR1", 2, "2024-05-09", EVENT_ROUTE_LOCAL),
              m_cache + "/event/NVR1/2/2024-05-09/local/2024-05-09_v2.event");
    // The refused keys are an id that climbs out of the folder, a month 13, a day that climbs out
    // and an empty id. Both the path and the node lookup must refuse them, so that such a key gets
    // neither a file nor a place in the store.
    for (auto c : {std::make_pair("../x", "2024-05-09"), std::make_pair("DID1", "2024-13-01"),
                   std::make_pair("DID1", "../../a"), std::make_pair("", "2024-05-09")}) {
        EXPECT_EQ(DayFile(c.first, -1, c.second), "") << c.first << " " << c.second;
        EventStore_Lock();
        EXPECT_EQ(Event_Store_GetEventDayNode(c.first, -1, c.second, EVENT_ROUTE_CLOUD), nullptr);
        EventStore_Unlock();
    }
}

TEST_F(EventStoreTest, DeletionsAndClears) {
    Merge({{"a", "2024-05-09 10:00:00"}, {"b", "2024-05-09 08:00:00"}, {"c", "2024-05-09 06:00:00"}});
    ASSERT_EQ(Save("2024-05-09"), 0);
    EventStore_Lock();
    // Ev puts an L before the CloudEid to make the LocalEid, so "Lb" names event b. This call
    // changes the cached day; the file is checked only after the time cut.
    EXPECT_EQ(Event_Store_DelEvents("DID1", -1, "2024-05-09", "Lb", EVENT_ROUTE_CLOUD), 1);  // by LocalEid too
    // With b already gone, c at 06:00 is the one event before 07:00, so the count is 1 and a at
    // 10:00 stays.
    EXPECT_EQ(Event_Store_DelEventsBeforeTime("DID1", -1, EVENT_ROUTE_CLOUD, "2024-05-09 07:00:00"), 1);
    EventStore_Unlock();
    EXPECT_EQ(Order(), "a");
    const std::string f = DayFile("DID1", -1, "2024-05-09");
    EXPECT_EQ(Jq("[.EventList[].CloudEid]", f), R"(["a"])");  // saved by the time cut
    EXPECT_EQ(Jq(".Finished", f), "1");                        // with its Finished value
    EventStore_Lock();
    // Deleting the whole day removes its cloud folder from disk as well as the cached events, so a
    // later look cannot bring them back from the file.
    EXPECT_EQ(Event_Store_DelDayEvents("DID1", -1, "2024-05-09", EVENT_ROUTE_CLOUD), 0);
    EventStore_Unlock();
    EXPECT_FALSE(Exists(m_cache + "/event/DID1/2024-05-09/cloud"));
    EXPECT_EQ(Order(), "");
}

}  // namespace
