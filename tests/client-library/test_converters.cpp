// The SDK record converters: one table per family, records built the way the SDK lays them out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "WConverters.h"
#include "sdk_lists.h"

namespace {

using orvtest::SdkHeap;
using orvtest::SetText;

// Value-initialised, so whatever is not set here stays zero. The name follows the id, so Lens(12,
// ...) is called "lens12", and only a caller that wants an unused lens passes the last argument.
stru_CFG_LENS_NODE Lens(int id, int type, double focal, double min, double max, uint32_t used = 1) {
    stru_CFG_LENS_NODE lens{};
    lens.uiUsed = used;
    lens.LenID = id;
    lens.LensType = type;
    lens.LenFocalLenth = focal;
    lens.MinLenFocalLenth = min;
    lens.MaxLenFocalLenth = max;
    SetText(lens.LenName, "lens" + std::to_string(id));
    return lens;
}

// Runs toLensPropInfo over a table of lens lists. Zoom values are expected from the lens only
// where a single lens has kind 1; in the other cases both fall back to the camera's own
// CurZoomValue. A single type 1 lens is kind 1 when its focal range is open (4 to 12) and kind 0
// when it is closed (4 to 4).
TEST(Converters, LensKindAndZoomValues) {
    struct Case {
        const char *name;
        std::vector<stru_CFG_LENS_NODE> lenses;
        // Expected lensKind: 0 for no lens or a fixed one, 1 for a zoom lens, 2 for two lenses
        // whatever their type, 3 for a single lens of type 3.
        int kind;
        double maxZoom;
        double curZoom;
    };
    // Differs from every focal length in the table, so a zoom value of 2.5 can only have come from
    // the camera record.
    const double cur = 2.5;
    const std::vector<Case> cases = {
        {"no lens", {}, 0, cur, cur},
        {"one fixed lens", {Lens(1, 1, 4, 4, 4)}, 0, cur, cur},
        {"one lens of type 3", {Lens(1, 3, 4, 2, 8)}, 3, cur, cur},
        {"one zoom lens", {Lens(1, 1, 6, 4, 12)}, 1, 12, 6},
        {"two lenses", {Lens(1, 3, 4, 4, 4), Lens(2, 3, 8, 8, 8)}, 2, cur, cur},
        {"an unused lens counts", {Lens(1, 1, 4, 4, 4), Lens(2, 1, 8, 8, 8, 0)}, 2, cur, cur},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new heap per case keeps the lenses of one case out of the next.
        SdkHeap heap;
        stru_CFG_CAMERA_NODE proto{};
        proto.CurrentLenID = 2;
        proto.MaxLenCount = 3;
        proto.AutoFlag = 1;
        proto.DefaultLenId = 1;
        proto.ZoomAbility = 7;
        proto.RectifyAbility = 9;
        proto.CurZoomValue = cur;
        stru_CFG_CAMERA_NODE *camera = heap.record(proto);
        // Lenses go onto the record that heap.record returned, because that is the one handed to
        // the converter, not proto.
        for (const auto &lens : c.lenses) {
            heap.add(&camera->struLensList, lens);
        }
        win::LensPropInfo info = orvel::toLensPropInfo(camera);
        // Released before the checks, so the result has to hold its own strings and lists and may
        // not lean on the records. The other converter tests keep the same order.
        heap.release();
        EXPECT_EQ(info.lensKind, c.kind);
        EXPECT_DOUBLE_EQ(info.maxZoomValue, c.maxZoom);
        EXPECT_DOUBLE_EQ(info.curZoomValue, c.curZoom);
        // Holds for the unused lens too: that case adds two lenses, one with uiUsed 0, and expects
        // two back.
        EXPECT_EQ(info.lensList.size(), c.lenses.size());
        EXPECT_EQ(info.curLenId, 2);
        EXPECT_EQ(info.maxLenCount, 3);
        EXPECT_TRUE(info.autoFlag);
        EXPECT_EQ(info.defaultLenId, 1);
        EXPECT_EQ(info.zoomAbility, 7);
        EXPECT_EQ(info.rectifyAbility, 9);
    }
    // A null camera is valid input and gives an empty result with kind 0.
    win::LensPropInfo none = orvel::toLensPropInfo(nullptr);
    EXPECT_EQ(none.lensKind, 0);
    EXPECT_FALSE(none.autoFlag);
    EXPECT_TRUE(none.lensList.empty());
}

// Feeds three lists in a scrambled order and expects each back in ascending order of lens id,
// preset id and channel number.
TEST(Converters, ListsComeOutSorted) {
    SdkHeap heap;
    stru_QUIL_LIST *lenses = heap.list();
    for (double focal : {12.0, 4.0, 8.0}) {
        // Id and focal length rise together (4, 8, 12), so the expected order is the same by
        // either of them.
        heap.add(lenses, Lens(static_cast<int>(focal), 1, focal, focal, focal));
    }
    stru_QUIL_LIST *presets = heap.list();
    for (uint32_t id : {5u, 2u, 9u, 1u}) {
        stru_CFG_PRESET_NODE p{};
        // Preset 9 is the only one marked unused, so four records go in and 1, 2, 5 come out.
        p.ucUsed = id == 9 ? 0 : 1;
        p.PresetId = id;
        // The letter is derived from the id: preset 5 gets 40 times 'f', and the check below
        // expects 31 of them back.
        SetText(p.Name, std::string(40, static_cast<char>('a' + id)));  // longer than the field
        SetText(p.PicID, "pic" + std::to_string(id));
        heap.add(presets, p);
    }
    stru_QUIL_LIST *channels = heap.list();
    for (int ch : {3, 1}) {
        stru_NQ_NVR_SUBDEV_NODE n{};
        n.ChannelNum = ch;
        // Offset by 10 so that state and channel cannot be mistaken for each other: channel 3 has
        // state 13.
        n.State = 10 + ch;
        SetText(n.DID, "SUB" + std::to_string(ch));
        SetText(n.DevName, "cam" + std::to_string(ch));
        SetText(n.Account, "acc" + std::to_string(ch));
        heap.add(channels, n);
    }
    auto lensList = orvel::toLensList(lenses);
    auto presetList = orvel::toPresetList(presets);
    auto channelList = orvel::toNvrSubDeviceList(channels);
    heap.release();

    ASSERT_EQ(lensList.size(), 3u);
    EXPECT_EQ(lensList[0].lenId, 4);
    EXPECT_EQ(lensList[1].lenId, 8);
    EXPECT_EQ(lensList[2].lenId, 12);
    EXPECT_EQ(lensList[2].lenName, "lens12");

    ASSERT_EQ(presetList.size(), 3u);
    EXPECT_EQ(presetList[0].presetId, 1);
    EXPECT_EQ(presetList[1].presetId, 2);
    EXPECT_EQ(presetList[2].presetId, 5);
    EXPECT_EQ(presetList[2].name, std::string(31, 'f'));
    EXPECT_EQ(presetList[2].picId, "pic5");

    ASSERT_EQ(channelList.size(), 2u);
    EXPECT_EQ(channelList[0].channel, 1);
    EXPECT_EQ(channelList[1].channel, 3);
    const win::DeviceBriefInfo &c3 = channelList[1];
    // Neither flag is set on the node above; the converter is expected to mark a listed sub-device
    // as both by itself.
    EXPECT_TRUE(c3.isSubDevice);
    EXPECT_TRUE(c3.isUsed);
    EXPECT_EQ(c3.status, 13);
    EXPECT_EQ(c3.deviceId, "SUB3");
    EXPECT_EQ(c3.deviceName, "cam3");
    EXPECT_EQ(c3.ownerId, "acc3");
    // The node is given no value for this field or for the texts checked next, so they must come
    // out as zero and empty rather than undefined.
    EXPECT_EQ(c3.awakeAbility, 0);
    EXPECT_TRUE(c3.groupId.empty() && c3.license.empty() && c3.jt.empty() && c3.offLineTime.empty());
}

// The text pointer is stored as it is, so the text must stay alive until the list has been
// converted. Capacity is passed separately because it limits the read and need not match the
// text's length.
stru_CFG_ACTION_NODE Action(uint32_t used, uint32_t type, uint64_t id, char *text, uint32_t capacity) {
    stru_CFG_ACTION_NODE a{};
    a.uiUsed = used;
    a.AIIoTType = type;
    a.AIIoTID = id;
    a.OutPut = text;
    a.uiOutPutLen = capacity;
    return a;
}

// Covers the nested lists and shows that the used flag is not treated alike everywhere: unused
// cruises, cruise points, actions, fences and regions are dropped, while the points of a privacy
// region are all kept.
TEST(Converters, CruisesScenesFencesAndPrivacy) {
    SdkHeap heap;
    // Needs more than 32 bits: the value is 1099511627783, and a cut to 32 bits would leave 7.
    const uint64_t bigId = (1ULL << 40) + 7;
    stru_QUIL_LIST *cruises = heap.list();
    // All zero, so ucUsed is 0. Placed first, it must be skipped for cruiseList[0] to be the tour.
    stru_CFG_CRUISE_NODE unused{};
    heap.add(cruises, unused);
    stru_CFG_CRUISE_NODE proto{};
    proto.ucUsed = 1;
    SetText(proto.Name, "tour");
    proto.OpenFlag = 1;
    proto.CruiseID = 4;
    proto.CriuseType = 2;
    proto.Speed = 5;
    proto.AutoHome = 1;
    // The points and actions below are added through the returned pointer, since the record in the
    // list is separate from proto.
    stru_CFG_CRUISE_NODE *cruise = heap.add(cruises, proto);
    // Preset 4 is unused, and the rest must keep the order of the list: 3, 4, 1 becomes {3, 1}.
    // Unlike the preset list, a tour is not sorted, because its order is the route.
    for (uint32_t id : {3u, 4u, 1u}) {
        stru_CFG_CRUISE_POINT_NODE p{};
        p.uiUsed = id == 4 ? 0 : 1;
        p.PresetID = id;
        heap.add(&cruise->struPointList, p);
    }
    // Capacity 64 is larger than the text, so here the read must stop at the NUL and not at the
    // capacity.
    heap.add(&cruise->struActionList, Action(1, 1009, bigId, heap.mutableText("{\"a\":1}"), 64));
    // The only unused action of the four, which is why three outputs are expected and "abcdef" is
    // found at index 1.
    heap.add(&cruise->struActionList, Action(0, 1030, 1, heap.mutableText("{}"), 8));
    heap.add(&cruise->struActionList, Action(1, 1013, 2, heap.mutableText("abcdef"), 3));  // capacity 3, no NUL in it
    // No text at all: the action is still listed, with an empty output.
    heap.add(&cruise->struActionList, Action(1, 1030, 3, nullptr, 0));

    stru_QUIL_LIST *scenes = heap.list();
    stru_CFG_SCENE_NODE sceneProto{};
    sceneProto.uiUsed = 1;
    sceneProto.SceneID = 6;
    SetText(sceneProto.SceneName, "night");
    stru_CFG_SCENE_NODE *scene = heap.add(scenes, sceneProto);
    heap.add(&scene->struActionList, Action(1, 1009, 11, heap.mutableText("x"), 2));
    stru_QUIL_LIST *fences = heap.list();
    stru_CFG_POLICY_FENCE_NODE fence{};
    fence.uiUsed = 1;
    fence.FenceID = 8;
    heap.add(fences, fence);
    // The same local is added again with another flag. This works only because heap.add takes a
    // copy; otherwise the first fence would turn unused as well.
    fence.uiUsed = 0;
    heap.add(fences, fence);

    stru_QUIL_LIST *regions = heap.list();
    stru_CFG_PRIVACY_REGION_NODE regionProto{};
    regionProto.uiUsed = 1;
    regionProto.RegionID = 2;
    stru_CFG_PRIVACY_REGION_NODE *region = heap.add(regions, regionProto);
    for (int i = 0; i < 3; ++i) {
        stru_CFG_PRIVACY_POINT_NODE p{};
        // The middle point has uiUsed 0 yet three points are expected. Dropping it would change
        // the outline of the region.
        p.uiUsed = i == 1 ? 0 : 1;  // every point of a region is taken
        p.x = 0.1 * i;
        p.y = 0.2 * i;
        heap.add(&region->struPointList, p);
    }
    // The used flag does count for the region itself, so this second one must not appear.
    regionProto.uiUsed = 0;
    heap.add(regions, regionProto);

    auto cruiseList = orvel::toCruiseList(cruises);
    auto sceneList = orvel::toPolicySceneList(scenes);
    auto fenceList = orvel::toPolicyFenceList(fences);
    auto privacy = orvel::toPrivacyMaskInfo(regions);
    heap.release();

    ASSERT_EQ(cruiseList.size(), 1u);
    const win::CruiseNode &c = cruiseList[0];
    EXPECT_EQ(c.name, "tour");
    EXPECT_EQ(c.openFlag, 1);
    EXPECT_EQ(c.extValue, 0);
    EXPECT_EQ(c.cruiseId, 4);
    EXPECT_EQ(c.cruiseType, 2);
    EXPECT_EQ(c.speed, 5);
    EXPECT_EQ(c.autoHome, 1);
    EXPECT_EQ(c.presetIdList, (std::vector<int>{3, 1}));
    ASSERT_EQ(c.outputList.size(), 3u);
    EXPECT_EQ(c.outputList[0].aiIotType, 1009);
    // The record holds the id unsigned and the result holds it signed, hence the cast; the value
    // fits in both.
    EXPECT_EQ(c.outputList[0].aiIotId, static_cast<int64_t>(bigId));
    EXPECT_EQ(c.outputList[0].output, "{\"a\":1}");
    EXPECT_EQ(c.outputList[1].output, "abc") << "read no further than the text's capacity";
    EXPECT_EQ(c.outputList[2].output, "");

    ASSERT_EQ(sceneList.size(), 1u);
    EXPECT_EQ(sceneList[0].sceneId, 6);
    EXPECT_EQ(sceneList[0].sceneName, "night");
    ASSERT_EQ(sceneList[0].actions.size(), 1u);
    EXPECT_EQ(sceneList[0].actions[0].aiIotId, 11);

    ASSERT_EQ(fenceList.size(), 1u);
    EXPECT_EQ(fenceList[0].fenceId, 8);
    EXPECT_EQ(fenceList[0].reserved, 0);
    EXPECT_TRUE(fenceList[0].points.empty());

    ASSERT_EQ(privacy.regions.size(), 1u);
    EXPECT_EQ(privacy.regions[0].regionId, 2);
    ASSERT_EQ(privacy.regions[0].points.size(), 3u);
    // The last of the three points, i = 2: x = 0.1 * 2 and y = 0.2 * 2.
    EXPECT_DOUBLE_EQ(privacy.regions[0].points[2].x, 0.2);
    EXPECT_DOUBLE_EQ(privacy.regions[0].points[2].y, 0.4);
}

// Checks texts at the edge of their fields and the flag that widens the event list. Both event
// lists are converted from the same records, so only the flag can make them differ.
TEST(Converters, SimSlotsEventTypesAndTexts) {
    SdkHeap heap;
    stru_QUIL_LIST *sims = heap.list();
    stru_NQ_SIMSLOT_NODE sim{};
    sim.SimSlotId = 1;
    SetText(sim.IMSI, "460001234567890");
    // Too long on purpose: 40 digits go in and 31 are expected back, while the 15 digits of the
    // IMSI come through whole.
    SetText(sim.ICCID, std::string(40, '8'));
    heap.add(sims, sim);
    sim.SimSlotId = 2;
    heap.add(sims, sim);

    stru_QUIL_LIST *events = heap.list();
    for (uint32_t id : {100000u, 100002u, 100001u}) {
        stru_CFG_ALG_EVENT_NODE e{};
        // Event 100001 is unused and must be missing from both results. Event 100002 is used but
        // expected only when the second argument is true, so the sizes are 1 and 2.
        e.uiUsed = id == 100001 ? 0 : 1;
        e.EventID = id;
        e.AIIoTType = 1000;
        e.OpenFlag = id == 100000 ? 1 : 0;
        // Event 100002 keeps a null name, which must turn into an empty string.
        e.Name = id == 100000 ? heap.mutableText("Motion") : nullptr;
        heap.add(events, e);
    }

    stru_QUIL_LIST *dates = heap.list();
    stru_CMD_DATE_NODE date{};
    SetText(date.acDate, "2024-05-01");
    heap.add(dates, date);
    memset(date.acDate, 'x', sizeof(date.acDate));  // a text that fills its field, no NUL
    heap.add(dates, date);

    auto simList = orvel::toSimCardInfoList(sims);
    auto noFace = orvel::toDeviceEventTypeInfoList(events, false);
    auto withFace = orvel::toDeviceEventTypeInfoList(events, true);
    auto texts = orvel::toStringList(dates);
    heap.release();

    ASSERT_EQ(simList.size(), 2u);
    EXPECT_EQ(simList[1].simSlotId, 2);
    EXPECT_EQ(simList[0].imsi, "460001234567890");
    EXPECT_EQ(simList[0].iccid, std::string(31, '8'));

    ASSERT_EQ(noFace.size(), 1u);
    EXPECT_EQ(noFace[0].eventId, 100000);
    EXPECT_TRUE(noFace[0].used);
    EXPECT_TRUE(noFace[0].openFlag);
    EXPECT_EQ(noFace[0].aiIotType, 1000);
    EXPECT_EQ(noFace[0].name, "Motion");
    ASSERT_EQ(withFace.size(), 2u);
    EXPECT_EQ(withFace[1].eventId, 100002);
    EXPECT_EQ(withFace[1].name, "");

    // The second text has no NUL, so the field's 16 bytes are the only thing that ends it.
    EXPECT_EQ(texts, (std::vector<std::string>{"2024-05-01", std::string(16, 'x')}));
    EXPECT_TRUE(orvel::toStringList(nullptr).empty());
    EXPECT_TRUE(orvel::toSimCardInfoList(nullptr).empty());
}

// Packages (every event id; only devices marked used), work orders (percent not carried), a detail with its float
// widened and its flags, a SIM list with only the id, licence batches.
TEST(Converters, PackagesAndProductionRecords) {
    SdkHeap heap;
    stru_QUIL_LIST *packages = heap.list();
    stru_NQ_PACKAGE_NODE pkg{};
    pkg.iStatus = 1;
    pkg.iPackageType = 3;
    pkg.iPoId = 9;
    SetText(pkg.acPackageName, "Cloud 7");
    SetText(pkg.acOrderId, std::string(40, 'o'));
    SetText(pkg.acExpireTime, "2030-01-01");
    heap.add(packages, pkg);
    // Status 2 on one package is enough for hasStatus2Package. The first package was copied on add
    // and keeps status 1.
    pkg.iStatus = 2;
    stru_NQ_PACKAGE_NODE *second = heap.add(packages, pkg);
    // Events and devices go to the second package only; the first must come out with both lists
    // empty.
    for (int id : {100000, 100001}) {
        stru_NQ_PACKAGE_EVENT_NODE e{};
        e.iEventId = id;
        heap.add(&second->struEventList, e);
    }
    for (uint32_t used : {1u, 0u, 1u}) {
        stru_NQ_PACKAGE_DEVICE_NODE d{};
        d.uiUsed = used;
        // The number is the list's count before the add, and unused devices are counted too. The
        // three rounds give "D0", "gone" and "D2", so the expected ids are D0 and D2, with no D1.
        SetText(d.acDid, used != 0 ? "D" + std::to_string(second->struDeviceList.uiCount) : "gone");
        heap.add(&second->struDeviceList, d);
    }

    stru_QUIL_LIST *orders = heap.list();
    stru_NQ_WORK_ORDER_NODE order{};
    order.iWorkOrderPercent = 50;
    order.iWorkOrderTotalNumber = 1000;
    order.iCTEIPrintCnt = 7;
    order.iNetAccessType = 2;
    SetText(order.acWorkOrderID, "W1");
    SetText(order.acWorkOrderName, "名字");
    heap.add(orders, order);

    stru_NQ_WORK_ORDER_INFO info{};
    // A float 0.1 widened to double is not the double 0.1, so the check compares with
    // static_cast<double>(0.1f).
    info.fTriggerVal = 0.1f;
    // 5 rather than 1, to show that the flag is true for a value other than 1.
    info.iAlert = 5;
    info.iOtaCheckUpgrade = 1;
    info.iSpendTime = 42;
    SetText(info.acLabelURL, "https://l/x");
    SetText(info.acCompanyName, std::string(300, 'c'));
    for (int autoFlag : {1, 0}) {
        stru_NQ_TEST_ITEM_NODE t{};
        // The result states the opposite, manual: iAuto 1 gives manual false, and iAuto 0 gives
        // true. The test numbers become 11 and 10.
        t.iAuto = autoFlag;
        t.iTestNo = 10 + autoFlag;
        t.iBurnCheckable = autoFlag;
        SetText(t.acTestName, autoFlag ? "auto" : "hand");
        heap.add(&info.struTestItems, t);
    }
    stru_NQ_SIMCARD_NODE card{};
    SetText(card.acSimId, "89860");
    heap.add(&info.struSimCards, card);
    // Recorded only after the test items and SIM cards were hung on the local, so the record takes
    // over lists that are already filled.
    stru_NQ_WORK_ORDER_INFO *detail = heap.record(info);

    stru_QUIL_LIST *batches = heap.list();
    stru_NQ_CTEI_BATCH_NODE batch{};
    SetText(batch.acCreatTime, "2024-05-01 08:00:00");
    stru_NQ_CTEI_BATCH_NODE *b = heap.add(batches, batch);
    for (const char *code : {"C1", "C2"}) {
        stru_NQ_CTEI_NODE c{};
        SetText(c.acCTEI, code);
        heap.add(&b->struCteiList, c);
    }

    auto pk = orvel::toDevicePackageList(packages);
    auto ol = orvel::toProductOrderList(orders);
    auto oi = orvel::toProductOrderInfo(detail);
    // Converts the list embedded in the detail, the same one that toProductOrderInfo has already
    // read; converting must leave the records unchanged.
    auto sims = orvel::toSimCardList(&detail->struSimCards);
    auto pages = orvel::toPrintedLicenseList(batches);
    heap.release();

    EXPECT_TRUE(pk.hasStatus2Package);
    EXPECT_FALSE(pk.autoPayStatus || pk.dayExpireFlag || pk.eventExpireFlag) << "the handler's flags";
    ASSERT_EQ(pk.packages.size(), 2u);
    EXPECT_EQ(pk.packages[0].status, 1);
    EXPECT_EQ(pk.packages[0].packageType, 3);
    EXPECT_EQ(pk.packages[0].poId, 9);
    EXPECT_EQ(pk.packages[0].packageName, "Cloud 7");
    // 40 characters went in and 35 are expected back.
    EXPECT_EQ(pk.packages[0].orderId, std::string(35, 'o'));
    EXPECT_TRUE(pk.packages[0].eventIdList.empty() && pk.packages[0].deviceList.empty());
    EXPECT_EQ(pk.packages[1].eventIdList, (std::vector<int>{100000, 100001}));
    ASSERT_EQ(pk.packages[1].deviceList.size(), 2u);
    EXPECT_EQ(pk.packages[1].deviceList[0].deviceId, "D0");
    EXPECT_EQ(pk.packages[1].deviceList[1].deviceId, "D2");
    EXPECT_EQ(pk.packages[1].deviceList[1].value, 0);

    ASSERT_EQ(ol.size(), 1u);
    EXPECT_EQ(ol[0].totalNumber, 1000);
    EXPECT_EQ(ol[0].cteiPrintCount, 7);
    EXPECT_EQ(ol[0].netAccessType, 2);
    EXPECT_EQ(ol[0].workOrderId, "W1");
    EXPECT_EQ(ol[0].workOrderName, "名字");

    EXPECT_TRUE(oi.reserveText.empty());
    EXPECT_EQ(oi.triggerVal, static_cast<double>(0.1f));
    EXPECT_TRUE(oi.alert);
    EXPECT_TRUE(oi.otaCheckUpgrade);
    EXPECT_EQ(oi.spendTime, 42);
    EXPECT_EQ(oi.labelUrl, "https://l/x");
    EXPECT_EQ(oi.companyName, std::string(255, 'c'));
    ASSERT_EQ(oi.testItems.size(), 2u);
    EXPECT_FALSE(oi.testItems[0].manual);
    EXPECT_TRUE(oi.testItems[0].burnCheckable);
    EXPECT_EQ(oi.testItems[0].testName, "auto");
    EXPECT_TRUE(oi.testItems[1].manual);
    EXPECT_EQ(oi.testItems[1].testNo, 10);
    ASSERT_EQ(oi.simCards.size(), 1u);
    EXPECT_EQ(oi.simCards[0].iccid, "89860");
    EXPECT_TRUE(oi.simCards[0].imsi.empty());
    EXPECT_EQ(sims.size(), 1u);

    // A null detail gives zero values and empty lists, like the null camera.
    const auto none = orvel::toProductOrderInfo(nullptr);
    EXPECT_EQ(none.triggerVal, 0.0);
    EXPECT_FALSE(none.alert);
    EXPECT_TRUE(none.testItems.empty());

    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].createTime, "2024-05-01 08:00:00");
    EXPECT_EQ(pages[0].licenseCodes, (std::vector<std::string>{"C1", "C2"}));
    EXPECT_TRUE(orvel::toDevicePackageList(nullptr).packages.empty());
}

