// The member cards of the users who share a group with the owner, the paid orders still to report, and the
// behaviour option flag, with their files.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "account/acc_store.h"

namespace {

// The member list is guarded by the group-store lock.
stru_QUIL_LIST g_struMembers;

// Guards the order list, its change mark and g_acOrderUid together. It is not recursive: code
// holding it must not call a function here that locks it again.
std::mutex g_orderMutex;
stru_QUIL_LIST g_struOrders;
// 1 means the list differs from its file and Cfg_SaveOrderAndBehaviour has to write it.
uint32_t g_uiOrderChanged;
// The user whose orders and behaviour flag the store holds: they are written into this user's folder only.
char g_acOrderUid[36];

// Guards the flag, its change mark and the UID that names the folder they are saved in.
std::mutex g_behaviourMutex;
// 1 is the value until a user's file or a setter says otherwise, and Cfg_BehaviourReset returns to
// it.
uint32_t g_uiBehaviourFlag = 1;
uint8_t g_ucBehaviourChanged;
char g_acBehaviourUid[36];

// Spare bytes added when a third-party order id outgrows its buffer; they also leave room for the
// terminator.
constexpr uint32_t kThirdGrow = 512;

// Builds the path of a user's card file, which is named after the user and lies in the core folder
// rather than a folder per user. An empty path tells the caller that it failed.
void CardPath(const char *pcUid, char *pcPath, uint32_t uiSize) {
    char acName[CFG_MD5_NAME_LEN] = {0};
    Cfg_GetUsrMd5Name(pcUid, acName);
    if (Acc_FilePath(pcPath, uiSize, CFG_CORE_DIR, acName) != 0) {
        pcPath[0] = '\0';
    }
}

// Saves a text in the user's own folder, creating that first with access for its owner only. The
// three steps run in order and stop at the first failure; acPath holds the folder first and then
// the file.
int SaveInFolder(const char *pcUid, const char *pcName, const char *pcText) {
    char acName[CFG_MD5_NAME_LEN] = {0};
    Cfg_GetUsrMd5Name(pcUid, acName);
    char acPath[CFG_PATH_LEN];
    if (Acc_FilePath(acPath, sizeof(acPath), acName, nullptr) != 0 || Quil_DirMake(acPath, 0700) != 0 ||
        Acc_FilePath(acPath, sizeof(acPath), acName, pcName) != 0) {
        return -1;
    }
    return Quil_FileSave(acPath, pcText, static_cast<uint32_t>(strlen(pcText))) == 0 ? 0 : -1;
}

ST_KESTA_JSON *LoadUserFile(const char *pcUid, const char *pcName) {
    char acName[CFG_MD5_NAME_LEN] = {0};
    Cfg_GetUsrMd5Name(pcUid, acName);
    char acPath[CFG_PATH_LEN];
    if (Acc_FilePath(acPath, sizeof(acPath), acName, pcName) != 0) {
        return nullptr;
    }
    return Acc_LoadJson(acPath);
}

}  // namespace

// ---- members ----

stru_CFG_PEERUSR_NODE *Cfg_FindPeerUsrInfNode(const char *pcUid) {
    if (pcUid == nullptr) {
        return nullptr;
    }
    Cfg_GroupLock();
    stru_QUIL_LIST_ITER it;
    stru_CFG_PEERUSR_NODE *pFound = nullptr;
    for (auto *p = static_cast<stru_CFG_PEERUSR_NODE *>(Quil_ListLoopHead(&g_struMembers, &it)); p != nullptr;
         p = static_cast<stru_CFG_PEERUSR_NODE *>(Quil_ListLoopNext(&g_struMembers, &it))) {
        // A released node keeps its old user id, so the use flag has to be tested as well or a
        // dropped member would still be found.
        if (p->uiUseFlag == 1 && strcmp(p->acUserId, pcUid) == 0) {
            pFound = p;
            break;
        }
    }
    Cfg_GroupUnlock();
    return pFound;
}

