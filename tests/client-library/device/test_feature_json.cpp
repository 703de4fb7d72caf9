// The feature JSON codec: builders against the shared table of expected texts, number reading, parser cases, round
// trips, a decimal-comma locale and four threads at once. Every document built here is also written under the build
// tree and judged by judge_json.py when the tests end.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "WJsonUtils.h"
#include "../journal_judge.h"

namespace win {
// Checks WJsonUtils in both directions: builder output is compared byte for byte with
// documents.json, parsers get whole, odd, broken and truncated texts, and both are chained into
// round trips. The comparison operators and fixture functions at the top let a test compare whole
// records, mostly to prove that a refused text changed nothing. Row names are the link between
// documents.json, the builder table and the tests that look texts up, so a rename has to be made
// in all of them. Texts passed through Keep are also judged after the last test, by a global test
// environment.
bool operator==(const AlarmMotionProp &a, const AlarmMotionProp &b) {
    return a.sensitive == b.sensitive && a.status == b.status && a.trace == b.trace && a.interval == b.interval &&
           a.activeTime == b.activeTime;
}
// Stands in namespace win because comparing two vectors of this type finds the element's operator
// by argument-dependent lookup; the schedule compare below relies on it.
bool operator==(const AlarmBussTimeNode &a, const AlarmBussTimeNode &b) {
    return a.startTime == b.startTime && a.endTime == b.endTime && a.week == b.week;
}
// Needed by the vector compare of modeList in the LampModeSettings operator, and found through its
// namespace in the same way.
bool operator==(const LampLightBussModeNode &a, const LampLightBussModeNode &b) {
    return a.modeId == b.modeId && a.name == b.name && a.brightness == b.brightness &&
           a.colorTemperature == b.colorTemperature;
}
}  // namespace win
// Schedule entries must agree in order as well as content. Outputs are compared as plain texts, so
// the same JSON with other spacing counts as different.
bool operator==(const CarDetectionPolicyInfo &a, const CarDetectionPolicyInfo &b) {
    return a.sensitive == b.sensitive && a.status == b.status && a.interval == b.interval &&
           a.scheduleList == b.scheduleList && a.outputMap == b.outputMap;
}
// curBrightness is compared member by member, as no operator for its type is defined here.
bool operator==(const LampModeSettings &a, const LampModeSettings &b) {
    return a.curBrightness.brightness == b.curBrightness.brightness &&
           a.curBrightness.colorTemperature == b.curBrightness.colorTemperature && a.curModeId == b.curModeId &&
           a.modeList == b.modeList;
}

