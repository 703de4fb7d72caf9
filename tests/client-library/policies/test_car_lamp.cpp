// WCarDetectionPolicy and WLampLightBuss against the double: which entry is read, what a save sends as the entry's
// "Buss", and the lamp's mode ids and shared state.
#include <functional>
#include <string>
#include <vector>

#include "WCarDetectionPolicy.h"
#include "WLampLightBuss.h"
#include "policy_test_util.h"

namespace {

using orvtest::Recorder;
using ptest::Calls;
using ptest::Compact;
using ptest::kDev;

// Stores a device entry list, edits a car or lamp object and checks the "Buss" text that its save
// sends. Entries sets what the objects read, and SentBuss picks the text out of the journal,
// insisting on a single call. The expected texts have sorted keys, numbers written as strings and
// a closing newline, and are compared byte for byte.
class CarLampTest : public ptest::PolicyTest {
protected:
    // Replaces the whole list and keeps the given order, which matters where several entries share
    // a type.
    static void Entries(const std::vector<std::string> &entries) {
        std::string list;
        for (const std::string &e : entries) list += (list.empty() ? "" : ",") + e;
        InnerIot("{\"struAIIoTList\": [" + list + "]}");
    }
    // An entry with a type and no text: it shows that the device has the feature but leaves
    // nothing to read.
    static std::string Bare(int type) { return "{\"AIIoTType\": " + std::to_string(type) + "}"; }
    // The "Buss" text of the only NQ_SetPeerInIotBuss call, with its type checked.
    static std::string SentBuss(int type) {
        auto calls = Calls("NQ_SetPeerInIotBuss");
        if (calls.size() != 1) {
            ADD_FAILURE() << calls.size() << " sent\n" << nqd::journalText();
            // The empty text makes the caller's comparison fail too, without stopping the test.
            return std::string();
        }
        EXPECT_EQ(calls[0][2].asInt(), type);
        EXPECT_EQ(calls[0][3].asInt(), 0);
        return calls[0][4].asString();
    }
};

TEST_F(CarLampTest, CarDetectionTable) {
    // Lacks an "Action" key, and its second area has no "Points". The areas must go back just as
    // they are, while "Action" is added as an empty list.
    const std::string areas =
        R"({"DetectAreaStatus":"1","DetectAreaList":[{"AreaID":"1","Points":[{"X":"0.1","Y":"0.2"}]},{"AreaID":"2"}],)"
        R"("Interval":"5","Schedule":[],"Sensitive":"3","Status":"1"})";
    struct Case {
        const char *name;
        int type;
        std::vector<std::string> entries;
        // Null means the policy is saved just as it was loaded.
        std::function<void(WCarDetectionPolicy &)> edit;
        std::string sent;
    };
    win::PolicySoundOutputProp sound;
    sound.ctrlType = true;
    sound.loopCnt = 2;
    sound.soundName = "b";
    win::PolicyAlarmLightOutputProp light;
    light.ctrlType = true;
    light.duration = 9;
    // Captures sound and light by reference, so both must stay in scope for as long as the table
    // is used.
    const auto soundAndLight = [&](WCarDetectionPolicy &p) {
        p.setSoundProp(sound);
        p.setLightProp(light);
    };
    const std::vector<Case> cases = {
        {"1029 empty, outputs ignored",
         1029,
         {Bare(1029), Bare(1009), Bare(1030)},
         soundAndLight,
         R"({"Action":[],"DetectAreaList":[],"DetectAreaStatus":"0","Interval":"0","Schedule":[],"Sensitive":"0",)"
         R"("Status":"0"})"
         "\n"},
        {"1029 areas go back",
         1029,
         {Entry(1029, "Buss", areas)},
         [](WCarDetectionPolicy &p) { p.setSensitive(4); },
         R"({"Action":[],"DetectAreaList":[{"AreaID":"1","Points":[{"X":"0.1","Y":"0.2"}]},{"AreaID":"2"}],)"
         R"("DetectAreaStatus":"1","Interval":"5","Schedule":[],"Sensitive":"4","Status":"1"})"
         "\n"},
        {"the first entry without Buss is passed over",
         1022,
         {Bare(1022), Entry(1022, "Buss", R"({"Interval":"7","Sensitive":"2","Status":"1"})")},
         nullptr,
         R"({"Action":[],"Interval":"7","Schedule":[],"Sensitive":"2","Status":"1"})"
         "\n"},
        {"sound then light",
         1022,
         {Bare(1022), Bare(1030), Bare(1009)},
         [&](WCarDetectionPolicy &p) {
             // The light is set first here, yet the sound (1009) is expected before the light
             // (1030): the order sent does not follow the order of the calls.
             p.setLightProp(light);
             p.setSoundProp(sound);
         },
         R"({"Action":[{"AIIoTType":"1009","OutPut":{"CtrlType":"1","LoopCnt":"2","SoundName":"b"}},)"
         R"({"AIIoTType":"1030","OutPut":{"CtrlType":"1","Duration":"9"}}],"Interval":"0","Schedule":[],)"
         R"("Sensitive":"0","Status":"0"})"
         "\n"},
        {"no sound entry: the map stays",
         1022,
         {Bare(1022)},
         soundAndLight,
         R"({"Action":[],"Interval":"0","Schedule":[],"Sensitive":"0","Status":"0"})"
         "\n"},
    };
    for (const Case &c : cases) {
        nqd::reset();
        // Also drops the stored devices, so that a row sees only its own entries.
        nqd::clearDevices();
        Entries(c.entries);
        WCarDetectionPolicy policy(kDev, c.type);
        EXPECT_TRUE(policy.isSupported()) << c.name;
        // Type 1029 reports no sound or light even in the first row, where the device does have
        // the 1009 and 1030 entries.
        if (c.type == 1029) {
            EXPECT_FALSE(policy.isSupportSound()) << c.name;
            EXPECT_FALSE(policy.isSupportLight()) << c.name;
        }
        if (c.edit) c.edit(policy);
        // The first row has set a sound with ctrlType true; for this type the setter must leave no
        // trace.
        if (c.type == 1029) {
            EXPECT_FALSE(policy.getSoundProp().ctrlType) << c.name;
        }
        policy.save({});
        const std::string sent = SentBuss(c.type);
        EXPECT_EQ(sent, c.sent) << c.name;
        ptest::Judge("car", sent);
    }
}

TEST_F(CarLampTest, CarDetectionCopiesAndRefusal) {
    Entries({Entry(1022, "Buss", R"({"Schedule":[{"EndTime":"60","StartTime":"0","Week":"127"}],"Status":"1"})")});
    WCarDetectionPolicy policy(kDev, 1022);
    // The getter hands out a copy, so changing endTime to 99 and adding a node must not reach the
    // policy until setScheduleList is called.
    std::vector<win::AlarmBussTimeNode> schedule = policy.getScheduleList();
    ASSERT_EQ(schedule.size(), 1u);
    schedule[0].endTime = 99;
    schedule.push_back({});
    EXPECT_EQ(policy.getScheduleList().size(), 1u);
    EXPECT_EQ(policy.getScheduleList()[0].endTime, 60);
    WCarDetectionPolicy copy(policy);
    copy.setScheduleList({});
    EXPECT_EQ(policy.getScheduleList().size(), 1u) << "a copy holds its own policy";
    policy = copy;
    EXPECT_TRUE(policy.getScheduleList().empty());
    // The device has only a 1022 entry, and support is judged by the type asked for.
    EXPECT_FALSE(WCarDetectionPolicy(kDev, 1029).isSupported());
    // Refused: -102.
    nqd::scriptResult("NQ_SetPeerInIotBuss", -1);
    Recorder<int> refused;
    policy.save(WCallbackInterface<int>(refused.fn()));
    ASSERT_EQ(refused.waitFor(1).size(), 1u);
    EXPECT_EQ(refused.calls()[0].result.code, WCALLBACK_TRANSMIT_FAILED);
}

// Brightness follows the position in the list and not the id: ids "1" and "2" get 10 and 20. The
// lamp's own light is 5 at 2700, so a test can tell it from that of a mode.
std::string Modes(const std::vector<std::string> &ids, const std::string &current = "") {
    std::string list;
    int n = 0;
    for (const std::string &id : ids) {
        list += (list.empty() ? "" : ",") + std::string("{\"Brightness\":\"") + std::to_string(10 * ++n) +
                "\",\"ColorTemperature\":\"3000\",\"ModeId\":\"" + id + "\",\"Name\":\"m" + id + "\"}";
    }
    return R"({"Brightness":"5","ColorTemperature":"2700","curModeId":")" + current + R"(","ModeList":[)" + list + "]}";
}

TEST_F(CarLampTest, LampModeIdsTable) {
    struct Case {
        std::vector<std::string> ids;
        bool appended;
        std::string newId;
    };
    // A new mode gets the lowest free id, so 1, 2, 4 gives 3. The last row is refused although ids
    // 1 to 5 are free, so the number of modes counts as well.
    const Case cases[] = {
        {{"1", "2", "4"}, true, "3"},
        {{}, true, "1"},
        {{"1", "2", "3", "4", "5"}, false, "0"},
        {{"7", "8", "9", "10", "11", "12"}, false, "0"},
    };
    for (const Case &c : cases) {
        nqd::clearDevices();
        Entries({Entry(1007, "Buss", Modes(c.ids))});
        WLampLightBuss lamp(kDev);
        win::LampLightBussModeNode mode;
        // This id is overwritten in the caller's node in every row, with the new id on success and
        // "0" on refusal.
        mode.modeId = "x";
        mode.name = "new";
        EXPECT_EQ(lamp.appendBrightnessNode(mode), c.appended) << c.newId;
        EXPECT_EQ(mode.modeId, c.newId);
        EXPECT_EQ(lamp.getLampLightBussModeList().size(), c.ids.size() + (c.appended ? 1 : 0));
    }
}

TEST_F(CarLampTest, LampDisplayAndCurrentMode) {
    Entries({Entry(1007, "Buss", Modes({"1", "2"}, "2"))});
    WLampLightBuss lamp(kDev);
    EXPECT_EQ(lamp.getCurModeId(), "2");
    EXPECT_EQ(lamp.getDisplayBrightnessProp().brightness, 20);
    EXPECT_EQ(lamp.getBrightnessNode("1").name, "m1");
    // An unknown id gives an empty node, so a caller can't tell it from a stored mode without a
    // name.
    EXPECT_EQ(lamp.getBrightnessNode("9").name, "");
    // Looks for a mode with both this brightness and this colour temperature. Mode 1 has 10 and
    // 3000; one step off in either value is no match.
    EXPECT_TRUE(lamp.exitBrightnessNode({10, 3000}));
    EXPECT_FALSE(lamp.exitBrightnessNode({10, 3001}));

    // A known id changes that mode's light and makes it the current one.
    lamp.setDisplayBrightnessProp("1", {33, 4000});
    EXPECT_EQ(lamp.getCurModeId(), "1");
    EXPECT_EQ(lamp.getBrightnessNode("1").brightness, 33);
    // An unknown id changes the lamp's own light instead and sets the current id to "0"; mode 1
    // keeps its 33.
    lamp.setDisplayBrightnessProp("9", {44, 5000});
    EXPECT_EQ(lamp.getCurModeId(), "0");
    EXPECT_EQ(lamp.getCurBrightnessProp().brightness, 44);
    EXPECT_EQ(lamp.getBrightnessNode("1").brightness, 33);

    lamp.setCurModeId("2");
    // Deleting the current mode leaves its id in place. The display then finds no such mode and
    // falls back to the lamp's own 44.
    lamp.deleteBrightnessMode("2");
    EXPECT_EQ(lamp.getCurModeId(), "2");
    EXPECT_EQ(lamp.getDisplayBrightnessProp().brightness, 44) << "the lamp's own light";

    win::LampLightBussModeNode replaced;
    replaced.modeId = "1";
    replaced.name = "again";
    // The node replaces the whole mode, so the brightness of 33 is lost and 0 is sent below.
    EXPECT_TRUE(lamp.setBrightnessNode("1", replaced));
    EXPECT_EQ(lamp.getBrightnessNode("1").name, "again");
    lamp.save({});
    const std::string sent = SentBuss(1007);
    EXPECT_EQ(sent,
              R"({"Brightness":"44","ColorTemperature":"5000","DefaultSetFlag":"1","ModeList":[{"Brightness":"0",)"
              R"("ColorTemperature":"0","ModeId":"1","Name":"again"}],"OpenFlag":"1","curModeId":"2"})"
              "\n");
    ptest::Judge("lamp", sent);
}

TEST_F(CarLampTest, LampWithoutEntryAndSharedState) {
    // On the heap so that it can be destroyed while its copy is still in use.
    auto *first = new WLampLightBuss(kDev);
    first->save({});
    const std::string sent = SentBuss(1007);
    EXPECT_EQ(sent, R"({"Brightness":"0","ColorTemperature":"0","DefaultSetFlag":"1","ModeList":[],"OpenFlag":"1",)"
                    R"("curModeId":""})"
                    "\n");
    ptest::Judge("lamp_empty", sent);

    // Copies of a lamp share one state, unlike copies of WCarDetectionPolicy, so a change made
    // through either object shows in the other.
    WLampLightBuss second(*first);
    second.setCurModeId("3");
    EXPECT_EQ(first->getCurModeId(), "3");
    win::LampLightBussModeNode mode;
    first->appendBrightnessNode(mode);
    EXPECT_EQ(second.getLampLightBussModeList().size(), 1u);
    delete first;  // the state lives on in the copy
    EXPECT_EQ(second.getCurModeId(), "3");
    WLampLightBuss other(kDev);
    // Assignment drops the state that other was built with and joins the shared one.
    other = second;
    other.setCurModeId("4");
    EXPECT_EQ(second.getCurModeId(), "4");

    nqd::reset();
    nqd::scriptResult("NQ_SetPeerInIotBuss", -1);
    Recorder<int> refused;
    other.save(WCallbackInterface<int>(refused.fn()));
    ASSERT_EQ(refused.waitFor(1).size(), 1u);
    EXPECT_EQ(refused.calls()[0].result.code, WCALLBACK_TRANSMIT_FAILED);
}

}  // namespace
