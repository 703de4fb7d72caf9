// The command task: the answer queue, the pending-request list, the cmd_task thread with its answer step, expiry
// and resend, and the module's entry in the life-cycle table.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "account/account_seam.h"
#include "cmd/cmd_internal.h"
#include "cmd/cmd_seam.h"
#include "transport/nq_core.h"
#include "transport/peer_seam.h"
#include "transport/tras_base.h"

namespace {

// One received answer on its way from the transport to cmd_task.
struct stru_CMD_RECV_MSG {
    uint16_t usType;
    uint8_t ucClass;
    uint8_t ucId;
    uint32_t uiReqId;
    // Owned by the message: FreeMsg deletes it together with the record.
    ST_KESTA_JSON *pstruJson;
    char acSource[CMD_SRC_LEN + 1];
};

constexpr uint16_t kMsgAnswer = 1;

// The module's state, shared by the callers that make requests, the transport that pushes answers,
// and cmd_task. hMutex guards struList and the in-use and resend state of its nodes; the queue
// carries answers to cmd_task. Nodes are not unlinked before Cmd_Destroy: a finished one only gets
// ucInUse 0 and is taken again by Cmd_AllocReqNode. A node pointer therefore stays valid memory
// while the module lives, but may come to stand for another request.
struct CmdModule {
    std::atomic<uint8_t> ucInit{0};
    std::atomic<uint8_t> ucRunning{0};
    std::atomic<int> iProduct{0};
    QUIL_MSGQUEUE hQueue = nullptr;
    QUIL_THREAD hThread = nullptr;
    QUIL_MUTEX hMutex = nullptr;
    stru_QUIL_LIST struList = {};
};
CmdModule g_cmd;

void FreeMsg(stru_CMD_RECV_MSG *pstruMsg) {
    if (pstruMsg != nullptr) {
        Kesta_Json_Delete(pstruMsg->pstruJson);
        free(pstruMsg);
    }
}

void FreeText(char **ppc) {
    free(*ppc);
    *ppc = nullptr;
}

// The answer came from a sender that may answer this request: the platform, or the device it was sent to.
bool SenderMayAnswer(const stru_CMD_REQ_NODE *pstruNode, const char *pcSrc) {
    return strcmp(pcSrc, TRAS_LINK_SERVER_NAME) == 0 || strncmp(pcSrc, pstruNode->acDid, CMD_DID_LEN) == 0;
}

// The first node that pred accepts, walking from the head; the caller holds the mutex.
template <typename F>
stru_CMD_REQ_NODE *FirstNode(F pred) {
    stru_QUIL_LIST_ITER it;
    for (auto *n = static_cast<stru_CMD_REQ_NODE *>(Quil_ListLoopHead(&g_cmd.struList, &it)); n != nullptr;
         n = static_cast<stru_CMD_REQ_NODE *>(Quil_ListLoopNext(&g_cmd.struList, &it))) {
        if (pred(n)) {
            return n;
        }
    }
    return nullptr;
}

int TaskLoop(void * /*pvArg*/) {
    while (g_cmd.ucRunning.load()) {
        Cmd_TaskCycle();
        Quil_Sleep(CMD_CYCLE_MS);
    }
    return 0;
}

}  // namespace

// ---- nodes ----

