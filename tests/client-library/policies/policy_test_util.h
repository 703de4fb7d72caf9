// Shared fixture of the PTZ, policy, lamp, sound-file and upgrade tests: a fresh double and device store per test,
// fixtures set by JSON, the journal's arguments read back as JSON values, results recorded with their thread and
// time, and every sent feature text kept for the python judge.
#ifndef POLICY_TEST_UTIL_H
#define POLICY_TEST_UTIL_H

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "WCallbackCenter.h"
#include "WSdkHandlers.h"
#include "nimbal_double.h"
#include "nimbal_double_device.h"
#include "nimbal_double_policies.h"
#include "nimbal_double_records.h"
#include "nimbal_double_stores.h"
#include "../journal_judge.h"
#include "../orvel_test_util.h"

namespace ptest {

constexpr const char *kDev = "D1";

inline Json::Value Parse(const std::string &text) {
    Json::CharReaderBuilder builder;
    Json::Value value;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
        ADD_FAILURE() << "not JSON: " << text << "\n" << errors;
    }
    return value;
}

// The calls of function, each its arguments as one JSON array.
inline std::vector<Json::Value> Calls(const std::string &function) {
    std::vector<Json::Value> out;
    for (const nqd::Entry &e : nqd::calls(function)) {
        std::string array = "[";
        for (size_t i = 0; i < e.args.size(); ++i) array += (i ? "," : "") + e.args[i];
        out.push_back(Parse(array + "]"));
    }
    return out;
}

// The arguments of the only call of function as a compact JSON array text (a note of the journal otherwise).
inline std::string Args(const std::string &function) { return orvtest::OnlyCallArgs(function); }

// A JSON value as compact text with sorted keys (jsoncpp's writer), for comparing records with expected JSON.
inline std::string Compact(const Json::Value &value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// Every sent feature text goes under the build tree; judge_json.py reads the folder when the tests end.
inline void Judge(const std::string &name, const std::string &text) { orvtest::KeepForJudge(name, text); }
using orvtest::JudgeEnvironment;

class PolicyTest : public ::testing::Test {
protected:
    void SetUp() override {
        WCallbackCenter::instance();
        nqd::reset();
        nqd::clearDevices();
    }
    void TearDown() override {
        owner.removeCallback();
        // Ids start at 1 again after the next reset: nothing of this test may wait under them.
        const int last = static_cast<int>(nqd::calls("NQ_GetOneReqId").size());
        for (WCallbackMapBase *map : WCallbackCenter::instance()->registry()) {
            for (int id = 1; id <= last; ++id) map->remove(id);
        }
        nqd::clearDevices();
    }

    static void Ok(bool ok, const std::string &error) { ASSERT_TRUE(ok) << error; }
    static void Device(const std::string &json) {
        std::string e;
        Ok(nqd::setDeviceInfo(kDev, json, &e), e);
    }
    static void Camera(int id, const std::string &json) {
        std::string e;
        Ok(nqd::setCamera(kDev, id, json, &e), e);
    }
    static void InnerIot(const std::string &json) {
        std::string e;
        Ok(nqd::setInnerIot(kDev, json, &e), e);
    }
    static void SplitCam(int id, const std::string &json) {
        std::string e;
        Ok(nqd::setSplitCam(kDev, id, json, &e), e);
    }
    static void Ptz(const std::string &json) {
        std::string e;
        Ok(nqd::setPtzPresetInfo(kDev, json, &e), e);
    }
    static void AlarmPolicies(const std::string &json) {
        std::string e;
        Ok(nqd::setAlarmPolicies(kDev, json, &e), e);
    }
    static void TimerPolicies(const std::string &json) {
        std::string e;
        Ok(nqd::setTimerPolicies(kDev, json, &e), e);
    }
    // The inner AI/IoT list with one entry of that type whose "Prop" (or "Buss") is text.
    static std::string Entry(int type, const char *member, const std::string &text) {
        Json::Value entry;
        entry["AIIoTType"] = type;
        entry[member] = text;
        return Compact(entry);
    }

    // A common answer on the device-command thread.
    static void Answer(int id, int code) {
        nqd::fireOn("command", [&] { orvel::handlers::OnCommonAnswer(static_cast<uint32_t>(id), code); });
    }
    // An upload's end on the cloud upload thread: code 0 with the file id, else the failure.
    static void UploadEnd(int id, int code, const char *fileId) {
        nqd::fireOn("cloud upload", [&] { orvel::handlers::OnTextAnswerB(static_cast<uint32_t>(id), code, fileId); });
    }

    WCallbackObject owner;
};

// Waits a little past what would bring a second delivery (posted failures come 20 ms later).
inline void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

}  // namespace ptest

#endif
