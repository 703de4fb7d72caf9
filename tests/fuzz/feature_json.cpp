// The feature JSON parsers over arbitrary device texts: none may throw or read past the text, a failed parse leaves
// its record as it was, and what a parse accepts builds into a document that reads back into a record building the
// same text again (texts that are no valid UTF-8 come back with U+FFFD, so the first build is the fixed point).
#include <cstddef>
#include <cstdint>
#include <string>

#include "WJsonUtils.h"
#include "fuzz_util.h"

namespace {

// build(parse(build(r))) == build(r)
template <typename Record, typename Parse, typename Build>
bool Stable(const Record &record, Parse parse, Build build) {
    const std::string text = build(record);
    Record back{};
    return parse(text, back) && build(back) == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);

    std::map<std::string, win::AlarmMotionProp> motion{{"Keep", {1, true, false, 2, 3}}};
    if (!WJsonUtils::jsonToMotionProp(text, motion)) {
        FUZZ_CHECK(motion.size() == 1 && motion.count("Keep") == 1 && motion["Keep"].sensitive == 1,
                   "a failed motion parse changed the map");
    } else {
        FUZZ_CHECK(Stable(motion, WJsonUtils::jsonToMotionProp, WJsonUtils::motionPropToJson),
                   "built motion properties do not read back");
    }

    CarDetectionPolicyInfo car;
    car.sensitive = 9;
    if (!WJsonUtils::jsonToCarDetectionPolicy(text, car)) {
        FUZZ_CHECK(car.sensitive == 9 && car.scheduleList.empty() && car.outputMap.empty(),
                   "a failed car-detection parse changed the policy");
    } else {
        FUZZ_CHECK(Stable(car, WJsonUtils::jsonToCarDetectionPolicy,
                          [](const CarDetectionPolicyInfo &p) { return WJsonUtils::carDetectionPolicyToJson(p, 1029); }),
                   "a built car-detection policy does not read back");
    }

    LampModeSettings lamp;
    if (WJsonUtils::jsonToLampModes(text, lamp)) {
        FUZZ_CHECK(Stable(lamp, WJsonUtils::jsonToLampModes, WJsonUtils::lampModesToJson),
                   "built lamp modes do not read back");
    }

    win::PolicySoundOutputProp sound{false, 0, "keep"};
    if (WJsonUtils::jsonToSoundOutputProp(text, sound)) {
        FUZZ_CHECK(Stable(sound, WJsonUtils::jsonToSoundOutputProp, WJsonUtils::soundOutputPropToJson),
                   "a built sound output does not read back");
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