stru_CMD_REQ_NODE *Cmd_AllocReqNode(uint32_t uiReqId, const char *pcDid) {
    if (!g_cmd.ucInit) {
        CMD_LOG(QUIL_LOG_ERR, "task not init");
        return nullptr;
    }
    Quil_MutexLock(g_cmd.hMutex);
    // An idle node is reused before a new one is allocated, so the list grows only to the highest
    // number of requests in use at once.
    stru_CMD_REQ_NODE *pstruNode = FirstNode([](const stru_CMD_REQ_NODE *m) { return m->ucInUse == 0; });
    if (pstruNode == nullptr) {
        pstruNode = static_cast<stru_CMD_REQ_NODE *>(Quil_MallocClr(sizeof(stru_CMD_REQ_NODE)));
        if (pstruNode == nullptr) {
            Quil_MutexUnLock(g_cmd.hMutex);
            CMD_LOG(QUIL_LOG_ERR, "reqid %u no memory for a node", uiReqId);
            return nullptr;
        }
        Quil_list_NodeInit(&pstruNode->struNode, pstruNode);
        Quil_List_NodeAddTail(&g_cmd.struList, &pstruNode->struNode);
    }
    // A reused node still carries its last request's values, so they are reset here. Owned texts,
    // record copies and resend state are not touched: dropping those is the work of
    // Cmd_ClearReqNode.
    pstruNode->uiReqId = uiReqId;
    Quil_Snprintf(pstruNode->acDid, sizeof(pstruNode->acDid), "%s", pcDid == nullptr ? "" : pcDid);
    pstruNode->ucShort = 0;
    pstruNode->iViaPlat = 0;
    pstruNode->uiStatus = 0;
    pstruNode->uiAiIotType = 0;
    pstruNode->ullAiIotId = 0;
    pstruNode->uiAiIotOp = 0;
    pstruNode->uiAiIotOpen = 0;
    pstruNode->iCamId = 0;
    pstruNode->uiPresetOp = 0;
    pstruNode->iChannel = -1;
    pstruNode->ucCleanOnFormat = 0;
    memset(pstruNode->acText, 0, CMD_TEXT_CLEARED);
    pstruNode->llStart = Quil_Time();
    pstruNode->ucInUse = 1;
    Quil_MutexUnLock(g_cmd.hMutex);
    return pstruNode;
}

// Takes no lock itself: the callers here hold the mutex, except Cmd_Destroy, which runs it after
// the thread is stopped and the mutex deleted. It leaves ucInUse alone, so releasing a node needs
// that step as well.
void Cmd_ClearReqNode(stru_CMD_REQ_NODE *pstruNode) {
    if (pstruNode == nullptr) {
        return;
    }
    FreeText(&pstruNode->pcAiIotProp);
    FreeText(&pstruNode->pcAiIotBuss);
    FreeText(&pstruNode->pcSceneParam);
    FreeText(&pstruNode->pcCtrlParam);
    FreeText(&pstruNode->pcStored);
    CmdRec_FreeNodeCopies(pstruNode);
    pstruNode->uiAiIotOp = 0;
    pstruNode->ucWaitLink = 0;
    pstruNode->ucResendCnt = 0;
}

void Cmd_ReleaseReqNode(stru_CMD_REQ_NODE *pstruNode) {
    if (pstruNode == nullptr) {
        return;
    }
    Quil_MutexLock(g_cmd.hMutex);
    Cmd_ClearReqNode(pstruNode);
    pstruNode->ucInUse = 0;
    Quil_MutexUnLock(g_cmd.hMutex);
}

int Cmd_CancelWaitLinkReq(const char *pcDid, uint8_t ucId) {
    if (!g_cmd.ucInit || pcDid == nullptr) {
        return 0;
    }
    Quil_MutexLock(g_cmd.hMutex);
    stru_CMD_REQ_NODE *n = FirstNode([&](const stru_CMD_REQ_NODE *m) {
        return m->ucInUse && m->ucWaitLink && m->ucResendClass == 0x34 && m->ucResendId == ucId &&
               strncmp(m->acDid, pcDid, CMD_DID_LEN) == 0;
    });
    if (n != nullptr) {
        // With ucWaitLink 0 no later sweep queues the request for sending. Start time 0 makes its
        // age the whole clock value, so the next sweep finds it past CMD_EXPIRY_S and clears it.
        n->ucWaitLink = 0;
        n->llStart = 0;
    }
    Quil_MutexUnLock(g_cmd.hMutex);
    return n != nullptr ? 1 : 0;
}

