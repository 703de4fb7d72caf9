// Alarm events: the SDK's event records (as nimbal.h lays them out) into win::DeviceEventInfo, the event list a
// deletion hands to the SDK, and the event handlers of NQ_SetEventCbFuncs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WCallbackCenter.h"
#include "WConverters.h"
#include "WLibraryInfo.h"
#include "WSdkHandlers.h"
#include "nimbal_double.h"
#include "sdk_lists.h"

namespace {

using orvtest::SdkHeap;

// Fills a fixed SDK field: the rest is zeroed, and longer text is cut at N bytes. Text of N bytes
// or more leaves no terminating NUL, so readers must go by the field size.
template <size_t N>
void Put(char (&field)[N], const std::string &text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N));
}

// An event with two pictures: a face entry and a recognition with three identifications.
stru_QUIL_LIST *EventWithPictures(SdkHeap &heap) {
    // The nodes belong to the heap passed in, so the returned list may only be read until that
    // heap is released.
    stru_QUIL_LIST *events = heap.list();
    stru_EVENT_NODE e = {};
    e.uiEventID = 100001;
    e.iDuration = 30;
    Put(e.acCloudEid, "c1");
    Put(e.acLocalEid, "l1");
    Put(e.acCreateTime, "2024-05-09 10:00:00");
    Put(e.acCustomMsg, "note");
    // The heap stores a copy and returns its address. The pictures have to be attached to that
    // copy; adding them to e would no longer reach the list.
    stru_EVENT_NODE *rec = heap.add(events, e);
    stru_EVENT_AI_NODE face = {};
    Put(face.acAIFileID, "face-file");
    face.dX = 0.5;
    heap.add(&rec->struAIList, face);
    stru_EVENT_AI_NODE ai = {};
    ai.iPicIndex = 2;
    ai.iAICorrectFlag = 1;
    Put(ai.acAILabelID, "L");
    stru_EVENT_AI_NODE *a = heap.add(&rec->struAIList, ai);
    // The confidences are out of order on purpose of the sorting check, and only 0.9 gets names,
    // with index 3 ahead of index 2. A converter that just took the first name would be noticed.
    for (double c : {0.4, 0.9, 0.6}) {
        stru_EVENT_AI_IDENT_NODE id = {};
        id.dConfidence = c;
        stru_EVENT_AI_IDENT_NODE *i = heap.add(&a->struIdentList, id);
        if (c == 0.9) {
            for (int n : {3, 2}) {
                stru_EVENT_AI_NAME_NODE name = {};
                name.iIndex = n;
                Put(name.acName, "name" + std::to_string(n));
                heap.add(&i->struNameList, name);
            }
        }
    }
    return events;
}

class EventConverters : public ::testing::Test {
protected:
    // The language is kept in a shared instance and would carry over into later tests, so it is
    // put back to 0 after each one.
    void TearDown() override { WLibraryInfo::instance()->setLanguage(0); }
};

TEST_F(EventConverters, EventWithPicturesIdentificationsAndNames) {
    struct Case {
        int language;
        std::string name;
    };
    // The language picks the name with the same index: 2 gives name2 and 3 gives name3. No name
    // has index 7, and then name2 is used, although name3 was added first.
    for (const Case &c : {Case{2, "name2"}, Case{3, "name3"}, Case{7, "name2"}}) {
        SCOPED_TRACE(c.language);
        WLibraryInfo::instance()->setLanguage(c.language);
        SdkHeap heap;
        const auto out = orvel::toDeviceEventInfoList(EventWithPictures(heap));
        // Released before the checks, so the converted events must hold copies of the texts and
        // not pointers into the SDK's records.
        heap.release();
        ASSERT_EQ(out.size(), 1u);
        const win::DeviceEventInfo &e = out[0];
        EXPECT_EQ(std::make_tuple(e.eventId, e.duration, e.isCloudEvent, e.eid, e.createTime, e.customMsg),
                  std::make_tuple(100001, 30, true, std::string("c1"), std::string("2024-05-09 10:00:00"),
                                  std::string("note")));
        ASSERT_EQ(e.pictureList.size(), 2u);
        EXPECT_EQ(e.pictureList[0].picIndex, 0);  // the face entry
        EXPECT_EQ(e.pictureList[0].fileId, "face-file");
        EXPECT_EQ(e.pictureList[1].correctFlag, 1);
        const auto &ids = e.pictureList[1].identifyList;
        ASSERT_EQ(ids.size(), 3u);
        // Identifications come out with the highest confidence first: 0.4, 0.9, 0.6 become 0.9,
        // 0.6, 0.4. The names move with their entry, so they are now at index 0.
        EXPECT_EQ(std::vector<double>({ids[0].confidence, ids[1].confidence, ids[2].confidence}),
                  std::vector<double>({0.9, 0.6, 0.4}));
        EXPECT_EQ(ids[0].names.size(), 2u);
        EXPECT_EQ(ids[0].name, c.name);
        EXPECT_EQ(ids[1].name, "");  // no names
    }
}