// Makes sure a member node exists for the user, reusing a released node before allocating one, and
// fills it from the saved card if there is one. It returns 0 in every case, even for an empty id
// or when memory runs out, so the result does not tell whether a node exists.
int Cfg_FindOrCreatPeerUsrInfNode(const char *pcUid) {
    if (pcUid == nullptr || pcUid[0] == '\0') {
        return 0;
    }
    stru_CFG_PEERUSR_NODE *pNode = nullptr;
    Cfg_GroupLock();
    stru_QUIL_LIST_ITER it;
    stru_CFG_PEERUSR_NODE *pFree = nullptr;
    for (auto *p = static_cast<stru_CFG_PEERUSR_NODE *>(Quil_ListLoopHead(&g_struMembers, &it)); p != nullptr;
         p = static_cast<stru_CFG_PEERUSR_NODE *>(Quil_ListLoopNext(&g_struMembers, &it))) {
        if (p->uiUseFlag == 1 && strcmp(p->acUserId, pcUid) == 0) {
            Cfg_GroupUnlock();
            return 0;
        }
        // The walk continues after a free node is found, since the user may still turn up further
        // along the list.
        if (p->uiUseFlag == 0) {
            pFree = p;
        }
    }
    if (pFree != nullptr) {
        // Wipes the previous user's card; otherwise fields absent from the new user's file would
        // keep the old values.
        memset(&pFree->struVCard, 0, sizeof(pFree->struVCard));
        pNode = pFree;
    } else {
        pNode = static_cast<stru_CFG_PEERUSR_NODE *>(Quil_MallocClr(sizeof(stru_CFG_PEERUSR_NODE)));
        if (pNode != nullptr) {
            // The node is registered as its own data pointer, which is what the list loops hand
            // back.
            Quil_list_NodeInit(&pNode->struNode, pNode);
            Quil_List_NodeAddTail(&g_struMembers, &pNode->struNode);
        }
    }
    if (pNode == nullptr) {
        Cfg_GroupUnlock();
        return 0;
    }
    Acc_CopyText(pNode->acUserId, sizeof(pNode->acUserId), pcUid, 32);
    pNode->uiSyncFlag = 0;
    pNode->uiUseFlag = 1;
    // Marks the card for the next Cfg_SavePeerUsrCfg, even if no file exists for this user yet.
    pNode->uiChanged = 1;
    // Released here so that the file is read without holding the group lock; it is taken again for
    // the parsing.
    Cfg_GroupUnlock();
    CFG_LOG(QUIL_LOG_INFO, "add new usr %s", pcUid);
    char acPath[CFG_PATH_LEN];
    CardPath(pcUid, acPath, sizeof(acPath));
    char *pcText = nullptr;
    int iLen = acPath[0] != '\0' ? Quil_FileLoad(acPath, &pcText) : -1;
    // A missing or empty file leaves the blank card and sync flag 0 in place.
    if (iLen > 0) {
        Cfg_GroupLock();
        Cfg_ParsePeerUsrInfJson(pcText, static_cast<uint32_t>(iLen), pNode);
        Cfg_GroupUnlock();
    }
    free(pcText);
    return 0;
}

// Fills a node from card JSON. Text that is not a JSON object changes nothing and still returns 0.
// The node belongs to the member list, so the caller holds the group lock, as
// Cfg_FindOrCreatPeerUsrInfNode does.
int Cfg_ParsePeerUsrInfJson(const char *pcText, uint32_t uiLen, stru_CFG_PEERUSR_NODE *pstruNode) {
    ST_KESTA_JSON *r = pcText != nullptr ? Kesta_Json_ParseWithLength(pcText, uiLen) : nullptr;
    if (r == nullptr || pstruNode == nullptr || Kesta_Json_GetType(r) != KESTA_JSON_OBJECT) {
        Kesta_Json_Delete(r);
        return 0;
    }
    const char *pcSync = Acc_JsonText(r, "syncflag");
    // Without a sync flag in the text the node keeps the one it has.
    if (pcSync[0] != '\0') {
        pstruNode->uiSyncFlag = static_cast<uint32_t>(atoi(pcSync));
    }
    // A card fetch that was under way when the file was written is fetched again.
    if (pstruNode->uiSyncFlag == 3) {
        pstruNode->uiSyncFlag = 0;
    }
    stru_NQ_USER_VCARD &c = pstruNode->struVCard;
    Acc_CopyIfText(r, "usrid", pstruNode->acUserId, sizeof(pstruNode->acUserId), 35);
    Cfg_ParseCardTexts(r, &c);
    Kesta_Json_Delete(r);
    return 0;
}

