// Server link record, state machine, send and receive paths.
#include "transport/tras_link.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "cfg/cfg_seam.h"
#include "transport/nq_core.h"
#include "transport/link_seam.h"
#include "transport/peer_seam.h"
#include "transport/tras_dispatch.h"
#include "transport/tras_rsp.h"

namespace {

// Times here are whole seconds. The lookup and connect waits are tested with ">", so a lookup is
// given up in the 21st second, while the authentication wait is tested with ">=" and ends at 5.
constexpr uint32_t kLookupWaitS = 20;
constexpr uint32_t kConnectWaitS = 8;
constexpr uint32_t kAuthWaitS = 5;
constexpr uint8_t kAuthTries = 3;
constexpr uint8_t kConnectTriesBeforeLookup = 3;
// Tested with ">", so a count of 3 is still tolerated and 4 brings the link down.
constexpr uint8_t kMaxUnanswered = 3;
// Caps the gap between lookups at 5 * 4 = 20 seconds.
constexpr uint8_t kBackOffMax = 4;
constexpr int kRecvBufBytes = 0x10000;
constexpr uint32_t kHeartbeatLogEvery = 35;

// Creation may race between the processing thread and an application thread setting a token.
std::mutex g_createMutex;

uint32_t Low(int64_t llTime) { return static_cast<uint32_t>(llTime & 0xFFFFFFFF); }
// Unsigned difference of the low 32 bits, so a wrap between the two times does no harm:
// 0x100000002 less 0xFFFFFFFE gives 4. A "then" later than "now" gives a huge value, which the
// callers read as a wait that is over.
uint32_t Since(int64_t llNow, int64_t llThen) { return Low(llNow) - Low(llThen); }

// With a null argument the address is read into a local record, for callers that just need the yes
// or no. The IPv4 text alone decides: a record holding nothing but a domain counts as no address.
bool HasStoredIpv4(stru_CFG_LINK_ADDR *pstruAddr) {
    stru_CFG_LINK_ADDR struAddr = {};
    stru_CFG_LINK_ADDR *p = pstruAddr != nullptr ? pstruAddr : &struAddr;
    return Cfg_GetLinkSvrAddr(p) == 0 && p->acIpv4[0] != '\0';
}

void FreeChainBehind(stru_TRAS_SOCK_BUF *pstruHead) {
    if (pstruHead != nullptr && pstruHead->pstruNext != nullptr) {
        stru_TRAS_SOCK_BUF *pstruRest = pstruHead->pstruNext;
        // Cut off before the push, so the head stays with the link and just the chunks behind it
        // go back to the pool.
        pstruHead->pstruNext = nullptr;
        TrasBase_PushSockBuf(pstruRest);
    }
}

void EmptyChunk(stru_TRAS_SOCK_BUF *pstruBuf) {
    if (pstruBuf != nullptr) {
        pstruBuf->usOffset = 0;
        pstruBuf->usLen = 0;
    }
}

void CloseSocket(stru_TRAS_LINK *l) {
    if (l->iSock >= 0) {
        Quil_SocketClose(l->iSock);
        // The value -1 is what RegisterSock and TrasLink_SendBuffer test to leave the link alone,
        // and it makes late select events for the old descriptor fail their comparison.
        l->iSock = -1;
    }
    l->ucConnFlag = TRAS_CONN_NONE;
}

void FreeLarge(stru_TRAS_LINK *l) {
    free(l->pucLargeBuf);
    l->pucLargeBuf = nullptr;
    // The flag has to fall together with the buffer, because TrasLink_ParseMsg copies into
    // pucLargeBuf whenever the flag is set.
    l->ucLargeFrame = 0;
    l->uiLargeExpected = 0;
    l->uiLargeReceived = 0;
}

// Token and address, at creation and after every reset.
void LoadTokenAndAddr(stru_TRAS_LINK *l) {
    char acToken[CFG_USER_TOKEN_LEN + 1] = {};
    if (Cfg_GetOwnerUserToken(acToken, sizeof(acToken)) == 0 && acToken[0] != '\0') {
        Quil_MutexLock(l->hTokenMutex);
        Quil_Snprintf(l->acUserToken, sizeof(l->acUserToken), "%s", acToken);
        Quil_MutexUnLock(l->hTokenMutex);
        // Raised after the text is in place, since StepRunning starts the authentication as soon
        // as it sees the flag.
        l->ucTokenFlag = 1;
    }
    std::memset(acToken, 0, sizeof(acToken));
    // A stored IPv4 address makes a lookup unnecessary, and the cipher values stored with the link
    // settings then fill the unauthenticated record. Without one, the lookup is requested and that
    // record is left as it is.
    if (HasStoredIpv4(nullptr)) {
        l->ucLookupState = TRAS_LOOKUP_NONE;
        stru_CFG_LINK_ENC struEnc = {};
        Cfg_GetLinkEncInfo(&struEnc);
        // Other threads encipher with this record in TrasLink_DoSendUnAuthMsg under the same
        // mutex, so it must not change while they do.
        Quil_MutexLock(l->hSendMutex);
        Tras_EncInfoSet(&l->struUnAuthEnc, struEnc.iEncType, struEnc.acEncKey, struEnc.acEncLoad);
        Quil_MutexUnLock(l->hSendMutex);
        std::memset(&struEnc, 0, sizeof(struEnc));
    } else {
        l->ucLookupState = TRAS_LOOKUP_NEEDED;
    }
}

stru_TRAS_LINK *MakeLink() {
    auto *l = new (std::nothrow) stru_TRAS_LINK();
    if (l == nullptr) {
        return nullptr;
    }
    l->iSock = -1;
    l->ucHeartbeatInterval = TRAS_LINK_HEARTBEAT_DEFAULT_S;
    l->pstruRecvBuf = TrasBase_PopSockBuf();
    l->pstruSendBuf = TrasBase_PopSockBuf();
    // The chain stops at the first failure, so later mutexes may not have been created when the
    // cleanup below runs. The value-initialised record leaves their handles zero.
    bool bOk = l->pstruRecvBuf != nullptr && l->pstruSendBuf != nullptr && Quil_MutexCreate(&l->hSendMutex) == 0 &&
               Quil_MutexCreate(&l->hTokenMutex) == 0 && Quil_MutexCreate(&l->hLookupMutex) == 0;
    char acKey[TRAS_ENC_TEXT_SIZE] = {};
    char acLoad[TRAS_ENC_TEXT_SIZE] = {};
    bOk = bOk && Quil_GetRandomString(16, acKey) == 0 && Quil_GetRandomString(16, acLoad) == 0;
    if (!bOk) {
        TrasBase_PushSockBuf(l->pstruRecvBuf);
        TrasBase_PushSockBuf(l->pstruSendBuf);
        Quil_MutexDelete(l->hSendMutex);
        Quil_MutexDelete(l->hTokenMutex);
        Quil_MutexDelete(l->hLookupMutex);
        delete l;
        return nullptr;
    }
    // Made from fresh random text once per record. A link reset clears the other two cipher
    // records but leaves this one.
    Tras_EncInfoSet(&l->struClientEnc, TRAS_ENC_AES, acKey, acLoad);
    std::memset(acKey, 0, sizeof(acKey));
    std::memset(acLoad, 0, sizeof(acLoad));
    // Armed from the start, so the first pass through StepNoAddr reports the link as down once.
    l->ucReportDown = 1;
    l->ucLoadPeerRequest = 1;
    // Has to come last: it locks the token and send mutexes created above.
    LoadTokenAndAddr(l);
    return l;
}

// ---- status step, one function per state ----

void StepNoAddr(stru_TRAS_LINK *l, int64_t llNow) {
    // Three counted connect attempts put the stored address in doubt, so a new lookup is asked
    // for. Setting the count to 0 also lifts the wait in StepConnect.
    if (l->ucConnAttempts >= kConnectTriesBeforeLookup) {
        l->ucLookupState = TRAS_LOOKUP_NEEDED;
        l->ucConnAttempts = 0;
    }
    // One lookup at a time, spaced by the back-off: with ucBackOff 0 it starts at once, then after
    // 5, 10, 15 and at most 20 seconds.
    if (l->ucLookupState == TRAS_LOOKUP_NEEDED && l->uiLookupHandle == 0 &&
        Since(llNow, l->llLastStep) >= 5u * l->ucBackOff) {
        l->llLastStep = llNow;
        if (TrasLink_AsyncGetLinkAddr() != 0) {
            // A lookup that could not be started is tried again 5 seconds later, whatever the
            // back-off had grown to. The return puts off the down report to a later step.
            l->ucBackOff = 1;
            return;
        }
        l->ucLookupState = TRAS_LOOKUP_SENT;
        if (l->ucBackOff < kBackOffMax) {
            l->ucBackOff = l->ucBackOff + 1;
        }
        // With an address still stored the status stays as it is, and the next test goes on to
        // connect with that address while the lookup runs.
        if (!HasStoredIpv4(nullptr)) {
            l->ucStatus = TRAS_LINK_ST_WAIT_ADDR;
        }
    }
    if (l->ucStatus == TRAS_LINK_ST_NO_ADDR && HasStoredIpv4(nullptr)) {
        l->ucStatus = TRAS_LINK_ST_CONNECT;
    }
    // Reports the loss once per down period; the flag is armed again when a connection is reached.
    if (l->ucReportDown) {
        l->ucReportDown = 0;
        TrasLink_ReportStatus(0, 0);
    }
}

void StepWaitAddr(stru_TRAS_LINK *l, int64_t llNow) {
    // Read once, because the HTTP client's thread may change the state between the two
    // comparisons.
    uint8_t ucLookup = l->ucLookupState;
    if (ucLookup == TRAS_LOOKUP_ANSWERED) {
        l->ucStatus = TRAS_LINK_ST_CONNECT;
        l->ucLookupState = TRAS_LOOKUP_NONE;
        TRAS_LOG(QUIL_LOG_INFO, "Get addr OK");
    } else if (ucLookup == TRAS_LOOKUP_FAILED || Since(llNow, l->llLastStep) > kLookupWaitS) {
        // The back-off before the next lookup counts from this failure, not from the time the
        // lookup was sent.
        l->llLastStep = llNow;
        l->ucStatus = TRAS_LINK_ST_NO_ADDR;
        l->ucLookupState = TRAS_LOOKUP_NEEDED;
        uint32_t uiHandle = l->uiLookupHandle;
        TRAS_LOG(QUIL_LOG_WARN, "get addr err http handle %u", uiHandle);
        // StepNoAddr starts a lookup only while no handle is pending, so the old request must not
        // linger.
        TrasLink_CancelLookupReq();
    }
}

void StepConnect(stru_TRAS_LINK *l, int64_t llNow) {
    // Waits 3 seconds after the last error for one counted attempt and 6 for two. At three
    // StepNoAddr has already set the count to 0, so the connect with the looked-up or stored
    // address isn't held back here.
    if (Since(llNow, l->llErrorTime) < 3u * l->ucConnAttempts) {
        return;
    }
    TrasLink_ReportStatus(1, 0);
    // Even a connect that completes at once goes through CONNECTING; StepConnecting finds the flag
    // done on the following step.
    l->ucStatus = TrasLink_Connect(l, llNow) == 0 ? TRAS_LINK_ST_CONNECTING : TRAS_LINK_ST_ERROR;
    l->llLastStep = llNow;
}

void StepConnecting(stru_TRAS_LINK *l, int64_t llNow) {
    // OnConnected sets this flag from the select loop. On failure or after more than 8 seconds the
    // socket stays open here and is closed by the reset that the error state runs.
    uint8_t ucFlag = l->ucConnFlag;
    if (ucFlag == TRAS_CONN_DONE) {
        l->ucStatus = TRAS_LINK_ST_CONNECTED;
    } else if (ucFlag == TRAS_CONN_FAILED || Since(llNow, l->llLastStep) > kConnectWaitS) {
        l->ucStatus = TRAS_LINK_ST_ERROR;
    }
}

void StepRunning(stru_TRAS_LINK *l, int64_t llNow) {
    // Swapping the flag out takes the request exactly once; one raised while the list is loading
    // stays set for the next step.
    if (l->ucLoadPeerRequest.exchange(0) != 0) {
        TrasPeer_LoadDeviceList();
    }
    // Without a token the link stays up on heartbeats alone and no authentication is sent.
    if (l->ucTokenFlag && l->ucAuthState != TRAS_AUTH_DONE) {
        if (l->ucAuthState == TRAS_AUTH_NONE) {
            // The result isn't looked at: a request that was not queued gets no answer and ends in
            // the timeout below like a lost one.
            TrasLink_AuthUserToken(l);
            l->ucAuthAttempts++;
            l->ucAuthState = TRAS_AUTH_SENT;
            l->llLastStep = llNow;
        } else if (l->ucAuthState == TRAS_AUTH_SENT && Since(llNow, l->llLastStep) >= kAuthWaitS) {
            // Taking the id and leaving 0 keeps the same pending request from being withdrawn a
            // second time by a later reset.
            uint32_t uiSeq = l->uiAuthSeqId.exchange(0);
            if (uiSeq != 0) {
                Tras_TakeRspCbNode(uiSeq);
            }
            // A lost authentication weighs as much as two heartbeats. On a silent link two lost
            // tries give 4, above kMaxUnanswered, and end it before the third. The attempt limit
            // below catches a link that still receives other data, since OnReadable sets this
            // count to 0.
            l->ucUnanswered = static_cast<uint8_t>(l->ucUnanswered + 2);
            l->ucAuthState = TRAS_AUTH_NONE;
            if (l->ucAuthAttempts >= kAuthTries) {
                TRAS_LOG(QUIL_LOG_ERR, "link auth no answer after %u tries", l->ucAuthAttempts);
                l->ucStatus = TRAS_LINK_ST_ERROR;
                return;
            }
        }
    }
    if (l->ucUnanswered > kMaxUnanswered) {
        TRAS_LOG(QUIL_LOG_ERR, "link heartbeat unanswered %u", static_cast<unsigned>(l->ucUnanswered));
        l->ucStatus = TRAS_LINK_ST_ERROR;
        l->ucUnanswered = 0;
        return;
    }
    // Strictly greater, so with an interval of 5 the heartbeat goes out when 6 whole seconds have
    // passed.
    if (llNow - l->llLastHeartbeat > static_cast<int64_t>(l->ucHeartbeatInterval)) {
        int iRet = TrasLink_DoSendUnAuthMsg(0, 0, nullptr, 0);
        // Counted as unanswered when queued and also when queueing failed; received bytes set it
        // back to 0. The limit is tested before sending, so a fourth silent heartbeat is acted on
        // in the following step.
        l->ucUnanswered = static_cast<uint8_t>(l->ucUnanswered + 1);
        l->llLastHeartbeat = llNow;
        // Logs the first heartbeat and then one in 35, to keep the log small on a long-lived link.
        if (l->uiHeartbeats++ % kHeartbeatLogEvery == 0) {
            TRAS_LOG(QUIL_LOG_INFO_REPEAT, "Link send heatbeart requst ret %u", static_cast<unsigned>(iRet));
        }
    }
}

// ---- the base select's handlers ----

void OnConnected(void *, int iSock, int iResult) {
    stru_TRAS_LINK *l = TrasLink_PeekLink();
    // The event may belong to a socket closed since it was registered; the comparison drops it.
    // This handler just records the result, and StepConnecting moves the status.
    if (l == nullptr || l->iSock != iSock) {
        return;
    }
    l->ucConnFlag = iResult == 0 ? TRAS_CONN_DONE : TRAS_CONN_FAILED;
    TRAS_LOG(QUIL_LOG_INFO, "Link Connect Addr:%d,ConnectFlag is: %u", iSock, static_cast<unsigned>(l->ucConnFlag));
}

void OnReadable(void *, int iSock) {
    stru_TRAS_LINK *l = TrasLink_PeekLink();
    if (l == nullptr || l->iSock != iSock) {
        return;
    }
    stru_TRAS_SOCK_BUF *b = l->pstruRecvBuf;
    // Moves an unfinished frame to the front, so that the whole rest of the chunk is free for this
    // read.
    if (b->usOffset > 0) {
        std::memmove(b->aucData, b->aucData + b->usOffset, b->usLen);
        b->usOffset = 0;
    }
    uint32_t uiFree = TRAS_SOCK_BUF_SIZE - b->usLen;
    if (uiFree == 0) {
        return;
    }
    int iFlag = 0;
    int iRet = Quil_SocketRecv(iSock, b->aucData + b->usLen, uiFree, &iFlag);
    if (iRet > 0) {
        b->usLen = static_cast<uint16_t>(b->usLen + iRet);
        // Whatever arrives proves the peer alive, not just a heartbeat answer, so the unanswered
        // count starts again.
        l->ucUnanswered = 0;
        TrasLink_ProcRecv(l);
    } else if (iFlag == 1) {
        TRAS_LOG(QUIL_LOG_ERR, "rcv data err %u  buff len %d", static_cast<unsigned>(iRet), b->usLen);
        // Closing here takes the socket out of the next select round; the record itself is reset
        // when the status step sees the error state.
        CloseSocket(l);
        l->ucStatus = TRAS_LINK_ST_ERROR;
    }
}

void RegisterSock(stru_TRAS_SELECT *pstruSel, void *) {
    stru_TRAS_LINK *l = TrasLink_PeekLink();
    if (l == nullptr || l->iSock < 0) {
        return;
    }
    uint8_t ucFlag = l->ucConnFlag;
    // While the connect is pending the socket is watched for its completion, and once done for
    // incoming data. With no connection, or a failed one, it isn't registered.
    if (ucFlag == TRAS_CONN_PENDING) {
        TrasSelect_AddSock(pstruSel, l->iSock, 1, OnConnected, nullptr, nullptr);
    } else if (ucFlag == TRAS_CONN_DONE) {
        TrasSelect_AddSock(pstruSel, l->iSock, 0, nullptr, OnReadable, nullptr);
    }
}

// Answers to requests sent before authentication come back under the unauthenticated record.
bool IsUnAuthAnswer(uint8_t ucClass, uint8_t ucCmd) {
    if (ucClass != 0x41) {
        return false;
    }
    switch (ucCmd) {
        case 0x13:
        case 0x15:
        case 0x17:
        case 0x1B:
        case 0x1D:
        case 0x27:
        case 0x55:
        case 0x57:
        case 0x75:
            return true;
        default:
            return false;
    }
}

std::atomic<PFUN_TRAS_LINK_FRAME_HOOK> g_frameHook{nullptr};

void Dispatch(stru_TRAS_LINK *l, const stru_TRAS_MSG_HEAD *pstruHead, uint8_t *pucBody, uint32_t uiLen) {
    // Loaded once, so a hook removed between the test and the call can't turn into a call through
    // a null pointer.
    PFUN_TRAS_LINK_FRAME_HOOK pfunHook = g_frameHook.load();
    if (pfunHook != nullptr) {
        pfunHook(pstruHead, pucBody, uiLen);
        return;
    }
    // The record is chosen by class and command, not by the present authentication state, so an
    // early request's answer that arrives after sign-in is still deciphered with the right keys.
    stru_TRAS_ENC_INFO *pstruEnc =
        IsUnAuthAnswer(pstruHead->ucClass, pstruHead->ucCmd) ? &l->struUnAuthEnc : &l->struSessionEnc;
    Tras_RecvPlatFrame(pstruHead, pucBody, uiLen, pstruEnc);
}

// Class 0x11 command 0x10: the platform could not decipher a frame of ours.
void PlatformCouldNotDecipher(stru_TRAS_LINK *l) {
    // Before sign-in the frames use the cipher values that belong to the server address, so the
    // address is given up with them. After sign-in the address is kept and just the link starts
    // again.
    if (l->ucAuthState != TRAS_AUTH_DONE) {
        l->ucLookupState = TRAS_LOOKUP_NEEDED;
        stru_CFG_LINK_ADDR struAddr = {};
        // An address record with nothing in it is left untouched, so it isn't marked as changed
        // again on repeated failures.
        if (Cfg_GetLinkSvrAddr(&struAddr) == 0 && (struAddr.usPort != 0 || struAddr.acIpv4[0] != '\0' ||
                                                   struAddr.acIpv6[0] != '\0' || struAddr.acDomain[0] != '\0')) {
            Cfg_SetLinkSvrAddr("", "", 0, "");
            NqCore_MarkChanged(NQ_FLAG_PLAT_ADDR);
        }
    }
    TRAS_LOG(QUIL_LOG_ERR, "plat dec msg err");
    l->ucStatus = TRAS_LINK_ST_ERROR;
}

// Hands on the gathered large frame and forgets it; the buffer is taken off the record first, so a handler that
// resets the link frees nothing twice.
void DispatchLarge(stru_TRAS_LINK *l) {
    uint8_t *pucFrame = l->pucLargeBuf;
    uint32_t uiFrame = l->uiLargeExpected;
    l->pucLargeBuf = nullptr;
    l->ucLargeFrame = 0;
    l->uiLargeExpected = 0;
    l->uiLargeReceived = 0;
    stru_TRAS_MSG_HEAD struHead;
    std::memcpy(&struHead, pucFrame, sizeof(struHead));
    Dispatch(l, &struHead, pucFrame + TRAS_MSG_HEAD_LEN, uiFrame - TRAS_MSG_HEAD_LEN);
    free(pucFrame);
}

}  // namespace

