// The configuration task's account side: the signed-in downloads (owner, group list, group information, member
// cards, the add-device download), the group and account notices, sign-out and the owner's exports.
//
// An answer is applied, and its request counted as answered, only when its CODE is 0 (absent counts as 0); an error
// leaves the machine waiting, so its time-out sends the request again, and never wipes what the stores hold.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "account/acc_store.h"
#include "cfg/cfg_task.h"
#include "cfg/devcfg_seam.h"
#include "transport/link_seam.h"
#include "transport/nq_core.h"
#include "transport/tras_base.h"
#include "transport/tras_link.h"
#include "transport/tras_peer.h"

// Account-store additions the task needs (acc_owner.cpp, acc_member.cpp).
int Cfg_OwnerUpdate(int (*pfunVisit)(stru_NQ_OWNER_ACCOUNT_INF *pstruAccount, void *pvUser), void *pvUser);
// Member nodes share the group lock: the walks over this list here run between Cfg_GroupLock and
// Cfg_GroupUnlock.
stru_QUIL_LIST *Cfg_MemberList(void);
stru_QUIL_LIST *Cfg_PaidOrderList(void);  // walk under Cfg_PaidOrderLock
void Cfg_SetPaidOrderChanged(void);       // takes the paid-order lock
void Cfg_CopyNewVersion(uint32_t *puiFlag, uint32_t *puiNeedNtc, int64_t *pllTime, char *pcVersion,
                        uint32_t uiVersionSize, char *pcTitle, uint32_t uiTitleSize, char *pcBrief,
                        uint32_t uiBriefSize, char *pcUrl, uint32_t uiUrlSize);
void Cfg_ClearNewVersionNotice(void);
int Cfg_SetPushPlatInfo(const char *pcToken, const char *pcPlatform, const char *pcSdkVersion);  // acc_core.cpp

