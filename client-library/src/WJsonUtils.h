// JSON conversions of device features.
#ifndef WJSONUTILS_H
#define WJSONUTILS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "WDeviceRecords.h"
#include "WFeatureRecords.h"
#include "WProductRecords.h"

struct AlarmPropCache;

class WJsonUtils {
public:
    // Joins the record's cfgJson with a configuration-item template into display items: fills `provider` from the
    // configuration, `providerName` from the template and appends one item per template item, in template order.
    // true when the items were built (also none); false when nothing or only part could be filled: an empty text, a
    // text that does not parse (logged), a provider mismatch, an "itemList" that is no array, or a member of the wrong
    // JSON type (an array or object where a text is read, an item or document that is no object). What was filled
    // before such a fault stays. Never throws; no state; any thread.
    static bool jsonToCfgItems(const std::string &templateJson, WIN_Product::ProductCfgInfo &info);

    // Feature documents: the "Prop" and "Buss" texts of a device's AI/IoT entries and the outputs of its policies.
    //
    // Builders write compact JSON (the light output alone indented), members in ascending byte order of their keys,
    // every scalar a JSON string (flags "0" or "1"), non-ASCII as lower-case \u escapes, and one line feed after the
    // document. They cannot fail.
    //
    // Parsers work on a copy and store it only when the whole text was read: false, with the output untouched, for
    // a text that is no JSON, a document that is neither an object nor null, a member read as a number that is none
    // (no leading digits, a bool, an array or object, beyond 32 bits) or a member read as text that is an array or an
    // object. The document null is true and changes nothing; absent and null members change nothing. Numbers are
    // read from the member's text form: white space, a sign, digits up to the first other character ("7ab" is 7,
    // "1.9" and 1.9 are 1). Nothing is logged; no state; any thread.
    static bool jsonToMotionProp(const std::string &text, std::map<std::string, win::AlarmMotionProp> &props);
    static std::string motionPropToJson(const std::map<std::string, win::AlarmMotionProp> &props);
    static bool jsonToSoundOutputProp(const std::string &text, win::PolicySoundOutputProp &prop);
    static std::string soundOutputPropToJson(const win::PolicySoundOutputProp &prop);
    static bool jsonToLightOutputProp(const std::string &text, win::PolicyAlarmLightOutputProp &prop);
    static std::string lightOutputPropToJson(const win::PolicyAlarmLightOutputProp &prop);
    static bool jsonToCruiseParam(const std::string &text, win::PolicyCruiseParam &param);
    static std::string cruiseParamToJson(const win::PolicyCruiseParam &param);
    static bool jsonToRecordParam(const std::string &text, PolicyRecordParam &param);
    // "Schedule" periods are appended to those held (a missing member or a non-object element reads as 0); "Action"
    // elements set the output of their positive "AIIoTType" to the compact text of "OutPut" (empty without one) and
    // are dropped without a positive type or when they are no object.
    static bool jsonToCarDetectionPolicy(const std::string &text, CarDetectionPolicyInfo &policy);
    // A document holding both "DetectAreaStatus" and an array "DetectAreaList" keeps them in the record.
    // policyType 1029 adds "DetectAreaStatus" and "DetectAreaList": those the record kept, else "0" and an empty
    // list. An output text that is no JSON is written without "OutPut".
    static std::string carDetectionPolicyToJson(const CarDetectionPolicyInfo &policy, int32_t policyType);
    // "Motion", "Human" or "Face"; "" for any other value.
    static std::string eventTypeName(win::DeviceEventType type);
    // The known event types the cache names ("Face", "Human", "Motion"), in the order of their names.
    static std::vector<win::DeviceEventType> toEventTypeList(const AlarmPropCache &cache);

    // Device-setting documents. An empty map gives "null" (a camera list {"CamList":null}).
    static std::string mapToJson(const std::map<std::string, std::string> &values);
    static std::string voltageToJson(const std::map<int32_t, int32_t> &scanFrequencies);
    // Coordinates as fixed-point text with six digits, cut after the fourth ("0.5000"), the same in every locale.
    static std::string privacyMaskToJson(const std::map<int32_t, win::PrivacyMaskInfo> &masks);
    static std::string whdrModeToJson(const std::map<int32_t, int32_t> &modes);
    // "Module" is left out when the name is empty.
    static std::string robotCtrlToJson(int32_t ctrlType, const std::string &module);
    // "curModeId" wins over "CurModeId"; modes are appended, each read from its own members only (missing ones 0 or
    // empty).
    static bool jsonToLampModes(const std::string &text, LampModeSettings &settings);
    static std::string lampModesToJson(const LampModeSettings &settings);
};

#endif