// Checks three unrelated converters, among them the rule for which field of a sound file supplies
// its name and which its id.
TEST(Converters, UserCardAlbumAndSoundFiles) {
    SdkHeap heap;
    stru_NQ_USER_VCARD cardProto{};
    // A number in the record but a bool in the result; 2 is expected to read as married.
    cardProto.uiMarry = 2;
    cardProto.uiSex = 1;
    SetText(cardProto.acMobile, "13800000000");
    SetText(cardProto.acEmail, "a@b.c");
    SetText(cardProto.acProvice, "prov");
    SetText(cardProto.acPhotoProfile, "https://x/y.jpg");
    memset(cardProto.acNickName, 'n', sizeof(cardProto.acNickName));  // fills the field, no NUL
    const stru_NQ_USER_VCARD *card = heap.record(cardProto);

    stru_QUIL_LIST *days = heap.list();
    stru_NQ_AIBUM_DAY_NODE dayProto{};
    SetText(dayProto.Date, "2024-05-02");
    SetText(dayProto.FileID, "v1");
    SetText(dayProto.DownloadURL, "http://v");
    SetText(dayProto.IConDownURL, "http://i");
    dayProto.Duration = 30;
    dayProto.PicTotalCnt = 2;
    // The pictures hang on a pointer, not on an embedded list, so a list must exist before any
    // picture can be added. The copy in days shares this pointer.
    dayProto.pstruPictures = heap.list();
    stru_NQ_AIBUM_DAY_NODE *day = heap.add(days, dayProto);
    for (const char *id : {"p1", "p2"}) {
        stru_NQ_AIBUM_PIC_NODE pic{};
        SetText(pic.FileID, id);
        SetText(pic.StartTime, "08:00:00");
        SetText(pic.DownloadURL, std::string("http://") + id);
        heap.add(day->pstruPictures, pic);
    }

    stru_QUIL_LIST *sounds = heap.list();
    // Three shapes of sound file. With a FileID, Name and FileID are taken as they are. With only
    // FileContent, that text becomes the name and Name becomes the id: "Door bell" with id
    // "door.wav". With Name alone, it serves as both.
    stru_NQ_SOUND_FILE_NODE cloud{};
    SetText(cloud.FileID, "f1");
    SetText(cloud.Name, "bark");
    heap.add(sounds, cloud);
    stru_NQ_SOUND_FILE_NODE device{};
    SetText(device.Name, "door.wav");
    SetText(device.FileContent, "Door bell");
    heap.add(sounds, device);
    stru_NQ_SOUND_FILE_NODE named{};
    SetText(named.Name, "alarm.wav");
    heap.add(sounds, named);

    win::UserVcardInfo info = orvel::toUserVcardInfo(card);
    auto album = orvel::toAlbumVideoList(days);
    auto files = orvel::toSoundFileList(sounds);
    heap.release();

    EXPECT_TRUE(info.married);
    EXPECT_EQ(info.sex, 1);
    EXPECT_EQ(info.mobile, "13800000000");
    EXPECT_EQ(info.email, "a@b.c");
    EXPECT_EQ(info.province, "prov");
    EXPECT_EQ(info.photoProfile, "https://x/y.jpg");
    EXPECT_EQ(info.nickname, std::string(256, 'n')) << "bounded by the field";
    EXPECT_TRUE(orvel::toUserVcardInfo(nullptr).nickname.empty());

    ASSERT_EQ(album.size(), 1u);
    EXPECT_EQ(album[0].date, "2024-05-02");
    EXPECT_EQ(album[0].fileId, "v1");
    EXPECT_EQ(album[0].downloadUrl, "http://v");
    EXPECT_EQ(album[0].iconDownloadUrl, "http://i");
    EXPECT_EQ(album[0].duration, 30);
    EXPECT_EQ(album[0].picTotalCount, 2);
    ASSERT_EQ(album[0].pictureList.size(), 2u);
    EXPECT_EQ(album[0].pictureList[1].fileId, "p2");
    EXPECT_EQ(album[0].pictureList[1].startTime, "08:00:00");
    EXPECT_EQ(album[0].pictureList[1].downloadUrl, "http://p2");

    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name, "bark");
    EXPECT_EQ(files[0].fileId, "f1");
    EXPECT_EQ(files[1].name, "Door bell");
    EXPECT_EQ(files[1].fileId, "door.wav");
    EXPECT_EQ(files[2].name, "alarm.wav");
    EXPECT_EQ(files[2].fileId, "alarm.wav");
}

