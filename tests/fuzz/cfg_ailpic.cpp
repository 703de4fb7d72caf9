// The loader of "ailpic.db" (the AI label pictures) on any file content: pictures are placed only under known
// labels, and what was read saves again as whole records.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cfg/cfg_store.h"
#include "fuzz_util.h"

namespace {
std::string g_work;

void RemoveWork() {
    std::error_code ec;
    std::filesystem::remove_all(g_work, ec);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Every run saves the file with an fsync: in memory (/dev/shm) that costs nothing, on a disk it is most of a run.
    char acShm[] = "/dev/shm/orv-fuzz-ailpic.XXXXXX";
    char acTmp[] = "/tmp/orv-fuzz-ailpic.XXXXXX";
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
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", "Fuzz1");
    char acPath[CFG_PATH_LEN];
    if (n == nullptr || CfgStore_DevPath("Fuzz1", "ailpic.db", acPath) != 0) return 0;
    Quil_MutexLock(n->hMutex);
    Cfg_AiFindAndCreatLableNode(&n->struAi, "LabelA");
    Cfg_AiFindAndCreatLableNode(&n->struAi, "LabelB");
    if (Quil_FileSave(acPath, data, static_cast<uint32_t>(size)) == 0) {
        CfgFiles_LoadAiPics(n);
    }
    CfgFiles_SaveAiPics(n);
    int64_t llSize = Quil_FileSize(acPath);
    FUZZ_CHECK(llSize >= 12 + 132 && (llSize - 12) % 132 == 0, "saved picture file of %lld bytes",
               static_cast<long long>(llSize));
    Quil_MutexUnLock(n->hMutex);
    cfg_UnloadPeerConfig("Fuzz1");
    return 0;
}
