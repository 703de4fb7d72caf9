// The event task: platform notices (senders, acks, what they change), the queue's messages, the thread.
#include <dirent.h>

#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "event_test_util.h"
#include "kesta.h"

namespace {

using evtest::EventTest;
using evtest::Jq;

// Both callbacks append under this mutex, so calls that arrive on different threads cannot damage
// the vectors.
std::mutex g_cbMutex;
std::vector<std::string> g_newEvents;  // "name|DACType|EventID|DACId|Duration|CreateTime|AI count"
std::vector<std::string> g_dayUpdates;

// Turns the event into one line of text while the callback runs, so nothing here keeps a pointer
// to the event after it returns.
void OnNewEvent(const char *pcName, const stru_EVENT_NODE *e) {
    std::lock_guard<std::mutex> lock(g_cbMutex);
    g_newEvents.push_back(std::string(pcName) + "|" + std::to_string(e->uiDACType) + "|" +
                          std::to_string(e->uiEventID) + "|" + std::to_string(e->ullDACId) + "|" +
                          std::to_string(e->iDuration) + "|" + e->acCreateTime + "|" +
                          std::to_string(e->struAIList.uiCount));
}

void OnDayUpdated(const char *pcName, int iCount, const char *pcDay, int iRoute) {
    std::lock_guard<std::mutex> lock(g_cbMutex);
    g_dayUpdates.push_back(std::string(pcName) + "|" + std::to_string(iCount) + "|" + pcDay + "|" +
                           std::to_string(iRoute));
}

class EventTaskTest : public EventTest {
protected:
    void SetUp() override {
        EventTest::SetUp();
        // The vectors are globals and outlive a single test, so they are emptied before the
        // callbacks are set.
        g_newEvents.clear();
        g_dayUpdates.clear();
        NQ_SetEventCbFuncs(nullptr, nullptr, OnDayUpdated, OnNewEvent);
    }
    // The tests pass the parsed tree on to the notice callbacks and do not delete it themselves,
    // not even when the notice is refused.
    static ST_KESTA_JSON *J(const std::string &text) { return Kesta_Json_Parse(text.c_str()); }
    // The acks sent on the link, as their METHOD and SEQID ("3741:9").
    static std::vector<std::string> TakeAcks() {
        std::vector<std::string> out;
        for (const std::string &b : nqfake::GetState().linkBodies) {
            ST_KESTA_JSON *j = J(b);
            // A key that is missing leaves the empty text in place, so a malformed ack appears as
            // a mismatch such as ":9". The texts are copied into the result before the tree is
            // deleted.
            const char *m = "";
            const char *s = "";
            Kesta_Json_GetString(Kesta_Json_GetObjectItem(j, "METHOD"), &m);
            Kesta_Json_GetString(Kesta_Json_GetObjectItem(j, "SEQID"), &s);
            out.push_back(std::string(m) + ":" + s);
            Kesta_Json_Delete(j);
        }
        // Emptying the record lets each call report just the acks sent since the one before.
        nqfake::GetState().linkBodies.clear();
        return out;
    }
    // Draining carries out the queued messages on the test's own thread, as the module is
    // initialised but not started, and returns how many there were. Several tests call it only for
    // that effect, before they look at files or cached days.
    static unsigned Queued() { return static_cast<unsigned>(Event_DrainQueue()); }
    void Cache(const char *did, int ch, const char *day, std::initializer_list<const char *> eids) {
        stru_QUIL_LIST in = {};
        int i = 0;
        for (const char *e : eids) {
            char t[32];
            // The hours count up from 10:00, so each later id is newer: x, y, z become 10:00,
            // 11:00 and 12:00 and are stored as z, y, x. More than ten ids would break the time
            // format, as the eleventh would read "110:00:00".
            snprintf(t, sizeof(t), "%s 1%d:00:00", day, i++);
            Quil_List_NodeAddTail(&in, &Ev(e, t)->struNode);
        }
        EventStore_Lock();
        Event_Store_MergeEventList(did, ch, day, EVENT_ROUTE_CLOUD, &in);
        Event_Store_SaveDayAndNotify(did, ch, day, EVENT_ROUTE_CLOUD, 1);
        EventStore_Unlock();
        // Drops the day updates that this preparation itself may have caused, so that a test
        // starts from an empty record.
        g_dayUpdates.clear();
    }
};

// AIIoTID is 2^32, one more than 32 bits can hold, so a narrowed id would show up as 0. Type 2
// with event 5 becomes 205 by the id rule. One face and one recognition make an AI count of 2, and
// Ext has no Duration, which gives 0.
const char *kNotice = R"({"METHOD":"3740","SEQID":"9","BODY":{"GID":"G1","DID":"DID1","ChannelNum":3,
  "EventInfo":{"AIIoTType":2,"AIIoTID":"4294967296","EventID":5,"Time":"2024-05-10 11:59:00","CloudEid":"c1",
  "Ext":{"PushFlag":1,"Faces":[{"FaceFileID":"f","Position":{"X":1}}],"AIRecogn":[{"AIFileID":"r"}]}}}})";

