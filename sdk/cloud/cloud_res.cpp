// Upload address pools: per (file type, content kind, device) a list of upload addresses the platform handed out
// (3610). Prefetch pools keep a few addresses of the day; on-demand pools (logs, PTZ pictures, sounds) ask for one
// when an upload waits. "cloud res" refills them every 500 ms; the channel takes addresses with Cloud_ResAllocUrl.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "account/acc_store.h"
#include "cloud/cloud.h"
#include "cloud/cloud_thread.h"
#include "transport/link_seam.h"
#include "transport/nq_core.h"
#include "transport/tras_rsp.h"

namespace {

// Addresses circulate between the pools, the uploads that take them and a list of spare nodes.
// Cloud_ResAllocUrl creates a pool on first use and polls it; Cloud_Res_ProcUrl, run by the
// thread, picks the pools that need addresses and has SendRequest ask for them;
// Cloud_RecvGetUrlRspData finds the asking pool by request id and fills it. One mutex guards the
// lists and the pool states, and it is let go while sending or sleeping. Pool pointers are used
// across those gaps, so Cloud_ResDestroy may run only after the thread has stopped and no caller
// is still waiting.
std::mutex g_addrMutex;  // the address lock
stru_QUIL_LIST g_struPools = {};
// Used and stale nodes wait here to be filled again by the next answer, which saves an allocation;
// they are freed only on destroy.
stru_QUIL_LIST g_struFreeUrls = {};
stru_QUIL_LIST g_struConns = {};
bool g_bInit = false;
CloudThread g_thread;
// An allocation looks 7 times with 200 ms after each miss, about 1.4 seconds in all, which leaves
// room for a refill pass and the platform's answer.
uint32_t g_uiAllocTries = 7;
uint32_t g_uiAllocGapMs = 200;

constexpr uint32_t kPrefetchWanted = 5;
constexpr int64_t kReqTimeoutS = 20;
// Counted from the time the request was sent, not from the arrival of the address.
constexpr int64_t kDemandKeepS = 30;
// Back-dating by 15 of the 20 time-out seconds leaves about 5 to wait.
constexpr int64_t kUnsentRetryBackS = 15;

bool OnDemandType(uint32_t uiFileType) {
    return uiFileType == CLOUD_FILE_LOG || uiFileType == CLOUD_FILE_PTZ || uiFileType == CLOUD_FILE_SOUND;
}

// The visitor returns false to stop the walk. It also gets the iterator, so that it can remove the
// current item through the list's own loop call and let the walk go on.
template <typename T, typename F>
void Each(stru_QUIL_LIST *pstruList, F visit) {
    stru_QUIL_LIST_ITER it = {};
    for (T *p = static_cast<T *>(Quil_ListLoopHead(pstruList, &it)); p != nullptr;
         p = static_cast<T *>(Quil_ListLoopNext(pstruList, &it))) {
        if (!visit(p, &it)) {
            return;
        }
    }
}

// Under the address lock.
stru_CLOUD_URL_POOL *FindPool(uint32_t uiFileType, uint32_t uiKind, const char *pcDid) {
    stru_CLOUD_URL_POOL *found = nullptr;
    Each<stru_CLOUD_URL_POOL>(&g_struPools, [&](stru_CLOUD_URL_POOL *p, stru_QUIL_LIST_ITER *) {
        if (p->uiFileType == uiFileType && p->uiKind == uiKind && std::strcmp(p->acDid, pcDid) == 0) {
            found = p;
            return false;
        }
        return true;
    });
    return found;
}

// Under the address lock.
void DropUrls(stru_QUIL_LIST *pstruUrls, bool bStaleOnly, const char *pcToday) {
    Each<stru_CLOUD_URL_NODE>(pstruUrls, [&](stru_CLOUD_URL_NODE *u, stru_QUIL_LIST_ITER *it) {
        if (!bStaleOnly || std::strcmp(u->acDate, pcToday) != 0) {
            // A node has a single link member, so it must leave the address list before it joins
            // the spare list.
            Quil_ListLoopRmv(pstruUrls, it);
            Quil_List_NodeAddTail(&g_struFreeUrls, &u->struNode);
        }
        return true;
    });
}

// Works for any list whose nodes were initialised with their own heap block as owner, because that
// owner is what comes off the head.
void FreeList(stru_QUIL_LIST *pstruList) {
    void *p = nullptr;
    while ((p = Quil_list_NodeRmvHead(pstruList)) != nullptr) {
        free(p);
    }
}

// A request of one pool; called by the refill pass without the address lock held.
void SendRequest(stru_CLOUD_URL_POOL *pstruPool, const char *pcToday) {
    uint32_t uiReqId = Quil_GetSessionId();
    char *pcText = nullptr;
    uint32_t uiFileType = 0;
    {
        std::lock_guard<std::mutex> lock(g_addrMutex);
        uint32_t uiHeld = pstruPool->struUrls.uiCount;
        // A prefetch pool that wants 5 and holds 1 asks for 4. The comparison guards the unsigned
        // subtraction, and a pool that is already full would still ask for 1.
        uint32_t uiCount = pstruPool->uiWanted > uiHeld ? pstruPool->uiWanted - uiHeld : 1;
        // The id and state are recorded before the send, because the answer may arrive on another
        // thread at once and is matched by this id.
        pstruPool->uiReqId = uiReqId;
        pstruPool->uiReqState = 1;
        pstruPool->llReqTime = Quil_Time();
        uiFileType = pstruPool->uiFileType;
        pcText = Cloud_BuildGetUrlReq(uiReqId, pstruPool->uiFileType, pstruPool->uiKind, uiCount, pcToday,
                                      pstruPool->acDid, pstruPool->uiOnDemand != 0 ? pstruPool->acDesc : "");
    }
    int iRet = -1;
    // The response callback is registered before the message goes out, so a quick answer finds it;
    // it is taken back if the send fails.
    if (pcText != nullptr && Tras_AddRspCbNode(uiReqId, Cloud_RecvGetUrlRspData) != nullptr) {
        iRet = TrasLink_SendMsg(0x36, 0x10, pcText, static_cast<uint32_t>(std::strlen(pcText)));
        if (iRet <= 0) {
            Tras_TakeRspCbNode(uiReqId);
        }
    }
    if (iRet <= 0) {
        // Unsent: the 20-second time-out then gives a retry about 5 seconds from now.
        std::lock_guard<std::mutex> lock(g_addrMutex);
        // The lock was free during the send, so the pool may have moved on; the time is changed
        // only if it still belongs to this request.
        if (pstruPool->uiReqId == uiReqId) {
            pstruPool->llReqTime = Quil_Time() - kUnsentRetryBackS;
        }
    }
    free(pcText);
    CLOUD_LOG(QUIL_LOG_INFO, "ogctid %u prefeth url type %u status %d", uiReqId, uiFileType, iRet);
}

void ResTask() {
    CLOUD_LOG(QUIL_LOG_INFO, "cloud res start ok");
    while (g_thread.Running()) {
        Cloud_Res_ProcUrl();
        // The 500 ms pause is cut into slices of 100 ms so that a stop is noticed soon.
        for (int i = 0; i < 5 && g_thread.Running(); ++i) {
            Quil_Sleep(100);
        }
    }
}

}  // namespace

