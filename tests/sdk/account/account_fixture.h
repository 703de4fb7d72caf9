// The account stores on a scratch work folder, with the SDK's other modules replaced by the recording fakes: the
// tests drive the stores' operations and judge the files with jq and the folders with stat.
#ifndef ACCOUNT_FIXTURE_H
#define ACCOUNT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "../transport/sdk_test_util.h"
#include "account/acc_store.h"
#include "seam_fakes.h"
#include "transport/nq_core.h"
#include "transport/tras_rsp.h"

namespace acctest {

// Output of a shell command (its trailing newline cut).
inline std::string Shell(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The per-user folder name as the installed base has it: unpadded "%x" of every MD5 byte, from coreutils' digest.
inline std::string Md5Name(const std::string &text) {
    std::string hex = Shell("printf '%s' '" + text + "' | md5sum | cut -c1-32");
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        std::string byte = hex.substr(i, 2);
        out += byte[0] == '0' ? byte.substr(1) : byte;
    }
    return out;
}

// Hands an answer to the handler registered for the id, as the dispatcher does; false when none waits.
inline bool Answer(uint32_t uiId, const std::string &json) {
    PFUN_TRAS_RSP_CB pfun = Tras_TakeRspCbNode(uiId);
    if (pfun == nullptr) {
        return false;
    }
    pfun(uiId, Kesta_Json_Parse(json.c_str()));
    return true;
}

class AccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.Path().empty());
        m_work = m_dir.Path() + "/w";
        ASSERT_EQ(0, Quil_SysInit(m_work.c_str()));
        nqfake::InstallSeams();
        nqfake::Calls().Clear();
        ASSERT_EQ(0, Tras_RspInit());
        Start();
    }
    void TearDown() override {
        Account_PartDescriptor()->pfunDestroy();
        Tras_RspDestroy();
        nqfake::RemoveSeams();
        Quil_TestClockReset();
        Quil_SysDestroy();
    }
    // NQ_Init's account step (the folders, the files) again, as after a restart.
    void Start() { ASSERT_EQ(0, Account_PartDescriptor()->pfunInit(m_work.c_str(), (m_dir.Path() + "/c").c_str())); }
    void Restart() {
        Account_PartDescriptor()->pfunStop();
        Account_PartDescriptor()->pfunDestroy();
        Start();
    }
    std::string Config() const { return m_work + "/config"; }
    std::string CoreFile(const std::string &name) const { return Config() + "/00000000/" + name; }
    std::string UserFile(const std::string &uid, const std::string &name) const {
        return Config() + "/" + Md5Name(uid) + "/" + name;
    }
    std::string Jq(const std::string &filter, const std::string &path) const {
        return Shell("jq -c '" + filter + "' '" + path + "'");
    }

    sdktest::ScratchDir m_dir;
    std::string m_work;
};

}  // namespace acctest

#endif  // ACCOUNT_FIXTURE_H
