// What the device's store may hold that the policy classes must survive: properties and "Buss" texts that are not
// JSON, hold numbers beyond 32 bits or are a megabyte long, ten thousand presets, and names that fill their fields
// without a terminator. Run under ASan and UBSan, where a read past a field or an overflowing conversion fails.
#include <cstring>
#include <string>
#include <vector>

#include "WCarDetectionPolicy.h"
#include "WDevice.h"
#include "WLampLightBuss.h"
#include "WMotionAlarmPolicy.h"
#include "WPtzOption.h"
#include "WTimePolicy.h"
#include "policy_test_util.h"

namespace {

using ptest::Calls;
using ptest::kDev;

class BadInputTest : public ptest::PolicyTest {};

// Every class that reads a text from the device's entries, over one text.
void ReadEverything() {
    WMotionAlarmPolicy motion(kDev);
    motion.setOpenFlag(true);
    motion.setEventOpenFlag(win::Motion, true);
    (void)motion.getSupportEventList();
    (void)motion.getAlarm(win::Motion);
    motion.save({});
    WCarDetectionPolicy car(kDev, 1022);
    (void)car.getScheduleList();
    (void)car.getSoundProp();
    car.save({});
    WCarDetectionPolicy areas(kDev, 1029);
    areas.save({});
    WLampLightBuss lamp(kDev);
    (void)lamp.getDisplayBrightnessProp();
    lamp.save({});
    WTimePolicyRecord record(kDev, 0);
    (void)record.getTimerRecordStreamType();
    WDevice(kDev).setMotionAllDayAlarm({});
}

TEST_F(BadInputTest, TextsOfTheDevicesEntries) {
    const std::string big = "{\"Motion\":{\"Sensitive\":\"5\"},\"pad\":\"" + std::string(1 << 20, 'x') + "\"}";
    const std::vector<std::string> texts = {
        "not json {",
        "",
        "[1,2,3]",
        R"({"Motion":{"Sensitive":"99999999999","Interval":1e40,"Status":"-4294967297","ActiveTime":"18446744073709551616"}})",
        R"({"Status":"4294967296","Sensitive":"-99999999999","Interval":"1e308","Schedule":[{"StartTime":"9e18"}],)"
        R"("DetectAreaStatus":{},"DetectAreaList":[[[[]]]],"Action":[{"AIIoTType":"99999999999","OutPut":"x"}]})",
        R"({"Brightness":"99999999999","ModeList":[{"ModeId":1e300}],"RecordFull":"1e99","StreamID":"-1"})",
        big,
        std::string(1 << 20, '['),
    };
    for (const std::string &text : texts) {
        nqd::reset();
        std::string list;
        for (int type : {1000, 1002, 1022, 1029, 1007}) {
            list += (list.empty() ? "" : ",") + Entry(type, "Prop", text);
            list += "," + Entry(type, "Buss", text);
        }
        InnerIot("{\"struAIIoTList\": [" + list + "]}");
        ReadEverything();
        EXPECT_EQ(Calls("NQ_SetAlarmPolicy").size(), 2u) << text.substr(0, 40);
    }
}

TEST_F(BadInputTest, TenThousandPresetsAndFullFields) {
    std::string all;
    for (int id = 1; id <= 10000; ++id) {
        all += (id > 1 ? "," : "") + std::string("{\"ucUsed\":1,\"PresetId\":") + std::to_string(id) + "}";
    }
    Ptz("{\"SetPresetAbility\": 1, \"struPresetList\": [" + all +
        "], \"struCruiseList\": [{\"ucUsed\": 1, \"CruiseID\": 1, \"struPointList\": [{\"uiUsed\": 1}]}]}");
    // Every text field of the stored records filled to its end.
    stru_NQ_PTZ_PRESET_INFO *info = NQ_GetPtzPresetInfo(kDev);
    ASSERT_NE(info, nullptr);
    stru_QUIL_LIST_ITER it;
    for (void *rec = Quil_ListLoopHead(&info->struPresetList, &it); rec != nullptr;
         rec = Quil_ListLoopNext(&info->struPresetList, &it)) {
        auto *preset = static_cast<stru_CFG_PRESET_NODE *>(rec);
        std::memset(preset->Name, 'n', sizeof preset->Name);
        std::memset(preset->PicID, 'p', sizeof preset->PicID);
    }
    auto *cruise = static_cast<stru_CFG_CRUISE_NODE *>(Quil_ListLoopHead(&info->struCruiseList, &it));
    std::memset(cruise->Name, 'c', sizeof cruise->Name);

    WPtzOption ptz(kDev, 0);
    const std::vector<win::PresetNode> presets = ptz.getPresetList();
    ASSERT_EQ(presets.size(), 10000u);
    EXPECT_EQ(presets[0].name, std::string(32, 'n'));
    EXPECT_EQ(presets[0].picId, std::string(64, 'p'));
    EXPECT_EQ(ptz.createPresetId(), 10001);
    ASSERT_EQ(ptz.getCruiseList().size(), 1u);
    EXPECT_EQ(ptz.getCruiseList()[0].name, std::string(32, 'c'));
    // A full name sent back goes as 31 bytes.
    ptz.addPtzCruise(ptz.getCruiseList()[0], {});
    EXPECT_EQ(Calls("NQ_AddPeerPtzCruise")[0][2]["Name"].asString(), std::string(31, 'c'));
}

}  // namespace
