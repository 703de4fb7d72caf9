// Shared by the item families' tests: a store with device D1, applying items to it, the row writers' texts, and
// the fixture folder.
#ifndef ITEMS_TEST_UTIL_H
#define ITEMS_TEST_UTIL_H

#include <functional>
#include <string>
#include <vector>

#include "../cfg_test_util.h"
#include "cfg/cfg_item.h"

namespace itemstest {

// One item applied to the node as an answer would (ConfType bit and its JSON text).
struct Item {
    uint32_t uiBit;
    std::string json;
};

// A case: items applied in order, then the check on the node.
struct Case {
    const char *pcName;
    std::vector<Item> items;
    std::function<void(stru_CFG_PEERDEV_NODE *)> check;
};

// Every entry, free ones included.
template <typename T>
std::vector<T *> All(const stru_QUIL_LIST *l) {
    std::vector<T *> out;
    stru_QUIL_LIST_ITER it;
    for (auto *p = static_cast<T *>(Quil_ListLoopHead(const_cast<stru_QUIL_LIST *>(l), &it)); p != nullptr;
         p = static_cast<T *>(Quil_ListLoopNext(const_cast<stru_QUIL_LIST *>(l), &it))) {
        out.push_back(p);
    }
    return out;
}
// The entries in use, in list order.
template <typename T>
std::vector<T *> InUse(const stru_QUIL_LIST *l) {
    std::vector<T *> out;
    for (T *p : All<T>(l)) {
        if (p->uiUsed != 0) out.push_back(p);
    }
    return out;
}
template <typename T>
size_t Used(const stru_QUIL_LIST *l) {
    return InUse<T>(l).size();
}

inline std::string Str(const char *pc) { return pc != nullptr ? pc : ""; }

class ItemsTest : public cfgtest::StoreTest {
protected:
    stru_CFG_PEERDEV_NODE *m_n = nullptr;
    void SetUp() override {
        StoreTest::SetUp();
        m_n = Cfg_FindAndCreatPeerDevNode("G", "D1");
        ASSERT_NE(m_n, nullptr);
    }
    void Apply(uint32_t uiBit, const std::string &json) { ApplyItem(m_n, uiBit, json); }
    // The row writer's text of an item (as the file writer would save it).
    std::string Written(uint32_t uiBit) {
        const stru_CFG_ITEM_ROW *r = CfgItems_RowOfBit(uiBit);
        if (r == nullptr || r->pfunWrite == nullptr) return "";
        Quil_MutexLock(m_n->hMutex);
        char *pc = r->pfunWrite(m_n);
        Quil_MutexUnLock(m_n->hMutex);
        std::string s = Str(pc);
        Kesta_Json_DePrint(pc);
        return s;
    }
    // jq over a text (no file needed).
    std::string Jq(const std::string &filter, const std::string &text) {
        std::string path = Work() + "/jq-input.json";
        std::ofstream(path, std::ios::binary) << text;
        return Shell("jq -c '" + filter + "' '" + path + "'");
    }
    void RunCases(const std::vector<Case> &cases) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.pcName);
            stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", "D2");
            ASSERT_NE(n, nullptr);
            for (const Item &i : c.items) ApplyItem(n, i.uiBit, i.json);
            Quil_MutexLock(n->hMutex);
            c.check(n);
            Quil_MutexUnLock(n->hMutex);
            cfg_UnloadPeerConfig("D2");  // the next case starts from a freed node
        }
    }
};

inline std::string Fixtures() { return ITEM_FIXTURES; }

}  // namespace itemstest

#endif  // ITEMS_TEST_UTIL_H