// Turns a member into the JSON text of its card file, leaving out empty texts and zero numbers.
// The caller releases the text with Kesta_Json_DePrint; nullptr means that it could not be built.
char *Cfg_BuildPeerUsrInfJson(const stru_CFG_PEERUSR_NODE *p) {
    if (p == nullptr) {
        return nullptr;
    }
    ST_KESTA_JSON *r = Kesta_Json_CreateObject();
    if (r == nullptr) {
        return nullptr;
    }
    const stru_NQ_USER_VCARD &c = p->struVCard;
    int e = Acc_JsonAddNum(r, "syncflag", p->uiSyncFlag);
    if (p->acUserId[0] != '\0') {
        e |= Acc_JsonAddText(r, "usrid", p->acUserId);
    }
    if (c.uiMarry != 0) {
        e |= Acc_JsonAddNum(r, "marry", c.uiMarry);
    }
    if (c.uiSex != 0) {
        e |= Acc_JsonAddNum(r, "sex", c.uiSex);
    }
    // The keys are the file format, odd spellings included: cards already saved use them, so a
    // renamed key would no longer match those files.
    const struct {
        const char *pcKey;
        const char *pcValue;
    } astru[] = {{"mobile", c.acMobile},   {"email", c.acEmail},     {"addr", c.acAddr},
                 {"birthday", c.acBirthday}, {"city", c.acCity},       {"country", c.acCountry},
                 {"nickname", c.acNickName}, {"provice", c.acProvice}, {"mid", c.acMid},
                 {"photoprofile", c.acPhotoProfile}};
    for (const auto &o : astru) {
        if (o.pcValue[0] != '\0') {
            e |= Acc_JsonAddText(r, o.pcKey, o.pcValue);
        }
    }
    // Printed only if every field was added, so an incomplete card can't replace a good file.
    char *pcText = e == 0 ? Kesta_Json_Print(r) : nullptr;
    Kesta_Json_Delete(r);
    return pcText;
}

// Writes the cards marked as changed, holding the group lock throughout, file writes included. A
// failed card is not reported, as the result is 0 either way, but its mark is set again and the
// next call retries it.
int Cfg_SavePeerUsrCfg(void) {
    Cfg_GroupLock();
    stru_QUIL_LIST_ITER it;
    for (auto *p = static_cast<stru_CFG_PEERUSR_NODE *>(Quil_ListLoopHead(&g_struMembers, &it)); p != nullptr;
         p = static_cast<stru_CFG_PEERUSR_NODE *>(Quil_ListLoopNext(&g_struMembers, &it))) {
        if (p->uiUseFlag != 1 || p->uiChanged != 1) {
            continue;
        }
        p->uiChanged = 0;
        char *pcText = Cfg_BuildPeerUsrInfJson(p);
        char acPath[CFG_PATH_LEN];
        CardPath(p->acUserId, acPath, sizeof(acPath));
        // The order of the tests matters: strlen is reached only with a text that exists.
        if (pcText == nullptr || acPath[0] == '\0' ||
            Quil_FileSave(acPath, pcText, static_cast<uint32_t>(strlen(pcText))) != 0) {
            p->uiChanged = 1;
        }
        Kesta_Json_DePrint(pcText);
    }
    Cfg_GroupUnlock();
    return 0;
}

// Releases the members but keeps their memory in the list for reuse. Clearing the change mark too
// means that unsaved cards are dropped, so save first if they matter.
void Cfg_FreeMemberNodes(void) {
    Cfg_GroupLock();
    stru_QUIL_LIST_ITER it;
    for (auto *p = static_cast<stru_CFG_PEERUSR_NODE *>(Quil_ListLoopHead(&g_struMembers, &it)); p != nullptr;
         p = static_cast<stru_CFG_PEERUSR_NODE *>(Quil_ListLoopNext(&g_struMembers, &it))) {
        p->uiUseFlag = 0;
        p->uiChanged = 0;
    }
    Cfg_GroupUnlock();
}