int Cloud_ResInit(void) {
    std::lock_guard<std::mutex> lock(g_addrMutex);
    g_bInit = true;
    CLOUD_LOG(QUIL_LOG_INFO, "cloud res init ok");
    return 0;
}

// Frees connections even if they are marked used. Addresses held by an upload are on no list here,
// so they must come back through Cloud_ResFreeUrl first.
void Cloud_ResDestroy(void) {
    std::lock_guard<std::mutex> lock(g_addrMutex);
    stru_CLOUD_URL_POOL *p = nullptr;
    while ((p = static_cast<stru_CLOUD_URL_POOL *>(Quil_list_NodeRmvHead(&g_struPools))) != nullptr) {
        // The address list lives inside the pool, so it is emptied before the pool is freed.
        FreeList(&p->struUrls);
        free(p);
    }
    FreeList(&g_struFreeUrls);
    FreeList(&g_struConns);
    g_bInit = false;
    CLOUD_LOG(QUIL_LOG_INFO, "cloud res destroy ok");
}

int Cloud_ResStart(void) { return g_thread.Start("cloud res", ResTask); }

void Cloud_ResStop(void) {
    if (g_thread.Stop()) {
        CLOUD_LOG(QUIL_LOG_INFO, "cloud res stop ok");
    }
}