// ---- record ----

stru_TRAS_LINK *TrasLink_PeekLink(void) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    // The acquire load pairs with the release store in TrasLink_GetLink: a thread that sees the
    // pointer also sees the finished record.
    return b == nullptr ? nullptr : __atomic_load_n(&b->pstruLink, __ATOMIC_ACQUIRE);
}

stru_TRAS_LINK *TrasLink_GetLink(void) {
    stru_TRAS_LINK *l = TrasLink_PeekLink();
    if (l != nullptr) {
        return l;
    }
    std::lock_guard<std::mutex> lock(g_createMutex);
    stru_TRAS_BASE *b = TrasBase_GetBase();
    if (b == nullptr) {
        return nullptr;
    }
    // Looks again under the mutex, since another thread may have made the record between the
    // unlocked test and the lock.
    l = __atomic_load_n(&b->pstruLink, __ATOMIC_ACQUIRE);
    if (l == nullptr) {
        l = MakeLink();
        if (l == nullptr) {
            TRAS_LOG(QUIL_LOG_ERR, "link task init failed");
            return nullptr;
        }
        __atomic_store_n(&b->pstruLink, l, __ATOMIC_RELEASE);
        TRAS_LOG(QUIL_LOG_INFO, "link task init OK");
    }
    return l;
}