TEST_F(EventConverters, EidChoiceAndUnterminatedFields) {
    struct Case {
        const char *cloud;
        const char *local;
        std::string eid;
        bool cloudEvent;
    };
    // The cloud id wins when both are set, and the local id is used only when the cloud id is
    // empty. With neither, the event has an empty id and does not count as a cloud event.
    for (const Case &c : {Case{"c", "l", "c", true}, Case{"", "l", "l", false}, Case{"", "", "", false}}) {
        stru_EVENT_NODE e = {};
        Put(e.acCloudEid, c.cloud);
        Put(e.acLocalEid, c.local);
        const win::DeviceEventInfo info = orvel::toDeviceEventInfo(&e);
        EXPECT_EQ(info.eid, c.eid);
        EXPECT_EQ(info.isCloudEvent, c.cloudEvent);
    }
    // A caller's 64-byte id without a NUL is read bounded by its field.
    stru_EVENT_NODE full = {};
    std::memset(full.acCloudEid, 'x', sizeof(full.acCloudEid));
    EXPECT_EQ(orvel::toDeviceEventInfo(&full).eid, std::string(64, 'x'));
    EXPECT_EQ(orvel::toDeviceEventInfo(nullptr).eid, "");
}

TEST_F(EventConverters, QuilEventListReachesTheDeletionAsTheSdkReadsIt) {
    nqd::reset();
    win::DeviceEventInfo cloud;
    cloud.eventId = 100000;
    cloud.isCloudEvent = true;
    // Longer than the field: 63 of the 70 characters are kept, because the last byte is needed for
    // the NUL. Reading an SDK record is different and accepts all 64 bytes.
    cloud.eid = std::string(70, 'e');
    cloud.createTime = "2024-05-09 10:00:00";
    cloud.customMsg = "m";
    win::DeviceEventInfo local;
    local.eid = "loc";
    stru_QUIL_LIST *list = orvel::toQuilEventList({cloud, local});
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(NQ_DelCloudEvent(5, "DID1", 0, "2024-05-09", list), 0);
    // The caller frees the list after the call. The journal is read only afterwards, so the double
    // must have turned the events into text during the call.
    orvel::freeQuilList(list);
    const auto j = nqd::journal();
    ASSERT_FALSE(j.empty());
    EXPECT_EQ(j.back().function, "NQ_DelCloudEvent");
    // isCloudEvent decides which field receives the id: the first event fills CloudEid, the second
    // LocalEid, and the other field stays empty in each.
    EXPECT_EQ(j.back().args.back(),
              "[{\"EventID\":100000,\"CloudEid\":\"" + std::string(63, 'e') +
                  "\",\"LocalEid\":\"\",\"CreateTime\":\"2024-05-09 10:00:00\",\"CustomMsg\":\"m\"},"
                  "{\"EventID\":0,\"CloudEid\":\"\",\"LocalEid\":\"loc\",\"CreateTime\":\"\",\"CustomMsg\":\"\"}]");
    // No events still gives a real list with a count of 0 and not null, and it has to be freed
    // like any other.
    stru_QUIL_LIST *empty = orvel::toQuilEventList({});
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->uiCount, 0u);
    orvel::freeQuilList(empty);
}

TEST_F(EventConverters, EventHandlersDeliverOnSuccessAndKeepTheNoticeMonitor) {
    std::vector<WCallback<std::vector<win::DeviceEventInfo>>> lists;
    auto &map = WCallbackCenter::instance()->map<std::vector<win::DeviceEventInfo>>();
    for (int id : {901, 902}) {
        map.addCallback(id, WCallbackInterface<std::vector<win::DeviceEventInfo>>(
                                [&](WCallback<std::vector<win::DeviceEventInfo>> r) { lists.push_back(r); }));
    }
    SdkHeap heap;
    stru_QUIL_LIST *events = EventWithPictures(heap);
    orvel::handlers::OnEventListAnswer(901, events, 0);
    // The same events arrive with a failure code. The code is passed on, but the data stays empty,
    // so a caller cannot take the events of a failed request for a result.
    orvel::handlers::OnEventListAnswer(902, events, 5001);
    orvel::handlers::OnEventListAnswer(901, events, 0);  // erased after the first
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].data.size(), 1u);
    EXPECT_EQ(lists[1].code, 5001);
    EXPECT_TRUE(lists[1].data.empty());

    std::vector<WEventNoticeCallback> notices;
    auto &nmap = WCallbackCenter::instance()->map<WEventNoticeCallback>();
    nmap.addCallback(-103, WCallbackInterface<WEventNoticeCallback>(
                               [&](WCallback<WEventNoticeCallback> r) { notices.push_back(r.data); }));
    // The list's head node points to its record through pvOwner, which gives the handler an event
    // in the SDK's own layout.
    const auto *first = static_cast<const stru_EVENT_NODE *>(events->pstruHead->pvOwner);
    orvel::handlers::OnEventNotice("NVR1_3", first);
    orvel::handlers::OnEventNotice(nullptr, nullptr);
    // The monitor is still registered after two notices. It has to be removed here, because the
    // map outlives this test and the function refers to the local vector.
    nmap.remove(-103);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].deviceId, "NVR1_3");
    EXPECT_EQ(notices[0].event.eid, "c1");
    // A notice with neither a device id nor an event is still delivered, with an empty device id.
    EXPECT_EQ(notices[1].deviceId, "");
}

}  // namespace
