// What the device-facade and policy tests share: the arguments of one journaled call as a JSON array text, and the
// feature texts they send kept under the build tree (ORV_JUDGE_DIR) for judge_json.py (ORV_JUDGE_PY), which judges
// them with python's json module when the tests end.
#ifndef JOURNAL_JUDGE_H
#define JOURNAL_JUDGE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "nimbal_double.h"

namespace orvtest {

// The arguments of the only call of function (a note of the journal otherwise).
inline std::string OnlyCallArgs(const std::string &function) {
    auto calls = nqd::calls(function);
    if (calls.size() != 1) {
        return std::to_string(calls.size()) + " calls of " + function + "\n" + nqd::journalText();
    }
    std::string out = "[";
    for (size_t i = 0; i < calls[0].args.size(); ++i) out += (i ? "," : "") + calls[0].args[i];
    return out + "]";
}

#if defined(ORV_JUDGE_DIR) && defined(ORV_JUDGE_PY)
// Keeps text for the judge; gives it back.
inline std::string KeepForJudge(const std::string &name, const std::string &text) {
    static int counter = 0;
    std::ofstream(std::string(ORV_JUDGE_DIR) + "/" + std::to_string(++counter) + "_" + name + ".json", std::ios::binary)
        << text;
    return text;
}

// Empties the folder before the first test and runs the judge over it after the last.
class JudgeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::system(("rm -rf '" + std::string(ORV_JUDGE_DIR) + "' && mkdir -p '" + ORV_JUDGE_DIR + "'").c_str());
    }
    void TearDown() override {
        const std::string cmd = "python3 '" + std::string(ORV_JUDGE_PY) + "' '" + ORV_JUDGE_DIR + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
};
#endif

}  // namespace orvtest

#endif