void TrasLink_Destroy(void) {
    std::lock_guard<std::mutex> lock(g_createMutex);
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr || b->pstruLink == nullptr) {
        return;
    }
    stru_TRAS_LINK *l = b->pstruLink;
    // Unpublished before it is taken apart, so that TrasLink_PeekLink returns null from here on.
    __atomic_store_n(&b->pstruLink, nullptr, __ATOMIC_RELEASE);
    CloseSocket(l);
    FreeLarge(l);
    TrasBase_PushSockBuf(l->pstruRecvBuf);
    TrasBase_PushSockBuf(l->pstruSendBuf);
    free(l->pcLookupBuf);
    Tras_EncInfoClear(&l->struClientEnc);
    Tras_EncInfoClear(&l->struUnAuthEnc);
    Tras_EncInfoClear(&l->struSessionEnc);
    std::memset(l->acUserToken, 0, sizeof(l->acUserToken));
    std::memset(&l->struLookupEnc, 0, sizeof(l->struLookupEnc));
    Quil_MutexDelete(l->hSendMutex);
    Quil_MutexDelete(l->hTokenMutex);
    Quil_MutexDelete(l->hLookupMutex);
    delete l;
}

// Clears the signed-in flag, the state bytes, the token flag, the authentication and its attempts and the step and
// heartbeat times; heartbeat interval 5; the cipher contexts of the unauthenticated and session records; both chains;
// the socket. Then the token and address are loaded again. The lookup back-off, the connect attempts and the error
// time are kept, and so is the stored address.
void TrasLink_Reset(stru_TRAS_LINK *l) {
    if (l == nullptr) {
        return;
    }
    Cfg_SetSignedIn(0);
    l->ucStatus = TRAS_LINK_ST_NO_ADDR;
    l->ucLookupState = TRAS_LOOKUP_NONE;
    l->ucUnanswered = 0;
    l->ucTokenFlag = 0;
    l->ucAuthState = TRAS_AUTH_NONE;
    l->ucAuthAttempts = 0;
    uint32_t uiSeq = l->uiAuthSeqId.exchange(0);
    if (uiSeq != 0) {
        Tras_TakeRspCbNode(uiSeq);
    }
    // With a last-step time of 0 the lookup back-off, 20 seconds at most, counts as over for any
    // clock value from 20 up.
    l->llLastStep = 0;
    l->llLastHeartbeat = 0;
    l->ucHeartbeatInterval = TRAS_LINK_HEARTBEAT_DEFAULT_S;
    // Other threads queue messages on this chain with these cipher records, so both change under
    // the send mutex. The spare chunks are detached here and returned to the pool after the
    // unlock.
    Quil_MutexLock(l->hSendMutex);
    Tras_EncInfoClear(&l->struUnAuthEnc);
    Tras_EncInfoClear(&l->struSessionEnc);
    EmptyChunk(l->pstruSendBuf);
    stru_TRAS_SOCK_BUF *pstruSendRest = l->pstruSendBuf->pstruNext;
    l->pstruSendBuf->pstruNext = nullptr;
    Quil_MutexUnLock(l->hSendMutex);
    TrasBase_PushSockBuf(pstruSendRest);
    EmptyChunk(l->pstruRecvBuf);
    FreeChainBehind(l->pstruRecvBuf);
    FreeLarge(l);
    CloseSocket(l);
    // Must follow the clearing above, which would otherwise wipe the newly loaded values, and the
    // unlock, because it takes the send mutex itself.
    LoadTokenAndAddr(l);
}