void Cmd_ParkForResend(stru_CMD_REQ_NODE *pstruNode, uint8_t ucClass, uint8_t ucId, char *pcText) {
    Quil_MutexLock(g_cmd.hMutex);
    // Takes over pcText, which must be memory that free accepts; a text parked earlier is freed
    // first. The counter restarts below, so the first resend waits a full round of sweeps.
    free(pstruNode->pcStored);
    pstruNode->pcStored = pcText;
    pstruNode->ucResendClass = ucClass;
    pstruNode->ucResendId = ucId;
    pstruNode->ucResendCnt = 0;
    pstruNode->ucWaitLink = 1;
    Quil_MutexUnLock(g_cmd.hMutex);
}

int Cmd_IsWaitingForLink(uint32_t uiReqId, const char *pcDid) {
    if (!g_cmd.ucInit || pcDid == nullptr) {
        return 0;
    }
    Quil_MutexLock(g_cmd.hMutex);
    const stru_CMD_REQ_NODE *n = FirstNode([&](const stru_CMD_REQ_NODE *m) {
        return m->ucInUse && m->ucWaitLink && m->uiReqId == uiReqId && strncmp(m->acDid, pcDid, CMD_DID_LEN) == 0;
    });
    Quil_MutexUnLock(g_cmd.hMutex);
    return n != nullptr ? 1 : 0;
}

uint32_t Cmd_CountPendingNodes(void) {
    if (!g_cmd.ucInit) {
        return 0;
    }
    uint32_t uiCount = 0;
    Quil_MutexLock(g_cmd.hMutex);
    FirstNode([&](const stru_CMD_REQ_NODE *m) {
        uiCount += m->ucInUse ? 1 : 0;
        return false;
    });
    Quil_MutexUnLock(g_cmd.hMutex);
    return uiCount;
}

int Cmd_ReleaseShortNode(uint32_t uiReqId) {
    if (!g_cmd.ucInit) {
        return 0;
    }
    int iFound = 0;
    Quil_MutexLock(g_cmd.hMutex);
    FirstNode([&](stru_CMD_REQ_NODE *m) {
        if (m->ucInUse && m->ucShort && m->uiReqId == uiReqId) {
            // Clearing the flag under the lock also settles who reports the request: the sweep
            // skips the node from now on, so it will not report the same request as timed out.
            m->ucInUse = 0;
            iFound = 1;
            return true;
        }
        return false;
    });
    Quil_MutexUnLock(g_cmd.hMutex);
    return iFound;
}

// Exactly 1 switches it on; 2 or -1 stores 0.
void Cmd_SetWorkInProduct(int iFlag) { g_cmd.iProduct.store(iFlag == 1 ? 1 : 0); }

int Cmd_GetWorkInProduct(void) { return g_cmd.iProduct.load(); }

// ---- the hook ----

int Cmd_PushRecvNetMsg(const char *pcSrc, uint8_t ucClass, uint8_t ucId, uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    // pstruMsg belongs to this function on each path: it is deleted here or goes into the queue,
    // so the caller must not touch it after the call. A result of 0 also covers an answer dropped
    // because the module is not initialised or memory ran out; non-zero comes only from the
    // queue's refusal.
    if (!g_cmd.ucInit) {
        Kesta_Json_Delete(pstruMsg);
        return 0;
    }
    auto *pstruRecv = static_cast<stru_CMD_RECV_MSG *>(Quil_MallocClr(sizeof(stru_CMD_RECV_MSG)));
    if (pstruRecv == nullptr) {
        Kesta_Json_Delete(pstruMsg);
        return 0;
    }
    pstruRecv->usType = kMsgAnswer;
    pstruRecv->ucClass = ucClass;
    pstruRecv->ucId = ucId;
    pstruRecv->uiReqId = uiReqId;
    pstruRecv->pstruJson = pstruMsg;
    Quil_Snprintf(pstruRecv->acSource, sizeof(pstruRecv->acSource), "%s", pcSrc == nullptr ? "" : pcSrc);
    int iRet = Quil_MsgQueuePush(g_cmd.hQueue, pstruRecv);
    if (iRet != 0) {
        // One answer per cycle and room for 100: a refusal loses an answer, so it must show in the log.
        CMD_LOG(QUIL_LOG_ERR_REPEAT, "answer queue full: reqid %u %02X%02X from %s dropped", uiReqId, ucClass, ucId,
                pstruRecv->acSource);
        FreeMsg(pstruRecv);
    }
    return iRet;
}