TEST_F(EventTaskTest, NewEventNoticeOfACameraQueuesAndCallsBack) {
    // Both commands are handled alike and are answered with the same ack method, 3741.
    for (uint8_t cmd : {0x40, 0x46}) {
        ASSERT_EQ(Event_ModuleDataCb("link_server", 0x37, cmd, 9, J(kNotice)), 0);
        EXPECT_EQ(TakeAcks(), (std::vector<std::string>{"3741:9"}));
    }
    // The name is plain DID1 although the notice carries ChannelNum 3, because the device is not
    // known as a recorder here. The next test sends the same notice with a recorder's view.
    EXPECT_EQ(g_newEvents, (std::vector<std::string>(2, "DID1|2|205|4294967296|0|2024-05-10 11:59:00|2")));
    EXPECT_EQ(Queued(), 2u);
    // Without "Ext" the clip is 30 s.
    ASSERT_EQ(Event_ModuleDataCb("link_server", 0x37, 0x40, 10,
                                 J(R"({"BODY":{"DID":"DID1","EventInfo":{"EventID":100001}}})")),
              0);
    // Event id 100001 without a type gives type 1000, and the missing Time leaves an empty field
    // between the last two bars.
    EXPECT_EQ(g_newEvents.back(), "DID1|1000|100001|0|30||0");
}

TEST_F(EventTaskTest, NewEventNoticeOfARecorderChannelQueuesNothing) {
    stru_CFG_DEV_VIEW v = {};
    // The view has to be in place before the notice arrives, since it decides how ChannelNum is
    // used.
    v.uiDevType = 4;
    nqfake::GetState().devViews["DID1"] = v;
    ASSERT_EQ(Event_ModuleDataCb("link_server", 0x37, 0x40, 9, J(kNotice)), 0);
    ASSERT_EQ(g_newEvents.size(), 1u);
    // For a recorder the channel is appended to the name, so ChannelNum 3 gives "DID1_3". The
    // event still reaches the callback and is acknowledged, while nothing goes into the queue.
    EXPECT_EQ(g_newEvents[0].substr(0, 7), "DID1_3|");
    EXPECT_EQ(Queued(), 0u);
    EXPECT_EQ(TakeAcks(), (std::vector<std::string>{"3741:9"}));
}