// The callback runs on the calling thread. The state machine passes 0 for down, 1 when a connect
// begins and 2 when it is connected.
void TrasLink_ReportStatus(int iStatus, int iCode) {
    stru_ACCOUNT_CALLBACKS struCbs = {};
    Account_GetCallbacks(&struCbs);
    TRAS_LOG(QUIL_LOG_INFO, "link server status %d code %d", iStatus, iCode);
    if (struCbs.pfunSeverStatus != nullptr) {
        struCbs.pfunSeverStatus(iStatus, iCode);
    }
}

// ---- status step ----

void TrasLink_ProcessStatus(int64_t llNow) {
    stru_TRAS_LINK *l = TrasLink_GetLink();
    if (l == nullptr) {
        return;
    }
    // Other threads just raise this flag; the reset happens here because the socket and chunks
    // belong to this thread. The flush is limited to 16 rounds, since TrasLink_SendBuffer also
    // returns 0 when the socket accepts nothing and the loop could otherwise spin.
    if (l->ucResetRequest.exchange(0) != 0) {
        // What was queued before the request (the redirect's acknowledgement) still goes out on the old link.
        for (int i = 0; i < 16 && l->pstruSendBuf->usLen > 0 && TrasLink_SendBuffer() == 0; ++i) {
        }
        TrasLink_Reset(l);
    }
    // After the reset, which would clear the unauthenticated record again, and before the state's
    // own step, so that frames queued in it use the new values.
    TrasLink_ApplyLookupEnc(l);
    switch (l->ucStatus) {
        case TRAS_LINK_ST_NO_ADDR:
            StepNoAddr(l, llNow);
            break;
        case TRAS_LINK_ST_WAIT_ADDR:
            StepWaitAddr(l, llNow);
            break;
        case TRAS_LINK_ST_CONNECT:
            StepConnect(l, llNow);
            break;
        case TRAS_LINK_ST_CONNECTING:
            StepConnecting(l, llNow);
            break;
        case TRAS_LINK_ST_CONNECTED:
            // Starts the heartbeat clock at the connection; it still holds 0 from the reset, and
            // the first heartbeat would otherwise go out at once.
            l->llLastHeartbeat = llNow;
            l->ucStatus = TRAS_LINK_ST_RUNNING;
            TrasLink_ReportStatus(2, 0);
            l->ucReportDown = 1;
            break;
        case TRAS_LINK_ST_RUNNING:
            StepRunning(l, llNow);
            break;
        case TRAS_LINK_ST_ERROR:
            TrasLink_Reset(l);
            // Set after the reset, which keeps it, to start the wait in StepConnect.
            l->llErrorTime = llNow;
            break;
        case TRAS_LINK_ST_CLOSE:
            // The status doesn't change here, so the link stays closed on later steps until
            // something like a reset request moves it.
            CloseSocket(l);
            break;
        default:
            break;
    }
}