void Cloud_Today(char *pcOut, uint32_t uiSize) {
    stru_QUIL_SYSTIME t = {};
    Quil_TimetoSysTime(Quil_Time(), &t);
    // The zero padding matters, as DropUrls compares this text with the date in the platform's
    // answer: month 3 must read 03.
    std::snprintf(pcOut, uiSize, "%04u-%02u-%02u", t.wYear, t.wMonth, t.wDay);
}

// Returns heap text that the caller releases with free, or null. The device and the description
// are left out of the message when empty.
char *Cloud_BuildGetUrlReq(uint32_t uiReqId, uint32_t uiFileType, uint32_t uiKind, uint32_t uiCount,
                           const char *pcDate, const char *pcDid, const char *pcDesc) {
    ST_KESTA_JSON *e = Acc_ReqEnvelope(0x36, 0x10, uiReqId);
    ST_KESTA_JSON *b = e != nullptr ? Acc_ReqBody(e) : nullptr;
    if (b == nullptr) {
        Kesta_Json_Delete(e);
        return nullptr;
    }
    char acCompany[NQ_AUTH_ID_LEN + 1] = {0};
    char acApp[NQ_AUTH_ID_LEN + 1] = {0};
    NqCore_GetAuthInfo(acCompany, sizeof(acCompany), acApp, sizeof(acApp));
    Acc_JsonAddText(b, "CompanyID", acCompany);
    Acc_JsonAddText(b, "APPID", acApp);
    Acc_JsonAddNum(b, "FileType", uiFileType);
    Acc_JsonAddNum(b, "Format", uiKind);
    Acc_JsonAddNum(b, "Num", uiCount);
    Acc_JsonAddText(b, "Storage", "30");
    Acc_JsonAddText(b, "Date", pcDate);
    if (pcDid != nullptr && pcDid[0] != '\0') {
        Acc_JsonAddText(b, "DID", pcDid);
    }
    if (pcDesc != nullptr && pcDesc[0] != '\0') {
        Acc_JsonAddText(b, "Description", pcDesc);
    }
    return Cloud_PrintJson(e);
}

// Takes over the tree and deletes it even when printing fails, so callers must not touch it
// afterwards.
char *Cloud_PrintJson(ST_KESTA_JSON *pstruTree) {
    char *pcText = Kesta_Json_Print(pstruTree);
    Kesta_Json_Delete(pstruTree);
    if (pcText == nullptr) {
        return nullptr;
    }
    // Kesta's printer hands out its own block: give the caller a plain heap copy.
    char *pcOut = strdup(pcText);
    Kesta_Json_DePrint(pcText);
    return pcOut;
}

void Cloud_Res_ProcUrl(void) {
    char acToday[CLOUD_DATE_LEN] = {0};
    Cloud_Today(acToday, sizeof(acToday));
    int64_t llNow = Quil_Time();
    // The pool list only grows, and pools live until destroy: gather the ones that ask under the lock, send after.
    stru_CLOUD_URL_POOL *apstruAsk[64];
    uint32_t uiAsk = 0;
    {
        std::lock_guard<std::mutex> lock(g_addrMutex);
        Each<stru_CLOUD_URL_POOL>(&g_struPools, [&](stru_CLOUD_URL_POOL *p, stru_QUIL_LIST_ITER *) {
            bool bAsk = false;
            if (p->uiOnDemand == 0) {
                // Stale addresses go first so that the count below covers only today's.
                DropUrls(&p->struUrls, true, acToday);
                // 5 / 2 is 2, so a prefetch pool asks when it holds 0 or 1 addresses, before it
                // runs dry.
                bAsk = p->struUrls.uiCount < p->uiWanted / 2;
            } else if (p->uiDemandState == 1) {
                // Demand state 1 means an upload is waiting, 2 that its address has arrived, and 0
                // that nothing is wanted.
                bAsk = true;
            } else if (p->uiDemandState == 2) {
                if (llNow - p->llReqTime > kDemandKeepS) {
                    // Nobody fetched the address in time, so it is dropped whatever its date, and
                    // the pool is ready for a new demand.
                    DropUrls(&p->struUrls, false, acToday);
                    p->uiDemandState = 0;
                }
            }
            if (bAsk) {
                if (p->uiReqState == 0) {
                    // Pools beyond the 64 slots keep request state 0 and get their turn in a later
                    // pass, when those asked now are marked as sent.
                    if (uiAsk < sizeof(apstruAsk) / sizeof(apstruAsk[0])) {
                        apstruAsk[uiAsk++] = p;
                    }
                } else if (llNow - p->llReqTime > kReqTimeoutS) {
                    // A time-out only resets the state; the new request goes out in the next pass.
                    // Clearing the id also makes a late answer to the old request match no pool.
                    p->uiReqState = 0;
                    Tras_TakeRspCbNode(p->uiReqId);
                    p->uiReqId = 0;
                }
            }
            return true;
        });
    }
    // SendRequest takes the address lock itself, and std::mutex can't be locked twice by one
    // thread, so this loop must stay outside the locked block.
    for (uint32_t i = 0; i < uiAsk; ++i) {
        SendRequest(apstruAsk[i], acToday);
    }
}