// Takes the nodes out one by one and frees them, unlike Cfg_FreeMemberNodes, which keeps them.
// Pointers to members obtained earlier are invalid afterwards.
void Cfg_FreeMemberList(void) {
    Cfg_GroupLock();
    void *p = nullptr;
    while ((p = Quil_list_NodeRmvHead(&g_struMembers)) != nullptr) {
        free(p);
    }
    Cfg_GroupUnlock();
}

// ---- paid orders ----

void Cfg_PaidOrderLock(void) { g_orderMutex.lock(); }
// Ends a stretch begun with Cfg_PaidOrderLock, which callers need while they walk the list from
// Cfg_PaidOrderList.
void Cfg_PaidOrderUnlock(void) { g_orderMutex.unlock(); }

uint32_t Cfg_PaidOrderChangedMark(void) {
    std::lock_guard<std::mutex> lock(g_orderMutex);
    return g_uiOrderChanged;
}

// Records a paid order unless it is already listed. Null ids count as empty texts. uiChanged is 1
// for a new order that must reach the file and 0 for one just read from it. Returns 0 for a
// duplicate too, and -1 when memory runs out.
int Cfg_AddNewPaidOrderNode(uint32_t uiAppReqId, const char *pcPlatform, const char *pcOrderId,
                            const char *pcThirdOrderId, uint32_t uiChanged) {
    if (pcOrderId == nullptr) {
        pcOrderId = "";
    }
    if (pcThirdOrderId == nullptr) {
        pcThirdOrderId = "";
    }
    std::lock_guard<std::mutex> lock(g_orderMutex);
    stru_QUIL_LIST_ITER it;
    stru_CFG_PAIDORDER_NODE *pFree = nullptr;
    for (auto *p = static_cast<stru_CFG_PAIDORDER_NODE *>(Quil_ListLoopHead(&g_struOrders, &it)); p != nullptr;
         p = static_cast<stru_CFG_PAIDORDER_NODE *>(Quil_ListLoopNext(&g_struOrders, &it))) {
        // Both ids must match for a duplicate: with "A1"/"T1" listed, "A1"/"T2" still gets an
        // entry of its own.
        if (p->uiUseFlag == 1 && strcmp(p->acOrderId, pcOrderId) == 0 &&
            Quil_StrNullCmp(p->pcThirdOrderId, pcThirdOrderId) == 0) {
            return 0;
        }
        if (p->uiUseFlag == 0) {
            pFree = p;
        }
    }
    stru_CFG_PAIDORDER_NODE *p = pFree;
    if (p == nullptr) {
        p = static_cast<stru_CFG_PAIDORDER_NODE *>(Quil_MallocClr(sizeof(stru_CFG_PAIDORDER_NODE)));
        if (p == nullptr) {
            return -1;
        }
        Quil_list_NodeInit(&p->struNode, p);
        // The node joins the list while its use flag is still 0 from the cleared memory. If the
        // buffer below can't be allocated, it simply stays there as a free node.
        Quil_List_NodeAddTail(&g_struOrders, &p->struNode);
    }
    Acc_CopyText(p->acOrderId, sizeof(p->acOrderId), pcOrderId, 127);
    size_t uiLen = strlen(pcThirdOrderId);
    // Equality counts as too small because of the terminator. A 20-character id in a new node
    // gives a capacity of 20 + 512 = 532, and the node can later take ids of up to 531 characters
    // without allocating.
    if (uiLen >= p->uiThirdCap) {
        uint32_t uiCap = static_cast<uint32_t>(uiLen) + kThirdGrow;
        char *pcNew = static_cast<char *>(Quil_MallocClr(uiCap));
        if (pcNew == nullptr) {
            return -1;
        }
        // The old buffer goes only after the new one exists, so a failed allocation leaves pointer
        // and capacity consistent.
        free(p->pcThirdOrderId);
        p->pcThirdOrderId = pcNew;
        p->uiThirdCap = uiCap;
    }
    memcpy(p->pcThirdOrderId, pcThirdOrderId, uiLen + 1);
    Acc_CopyText(p->acPlatform, sizeof(p->acPlatform), pcPlatform, 63);
    p->uiAppReqId = uiAppReqId;
    p->uiReportState = 0;
    p->uiCode = 0;
    // Set after the fields are filled, so every early return above leaves the node free.
    p->uiUseFlag = 1;
    // A load passes 0, which leaves an earlier unsaved mark standing.
    if (uiChanged != 0) {
        g_uiOrderChanged = uiChanged;
    }
    CFG_LOG(QUIL_LOG_INFO, "add paid order %s platform %s third order %s", p->acOrderId, p->acPlatform,
            p->pcThirdOrderId);
    return 0;
}