int TrasLink_Connect(stru_TRAS_LINK *l, int64_t llNow) {
    if (l == nullptr) {
        return -1;
    }
    stru_CFG_LINK_ADDR struAddr = {};
    if (Cfg_GetLinkSvrAddr(&struAddr) != 0) {
        TRAS_LOG(QUIL_LOG_ERR, "Link Connect Error.no address");
        return -1;
    }
    stru_QUIL_HOST_LIST struList = {};
    // A domain takes precedence, and when it doesn't resolve the connect fails without trying the
    // stored IPv4 text.
    if (struAddr.acDomain[0] != '\0') {
        if (Quil_InetGetAddrInfo(struAddr.acDomain, struAddr.usPort, QUIL_SOCK_TCP, QUIL_AI_ANY, &struList) != 0) {
            TRAS_LOG(QUIL_LOG_ERR, "get link host %s by name err", struAddr.acDomain);
            return -1;
        }
    } else if (std::strchr(struAddr.acIpv4, '.') != nullptr) {
        if (Quil_InetAddr(struAddr.acIpv4, struAddr.usPort, &struList.astruAddr[0]) == 0) {
            struList.uiCount = 1;
        }
    }
    if (struList.uiCount == 0) {
        TRAS_LOG(QUIL_LOG_ERR, "Link Connect Error.no address");
        return -1;
    }
    // The round counter outlives resets, so successive connects walk through the list: three
    // addresses are picked as 0, 1, 2, 0.
    uint32_t uiPick = l->uiConnRound++ % struList.uiCount;
    stru_QUIL_ADDR struPeer = struList.astruAddr[uiPick];
    // A pick that isn't IPv4 is replaced by the first IPv4 entry, or by the last entry when there
    // is none. For a list of one IPv6 and then two IPv4 addresses, rounds 0 and 1 both take the
    // second entry and round 2 the third.
    if (struPeer.usFamily != QUIL_AF_INET) {
        struPeer = struList.astruAddr[struList.uiCount - 1];
        for (uint32_t i = 0; i < struList.uiCount; ++i) {
            if (struList.astruAddr[i].usFamily == QUIL_AF_INET) {
                struPeer = struList.astruAddr[i];
                break;
            }
        }
    }
    int iSock = Quil_SocketOpen(struPeer.usFamily, QUIL_SOCK_TCP, 0, 1);
    if (iSock < 0) {
        TRAS_LOG(QUIL_LOG_ERR, "Link Open Link Socket Error.");
        return -1;
    }
    Quil_SocketSetRecvBufSize(iSock, kRecvBufBytes);
    // Counted before connecting, so an immediate refusal counts too. Failures above, such as an
    // unresolved host or no socket, don't bring the link nearer to a new lookup.
    l->ucConnAttempts = static_cast<uint8_t>(l->ucConnAttempts + 1);
    l->llLastStep = llNow;
    int iDone = 0;
    char acIp[QUIL_ADDR_TEXT_LEN] = {};
    Quil_InetAddrNtoa(&struPeer, acIp, sizeof(acIp));
    if (Quil_SocketConnect(iSock, &struPeer, &iDone) != 0) {
        Quil_SocketClose(iSock);
        l->ucConnFlag = TRAS_CONN_NONE;
        TRAS_LOG(QUIL_LOG_ERR, "Link Connect Error.Conn Failed Count:%d ip type %u", l->ucConnAttempts.load(),
                 static_cast<unsigned>(struPeer.usFamily));
        return -1;
    }
    // Stored after the connect call has succeeded; on the failure path above the socket is closed
    // while the record still holds no descriptor.
    l->iSock = iSock;
    l->ucConnFlag = iDone ? TRAS_CONN_DONE : TRAS_CONN_PENDING;
    TRAS_LOG(QUIL_LOG_INFO, "Link Connect Addr:%s:%u,ConnFlag:%u,domain %s", acIp,
             static_cast<unsigned>(struPeer.usPort), static_cast<unsigned>(l->ucConnFlag), struAddr.acDomain);
    return 0;
}

