// The behaviour option store: options the application reports (NQ_SetUsrBhavrOption pushes them to the behaviour
// queue) are kept in bavior.db below the cache folder and uploaded to the platform in batches of at most 12 (388A).
// "BHavr_task" owns the option list and the file; the answer handler only writes the upload state.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "account/acc_store.h"
#include "account/account_seam.h"
#include "account/bhavr_queue.h"
#include "cloud/cloud.h"
#include "cloud/cloud_bhavr.h"
#include "cloud/cloud_thread.h"
#include "transport/link_seam.h"
#include "transport/nq_core.h"
#include "transport/tras_rsp.h"

#define BHAVR_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "BHAVR_TASK", (level), __VA_ARGS__)

namespace {

// First word of each record in bavior.db. Loading stops at the first record that doesn't carry it.
constexpr uint32_t kRecordMark = 72;
// A record is two 32-bit words (mark, BussID) and a fixed text field, so record i starts at i *
// kRecordSize and the file needs no index.
constexpr size_t kRecordSize = 8 + BHAVR_INF_LEN;
constexpr size_t kBatch = 12;
constexpr uint32_t kAnswerWaitMs = 15000;

// uiBatchTag is 0 until the option goes into a request, then holds that request's id. It isn't
// written to the file, so options read back after a restart are untagged and go out again.
struct Option {
    uint32_t uiBatchTag;
    uint32_t uiBussId;
    std::string inf;
};

CloudThread g_thread;
// Atomic because the answer handler sets it while the upload step reads it; the same holds for the
// request id below.
std::atomic<uint8_t> g_ucUploadState{0};  // 0 idle, 1 sent, 2 answered
std::atomic<uint32_t> g_uiReqId{0};
// Owned by BHavr_task (and by the tests that step the store without it).
std::vector<Option> g_options;
bool g_bChanged = false;
uint32_t g_uiReqTick = 0;
std::string g_path;

// On false *pOut is left as it was, so the start step keeps an empty path, and an empty path turns
// both loading and saving off.
bool StorePath(std::string *pOut, bool bMakeFolder) {
    char acCache[CLOUD_LOCAL_PATH_LEN] = {0};
    if (Cfg_GetCachePath(acCache, sizeof(acCache)) != 0 || acCache[0] == '\0') {
        return false;
    }
    std::string folder = std::string(acCache) + "/behavor";
    if (bMakeFolder && Quil_DirMake(folder.c_str(), 0700) != 0) {
        return false;
    }
    *pOut = folder + "/bavior.db";
    return true;
}

// Rewrites the whole file from the list. An empty list removes the file, so answered options don't
// come back at the next start.
void Save() {
    if (g_path.empty()) {
        return;
    }
    if (g_options.empty()) {
        Quil_FileRemove(g_path.c_str());
        return;
    }
    std::vector<uint8_t> data(g_options.size() * kRecordSize, 0);
    for (size_t i = 0; i < g_options.size(); ++i) {
        uint8_t *r = data.data() + i * kRecordSize;
        const uint32_t auiHead[2] = {kRecordMark, g_options[i].uiBussId};
        // Bytes are laid down lowest first whatever the machine's order, which is what Le32 reads
        // back: 72 is stored as 48 00 00 00 in hex.
        for (int w = 0; w < 2; ++w) {
            for (int b = 0; b < 4; ++b) {
                r[w * 4 + b] = static_cast<uint8_t>(auiHead[w] >> (8 * b));
            }
        }
        // Add keeps a text to BHAVR_INF_LEN - 1 characters, so it fits its field and the
        // zero-filled buffer leaves at least one NUL after it.
        std::memcpy(r + 8, g_options[i].inf.data(), g_options[i].inf.size());
    }
    // Written through a temporary file: a cut write leaves the stored options whole.
    if (Quil_FileSave(g_path.c_str(), data.data(), static_cast<uint32_t>(data.size())) != 0) {
        BHAVR_LOG(QUIL_LOG_ERR, "can't write %s", g_path.c_str());
        // Marks the list changed again, so the next pass tries the write once more.
        g_bChanged = true;
    }
}

uint32_t Le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The scan for the end stops at uiMax, so a text without a NUL in its field is cut there instead
// of being read past.
void Add(uint32_t uiBussId, const char *pcInf, size_t uiMax) {
    Option o{0, uiBussId, std::string(pcInf, strnlen(pcInf, uiMax))};
    g_options.push_back(o);
}

// Frees the answer in each case. An answer to a request that is no longer the current one leaves
// the state alone, so it can't drop a newer batch.
int RecvRsp(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = Acc_JsonInt(pstruMsg, "CODE");
    if (uiReqId == g_uiReqId.load()) {
        // Answered, whatever the code: the batch is dropped either way.
        g_ucUploadState.store(2);
    }
    BHAVR_LOG(QUIL_LOG_INFO, "Diza %u recv rsp code %u", uiReqId, static_cast<uint32_t>(iCode));
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

void Task() {
    BHavr_StoreLoad();
    for (uint32_t uiLoop = 1; g_thread.Running(); ++uiLoop) {
        // The upload step runs on each tenth pass, about every 2 s, while queued options are taken
        // and saved every 200 ms.
        BHavr_StoreStep(uiLoop % 10 == 0);
        Quil_Sleep(200);
    }
    // The list lives with the thread; the file holds every option that is not answered.
    g_options.clear();
    g_ucUploadState.store(0);
    g_uiReqId.store(0);
}

int BhavrStart() {
    std::string path;
    if (!StorePath(&path, true)) {
        // The options still go to the platform; only what is not answered before the next stop is lost.
        BHAVR_LOG(QUIL_LOG_ERR, "no cache folder for the behaviour store: options are kept in memory only");
    }
    // Set before the thread starts, because the thread reads the path without a lock.
    g_path = path;
    if (g_thread.Start("BHavr_task", Task) != 0) {
        return -1;
    }
    BHAVR_LOG(QUIL_LOG_INFO, "BHavior task start ok");
    return 0;
}

int BhavrStop() {
    if (g_thread.Stop()) {
        BHAVR_LOG(QUIL_LOG_INFO, "task stop ok");
    }
    return 0;
}

const stru_NQ_MODULE kBhavrModule = {"behaviour", nullptr, BhavrStart, BhavrStop, nullptr};
[[maybe_unused]] const bool g_bRegistered = NqCore_RegisterModule(NQ_MOD_BEHAVIOUR, &kBhavrModule, nullptr) == 0;

}  // namespace

void BHavr_StoreLoad(void) {
    g_options.clear();
    g_bChanged = false;
    if (g_path.empty()) {
        return;
    }
    char *pcData = nullptr;
    int iLen = Quil_FileLoad(g_path.c_str(), &pcData);
    // A missing, empty or unreadable file is passed on as length 0 and gives an empty list.
    BHavr_ParseStore(reinterpret_cast<const uint8_t *>(pcData), iLen > 0 ? static_cast<uint32_t>(iLen) : 0);
    free(pcData);
}

uint32_t BHavr_ParseStore(const uint8_t *pucData, uint32_t uiLen) {
    g_options.clear();
    // Whole records with the right mark, up to the first that isn't one.
    for (uint32_t uiAt = 0; pucData != nullptr && uiAt + kRecordSize <= uiLen; uiAt += kRecordSize) {
        if (Le32(pucData + uiAt) != kRecordMark) {
            break;
        }
        // A tail shorter than a record is ignored: 1100 bytes give two records of 520, and the
        // last 60 are left out.
        Add(Le32(pucData + uiAt + 4), reinterpret_cast<const char *>(pucData + uiAt + 8), BHAVR_INF_LEN - 1);
    }
    return static_cast<uint32_t>(g_options.size());
}

// Empties the queue first and saves once afterwards, so many options reported together cost one
// file write. Messages of other types are freed without effect.
void BHavr_StoreStep(int bUpload) {
    QUIL_MSGQUEUE hQueue = BHavr_GetQueue();
    void *pv = nullptr;
    while (hQueue != nullptr && (pv = Quil_MsgQueuePop(hQueue)) != nullptr) {
        auto *m = static_cast<stru_BHAVR_QUEUE_MSG *>(pv);
        if (m->usType == BHAVR_MSG_ADD_OPTION) {
            Add(m->uiBussId, m->acBussInf, BHAVR_INF_LEN - 1);
            BHAVR_LOG(QUIL_LOG_INFO, "BHavior Add new opt BussID %u bussinf %s", m->uiBussId,
                      g_options.back().inf.c_str());
            g_bChanged = true;
        }
        free(m);
    }
    if (g_bChanged) {
        // Cleared before Save, not after it, because Save sets it again when the write fails.
        g_bChanged = false;
        Save();
    }
    if (bUpload != 0) {
        BHavr_ProcUploadOpt();
    }
}

char *BHavr_BuildUpload(uint32_t uiReqId) {
    ST_KESTA_JSON *e = Acc_ReqEnvelope(0x38, 0x8A, uiReqId);
    ST_KESTA_JSON *b = e != nullptr ? Acc_ReqBody(e) : nullptr;
    ST_KESTA_JSON *list = Kesta_Json_CreateArray();
    if (b == nullptr || list == nullptr) {
        Kesta_Json_Delete(list);
        Kesta_Json_Delete(e);
        return nullptr;
    }
    char acUid[64] = {0};
    Cfg_GetOwnerUserId(acUid, sizeof(acUid));
    Acc_JsonAddText(b, "UID", acUid);
    Acc_JsonAddNum(b, "OSType", NqCore_GetOsType());
    // Takes options from the front of the list without removing them: with 30 stored, three
    // answered requests carry 12, 12 and 6. The tag set here is what later tells the answered ones
    // from those added meanwhile.
    for (size_t i = 0; i < g_options.size() && i < kBatch; ++i) {
        Option &o = g_options[i];
        o.uiBatchTag = uiReqId;
        ST_KESTA_JSON *item = Kesta_Json_CreateObject();
        if (item == nullptr) {
            continue;
        }
        Acc_JsonAddNum(item, "EmbedBussID", o.uiBussId);
        // The text is sent as a JSON value, not as a string. One that doesn't parse leaves the
        // item with its EmbedBussID alone.
        ST_KESTA_JSON *inf = Kesta_Json_ParseWithLength(o.inf.data(), o.inf.size());
        if (inf != nullptr && Kesta_Json_AddItemToObject(item, "EmbedBussInf", inf) != 0) {
            Kesta_Json_Delete(inf);
        }
        if (Kesta_Json_AddItemToArray(list, item) != 0) {
            Kesta_Json_Delete(item);
        }
    }
    if (Kesta_Json_AddItemToObject(b, "EmbedList", list) != 0) {
        Kesta_Json_Delete(list);
    }
    return Cloud_PrintJson(e);
}

// Moves one step per call: idle sends a batch, sent waits for the answer or the time limit,
// answered removes the batch. One request is under way at a time.
void BHavr_ProcUploadOpt(void) {
    if (g_options.empty() || TrasLink_IsAuthorised() != 1) {
        return;
    }
    uint8_t ucState = g_ucUploadState.load();
    if (ucState == 0) {
        uint32_t uiReqId = Quil_GetSessionId();
        // Stored before the handler is registered, since RecvRsp compares an answer's id with it.
        g_uiReqId.store(uiReqId);
        char *pcText = BHavr_BuildUpload(uiReqId);
        // Sent before the send: the answer may come back before TrasLink_SendMsg returns.
        g_uiReqTick = Quil_GetTickCount();
        g_ucUploadState.store(1);
        // When there is no text, no handler or the send fails, the state stays at 1, so the 15-s
        // wait also spaces out the next try.
        if (pcText != nullptr && Tras_AddRspCbNode(uiReqId, RecvRsp) != nullptr &&
            TrasLink_SendMsg(0x38, 0x8A, pcText, static_cast<uint32_t>(std::strlen(pcText))) <= 0) {
            Tras_TakeRspCbNode(uiReqId);
        }
        free(pcText);
    } else if (ucState == 1) {
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
        // 0x100 is 512 ms.
        if (Quil_GetTickCount() - g_uiReqTick > kAnswerWaitMs) {
            // The options stay in the list with their old tag; the next batch overwrites it with a
            // new request id.
            Tras_TakeRspCbNode(g_uiReqId.load());
            g_uiReqId.store(0);
            g_ucUploadState.store(0);
        }
    } else {
        uint32_t uiReqId = g_uiReqId.load();
        std::vector<Option> keep;
        // Options that arrived after the batch was built have another tag and are kept.
        for (Option &o : g_options) {
            if (o.uiBatchTag != uiReqId) {
                keep.push_back(o);
            }
        }
        g_options.swap(keep);
        g_ucUploadState.store(0);
        // The save check of this pass has already run, so the shorter list reaches the file on the
        // next pass.
        g_bChanged = true;
    }
}

uint32_t BHavr_OptionCount(void) { return static_cast<uint32_t>(g_options.size()); }

// NULL gives an empty path, which leaves the store in memory only.
void BHavr_SetStorePath(const char *pcPath) { g_path = pcPath != nullptr ? pcPath : ""; }