namespace {

// Shared by the group list, group information, member card and owner requests. The test is
// strictly greater, so a request sent at second 100 is still waited for at 130 and given up at
// 131.
constexpr int64_t kTimeoutS = 30;
// Counted from the start call or from the last sending, not from the end of a wait. A search
// started at 100 sends at 120, stops waiting at 125 and sends again at 140, given a pass at each
// of those seconds.
constexpr int64_t kAddDevPeriodS = 20;
constexpr int64_t kAddDevWaitS = 5;
constexpr int kGroupsPerPass = 6;
constexpr int kMembersPerPass = 10;  // the walk stops once more than this many were started
// The eight low bits set. Bit 1 is the one that brings the device list: the add-device download
// asks for it alone.
constexpr uint32_t kAllItems = 255;

// One request at a time: state 0 is idle, 1 is sent and waiting, 2 is answered. The receive
// callback moves 1 to 2, and the loop step consumes 2 on a later pass, so follow-up work is done
// by the loop and not by the callback. A uiReqId of 0 means no request is out.
struct Machine {
    uint32_t uiState;
    uint32_t uiReqId;
    int64_t llTime;
};

// The machines kept here, under g_mutex (a leaf lock: no store lock is taken while it is held).
std::mutex g_mutex;
Machine g_list;
Machine g_ownerDown;
Machine g_ownerUp;
// 0 while the owner card of the current sign-in is still to be fetched. StepOwner considers no
// upload until this is 1.
uint32_t g_uiDownloaded;
// Starts at 1, meaning nothing to send. Only NQ_SetOwnerVCardInfo puts it to 0, after a real
// change of the card.
uint32_t g_uiUploaded = 1;
// The token whose owner was last handled. StepOwner takes a differing, non-empty token as a new
// sign-in.
std::string g_lastToken;
// The search for a newly added device: 0 idle, 1 waiting for the next sending, 2 request out, 3
// answered, 4 stop asked for. The exports only set 1 or 4, and Cfg_ProcAddNewDevStatus does the
// sending and the cleaning up.
struct AddDev {
    int iState;
    uint32_t uiReqId;
    int64_t llTime;
    // Room for 35 characters and the terminator, which is why the copies into it pass 35 as their
    // limit.
    char acGid[36];
} g_addDev;
// Used up by the first full resync and not restored by a sign-out or by CfgTaskAcc_Reset. It is
// read and written under the group lock, not under g_mutex.
int g_iResyncOnce = 1;
Machine g_app;  // app version: 0 to check, 1 pending, 2 result at hand, 3 done for this run

// A stored version result younger than this is used again in place of a new request.
constexpr int64_t kAppVersionFreshS = 3600;
constexpr int64_t kAppVersionWaitS = 10;
constexpr int64_t kPaidOrderWaitS = 20;

// Typed cursor over an untyped list. The casts are unchecked, so T has to be the type whose nodes
// were put into that list.
template <typename T>
struct Walk {
    stru_QUIL_LIST *pstruList;
    stru_QUIL_LIST_ITER it;
    T *First() { return static_cast<T *>(Quil_ListLoopHead(pstruList, &it)); }
    T *Next() { return static_cast<T *>(Quil_ListLoopNext(pstruList, &it)); }
};
// Expands to a declaration followed by a for, so it cannot stand as the unbraced body of an if,
// and two walks in one scope need different variable names, as g and s in RecvGroupList. Both
// break and continue act on the walk as usual.
#define EACH(T, v, list) \
    Walk<T> w_##v{(list), {}}; \
    for (T *v = w_##v.First(); v != nullptr; v = w_##v.Next())

// The result belongs to the message, so it may be read only until the message is deleted. That is
// why the callbacks delete the message after their last use of the body.
const ST_KESTA_JSON *Body(const ST_KESTA_JSON *pstruMsg) { return Kesta_Json_GetObjectItem(pstruMsg, "BODY"); }

// Null is refused before Quil_IdCheck is called; its 0 means the id is acceptable.
bool IdOk(int iKind, const char *pcId) { return pcId != nullptr && Quil_IdCheck(iKind, pcId) == 0; }

// Registers the callback and sends the envelope (freed here); 0 when queued, -1 when not (registry node released).
int SendReq(uint32_t uiReqId, ST_KESTA_JSON *pstruEnv, uint8_t ucClass, uint8_t ucCmd, PFUN_TRAS_RSP_CB pfunCb) {
    // The task's own requests carry no user node, hence the null last argument. Their callbacks
    // find what they belong to by the request id alone.
    return Acc_ReqSend(uiReqId, pstruEnv, ucClass, ucCmd, 0, pfunCb, nullptr);
}

// The caller chooses the request id and stores it in its own state before calling, because the
// answer is matched by that id and by nothing else.
int SendGroupInfo(uint32_t uiReqId, const char *pcGid, uint32_t uiMask, PFUN_TRAS_RSP_CB pfunCb) {
    ST_KESTA_JSON *e = Acc_ReqEnvelope(0x37, 0x1A, uiReqId);
    ST_KESTA_JSON *b = Acc_ReqBody(e);
    Acc_JsonAddText(b, "GID", pcGid);
    Acc_JsonAddNum(b, "Item", uiMask);
    return SendReq(uiReqId, e, 0x37, 0x1A, pfunCb);
}

// A pending request past its time-out: its registry node goes, so a late answer is dropped.
void Expire(Machine *m) {
    // Taken out first, while the id is still known: the id is the key to the registry node and is
    // cleared on the next line.
    Tras_TakeRspCbNode(m->uiReqId);
    m->uiReqId = 0;
    m->uiState = 0;
}

// ---- group list ----

int RecvGroupList(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = Acc_RspCode(pstruMsg);
    bool bPending = false;
    {
        // A scope of its own, so that g_mutex is free again before the group lock is taken below.
        std::lock_guard<std::mutex> lock(g_mutex);
        bPending = g_list.uiState == 1 && g_list.uiReqId == uiReqId;
    }
    if (bPending && iCode == 0) {
        const ST_KESTA_JSON *pstruGids = Kesta_Json_GetObjectItem(Body(pstruMsg), "GIDs");
        Cfg_GroupLock();
        // Mark and sweep. Groups in use are set to 2, those named in the answer are found again
        // and leave that mark, and whatever still holds 2 afterwards is reset. With A and B stored
        // and an answer naming B and C, A goes, B stays and C is created.
        EACH(stru_NQ_GROUP_NODE, g, Cfg_GroupList()) {
            if (g->uiUseFlag != 0) {
                g->uiUseFlag = 2;
            }
        }
        uint8_t ucMark = Cfg_GroupChangedMark();
        int iCount = Kesta_Json_GetArraySize(pstruGids);
        for (int i = 0; i < iCount; ++i) {
            const char *pcGid = nullptr;
            // A bad entry costs only itself and the rest of the list still counts. A stored group
            // that the answer names only through a bad entry keeps its mark and is swept.
            if (Kesta_Json_GetString(Kesta_Json_GetArrayItem(pstruGids, i), &pcGid) != 0 ||
                !IdOk(QUIL_ID_GROUP, pcGid)) {
                CFG_LOG(QUIL_LOG_WARN, "diza %u group list entry %d skipped", uiReqId, i);
                continue;
            }
            Cfg_FindAndCreatGroupNode(pcGid, nullptr, ucMark);
        }
        EACH(stru_NQ_GROUP_NODE, s, Cfg_GroupList()) {
            if (s->uiUseFlag == 2) {
                Cfg_ResetGroupNode(s);
            }
        }
        Cfg_GroupUnlock();
        std::lock_guard<std::mutex> lock(g_mutex);
        // Checked again because g_mutex was free while the store changed. If the request expired
        // meanwhile its id is 0 or a newer one, and that state must not be moved to answered.
        if (g_list.uiReqId == uiReqId) {
            g_list.uiState = 2;
        }
    }
    CFG_LOG(QUIL_LOG_INFO, "diza %u recv get grouplist response, code %d", uiReqId, iCode);
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// Takes one step per pass. An answered list is only noted in state 2 and takes effect when the
// next pass gets there.
void GetGroupList(int64_t llNow) {
    std::lock_guard<std::mutex> lock(g_mutex);
    switch (g_list.uiState) {
        case 0: {
            g_list.uiState = 1;
            g_list.llTime = llNow;
            g_list.uiReqId = Quil_GetSessionId();
            // The result of the sending is not looked at. A request that could not be queued stays
            // in state 1 like an unanswered one, and the time-out leads to a new try with a new
            // id.
            SendReq(g_list.uiReqId, Acc_ReqEnvelope(0x37, 0x18, g_list.uiReqId), 0x37, 0x18, RecvGroupList);
            CFG_LOG(QUIL_LOG_INFO, "diza %u begain get group list", g_list.uiReqId);
            break;
        }
        case 1:
            // The difference is signed, so a clock set back makes it negative and prolongs the
            // wait instead of ending it at once.
            if (llNow - g_list.llTime > kTimeoutS) {
                Expire(&g_list);
            }
            break;
        case 2:
            g_list.uiReqId = 0;
            g_list.uiState = 0;
            // From here on CfgTaskAcc_ProcGroups calls GetGroupInfo instead of this function,
            // until something clears the flag again.
            Cfg_SetGroupListSynced(1);
            Cfg_SetGroupChanged(1);
            break;
        default:
            break;
    }
}

// ---- group information ----

struct PeerUpdate {
    // Copies, not pointers, because the updates are applied after the group lock is released, when
    // the group node may no longer be relied on.
    std::string gid, did, token;
    uint8_t ucPresence, ucOv, ucPush;
};

void ApplyPeerUpdates(const std::vector<PeerUpdate> &updates) {
    // The peer part takes the group lock under its peer list: never call it with the group lock held.
    for (const PeerUpdate &u : updates) {
        TrasPeer_UpdateNodeInf(u.gid.c_str(), u.did.c_str(), u.token.c_str(), u.ucPresence, u.ucOv, u.ucPush);
    }
}

// Only raises a request flag on the link; the reloading is not done here. Without a link there is
// nothing to ask and the call has no effect.
void SetReloadPeers() {
    stru_TRAS_LINK *l = TrasLink_GetLink();
    if (l != nullptr) {
        l->ucLoadPeerRequest = 1;
    }
}

// The devices of a group answer (group lock held); true when one was new in the group.
bool ApplyDevices(stru_NQ_GROUP_NODE *g, const ST_KESTA_JSON *pstruArr, bool bFull, std::vector<PeerUpdate> *pUpd) {
    bool bAdded = false;
    // A copy, since the id is also needed for the update records, which outlive the hold on the
    // node.
    std::string gid = g->acGroupId;
    // Paired with Cfg_DropStaleGroupItems after the loop: devices the answer names again are kept
    // and the others go. Kind 1 stands for devices and kind 2 for users. Callers come here only
    // when the answer really has an array, so a missing list drops nothing.
    Cfg_ClearGroupItems(g, 1);
    int iCount = Kesta_Json_GetArraySize(pstruArr);
    for (int i = 0; i < iCount; ++i) {
        const ST_KESTA_JSON *d = Kesta_Json_GetArrayItem(pstruArr, i);
        const char *pcDid = Acc_JsonText(d, "DID");
        if (!IdOk(QUIL_ID_DEVICE, pcDid)) {
            CFG_LOG(QUIL_LOG_WARN, "group %s device entry %d refused", gid.c_str(), i);
            continue;
        }
        const char *pcToken = Acc_JsonText(d, "DToken");
        int iAdded = 0;
        if (Cfg_AddDeviceToGroup(gid.c_str(), pcDid, Acc_JsonText(d, "CTEI"), pcToken, &iAdded) != 0) {
            continue;
        }
        // Stays true once one device was new, whatever the later entries report.
        bAdded = bAdded || iAdded == 1;
        uint32_t uiPresence = static_cast<uint32_t>(Acc_JsonInt(d, "Presence"));
        // True for the full group download, false for the add-device one. The short form leaves
        // the old-device flag and the peer updates alone and passes an empty offline time, so its
        // caller gets an empty update vector back.
        if (bFull) {
            uint32_t uiOv = static_cast<uint32_t>(Acc_JsonInt(d, "OVFlag"));
            CfgTaskDev_SetOldDevFlag(gid.c_str(), pcDid, uiOv);
            Cfg_SetGroupDevOnlineStatus(gid.c_str(), pcDid, uiPresence, Acc_JsonText(d, "OffLineTime"));
            // The last value is the push flag, fixed at 0 because no such field is read from a
            // group answer. Only the status notices carry one.
            pUpd->push_back({gid, pcDid, pcToken, static_cast<uint8_t>(uiPresence), static_cast<uint8_t>(uiOv), 0});
        } else {
            Cfg_SetGroupDevOnlineStatus(gid.c_str(), pcDid, uiPresence, "");
        }
        Cfg_SetGroupDevJoinTime(gid.c_str(), pcDid, Acc_JsonText(d, "JoinTime"));
    }
    Cfg_DropStaleGroupItems(g, 1);
    return bAdded;
}

// Runs under the group lock held by RecvGroupInfo. Roles are matched by id, then updated or
// appended; a role missing from the answer is not removed here.
void ApplyRoles(stru_NQ_GROUP_NODE *g, const ST_KESTA_JSON *pstruArr) {
    int iCount = Kesta_Json_GetArraySize(pstruArr);
    g->uiRoleCount = static_cast<uint32_t>(iCount);
    for (int i = 0; i < iCount; ++i) {
        const ST_KESTA_JSON *e = Kesta_Json_GetArrayItem(pstruArr, i);
        const char *pcRole = Acc_JsonText(e, "RoleID");
        stru_NQ_GROUP_ROLE_NODE *r = Cfg_FindGroupRoleNode(g->acGroupId, pcRole);
        if (r == nullptr) {
            // The memory comes zeroed, which the rights buffer below relies on: its pointer is
            // null for a new role. If the allocation fails only this role is skipped.
            r = static_cast<stru_NQ_GROUP_ROLE_NODE *>(Quil_MallocClr(sizeof(stru_NQ_GROUP_ROLE_NODE)));
            if (r == nullptr) {
                continue;
            }
            // The role itself is registered as the node's owner, which is what a walk over the
            // list hands back.
            Quil_list_NodeInit(&r->struNode, r);
            Quil_List_NodeAddTail(&g->struRoleList, &r->struNode);
            Acc_CopyText(r->acRoleId, sizeof(r->acRoleId), pcRole, 32);
        }
        r->uiUseFlag = 1;
        r->uiGroupRights = static_cast<uint32_t>(Acc_JsonInt(e, "GroupRight"));
        const ST_KESTA_JSON *pstruRight = Kesta_Json_GetObjectItem(e, "DeviceRight");
        // Allocated once per role and used again for later answers.
        if (r->pcDevRights == nullptr) {
            r->pcDevRights = static_cast<char *>(Quil_MallocClr(2048));
        }
        // The rights are kept as JSON text, cut at 2047 characters to leave room for the
        // terminator. When the answer has no DeviceRight the text from an earlier answer stays.
        // The printed copy has to be given back through Kesta_Json_DePrint.
        if (pstruRight != nullptr && r->pcDevRights != nullptr) {
            char *pcText = Kesta_Json_Print(pstruRight);
            Acc_CopyText(r->pcDevRights, 2048, pcText, 2047);
            Kesta_Json_DePrint(pcText);
        }
    }
}

// Finds its group by the request id. When the id was withdrawn or replaced no group matches, and
// the message is deleted with -1 returned. Everything in the group is changed under one hold of
// the group lock, while peer updates are only collected and applied after it is released.
int RecvGroupInfo(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    // Read before the group lock is taken. It is needed below to tell the signed-in user from
    // other group owners.
    char acOwner[64] = {0};
    Cfg_GetOwnerUserId(acOwner, sizeof(acOwner));
    int iCode = Acc_RspCode(pstruMsg);
    const ST_KESTA_JSON *b = Body(pstruMsg);
    std::vector<PeerUpdate> updates;
    bool bAdded = false;
    Cfg_GroupLock();
    stru_NQ_GROUP_NODE *g = nullptr;
    // Groups with no request out hold id 0, so an answer with id 0 must not be compared or it
    // would match the first of them.
    if (uiReqId != 0) {
        EACH(stru_NQ_GROUP_NODE, n, Cfg_GroupList()) {
            if (n->uiUseFlag != 0 && n->uiInfReqId == uiReqId) {
                g = n;
                break;
            }
        }
    }
    if (g == nullptr) {
        Cfg_GroupUnlock();
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    std::string gid = g->acGroupId;
    if (iCode == 0) {
        const ST_KESTA_JSON *pstruDevs = Kesta_Json_GetObjectItem(b, "Devices");
        // Each part is applied only when it is present with the expected type. A request for a few
        // items therefore leaves the other parts of the group as they were.
        if (Kesta_Json_GetType(pstruDevs) == KESTA_JSON_ARRAY) {
            bAdded = ApplyDevices(g, pstruDevs, true, &updates);
        }
        const ST_KESTA_JSON *pstruUsers = Kesta_Json_GetObjectItem(b, "Users");
        if (Kesta_Json_GetType(pstruUsers) == KESTA_JSON_ARRAY) {
            // Same pairing as for the devices, with kind 2 for users: members the answer no longer
            // names are dropped after the loop.
            Cfg_ClearGroupItems(g, 2);
            int iCount = Kesta_Json_GetArraySize(pstruUsers);
            for (int i = 0; i < iCount; ++i) {
                const ST_KESTA_JSON *u = Kesta_Json_GetArrayItem(pstruUsers, i);
                const char *pcUid = Acc_JsonText(u, "UID");
                if (IdOk(QUIL_ID_USER, pcUid)) {
                    Cfg_AddUserToGroup(gid.c_str(), pcUid, Acc_JsonText(u, "RoleID"), Acc_JsonText(u, "JoinTime"));
                }
            }
            Cfg_DropStaleGroupItems(g, 2);
        }
        const ST_KESTA_JSON *i = Kesta_Json_GetObjectItem(b, "GIDInfo");
        if (Kesta_Json_GetType(i) == KESTA_JSON_OBJECT) {
            const ST_KESTA_JSON *pstruName = Kesta_Json_GetObjectItem(i, "Name");
            const ST_KESTA_JSON *pstruDesc = Kesta_Json_GetObjectItem(i, "Desc");
            // Null is passed for a field the answer lacks and empty text for one that was sent
            // empty, so the setter can tell the two apart.
            Cfg_SetGroupNameInf(gid.c_str(), pstruName != nullptr ? Acc_JsonText(i, "Name") : nullptr,
                                pstruDesc != nullptr ? Acc_JsonText(i, "Desc") : nullptr);
            Acc_CopyIfText(i, "GToken", g->acGroupToken, sizeof(g->acGroupToken), 32);
            Acc_CopyIfText(i, "Parentgid", g->acParentGroupId, sizeof(g->acParentGroupId), 32);
            const char *pcOwner = Acc_JsonText(i, "Owner");
            if (pcOwner[0] != '\0') {
                Acc_CopyText(g->acOwnerId, sizeof(g->acOwnerId), pcOwner, 32);
                // An owner who is not the signed-in user gets a member node, which brings the
                // person into the walk that downloads member cards.
                if (strcmp(pcOwner, acOwner) != 0 && IdOk(QUIL_ID_USER, pcOwner)) {
                    Cfg_FindOrCreatPeerUsrInfNode(pcOwner);
                }
            }
        }
        const ST_KESTA_JSON *pstruRoles = Kesta_Json_GetObjectItem(b, "Roles");
        if (Kesta_Json_GetType(pstruRoles) == KESTA_JSON_ARRAY) {
            ApplyRoles(g, pstruRoles);
        }
        // Only a waiting group moves on. A status notice may have put the state back to 0 while
        // this answer was under way; the 0 is then kept, so the group is asked once more.
        if (g->uiInfReqState == 1) {
            g->uiInfReqState = 2;
        }
    }
    CFG_LOG(QUIL_LOG_INFO, "diza %u recv groupinf rsp, code %d", uiReqId, iCode);
    // Either code means starting over: the list is marked unsynced and each group's information is
    // asked again after it. The flag allows this once, since a group that keeps getting the same
    // code would otherwise send the task round list and information without end.
    if ((iCode == 4407 || iCode == 5017) && g_iResyncOnce == 1) {
        g_iResyncOnce = 0;
        Cfg_SetGroupListSynced(0);
        EACH(stru_NQ_GROUP_NODE, n, Cfg_GroupList()) { n->uiInfSyncFlag = 0; }
        Cfg_SetGroupChanged(2);
        CFG_LOG(QUIL_LOG_WARN, "diza %u group %s: the group list is asked again", uiReqId, gid.c_str());
    }
    Cfg_GroupUnlock();
    ApplyPeerUpdates(updates);
    // Asked for only after the new devices' updates have been handed to the peer part.
    if (bAdded) {
        SetReloadPeers();
    }
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// The request state lives in the group nodes themselves, so several groups can be waiting at once.
// The group lock is held for the whole walk, including the sendings.
void GetGroupInfo(int64_t llNow) {
    int iStarted = 0;
    Cfg_GroupLock();
    EACH(stru_NQ_GROUP_NODE, g, Cfg_GroupList()) {
        if (g->uiUseFlag == 0 || g->uiInfSyncFlag == 1) {
            continue;
        }
        switch (g->uiInfReqState) {
            case 0:
                // A mask of 0 means nobody asked for anything in particular, so everything is
                // fetched. Notices add single bits: a new device on a group with mask 0 makes it
                // 1, and only the device list is asked for.
                if (g->uiItemMask == 0) {
                    g->uiItemMask = kAllItems;
                }
                ++iStarted;
                g->uiInfReqTime = static_cast<uint32_t>(llNow);
                g->uiInfReqState = 1;
                g->uiInfReqId = Quil_GetSessionId();
                SendGroupInfo(g->uiInfReqId, g->acGroupId, g->uiItemMask, RecvGroupInfo);
                CFG_LOG(QUIL_LOG_INFO, "diza %u start get group %s item %u", g->uiInfReqId, g->acGroupId,
                        g->uiItemMask);
                break;
            case 1:
                if (llNow - static_cast<int64_t>(g->uiInfReqTime) > kTimeoutS) {
                    // The same steps as Expire, on the group's own fields. The mask is left as it
                    // is, so the next request asks for the same items.
                    Tras_TakeRspCbNode(g->uiInfReqId);
                    g->uiInfReqId = 0;
                    g->uiInfReqState = 0;
                }
                break;
            case 2:
                g->uiInfReqId = 0;
                g->uiInfReqState = 0;
                // The items asked for have arrived. Clearing the mask makes the next request a
                // full one, unless a notice sets bits before it.
                g->uiItemMask = 0;
                g->uiInfSyncFlag = 1;
                Cfg_SetGroupChanged(1);
                break;
            default:
                break;
        }
        // Waiting groups do not count, so later passes reach further down the list. With 14
        // unsynced groups and no time-outs, three passes start 6, 6 and 2 requests.
        if (iStarted >= kGroupsPerPass) {
            break;
        }
    }
    Cfg_GroupUnlock();
}

// ---- member cards ----

int RecvMemberCard(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = Acc_RspCode(pstruMsg);
    const ST_KESTA_JSON *b = Body(pstruMsg);
    stru_CFG_PEERUSR_NODE *pFound = nullptr;
    Cfg_GroupLock();
    EACH(stru_CFG_PEERUSR_NODE, p, Cfg_MemberList()) {
        // The check for 0 keeps an answer without an id from matching a member that has no request
        // out, whose id is 0 as well.
        if (p->uiUseFlag != 0 && uiReqId != 0 && p->uiReqId == uiReqId) {
            pFound = p;
            break;
        }
    }
    if (pFound != nullptr && iCode == 0) {
        stru_NQ_USER_VCARD &c = pFound->struVCard;
        Acc_CopyText(c.acNickName, sizeof(c.acNickName), Acc_JsonText(b, "Name"), 255);
        Acc_CopyText(c.acPhotoProfile, sizeof(c.acPhotoProfile), Acc_JsonText(b, "Icon"), 255);
        Acc_CopyText(c.acEmail, sizeof(c.acEmail), Acc_JsonText(b, "Email"), 255);
        Acc_CopyText(c.acMobile, sizeof(c.acMobile), Acc_JsonText(b, "Phone"), 31);
        // Cfg_Task_ProcPeerUserCfg picks this up and marks the card synced and to be saved. After
        // an error code the state stays 1 and the time-out brings a new request.
        pFound->uiReqState = 2;
    }
    Cfg_GroupUnlock();
    Kesta_Json_Delete(pstruMsg);
    // With the lock gone the pointer is only compared with null, not followed.
    if (pFound == nullptr) {
        CFG_LOG(QUIL_LOG_ERR, "diza %u can't find", uiReqId);
        return -1;
    }
    CFG_LOG(QUIL_LOG_INFO, "diza %u recv downGroupUserInfo rsp code %d", uiReqId, iCode);
    return 0;
}

// ---- owner ----

struct CardUpdate {
    // Carries the answer's body through the untyped user pointer of Cfg_OwnerUpdate.
    const ST_KESTA_JSON *pstruBody;
};

// Visitor that Cfg_OwnerUpdate runs on the owner record. The 1 it returns reports the record as
// changed, without comparing old and new values.
int ApplyOwnerAnswer(stru_NQ_OWNER_ACCOUNT_INF *a, void *pv) {
    const ST_KESTA_JSON *b = static_cast<CardUpdate *>(pv)->pstruBody;
    stru_NQ_USER_VCARD &c = a->struVCard;
    Acc_CopyText(c.acNickName, sizeof(c.acNickName), Acc_JsonText(b, "Name"), 255);
    Acc_CopyText(c.acPhotoProfile, sizeof(c.acPhotoProfile), Acc_JsonText(b, "Icon"), 255);
    Acc_CopyText(c.acRegPeriod, sizeof(c.acRegPeriod), Acc_JsonText(b, "RegPeriod"), 63);
    const ST_KESTA_JSON *p = Kesta_Json_GetObjectItem(b, "Param");
    // Country and city are replaced only when they come as strings, so an answer without them
    // keeps the stored ones. The language is taken whenever the Param object is there.
    if (Kesta_Json_GetType(p) == KESTA_JSON_OBJECT) {
        if (Kesta_Json_GetType(Kesta_Json_GetObjectItem(p, "Country")) == KESTA_JSON_STRING) {
            Acc_CopyText(c.acCountry, sizeof(c.acCountry), Acc_JsonText(p, "Country"), 31);
        }
        if (Kesta_Json_GetType(Kesta_Json_GetObjectItem(p, "City")) == KESTA_JSON_STRING) {
            Acc_CopyText(c.acCity, sizeof(c.acCity), Acc_JsonText(p, "City"), 255);
        }
        c.uiLanguage = static_cast<uint32_t>(Acc_JsonInt(p, "Language"));
    }
    const ST_KESTA_JSON *pstruAccounts = Kesta_Json_GetObjectItem(b, "Account");
    int iCount = Kesta_Json_GetArraySize(pstruAccounts);
    for (int i = 0; i < iCount; ++i) {
        const ST_KESTA_JSON *e = Kesta_Json_GetArrayItem(pstruAccounts, i);
        // Type 1 fills the e-mail account and type 2 the mobile one; other types are passed over.
        // If a type comes twice the later entry stays.
        int iType = Acc_JsonInt(e, "AccountType");
        if (iType == 1) {
            Acc_CopyText(a->accoutemail, sizeof(a->accoutemail), Acc_JsonText(e, "Account"), 255);
        } else if (iType == 2) {
            Acc_CopyText(a->accoutMobile, sizeof(a->accoutMobile), Acc_JsonText(e, "Account"), 31);
        }
    }
    return 1;
}

int RecvOwnerDown(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = Acc_RspCode(pstruMsg);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_ownerDown.uiReqId != uiReqId) {
            CFG_LOG(QUIL_LOG_WARN, "diza %u recv down owner info rsp too slow", uiReqId);
        }
    }
    if (iCode == 0) {
        CardUpdate u = {Body(pstruMsg)};
        Cfg_OwnerUpdate(ApplyOwnerAnswer, &u);
        // Taken only after the store update has returned, which keeps g_mutex a leaf lock. The
        // order matters too: once the state is 2, StepOwner compares the application's settings
        // with the stored card, so the new card has to be in place.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_ownerDown.uiState = 2;
    }
    CFG_LOG(QUIL_LOG_INFO, "diza %u recv down owner info rsp code %d", uiReqId, iCode);
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// Nothing from the answer is stored. A code of 0 moves the upload to answered, and StepOwner then
// marks the card as uploaded.
int RecvOwnerUp(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = Acc_RspCode(pstruMsg);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_ownerUp.uiReqId != uiReqId) {
            CFG_LOG(QUIL_LOG_WARN, "diza %u recv rsp too slow", uiReqId);
        }
        if (iCode == 0) {
            g_ownerUp.uiState = 2;
        }
    }
    CFG_LOG(QUIL_LOG_INFO, "diza %u recv upload owner info rsp code %d", uiReqId, iCode);
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// Works on a copy of the owner record. Empty texts are left out of the message rather than sent
// empty, while the language is sent in each case. The caller owns the envelope until it is sent.
ST_KESTA_JSON *BuildOwnerUpload(uint32_t uiReqId) {
    stru_NQ_OWNER_ACCOUNT_INF a;
    Cfg_GetOwnerAccountCopy(&a);
    const stru_NQ_USER_VCARD &c = a.struVCard;
    ST_KESTA_JSON *e = Acc_ReqEnvelope(0x33, 0x20, uiReqId);
    ST_KESTA_JSON *b = Acc_ReqBody(e);
    if (c.acNickName[0] != '\0') {
        Acc_JsonAddText(b, "Name", c.acNickName);
    }
    if (c.acPhotoProfile[0] != '\0') {
        Acc_JsonAddText(b, "Icon", c.acPhotoProfile);
    }
    ST_KESTA_JSON *p = Kesta_Json_CreateObject();
    if (p != nullptr) {
        if (c.acCountry[0] != '\0') {
            Acc_JsonAddText(p, "Country", c.acCountry);
        }
        if (c.acCity[0] != '\0') {
            Acc_JsonAddText(p, "City", c.acCity);
        }
        Acc_JsonAddNum(p, "Language", c.uiLanguage);
        // After a successful add the object belongs to the envelope. If there is no body or the
        // add fails it is still ours and has to be deleted here.
        if (b == nullptr || Kesta_Json_AddItemToObject(b, "Param", p) != 0) {
            Kesta_Json_Delete(p);
        }
    }
    return e;
}

// The card after a download, with the country and language the application set.
void ReconcileCard() {
    stru_NQ_OWNER_ACCOUNT_INF a;
    Cfg_GetOwnerAccountCopy(&a);
    stru_NQ_USER_VCARD c = a.struVCard;
    bool bCountry = false;
    char acCountry[32] = {0};
    // The application's country wins over the downloaded one, but only when one was set and it
    // differs.
    if (Cfg_GetCountry(acCountry, sizeof(acCountry)) == 0 && acCountry[0] != '\0' &&
        strcmp(acCountry, c.acCountry) != 0) {
        Acc_CopyText(c.acCountry, sizeof(c.acCountry), acCountry, 31);
        bCountry = true;
    }
    uint32_t uiLanguage = Cfg_GetLocalLanguage();
    // Both branches hand over the same card, so a corrected country goes along with a new
    // language. Say the download brought language 1 and the local one is 2: the card is stored
    // with 2, g_uiUploaded falls to 0 and a later pass uploads it. If nothing differs, nothing is
    // uploaded.
    if (uiLanguage != c.uiLanguage) {
        c.uiLanguage = uiLanguage;
        NQ_SetOwnerVCardInfo(&c);
    } else if (bCountry) {
        NQ_SetOwnerVCardInfo(&c);
    }
}

// Download comes before upload, so a local change made early waits until the platform's card is
// in. One pass does at most one step of one of the two machines.
void StepOwner(int64_t llNow) {
    char acToken[64] = {0};
    Cfg_GetOwnerUserToken(acToken, sizeof(acToken));
    bool bReconcile = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // An empty token is not taken as a sign-in and leaves the machines as they stand.
        if (acToken[0] != '\0' && g_lastToken != acToken) {
            // A new sign-in: its owner is downloaded once, and uploaded only after a local change.
            g_lastToken = acToken;
            g_uiDownloaded = 0;
            g_uiUploaded = 1;
            g_ownerDown = Machine{};
            g_ownerUp = Machine{};
        }
        if (g_uiDownloaded == 0) {
            Machine &m = g_ownerDown;
            if (m.uiState == 0) {
                m.uiState = 1;
                m.llTime = llNow;
                m.uiReqId = Quil_GetSessionId();
                ST_KESTA_JSON *e = Acc_ReqEnvelope(0x33, 0x22, m.uiReqId);
                Acc_JsonAddNum(Acc_ReqBody(e), "Item", kAllItems);
                SendReq(m.uiReqId, e, 0x33, 0x22, RecvOwnerDown);
                CFG_LOG(QUIL_LOG_INFO, "diza %u start down owner inf", m.uiReqId);
            } else if (m.uiState == 1) {
                if (llNow - m.llTime > kTimeoutS) {
                    Expire(&m);
                }
            } else if (m.uiState == 2) {
                m.uiReqId = 0;
                m.uiState = 0;
                g_uiDownloaded = 1;
                // Only noted here, because the follow-up must run after g_mutex is released.
                bReconcile = true;
            }
        } else if (g_uiUploaded == 0) {
            Machine &m = g_ownerUp;
            if (m.uiState == 0) {
                m.llTime = llNow;
                m.uiState = 1;
                m.uiReqId = Quil_GetSessionId();
                SendReq(m.uiReqId, BuildOwnerUpload(m.uiReqId), 0x33, 0x20, RecvOwnerUp);
                CFG_LOG(QUIL_LOG_INFO, "diza %u start upload owner info", m.uiReqId);
            } else if (m.uiState == 1) {
                if (llNow - m.llTime > kTimeoutS) {
                    Expire(&m);
                }
            } else if (m.uiState == 2) {
                m.uiState = 0;
                m.uiReqId = 0;
                g_uiUploaded = 1;
            }
        }
    }
    // Outside the lock on purpose: ReconcileCard may call NQ_SetOwnerVCardInfo, which locks
    // g_mutex itself, and a std::mutex locked twice by one thread would hang.
    if (bReconcile) {
        // This visitor alters nothing; its 1 only reports the owner record as changed.
        Cfg_OwnerUpdate([](stru_NQ_OWNER_ACCOUNT_INF *, void *) { return 1; }, nullptr);
        ReconcileCard();
    }
}

// ---- add device ----

int RecvAddDevice(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    std::string gid;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // An answer to a request that was replaced, timed out or stopped no longer has the current
        // id. It is deleted without touching the group.
        if (uiReqId == 0 || g_addDev.uiReqId != uiReqId) {
            Kesta_Json_Delete(pstruMsg);
            return 0;
        }
        // Copied under the lock, since NQ_StartAddNewDevice can put another group id there at any
        // time.
        gid = g_addDev.acGid;
    }
    int iCode = Acc_RspCode(pstruMsg);
    CFG_LOG(QUIL_LOG_INFO, "diza %u recv get groupinf response code %d", uiReqId, iCode);
    // ApplyDevices wants a vector, but with bFull false it puts nothing in it.
    std::vector<PeerUpdate> unused;
    Cfg_GroupLock();
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode(gid.c_str());
    // The group has gone meanwhile. The state stays 2, so the wait runs out and a later period
    // asks again.
    if (g == nullptr) {
        Cfg_GroupUnlock();
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    const ST_KESTA_JSON *pstruDevs = Kesta_Json_GetObjectItem(Body(pstruMsg), "Devices");
    if (iCode == 0 && Kesta_Json_GetType(pstruDevs) == KESTA_JSON_ARRAY) {
        ApplyDevices(g, pstruDevs, false, &unused);
    }
    Cfg_GroupUnlock();
    Kesta_Json_Delete(pstruMsg);
    if (iCode == 0) {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The state is checked again because the lock was free in between. If NQ_StopAddNewDevice
        // has set 4 by now, writing 3 would lose the stop.
        if (g_addDev.uiReqId == uiReqId && g_addDev.iState == 2) {
            g_addDev.iState = 3;
        }
    }
    return 0;
}

// ---- app version and paid orders ----

// Dotted versions compared part by part as numbers ("1.10.0" is above "1.9.0"); a missing part counts 0.
int CompareVersions(const char *pcA, const char *pcB) {
    // Runs until both texts are used up. On an ended text strtoul gives 0 and does not move, so
    // "1.2" and "1.2.0" come out equal. Neither argument may be null.
    while (*pcA != '\0' || *pcB != '\0') {
        char *pcEndA = nullptr;
        char *pcEndB = nullptr;
        unsigned long ulA = strtoul(pcA, &pcEndA, 10);
        unsigned long ulB = strtoul(pcB, &pcEndB, 10);
        if (ulA != ulB) {
            return ulA < ulB ? -1 : 1;
        }
        // Whatever follows the digits of a part is skipped up to the next dot. "2.1-beta" against
        // "2.1" compares 2 with 2 and 1 with 1, passes over "-beta" and returns 0.
        pcA = pcEndA;
        pcB = pcEndB;
        while (*pcA != '\0' && *pcA != '.') ++pcA;
        while (*pcB != '\0' && *pcB != '.') ++pcB;
        if (*pcA == '.') ++pcA;
        if (*pcB == '.') ++pcB;
    }
    return 0;
}

// Unlike the account downloads, an error ends the wait too: empty version texts are stored and the
// state still goes to 2, so the check is not repeated because of it.
int RecvAppVersion(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    const ST_KESTA_JSON *b = Body(pstruMsg);
    int iCode = Acc_RspCode(pstruMsg);
    if (iCode != 0) {
        Cfg_SetNewVersionInf(0, "", "", "", "");
    } else {
        Cfg_SetNewVersionInf(Acc_JsonInt(b, "UpdateFlag"), Acc_JsonText(b, "NewAppVersion"), Acc_JsonText(b, "Title"),
                             Acc_JsonText(b, "Brief"), Acc_JsonText(b, "DefaultDownloadUrl"));
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Only the request still waited for moves the state on. An answer with another id still
        // reaches the store above.
        if (g_app.uiReqId == uiReqId && g_app.uiState == 1) {
            g_app.uiState = 2;
        }
    }
    CFG_LOG(QUIL_LOG_INFO, "voda %u recv get new appversion %s updateflag %d", uiReqId,
            Acc_JsonText(b, "NewAppVersion"), Acc_JsonInt(b, "UpdateFlag"));
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// Any code is final for the order. It is kept in the node, and Cfg_ProcPaidOrderStatus passes it
// to the application on a later pass.
int RecvPaidOrder(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = Acc_RspCode(pstruMsg);
    Cfg_PaidOrderLock();
    EACH(stru_CFG_PAIDORDER_NODE, p, Cfg_PaidOrderList()) {
        if (p->uiUseFlag != 0 && uiReqId != 0 && p->uiReqId == uiReqId) {
            p->uiCode = static_cast<uint32_t>(iCode);
            p->uiReportState = 2;
            break;
        }
    }
    Cfg_PaidOrderUnlock();
    CFG_LOG(QUIL_LOG_INFO, "Diza %u recv rsp code %d", uiReqId, iCode);
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// ---- sign-out ----

// Ends the sign-in here: the link forgets the token, the owner and the groups go, the paid orders are dropped.
void EndSignIn() {
    TrasLink_SetUserToken(0, 0, "");
    Cfg_SetSignedIn(0);
    Cfg_SetOwnerTokenInf("", "");
    Cfg_CleanPaidOrderList();
    // Taken last, after the store calls, as g_mutex is a leaf lock.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_list = Machine{};
    g_ownerDown = Machine{};
    g_ownerUp = Machine{};
    // Forgetting the token makes the next sign-in count as new even when it brings the same one,
    // so its owner is downloaded again.
    g_lastToken.clear();
    g_uiDownloaded = 0;
    g_uiUploaded = 1;
}

// The platform's code is only logged. Whatever it is, the sign-in ends here and the application is
// told 0.
int RecvLogOut(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *n = Acc_RspNode(uiReqId, pstruMsg);
    if (n == nullptr) {
        return 0;
    }
    int iCode = Acc_RspCode(pstruMsg);
    EndSignIn();
    Acc_CallCommonRsp(uiReqId, 0);
    Kesta_Json_Delete(pstruMsg);
    // Released last, after the application has been called under the same request id.
    NQ_ReleaseUsrReqNode(n);
    CFG_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %d", uiReqId, iCode);
    return 0;
}

int RecvPushToken(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *n = Acc_RspNode(uiReqId, pstruMsg);
    if (n == nullptr) {
        return 0;
    }
    int iCode = Acc_RspCode(pstruMsg);
    // The node has kept the texts since NQ_SetPushToken, so that they are stored only once the
    // platform has accepted them. On an error the stored push settings and language stay as they
    // were.
    if (iCode == 0) {
        Cfg_SetPushPlatInfo(n->acPushToken, n->acPushPlatform, n->acPushSdkVersion);
        if (n->uiLanguage != Cfg_GetLocalLanguage()) {
            Cfg_SetLocalLanguage(n->uiLanguage);
        }
    }
    Acc_CallCommonRsp(uiReqId, iCode);
    Kesta_Json_Delete(pstruMsg);
    CFG_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %d ", uiReqId, iCode);
    NQ_ReleaseUsrReqNode(n);
    return 0;
}

// ---- notices ----

void Ack(const stru_CFG_RECV_MSG *r, uint8_t ucClass) { Cfg_RspPlatMsg(r->acSender, r->uiReqId, ucClass, r->ucCmd + 1); }

// Entries are handled one by one, and a refused one does not stop the rest. The notice is
// acknowledged once, after the loop.
void ProcDevStatus(const stru_CFG_RECV_MSG *r) {
    const ST_KESTA_JSON *pstruArr = Kesta_Json_GetObjectItem(Body(r->pstruJson), "StatusNotices");
    int iCount = Kesta_Json_GetArraySize(pstruArr);
    for (int i = 0; i < iCount; ++i) {
        const ST_KESTA_JSON *e = Kesta_Json_GetArrayItem(pstruArr, i);
        const char *pcDid = Acc_JsonText(e, "DID");
        // An entry without a device id is passed over silently, while one with a malformed id is
        // logged below.
        if (pcDid[0] == '\0') {
            continue;
        }
        const char *pcGid = Acc_JsonText(e, "GID");
        if (!IdOk(QUIL_ID_DEVICE, pcDid) || !IdOk(QUIL_ID_GROUP, pcGid)) {
            CFG_LOG(QUIL_LOG_WARN, "diza %u status entry %d refused", r->uiReqId, i);
            continue;
        }
        uint32_t uiPresence = static_cast<uint32_t>(Acc_JsonInt(e, "Presence"));
        const char *pcToken = Acc_JsonText(e, "DToken");
        int iAdded = 0;
        // The group may be unknown so far. It is created first, so that the device has a group to
        // go into.
        Cfg_FindAndCreatGroupNode(pcGid, nullptr, 1);
        Cfg_AddDeviceToGroup(pcGid, pcDid, "", pcToken, &iAdded);
        Cfg_SetGroupDevOnlineStatus(pcGid, pcDid, uiPresence, Acc_JsonText(e, "OffLineTime"));
        const ST_KESTA_JSON *u = Kesta_Json_GetObjectItem(e, "Upgrade");
        int iStatus = Acc_JsonInt(u, "UpdateStatus");
        int iRate = Acc_JsonInt(u, "Rate");
        // Status 0 and status 5 are not passed on to the application.
        if (iStatus != 0 && iStatus != 5) {
            CfgTask_CallUpgradeStatus(pcDid, iStatus, iRate);
        }
        int iOv = Acc_JsonInt(e, "OVFlag");
        int iPush = Acc_JsonInt(e, "PushFlag");
        // Called with the group lock free, as the peer part takes that lock itself.
        TrasPeer_UpdateNodeInf(pcGid, pcDid, pcToken, static_cast<uint8_t>(uiPresence), static_cast<uint8_t>(iOv),
                               static_cast<uint8_t>(iPush));
        // For a device new in the group only the device item is added to the mask, and the group
        // is put back to unasked, so that GetGroupInfo fetches its device list.
        if (iAdded == 1) {
            Cfg_GroupLock();
            stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode(pcGid);
            if (g != nullptr) {
                g->uiItemMask |= 1;
                g->uiInfReqState = 0;
                g->uiInfSyncFlag = 0;
            }
            Cfg_GroupUnlock();
        }
        CFG_LOG(QUIL_LOG_INFO, "diza %u dev %s gid %s ovflag %d presence %u pushflag %d update %d rate %d", r->uiReqId,
                pcDid, pcGid, iOv, uiPresence, iPush, iStatus, iRate);
    }
    Ack(r, 0x37);
}

void ProcDevJoinGroup(const stru_CFG_RECV_MSG *r) {
    // Acknowledged before anything is checked, so a notice refused below still gets its reply.
    Ack(r, 0x37);
    const ST_KESTA_JSON *b = Body(r->pstruJson);
    const char *pcCur = Acc_JsonText(b, "CurrentGID");
    const char *pcDid = Acc_JsonText(b, "DID");
    const char *pcOwner = Acc_JsonText(b, "Owner");
    const char *pcGid = Acc_JsonText(b, "GID");
    const char *pcBind = Acc_JsonText(b, "BindCode");
    const char *pcToken = Acc_JsonText(b, "DToken");
    int iErr = Acc_JsonInt(b, "Err");
    if (!IdOk(QUIL_ID_DEVICE, pcDid)) {
        CFG_LOG(QUIL_LOG_WARN, "diza %u join notice with a refused device id", r->uiReqId);
        return;
    }
    char acUid[64] = {0};
    Cfg_GetOwnerUserId(acUid, sizeof(acUid));
    char acRecorded[64] = {0};
    // Read before the stores are changed: it is needed further down to see whether the device
    // comes from another group.
    CfgTaskDev_RecordedGroup(pcDid, acRecorded, sizeof(acRecorded));
    stru_ACCOUNT_CALLBACKS struCb;
    Account_GetCallbacks(&struCb);
    int iResult = iErr;
    bool bSearch = false;
    const char *pcTarget = nullptr;
    // Three outcomes. With Err 0 the target is GID and the application gets 0. With an error but
    // this user as Owner, the target is CurrentGID and the result is -110; Err 3 for one's own
    // device thus reaches the application as -110. Otherwise there is no target and Err is passed
    // on as it came.
    if (iErr == 0) {
        pcTarget = pcGid;
    } else if (acUid[0] != '\0' && strcmp(pcOwner, acUid) == 0) {
        pcTarget = pcCur;
        iResult = -110;
    }
    if (pcTarget != nullptr) {
        // Ends the handling without calling the application.
        if (!IdOk(QUIL_ID_GROUP, pcTarget)) {
            CFG_LOG(QUIL_LOG_WARN, "diza %u join notice with a refused group id", r->uiReqId);
            return;
        }
        Cfg_GroupLock();
        stru_NQ_GROUP_NODE *g = Cfg_FindAndCreatGroupNode(pcTarget, nullptr, 1);
        if (g != nullptr) {
            // Makes GetGroupInfo ask for the target group again, since its devices have changed.
            g->uiInfSyncFlag = 0;
        }
        Cfg_GroupUnlock();
        // The device is on record in another group. It is taken out of that group only after a
        // successful join, but in both cases that group is asked again.
        if (acRecorded[0] != '\0' && strcmp(acRecorded, pcTarget) != 0) {
            if (iErr == 0) {
                Cfg_RmvDeviceFromGroup(acRecorded, pcDid);
            }
            Cfg_SetGroupSyncFlag(acRecorded, 0);
        }
        int iAdded = 0;
        Cfg_AddDeviceToGroup(pcTarget, pcDid, "", pcToken, &iAdded);
        bSearch = true;
    }
    // No lock taken in this function is held at this point.
    if (struCb.pfunDevJoinedGroup != nullptr) {
        struCb.pfunDevJoinedGroup(pcBind, pcOwner, pcDid, iResult);
    }
    if (bSearch) {
        CFG_LOG(QUIL_LOG_INFO, "%s device %s bindcode %s callback ok", iErr == 0 ? "add new" : "ReAdd", pcDid, pcBind);
        NQ_StartLanSearch();
    } else {
        CFG_LOG(QUIL_LOG_ERR, "add device %s bind code %s callback ERR", pcDid, pcBind);
    }
}

}  // namespace

// ---- loop steps ----

int CfgTaskAcc_CanRunSignedIn(void) {
    // Two conditions: the signed-in flag and a token that is not empty. Either one missing gives
    // 0.
    if (Cfg_IsSignedIn() != 1) {
        return 0;
    }
    char acToken[64] = {0};
    return Cfg_GetOwnerUserToken(acToken, sizeof(acToken)) == 0 && acToken[0] != '\0' ? 1 : 0;
}

void Cfg_Task_ProcOwnerCfg(int64_t llNow) { StepOwner(llNow); }

// The list comes first, as group information is asked group by group from the stored list.
// Clearing the synced flag, as RecvGroupInfo does on a resync, sends the task back to the list.
void CfgTaskAcc_ProcGroups(int64_t llNow) {
    if (Cfg_GetGroupListSynced() == 1) {
        GetGroupInfo(llNow);
    } else {
        GetGroupList(llNow);
    }
}

// Same scheme as GetGroupInfo, with the request state in the member nodes and the group lock held
// for the whole walk.
void Cfg_Task_ProcPeerUserCfg(int64_t llNow) {
    int iStarted = 0;
    Cfg_GroupLock();
    EACH(stru_CFG_PEERUSR_NODE, p, Cfg_MemberList()) {
        if (p->uiUseFlag == 0 || p->uiSyncFlag == 1) {
            continue;
        }
        switch (p->uiReqState) {
            case 0: {
                ++iStarted;
                p->uiReqState = 1;
                p->uiReqTime = static_cast<uint32_t>(llNow);
                p->uiReqId = Quil_GetSessionId();
                ST_KESTA_JSON *e = Acc_ReqEnvelope(0x37, 0x32, p->uiReqId);
                Acc_JsonAddText(Acc_ReqBody(e), "Userid", p->acUserId);
                SendReq(p->uiReqId, e, 0x37, 0x32, RecvMemberCard);
                CFG_LOG(QUIL_LOG_INFO, "diza %u start down user %s cfg", p->uiReqId, p->acUserId);
                break;
            }
            case 1:
                if (llNow - static_cast<int64_t>(p->uiReqTime) > kTimeoutS) {
                    Tras_TakeRspCbNode(p->uiReqId);
                    p->uiReqId = 0;
                    p->uiReqState = 0;
                }
                break;
            // The change mark is what CfgTaskAcc_SaveOwnerMembersUser looks for when it saves the
            // cards and tells the application. The sync flag ends the requests for this member
            // until NQ_GetUserVCardInfo clears it.
            case 2:
                p->uiSyncFlag = 1;
                p->uiChanged = 1;
                p->uiReqState = 0;
                break;
            default:
                break;
        }
        // Tested after counting, so the eleventh request started is the one that ends the pass.
        if (iStarted > kMembersPerPass) {
            break;
        }
    }
    Cfg_GroupUnlock();
}

// The only place where the search sends or withdraws a request, apart from the test entry that
// sets its state. An answer is taken up in state 3.
void Cfg_ProcAddNewDevStatus(int64_t llNow) {
    bool bChanged = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        AddDev &a = g_addDev;
        switch (a.iState) {
            case 1:
                // The time is set at the start call, so the first request goes out a full period
                // after it and not at once.
                if (llNow - a.llTime >= kAddDevPeriodS) {
                    Tras_TakeRspCbNode(a.uiReqId);
                    a.iState = 2;
                    a.llTime = llNow;
                    a.uiReqId = Quil_GetSessionId();
                    SendGroupInfo(a.uiReqId, a.acGid, 1, RecvAddDevice);
                    CFG_LOG(QUIL_LOG_INFO, "diza %u  start get group %s devices for add new device", a.uiReqId,
                            a.acGid);
                }
                break;
            case 2:
                // Back to 1 with llTime unchanged: the wait is part of the period, and the next
                // sending comes 20 seconds after the previous one.
                if (llNow - a.llTime >= kAddDevWaitS) {
                    Tras_TakeRspCbNode(a.uiReqId);
                    a.uiReqId = 0;
                    a.iState = 1;
                }
                break;
            case 3:
                bChanged = true;
                a.iState = 0;
                a.uiReqId = 0;
                break;
            // A stop was asked for. The request still out is withdrawn, so its answer can no
            // longer be delivered.
            case 4:
                Tras_TakeRspCbNode(a.uiReqId);
                a.iState = 0;
                a.uiReqId = 0;
                break;
            default:
                break;
        }
    }
    // The store is told after g_mutex is released, in keeping with the leaf rule.
    if (bChanged) {
        Cfg_SetGroupChanged(1);
    }
}

void CfgTaskAcc_SaveCore(void) { Cfg_SaveCoreCfg(); }

// Notes which cards are marked before saving and looks again afterwards. A mark that has gone is
// taken to mean the card was saved, and only those users are reported. A card still marked is
// looked at again on the next call.
void CfgTaskAcc_SaveOwnerMembersUser(void) {
    Cfg_SaveOwnerUsrCfg();
    std::vector<std::string> marked;
    Cfg_GroupLock();
    EACH(stru_CFG_PEERUSR_NODE, p, Cfg_MemberList()) {
        if (p->uiUseFlag != 0 && p->uiChanged != 0) {
            marked.emplace_back(p->acUserId);
        }
    }
    Cfg_GroupUnlock();
    std::vector<std::string> saved;
    if (!marked.empty()) {
        // Called with the group lock released, and the nodes are then looked up again by id, since
        // a member may have gone in between.
        Cfg_SavePeerUsrCfg();
        Cfg_GroupLock();
        for (const std::string &uid : marked) {
            stru_CFG_PEERUSR_NODE *p = Cfg_FindPeerUsrInfNode(uid.c_str());
            if (p != nullptr && p->uiChanged == 0) {
                saved.push_back(uid);
            }
        }
        Cfg_GroupUnlock();
    }
    // The application is called with no lock held, from the copied ids.
    for (const std::string &uid : saved) {
        CfgTask_CallUserCfgStatus(uid.c_str(), 2);
    }
    Cfg_SaveUserCfg();
}

void CfgTaskAcc_Domain(int64_t llNow) { Cfg_Task_GetDomain(llNow); }

// Returns 1 when the notice was taken here, even if its content was refused, and 0 when its class
// or command is not one handled here.
int CfgTaskAcc_ProcNotice(const stru_CFG_RECV_MSG *r) {
    const ST_KESTA_JSON *b = Body(r->pstruJson);
    if (r->ucClass == 0x38) {
        if (r->ucCmd != 0x88) {
            return 0;
        }
        uint32_t uiFlag = static_cast<uint32_t>(Acc_JsonInt(b, "OptionUpFlag"));
        // Stored only when it differs, so a repeated notice causes no new change. The
        // acknowledgement is sent either way.
        if (uiFlag != Cfg_GetBehaviourFlag()) {
            Cfg_SetBehaviourFlag(uiFlag, 1);
        }
        Ack(r, 0x38);
        return 1;
    }
    if (r->ucClass != 0x37) {
        return 0;
    }
    const char *pcGid = Acc_JsonText(b, "GID");
    switch (r->ucCmd) {
        case 0x36:
        case 0x38:
            // A notice without a body is taken but not acknowledged, unlike one with a refused
            // group id, which still gets its reply below.
            if (b == nullptr) {
                return 1;
            }
            if (!IdOk(QUIL_ID_GROUP, pcGid)) {
                CFG_LOG(QUIL_LOG_WARN, "diza %u notice %02X with a refused group id", r->uiReqId, r->ucCmd);
            } else if (r->ucCmd == 0x36) {
                Cfg_GroupLock();
                stru_NQ_GROUP_NODE *g = Cfg_FindAndCreatGroupNode(pcGid, Acc_JsonText(b, "GToken"), 1);
                if (g != nullptr) {
                    // The group is new or has changed as a whole, so all its items are asked for
                    // again.
                    g->uiInfSyncFlag = 0;
                    g->uiItemMask = kAllItems;
                }
                Cfg_GroupUnlock();
            } else {
                Cfg_GroupLock();
                stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode(pcGid);
                // A group not held here needs no removal, and the notice is still acknowledged.
                if (g != nullptr) {
                    Cfg_ResetGroupNode(g);
                    Cfg_SetGroupChanged(1);
                }
                Cfg_GroupUnlock();
            }
            Ack(r, 0x37);
            CFG_LOG(QUIL_LOG_INFO, "diza %u group %s notice %02X", r->uiReqId, pcGid, r->ucCmd);
            return 1;
        // Changes only the signed-in user's role in the group.
        case 0x3A: {
            char acUid[64] = {0};
            Cfg_GetOwnerUserId(acUid, sizeof(acUid));
            Cfg_SetGroupUsrRoleId(pcGid, acUid, Acc_JsonText(b, "RoleID"));
            Ack(r, 0x37);
            return 1;
        }
        case 0x3C:
            if (IdOk(QUIL_ID_GROUP, pcGid)) {
                Cfg_GroupLock();
                stru_NQ_GROUP_NODE *g = Cfg_FindAndCreatGroupNode(pcGid, nullptr, 1);
                if (g != nullptr) {
                    // The request under way is withdrawn first, so that an answer from before the
                    // change is not taken for the new one. The changed items are then added to
                    // those still wanted: mask 1 and Item 4 give 5.
                    Tras_TakeRspCbNode(g->uiInfReqId);
                    g->uiInfReqId = 0;
                    g->uiItemMask |= static_cast<uint32_t>(Acc_JsonInt(b, "Item"));
                    g->uiInfReqState = 0;
                    g->uiInfSyncFlag = 0;
                }
                Cfg_GroupUnlock();
                CFG_LOG(QUIL_LOG_INFO, "gid %s item %d changed", pcGid, Acc_JsonInt(b, "Item"));
            }
            Ack(r, 0x37);
            return 1;
        case 0x3E:
            ProcDevStatus(r);
            return 1;
        case 0x52:
            ProcDevJoinGroup(r);
            return 1;
        default:
            return 0;
    }
}

// Clears the machines kept in this file, including the add-device and app-version ones that a
// sign-out leaves alone. Request states held in the group, member and paid-order nodes are not
// touched.
void CfgTaskAcc_Reset(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_list = Machine{};
    g_ownerDown = Machine{};
    g_ownerUp = Machine{};
    g_uiDownloaded = 0;
    g_uiUploaded = 1;
    g_lastToken.clear();
    g_addDev = AddDev{};
    g_app = Machine{};
}

// Puts the state for one kind of answer into waiting under a fixed id, then calls the receive
// callback directly, without the transport. The message is used up in each case: by the callback,
// or here for an unknown kind.
int CfgTaskAcc_TestAnswer(int iKind, ST_KESTA_JSON *pstruMsg) {
    constexpr uint32_t kId = 7;
    switch (iKind) {
        case 0: {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_list.uiState = 1;
            g_list.uiReqId = kId;
            break;
        }
        case 1:
        // Both kinds need the group to exist: RecvAddDevice returns -1 when it cannot find it.
        case 4: {
            Cfg_GroupLock();
            stru_NQ_GROUP_NODE *g = Cfg_FindAndCreatGroupNode("g1", nullptr, 1);
            if (g != nullptr && iKind == 1) {
                g->uiInfReqId = kId;
                g->uiInfReqState = 1;
            }
            Cfg_GroupUnlock();
            if (iKind == 4) {
                std::lock_guard<std::mutex> lock(g_mutex);
                g_addDev.iState = 2;
                g_addDev.uiReqId = kId;
                Acc_CopyText(g_addDev.acGid, sizeof(g_addDev.acGid), "g1", 35);
            }
            break;
        }
        case 2: {
            Cfg_FindOrCreatPeerUsrInfNode("m1");
            Cfg_GroupLock();
            stru_CFG_PEERUSR_NODE *p = Cfg_FindPeerUsrInfNode("m1");
            if (p != nullptr) {
                p->uiReqId = kId;
                p->uiReqState = 1;
            }
            Cfg_GroupUnlock();
            break;
        }
        case 3: {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_ownerDown.uiState = 1;
            g_ownerDown.uiReqId = kId;
            break;
        }
        default:
            Kesta_Json_Delete(pstruMsg);
            return -1;
    }
    // Indexed by iKind, so the order has to follow the case numbers above.
    PFUN_TRAS_RSP_CB apfun[] = {RecvGroupList, RecvGroupInfo, RecvMemberCard, RecvOwnerDown, RecvAddDevice};
    return apfun[iKind](kId, pstruMsg);
}

int CfgTaskAcc_AddDevState(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_addDev.iState;
}

// Checks once per run: state 3 has no case here, and only CfgTaskAcc_Reset brings it back to 0.
// With product flag 1 there is no check at all.
void Cfg_Task_ProcAppVersion(int64_t llNow) {
    if (DevCfg_GetProductFlag() == 1) {
        return;
    }
    uint32_t uiFlag = 0;
    uint32_t uiNeedNtc = 0;
    int64_t llStored = 0;
    char acVersion[32] = {0};
    char acTitle[512] = {0};
    char acBrief[2048] = {0};
    char acUrl[1024] = {0};
    char acApp[NQ_APP_VERSION_LEN + 1] = {0};
    // A unique_lock, because state 2 has to let go of it before the application is called.
    std::unique_lock<std::mutex> lock(g_mutex);
    switch (g_app.uiState) {
        case 0: {
            Cfg_CopyNewVersion(&uiFlag, &uiNeedNtc, &llStored, acVersion, sizeof(acVersion), acTitle, sizeof(acTitle),
                               acBrief, sizeof(acBrief), acUrl, sizeof(acUrl));
            // A stored time of 0 means there is no result yet. One stored at 1000 is used at 4000,
            // as 3000 is below 3600, and the request is skipped.
            if (llStored != 0 && llNow - llStored < kAppVersionFreshS) {
                g_app.uiState = 2;
                break;
            }
            char acCompany[NQ_AUTH_ID_LEN + 1] = {0};
            char acAppId[NQ_AUTH_ID_LEN + 1] = {0};
            NqCore_GetAuthInfo(acCompany, sizeof(acCompany), acAppId, sizeof(acAppId));
            NqCore_GetAppVersion(acApp, sizeof(acApp));
            g_app.uiReqId = Quil_GetSessionId();
            ST_KESTA_JSON *e = Acc_ReqEnvelope(0x41, 0x62, g_app.uiReqId);
            ST_KESTA_JSON *b = Acc_ReqBody(e);
            Acc_JsonAddText(b, "AppVersion", acApp);
            Acc_JsonAddText(b, "AppID", acAppId);
            Acc_JsonAddNum(b, "Language", Cfg_GetLocalLanguage());
            // The result goes only to the log. A request that was not queued expires like an
            // unanswered one and is tried again.
            int iRet = SendReq(g_app.uiReqId, e, 0x41, 0x62, RecvAppVersion);
            Quil_LogPrintf(__func__, __LINE__, "TRAS_TASK", QUIL_LOG_INFO, "diza %u send get app new version %s iret %d",
                           g_app.uiReqId, acApp, iRet);
            g_app.llTime = llNow;
            g_app.uiState = 1;
            break;
        }
        case 1:
            if (llNow >= g_app.llTime && llNow - g_app.llTime > kAppVersionWaitS) {
                Expire(&g_app);
            }
            break;
        case 2: {
            // Set while the lock is still held, so that another pass cannot announce the same
            // version a second time.
            g_app.uiState = 3;
            lock.unlock();
            Cfg_CopyNewVersion(&uiFlag, &uiNeedNtc, &llStored, acVersion, sizeof(acVersion), acTitle, sizeof(acTitle),
                               acBrief, sizeof(acBrief), acUrl, sizeof(acUrl));
            NqCore_GetAppVersion(acApp, sizeof(acApp));
            // Only a version above the running one is announced. An empty or not newer one has its
            // stored notice cleared, so it does not come up again.
            if (acVersion[0] != '\0' && CompareVersions(acVersion, acApp) > 0) {
                stru_ACCOUNT_CALLBACKS struCb;
                Account_GetCallbacks(&struCb);
                if (uiNeedNtc != 0 && uiFlag > 0 && struCb.pfunSystemNty != nullptr) {
                    // The notice points into this function's buffers, so its texts are valid only
                    // during the callback.
                    stru_NQ_SYSTEM_NOTICE n = {static_cast<int>(uiFlag), 0, 0, acVersion, nullptr, acBrief,
                                               acUrl,  acTitle,         nullptr};
                    struCb.pfunSystemNty(1, &n);
                }
            } else {
                Cfg_ClearNewVersionNotice();
            }
            CFG_LOG(QUIL_LOG_INFO, "ntc app version ok ntcflag %u updateflag %u", uiNeedNtc, uiFlag);
            break;
        }
        default:
            break;
    }
}

// Walks the orders under their lock and collects the finished ones. The application is called
// after the lock is released, from the copied ids and codes.
void Cfg_ProcPaidOrderStatus(int64_t llNow) {
    std::vector<std::pair<uint32_t, int>> reports;
    bool bChanged = false;
    Cfg_PaidOrderLock();
    EACH(stru_CFG_PAIDORDER_NODE, p, Cfg_PaidOrderList()) {
        if (p->uiUseFlag == 0) {
            continue;
        }
        if (p->uiReportState == 0) {
            p->uiSendTime = static_cast<uint32_t>(llNow);
            p->uiReqId = Quil_GetSessionId();
            p->uiReportState = 1;
            ST_KESTA_JSON *e = Acc_ReqEnvelope(0x41, 0x66, p->uiReqId);
            ST_KESTA_JSON *b = Acc_ReqBody(e);
            Acc_JsonAddText(b, "orderno", p->acOrderId);
            Acc_JsonAddText(b, "payedid", p->pcThirdOrderId != nullptr ? p->pcThirdOrderId : "");
            Acc_JsonAddText(b, "platform", p->acPlatform);
            int iRet = SendReq(p->uiReqId, e, 0x41, 0x66, RecvPaidOrder);
            Quil_LogPrintf(__func__, __LINE__, "TRAS_TASK", QUIL_LOG_INFO, "Diza %u send msg iret %d", p->uiReqId,
                           iRet);
        } else if (p->uiReportState == 1) {
            if (llNow - static_cast<int64_t>(p->uiSendTime) >= kPaidOrderWaitS) {
                // Back to unsent. The next pass sends the order again under a new id, with no
                // limit on the number of tries here.
                Tras_TakeRspCbNode(p->uiReqId);
                p->uiReportState = 0;
            }
        } else if (p->uiReportState == 2) {
            // An application request id of 0 means no caller is waiting, so the order is finished
            // without a report.
            if (p->uiAppReqId != 0) {
                reports.emplace_back(p->uiAppReqId, static_cast<int>(p->uiCode));
            }
            p->uiAppReqId = 0;
            p->uiUseFlag = 0;
            bChanged = true;
        }
    }
    Cfg_PaidOrderUnlock();
    if (bChanged) {
        // Has to wait until the walk has released the paid-order lock, because the call takes that
        // lock itself.
        Cfg_SetPaidOrderChanged();
    }
    for (const auto &r : reports) {
        Acc_CallCommonRsp(r.first, r.second);
    }
}

int CfgTaskAcc_CompareVersions(const char *pcA, const char *pcB) { return CompareVersions(pcA, pcB); }

void CfgTaskAcc_EndSignIn(void) { EndSignIn(); }

// ---- exports ----

int NQ_LogOut(uint32_t uiReqId) {
    int iProduct = DevCfg_GetProductFlag();
    // A product flag other than 0 allows one try, otherwise up to seven. Each failed try is
    // followed by a second of sleep, so the caller can be held for about 7 seconds.
    int iAttempts = iProduct != 0 ? 1 : 7;
    int iRet = -1;
    for (int i = 0; i < iAttempts; ++i) {
        stru_NQ_USR_REQ_NODE *n = NQ_AllocUsrReqNode(uiReqId);
        if (n != nullptr && Acc_ReqSend(uiReqId, Acc_ReqEnvelope(0x41, 0x18, uiReqId), 0x41, 0x18, 0, RecvLogOut,
                                        n) == 0) {
            iRet = 0;
            break;
        }
        Quil_Sleep(1000);
    }
    CFG_LOG(QUIL_LOG_INFO, "diza %u send log out iret %d", uiReqId, iRet);
    // With product flag 1 the answer is not waited for and the application gets 0. When no try was
    // queued it gets -1, but the sign-in is ended here all the same. In the remaining case
    // RecvLogOut does this work when the answer comes.
    if (iProduct == 1 || iRet != 0) {
        // Ended here, once: the request is taken back so that a later answer finds nothing to do.
        Tras_TakeRspCbNode(uiReqId);
        NQ_ReleaseUsrReqNode(NQ_FindUsrReqNode(uiReqId));
        EndSignIn();
        Acc_CallCommonRsp(uiReqId, iProduct == 1 ? 0 : -1);
    }
    // Returns 0 even when the request could not be sent; the real outcome goes to the application
    // through the common response.
    return 0;
}

int NQ_SetPushToken(uint32_t uiReqId, uint32_t uiLanguage, const char *pcPushPlatform, const char *pcPushToken,
                    const char *pcOsVersion, const char *pcPushSdkVersion, const char *pcAppVersion) {
    stru_NQ_USR_REQ_NODE *n = NQ_AllocUsrReqNode(uiReqId);
    if (n == nullptr) {
        return -1;
    }
    // Language, platform, token and SDK version are kept in the node until the answer, for
    // RecvPushToken to store. The system and application versions are only sent.
    n->uiLanguage = uiLanguage;
    Acc_CopyText(n->acPushPlatform, sizeof(n->acPushPlatform), pcPushPlatform, NQ_PUSH_TEXT_LEN);
    Acc_CopyText(n->acPushToken, sizeof(n->acPushToken), pcPushToken, NQ_PUSH_TEXT_LEN);
    Acc_CopyText(n->acPushSdkVersion, sizeof(n->acPushSdkVersion), pcPushSdkVersion, NQ_PUSH_TEXT_LEN);
    char acCompany[NQ_AUTH_ID_LEN + 1] = {0};
    char acAppId[NQ_AUTH_ID_LEN + 1] = {0};
    NqCore_GetAuthInfo(acCompany, sizeof(acCompany), acAppId, sizeof(acAppId));
    ST_KESTA_JSON *e = Acc_ReqEnvelope(0x33, 0x24, uiReqId);
    ST_KESTA_JSON *b = Acc_ReqBody(e);
    Acc_JsonAddText(b, "AppID", acAppId);
    Acc_JsonAddNum(b, "Language", uiLanguage);
    Acc_JsonAddText(b, "PushToken", pcPushToken);
    Acc_JsonAddText(b, "PushPlatform", pcPushPlatform);
    Acc_JsonAddText(b, "PushSdkVersion", pcPushSdkVersion);
    Acc_JsonAddText(b, "OSversion", pcOsVersion);
    Acc_JsonAddText(b, "APPVersion", pcAppVersion);
    int iRet = Acc_ReqSend(uiReqId, e, 0x33, 0x24, 0, RecvPushToken, n);
    CFG_LOG(QUIL_LOG_INFO, "diza %u set push token iret %d", uiReqId, iRet);
    return iRet;
}

// Points into the owner record itself, not to a copy, so later changes show through it.
const stru_NQ_USER_VCARD *NQ_GetOwnerVCardInfo(void) { return &Cfg_OwnerAccountRecord()->struVCard; }

// Stores the card and marks it for upload, but only if it differs from the stored one. The sending
// is left to StepOwner, and a null card is ignored.
int NQ_SetOwnerVCardInfo(const stru_NQ_USER_VCARD *pstruCard) {
    if (pstruCard == nullptr) {
        return 0;
    }
    // Cfg_OwnerUpdate takes a plain function pointer, so the lambda below cannot capture anything
    // and gets the card through its user pointer.
    struct Arg {
        const stru_NQ_USER_VCARD *p;
    } arg = {pstruCard};
    int iChanged = Cfg_OwnerUpdate(
        [](stru_NQ_OWNER_ACCOUNT_INF *a, void *pv) {
            const stru_NQ_USER_VCARD *p = static_cast<Arg *>(pv)->p;
            // Compares the raw bytes of the whole card, so a difference after a text's terminator
            // counts as a change as well. An equal card returns 0 and leads to no upload.
            if (memcmp(&a->struVCard, p, sizeof(*p)) == 0) {
                return 0;
            }
            a->struVCard = *p;
            // Fields stay terminated whatever the application handed in.
            a->struVCard.acNickName[sizeof(a->struVCard.acNickName) - 1] = '\0';
            a->struVCard.acCountry[sizeof(a->struVCard.acCountry) - 1] = '\0';
            a->struVCard.acCity[sizeof(a->struVCard.acCity) - 1] = '\0';
            a->struVCard.acPhotoProfile[sizeof(a->struVCard.acPhotoProfile) - 1] = '\0';
            return 1;
        },
        &arg);
    if (iChanged != 0) {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            // Set after the record holds the new card, so an upload started because of it is built
            // from the new values.
            g_uiUploaded = 0;
        }
        stru_NQ_OWNER_ACCOUNT_INF a;
        Cfg_GetOwnerAccountCopy(&a);
        CFG_LOG(QUIL_LOG_INFO, "set owner nick name %s country %s", a.struVCard.acNickName, a.struVCard.acCountry);
    }
    return 0;
}

const stru_NQ_USER_VCARD *NQ_GetUserVCardInfo(const char *pcUserId) {
    Cfg_GroupLock();
    stru_CFG_PEERUSR_NODE *p = Cfg_FindPeerUsrInfNode(pcUserId);
    if (p == nullptr) {
        Cfg_GroupUnlock();
        return nullptr;
    }
    int64_t llNow = Quil_Time();
    // llLastLook moves only when a refresh is asked for. After one at 1000, calls up to 1120 leave
    // the card alone and a call at 1121 clears the sync flag. This call still returns the card as
    // it stands; the new one comes with a later download.
    if (llNow - p->llLastLook > 120) {
        p->uiSyncFlag = 0;
        p->llLastLook = llNow;
    }
    CFG_LOG(QUIL_LOG_INFO, "Nick name %s email %s phone %s sync flag %u", p->struVCard.acNickName,
            p->struVCard.acEmail, p->struVCard.acMobile, p->uiSyncFlag);
    const stru_NQ_USER_VCARD *pCard = &p->struVCard;
    Cfg_GroupUnlock();
    return pCard;
}

int NQ_SetThirdPartyInf(uint32_t uiType, const char *pcId, const char *pcToken) {
    stru_NQ_OWNER_ACCOUNT_INF a;
    Cfg_GetOwnerAccountCopy(&a);
    // Compared before the new values are stored, as they overwrite the old type. Only a change of
    // type asks the link for a reset; a new id or token alone does not.
    if (a.thirdtype != uiType) {
        stru_TRAS_LINK *l = TrasLink_GetLink();
        if (l != nullptr) {
            l->llErrorTime = 0;
        }
        TrasLink_SetResetRequest();
    }
    Cfg_SetOwerThirdIdInf(pcId, pcToken, uiType);
    return 0;
}

// Starts the search, or restarts its period if one is running. A null group id keeps the group set
// earlier.
int NQ_StartAddNewDevice(const char *pcGroupId) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_addDev.iState != 0) {
        CFG_LOG(QUIL_LOG_INFO, "in get group Inf");
    }
    g_addDev.llTime = Quil_Time();
    if (pcGroupId != nullptr) {
        Acc_CopyText(g_addDev.acGid, sizeof(g_addDev.acGid), pcGroupId, 35);
    }
    g_addDev.iState = 1;
    return 0;
}

int NQ_StopAddNewDevice(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Only asks for the stop. The next pass of Cfg_ProcAddNewDevStatus withdraws the request and
    // goes back to idle.
    g_addDev.iState = 4;
    return 0;
}