// ---- send ----

int TrasLink_DoSendMsg(uint8_t ucClass, uint8_t ucCmd, const char *pcBody, uint32_t uiLen) {
    stru_TRAS_LINK *l = TrasLink_PeekLink();
    if (l == nullptr || l->ucAuthState != TRAS_AUTH_DONE || (pcBody == nullptr && uiLen > 0)) {
        return -1;
    }
    Quil_MutexLock(l->hSendMutex);
    int iRet = Tras_MsgPutToChain(l->pstruSendBuf, ucClass, ucCmd, pcBody, uiLen, &l->struSessionEnc, 1);
    Quil_MutexUnLock(l->hSendMutex);
    // Queued, not yet sent: TrasLink_SendBuffer writes the bytes later. Success is reported as a
    // fixed 8 whatever the message length, while TrasLink_DoSendUnAuthMsg passes on the chain's
    // own result.
    return iRet > 0 ? 8 : -1;
}

int TrasLink_DoSendUnAuthMsg(uint8_t ucClass, uint8_t ucCmd, const char *pcBody, uint32_t uiLen) {
    stru_TRAS_LINK *l = TrasLink_PeekLink();
    // Needs a running link but no sign-in, as the authentication and heartbeats travel this way.
    if (l == nullptr || l->ucStatus != TRAS_LINK_ST_RUNNING || (pcBody == nullptr && uiLen > 0)) {
        return -1;
    }
    Quil_MutexLock(l->hSendMutex);
    int iRet = Tras_MsgPutToChain(l->pstruSendBuf, ucClass, ucCmd, pcBody, uiLen, &l->struUnAuthEnc, 0);
    Quil_MutexUnLock(l->hSendMutex);
    return iRet;
}

int TrasLink_SendBuffer(void) {
    stru_TRAS_LINK *l = TrasLink_PeekLink();
    if (l == nullptr || l->iSock < 0 || l->ucConnFlag != TRAS_CONN_DONE) {
        return -1;
    }
    stru_TRAS_SOCK_BUF *pstruSent = nullptr;
    bool bError = false;
    Quil_MutexLock(l->hSendMutex);
    stru_TRAS_SOCK_BUF *b = l->pstruSendBuf;
    // An empty head means nothing is queued, so spare chunks behind it go back to the pool.
    if (b->usLen == 0) {
        pstruSent = b->pstruNext;
        b->pstruNext = nullptr;
        b->usOffset = 0;
    } else {
        int iFlag = 0;
        int iRet = Quil_SocketSend(l->iSock, b->aucData + b->usOffset, b->usLen, &iFlag);
        // A result of 0 leaves the data queued for the next step; a negative one ends the link.
        if (iRet <= 0) {
            bError = iRet < 0;
        } else if (static_cast<uint16_t>(iRet) == b->usLen) {
            // The next chunk becomes the head and the sent one is released after the unlock. The
            // last chunk is emptied and kept, because the queueing calls need a head to write to.
            if (b->pstruNext != nullptr) {
                l->pstruSendBuf = b->pstruNext;
                b->pstruNext = nullptr;
                pstruSent = b;
            } else {
                b->usOffset = 0;
                b->usLen = 0;
            }
        } else {
            // A partial write keeps the rest in place: of 1000 bytes with 600 sent, offset 600 and
            // length 400 remain.
            b->usOffset = static_cast<uint16_t>(b->usOffset + iRet);
            b->usLen = static_cast<uint16_t>(b->usLen - iRet);
        }
    }
    Quil_MutexUnLock(l->hSendMutex);
    TrasBase_PushSockBuf(pstruSent);
    if (bError) {
        TRAS_LOG(QUIL_LOG_ERR, "link server send data err %d", Quil_SocketGetLastError());
        CloseSocket(l);
        l->ucStatus = TRAS_LINK_ST_ERROR;
        return -1;
    }
    return 0;
}