TEST_F(EventTaskTest, NoticesFromDevicesAndBadIdsAreDroppedWithoutAck) {
    // The cases are of two kinds. Some come from a device, either about another device or as a
    // note, delete or day notice, which is refused even about itself. The others come from the
    // link server with an id or a day that could not be used in a path.
    struct Case {
        const char *src;
        uint8_t cls, cmd;
        std::string msg;
    } cases[] = {
        {"DID2", 0x37, 0x40, kNotice},  // a device about another device
        {"link_server", 0x37, 0x40, R"({"BODY":{"DID":"../../x","EventInfo":{}}})"},
        {"DID1", 0x37, 0x64, R"({"BODY":{"DID":"DID1","Day":"2024-05-09","Events":[]}})"},
        {"DID1", 0x35, 0x42, R"({"BODY":{"DID":"DID1","Flag":1}})"},
        {"DID1", 0x37, 0x66, R"({"BODY":{"DID":"DID1","Day":"2024-05-09"}})"},
        {"link_server", 0x37, 0x64, R"({"BODY":{"DID":"DID1","Day":"../..","Events":[]}})"},
        {"link_server", 0x35, 0x42, R"({"BODY":{"DID":"DID1","Date":"x/../y","Flag":2}})"},
        {"link_server", 0x37, 0x66, R"({"BODY":{"DID":"DID/1","Day":"2024-05-09"}})"},
        {"link_server", 0x37, 0x66, R"({"BODY":{"DID":"DID1","Day":"2024-05-09","ChannelNum":"1/2"}})"},
    };
    for (const Case &c : cases) {
        ST_KESTA_JSON *j = J(c.msg);
        // Each command belongs to one of three entry points, and the command of the case picks the
        // one to call.
        if (c.cmd == 0x40) {
            EXPECT_EQ(Event_ModuleDataCb(c.src, c.cls, c.cmd, 1, j), -1) << c.msg;
        } else if (c.cmd == 0x66) {
            // a channel that is no number reads as none: the notice then names the camera and goes through
            int r = Event_ModuleDataChangeForDayCb(c.src, c.cls, c.cmd, 1, j);
            if (std::string(c.src) == "link_server" && c.msg.find("ChannelNum") != std::string::npos) {
                EXPECT_EQ(r, 0);
                // This notice was accepted, so its ack and its queued message are cleared away
                // here. Otherwise the check for an empty queue after the loop would count them.
                TakeAcks();
                Queued();
                continue;
            }
            EXPECT_EQ(r, -1) << c.msg;
        } else {
            EXPECT_EQ(Event_ModuleDataChangeCb(c.src, c.cls, c.cmd, 1, j), -1) << c.msg;
        }
        EXPECT_TRUE(TakeAcks().empty()) << c.msg;
    }
    EXPECT_TRUE(g_newEvents.empty());
    EXPECT_EQ(Queued(), 0u);
    EXPECT_FALSE(Exists(m_cache + "/x"));
}

TEST_F(EventTaskTest, NoteNoticeCopiesTheNoteIntoCachedEventsOnly) {
    Cache("DID1", -1, "2024-05-09", {"e1", "e2"});
    const std::string f = DayFile("DID1", -1, "2024-05-09");
    // The 5 in the list is no object; it is skipped without failing the notice or the entry before
    // it.
    ASSERT_EQ(Event_ModuleDataChangeCb("link_server", 0x37, 0x64, 4,
                                       J(R"({"BODY":{"DID":"DID1","Day":"2024-05-09",
                                            "Events":[{"EID":"e2","CustomMsg":"hello"},5]}})")),
              0);
    // The message has no SEQID of its own, so the 4 in the ack comes from the sequence argument of
    // the call.
    EXPECT_EQ(TakeAcks(), (std::vector<std::string>{"3765:4"}));
    // The notice callback only queues the change. The note reaches the store and the file during
    // this drain, so the jq check has to follow it.
    EXPECT_EQ(Queued(), 1u);
    EXPECT_EQ(Jq("[.EventList[]|select(.CloudEid==\"e2\")|.CustomMsg]", f), R"(["hello"])");
    // An event that is not cached changes nothing and writes no file.
    ASSERT_EQ(Event_ModuleDataChangeCb("link_server", 0x37, 0x64, 5,
                                       J(R"({"BODY":{"DID":"DID1","Day":"2024-05-08",
                                            "Events":[{"EID":"zz","CustomMsg":"x"}]}})")),
              0);
    // The notice is still acknowledged as handled and queued; it is the work on the message that
    // finds no such event and leaves the disk alone.
    EXPECT_EQ(Queued(), 1u);
    EXPECT_FALSE(Exists(DayFile("DID1", -1, "2024-05-08")));
}

