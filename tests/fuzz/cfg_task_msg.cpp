// The configuration task's parsers of platform and device messages: the first byte picks a queued notice (class,
// command and sender from a table) or one of the download answers, the rest is the message text, parsed with its
// length as the dispatcher does. Stores live in a scratch folder and are emptied after each input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cfg/cfg_store.h"
#include "cfg/cfg_task.h"
#include "fuzz_util.h"
#include "transport/nq_core.h"

extern "C" {
const struct stru_NQ_MODULE *Account_PartDescriptor(void);
void Cfg_CleanGroupList(void);
void Cfg_FreeMemberNodes(void);
void Acc_AdoptOwner(const char *pcUid, const char *pcToken);
}

namespace {

struct Route {
    uint8_t ucClass;
    uint8_t ucCmd;
    const char *pcSender;
};

const Route kRoutes[] = {{0x37, 0x36, "link_server"}, {0x37, 0x38, "link_server"}, {0x37, 0x3A, "link_server"},
                         {0x37, 0x3C, "link_server"}, {0x37, 0x3E, "link_server"}, {0x37, 0x42, "link_server"},
                         {0x37, 0x42, "D1"},          {0x37, 0x52, "link_server"}, {0x37, 0x58, "link_server"},
                         {0x37, 0x63, "link_server"}, {0x33, 0x1D, "D1"},          {0x33, 0x1D, "D2"},
                         {0x38, 0x88, "link_server"}, {0x41, 0x72, "link_server"}, {0x37, 0x38, "D1"}};
constexpr size_t kRouteCount = sizeof(kRoutes) / sizeof(kRoutes[0]);
constexpr int kAnswerKinds = 5;

std::string g_dir;

bool Setup() {
    char acDir[] = "/dev/shm/fuzz-cfgtask-XXXXXX";
    if (mkdtemp(acDir) == nullptr) {
        return false;
    }
    // The scratch folder goes when the run ends.
    g_dir = acDir;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_dir, ec);
    });
    std::string work = std::string(acDir) + "/w";
    std::string cache = std::string(acDir) + "/c";
    if (Quil_SysInit(work.c_str()) != 0 || CfgStore_Init(work.c_str()) != 0 ||
        Account_PartDescriptor()->pfunInit(work.c_str(), cache.c_str()) != 0 || CfgTask_InitForTest() != 0) {
        return false;
    }
    Acc_AdoptOwner("uidF", "tokF");
    return true;
}

// A request of device D1 waiting for its answer, so that 331D and 3763 reach the appliers.
void PendRequest() {
    Cfg_FindAndCreatPeerDevNode("g1", "D1");
    auto *r = static_cast<stru_CFG_REQ_NODE *>(calloc(1, sizeof(stru_CFG_REQ_NODE)));
    if (r == nullptr) {
        return;
    }
    Quil_list_NodeInit(&r->struNode, r);
    r->ucState = 2;
    r->ucClass = 0x33;
    r->uiSeqId = 7;
    Quil_Snprintf(r->acDid, sizeof(r->acDid), "%s", "D1");
    CfgStore_LockStore();
    Quil_List_NodeAddTail(CfgSync_PendingList(), &r->struNode);
    CfgStore_UnlockStore();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool s_bReady = Setup();
    if (!s_bReady || size < 1) {
        return 0;
    }
    unsigned uiPick = data[0] % (kRouteCount + kAnswerKinds);
    ST_KESTA_JSON *pstruMsg = Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(data + 1), size - 1);
    if (uiPick < kRouteCount) {
        const Route &r = kRoutes[uiPick];
        PendRequest();
        if (Cfg_PushRecvNetMsg(r.pcSender, r.ucClass, r.ucCmd, 7, pstruMsg) == 0) {
            int64_t llTime = Quil_Time();
            CfgTask_RunIteration(1, &llTime);
        }
    } else if (pstruMsg != nullptr) {
        CfgTaskAcc_TestAnswer(static_cast<int>(uiPick - kRouteCount), pstruMsg);
    }
    CfgSync_Destroy();
    Cfg_CleanGroupList();
    Cfg_FreeMemberNodes();
    Acc_AdoptOwner("uidF", "tokF");
    return 0;
}