// ---- the cycle ----

void Cmd_ProcRecvNetMsg(void) {
    // Handles at most one answer per call, so a burst of five takes five cycles, each followed by
    // a CMD_CYCLE_MS sleep.
    auto *pstruMsg = static_cast<stru_CMD_RECV_MSG *>(Quil_MsgQueuePop(g_cmd.hQueue));
    if (pstruMsg == nullptr) {
        return;
    }
    if (pstruMsg->usType != kMsgAnswer) {
        CMD_LOG(QUIL_LOG_ERR, "unknown msg type %u ", pstruMsg->usType);
        FreeMsg(pstruMsg);
        return;
    }
    stru_CMD_REQ_NODE *pstruNode = nullptr;
    const char *pcOtherDid = nullptr;
    Quil_MutexLock(g_cmd.hMutex);
    // Nothing here makes request ids unique across devices, so a node with the right id but
    // another device does not end the search; it is only remembered for the log. With id 7 pending
    // for A and then B, an answer 7 from B passes A's node and takes B's.
    pstruNode = FirstNode([&](const stru_CMD_REQ_NODE *m) {
        if (!m->ucInUse || m->uiReqId != pstruMsg->uiReqId) {
            return false;
        }
        if (SenderMayAnswer(m, pstruMsg->acSource)) {
            return true;
        }
        pcOtherDid = m->acDid;
        return false;
    });
    Quil_MutexUnLock(g_cmd.hMutex);
    if (pstruNode == nullptr) {
        if (pcOtherDid != nullptr) {
            // Any connected device could otherwise complete another device's request and write into its store.
            CMD_LOG(QUIL_LOG_ERR, "reqid %u answer from %s dropped: the request went to another device",
                    pstruMsg->uiReqId, pstruMsg->acSource);
        } else {
            CMD_LOG(QUIL_LOG_ERR, "get Reqid %u node err", pstruMsg->uiReqId);
        }
        FreeMsg(pstruMsg);
        return;
    }
    const ST_KESTA_JSON *pstruJson = pstruMsg->pstruJson;
    int iCode = CmdJson_GetInt(pstruJson, "CODE");
    char *pcText = Kesta_Json_Print(pstruJson);
    char acHead[48];
    Quil_Snprintf(acHead, sizeof(acHead), "reqid %u recv rsp content ", pstruMsg->uiReqId);
    Cmd_LogMasked(__func__, __LINE__, QUIL_LOG_INFO, acHead, pcText, "");
    Kesta_Json_DePrint(pcText);
    const ST_KESTA_JSON *pstruBody = Kesta_Json_GetObjectItem(pstruJson, "BODY");
    PFUN_CMD_RSP_HANDLER pfunHandler = Cmd_FindRspHandler(pstruMsg->ucClass, pstruMsg->ucId);
    // The handler runs with the mutex free, so it can start a new request, which locks it in
    // Cmd_AllocReqNode. The node keeps ucInUse 1 meanwhile and is not given out to that request.
    // An answer without a handler still releases the node.
    if (pfunHandler != nullptr) {
        pfunHandler(pstruNode, pstruBody, iCode);
    }
    Quil_MutexLock(g_cmd.hMutex);
    Cmd_ClearReqNode(pstruNode);  // an answered request parked for the link must not be resent from a reused node
    pstruNode->ucInUse = 0;
    Quil_MutexUnLock(g_cmd.hMutex);
    FreeMsg(pstruMsg);
}