TEST_F(EventTaskTest, DeleteNoticeByFlag) {
    Cache("DID1", -1, "2024-05-08", {"a"});
    Cache("DID1", -1, "2024-05-09", {"x", "y", "z"});
    // ChannelNum 0 names the camera; other flags delete the listed ids and save.
    ASSERT_EQ(Event_ModuleDataChangeCb("link_server", 0x35, 0x42, 3,
                                       J(R"({"BODY":{"DID":"DID1","ChannelNum":0,"Date":"2024-05-09","Flag":0,
                                            "Events":["y",{"a":1},"z"]}})")),
              0);
    EXPECT_EQ(TakeAcks(), (std::vector<std::string>{"3543:3"}));
    Queued();
    EXPECT_EQ(Order("DID1", "2024-05-09"), "x");
    EXPECT_EQ(Jq("[.EventList[].CloudEid]", DayFile("DID1", -1, "2024-05-09")), R"(["x"])");
    // Flag 2: the day's cloud folder goes; the next look starts empty.
    ASSERT_EQ(Event_ModuleDataChangeCb("link_server", 0x35, 0x42, 4,
                                       J(R"({"BODY":{"DID":"DID1","Date":"2024-05-09","Flag":2}})")),
              0);
    Queued();
    EXPECT_FALSE(Exists(m_cache + "/event/DID1/2024-05-09/cloud"));
    EXPECT_EQ(Order("DID1", "2024-05-09"), "");
    // Flag 1: every day of the device.
    ASSERT_EQ(Event_ModuleDataChangeCb("link_server", 0x35, 0x42, 5, J(R"({"BODY":{"DID":"DID1","Flag":1}})")), 0);
    Queued();
    EXPECT_FALSE(Exists(m_cache + "/event/DID1/2024-05-08/cloud"));
    EXPECT_EQ(Order("DID1", "2024-05-08"), "");
}

TEST_F(EventTaskTest, DayNoticeDropsTheCachedDay) {
    // Cached under channel 2, so the notice must keep the recorder's channel as part of the key to
    // find the right folder.
    Cache("NVR1", 2, "2024-05-09", {"a"});
    ASSERT_EQ(Event_ModuleDataChangeForDayCb("link_server", 0x37, 0x66, 6,
                                             J(R"({"BODY":{"DID":"NVR1","ChannelNum":2,"Day":"2024-05-09"}})")),
              0);
    EXPECT_EQ(TakeAcks(), (std::vector<std::string>{"3767:6"}));
    Queued();
    EXPECT_FALSE(Exists(m_cache + "/event/NVR1/2/2024-05-09/cloud"));
    EXPECT_EQ(Order("NVR1", "2024-05-09", EVENT_ROUTE_CLOUD, 2), "");
}