// ---- receive ----

int TrasLink_ParseMsg(stru_TRAS_LINK *l) {
    stru_TRAS_SOCK_BUF *b = l->pstruRecvBuf;
    if (b->usLen == 0) {
        return 0;
    }
    uint8_t *pucData = b->aucData + b->usOffset;
    if (l->ucLargeFrame) {
        // Never more than the room left in the gathering buffer.
        uint32_t uiMissing = l->uiLargeExpected > l->uiLargeReceived ? l->uiLargeExpected - l->uiLargeReceived : 0;
        // Stops at the end of the gathered frame: with 300 bytes missing and 500 in the chunk it
        // takes 300, and the other 200 begin the next frame.
        uint32_t uiTake = uiMissing < b->usLen ? uiMissing : b->usLen;
        std::memcpy(l->pucLargeBuf + l->uiLargeReceived, pucData, uiTake);
        l->uiLargeReceived += uiTake;
        if (l->uiLargeReceived == l->uiLargeExpected) {
            DispatchLarge(l);
        }
        return static_cast<int>(uiTake);
    }
    // Too short to hold a header, so the bytes stay until more arrive.
    if (b->usLen < TRAS_MSG_HEAD_LEN) {
        return -1;
    }
    if (pucData[0] != TRAS_MSG_MAGIC0 || pucData[1] != TRAS_MSG_MAGIC1) {
        TRAS_LOG(QUIL_LOG_ERR, "link server recv data man err");
        return -2;
    }
    stru_TRAS_MSG_HEAD struHead;
    // Copied out rather than cast, because a frame can start at any offset in the chunk.
    std::memcpy(&struHead, pucData, sizeof(struHead));
    uint32_t uiBody = Tras_MsgHeadGetLen(&struHead);
    uint32_t uiFrame = TRAS_MSG_HEAD_LEN + uiBody;
    // Such a frame could never be complete inside the chunk, so it gets its own buffer of exact
    // size and is gathered over several reads.
    if (uiFrame > TRAS_SOCK_BUF_SIZE) {
        auto *pucBig = static_cast<uint8_t *>(calloc(1, uiFrame));
        if (pucBig == nullptr) {
            // The rest of the frame can't be skipped reliably: start the link again, as after a receive error.
            TRAS_LOG(QUIL_LOG_ERR, "MALLOC BIG BUFFER ERR.");
            CloseSocket(l);
            l->ucStatus = TRAS_LINK_ST_ERROR;
            return -1;
        }
        // The header is copied along with the body bytes already here, since DispatchLarge reads
        // it back from the start of the buffer.
        uint32_t uiTake = b->usLen < uiFrame ? b->usLen : uiFrame;
        std::memcpy(pucBig, pucData, uiTake);
        l->pucLargeBuf = pucBig;
        l->ucLargeFrame = 1;
        l->uiLargeExpected = uiFrame;
        l->uiLargeReceived = uiTake;
        if (uiTake == uiFrame) {
            DispatchLarge(l);  // the whole frame was already here
        }
        return static_cast<int>(uiTake);
    }
    if (b->usLen < uiFrame) {
        return -1;
    }
    Dispatch(l, &struHead, pucData + TRAS_MSG_HEAD_LEN, uiBody);  // an empty body is dropped there
    if (struHead.ucClass == 0x11 && struHead.ucCmd == 0x10) {
        // The frame is consumed here because the -1 below stops TrasLink_ProcRecv without
        // advancing; otherwise it would stay in the chunk.
        b->usOffset = static_cast<uint16_t>(b->usOffset + uiFrame);
        b->usLen = static_cast<uint16_t>(b->usLen - uiFrame);
        PlatformCouldNotDecipher(l);
        return -1;
    }
    return static_cast<int>(uiFrame);
}

void TrasLink_ProcRecv(stru_TRAS_LINK *l) {
    if (l == nullptr) {
        return;
    }
    stru_TRAS_SOCK_BUF *b = l->pstruRecvBuf;
    int iRet = 0;
    for (;;) {
        iRet = TrasLink_ParseMsg(l);
        if (iRet <= 0) {
            break;
        }
        b->usOffset = static_cast<uint16_t>(b->usOffset + iRet);
        b->usLen = static_cast<uint16_t>(b->usLen - iRet);
        // A frame's handler may have put the link in the error state; what follows in the chunk is
        // then not parsed, and the reset discards it.
        if (l->ucStatus == TRAS_LINK_ST_ERROR) {
            break;
        }
    }
    if (iRet == -2) {
        // Resynchronise on the next "#$" after the bad start.
        uint8_t *pucData = b->aucData + b->usOffset;
        uint32_t uiSkip = 0;
        // Starts at 1, because position 0 is already known to be bad. If the marker isn't found in
        // 8 bytes ending in '#', 7 are skipped and the '#' stays.
        for (uiSkip = 1; uiSkip + 1 < b->usLen; ++uiSkip) {
            if (pucData[uiSkip] == TRAS_MSG_MAGIC0 && pucData[uiSkip + 1] == TRAS_MSG_MAGIC1) {
                break;
            }
        }
        if (uiSkip + 1 >= b->usLen) {
            // Keep a trailing '#' that may start the next frame.
            uiSkip = (b->usLen > 0 && pucData[b->usLen - 1] == TRAS_MSG_MAGIC0) ? b->usLen - 1u : b->usLen;
        }
        b->usOffset = static_cast<uint16_t>(b->usOffset + uiSkip);
        b->usLen = static_cast<uint16_t>(b->usLen - uiSkip);
        if (b->usLen > 0 && l->ucStatus != TRAS_LINK_ST_ERROR) {
            // Ends because at least one byte is dropped each time. The inner call also tidies the
            // chunk, hence the return.
            TrasLink_ProcRecv(l);
            return;
        }
    }
    if (b->usLen == 0) {
        EmptyChunk(b);
        FreeChainBehind(b);
    } else if (b->usOffset > 0) {
        // Moves the unfinished frame to the front so the next read can append to it; memmove
        // because the two ranges may overlap.
        std::memmove(b->aucData, b->aucData + b->usOffset, b->usLen);
        b->usOffset = 0;
    }
}