// Works in two passes. Under the mutex it walks the list, ends old requests and notes what to
// report or resend; after the unlock it calls the application and the transport. Those calls are
// kept out of the lock because a callback that starts a request needs the same mutex in
// Cmd_AllocReqNode.
void Cmd_SweepReqNodes(void) {
    // Device id and text are copied as strings, since after the unlock another thread may release
    // the node, which frees pcStored.
    struct Resend {
        stru_CMD_REQ_NODE *pstruNode;
        uint32_t uiReqId;
        std::string did;
        uint8_t ucClass;
        uint8_t ucId;
        std::string text;
    };
    std::vector<uint32_t> shortDone;
    std::vector<Resend> resends;
    const int64_t llNow = Quil_Time();
    Quil_MutexLock(g_cmd.hMutex);
    stru_QUIL_LIST_ITER it;
    for (auto *n = static_cast<stru_CMD_REQ_NODE *>(Quil_ListLoopHead(&g_cmd.struList, &it)); n != nullptr;
         n = static_cast<stru_CMD_REQ_NODE *>(Quil_ListLoopNext(&g_cmd.struList, &it))) {
        if (!n->ucInUse) {
            continue;
        }
        const int64_t llAge = llNow - n->llStart;  // negative when the clock was set back: young
        // A short request that times out is reported to the application with 0 after the walk; an
        // ordinary one is cleared further down without a report.
        if (n->ucShort && llAge >= CMD_SHORT_EXPIRY_S) {
            shortDone.push_back(n->uiReqId);
            n->ucInUse = 0;
            continue;
        }
        // Stands before the resend step, so a parked request whose device stays out of reach is
        // dropped here and not queued again.
        if (llAge >= CMD_EXPIRY_S) {
            Cmd_ClearReqNode(n);
            n->ucInUse = 0;
            continue;
        }
        if (n->ucWaitLink) {
            // The test below reads the count before the increment. If CMD_RESEND_CYCLES were 3,
            // sweeps 1 to 4 would see 0 to 3 and only count, and the fifth would see 4, queue the
            // request and restart at 0. The counter has 8 bits, so a limit of 255 could never be
            // passed.
            const uint8_t ucCount = n->ucResendCnt;
            n->ucResendCnt = static_cast<uint8_t>(ucCount + 1);
            if (ucCount > CMD_RESEND_CYCLES) {
                n->ucResendCnt = 0;
                resends.push_back({n, n->uiReqId, n->acDid, n->ucResendClass, n->ucResendId,
                                   n->pcStored == nullptr ? std::string() : std::string(n->pcStored)});
            }
        }
    }
    Quil_MutexUnLock(g_cmd.hMutex);

    PFUN_NQ_DeviceCommonRsp pfunCommon = Account_GetDeviceCommonRspCb();
    for (uint32_t uiReqId : shortDone) {
        if (pfunCommon != nullptr) {
            pfunCommon(uiReqId, 0);
        }
    }
    for (const Resend &r : resends) {
        stru_TRAS_PEER_NODE *pstruPeer = TrasPeer_FindNode(r.did.c_str());
        // A request that fails one of these tests stays parked; its counter is back at 0, so it is
        // tried again after another full round, until it expires.
        if (pstruPeer == nullptr || Tras_CheckLocalNetType(r.did.c_str()) < 0 || TrasPeer_GetPresence(pstruPeer) == 3) {
            continue;
        }
        int iRet =
            Tras_SendMsgByName(r.did.c_str(), r.ucClass, r.ucId, r.text.c_str(), static_cast<uint32_t>(r.text.size()));
        CMD_LOG(QUIL_LOG_INFO, "reqid %u resend %02X%02X to peer %s iret %d", r.uiReqId, r.ucClass, r.ucId,
                r.did.c_str(), iRet);
        // Only a positive result counts as sent. The mutex was free during the send, so the node
        // may have been released and reused by now; flags and id are checked again before it is
        // changed. Start time 0 lets the next sweep clear it.
        if (iRet > 0) {
            Quil_MutexLock(g_cmd.hMutex);
            if (r.pstruNode->ucInUse && r.pstruNode->ucWaitLink && r.pstruNode->uiReqId == r.uiReqId) {
                r.pstruNode->llStart = 0;
                r.pstruNode->ucWaitLink = 0;
            }
            Quil_MutexUnLock(g_cmd.hMutex);
        }
    }
}

