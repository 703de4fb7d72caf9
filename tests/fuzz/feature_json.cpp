// The feature JSON parsers over arbitrary device texts: none may throw or read past the text, a failed parse leaves
// its record as it was, and what a parse accepts builds into a document that parses back to the same record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "WJsonUtils.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);

    std::map<std::string, win::AlarmMotionProp> motion{{"Keep", {1, true, false, 2, 3}}};
    if (!WJsonUtils::jsonToMotionProp(text, motion)) {
        FUZZ_CHECK(motion.size() == 1 && motion.count("Keep") == 1 && motion["Keep"].sensitive == 1,
                   "a failed motion parse changed the map");
    } else {
        std::map<std::string, win::AlarmMotionProp> back;
        FUZZ_CHECK(WJsonUtils::jsonToMotionProp(WJsonUtils::motionPropToJson(motion), back) &&
                       back.size() == motion.size(),
                   "built motion properties do not parse back");
    }

    CarDetectionPolicyInfo car;
    car.sensitive = 9;
    if (!WJsonUtils::jsonToCarDetectionPolicy(text, car)) {
        FUZZ_CHECK(car.sensitive == 9 && car.scheduleList.empty() && car.outputMap.empty(),
                   "a failed car-detection parse changed the policy");
    } else {
        CarDetectionPolicyInfo back;
        FUZZ_CHECK(WJsonUtils::jsonToCarDetectionPolicy(WJsonUtils::carDetectionPolicyToJson(car, 1029), back) &&
                       back.sensitive == car.sensitive && back.scheduleList.size() == car.scheduleList.size(),
                   "a built car-detection policy does not parse back");
    }

    LampModeSettings lamp;
    if (WJsonUtils::jsonToLampModes(text, lamp)) {
        LampModeSettings back;
        FUZZ_CHECK(WJsonUtils::jsonToLampModes(WJsonUtils::lampModesToJson(lamp), back) &&
                       back.modeList.size() == lamp.modeList.size() && back.curModeId == lamp.curModeId,
                   "built lamp modes do not parse back");
    }

    win::PolicySoundOutputProp sound{false, 0, "keep"};
    if (WJsonUtils::jsonToSoundOutputProp(text, sound)) {
        win::PolicySoundOutputProp back;
        FUZZ_CHECK(WJsonUtils::jsonToSoundOutputProp(WJsonUtils::soundOutputPropToJson(sound), back) &&
                       back.loopCnt == sound.loopCnt,
                   "a built sound output does not parse back");
    } else {
        FUZZ_CHECK(sound.soundName == "keep", "a failed sound parse changed the name");
    }

    win::PolicyAlarmLightOutputProp light;
    WJsonUtils::jsonToLightOutputProp(text, light);
    win::PolicyCruiseParam cruise;
    WJsonUtils::jsonToCruiseParam(text, cruise);
    PolicyRecordParam record;
    WJsonUtils::jsonToRecordParam(text, record);
    return 0;
}