// Searches by order id alone, so of several entries with that id but different third-party ids,
// the first in the list is returned.
stru_CFG_PAIDORDER_NODE *Cfg_FindPaidOrder(const char *pcOrderId) {
    std::lock_guard<std::mutex> lock(g_orderMutex);
    stru_QUIL_LIST_ITER it;
    for (auto *p = static_cast<stru_CFG_PAIDORDER_NODE *>(Quil_ListLoopHead(&g_struOrders, &it)); p != nullptr;
         p = static_cast<stru_CFG_PAIDORDER_NODE *>(Quil_ListLoopNext(&g_struOrders, &it))) {
        if (p->uiUseFlag == 1 && Quil_StrNullCmp(p->acOrderId, pcOrderId) == 0) {
            return p;
        }
    }
    return nullptr;
}

// Makes the user the owner of the order store and adds the orders from the user's file to the
// list. The UID is recorded before the file is looked for, so a user without a file still has a
// folder for later saves.
int Cfg_LoadPaidOrderCfg(const char *pcUid) {
    if (pcUid == nullptr || pcUid[0] == '\0') {
        return 0;
    }
    {
        // This scope ends before the orders are added, because Cfg_AddNewPaidOrderNode locks the
        // same mutex.
        std::lock_guard<std::mutex> lock(g_orderMutex);
        Acc_CopyText(g_acOrderUid, sizeof(g_acOrderUid), pcUid, 35);
    }
    ST_KESTA_JSON *r = LoadUserFile(pcUid, "paidordercfg.db");
    if (r == nullptr) {
        return 0;
    }
    CFG_LOG(QUIL_LOG_INFO, "load localFile get paid order inf %s", pcUid);
    ST_KESTA_JSON *a = Kesta_Json_GetObjectItem(r, "OrderList");
    // A missing or malformed list counts as empty.
    int n = Kesta_Json_GetType(a) == KESTA_JSON_ARRAY ? Kesta_Json_GetArraySize(a) : 0;
    for (int i = 0; i < n; ++i) {
        ST_KESTA_JSON *e = Kesta_Json_GetArrayItem(a, i);
        // Loaded orders have no application request, hence id 0, and the final 0 keeps the load
        // from causing a save.
        Cfg_AddNewPaidOrderNode(0, Acc_JsonText(e, "PlatForm"), Acc_JsonText(e, "RvOrderId"),
                                Acc_JsonText(e, "ThirdOrderId"), 0);
    }
    Kesta_Json_Delete(r);
    return 0;
}

// Empties the store for a change of user. Nodes and their id buffers stay allocated for reuse, and
// unsaved changes are dropped with the mark.
void Cfg_CleanPaidOrderList(void) {
    std::lock_guard<std::mutex> lock(g_orderMutex);
    stru_QUIL_LIST_ITER it;
    for (auto *p = static_cast<stru_CFG_PAIDORDER_NODE *>(Quil_ListLoopHead(&g_struOrders, &it)); p != nullptr;
         p = static_cast<stru_CFG_PAIDORDER_NODE *>(Quil_ListLoopNext(&g_struOrders, &it))) {
        if (p->uiUseFlag == 0) {
            continue;
        }
        // An order whose report state is 0 has no answer outstanding, so there is no receiver to
        // remove.
        if (p->uiReportState != 0) {
            // A late report answer must find no receiver.
            Tras_TakeRspCbNode(p->uiReqId);
        }
        p->uiUseFlag = 0;
    }
    g_acOrderUid[0] = '\0';
    g_uiOrderChanged = 0;
}