// ---- steps, select part and slots ----

namespace {

// Keeps the select part from being added twice and turns the status and send steps into no-ops
// after TrasLink_Uninstall, which leaves the step table filled.
std::atomic<bool> g_bInstalled{false};

int StepIsSuspended() {
    stru_TRAS_LINK *l = TrasLink_PeekLink();
    return l != nullptr && l->ucSuspended != 0 ? 1 : 0;
}
void StepProcessStatus(int64_t llNow) {
    if (g_bInstalled) {
        TrasLink_ProcessStatus(llNow);
    }
}
void StepSendBuffer() {
    if (g_bInstalled) {
        TrasLink_SendBuffer();
    }
}
void StepNetChange() {
    stru_TRAS_LINK *l = TrasLink_PeekLink();
    if (l != nullptr) {
        TrasLink_Reset(l);
        // The reset keeps the back-off, so it is cleared separately: on a changed network the
        // first lookup needn't wait.
        l->ucBackOff = 0;
    }
}

int SlotStatus() {
    stru_TRAS_LINK *l = TrasLink_PeekLink();
    return l == nullptr ? -1 : l->ucStatus.load();
}
int SlotIsAuthorised() {
    stru_TRAS_LINK *l = TrasLink_PeekLink();
    return l != nullptr && l->ucAuthState == TRAS_AUTH_DONE ? 1 : 0;
}
void SlotSetReset() {
    // Makes the record if needed, so the request isn't lost; the reset itself runs in the next
    // status step.
    stru_TRAS_LINK *l = TrasLink_GetLink();
    if (l != nullptr) {
        l->ucResetRequest = 1;
    }
}
void SlotReconnect(uint8_t ucNow) {
    stru_TRAS_LINK *l = TrasLink_GetLink();
    if (l == nullptr) {
        return;
    }
    // Both values survive the reset and steer StepConnect: an error time of 0 makes its wait count
    // as over, while the present time with one attempt holds the connect back 3 seconds. They are
    // written before the request flag, so the step that takes it finds them ready.
    if (ucNow) {
        l->llErrorTime = 0;
    } else {
        l->llErrorTime = Quil_Time();
        l->ucConnAttempts = 1;
    }
    l->ucResetRequest = 1;
}
void SlotClearHeartbeat() {
    stru_TRAS_LINK *l = TrasLink_PeekLink();
    if (l != nullptr) {
        l->ucUnanswered = 0;
    }
}
void SlotClearToken() {
    stru_TRAS_LINK *l = TrasLink_PeekLink();
    if (l == nullptr) {
        return;
    }
    Quil_MutexLock(l->hTokenMutex);
    std::memset(l->acUserToken, 0, sizeof(l->acUserToken));
    Quil_MutexUnLock(l->hTokenMutex);
    // The connection stays up with its heartbeats, but TrasLink_DoSendMsg refuses messages from
    // here on and StepRunning sends no new authentication without the token flag.
    l->ucTokenFlag = 0;
    l->ucAuthState = TRAS_AUTH_NONE;
}
void SlotSetSuspend(uint8_t ucFlag) {
    stru_TRAS_LINK *l = TrasLink_GetLink();
    if (l != nullptr) {
        l->ucSuspended = ucFlag ? 1 : 0;
    }
}

}  // namespace

void TrasLink_Install(void) {
    stru_LINK_SLOTS struSlots = {};
    struSlots.pfunSendMsg = TrasLink_DoSendMsg;
    struSlots.pfunSendUnAuthMsg = TrasLink_DoSendUnAuthMsg;
    struSlots.pfunGetStatus = SlotStatus;
    struSlots.pfunIsAuthorised = SlotIsAuthorised;
    struSlots.pfunSetResetRequest = SlotSetReset;
    struSlots.pfunReconnect = SlotReconnect;
    struSlots.pfunClearHeartbeatCount = SlotClearHeartbeat;
    struSlots.pfunClearUserToken = SlotClearToken;
    struSlots.pfunSetSuspendFlag = SlotSetSuspend;
    struSlots.pfunCancelLookup = TrasLink_CancelLookupReq;
    Link_FillSlots(&struSlots);
    stru_TRAS_STEPS struSteps = {};
    struSteps.pfunLinkNetChange = StepNetChange;
    struSteps.pfunLinkIsSuspended = StepIsSuspended;
    struSteps.pfunLinkProcessStatus = StepProcessStatus;
    struSteps.pfunLinkSendBuffer = StepSendBuffer;
    struSteps.pfunLinkDestroy = TrasLink_Destroy;
    TrasBase_FillSteps(&struSteps);
    // A repeated call just fills the slots and steps again. The flag goes up after both are
    // filled.
    if (!g_bInstalled.exchange(true)) {
        TrasBase_AddSelectPart(TRAS_SELECT_BASE, RegisterSock, nullptr);
    }
}

void TrasLink_TestSetFrameHook(PFUN_TRAS_LINK_FRAME_HOOK pfunHook) { g_frameHook.store(pfunHook); }

void TrasLink_Uninstall(void) {
    // Only an installed link has a select part to remove; the slots are emptied either way, and
    // the record lives on until TrasLink_Destroy.
    if (g_bInstalled.exchange(false)) {
        TrasBase_RemoveSelectPart(TRAS_SELECT_BASE, RegisterSock, nullptr);
    }
    Link_FillSlots(nullptr);
}
