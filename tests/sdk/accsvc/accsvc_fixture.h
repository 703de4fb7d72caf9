// The account services on a scratch work folder with the SDK's other modules replaced by the recording fakes: the
// link is signed in, every request body the link was given is kept for jq, and answers are handed to the handler
// the registry holds, as the dispatcher does.
#ifndef ACCSVC_FIXTURE_H
#define ACCSVC_FIXTURE_H

#include <string>
#include <vector>

#include "../account/account_fixture.h"
#include "accsvc/accsvc.h"

namespace svctest {

using acctest::Answer;
using acctest::Shell;

class SvcTest : public acctest::AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        nqfake::GetState().bLinkAuthorised = true;
        NQ_SetAuthInfo("COMPANY1", "APP1");
        Cfg_SetOwnerTokenInf("U9", "TOKENu9");
        Cfg_LoadUserGroupCfg("U9");
    }
    void TearDown() override {
        NQ_AIReqPoolDestroy();
        AccountTest::TearDown();
    }
    // The last body given to the link ("" when none).
    static std::string LastBody() {
        const std::vector<std::string> &b = nqfake::GetState().linkBodies;
        return b.empty() ? std::string() : b.back();
    }
    static size_t BodyCount() { return nqfake::GetState().linkBodies.size(); }
    // jq -c over a text.
    std::string JqText(const std::string &text, const std::string &filter) const {
        std::string path = m_dir.Path() + "/jq-in.json";
        acctest::WriteFile(path, text);
        return Shell("jq -c '" + filter + "' '" + path + "'");
    }
    std::string JqLast(const std::string &filter) const { return JqText(LastBody(), filter); }
    std::string GroupFile() const { return UserFile("U9", "groupcfg.db"); }
};

// Collects the calls of the callbacks as text lines; reset by each test.
inline std::vector<std::string> &Seen() {
    static std::vector<std::string> s;
    return s;
}
inline std::string Txt(const char *p) { return p == nullptr ? "null" : std::string("\"") + p + "\""; }
inline std::string N(int64_t v) { return std::to_string(v); }

// The records of a list in order (NULL: none).
template <typename T>
std::vector<T *> Entries(stru_QUIL_LIST *l) {
    std::vector<T *> out;
    if (l == nullptr) {
        return out;
    }
    stru_QUIL_LIST_ITER it = {};
    for (T *p = static_cast<T *>(Quil_ListLoopHead(l, &it)); p != nullptr;
         p = static_cast<T *>(Quil_ListLoopNext(l, &it))) {
        out.push_back(p);
    }
    return out;
}

}  // namespace svctest

#endif  // ACCSVC_FIXTURE_H