// Frees the list for good. The third-party id is a separate allocation and has to go before the
// node that points to it.
void Cfg_FreePaidOrderList(void) {
    std::lock_guard<std::mutex> lock(g_orderMutex);
    stru_CFG_PAIDORDER_NODE *p = nullptr;
    while ((p = static_cast<stru_CFG_PAIDORDER_NODE *>(Quil_list_NodeRmvHead(&g_struOrders))) != nullptr) {
        free(p->pcThirdOrderId);
        free(p);
    }
    g_uiOrderChanged = 0;
    g_acOrderUid[0] = '\0';
}

// Entry point for the application. The final 1 marks the list as changed, so the order is written
// to the file at the next save.
int NQ_PaidNewOrder(uint32_t uiReqId, const char *pcPlatform, const char *pcOrderId, const char *pcThirdOrderId) {
    return Cfg_AddNewPaidOrderNode(uiReqId, pcPlatform, pcOrderId, pcThirdOrderId, 1);
}

// ---- behaviour flag ----

int Cfg_LoadBevariorCfg(const char *pcUid) {
    if (pcUid == nullptr || pcUid[0] == '\0') {
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(g_behaviourMutex);
        Acc_CopyText(g_acBehaviourUid, sizeof(g_acBehaviourUid), pcUid, 35);
    }
    ST_KESTA_JSON *r = LoadUserFile(pcUid, "beveriorcfg.db");
    if (r == nullptr) {
        return 0;
    }
    CFG_LOG(QUIL_LOG_INFO, "load localFile get beverior inf %s", pcUid);
    // Taken only now, so the file is read without holding the lock.
    std::lock_guard<std::mutex> lock(g_behaviourMutex);
    g_uiBehaviourFlag = static_cast<uint32_t>(Acc_JsonInt(r, "OptionUpFlag"));
    Kesta_Json_Delete(r);
    return 0;
}

uint32_t Cfg_GetBehaviourFlag(void) {
    std::lock_guard<std::mutex> lock(g_behaviourMutex);
    return g_uiBehaviourFlag;
}

// With ucChanged 0 only the value changes; a mark left by an earlier call still stands.
void Cfg_SetBehaviourFlag(uint32_t uiFlag, uint8_t ucChanged) {
    std::lock_guard<std::mutex> lock(g_behaviourMutex);
    g_uiBehaviourFlag = uiFlag;
    if (ucChanged != 0) {
        g_ucBehaviourChanged = ucChanged;
    }
}

// Tells which of the two files needs writing: 1 for orders, 2 for behaviour, 3 for both, 0 for
// none. The two locks are taken one after the other, not nested.
uint8_t Cfg_OrderOrBehaviourMarked(void) {
    uint8_t uc = 0;
    {
        std::lock_guard<std::mutex> lock(g_orderMutex);
        uc |= g_uiOrderChanged == 1 ? 1 : 0;
    }
    std::lock_guard<std::mutex> lock(g_behaviourMutex);
    uc |= g_ucBehaviourChanged == 1 ? 2 : 0;
    return uc;
}