// Owns pstruMsg and deletes it on every path. Returns 0 for an answer with code 0, even if it
// brought no usable address.
int Cloud_RecvGetUrlRspData(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    std::unique_lock<std::mutex> lock(g_addrMutex);
    stru_CLOUD_URL_POOL *pool = nullptr;
    Each<stru_CLOUD_URL_POOL>(&g_struPools, [&](stru_CLOUD_URL_POOL *p, stru_QUIL_LIST_ITER *) {
        // Pools with no open request have id 0, so an id of 0 must not match.
        if (uiReqId != 0 && p->uiReqId == uiReqId) {
            pool = p;
            return false;
        }
        return true;
    });
    if (pool == nullptr || pstruMsg == nullptr) {
        lock.unlock();
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    // Cleared before the code is looked at, so a second answer with the same id finds no pool.
    pool->uiReqId = 0;
    int iCode = Acc_JsonInt(pstruMsg, "CODE");
    if (Kesta_Json_GetObjectItem(pstruMsg, "CODE") == nullptr) {
        iCode = -1;
    }
    if (iCode != 0) {
        // The request state stays "sent": the 20-second time-out repeats it.
        lock.unlock();
        CLOUD_LOG(QUIL_LOG_ERR, "recv http code %u", static_cast<uint32_t>(iCode));
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    // The pool may ask again from here on. If the answer brings an on-demand pool no address, its
    // demand state stays 1 and the next pass repeats the request.
    pool->uiReqState = 0;
    ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
    const char *pcDate = Acc_JsonText(b, "Date");
    ST_KESTA_JSON *files = Kesta_Json_GetObjectItem(b, "Files");
    int iFiles = files != nullptr && Kesta_Json_GetType(files) == KESTA_JSON_ARRAY ? Kesta_Json_GetArraySize(files) : 0;
    for (int i = 0; i < iFiles; ++i) {
        ST_KESTA_JSON *f = Kesta_Json_GetArrayItem(files, i);
        stru_CLOUD_URL_NODE struNew = {};
        // The date comes from the answer, not from the local clock, and decides when DropUrls
        // treats the address as stale.
        Acc_CopyText(struNew.acDate, sizeof(struNew.acDate), pcDate, CLOUD_DATE_LEN - 1);
        Acc_CopyText(struNew.acUrl, sizeof(struNew.acUrl), Acc_JsonText(f, "URL"), CLOUD_URL_MAX);
        Acc_CopyText(struNew.acFileID, sizeof(struNew.acFileID), Acc_JsonText(f, "FileID"), CLOUD_FILEID_LEN - 5);
        Acc_CopyText(struNew.acBucket, sizeof(struNew.acBucket), Acc_JsonText(f, "Bucket"), CLOUD_BUCKET_LEN - 5);
        Acc_CopyText(struNew.acPath, sizeof(struNew.acPath), Acc_JsonText(f, "Path"), CLOUD_PATH_LEN - 1);
        char acHost[CLOUD_HOST_LEN];
        char acPath[CLOUD_REQ_PATH_LEN];
        uint16_t usPort = 0;
        // Only the verdict is used; the host, port and path parsed here are thrown away.
        if (Cloud_ParseUrl(struNew.acUrl, acHost, &usPort, acPath) != 0) {
            // An address that can't be sent safely (a host too long, a control character, a bad port) is dropped.
            CLOUD_LOG(QUIL_LOG_ERR, "drop bad upload address of req %u", uiReqId);
            continue;
        }
        auto *u = static_cast<stru_CLOUD_URL_NODE *>(Quil_list_NodeRmvHead(&g_struFreeUrls));
        if (u == nullptr) {
            u = static_cast<stru_CLOUD_URL_NODE *>(Quil_MallocClr(sizeof(stru_CLOUD_URL_NODE)));
            if (u == nullptr) {
                // Out of memory ends the loop, but the addresses already added stay in the pool.
                break;
            }
            CLOUD_LOG(QUIL_LOG_INFO, "res alloc url buff node");
        }
        *u = struNew;
        // The struct copy above also overwrote the link member, so the node must be initialised
        // after it and before it is queued.
        Quil_list_NodeInit(&u->struNode, u);
        Quil_List_NodeAddTail(&pool->struUrls, &u->struNode);
        if (pool->uiOnDemand != 0 && pool->uiDemandState == 1) {
            pool->uiDemandState = 2;
        }
    }
    lock.unlock();
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// Blocks the caller while it polls, and returns null if no address came in time. The node returned
// belongs to the caller, who gives it back with Cloud_ResFreeUrl.
stru_CLOUD_URL_NODE *Cloud_ResAllocUrl(stru_CLOUD_CONN *pstruConn, const char *pcDesc) {
    if (pstruConn == nullptr) {
        return nullptr;
    }
    uint32_t uiOnDemand = OnDemandType(pstruConn->uiFileType) ? 1 : 0;
    stru_CLOUD_URL_POOL *pool = nullptr;
    uint32_t uiTries = 0;
    uint32_t uiGap = 0;
    {
        std::lock_guard<std::mutex> lock(g_addrMutex);
        // Both settings are copied under the lock, so a change made during the wait doesn't affect
        // this call.
        uiTries = g_uiAllocTries;
        uiGap = g_uiAllocGapMs;
        pool = FindPool(pstruConn->uiFileType, pstruConn->uiKind, pstruConn->acDid);
        if (pool == nullptr) {
            pool = static_cast<stru_CLOUD_URL_POOL *>(Quil_MallocClr(sizeof(stru_CLOUD_URL_POOL)));
            if (pool == nullptr) {
                return nullptr;
            }
            pool->uiFileType = pstruConn->uiFileType;
            pool->uiKind = pstruConn->uiKind;
            pool->uiOnDemand = uiOnDemand;
            // An on-demand pool asks for a single address, as each one is requested for a
            // particular upload. The mode is fixed when the pool is created.
            pool->uiWanted = uiOnDemand != 0 ? 1 : kPrefetchWanted;
            Acc_CopyText(pool->acDid, sizeof(pool->acDid), pstruConn->acDid, CLOUD_DID_LEN - 1);
            Quil_list_NodeInit(&pool->struNode, pool);
            Quil_List_NodeAddTail(&g_struPools, &pool->struNode);
            CLOUD_LOG(QUIL_LOG_INFO, "res alloc new file type %u ", pool->uiFileType);
        }
    }
    for (uint32_t i = 0; i < uiTries; ++i) {
        {
            std::lock_guard<std::mutex> lock(g_addrMutex);
            auto *u = static_cast<stru_CLOUD_URL_NODE *>(Quil_list_NodeRmvHead(&pool->struUrls));
            if (u != nullptr) {
                // Taking the address ends the demand, and clearing the description lets the next
                // upload supply its own.
                pool->uiDemandState = 0;
                pool->acDesc[0] = '\0';
                return u;
            }
            // Only the first waiter records its description; others on the same pool don't
            // overwrite it while the demand is open. An empty prefetch pool needs no mark, since
            // the refill pass sees its count.
            if (pool->uiOnDemand != 0 && pool->uiDemandState == 0) {
                Acc_CopyText(pool->acDesc, sizeof(pool->acDesc), pcDesc, CLOUD_DESC_LEN - 1);
                pool->uiDemandState = 1;
            }
        }
        // Sleeps with the lock released; otherwise the answer could not add the address being
        // waited for.
        Quil_Sleep(uiGap);
    }
    return nullptr;
}

// The node goes to the spare list and not back to its pool, so a used address is not handed out
// again. It must not be on another list when it is passed in.
void Cloud_ResFreeUrl(stru_CLOUD_URL_NODE *pstruUrl) {
    if (pstruUrl == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_addrMutex);
    Quil_list_NodeInit(&pstruUrl->struNode, pstruUrl);
    Quil_List_NodeAddTail(&g_struFreeUrls, &pstruUrl->struNode);
}

stru_CLOUD_CONN *Cloud_ResMallocConnMem(void) {
    std::lock_guard<std::mutex> lock(g_addrMutex);
    stru_CLOUD_CONN *c = nullptr;
    Each<stru_CLOUD_CONN>(&g_struConns, [&](stru_CLOUD_CONN *p, stru_QUIL_LIST_ITER *) {
        // The search and the marking as used happen under one lock, so two callers can't get the
        // same block.
        if (p->uiUsed == 0) {
            c = p;
            return false;
        }
        return true;
    });
    if (c == nullptr) {
        c = static_cast<stru_CLOUD_CONN *>(Quil_MallocClr(sizeof(stru_CLOUD_CONN)));
        if (c == nullptr) {
            return nullptr;
        }
        Quil_list_NodeInit(&c->struNode, c);
        Quil_List_NodeAddTail(&g_struConns, &c->struNode);
        CLOUD_LOG(QUIL_LOG_INFO, "malloc new conn mem %p", static_cast<void *>(c));
    }
    // Only the fields set here are reset. The kind and the device id keep the last user's values
    // in a reused block, so the caller must set them before Cloud_ResAllocUrl picks a pool by
    // them.
    c->uiContentLen = 0;
    c->uiFileType = 0;
    c->uiHeaderSent = 0;
    c->uiResponseRead = 0;
    c->pstruUrl = nullptr;
    c->struSock = stru_CLOUD_SOCK{};
    // 0 can be a valid descriptor, so -1 marks the socket as not open.
    c->struSock.iSock = -1;
    c->uiBytesSent = 0;
    c->uiUsed = 1;
    return c;
}

// Only clears the mark; it neither closes the socket nor returns the address. Both must be dealt
// with before, because the next use of the block overwrites those fields.
void Cloud_ResReleaseConn(stru_CLOUD_CONN *pstruConn) {
    std::lock_guard<std::mutex> lock(g_addrMutex);
    pstruConn->uiUsed = 0;
}

// Returns the number of addresses held, or -1 if there is no such pool. Null output pointers are
// skipped, and one lock makes the values a consistent snapshot.
int Cloud_ResPoolInfo(uint32_t uiFileType, uint32_t uiKind, const char *pcDid, uint32_t *puiReqState,
                      uint32_t *puiDemandState, uint32_t *puiReqId) {
    std::lock_guard<std::mutex> lock(g_addrMutex);
    stru_CLOUD_URL_POOL *p = FindPool(uiFileType, uiKind, pcDid != nullptr ? pcDid : "");
    if (p == nullptr) {
        return -1;
    }
    if (puiReqState != nullptr) {
        *puiReqState = p->uiReqState;
    }
    if (puiDemandState != nullptr) {
        *puiDemandState = p->uiDemandState;
    }
    if (puiReqId != nullptr) {
        *puiReqId = p->uiReqId;
    }
    return static_cast<int>(p->struUrls.uiCount);
}

// 3 tries with a gap of 10 ms wait about 30 ms in all. With 0 tries Cloud_ResAllocUrl returns null
// without looking into the pool.
void Cloud_ResSetAllocWait(uint32_t uiTries, uint32_t uiGapMs) {
    std::lock_guard<std::mutex> lock(g_addrMutex);
    g_uiAllocTries = uiTries;
    g_uiAllocGapMs = uiGapMs;
}