namespace {

// The indented form of a light output, as opposed to the one-line form that mapToJson, for
// example, writes. It serves as an embedded action output and as parser input.
const std::string kLight = "{\n\t\"CtrlType\" : \"1\",\n\t\"Duration\" : \"5\"\n}\n";

// Every built document goes under the build tree for the python judge.
std::string Keep(const std::string &name, const std::string &text) { return orvtest::KeepForJudge(name, text); }

// Runs during static initialisation, which registers the environment before the tests start.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const auto *g_judge = ::testing::AddGlobalTestEnvironment(new orvtest::JudgeEnvironment);

// The rows of the table the probe and the judge read too: name to expected text.
std::map<std::string, std::string> ExpectedTexts() {
    std::ifstream in(std::string(ORV_DEVICE_TEST_DIR) + "/documents.json");
    // Reading with >> throws on a missing or malformed file, so a caller fails at once and does
    // not go on with an empty table.
    Json::Value rows;
    in >> rows;
    std::map<std::string, std::string> texts;
    for (const Json::Value &row : rows) {
        texts[row["name"].asString()] = row["text"].asString();
    }
    return texts;
}

// An empty argument gives a mask without regions, while {4, {}} gives one region without points.
// The two are different documents, and the fixture below uses both.
win::PrivacyMaskInfo Mask(std::vector<std::pair<int, std::vector<win::PointF>>> regions) {
    win::PrivacyMaskInfo info;
    for (auto &r : regions) {
        info.regions.push_back({r.first, r.second});
    }
    return info;
}

// The coordinates include values below zero and above one, and 1e-7, which default stream
// formatting would print with an exponent. The keys 0, 1 and 2 hold a mask with points, one
// without regions and one with an empty region.
std::map<int32_t, win::PrivacyMaskInfo> PrivacyFixture() {
    return {{0, Mask({{3, {{0.5, 0.123456}, {12.0, 1.99999}, {-0.25, 1e-7}}}})}, {1, Mask({})}, {2, Mask({{4, {}}})}};
}

// One output is valid JSON and the other is not. The second is dropped when the policy is built,
// so this record does not survive a round trip unchanged.
CarDetectionPolicyInfo CarFixture() {
    CarDetectionPolicyInfo p;
    p.status = true;
    p.sensitive = 80;
    p.interval = 30;
    p.scheduleList = {{0, 86399, 127}};
    p.outputMap = {{1030, kLight}, {1009, "not json"}};
    return p;
}

// The current mode "2" is not in the mode list, which holds just "1". The codec carries the id
// through without checking it against the list.
LampModeSettings LampFixture() {
    LampModeSettings s;
    s.curBrightness = {80, 4000};
    s.curModeId = "2";
    s.modeList = {{"1", "读书", 60, 3000}};
    return s;
}

// The C++ side of each row of documents.json.
const std::map<std::string, std::function<std::string()>> &Builders() {
    // Built once on first use and returned by reference, so iterators from separate calls can be
    // compared with each other, as the table test does with find and end.
    static const std::map<std::string, std::function<std::string()>> builders{
        {"voltage", [] { return WJsonUtils::voltageToJson({{2, 50}, {0, 60}}); }},
        {"voltage_empty", [] { return WJsonUtils::voltageToJson({}); }},
        {"whdr", [] { return WJsonUtils::whdrModeToJson({{1, 2}}); }},
        {"privacy", [] { return WJsonUtils::privacyMaskToJson(PrivacyFixture()); }},
        {"privacy_round", [] { return WJsonUtils::privacyMaskToJson({{0, Mask({{1, {{0.9999996, 0}}}})}}); }},
        {"map_empty", [] { return WJsonUtils::mapToJson({}); }},
        {"map_volume", [] { return WJsonUtils::mapToJson({{"Volume", "35"}}); }},
        {"map_order", [] { return WJsonUtils::mapToJson({{"b", "1"}, {"B", "2"}, {"a", "门"}}); }},
        {"robot_off", [] { return WJsonUtils::robotCtrlToJson(0, ""); }},
        {"robot_lifting", [] { return WJsonUtils::robotCtrlToJson(1, "Lifting"); }},
        {"motion_empty", [] { return WJsonUtils::motionPropToJson({}); }},
        {"motion", [] { return WJsonUtils::motionPropToJson({{"Motion", {50, true, false, 10, 0}}}); }},
        {"sound", [] { return WJsonUtils::soundOutputPropToJson({true, 3, "门铃😀"}); }},
        {"sound_escapes", [] { return WJsonUtils::soundOutputPropToJson({true, 3, "a\"b\\c\td\x01"}); }},
        {"cruise", [] { return WJsonUtils::cruiseParamToJson({1, 7, -30}); }},
        {"car_1029", [] { return WJsonUtils::carDetectionPolicyToJson({}, 1029); }},
        {"car_1028", [] { return WJsonUtils::carDetectionPolicyToJson({}, 1028); }},
        {"car_outputs", [] { return WJsonUtils::carDetectionPolicyToJson(CarFixture(), 1028); }},
        {"lamp", [] { return WJsonUtils::lampModesToJson(LampFixture()); }},
        {"light", [] { return WJsonUtils::lightOutputPropToJson({true, 5}); }},
    };
    return builders;
}

TEST(FeatureJson, EveryBuilderWritesTheTableTextByteForByte) {
    const auto texts = ExpectedTexts();
    // Equal sizes, together with finding each table name among the builders, mean that neither
    // side has a row the other lacks.
    ASSERT_EQ(texts.size(), Builders().size());
    for (const auto &row : texts) {
        auto builder = Builders().find(row.first);
        ASSERT_NE(builder, Builders().end()) << row.first;
        // Keep hands the text back, so the bytes compared here are the ones stored for the judge.
        EXPECT_EQ(Keep(row.first, builder->second()), row.second) << row.first;
    }
}

// 0xff can start no UTF-8 sequence and becomes one replacement character. 0xe9 announces three
// bytes, but a plain t follows, so the lead byte alone is replaced and the t is kept. 0xc3 is cut
// off by the end of the text and is replaced as well.
TEST(FeatureJson, InvalidUtf8InATextIsWrittenAsReplacementCharacters) {
    const std::string text = Keep("bad_utf8", WJsonUtils::mapToJson({{"k\xff", "\xe9t\xc3"}}));
    EXPECT_EQ(text, "{\"k\\ufffd\":\"\\ufffdt\\ufffd\"}\n");
}

// Number reading through one member, the rest of the record preset to 9.
struct NumberCase {
    const char *member;  // the JSON value of "CruiseId"
    bool parses;
    int32_t value;  // expected cruiseId (9: unchanged)
};

// A quoted number may have leading space, a sign and trailing characters: "7ab" gives 7 and "1.9"
// gives 1. Values outside 32 bits are refused, not clamped: 2147483647 is read, 2147483648 is not.
// null counts as absent, so parsing succeeds and the preset 9 stays. The lowest value is written
// as a difference because 2147483648 does not fit an int literal.
const NumberCase kNumbers[] = {
    {"\"7\"", true, 7},      {"7", true, 7},        {"\" 7\"", true, 7},         {"\"+7\"", true, 7},
    {"\"-7\"", true, -7},    {"\"7ab\"", true, 7},  {"\"1.9\"", true, 1},        {"1.9", true, 1},
    {"\"2147483647\"", true, 2147483647},            {"\"-2147483648\"", true, -2147483647 - 1},
    {"2147483647", true, 2147483647},                {"-2147483648", true, -2147483647 - 1},
    {"\"2147483648\"", false, 9},                    {"2147483648", false, 9},
    {"\"-2147483649\"", false, 9},                   {"1e10", false, 9},
    {"\"\"", false, 9},      {"\"abc\"", false, 9}, {"\"true\"", false, 9},      {"true", false, 9},
    {"[1]", false, 9},       {"{\"a\":1}", false, 9}, {"null", true, 9},
};

// A plain function rather than a test body, because the locale test runs the same table again
// under a decimal comma.
void CheckNumberTable() {
    for (const NumberCase &c : kNumbers) {
        // 9 in each member makes a write visible: after a refused text cruiseId must still be 9,
        // and delayTime, which the text does not mention, stays 9 in either case.
        win::PolicyCruiseParam param{9, 9, 9};
        const std::string text = std::string("{\"CtrlType\":\"9\",\"CruiseId\":") + c.member + "}";
        EXPECT_EQ(WJsonUtils::jsonToCruiseParam(text, param), c.parses) << text;
        EXPECT_EQ(param.cruiseId, c.value) << text;
        EXPECT_EQ(param.ctrlType, 9) << text;
        EXPECT_EQ(param.delayTime, 9) << text;
    }
    // An object without the member is a success that changes nothing, unlike a member that is
    // present but unreadable.
    win::PolicyCruiseParam absent{9, 9, 9};
    EXPECT_TRUE(WJsonUtils::jsonToCruiseParam("{}", absent));
    EXPECT_EQ(absent.cruiseId, 9);
}

TEST(FeatureJson, NumbersAreReadFromTheMembersTextForm) { CheckNumberTable(); }

TEST(FeatureJson, FlagsAndTextMembers) {
    win::PolicyAlarmLightOutputProp light{true, 1};
    EXPECT_TRUE(WJsonUtils::jsonToLightOutputProp("{\"CtrlType\":\"0\"}", light));
    EXPECT_FALSE(light.ctrlType);
    // A flag is true for a number other than 0, not just for 1.
    EXPECT_TRUE(WJsonUtils::jsonToLightOutputProp("{\"CtrlType\":\"2\"}", light));
    EXPECT_TRUE(light.ctrlType);

    win::PolicySoundOutputProp sound{false, 0, "keep"};
    EXPECT_TRUE(WJsonUtils::jsonToSoundOutputProp("{\"SoundName\":5}", sound));
    EXPECT_EQ(sound.soundName, "5");
    // A number is accepted as a name and stored as its text, but an array or object has no text
    // form. Such a text is refused and the earlier name stays.
    for (const char *bad : {"{\"SoundName\":[1]}", "{\"SoundName\":{\"a\":\"1\"}}"}) {
        EXPECT_FALSE(WJsonUtils::jsonToSoundOutputProp(bad, sound)) << bad;
        EXPECT_EQ(sound.soundName, "5") << bad;
    }
    // Without "SoundName" the caller's name stays.
    EXPECT_TRUE(WJsonUtils::jsonToSoundOutputProp("{\"CtrlType\":\"1\",\"LoopCnt\":\"2\"}", sound));
    EXPECT_EQ(sound.soundName, "5");
    EXPECT_TRUE(sound.ctrlType);
    EXPECT_EQ(sound.loopCnt, 2);
}

// Parsed entries are merged into the caller's map: "Human" is not in the text and survives
// untouched, "Motion" is added, and "X" is skipped because its value is no object.
TEST(FeatureJson, MotionParserCases) {
    const std::map<std::string, win::AlarmMotionProp> before{{"Human", {1, true, true, 2, 3}}};
    auto props = before;
    ASSERT_TRUE(WJsonUtils::jsonToMotionProp("{\"Motion\":{\"Sensitive\":\"50\",\"ActiveTime\":\"\"},\"X\":\"1\"}",
                                             props));
    EXPECT_EQ(props.size(), 2u);
    EXPECT_TRUE(props.at("Human") == before.at("Human"));
    // The empty ActiveTime reads as 0 here, although an empty CruiseId is refused in the number
    // table. Members missing from the text are 0 or false. The extra parentheses keep the macro
    // from splitting the braces at their commas.
    EXPECT_TRUE(props.at("Motion") == (win::AlarmMotionProp{50, false, false, 0, 0}));

    auto kept = props;
    // Unlike the empty text, "abc" is refused, and the entry already in the map keeps its old
    // values.
    EXPECT_FALSE(WJsonUtils::jsonToMotionProp("{\"Motion\":{\"ActiveTime\":\"abc\"}}", props));
    EXPECT_EQ(props.size(), kept.size());
    EXPECT_TRUE(props.at("Motion") == kept.at("Motion"));
    // A bare null is taken as an object without members: success, and no change. Other texts that
    // are not objects are refused.
    EXPECT_TRUE(WJsonUtils::jsonToMotionProp("null", props));
    EXPECT_EQ(props.size(), kept.size());
}

// Spacing and line breaks make no difference to the parser, so a device may send either layout.
TEST(FeatureJson, LightIsReadInEitherForm) {
    for (const std::string &text : {kLight, std::string("{\"CtrlType\":\"1\",\"Duration\":\"5\"}\n")}) {
        win::PolicyAlarmLightOutputProp light;
        ASSERT_TRUE(WJsonUtils::jsonToLightOutputProp(text, light)) << text;
        EXPECT_TRUE(light.ctrlType);
        EXPECT_EQ(light.duration, 5);
    }
}

TEST(FeatureJson, CarDetectionParserCases) {
    CarDetectionPolicyInfo policy;
    // An entry that is there beforehand shows that parsed periods are appended and do not replace
    // the caller's list.
    policy.scheduleList = {{1, 2, 3}};
    const std::string text =
        "{\"Status\":\"1\",\"Schedule\":[{\"StartTime\":\"10\",\"EndTime\":\"20\"},5,"
        "{\"StartTime\":1,\"EndTime\":2,\"Week\":\"4\"}],"
        "\"Action\":[{\"AIIoTType\":\"0\",\"OutPut\":1},{\"OutPut\":2},7,"
        "{\"AIIoTType\":\"1030\",\"OutPut\":{\"Duration\":\"5\"}},{\"AIIoTType\":1009}]}";
    ASSERT_TRUE(WJsonUtils::jsonToCarDetectionPolicy(text, policy));
    EXPECT_TRUE(policy.status);
    // The preset period comes first. The next lacks Week and gets 0, the bare 5 is no object and
    // becomes a period of zeros, and the last mixes plain and quoted numbers.
    const std::vector<win::AlarmBussTimeNode> periods{{1, 2, 3}, {10, 20, 0}, {0, 0, 0}, {1, 2, 4}};
    EXPECT_TRUE(policy.scheduleList == periods);
    // Type "0", a missing type and the bare 7 add no output. 1030 keeps its object as one-line
    // JSON with a final newline, and 1009, which has no OutPut, is stored with an empty text.
    const std::map<int32_t, std::string> outputs{{1009, ""}, {1030, "{\"Duration\":\"5\"}\n"}};
    EXPECT_EQ(policy.outputMap, outputs);
    // Written back, the empty text of 1009 becomes an action without an OutPut member. Actions
    // follow the numeric order of the map, not the order of the input, and numbers are written as
    // quoted texts.
    EXPECT_EQ(Keep("car_passthrough", WJsonUtils::carDetectionPolicyToJson(policy, 1028)),
              "{\"Action\":[{\"AIIoTType\":\"1009\"},{\"AIIoTType\":\"1030\",\"OutPut\":{\"Duration\":\"5\"}}],"
              "\"Interval\":\"0\",\"Schedule\":[{\"EndTime\":\"2\",\"StartTime\":\"1\",\"Week\":\"3\"},"
              "{\"EndTime\":\"20\",\"StartTime\":\"10\",\"Week\":\"0\"},{\"EndTime\":\"0\",\"StartTime\":\"0\","
              "\"Week\":\"0\"},{\"EndTime\":\"2\",\"StartTime\":\"1\",\"Week\":\"4\"}],\"Sensitive\":\"0\","
              "\"Status\":\"1\"}\n");

    // A device's number in an output stays a number, written back as it came.
    CarDetectionPolicyInfo numbers;
    ASSERT_TRUE(WJsonUtils::jsonToCarDetectionPolicy(
        "{\"Action\":[{\"AIIoTType\":\"1030\",\"OutPut\":{\"Duration\":5,\"On\":true,\"L\":[null]}}]}", numbers));
    // The value types 5, true and null survive, but the members come out sorted by name: L now
    // stands before On.
    EXPECT_EQ(numbers.outputMap.at(1030), "{\"Duration\":5,\"L\":[null],\"On\":true}\n");
}

// As with schedules, parsed modes are appended after the ones the caller already had. A missing
// Name gives an empty text and a missing Brightness gives 0.
TEST(FeatureJson, LampParserCases) {
    LampModeSettings settings;
    settings.modeList = {{"0", "old", 1, 2}};
    const std::string text =
        "{\"CurModeId\":\"9\",\"curModeId\":\"3\",\"Brightness\":\"70\","
        "\"ModeList\":[{\"ModeId\":\"1\",\"Brightness\":\"60\",\"ColorTemperature\":\"3000\"},"
        "{\"ModeId\":\"2\",\"Name\":\"夜\",\"ColorTemperature\":\"2700\"}]}";
    ASSERT_TRUE(WJsonUtils::jsonToLampModes(text, settings));
    // Both spellings are present, and the one with the small c wins over the "9" of the other.
    EXPECT_EQ(settings.curModeId, "3");
    EXPECT_EQ(settings.curBrightness.brightness, 70);
    const std::vector<win::LampLightBussModeNode> modes{{"0", "old", 1, 2}, {"1", "", 60, 3000}, {"2", "夜", 0, 2700}};
    EXPECT_TRUE(settings.modeList == modes);
    const std::string built = Keep("lamp_cases", WJsonUtils::lampModesToJson(settings));
    EXPECT_NE(built.find("\"curModeId\":\"3\""), std::string::npos) << built;
    // The search is case-sensitive, so it would find the spelling with the capital C and does not
    // trip over the one that is written.
    EXPECT_EQ(built.find("CurModeId"), std::string::npos) << built;

    LampModeSettings onlyOld;
    ASSERT_TRUE(WJsonUtils::jsonToLampModes("{\"CurModeId\":\"9\"}", onlyOld));
    // When it stands alone, the capital spelling is still accepted on reading.
    EXPECT_EQ(onlyOld.curModeId, "9");
}

TEST(FeatureJson, BrokenOrNonObjectTextsChangeNothing) {
    // Three kinds of refusal are mixed: texts that break off or break the grammar, such as a
    // leading zero, an unknown escape or trailing characters; complete JSON that is no object; and
    // 100000 open brackets, which must be refused without exhausting the stack.
    const std::vector<std::string> bad = {"",      "{",   "{\"a\":}", std::string(100000, '['), "[1]", "5", "\"x\"",
                                          "{} x", "{\"Sensitive\":01}", "{\"SoundName\":\"\\x\"}", "{\"a\" 1}"};
    for (const std::string &text : bad) {
        // Shortened for the failure message, since one of the texts is 100000 characters long.
        const std::string shown = text.substr(0, 20);
        auto motion = std::map<std::string, win::AlarmMotionProp>{{"Face", {1, true, false, 2, 3}}};
        const auto motionCopy = motion;
        EXPECT_FALSE(WJsonUtils::jsonToMotionProp(text, motion)) << shown;
        EXPECT_EQ(motion.size(), 1u);
        EXPECT_TRUE(motion.at("Face") == motionCopy.at("Face"));

        CarDetectionPolicyInfo car = CarFixture();
        EXPECT_FALSE(WJsonUtils::jsonToCarDetectionPolicy(text, car)) << shown;
        EXPECT_TRUE(car == CarFixture()) << shown;

        LampModeSettings lamp = LampFixture();
        EXPECT_FALSE(WJsonUtils::jsonToLampModes(text, lamp)) << shown;
        EXPECT_TRUE(lamp == LampFixture()) << shown;

        PolicyRecordParam record{1, 2, 3, 4};
        EXPECT_FALSE(WJsonUtils::jsonToRecordParam(text, record)) << shown;
        // The preset 1, 2, 3 and 4 add up to 10, so a single changed member shows in the sum.
        EXPECT_EQ(record.recordLoop + record.recordFull + record.streamId + record.duration, 10) << shown;
    }
    // One bad member among good ones changes nothing either (a Buss text from a device).
    CarDetectionPolicyInfo car = CarFixture();
    // Status and Sensitive are readable and differ from the fixture, and just the Week inside the
    // schedule is bad. The record still has to stay as it was, so results may reach the caller
    // only after the whole text has been read.
    EXPECT_FALSE(WJsonUtils::jsonToCarDetectionPolicy(
        "{\"Status\":\"0\",\"Sensitive\":\"10\",\"Schedule\":[{\"Week\":\"x\"}]}", car));
    EXPECT_TRUE(car == CarFixture());
}

TEST(FeatureJson, EscapesAreDecoded) {
    win::PolicySoundOutputProp sound;
    ASSERT_TRUE(WJsonUtils::jsonToSoundOutputProp(
        "{\"SoundName\":\"\\u95e8\\ud83d\\ude00\\ud800x\\/\\\"\\n\\u0000\"}", sound));
    EXPECT_EQ(sound.soundName, std::string("\xe9\x97\xa8\xf0\x9f\x98\x80\xef\xbf\xbdx/\"\n\0", 15));
    // Written back: the replacement character stays, the rest as python writes it.
    EXPECT_EQ(Keep("escapes", WJsonUtils::soundOutputPropToJson(sound)),
              "{\"CtrlType\":\"0\",\"LoopCnt\":\"0\",\"SoundName\":\"\\u95e8\\ud83d\\ude00\\ufffdx/\\\"\\n\\u0000\"}\n");
}

// RecordFull comes as a plain number and the others as quoted texts; both forms may be mixed in
// one object.
TEST(FeatureJson, RecordParameters) {
    PolicyRecordParam record;
    ASSERT_TRUE(WJsonUtils::jsonToRecordParam(
        "{\"RecordLoop\":\"1\",\"RecordFull\":2,\"StreamID\":\"3\",\"Duration\":\"60\"}", record));
    EXPECT_EQ(record.recordLoop, 1);
    EXPECT_EQ(record.recordFull, 2);
    EXPECT_EQ(record.streamId, 3);
    EXPECT_EQ(record.duration, 60);
}

TEST(FeatureJson, RoundTrips) {
    // parse(build(r)) == r
    for (const auto &props : std::vector<std::map<std::string, win::AlarmMotionProp>>{
             {{"Motion", {50, true, false, 10, 0}}},
             {{"Face", {-1, false, true, 2147483647, -2147483647 - 1}}, {"Human", {0, true, true, 1, 2}}}}) {
        // Starts empty because the motion parser merges; entries already present would spoil the
        // size check.
        std::map<std::string, win::AlarmMotionProp> back;
        ASSERT_TRUE(WJsonUtils::jsonToMotionProp(WJsonUtils::motionPropToJson(props), back));
        ASSERT_EQ(back.size(), props.size());
        for (const auto &e : props) EXPECT_TRUE(back.at(e.first) == e.second) << e.first;
    }
    // The second name has a quote, a backslash, a tab and control characters, so it passes through
    // the builder's escaping and the parser's decoding. Its loop count of -1 covers the sign.
    for (const win::PolicySoundOutputProp &sound :
         {win::PolicySoundOutputProp{true, 3, "门铃😀"}, win::PolicySoundOutputProp{false, -1, "a\"b\\c\td\x01\x7f"}}) {
        win::PolicySoundOutputProp back;
        ASSERT_TRUE(WJsonUtils::jsonToSoundOutputProp(WJsonUtils::soundOutputPropToJson(sound), back));
        EXPECT_EQ(back.ctrlType, sound.ctrlType);
        EXPECT_EQ(back.loopCnt, sound.loopCnt);
        EXPECT_EQ(back.soundName, sound.soundName);
    }
    for (const win::PolicyCruiseParam &cruise : {win::PolicyCruiseParam{1, 7, -30}, win::PolicyCruiseParam{0, 0, 0}}) {
        // Preset to 5 so that a zero that was not written, or not read, would show as a leftover
        // 5.
        win::PolicyCruiseParam back{5, 5, 5};
        ASSERT_TRUE(WJsonUtils::jsonToCruiseParam(WJsonUtils::cruiseParamToJson(cruise), back));
        EXPECT_EQ(back.ctrlType, cruise.ctrlType);
        EXPECT_EQ(back.cruiseId, cruise.cruiseId);
        EXPECT_EQ(back.delayTime, cruise.delayTime);
    }
    for (const win::PolicyAlarmLightOutputProp &light :
         {win::PolicyAlarmLightOutputProp{true, 5}, win::PolicyAlarmLightOutputProp{false, -9}}) {
        // The flag starts as the opposite of the expected one, so a parser that leaves it alone is
        // caught.
        win::PolicyAlarmLightOutputProp back{!light.ctrlType, 1};
        ASSERT_TRUE(WJsonUtils::jsonToLightOutputProp(WJsonUtils::lightOutputPropToJson(light), back));
        EXPECT_EQ(back.ctrlType, light.ctrlType);
        EXPECT_EQ(back.duration, light.duration);
    }
    {
        CarDetectionPolicyInfo car = CarFixture();
        car.outputMap.erase(1009);  // a text that is no JSON is left out, so it cannot come back
        // The fixture's indented text would come back as one line and compare unequal. This is the
        // form the parser produces, with sorted members and a final newline.
        car.outputMap[1030] = "{\"CtrlType\":\"1\",\"Duration\":\"5\"}\n";
        CarDetectionPolicyInfo back;
        ASSERT_TRUE(WJsonUtils::jsonToCarDetectionPolicy(WJsonUtils::carDetectionPolicyToJson(car, 1029), back));
        EXPECT_TRUE(back == car);
    }
    {
        LampModeSettings lamp = LampFixture();
        // A mode with an empty name, a negative brightness and a zero must come back as it is,
        // without being dropped or corrected.
        lamp.modeList.push_back({"7", "", -1, 0});
        LampModeSettings back;
        ASSERT_TRUE(WJsonUtils::jsonToLampModes(WJsonUtils::lampModesToJson(lamp), back));
        EXPECT_TRUE(back == lamp);
    }
    // build(parse(t)) == t for the canonical texts of the parsed kinds.
    const auto texts = ExpectedTexts();
    {
        std::map<std::string, win::AlarmMotionProp> m;
        ASSERT_TRUE(WJsonUtils::jsonToMotionProp(texts.at("motion"), m));
        EXPECT_EQ(WJsonUtils::motionPropToJson(m), texts.at("motion"));
        std::map<std::string, win::AlarmMotionProp> empty;
        ASSERT_TRUE(WJsonUtils::jsonToMotionProp(texts.at("motion_empty"), empty));
        EXPECT_EQ(WJsonUtils::motionPropToJson(empty), texts.at("motion_empty"));
    }
    for (const char *name : {"sound", "sound_escapes"}) {
        win::PolicySoundOutputProp s;
        ASSERT_TRUE(WJsonUtils::jsonToSoundOutputProp(texts.at(name), s));
        EXPECT_EQ(WJsonUtils::soundOutputPropToJson(s), texts.at(name)) << name;
    }
    {
        win::PolicyCruiseParam c;
        ASSERT_TRUE(WJsonUtils::jsonToCruiseParam(texts.at("cruise"), c));
        EXPECT_EQ(WJsonUtils::cruiseParamToJson(c), texts.at("cruise"));
        win::PolicyAlarmLightOutputProp l;
        ASSERT_TRUE(WJsonUtils::jsonToLightOutputProp(texts.at("light"), l));
        EXPECT_EQ(WJsonUtils::lightOutputPropToJson(l), texts.at("light"));
    }
    // The type number has to be the one the table text was built with. car_outputs is stable in
    // this direction because its invalid output was already dropped when the text was first built.
    for (const auto &row : std::vector<std::pair<const char *, int>>{{"car_1029", 1029}, {"car_1028", 1028},
                                                                      {"car_outputs", 1028}}) {
        CarDetectionPolicyInfo p;
        ASSERT_TRUE(WJsonUtils::jsonToCarDetectionPolicy(texts.at(row.first), p));
        EXPECT_EQ(WJsonUtils::carDetectionPolicyToJson(p, row.second), texts.at(row.first)) << row.first;
    }
    {
        LampModeSettings s;
        ASSERT_TRUE(WJsonUtils::jsonToLampModes(texts.at("lamp"), s));
        EXPECT_EQ(WJsonUtils::lampModesToJson(s), texts.at("lamp"));
    }
}

TEST(FeatureJson, EventTypeNames) {
    EXPECT_EQ(WJsonUtils::eventTypeName(win::Motion), "Motion");
    EXPECT_EQ(WJsonUtils::eventTypeName(win::Human), "Human");
    EXPECT_EQ(WJsonUtils::eventTypeName(win::Face), "Face");
    // A value without a name gives an empty text, even though its number lies right after known
    // event types.
    EXPECT_EQ(WJsonUtils::eventTypeName(static_cast<win::DeviceEventType>(100003)), "");
}

// A decimal-comma locale, compiled into the build tree: the documents and the numbers stay as in the C locale.
TEST(FeatureJson, ADecimalCommaLocaleChangesNothing) {
    // A directory next to the judge's, not inside it. It stays after the run, and the command
    // below then finds the locale and does not compile it again.
    const std::string dir = std::string(ORV_JUDGE_DIR) + "-locale";
    if (std::system("command -v localedef >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "localedef is missing: the de_DE.UTF-8 case is skipped";
    }
    // The last directory test decides about success. The exit status of localedef is ignored,
    // because it can be nonzero for warnings although the locale was written.
    const std::string make = "test -d '" + dir + "/de_DE.UTF-8' || { mkdir -p '" + dir +
                             "' && localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1; test -d '" +
                             dir + "/de_DE.UTF-8'; }";
    if (std::system(make.c_str()) != 0) {
        GTEST_SKIP() << "localedef could not make de_DE.UTF-8: the case is skipped";
    }
    // The reference text is made before the locale changes, so the compare below sets the C locale
    // against the comma locale.
    const std::string privacyC = WJsonUtils::privacyMaskToJson(PrivacyFixture());
    // The C library looks up LOCPATH when a locale is loaded, so it must be set before setlocale
    // is called.
    setenv("LOCPATH", dir.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char printed[32];
    std::snprintf(printed, sizeof printed, "%f", 0.5);
    // Proves that printf really writes a comma now. Without this check the test could pass while
    // still running with a decimal point.
    EXPECT_STREQ(printed, "0,500000") << "the locale is not in force";
    EXPECT_EQ(Keep("privacy_de", WJsonUtils::privacyMaskToJson(PrivacyFixture())), privacyC);
    CheckNumberTable();
    // The locale belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
}

// Every canonical text cut at every byte and read by its parser: false, or true with a record the rules allow (the
// cut may end inside a member that is then absent). Under ASan and UBSan this also holds that nothing is read past a
// cut or leaked.
TEST(FeatureJson, TextsCutAtEveryByte) {
    const auto texts = ExpectedTexts();
    // Each gives 0 when the parse fails, 1 when it succeeds with an allowed record, -1 for a record past the rules.
    auto verdict = [](bool parsed, bool allowed) { return parsed ? (allowed ? 1 : -1) : 0; };
    // The bounds follow from the full texts: the motion and lamp texts hold one entry, the sound
    // text has loop count 3, and a member may also be absent and keep its default. A fresh record
    // per call keeps an earlier cut from filling in values for the next one.
    const std::vector<std::pair<std::string, std::function<int(const std::string &)>>> parsers = {
        {"motion", [&](const std::string &t) { std::map<std::string, win::AlarmMotionProp> m; bool ok = WJsonUtils::jsonToMotionProp(t, m); return verdict(ok, m.size() <= 1); }},
        {"sound", [&](const std::string &t) { win::PolicySoundOutputProp p; bool ok = WJsonUtils::jsonToSoundOutputProp(t, p); return verdict(ok, p.loopCnt == 0 || p.loopCnt == 3); }},
        {"sound_escapes", [&](const std::string &t) { win::PolicySoundOutputProp p; bool ok = WJsonUtils::jsonToSoundOutputProp(t, p); return verdict(ok, p.soundName.empty() || p.soundName == "a\"b\\c\td\x01"); }},
        {"light", [&](const std::string &t) { win::PolicyAlarmLightOutputProp p; bool ok = WJsonUtils::jsonToLightOutputProp(t, p); return verdict(ok, p.duration == 0 || p.duration == 5); }},
        {"cruise", [&](const std::string &t) { win::PolicyCruiseParam p; bool ok = WJsonUtils::jsonToCruiseParam(t, p); return verdict(ok, p.delayTime == 0 || p.delayTime == -30 || p.delayTime == -3); }},
        {"car_outputs", [&](const std::string &t) { CarDetectionPolicyInfo p; bool ok = WJsonUtils::jsonToCarDetectionPolicy(t, p); return verdict(ok, p.scheduleList.size() <= 1 && p.outputMap.size() <= 2); }},
        {"car_1029", [&](const std::string &t) { CarDetectionPolicyInfo p; bool ok = WJsonUtils::jsonToCarDetectionPolicy(t, p); return verdict(ok, p.scheduleList.empty() && p.outputMap.empty()); }},
        {"lamp", [&](const std::string &t) { LampModeSettings s; bool ok = WJsonUtils::jsonToLampModes(t, s); return verdict(ok, s.modeList.size() <= 1); }},
    };
    for (const auto &parser : parsers) {
        const std::string &text = texts.at(parser.first);
        // The uncut text has to parse and give an allowed record; otherwise the loop below could
        // pass with a parser that refuses everything.
        EXPECT_EQ(parser.second(text), 1) << parser.first;
        // Runs from the empty text up to the one that lacks just its last byte. Success is not
        // ruled out: without the final newline the object is still complete.
        for (size_t cut = 0; cut < text.size(); ++cut) {
            EXPECT_GE(parser.second(text.substr(0, cut)), 0) << parser.first << " cut at " << cut;
        }
    }
}

// Builders and parsers on four threads at once (raced under TSan).
TEST(FeatureJson, FourThreadsAtOnce) {
    // Read once before the threads start. They share it by reference and use only at() on the
    // const map, so it needs no lock.
    const auto texts = ExpectedTexts();
    std::vector<std::thread> threads;
    // The threads count mismatches here and leave the assertion to the main thread, so a failure
    // gives one message instead of up to thousands.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                if (WJsonUtils::privacyMaskToJson(PrivacyFixture()) != texts.at("privacy")) ++wrong;
                CarDetectionPolicyInfo p;
                // The record is rebuilt just when parsing succeeded, because || stops at the first
                // true operand. A failed parse therefore counts once.
                if (!WJsonUtils::jsonToCarDetectionPolicy(texts.at("car_outputs"), p) ||
                    WJsonUtils::carDetectionPolicyToJson(p, 1028) != texts.at("car_outputs"))
                    ++wrong;
                LampModeSettings s;
                if (!WJsonUtils::jsonToLampModes(texts.at("lamp"), s)) ++wrong;
            }
        });
    }
    // Joining comes before the counter is read, and before the locals that the threads hold by
    // reference are destroyed.
    for (auto &t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