// Writes whichever of the two files is marked as changed. The argument is ignored: the UIDs kept
// beside the data choose the folder, so one user's data can't land in another's. Returns -1 if a
// file could not be saved, and its mark is then set again for the next try.
int Cfg_SaveOrderAndBehaviour(const char *) {
    int iRet = 0;
    char acUid[36] = {0};
    char *pcText = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_orderMutex);
        if (g_uiOrderChanged == 1) {
            // Cleared before the file is written. An order added during the write, when the lock
            // is free, sets the mark again and is not lost.
            g_uiOrderChanged = 0;
            memcpy(acUid, g_acOrderUid, sizeof(acUid));
            ST_KESTA_JSON *r = Kesta_Json_CreateObject();
            ST_KESTA_JSON *a = Kesta_Json_CreateArray();
            int e = (r == nullptr || a == nullptr || Kesta_Json_AddItemToObject(r, "OrderList", a) != 0);
            if (e != 0) {
                // An array that did not get attached is not freed along with the root object, so
                // it is deleted by itself; the null then also stops the loop below.
                Kesta_Json_Delete(a);
                a = nullptr;
            }
            stru_QUIL_LIST_ITER it;
            for (auto *p = static_cast<stru_CFG_PAIDORDER_NODE *>(Quil_ListLoopHead(&g_struOrders, &it));
                 p != nullptr && a != nullptr;
                 p = static_cast<stru_CFG_PAIDORDER_NODE *>(Quil_ListLoopNext(&g_struOrders, &it))) {
                if (p->uiUseFlag != 1) {
                    continue;
                }
                ST_KESTA_JSON *x = Kesta_Json_CreateObject();
                if (x == nullptr || Kesta_Json_AddItemToArray(a, x) != 0) {
                    Kesta_Json_Delete(x);
                    e = 1;
                    continue;
                }
                e |= Acc_JsonAddText(x, "RvOrderId", p->acOrderId);
                e |= Acc_JsonAddText(x, "ThirdOrderId", p->pcThirdOrderId);
                e |= Acc_JsonAddText(x, "PlatForm", p->acPlatform);
            }
            // One order that could not be added is enough to withhold the text, so a shortened
            // list never overwrites the file; the mark is set again below.
            pcText = (e == 0 && acUid[0] != '\0') ? Kesta_Json_Print(r) : nullptr;
            Kesta_Json_Delete(r);
            if (e != 0) {
                g_uiOrderChanged = 1;
            }
        }
    }
    if (pcText != nullptr) {
        // Runs on the printed copy and the copied UID, outside the lock, so slow storage does not
        // block other users of the order list.
        if (SaveInFolder(acUid, "paidordercfg.db", pcText) != 0) {
            std::lock_guard<std::mutex> lock(g_orderMutex);
            g_uiOrderChanged = 1;
            iRet = -1;
        }
        Kesta_Json_DePrint(pcText);
        // The behaviour part uses the same variable and tests it for null, so a leftover pointer
        // would be saved and released a second time.
        pcText = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(g_behaviourMutex);
        if (g_ucBehaviourChanged == 1) {
            g_ucBehaviourChanged = 0;
            // Replaces the UID copied for the orders, as each store remembers its own user.
            memcpy(acUid, g_acBehaviourUid, sizeof(acUid));
            ST_KESTA_JSON *r = Kesta_Json_CreateObject();
            if (r != nullptr && Acc_JsonAddNum(r, "OptionUpFlag", g_uiBehaviourFlag) == 0 && acUid[0] != '\0') {
                pcText = Kesta_Json_Print(r);
            }
            Kesta_Json_Delete(r);
        }
    }
    if (pcText != nullptr) {
        if (SaveInFolder(acUid, "beveriorcfg.db", pcText) != 0) {
            std::lock_guard<std::mutex> lock(g_behaviourMutex);
            g_ucBehaviourChanged = 1;
            iRet = -1;
        }
        Kesta_Json_DePrint(pcText);
    }
    return iRet;
}

// Back to the state before any user was loaded; a change not yet saved is dropped.
void Cfg_BehaviourReset(void) {
    std::lock_guard<std::mutex> lock(g_behaviourMutex);
    g_uiBehaviourFlag = 1;
    g_ucBehaviourChanged = 0;
    g_acBehaviourUid[0] = '\0';
}

// Hands out the list itself, without locking. Callers hold the group lock while they use it.
stru_QUIL_LIST *Cfg_MemberList(void) { return &g_struMembers; }

// Also unguarded: callers take Cfg_PaidOrderLock around their use of the list.
stru_QUIL_LIST *Cfg_PaidOrderList(void) { return &g_struOrders; }

// For callers that change an order through the list directly. It takes the order lock itself, so
// it must be called after Cfg_PaidOrderUnlock; calling it earlier would block the thread on its
// own lock.
void Cfg_SetPaidOrderChanged(void) {
    std::lock_guard<std::mutex> lock(g_orderMutex);
    g_uiOrderChanged = 1;
}
