// The readers of the item families (IoT, policies, PTZ, server set, AI, energy, fence, GB, algorithms, channels, app
// setting, charge list) on any JSON a device, the platform or a file may hold, and the loader of the face-label file
// "ailable.db" on any bytes. Every writer's text parses again; the label file saves again as whole records.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cfg/cfg_item.h"
#include "fuzz_util.h"

namespace {
std::string g_work;

// The store keeps replaced texts until its teardown: tear it down before the process ends, or they read as leaks.
void RemoveWork() {
    CfgStore_Destroy();
    std::error_code ec;
    std::filesystem::remove_all(g_work, ec);
}

const uint32_t kBits[] = {CFG_BIT_INAIIOT,    CFG_BIT_AIIOTHUB,   CFG_BIT_TIMEPOLICY, CFG_BIT_IOTPOLICY,
                          CFG_BIT_SCENEPOLICY, CFG_BIT_SCENEMODE, CFG_BIT_PRESET,     CFG_BIT_SERVERSET,
                          CFG_BIT_AI,         CFG_BIT_ENERGYMODE, CFG_BIT_FENCE,      CFG_BIT_GBINFO,
                          CFG_BIT_ALGORITHM,  CFG_BIT_APPSETTING, CFG_BIT_CHARGELIST, CFG_BIT_CHANNEL};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char acShm[] = "/dev/shm/orv-fuzz-items.XXXXXX";
    char acTmp[] = "/tmp/orv-fuzz-items.XXXXXX";
    const char *pc = mkdtemp(acShm);
    if (pc == nullptr) pc = mkdtemp(acTmp);
    if (pc == nullptr || Quil_SysInit(pc) != 0 || CfgStore_Init(pc) != 0) {
        std::abort();
    }
    g_work = pc;
    std::atexit(RemoveWork);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The node stays between runs, so readers meet stored entries as they do in a device's life; now and then it is
    // released, since labels, energy modes and channels are only ever added.
    static unsigned s_uiRuns = 0;
    if (++s_uiRuns % 512 == 0) cfg_UnloadPeerConfig("Fuzz2");
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", "Fuzz2");
    if (n == nullptr) return 0;
    Quil_MutexLock(n->hMutex);
    if (size > 0 && data[0] != '{') {
        char acPath[CFG_PATH_LEN];
        if (CfgStore_DevPath("Fuzz2", "ailable.db", acPath) == 0 &&
            Quil_FileSave(acPath, data, static_cast<uint32_t>(size)) == 0) {
            stru_QUIL_LIST_ITER it;
            for (auto *l = static_cast<stru_CFG_AI_LABLE_NODE *>(Quil_ListLoopHead(&n->struAi.struLableList, &it));
                 l != nullptr; l = static_cast<stru_CFG_AI_LABLE_NODE *>(Quil_ListLoopNext(&n->struAi.struLableList, &it))) {
                l->uiUsed = 0;
            }
            Cfg_LoadAiLableFile("Fuzz2", &n->struAi);
            FUZZ_CHECK(Cfg_SaveAiLableFile("Fuzz2", &n->struAi) == 0, "the label file did not save");
            int64_t llSize = Quil_FileSize(acPath);
            FUZZ_CHECK(llSize >= 12 + CFG_AI_LABEL_RECORD && (llSize - 12) % CFG_AI_LABEL_RECORD == 0,
                       "saved label file of %lld bytes", static_cast<long long>(llSize));
        }
        Quil_MutexUnLock(n->hMutex);
        return 0;
    }
    ST_KESTA_JSON *j = Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(data), size);
    if (j != nullptr) {
        for (uint32_t uiBit : kBits) {
            const stru_CFG_ITEM_ROW *r = CfgItems_RowOfBit(uiBit);
            FUZZ_CHECK(r != nullptr && r->pfunRead != nullptr && r->pfunWrite != nullptr, "row %x not filled", uiBit);
            r->pfunRead(n, j);
            char *pc = r->pfunWrite(n);
            FUZZ_CHECK(pc != nullptr, "writer %x gave no text", uiBit);
            ST_KESTA_JSON *again = Kesta_Json_Parse(pc);
            FUZZ_CHECK(again != nullptr, "written item %x does not parse: %s", uiBit, pc);
            Kesta_Json_Delete(again);
            Kesta_Json_DePrint(pc);
        }
        Kesta_Json_Delete(j);
    }
    Quil_MutexUnLock(n->hMutex);
    return 0;
}