void Cmd_TaskCycle(void) {
    if (!g_cmd.ucInit) {
        return;
    }
    // Answers go before expiry, so one at the head of the queue still completes a request that
    // would time out in this cycle.
    Cmd_ProcRecvNetMsg();
    Cmd_SweepReqNodes();
}

// ---- life ----

int Cmd_Init(void) {
    if (g_cmd.ucInit) {
        return 0;
    }
    g_cmd.ucRunning.store(0);
    g_cmd.iProduct.store(0);
    g_cmd.struList = {};
    g_cmd.hThread = nullptr;
    if (Quil_MutexCreate(&g_cmd.hMutex) != 0) {
        return -1;
    }
    g_cmd.hQueue = Quil_MsgQueueCreate(0, CMD_QUEUE_CAPACITY);
    if (g_cmd.hQueue == nullptr) {
        Quil_MutexDelete(g_cmd.hMutex);
        g_cmd.hMutex = nullptr;
        return -1;
    }
    // Set last, once mutex and queue exist, because the other functions test ucInit and then use
    // both without further checks.
    g_cmd.ucInit = 1;
    return 0;
}

int Cmd_Start(void) {
    if (!g_cmd.ucInit) {
        CMD_LOG(QUIL_LOG_ERR, "task not init");
        return -1;
    }
    if (!g_cmd.ucRunning.load()) {
        // Set before the thread exists: TaskLoop tests it on entry and would otherwise end at
        // once.
        g_cmd.ucRunning.store(1);
        stru_TRAS_BASE *pstruBase = TrasBase_GetBase();
        if (pstruBase != nullptr) {
            pstruBase->pfunCmdHook = Cmd_PushRecvNetMsg;
        }
        Tras_SetChannelDataCb(CMD_CHANNEL_TYPE_OLD_CMD, CmdOld_ProcRecvChanMsg);
        if (Quil_ThreadCreate("cmd_task", 2, 2 * 1024 * 1024, TaskLoop, nullptr, 0, &g_cmd.hThread) != 0) {
            // Back to 0, so that a later Cmd_Start tries again and Cmd_Stop does not delete a
            // thread that was never created.
            g_cmd.ucRunning.store(0);
            g_cmd.hThread = nullptr;
            return -1;
        }
        CMD_LOG(QUIL_LOG_INFO, "cmd task start ok");
    }
    return 0;
}

int Cmd_Stop(void) {
    if (g_cmd.ucRunning.load()) {
        g_cmd.ucRunning.store(0);
        Quil_ThreadDelete(g_cmd.hThread);
        g_cmd.hThread = nullptr;
        CMD_LOG(QUIL_LOG_INFO, "cmd task stop ok");
    }
    // Runs even when the task was not running, since a Cmd_Start that failed to create its thread
    // has already registered the callback.
    Tras_SetChannelDataCb(CMD_CHANNEL_TYPE_OLD_CMD, nullptr);
    // The hook stays: the transport threads are stopped before this step, and a late answer after it finds the
    // module not initialised and is freed.
    return 0;
}

int Cmd_Destroy(void) {
    if (!g_cmd.ucInit) {
        return 0;
    }
    // The thread goes first, because its cycle pops the queue and locks the mutex that are deleted
    // below. ucInit follows, so that an answer arriving from then on is deleted by
    // Cmd_PushRecvNetMsg and not queued.
    Cmd_Stop();
    g_cmd.ucInit = 0;
    for (;;) {
        auto *pstruMsg = static_cast<stru_CMD_RECV_MSG *>(Quil_MsgQueuePop(g_cmd.hQueue));
        if (pstruMsg == nullptr) {
            break;
        }
        FreeMsg(pstruMsg);
    }
    Quil_MsgQueueDelete(g_cmd.hQueue);
    g_cmd.hQueue = nullptr;
    Quil_MutexDelete(g_cmd.hMutex);
    g_cmd.hMutex = nullptr;
    for (;;) {
        auto *n = static_cast<stru_CMD_REQ_NODE *>(Quil_list_NodeRmvHead(&g_cmd.struList));
        if (n == nullptr) {
            break;
        }
        Cmd_ClearReqNode(n);
        free(n);
    }
    return 0;
}

