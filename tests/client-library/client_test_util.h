// Shared fixture of the client entry, account, device-manager and production-line tests: a fresh double per test,
// one owner whose registrations go with the test, and the journal read as "function(arguments)".
#ifndef CLIENT_TEST_UTIL_H
#define CLIENT_TEST_UTIL_H

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "WCallbackCenter.h"
#include "WSdkHandlers.h"
#include "nimbal_double.h"
#include "nimbal_double_stores.h"
#include "orvel_sdk_calls.h"
#include "orvel_test_util.h"

namespace orvtest {

// "function(arg,arg,...)" of a journal entry, the arguments as the journal writes them.
inline std::string Text(const nqd::Entry &e) {
    std::string out = e.function + "(";
    for (size_t i = 0; i < e.args.size(); ++i) {
        out += (i ? "," : "") + e.args[i];
    }
    return out + ")";
}

// Every journaled call but the id draws, in order.
// The journal's requests: every call but request ids and the store getters (the double's device store journals its
// getters too).
inline std::vector<std::string> Requests() {
    std::vector<std::string> out;
    for (const nqd::Entry &e : nqd::journal()) {
        const std::string &f = e.function;
        bool getter = f == "NQ_GetDevInfo" || f == "NQ_GetCameraInfo" || f == "NQ_GetCameraCnt" ||
                      f == "NQ_CheckBoolOldDevice";
        if (f != "NQ_GetOneReqId" && !getter) {
            out.push_back(Text(e));
        }
    }
    return out;
}

inline std::string LastRequest() {
    std::vector<std::string> all = Requests();
    return all.empty() ? std::string() : all.back();
}

// The id the last NQ_GetOneReqId handed out (the double counts from 1 after a reset).
inline int LastId() { return static_cast<int>(nqd::calls("NQ_GetOneReqId").size()); }

// Replaces every "{id}" in text by id.
inline std::string WithIds(std::string text, int id) {
    for (size_t at; (at = text.find("{id}")) != std::string::npos;) {
        text.replace(at, 4, std::to_string(id));
    }
    return text;
}

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        WCallbackCenter::instance();
        nqd::reset();
    }
    void TearDown() override {
        owner.removeCallback();
        // Ids start at 1 again after the next reset: nothing of this test may wait under them.
        const int last = LastId();
        for (WCallbackMapBase *map : WCallbackCenter::instance()->registry()) {
            for (int id = 1; id <= last; ++id) {
                map->remove(id);
            }
        }
    }

    // A common answer on the SDK's processing thread.
    static void Answer(int id, int code) {
        nqd::fireOn("transport", [&] { orvel::handlers::OnCommonAnswer(static_cast<uint32_t>(id), code); });
    }

    WCallbackObject owner;
};

}  // namespace orvtest

#endif