// TZ belongs to the whole process, so the test pins it to UTC for fixed expected texts and then
// puts back what it found.
TEST(Converters, TimeToStringIsLocalTime) {
    const char *old = getenv("TZ");
    // Copied because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    std::string saved = old != nullptr ? old : "";
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ; not every local time function reads it again by
    // itself.
    tzset();
    EXPECT_EQ(orvel::timeToString(0), "1970-01-01 00:00:00");
    // 1714521600 is midnight UTC on that day, and the remaining 30600 seconds are 8 hours and 30
    // minutes.
    EXPECT_EQ(orvel::timeToString(1714552200), "2024-05-01 08:30:00");
    // An unset TZ and an empty one are different settings, so a variable that did not exist is
    // removed rather than set to "".
    if (old != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

// Built as the library builds lists for the SDK: calloc'd records, freed by the release calls. The ASan run's leak
// check tells whether anything stays behind.
template <typename R>
R *Calloc(stru_QUIL_LIST *list) {
    // Zeroed memory also makes the lists embedded in a record empty, so records can be added to
    // them without further setup.
    R *rec = static_cast<R *>(calloc(1, sizeof(R)));
    auto *link = reinterpret_cast<stru_QUIL_LIST_NODE *>(&rec->struNode);
    Quil_list_NodeInit(link, rec);
    // A null list leaves the record unlinked, for a record that is released on its own.
    if (list != nullptr) {
        Quil_List_NodeAddTail(list, link);
    }
    return rec;
}

// Builds structures of different depth and hands each to its release call. A wrong free shows up
// as a crash or sanitizer report, a forgotten one only in the leak check.
TEST(Converters, ReleasingBuiltListsAndPolicies) {
    orvel::freeQuilList(nullptr);
    // A list without records still has its own head to free, and nothing else holds a pointer to
    // it.
    orvel::freeQuilList(static_cast<stru_QUIL_LIST *>(calloc(1, sizeof(stru_QUIL_LIST))));
    auto *built = static_cast<stru_QUIL_LIST *>(calloc(1, sizeof(stru_QUIL_LIST)));
    for (int i = 0; i < 3; ++i) {
        Calloc<stru_CMD_DATE_NODE>(built);
    }
    orvel::freeQuilList(built);

    // Texts the builder keeps in its own strings: the release must not free them.
    static char output[] = "{\"x\":1}";
    auto *policy = static_cast<stru_NQ_AlarmPolicy_Node *>(calloc(1, sizeof(stru_NQ_AlarmPolicy_Node)));
    // Points to static storage, so a free on Prop or OutPut would be an invalid free and not go
    // unnoticed.
    policy->Prop = output;
    for (int e = 0; e < 2; ++e) {
        // The list head is part of the policy, so only the records in it are separate allocations.
        // Each round makes 8: the event, two actions, a scene with two actions, a fence and a
        // trigger. With the policy itself, 17 blocks must be freed.
        auto *event = Calloc<stru_CFG_POLICY_EVENT_NODE>(&policy->struEventList);
        for (int i = 0; i < 2; ++i) {
            Calloc<stru_CFG_ACTION_NODE>(&event->struActionList)->OutPut = output;
        }
        auto *scene = Calloc<stru_CFG_SCENE_NODE>(&event->struSceneList);
        for (int i = 0; i < 2; ++i) {
            Calloc<stru_CFG_ACTION_NODE>(&scene->struActionList)->OutPut = output;
        }
        Calloc<stru_CFG_POLICY_FENCE_NODE>(&event->struFenceList);
        Calloc<stru_CFG_POLICY_TRIGGER_NODE>(&event->struTriggerList);
    }
    orvel::freeAlarmPolicyNode(policy);
    orvel::freeAlarmPolicyNode(nullptr);

    // An event that belongs to no policy; its release call must free the event itself as well as
    // the scene below it.
    auto *event = Calloc<stru_CFG_POLICY_EVENT_NODE>(nullptr);
    Calloc<stru_CFG_SCENE_NODE>(&event->struSceneList);
    orvel::freeAlarmPolicyEventNode(event);
    SUCCEED() << "LeakSanitizer checks what stays";
}

}  // namespace