namespace {

// The account side names the native user by number; the request carries it as text, as every number travels.
int JoinGroupByAp(uint32_t uiReqId, const char *pcDid, const char *pcGid, const char *pcSsid, const char *pcPassword,
                  const char *pcBindCode, int iNativeUser, const char *pcDstArea, const char *pcCountry) {
    const std::string nativeUser = std::to_string(iNativeUser);
    return Cmd_SetAndAddPeerApDevice(uiReqId, pcDid, pcGid, pcSsid, pcPassword, pcBindCode, nativeUser.c_str(),
                                     pcDstArea, pcCountry);
}

// Custom data a device sent over its peer link goes to the application's callback (at most one frame's body, so
// the 16-bit length of the callback holds it); 0 when delivered.
int RecvCustomData(const char *pcDid, const uint8_t *pucData, uint32_t uiLen) {
    stru_CMD_CALLBACKS cbs;
    Cmd_GetCallbacks(&cbs);
    // 65535 bytes still pass; 65536 would become 0 in the cast below and is refused.
    if (cbs.pfunRecvCustomData == nullptr || uiLen > 0xFFFF) {
        return -1;
    }
    cbs.pfunRecvCustomData(pcDid, pucData, static_cast<uint16_t>(uiLen));
    return 0;
}

// The recorder's sub-device list that the store asks for before it copies the channels (A022, empty BODY).
int GetAllSubDevInfo(uint32_t uiReqId, const char *pcDid) {
    return CreateAndSendRequestMsg(uiReqId, pcDid, 0xA0, 0x22, Kesta_Json_CreateObject(), nullptr);
}

// The configuration store's corrections, the account side's access-point join and the peer slots' custom data reach
// the command client through their slots.
int ModuleInit(const char * /*pcWorkPath*/, const char * /*pcCachePath*/) {
    if (Cmd_Init() != 0) {
        return -1;
    }
    // The slots are filled only after Cmd_Init has succeeded, so no forwarded call reaches the
    // client before its mutex and queue exist.
    stru_CMD_CFG_SLOTS slots = {};
    slots.pfunSetPeerInIotProp = Cmd_SetPeerInIotProp;
    slots.pfunSetPeerZoneAndTime = Cmd_SetPeerZoneAndTime;
    slots.pfunGetAllSubDevInfo = GetAllSubDevInfo;
    slots.pfunSetIPCAlarmPolicy = setIPCAlarmPolicy;
    Cmd_FillCfgSlots(&slots);
    stru_CMD_SLOTS accountSlots = {};
    accountSlots.pfunSetAndAddPeerApDevice = JoinGroupByAp;
    accountSlots.pfunOldNtfApDeviceJoinGroup = CmdOld_NtfApDeviceJoinGroup;
    Cmd_FillSlots(&accountSlots);
    stru_CMD_PEER_SLOTS peerSlots = {RecvCustomData};
    Cmd_FillPeerSlots(&peerSlots);
    return 0;
}

int ModuleDestroy() {
    // The slots are emptied first, so that forwarded calls already give -1 when Cmd_Destroy takes
    // the queue and the mutex away.
    Cmd_FillCfgSlots(nullptr);
    Cmd_FillSlots(nullptr);
    Cmd_FillPeerSlots(nullptr);
    return Cmd_Destroy();
}

const stru_NQ_MODULE kCmdModule = {"cmd", ModuleInit, Cmd_Start, Cmd_Stop, ModuleDestroy};

// Registered at load time, as the transport's entry is.
[[maybe_unused]] const bool g_bRegistered = NqCore_RegisterModule(NQ_MOD_CMD, &kCmdModule, nullptr) == 0;

}  // namespace