TEST_F(EventTaskTest, QueueMessagesOfUnknownTypesAreFreedAndTimeCutsKeepFinished) {
    // These go straight into the queue, past the type check that Event_PushMsg makes, to show that
    // the drain copes with them. They count as handled, which gives 3.
    for (uint16_t t : {0, 16, 11}) {
        ASSERT_EQ(Event_PushQueueMsg(Event_NewMsg(t, 64)), 0);
    }
    EXPECT_EQ(Queued(), 3u);
    // Local events of the device before the time go, the day keeps its Finished value.
    stru_QUIL_LIST in = {};
    // The events are merged by hand because Cache fills the cloud route, while this time cut works
    // on local events.
    Quil_List_NodeAddTail(&in, &Ev("a", "2024-05-09 10:00:00")->struNode);
    Quil_List_NodeAddTail(&in, &Ev("b", "2024-05-09 08:00:00")->struNode);
    EventStore_Lock();
    Event_Store_MergeEventList("DID1", -1, "2024-05-09", EVENT_ROUTE_LOCAL, &in);
    Event_Store_SaveDayAndNotify("DID1", -1, "2024-05-09", EVENT_ROUTE_LOCAL, 1);
    EventStore_Unlock();
    // A return of 0 means the cut was queued; it is carried out by the drain below. With the limit
    // at 09:00, b at 08:00 goes and a at 10:00 stays. The bad id is refused before it reaches the
    // queue, so one message is counted.
    ASSERT_EQ(Event_DelPeerEventByTime("DID1", -1, "2024-05-09 09:00:00"), 0);
    EXPECT_EQ(Event_DelPeerEventByTime("../DID1", -1, "2024-05-09 09:00:00"), -1);
    EXPECT_EQ(Queued(), 1u);
    const std::string f = DayFile("DID1", -1, "2024-05-09", EVENT_ROUTE_LOCAL);
    EXPECT_EQ(Jq("[.EventList[].LocalEid]", f), R"(["La"])");
    EXPECT_EQ(Jq(".Finished", f), "1");
}

TEST_F(EventTaskTest, SeamMessagesClearCachedDevicesAndBadIdsAreRefused) {
    Cache("DID1", -1, "2024-05-09", {"a"});
    // This is the one push that is accepted. The three after it fail on a bad id or an unknown
    // type and leave nothing behind, hence the count of 1.
    EXPECT_EQ(Event_PushDevEventsChanged("DID1"), 0);
    EXPECT_EQ(Event_PushMsg(EVENT_MSG_ADD_AUTO_CHECK, 2, "../x"), -1);
    EXPECT_EQ(Event_PushMsg(99, 2, "DID1"), -1);
    EXPECT_EQ(Event_PushClearLocal("../x"), -1);
    EXPECT_EQ(Queued(), 1u);
    EXPECT_FALSE(Exists(m_cache + "/event/DID1/2024-05-09/cloud"));
    // The wake report's new event reaches the callback with the wake source's type.
    EXPECT_EQ(Event_NotifyNewIotEvent("DID1", 0, 100000), 0);
    // The type is 1093 while the event id stays 100000 as given. The duration is 0, not the 30 s
    // that a notice without Ext receives.
    EXPECT_EQ(g_newEvents.back(), "DID1|1093|100000|0|0||0");
}

TEST_F(EventTaskTest, PushesWaitAfterStopAndFailAfterDestroy) {
    ASSERT_EQ(Event_Start(), 0);
    // The thread shows its (cut) name.
    bool found = false;
    // Linux lists the threads of a process in this folder and keeps each name in its comm file. A
    // name there holds at most 15 characters, which is exactly the length of "Notice_Internal".
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d)) {
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            found = found || name == "Notice_Internal";
        }
        closedir(d);
    }
    EXPECT_TRUE(found);
    ASSERT_EQ(Event_Stop(), 0);
    // Stopping ends the thread but not the queue: the push is accepted and waits until the test
    // drains it by hand.
    EXPECT_EQ(Event_DelPeerEventByTime("DID1", -1, "2024-05-09 09:00:00"), 0);
    EXPECT_EQ(Queued(), 1u);
    EXPECT_EQ(Event_DelPeerEventByTime("DID1", -1, "2024-05-09 09:00:00"), 0);  // left queued for destroy to free
    Event_Destroy();
    EXPECT_EQ(Event_DelPeerEventByTime("DID1", -1, "2024-05-09 09:00:00"), -1);
    EXPECT_EQ(Event_PushDevEventsChanged("DID1"), -1);  // the slots are empty again
    Tras_Destroy();
    // Sets the module up again so that TearDown, which also calls Event_Destroy, finds it in the
    // state SetUp left it in.
    ASSERT_EQ(Event_Init(m_cache.c_str()), 0);
}

}  // namespace
