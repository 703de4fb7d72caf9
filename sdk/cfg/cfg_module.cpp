// The cfg entry of the life-cycle table: runs the steps of whichever cfg parts have landed, in part order.
#include "cfg/cfg_module.h"

#include <mutex>

#include "quil.h"


namespace {

// Constant-initialised, so parts may register from static initialisers of any file in any order.
stru_NQ_MODULE g_astruParts[CFG_PART_COUNT];
std::mutex g_partsMutex;

// A copy of the table, so no step runs under the lock (a step may register or look up other parts).
void SnapshotParts(stru_NQ_MODULE (&out)[CFG_PART_COUNT]) {
    std::lock_guard<std::mutex> lock(g_partsMutex);
    for (int i = 0; i < CFG_PART_COUNT; ++i) {
        out[i] = g_astruParts[i];
    }
}

int CfgInit(const char *pcWorkPath, const char *pcCachePath) {
    stru_NQ_MODULE parts[CFG_PART_COUNT];
    SnapshotParts(parts);
    for (int i = 0; i < CFG_PART_COUNT; ++i) {
        if (parts[i].pfunInit != nullptr && parts[i].pfunInit(pcWorkPath, pcCachePath) != 0) {
            NQ_LOG(1, "cfg part %s init failed", parts[i].pcName != nullptr ? parts[i].pcName : "?");
            for (int j = i - 1; j >= 0; --j) {
                if (parts[j].pfunDestroy != nullptr) {
                    parts[j].pfunDestroy();
                }
            }
            return -1;
        }
    }
    return 0;
}

int CfgStart() {
    stru_NQ_MODULE parts[CFG_PART_COUNT];
    SnapshotParts(parts);
    for (int i = 0; i < CFG_PART_COUNT; ++i) {
        if (parts[i].pfunStart != nullptr && parts[i].pfunStart() != 0) {
            NQ_LOG(1, "cfg part %s start failed", parts[i].pcName != nullptr ? parts[i].pcName : "?");
            for (int j = i - 1; j >= 0; --j) {
                if (parts[j].pfunStop != nullptr) {
                    parts[j].pfunStop();
                }
            }
            return -1;
        }
    }
    return 0;
}

// Stop and destroy run every part even when one fails, and report the failure.
int CfgStop() {
    stru_NQ_MODULE parts[CFG_PART_COUNT];
    SnapshotParts(parts);
    int iRet = 0;
    for (int i = CFG_PART_COUNT - 1; i >= 0; --i) {
        if (parts[i].pfunStop != nullptr && parts[i].pfunStop() != 0) {
            iRet = -1;
        }
    }
    return iRet;
}

int CfgDestroy() {
    stru_NQ_MODULE parts[CFG_PART_COUNT];
    SnapshotParts(parts);
    int iRet = 0;
    for (int i = CFG_PART_COUNT - 1; i >= 0; --i) {
        if (parts[i].pfunDestroy != nullptr && parts[i].pfunDestroy() != 0) {
            iRet = -1;
        }
    }
    return iRet;
}

const stru_NQ_MODULE kCfgModule = {"cfg", CfgInit, CfgStart, CfgStop, CfgDestroy};

[[maybe_unused]] const bool g_bRegistered = NqCore_RegisterModule(NQ_MOD_CFG, &kCfgModule, nullptr) == 0;

}  // namespace

int CfgModule_SetPart(int iPart, const stru_NQ_MODULE *pstruPart) {
    if (iPart < 0 || iPart >= CFG_PART_COUNT) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_partsMutex);
    g_astruParts[iPart] = pstruPart != nullptr ? *pstruPart : stru_NQ_MODULE{};
    return 0;
}

const stru_NQ_MODULE *CfgModule_Descriptor(void) { return &kCfgModule; }
