// The group store: the owner's groups with their devices, members, sub-groups and roles, kept in groupcfg.db of the
// folder of the user whose data the store holds.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "account/acc_store.h"
#include "cfg/devcfg_seam.h"
#include "event/event_seam.h"
#include "media/media_seam.h"
#include "nvrcfg/nvrcfg_seam.h"
#include "transport/peer_seam.h"

namespace {

// Recursive because locked functions call one another: Cfg_AddDeviceToGroup holds it while
// Cfg_FindGroupNode takes it again. A plain mutex would block the thread on itself there.
std::recursive_mutex g_groupMutex;
// Removing a group or an item sets its uiUseFlag to 0 and leaves the entry linked for reuse.
// Entries are unlinked and freed in Cfg_FreeGroupList, so until then a node pointer stays valid,
// though its contents may change owner.
stru_QUIL_LIST g_struGroups;
// What the next Cfg_SaveUserCfg has to do: 0 is nothing, 1 is call the group-status callback and
// save, 2 is save without the callback.
uint8_t g_ucChanged;
uint8_t g_ucListSynced;
// Set from "synctime" on load and from the clock when Cfg_BuildGroupCfgJson succeeds.
// Cfg_ExpireGroupSync_Impl measures the age of the list from it.
uint32_t g_uiSyncTime;
// The user whose groups the store holds: the save pass writes into this user's folder only.
char g_acStoreUid[36];

// Bits of the uiMask taken by Cfg_ClearGroupItems and Cfg_DropStaleGroupItems; a mask of 3, for
// example, picks devices and users and leaves sub-groups and roles alone.
constexpr uint32_t kMaskDevices = 1;
constexpr uint32_t kMaskUsers = 2;
constexpr uint32_t kMaskSubGroups = 4;
constexpr uint32_t kMaskRoles = 8;
// Size of the heap buffers for a group's description and a role's device rights. Texts copied into
// them are cut to 2047 characters, which leaves room for the terminator.
constexpr size_t kDescSize = 2048;
// Matches the cut to 32 characters made when a group id is stored, so a longer id passed in later
// still finds its node.
constexpr uint32_t kGidCompare = 32;
constexpr int64_t kExpireS = 3600;

using Guard = std::lock_guard<std::recursive_mutex>;

// The position of a walk lives in this object, not in the list. Walks can therefore be nested,
// even over the same list: Cfg_CleanGroupList walks the groups while DidInOtherGroup, reached
// through Cfg_ResetGroupNode, walks them again.
template <typename T>
struct ListWalk {
    stru_QUIL_LIST *pstruList;
    stru_QUIL_LIST_ITER struIter;
    T *First() { return static_cast<T *>(Quil_ListLoopHead(pstruList, &struIter)); }
    T *Next() { return static_cast<T *>(Quil_ListLoopNext(pstruList, &struIter)); }
};

// Expands to a declaration followed by a for, so it must stand inside braces and can't be the body
// of a bare if. The walker is named after var, so two loops in one scope need different variable
// names.
#define FOR_EACH(T, var, list) \
    ListWalk<T> walk_##var{(list), {}}; \
    for (T *var = walk_##var.First(); var != nullptr; var = walk_##var.Next())

// The entry comes back zeroed and already linked, with uiUseFlag 0. Searches treat it as free
// until the caller has filled it and raised the flag. Null means the allocation failed and the
// list is unchanged.
template <typename T>
T *NewEntry(stru_QUIL_LIST *pstruList, bool bHead) {
    T *p = static_cast<T *>(Quil_MallocClr(sizeof(T)));
    if (p == nullptr) {
        return nullptr;
    }
    // The node carries a pointer to its entry, which is what the walks and Quil_list_NodeRmvHead
    // hand back.
    Quil_list_NodeInit(&p->struNode, p);
    if (bHead) {
        Quil_List_NodeAddHead(pstruList, &p->struNode);
    } else {
        Quil_List_NodeAddTail(pstruList, &p->struNode);
    }
    return p;
}

// The entry in use with that key, else the last free entry seen (in *ppFree).
template <typename T, typename K>
T *FindEntry(stru_QUIL_LIST *pstruList, K key, T **ppFree) {
    T *pFree = nullptr;
    FOR_EACH(T, p, pstruList) {
        // A freed entry may still hold its old id, as after Cfg_RmvDeviceFromGroup, so the flag is
        // tested before the key. Flag 2 passes as in use, which lets an item marked by
        // Cfg_ClearGroupItems be found and revived.
        if (p->uiUseFlag != 0 && key(p)) {
            return p;
        }
        if (p->uiUseFlag == 0) {
            pFree = p;
        }
    }
    // Not reached on a match, so callers set their free pointer to null first and look at it after
    // a miss.
    if (ppFree != nullptr) {
        *ppFree = pFree;
    }
    return nullptr;
}

bool GidEquals(const char *pcA, const char *pcB) { return strncmp(pcA, pcB, kGidCompare) == 0; }

bool DeviceIdOk(const char *pcDid) {
    // "00000000" passes the validator but names the folder of the owner and core files.
    return Quil_IdCheck(QUIL_ID_DEVICE, pcDid) == 0 && strcmp(pcDid, CFG_CORE_DIR) != 0;
}

// A device of one of these types gets its peer configuration loaded as soon as its node is found
// or created, both when the file is loaded and when the device is added.
bool IsRecorder(uint32_t uiType) { return uiType == 4 || uiType == 3103; }

// Whether an in-use group other than pstruExcept holds the device: then it has not left the owner.
bool DidInOtherGroup(const char *pcDid, const stru_NQ_GROUP_NODE *pstruExcept) {
    // The caller holds the group mutex. The group is left out by pointer, so the answer is right
    // even while that group still lists the device.
    FOR_EACH(stru_NQ_GROUP_NODE, g, &g_struGroups) {
        if (g == pstruExcept || g->uiUseFlag == 0) {
            continue;
        }
        FOR_EACH(stru_NQ_GROUP_DEV_NODE, d, &g->struDevList) {
            // Flag 2 does not count as holding the device: such an entry is waiting to be either
            // confirmed or dropped.
            if (d->uiUseFlag == 1 && strcmp(d->acDid, pcDid) == 0) {
                return true;
            }
        }
    }
    return false;
}

void PushEvent(int iType, int iRoute, const char *pcDid) {
    // A failed push is logged and not returned, so the caller's remaining steps still run. A
    // failed EVENT_MSG_CLEAR_LOCAL goes unlogged.
    if (Event_PushMsg(iType, iRoute, pcDid) != 0 && iType != EVENT_MSG_CLEAR_LOCAL) {
        CFG_LOG(QUIL_LOG_ERR, "There is not enough space for the device");
    }
}

// The device has left the owner's groups: forget its configuration, peer, cached cloud and local data.
void DeviceLeft(const char *pcDid) {
    // Called from Cfg_DropStaleGroupItems once no other group holds the device. pcDid points into
    // the list entry, so the entry must keep its id until these calls are done.
    DevCfgSeam_UnloadPeerConfig(pcDid);
    PeerSeam_SetNodeNeedDelFlag(pcDid);
    Md_Cloud_PushCleanReq(pcDid, 0);
    PushEvent(EVENT_MSG_DEL_AUTO_CHECK, 0, pcDid);
    PushEvent(EVENT_MSG_CLEAR_LOCAL, 1, pcDid);
    DiskSpace_PushCleanMsg(0, pcDid, 0, 255);
}

// Ties a group's device entry to its node in the device configuration, creating that node if
// needed. bFromFile tells a device read back at load from one just added; if no node can be had,
// the entry stays in the group as it is.
void LoadDeviceNode(const char *pcGid, stru_NQ_GROUP_DEV_NODE *d, bool bFromFile) {
    stru_DEVCFG_NODE_VIEW struView = {};
    if (DevCfgSeam_FindAndCreatPeerDevNode(pcGid, d->acDid, &struView) != 0) {
        return;
    }
    if (IsRecorder(struView.uiDevType)) {
        cfg_LoadPeerConfig(d->acDid);
    }
    if (bFromFile) {
        // A saved status 1 becomes 3 when the device's view reports ucAwakeAbility; other saved
        // statuses are kept as read.
        if (struView.ucAwakeAbility != 0 && d->uiOnlineStatus == 1) {
            d->uiOnlineStatus = 3;
        }
    } else {
        if (struView.iSyncState == 3) {
            DevCfgSeam_SetPeerDevSyncState(d->acDid, 1);
        }
        CFG_LOG(QUIL_LOG_INFO, "add new device %s type %u license %s to group %s status %u", d->acDid,
                struView.uiDevType, d->acCTEI, pcGid, d->uiOnlineStatus);
    }
}

// Reads the element's texts cut to their fields.
void ParseUsers(stru_NQ_GROUP_NODE *g, const ST_KESTA_JSON *pstruArr) {
    // Anything but an array gives zero turns, so the group keeps the users it already has.
    int n = Kesta_Json_GetType(pstruArr) == KESTA_JSON_ARRAY ? Kesta_Json_GetArraySize(pstruArr) : 0;
    for (int i = 0; i < n; ++i) {
        ST_KESTA_JSON *e = Kesta_Json_GetArrayItem(pstruArr, i);
        const char *pcUid = Acc_JsonText(e, "memberid");
        stru_NQ_GROUP_USER_NODE *pFree = nullptr;
        // The first entry with an id wins: a repeat in the file, or a user already in the store,
        // is skipped without updating its role or join time.
        if (FindEntry<stru_NQ_GROUP_USER_NODE>(&g->struUserList,
                                               [&](stru_NQ_GROUP_USER_NODE *u) { return strcmp(u->acUserId, pcUid) == 0; },
                                               &pFree) != nullptr) {
            continue;
        }
        // A freed entry is reused before memory is taken. New entries go to the head, so users A,
        // B in the file end up as B, A in the list.
        stru_NQ_GROUP_USER_NODE *u = pFree != nullptr ? pFree : NewEntry<stru_NQ_GROUP_USER_NODE>(&g->struUserList, true);
        if (u == nullptr) {
            continue;
        }
        // The texts belong to the parsed tree, which Cfg_ParseGroupInfItem deletes when it is
        // done, so they have to be copied.
        Acc_CopyText(u->acUserId, sizeof(u->acUserId), pcUid, 32);
        Acc_CopyText(u->acRoleId, sizeof(u->acRoleId), Acc_JsonText(e, "roleid"), 32);
        Acc_CopyText(u->acJoinTime, sizeof(u->acJoinTime), Acc_JsonText(e, "jt"), 31);
        u->uiUseFlag = 1;
    }
}

// Works like ParseUsers but also checks the id. uiDevCount is not touched here;
// Cfg_ParseGroupInfItem takes it from "devnum".
void ParseDevices(stru_NQ_GROUP_NODE *g, const ST_KESTA_JSON *pstruArr) {
    int n = Kesta_Json_GetType(pstruArr) == KESTA_JSON_ARRAY ? Kesta_Json_GetArraySize(pstruArr) : 0;
    for (int i = 0; i < n; ++i) {
        ST_KESTA_JSON *e = Kesta_Json_GetArrayItem(pstruArr, i);
        const char *pcDid = Acc_JsonText(e, "memberid");
        if (pcDid[0] == '\0') {
            continue;
        }
        // The same check as in Cfg_AddDeviceToGroup, so an id that could not be added by a call
        // can't enter through the file either. The rest of the array is still read.
        if (!DeviceIdOk(pcDid)) {
            CFG_LOG(QUIL_LOG_ERR, "group %s: refused a stored device id that is not one", g->acGroupId);
            continue;
        }
        stru_NQ_GROUP_DEV_NODE *pFree = nullptr;
        if (FindEntry<stru_NQ_GROUP_DEV_NODE>(&g->struDevList,
                                              [&](stru_NQ_GROUP_DEV_NODE *d) { return strcmp(d->acDid, pcDid) == 0; },
                                              &pFree) != nullptr) {
            continue;
        }
        stru_NQ_GROUP_DEV_NODE *d = pFree != nullptr ? pFree : NewEntry<stru_NQ_GROUP_DEV_NODE>(&g->struDevList, true);
        if (d == nullptr) {
            continue;
        }
        Acc_CopyText(d->acDid, sizeof(d->acDid), pcDid, 63);
        Acc_CopyText(d->acJoinTime, sizeof(d->acJoinTime), Acc_JsonText(e, "jt"), 32);
        Acc_CopyText(d->acOffLineTime, sizeof(d->acOffLineTime), Acc_JsonText(e, "OffLineTime"), 63);
        Acc_CopyText(d->acCTEI, sizeof(d->acCTEI), Acc_JsonText(e, "CTEI"), 32);
        // Cfg_BuildGroupInfJson writes this value with Acc_JsonAddSecret, so it has to be read
        // with the matching call and not copied as plain text.
        Acc_ReadSecret(d->acDevSecret, sizeof(d->acDevSecret), Acc_JsonText(e, "devsecret"), 63);
        d->uiOnlineStatus = static_cast<uint32_t>(Acc_JsonInt(e, "onlinestatus"));
        d->uiUseFlag = 1;
    }
}

void ParseRoles(stru_NQ_GROUP_NODE *g, const ST_KESTA_JSON *pstruArr) {
    int n = Kesta_Json_GetType(pstruArr) == KESTA_JSON_ARRAY ? Kesta_Json_GetArraySize(pstruArr) : 0;
    // Taken from the array's size because "rolenum" is written but not read back. It must not be 0
    // when there are roles, or Cfg_BuildGroupInfJson leaves the role list out.
    g->uiRoleCount = static_cast<uint32_t>(n);
    for (int i = 0; i < n; ++i) {
        ST_KESTA_JSON *e = Kesta_Json_GetArrayItem(pstruArr, i);
        const char *pcRole = Acc_JsonText(e, "roleid");
        if (pcRole[0] == '\0') {
            continue;
        }
        stru_NQ_GROUP_ROLE_NODE *pFree = nullptr;
        if (FindEntry<stru_NQ_GROUP_ROLE_NODE>(&g->struRoleList,
                                               [&](stru_NQ_GROUP_ROLE_NODE *r) { return strcmp(r->acRoleId, pcRole) == 0; },
                                               &pFree) != nullptr) {
            continue;
        }
        stru_NQ_GROUP_ROLE_NODE *r = pFree;
        if (r == nullptr) {
            // The rights buffer is allocated before the node, so a shortage of memory can't leave
            // a linked role without one. A reused role still has its buffer and skips this branch.
            char *pcRights = static_cast<char *>(Quil_MallocClr(kDescSize));
            if (pcRights == nullptr) {
                continue;
            }
            r = NewEntry<stru_NQ_GROUP_ROLE_NODE>(&g->struRoleList, true);
            if (r == nullptr) {
                // No node took the buffer over, so it is still owned here.
                free(pcRights);
                continue;
            }
            r->pcDevRights = pcRights;
        }
        r->uiUseFlag = 1;
        Acc_CopyText(r->acRoleId, sizeof(r->acRoleId), pcRole, 35);
        if (r->pcDevRights != nullptr) {
            Acc_CopyText(r->pcDevRights, kDescSize, Acc_JsonText(e, "devrights"), kDescSize - 1);
        }
        r->uiGroupRights = static_cast<uint32_t>(Acc_JsonInt(e, "grouprights"));
    }
}

void ParseSubGroups(stru_NQ_GROUP_NODE *g, const ST_KESTA_JSON *pstruArr) {
    int n = Kesta_Json_GetType(pstruArr) == KESTA_JSON_ARRAY ? Kesta_Json_GetArraySize(pstruArr) : 0;
    for (int i = 0; i < n; ++i) {
        ST_KESTA_JSON *e = Kesta_Json_GetArrayItem(pstruArr, i);
        const char *pcGid = Acc_JsonText(e, "grpid");
        if (pcGid[0] == '\0') {
            continue;
        }
        // Sub-groups are kept as ids only. Their own details are in the group nodes with those
        // ids, if the store has them.
        stru_NQ_GROUP_SUB_NODE *pFree = nullptr;
        if (FindEntry<stru_NQ_GROUP_SUB_NODE>(&g->struSubGroupList,
                                              [&](stru_NQ_GROUP_SUB_NODE *s) { return strcmp(s->acGroupId, pcGid) == 0; },
                                              &pFree) != nullptr) {
            continue;
        }
        stru_NQ_GROUP_SUB_NODE *s = pFree != nullptr ? pFree : NewEntry<stru_NQ_GROUP_SUB_NODE>(&g->struSubGroupList, true);
        if (s == nullptr) {
            continue;
        }
        s->uiUseFlag = 1;
        Acc_CopyText(s->acGroupId, sizeof(s->acGroupId), pcGid, 35);
    }
}

// On success the parent owns the array and the returned pointer is borrowed: deleting the parent
// deletes it too. If it can't be attached nobody owns it, so it is deleted here and null is
// returned.
ST_KESTA_JSON *NewArrayIn(ST_KESTA_JSON *pstruObj, const char *pcKey) {
    ST_KESTA_JSON *a = Kesta_Json_CreateArray();
    if (a != nullptr && Kesta_Json_AddItemToObject(pstruObj, pcKey, a) != 0) {
        Kesta_Json_Delete(a);
        return nullptr;
    }
    return a;
}

// Ownership follows NewArrayIn: once attached, the object goes with its array.
ST_KESTA_JSON *NewObjectIn(ST_KESTA_JSON *pstruArr) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    if (o != nullptr && Kesta_Json_AddItemToArray(pstruArr, o) != 0) {
        Kesta_Json_Delete(o);
        return nullptr;
    }
    return o;
}

}  // namespace

// For callers that walk the list themselves. Hold it for the whole walk and for as long as a
// node's fields are used, and pair each lock with an unlock on the same thread.
void Cfg_GroupLock(void) { g_groupMutex.lock(); }
void Cfg_GroupUnlock(void) { g_groupMutex.unlock(); }
// Hands out the live list without locking, so Cfg_GroupLock has to be held around its use.
stru_QUIL_LIST *Cfg_GroupList(void) { return &g_struGroups; }
struct stru_QUIL_LIST *NQ_GetGroupInfoList(void) { return &g_struGroups; }

// Stores the mark as given, so a 0 or 2 also replaces a waiting 1 and with it the callback that 1
// stands for.
void Cfg_SetGroupChanged(uint8_t ucMark) {
    Guard lock(g_groupMutex);
    g_ucChanged = ucMark;
}

uint8_t Cfg_GroupChangedMark(void) {
    Guard lock(g_groupMutex);
    return g_ucChanged;
}

void Cfg_GetStoreUid(char *pcOut, uint32_t uiSize) {
    Guard lock(g_groupMutex);
    // Gives an empty text while the store belongs to no user, as after Cfg_CleanGroupList.
    Quil_Snprintf(pcOut, uiSize, "%s", g_acStoreUid);
}

void Cfg_SetGroupListSynced(uint8_t ucFlag) {
    Guard lock(g_groupMutex);
    g_ucListSynced = ucFlag;
}

uint8_t Cfg_GetGroupListSynced(void) {
    Guard lock(g_groupMutex);
    return g_ucListSynced;
}

uint32_t Cfg_GetGroupSyncTime(void) {
    Guard lock(g_groupMutex);
    return g_uiSyncTime;
}

// The lock is released on return unless the caller already holds it. Code that goes on to use the
// node's fields should take the lock before this call, as the setters below do.
stru_NQ_GROUP_NODE *Cfg_FindGroupNode(const char *pcGid) {
    if (pcGid == nullptr) {
        return nullptr;
    }
    Guard lock(g_groupMutex);
    FOR_EACH(stru_NQ_GROUP_NODE, g, &g_struGroups) {
        if (g->uiUseFlag != 0 && GidEquals(g->acGroupId, pcGid)) {
            return g;
        }
    }
    return nullptr;
}

// ucChanged becomes the store's change mark when a node is made, and is ignored when the group
// already exists. Loading passes 0, so reading a group from the file does not ask for it to be
// saved again.
stru_NQ_GROUP_NODE *Cfg_FindAndCreatGroupNode(const char *pcGid, const char *pcToken, uint8_t ucChanged) {
    if (pcGid == nullptr || pcGid[0] == '\0') {
        return nullptr;
    }
    Guard lock(g_groupMutex);
    stru_NQ_GROUP_NODE *pFree = nullptr;
    FOR_EACH(stru_NQ_GROUP_NODE, g, &g_struGroups) {
        if (g->uiUseFlag != 0 && GidEquals(g->acGroupId, pcGid)) {
            // An empty or null token leaves the known one in place, so a caller that has no token
            // can still look the group up.
            if (pcToken != nullptr && pcToken[0] != '\0') {
                Acc_CopyText(g->acGroupToken, sizeof(g->acGroupToken), pcToken, 32);
            }
            g->uiUseFlag = 1;
            return g;
        }
        if (g->uiUseFlag == 0) {
            pFree = g;
        }
    }
    // The whole list has been searched by now, so reusing a free node can't create a second entry
    // for the same id.
    stru_NQ_GROUP_NODE *g = pFree != nullptr ? pFree : NewEntry<stru_NQ_GROUP_NODE>(&g_struGroups, false);
    if (g == nullptr) {
        return nullptr;
    }
    // Cfg_ResetGroupNode leaves these three fields alone, so without this a reused node would
    // start with the request and sync state of the group that had it before.
    g->uiItemMask = 255;
    g->uiInfReqState = 0;
    g->uiInfSyncFlag = 0;
    g->acGroupName[0] = '\0';
    if (pcToken != nullptr) {
        Acc_CopyText(g->acGroupToken, sizeof(g->acGroupToken), pcToken, 32);
    }
    Acc_CopyText(g->acGroupId, sizeof(g->acGroupId), pcGid, 32);
    g->uiUseFlag = 1;
    CFG_LOG(QUIL_LOG_INFO, "creat new group %s item %u", g->acGroupId, g->uiItemMask);
    g_ucChanged = ucChanged;
    return g;
}

// Null leaves a text unchanged. An empty name is copied, while an empty description is ignored, so
// this call can't blank a description.
int Cfg_SetGroupNameInf(const char *pcGid, const char *pcName, const char *pcDesc) {
    Guard lock(g_groupMutex);
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode(pcGid);
    if (g == nullptr) {
        return -1;
    }
    if (pcName != nullptr) {
        Acc_CopyText(g->acGroupName, sizeof(g->acGroupName), pcName, 67);
    }
    if (pcDesc != nullptr && pcDesc[0] != '\0') {
        // The buffer is made on first need and then kept by the node, also when the node is reused
        // for another group.
        if (g->pcGroupDesc == nullptr) {
            g->pcGroupDesc = static_cast<char *>(Quil_MallocClr(kDescSize));
        }
        if (g->pcGroupDesc != nullptr) {
            Acc_CopyText(g->pcGroupDesc, kDescSize, pcDesc, kDescSize - 1);
        }
    }
    g_ucChanged = 1;
    return 0;
}

int Cfg_SetGroupUsrRoleId(const char *pcGid, const char *pcUid, const char *pcRoleId) {
    Guard lock(g_groupMutex);
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode(pcGid);
    if (g == nullptr || pcUid == nullptr) {
        return -1;
    }
    // Matches flag 1, so a user marked stale by Cfg_ClearGroupItems gives -1 until
    // Cfg_AddUserToGroup has confirmed it.
    stru_NQ_GROUP_USER_NODE *u = FindEntry<stru_NQ_GROUP_USER_NODE>(
        &g->struUserList, [&](stru_NQ_GROUP_USER_NODE *e) { return e->uiUseFlag == 1 && strcmp(e->acUserId, pcUid) == 0; },
        nullptr);
    if (u == nullptr) {
        return -1;
    }
    Acc_CopyText(u->acRoleId, sizeof(u->acRoleId), pcRoleId, 32);
    g_ucChanged = 1;
    return 0;
}

// Adds a device or refreshes one the group already has; both return 0 and *piIsNew tells them
// apart. On -1 *piIsNew is not written, so the caller should set it beforehand or check the result
// first.
int Cfg_AddDeviceToGroup(const char *pcGid, const char *pcDid, const char *pcCTEI, const char *pcToken,
                         int *piIsNew) {
    if (pcDid == nullptr || !DeviceIdOk(pcDid)) {
        CFG_LOG(QUIL_LOG_ERR, "refused a device id that is not one for group %s", pcGid != nullptr ? pcGid : "");
        return -1;
    }
    Guard lock(g_groupMutex);
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode(pcGid);
    if (g == nullptr) {
        return -1;
    }
    stru_NQ_GROUP_DEV_NODE *pFree = nullptr;
    stru_NQ_GROUP_DEV_NODE *d = FindEntry<stru_NQ_GROUP_DEV_NODE>(
        &g->struDevList, [&](stru_NQ_GROUP_DEV_NODE *e) { return strcmp(e->acDid, pcDid) == 0; }, &pFree);
    if (d != nullptr) {
        // Empty or null values keep what is stored, so a list that omits the license or token does
        // not erase them.
        if (pcCTEI != nullptr && pcCTEI[0] != '\0') {
            Acc_CopyText(d->acCTEI, sizeof(d->acCTEI), pcCTEI, 63);
        }
        if (pcToken != nullptr && pcToken[0] != '\0') {
            Acc_CopyText(d->acDevSecret, sizeof(d->acDevSecret), pcToken, 63);
        }
        stru_DEVCFG_NODE_VIEW struView = {};
        if (DevCfgSeam_FindAndCreatPeerDevNode(g->acGroupId, d->acDid, &struView) == 0 && IsRecorder(struView.uiDevType)) {
            cfg_LoadPeerConfig(d->acDid);
        }
        // Brings back an entry marked 2 by Cfg_ClearGroupItems, so Cfg_DropStaleGroupItems will
        // keep it. The count is not raised here; the drop step counts the entries again.
        d->uiUseFlag = 1;
        if (piIsNew != nullptr) {
            *piIsNew = 0;
        }
        return 0;
    }
    PushEvent(EVENT_MSG_ADD_AUTO_CHECK, 0, pcDid);
    d = pFree != nullptr ? pFree : NewEntry<stru_NQ_GROUP_DEV_NODE>(&g->struDevList, false);
    if (d == nullptr) {
        return -1;
    }
    if (piIsNew != nullptr) {
        *piIsNew = 1;
    }
    Acc_CopyText(d->acDid, sizeof(d->acDid), pcDid, 63);
    if (pcCTEI != nullptr) {
        Acc_CopyText(d->acCTEI, sizeof(d->acCTEI), pcCTEI, 63);
    }
    // A device without its own token is reached with the group id, as the platform hands it out.
    Acc_CopyText(d->acDevSecret, sizeof(d->acDevSecret),
                 (pcToken != nullptr && pcToken[0] != '\0') ? pcToken : g->acGroupId, 63);
    d->uiUseFlag = 1;
    g->uiDevCount += 1;
    g_ucChanged = 1;
    // Comes after the id and flag are set, because it looks the device up by the entry's acDid and
    // logs its license and status.
    LoadDeviceNode(g->acGroupId, d, false);
    return 0;
}

// Takes the device out of this group's list only. It does not run DeviceLeft, so the device's
// configuration, peer and cached data are not touched. An unknown device also returns 0.
int Cfg_RmvDeviceFromGroup(const char *pcGid, const char *pcDid) {
    Guard lock(g_groupMutex);
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode(pcGid);
    if (g == nullptr || pcDid == nullptr) {
        return -1;
    }
    stru_NQ_GROUP_DEV_NODE *d = FindEntry<stru_NQ_GROUP_DEV_NODE>(
        &g->struDevList, [&](stru_NQ_GROUP_DEV_NODE *e) { return e->uiUseFlag == 1 && strcmp(e->acDid, pcDid) == 0; },
        nullptr);
    if (d != nullptr) {
        d->uiUseFlag = 0;
        // Cfg_AddDeviceToGroup writes the license only when it is given one, so an old value left
        // here could show up on the next device to reuse this entry.
        d->acCTEI[0] = '\0';
        // Only a freed entry lowers the count: an unknown device must not wrap it below zero.
        if (g->uiDevCount > 0) {
            g->uiDevCount -= 1;
        }
    }
    g_ucChanged = 1;
    return 0;
}

int Cfg_AddUserToGroup(const char *pcGid, const char *pcUid, const char *pcRoleId, const char *pcJoinTime) {
    if (pcUid == nullptr || pcUid[0] == '\0') {
        return -1;
    }
    Guard lock(g_groupMutex);
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode(pcGid);
    if (g == nullptr) {
        return -1;
    }
    stru_NQ_GROUP_USER_NODE *pFree = nullptr;
    stru_NQ_GROUP_USER_NODE *u = FindEntry<stru_NQ_GROUP_USER_NODE>(
        &g->struUserList, [&](stru_NQ_GROUP_USER_NODE *e) { return strcmp(e->acUserId, pcUid) == 0; }, &pFree);
    // Also reached for a user marked 2, whom the flag below revives. The count stays as it is, as
    // for a known device in Cfg_AddDeviceToGroup.
    if (u != nullptr) {
        if (pcRoleId != nullptr) {
            Acc_CopyText(u->acRoleId, sizeof(u->acRoleId), pcRoleId, 32);
        }
        if (pcJoinTime != nullptr) {
            Acc_CopyText(u->acJoinTime, sizeof(u->acJoinTime), pcJoinTime, 31);
        }
        u->uiUseFlag = 1;
        g_ucChanged = 1;
        return 0;
    }
    u = pFree != nullptr ? pFree : NewEntry<stru_NQ_GROUP_USER_NODE>(&g->struUserList, false);
    if (u == nullptr) {
        return -1;
    }
    Acc_CopyText(u->acUserId, sizeof(u->acUserId), pcUid, 32);
    Acc_CopyText(u->acRoleId, sizeof(u->acRoleId), pcRoleId, 32);
    Acc_CopyText(u->acJoinTime, sizeof(u->acJoinTime), pcJoinTime, 31);
    u->uiUseFlag = 1;
    g->uiUserCount += 1;
    g_ucChanged = 1;
    // Makes sure there is an information node for the new member, as Cfg_LoadUserGroupCfg does for
    // members read from the file.
    Cfg_FindOrCreatPeerUsrInfNode(pcUid);
    CFG_LOG(QUIL_LOG_INFO, "add new usr %s to group %s", pcUid, g->acGroupId);
    return 0;
}

// Returns -1 for an unknown group, but 0 for a null or unknown device, which is simply ignored.
int Cfg_SetGroupDevOnlineStatus(const char *pcGid, const char *pcDid, uint32_t uiStatus, const char *pcOffTime) {
    Guard lock(g_groupMutex);
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode(pcGid);
    if (g == nullptr) {
        return -1;
    }
    if (pcDid == nullptr) {
        return 0;
    }
    stru_NQ_GROUP_DEV_NODE *d = FindEntry<stru_NQ_GROUP_DEV_NODE>(
        &g->struDevList, [&](stru_NQ_GROUP_DEV_NODE *e) { return e->uiUseFlag == 1 && strcmp(e->acDid, pcDid) == 0; },
        nullptr);
    if (d == nullptr) {
        return 0;
    }
    // A missing off-line time counts as unchanged, so a repeated status does not cause a save.
    // Status 1 reported again with no time returns early; the same status with a new time goes on
    // and is stored.
    bool bOffSame = pcOffTime == nullptr || pcOffTime[0] == '\0' || strcmp(pcOffTime, d->acOffLineTime) == 0;
    if (d->uiOnlineStatus == uiStatus && bOffSame) {
        return 0;
    }
    d->uiOnlineStatus = uiStatus;
    if (pcOffTime != nullptr && pcOffTime[0] != '\0') {
        Acc_CopyText(d->acOffLineTime, sizeof(d->acOffLineTime), pcOffTime, 63);
    }
    // Presence changes are saved without telling the application: the group-status callback is for the list itself.
    if (g_ucChanged == 0) {
        g_ucChanged = 2;
    }
    CFG_LOG(QUIL_LOG_INFO, "set member %s online status %u", d->acDid, uiStatus);
    return 0;
}

int Cfg_SetGroupDevJoinTime(const char *pcGid, const char *pcDid, const char *pcJoinTime) {
    Guard lock(g_groupMutex);
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode(pcGid);
    if (g == nullptr) {
        return -1;
    }
    if (pcDid == nullptr || pcJoinTime == nullptr) {
        return 0;
    }
    stru_NQ_GROUP_DEV_NODE *d = FindEntry<stru_NQ_GROUP_DEV_NODE>(
        &g->struDevList, [&](stru_NQ_GROUP_DEV_NODE *e) { return e->uiUseFlag == 1 && strcmp(e->acDid, pcDid) == 0; },
        nullptr);
    if (d != nullptr && Acc_CopyText(d->acJoinTime, sizeof(d->acJoinTime), pcJoinTime, 63)) {
        g_ucChanged = 1;
    }
    return 0;
}

// First half of a refresh: in-use items of the chosen kinds go from 1 to 2. The caller then adds
// what the new list contains, which sets those back to 1, and calls Cfg_DropStaleGroupItems with
// the same mask. With D1 and D2 stored and only D1 added again, D2 is still 2 and gets dropped.
int Cfg_ClearGroupItems(stru_NQ_GROUP_NODE *pstruGroup, uint32_t uiMask) {
    Guard lock(g_groupMutex);
    if (pstruGroup == nullptr || pstruGroup->uiUseFlag == 0) {
        return -1;
    }
    // The tag's value is not used; it only passes the entry type, which can't be learned from the
    // untyped list.
    auto mark = [](auto *pList, auto tag) {
        using T = decltype(tag);
        FOR_EACH(T, e, pList) {
            if (e->uiUseFlag == 1) {
                e->uiUseFlag = 2;
            }
        }
    };
    if (uiMask & kMaskDevices) {
        mark(&pstruGroup->struDevList, stru_NQ_GROUP_DEV_NODE{});
        // Zero until the drop step counts again: entries revived in between do not raise it, while
        // new ones do.
        pstruGroup->uiDevCount = 0;
    }
    if (uiMask & kMaskUsers) {
        mark(&pstruGroup->struUserList, stru_NQ_GROUP_USER_NODE{});
        pstruGroup->uiUserCount = 0;
    }
    if (uiMask & kMaskSubGroups) {
        mark(&pstruGroup->struSubGroupList, stru_NQ_GROUP_SUB_NODE{});
    }
    if (uiMask & kMaskRoles) {
        mark(&pstruGroup->struRoleList, stru_NQ_GROUP_ROLE_NODE{});
    }
    return 0;
}

// Second half of the refresh: items still at 2 were not confirmed, so they become free entries.
// Calling it without a preceding Cfg_ClearGroupItems drops nothing, as no item is at 2, and just
// recounts.
int Cfg_DropStaleGroupItems(stru_NQ_GROUP_NODE *pstruGroup, uint32_t uiMask) {
    Guard lock(g_groupMutex);
    if (pstruGroup == nullptr || pstruGroup->uiUseFlag == 0) {
        return -1;
    }
    if (uiMask & kMaskDevices) {
        uint32_t uiInUse = 0;
        FOR_EACH(stru_NQ_GROUP_DEV_NODE, d, &pstruGroup->struDevList) {
            if (d->uiUseFlag == 2) {
                // A device that another group of the owner still holds keeps its folder, peer and caches.
                if (!DidInOtherGroup(d->acDid, pstruGroup)) {
                    DeviceLeft(d->acDid);
                }
                d->uiUseFlag = 0;
            }
            // Read after a stale flag has been lowered, so flags 1, 2, 0, 1 give a count of 2,
            // whatever was added to the counter during the refresh.
            uiInUse += d->uiUseFlag == 1 ? 1 : 0;
        }
        pstruGroup->uiDevCount = uiInUse;
    }
    if (uiMask & kMaskUsers) {
        uint32_t uiInUse = 0;
        FOR_EACH(stru_NQ_GROUP_USER_NODE, u, &pstruGroup->struUserList) {
            if (u->uiUseFlag == 2) {
                u->uiUseFlag = 0;
            }
            uiInUse += u->uiUseFlag == 1 ? 1 : 0;
        }
        pstruGroup->uiUserCount = uiInUse;
    }
    // The freed role keeps its rights buffer, which ParseRoles relies on when it reuses the entry.
    if (uiMask & kMaskRoles) {
        FOR_EACH(stru_NQ_GROUP_ROLE_NODE, r, &pstruGroup->struRoleList) {
            if (r->uiUseFlag == 2) {
                r->uiUseFlag = 0;
            }
        }
    }
    if (uiMask & kMaskSubGroups) {
        FOR_EACH(stru_NQ_GROUP_SUB_NODE, s, &pstruGroup->struSubGroupList) {
            if (s->uiUseFlag == 2) {
                s->uiUseFlag = 0;
            }
        }
    }
    return 0;
}

stru_NQ_GROUP_ROLE_NODE *Cfg_FindGroupRoleNode(const char *pcGid, const char *pcRoleId) {
    Guard lock(g_groupMutex);
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode(pcGid);
    if (g == nullptr || pcRoleId == nullptr) {
        return nullptr;
    }
    FOR_EACH(stru_NQ_GROUP_ROLE_NODE, r, &g->struRoleList) {
        if (strcmp(r->acRoleId, pcRoleId) == 0) {
            return r;
        }
    }
    return nullptr;
}

// Empties a group for reuse: the node, its item entries and the text buffers stay allocated. The
// caller needs a pointer from the store, not a copy, because DidInOtherGroup leaves the group out
// by address.
int Cfg_ResetGroupNode(stru_NQ_GROUP_NODE *pstruGroup) {
    if (pstruGroup == nullptr) {
        return -1;
    }
    Guard lock(g_groupMutex);
    FOR_EACH(stru_NQ_GROUP_DEV_NODE, d, &pstruGroup->struDevList) {
        // Must run before the flag and id are cleared below. When Cfg_CleanGroupList resets groups
        // A and B that share device D, A's turn skips D because B still holds it, and B's turn
        // handles it, so D is dealt with once.
        if (d->uiUseFlag != 0 && d->acDid[0] != '\0' && !DidInOtherGroup(d->acDid, pstruGroup)) {
            // Milder than DeviceLeft: the configuration is given a sync state instead of being
            // unloaded, and no cleaning of cloud or local data is requested.
            DevCfgSeam_SetPeerDevSyncState(d->acDid, 4);
            PeerSeam_SetNodeNeedDelFlag(d->acDid);
            PushEvent(EVENT_MSG_DEL_AUTO_CHECK, 0, d->acDid);
        }
        d->uiUseFlag = 0;
        d->uiOnlineStatus = 0;
        d->acDid[0] = '\0';
    }
    FOR_EACH(stru_NQ_GROUP_SUB_NODE, s, &pstruGroup->struSubGroupList) {
        s->uiUseFlag = 0;
        s->acGroupId[0] = '\0';
    }
    FOR_EACH(stru_NQ_GROUP_USER_NODE, u, &pstruGroup->struUserList) {
        u->uiUseFlag = 0;
        u->acUserId[0] = '\0';
        u->acRoleId[0] = '\0';
        u->acJoinTime[0] = '\0';
    }
    FOR_EACH(stru_NQ_GROUP_ROLE_NODE, r, &pstruGroup->struRoleList) {
        r->uiUseFlag = 0;
        r->uiGroupRights = 0;
        r->acRoleId[0] = '\0';
    }
    pstruGroup->acGroupToken[0] = '\0';
    pstruGroup->acGroupName[0] = '\0';
    pstruGroup->acGroupId[0] = '\0';
    pstruGroup->acOwnerId[0] = '\0';
    pstruGroup->uiUserCount = 0;
    pstruGroup->uiSubGroupCount = 0;
    pstruGroup->uiDevCount = 0;
    pstruGroup->uiRoleCount = 0;
    // From here on searches pass over the node, and Cfg_FindAndCreatGroupNode may give it to
    // another group.
    pstruGroup->uiUseFlag = 0;
    return 0;
}

void Cfg_CleanGroupList(void) {
    Guard lock(g_groupMutex);
    FOR_EACH(stru_NQ_GROUP_NODE, g, &g_struGroups) {
        if (g->uiUseFlag != 0) {
            Cfg_ResetGroupNode(g);
        }
    }
    // Mark 1 makes the next save pass call the group-status callback, so the application learns
    // that the list is empty.
    g_ucChanged = 1;
    // With no user, that pass builds no text and writes nothing, so the former user's groupcfg.db
    // keeps its groups instead of being replaced by an empty list.
    g_acStoreUid[0] = '\0';
}

// Gives back the memory, unlike Cfg_CleanGroupList. Node pointers obtained earlier are dangling
// afterwards. No event is pushed and no peer is flagged for the devices.
void Cfg_FreeGroupList(void) {
    Guard lock(g_groupMutex);
    stru_NQ_GROUP_NODE *g = nullptr;
    while ((g = static_cast<stru_NQ_GROUP_NODE *>(Quil_list_NodeRmvHead(&g_struGroups))) != nullptr) {
        void *p = nullptr;
        while ((p = Quil_list_NodeRmvHead(&g->struDevList)) != nullptr) {
            free(p);
        }
        while ((p = Quil_list_NodeRmvHead(&g->struUserList)) != nullptr) {
            free(p);
        }
        while ((p = Quil_list_NodeRmvHead(&g->struSubGroupList)) != nullptr) {
            free(p);
        }
        stru_NQ_GROUP_ROLE_NODE *r = nullptr;
        while ((r = static_cast<stru_NQ_GROUP_ROLE_NODE *>(Quil_list_NodeRmvHead(&g->struRoleList))) != nullptr) {
            // The role owns its rights buffer, so the buffer goes before the node that holds the
            // pointer.
            free(r->pcDevRights);
            free(r);
        }
        free(g->pcGroupDesc);
        free(g);
    }
    // Nothing is left to save: a remaining mark would make the next pass act on an empty store.
    g_ucChanged = 0;
    g_ucListSynced = 0;
    g_uiSyncTime = 0;
    g_acStoreUid[0] = '\0';
}

void Cfg_ExpireGroupSync_Impl(int iForce) {
    Guard lock(g_groupMutex);
    int64_t llNow = Quil_Time();
    // With a sync time of 1000, a call at 4599 sees an age of 3599 and returns, and one at 4600
    // expires the list. The signed 64-bit difference goes negative if the clock was set back,
    // which counts as fresh instead of wrapping to a huge age.
    if (iForce == 0 && llNow - static_cast<int64_t>(g_uiSyncTime) < kExpireS) {
        return;
    }
    g_ucListSynced = 0;
    FOR_EACH(stru_NQ_GROUP_NODE, g, &g_struGroups) { g->uiInfSyncFlag = 0; }
    // Saves the cleared flags without a callback. Building that text also sets g_uiSyncTime to the
    // current time, so the next unforced expiry counts from there.
    g_ucChanged = 2;
}

// Visits free entries too; the callback has to look at the two in-use fields of the view. It runs
// with the lock held and may call other functions of the store on the same thread, but a slow
// callback blocks the other threads.
int Acc_ForEachGroupDevice(PFUN_CFG_GROUP_DEV_VISIT pfunVisit, void *pvUser) {
    if (pfunVisit == nullptr) {
        return -1;
    }
    int iGroups = 0;
    Cfg_GroupLock();
    FOR_EACH(stru_NQ_GROUP_NODE, g, Cfg_GroupList()) {
        // Counts the nodes in the list, including free ones, so the result can be higher than the
        // number of groups in use.
        ++iGroups;
        FOR_EACH(stru_NQ_GROUP_DEV_NODE, d, &g->struDevList) {
            // The view points into the entries instead of copying them, so a visitor that needs a
            // text after the walk has to copy it.
            stru_CFG_GROUP_DEV_VIEW v = {g->acGroupId,
                                         d->acDid,
                                         d->acDevSecret,
                                         d->acCTEI,
                                         static_cast<uint8_t>(d->uiOnlineStatus),
                                         static_cast<uint8_t>(g->uiUseFlag == 1 ? 1 : 0),
                                         static_cast<uint8_t>(d->uiUseFlag == 1 ? 1 : 0),
                                         g->acOwnerId};
            pfunVisit(&v, pvUser);
        }
    }
    Cfg_GroupUnlock();
    return iGroups;
}

int Cfg_SetGroupSyncFlag(const char *pcGid, int iFlag) {
    Guard lock(g_groupMutex);
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode(pcGid);
    // A flag that is already 0 returns -1 like an unknown group, and no save is asked for.
    if (g == nullptr || g->uiInfSyncFlag == 0) {
        return -1;
    }
    g->uiInfSyncFlag = 0;
    if (g_ucChanged == 0) {
        g_ucChanged = 2;
    }
    CFG_LOG(QUIL_LOG_INFO, "set group %s syncflag %d", g->acGroupId, iFlag);
    return 0;
}

// Merges the text into the store: groups and items already there stay, and those the text names
// are added or updated. Returns -1 if it is not a JSON object, before anything in the store has
// changed.
int Cfg_ParseGroupInfItem(const char *pcText, uint32_t uiLen) {
    ST_KESTA_JSON *r = pcText != nullptr ? Kesta_Json_ParseWithLength(pcText, uiLen) : nullptr;
    if (r == nullptr || Kesta_Json_GetType(r) != KESTA_JSON_OBJECT) {
        Kesta_Json_Delete(r);
        return -1;
    }
    Guard lock(g_groupMutex);
    // Can raise the flag but not lower it: a value other than 1 leaves the flag as it is.
    if (Acc_JsonInt(r, "syncflag") == 1) {
        g_ucListSynced = 1;
    }
    // Carries the list's age over a restart, so the expiry goes on from the last save instead of
    // starting anew.
    g_uiSyncTime = static_cast<uint32_t>(Acc_JsonInt(r, "synctime"));
    ST_KESTA_JSON *pstruList = Kesta_Json_GetObjectItem(r, "grplist");
    int n = Kesta_Json_GetType(pstruList) == KESTA_JSON_ARRAY ? Kesta_Json_GetArraySize(pstruList) : 0;
    for (int i = 0; i < n; ++i) {
        ST_KESTA_JSON *e = Kesta_Json_GetArrayItem(pstruList, i);
        const char *pcGid = Acc_JsonText(e, "grpid");
        if (pcGid[0] == '\0') {
            continue;
        }
        char acToken[36] = {0};
        Acc_ReadSecret(acToken, sizeof(acToken), Acc_JsonText(e, "gtoken"), 32);
        stru_NQ_GROUP_NODE *g = Cfg_FindAndCreatGroupNode(pcGid, acToken, 0);
        if (g == nullptr) {
            continue;
        }
        g->uiInfSyncFlag = static_cast<uint32_t>(Acc_JsonInt(e, "syncflag"));
        // A saved 2 is read as 0, the value Cfg_ExpireGroupSync_Impl gives to groups that have to
        // be synced again.
        if (g->uiInfSyncFlag == 2) {
            g->uiInfSyncFlag = 0;
        }
        // The counts come from the file and not from the arrays, whose parsers skip repeated or
        // refused items. Cfg_DropStaleGroupItems later replaces the device and user counts with
        // real ones.
        g->uiDevCount = static_cast<uint32_t>(Acc_JsonInt(e, "devnum"));
        g->uiSubGroupCount = static_cast<uint32_t>(Acc_JsonInt(e, "songrpnum"));
        g->uiUserCount = static_cast<uint32_t>(Acc_JsonInt(e, "usrnum"));
        Acc_CopyText(g->acParentGroupId, sizeof(g->acParentGroupId), Acc_JsonText(e, "parentgrpid"), 32);
        Acc_CopyText(g->acGroupName, sizeof(g->acGroupName), Acc_JsonText(e, "grpname"), 67);
        const char *pcDesc = Acc_JsonText(e, "grpdesc");
        if (pcDesc[0] != '\0') {
            if (g->pcGroupDesc == nullptr) {
                g->pcGroupDesc = static_cast<char *>(Quil_MallocClr(kDescSize));
            }
            if (g->pcGroupDesc != nullptr) {
                Acc_CopyText(g->pcGroupDesc, kDescSize, pcDesc, kDescSize - 1);
            }
        }
        Acc_CopyText(g->acOwnerId, sizeof(g->acOwnerId), Acc_JsonText(e, "ownerid"), 32);
        ParseUsers(g, Kesta_Json_GetObjectItem(e, "usrlist"));
        ParseDevices(g, Kesta_Json_GetObjectItem(e, "devlist"));
        ParseRoles(g, Kesta_Json_GetObjectItem(e, "rolelist"));
        ParseSubGroups(g, Kesta_Json_GetObjectItem(e, "songrplist"));
        CFG_LOG(QUIL_LOG_INFO, "load grp %s dev num %u usrnum %u rolenum %u ", g->acGroupId, g->uiDevCount,
                g->uiUserCount, g->uiRoleCount);
    }
    Kesta_Json_Delete(r);
    return 0;
}

// Does not empty the store first. Groups of an earlier user must be gone before this call, or they
// would be saved into the new user's folder. A file that is missing or does not parse still
// returns 0; -1 means the path could not be built.
int Cfg_LoadUserGroupCfg(const char *pcUserId) {
    if (pcUserId == nullptr || pcUserId[0] == '\0') {
        return 0;
    }
    char acOwner[64] = {0};
    Cfg_GetOwnerUserId(acOwner, sizeof(acOwner));
    char acName[CFG_MD5_NAME_LEN] = {0};
    Cfg_GetUsrMd5Name(pcUserId, acName);
    char acPath[CFG_PATH_LEN];
    if (Acc_FilePath(acPath, sizeof(acPath), acName, "groupcfg.db") != 0) {
        return -1;
    }
    char *pcText = nullptr;
    // Read before the lock is taken, so other threads do not wait for the disk.
    int iLen = Quil_FileLoad(acPath, &pcText);
    Guard lock(g_groupMutex);
    // Set even when there is no file yet, so the first save knows which folder to create it in.
    Acc_CopyText(g_acStoreUid, sizeof(g_acStoreUid), pcUserId, 35);
    if (iLen > 0) {
        CFG_LOG(QUIL_LOG_INFO, "load user %s group file", pcUserId);
        Cfg_ParseGroupInfItem(pcText, static_cast<uint32_t>(iLen));
        memset(pcText, 0, static_cast<size_t>(iLen));
    }
    free(pcText);
    // Runs after the whole file has been parsed and covers the groups in use, giving their devices
    // and users the nodes kept outside this store.
    FOR_EACH(stru_NQ_GROUP_NODE, g, &g_struGroups) {
        if (g->uiUseFlag == 0) {
            continue;
        }
        FOR_EACH(stru_NQ_GROUP_DEV_NODE, d, &g->struDevList) {
            if (d->uiUseFlag != 0) {
                LoadDeviceNode(g->acGroupId, d, true);
            }
        }
        FOR_EACH(stru_NQ_GROUP_USER_NODE, u, &g->struUserList) {
            if (u->uiUseFlag != 0) {
                Cfg_FindOrCreatPeerUsrInfNode(u->acUserId);
            }
        }
        // The owner's own user id gets no peer node here; another user who owns the group does.
        if (g->acOwnerId[0] != '\0' && strcmp(g->acOwnerId, acOwner) != 0) {
            Cfg_FindOrCreatPeerUsrInfNode(g->acOwnerId);
        }
    }
    return 0;
}

// Returns a tree that the caller must delete or attach, or null if any part could not be added. A
// partial tree is not returned, because saving it would replace a complete file with one that
// lacks items.
ST_KESTA_JSON *Cfg_BuildGroupInfJson(const stru_NQ_GROUP_NODE *g) {
    if (g == nullptr) {
        return nullptr;
    }
    Guard lock(g_groupMutex);
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    if (o == nullptr) {
        return nullptr;
    }
    int e = 0;
    e |= Acc_JsonAddNum(o, "syncflag", g->uiInfSyncFlag);
    if (g->acGroupId[0] != '\0') {
        e |= Acc_JsonAddText(o, "grpid", g->acGroupId);
    }
    if (g->acParentGroupId[0] != '\0') {
        e |= Acc_JsonAddText(o, "parentgrpid", g->acParentGroupId);
    }
    if (g->acGroupName[0] != '\0') {
        e |= Acc_JsonAddText(o, "grpname", g->acGroupName);
    }
    if (g->pcGroupDesc != nullptr) {
        e |= Acc_JsonAddText(o, "grpdesc", g->pcGroupDesc);
    }
    if (g->acGroupToken[0] != '\0') {
        e |= Acc_JsonAddSecret(o, "gtoken", g->acGroupToken);
    }
    if (g->acOwnerId[0] != '\0') {
        e |= Acc_JsonAddText(o, "ownerid", g->acOwnerId);
    }
    stru_QUIL_LIST *pList = nullptr;
    // The count decides whether the list is written at all: with a count of 0 even entries in use
    // are left out. Changes to a flag must therefore keep the count in step.
    if (g->uiDevCount != 0) {
        e |= Acc_JsonAddNum(o, "devnum", g->uiDevCount);
        ST_KESTA_JSON *a = NewArrayIn(o, "devlist");
        e |= a == nullptr;
        // The cast is there because ListWalk takes a non-const list, while the group comes in as
        // const.
        pList = const_cast<stru_QUIL_LIST *>(&g->struDevList);
        FOR_EACH(stru_NQ_GROUP_DEV_NODE, d, pList) {
            // Entries at 2 are written as well, so a save during a refresh keeps items that are
            // not yet confirmed.
            if (d->uiUseFlag == 0 || a == nullptr) {
                continue;
            }
            ST_KESTA_JSON *x = NewObjectIn(a);
            e |= x == nullptr;
            e |= Acc_JsonAddSecret(x, "devsecret", d->acDevSecret);
            e |= Acc_JsonAddText(x, "memberid", d->acDid);
            e |= Acc_JsonAddText(x, "CTEI", d->acCTEI);
            e |= Acc_JsonAddNum(x, "onlinestatus", d->uiOnlineStatus);
            if (d->acJoinTime[0] != '\0') {
                e |= Acc_JsonAddText(x, "jt", d->acJoinTime);
            }
            if (d->acOffLineTime[0] != '\0') {
                e |= Acc_JsonAddText(x, "OffLineTime", d->acOffLineTime);
            }
        }
    }
    if (g->uiUserCount != 0) {
        e |= Acc_JsonAddNum(o, "usrnum", g->uiUserCount);
        ST_KESTA_JSON *a = NewArrayIn(o, "usrlist");
        e |= a == nullptr;
        pList = const_cast<stru_QUIL_LIST *>(&g->struUserList);
        FOR_EACH(stru_NQ_GROUP_USER_NODE, u, pList) {
            if (u->uiUseFlag == 0 || a == nullptr) {
                continue;
            }
            ST_KESTA_JSON *x = NewObjectIn(a);
            e |= x == nullptr;
            e |= Acc_JsonAddText(x, "memberid", u->acUserId);
            e |= Acc_JsonAddText(x, "roleid", u->acRoleId);
            e |= Acc_JsonAddText(x, "jt", u->acJoinTime);
        }
    }
    if (g->uiRoleCount != 0) {
        e |= Acc_JsonAddNum(o, "rolenum", g->uiRoleCount);
        ST_KESTA_JSON *a = NewArrayIn(o, "rolelist");
        e |= a == nullptr;
        pList = const_cast<stru_QUIL_LIST *>(&g->struRoleList);
        FOR_EACH(stru_NQ_GROUP_ROLE_NODE, r, pList) {
            if (r->uiUseFlag == 0 || a == nullptr) {
                continue;
            }
            ST_KESTA_JSON *x = NewObjectIn(a);
            e |= x == nullptr;
            e |= Acc_JsonAddText(x, "roleid", r->acRoleId);
            if (r->pcDevRights != nullptr) {
                e |= Acc_JsonAddText(x, "devrights", r->pcDevRights);
            }
            e |= Acc_JsonAddNum(x, "grouprights", r->uiGroupRights);
        }
    }
    if (g->uiSubGroupCount != 0) {
        e |= Acc_JsonAddNum(o, "songrpnum", g->uiSubGroupCount);
        ST_KESTA_JSON *a = NewArrayIn(o, "songrplist");
        e |= a == nullptr;
        pList = const_cast<stru_QUIL_LIST *>(&g->struSubGroupList);
        FOR_EACH(stru_NQ_GROUP_SUB_NODE, s, pList) {
            if (s->uiUseFlag == 0 || a == nullptr) {
                continue;
            }
            ST_KESTA_JSON *x = NewObjectIn(a);
            e |= x == nullptr;
            e |= Acc_JsonAddText(x, "grpid", s->acGroupId);
        }
    }
    // Errors were collected in e along the way; deleting the top object also frees the arrays and
    // items attached to it.
    if (e != 0) {
        Kesta_Json_Delete(o);
        return nullptr;
    }
    return o;
}

// Builds the whole file, or returns null if a single group fails. The caller releases the text
// with Kesta_Json_DePrint.
char *Cfg_BuildGroupCfgJson(int64_t llNow) {
    Guard lock(g_groupMutex);
    ST_KESTA_JSON *r = Kesta_Json_CreateObject();
    ST_KESTA_JSON *a = r != nullptr ? NewArrayIn(r, "grplist") : nullptr;
    int e = a == nullptr;
    FOR_EACH(stru_NQ_GROUP_NODE, g, &g_struGroups) {
        if (g->uiUseFlag == 0 || a == nullptr) {
            continue;
        }
        ST_KESTA_JSON *x = Cfg_BuildGroupInfJson(g);
        // An object that was not taken by the array still belongs to this function and is deleted
        // here. The error is kept so that the text is not printed without that group.
        if (x == nullptr || Kesta_Json_AddItemToArray(a, x) != 0) {
            Kesta_Json_Delete(x);
            e = 1;
        }
    }
    e |= Acc_JsonAddNum(r, "syncflag", g_ucListSynced);
    // A double holds any 32-bit value exactly, so the time survives the conversion.
    e |= Acc_JsonAddNum(r, "synctime", static_cast<double>(static_cast<uint32_t>(llNow)));
    char *pcText = e == 0 ? Kesta_Json_Print(r) : nullptr;
    Kesta_Json_Delete(r);
    // Moves only when there is a text, so a failed build does not make the list look freshly
    // synced.
    if (pcText != nullptr) {
        g_uiSyncTime = static_cast<uint32_t>(llNow);
    }
    return pcText;
}

// The periodic save pass. It takes the mark, tells the application if needed, builds the text
// under the lock and writes the file after releasing it. A failure leaves a mark behind, so
// calling it again retries.
int Cfg_SaveUserCfg(void) {
    uint8_t ucMark = Cfg_GroupChangedMark();
    if (ucMark == 0 && Cfg_OrderOrBehaviourMarked() == 0) {
        return 0;
    }
    int iRet = 0;
    if (ucMark != 0) {
        if (ucMark == 1) {
            stru_ACC_CALLBACKS struCb;
            Acc_GetCallbacks(&struCb);
            // Called without the group mutex held by this function, so the application can read
            // the groups, even from another thread, without a deadlock.
            if (struCb.pfunGroupStatus != nullptr) {
                struCb.pfunGroupStatus();
            }
        }
        char acUid[36] = {0};
        char *pcText = nullptr;
        {
            // The text and the user it belongs to are taken together, so a user change can't slip between them.
            Guard lock(g_groupMutex);
            // If another thread has set a different mark since it was read, that mark stays. For
            // example, a 1 that arrives during a pass for 2 is kept, and the next pass makes the
            // callback. A change with the same mark is already in the text built below.
            if (g_ucChanged == ucMark) {
                g_ucChanged = 0;
            }
            memcpy(acUid, g_acStoreUid, sizeof(acUid));
            if (acUid[0] != '\0') {
                pcText = Cfg_BuildGroupCfgJson(Quil_Time());
                if (pcText == nullptr) {
                    // The callback has already run for this change, so the retry is marked 2 and
                    // not 1.
                    g_ucChanged = 2;
                }
            }
        }
        if (pcText != nullptr) {
            char acName[CFG_MD5_NAME_LEN] = {0};
            Cfg_GetUsrMd5Name(acUid, acName);
            char acPath[CFG_PATH_LEN];
            int iSave = -1;
            // The folder is made before the file path is built in the same buffer. If a step fails
            // the rest are skipped and iSave stays -1. Mode 0700 gives access to the folder's
            // owner alone.
            if (Acc_FilePath(acPath, sizeof(acPath), acName, nullptr) == 0 && Quil_DirMake(acPath, 0700) == 0 &&
                Acc_FilePath(acPath, sizeof(acPath), acName, "groupcfg.db") == 0) {
                iSave = Quil_FileSave(acPath, pcText, static_cast<uint32_t>(strlen(pcText)));
            }
            Kesta_Json_DePrint(pcText);
            if (iSave != 0) {
                CFG_LOG(QUIL_LOG_ERR, "save groupcfg.db of %s failed, kept for the next pass", acUid);
                Guard lock(g_groupMutex);
                // A mark set by another thread during the write is left alone, since it leads to a
                // save anyway and a 1 also carries the callback.
                if (g_ucChanged == 0) {
                    g_ucChanged = 2;
                }
                iRet = -1;
            }
        }
    }
    // Runs even when the group file failed, so one failure does not hold back the other data;
    // either one makes the result -1.
    if (Cfg_SaveOrderAndBehaviour(nullptr) != 0) {
        iRet = -1;
    }
    return iRet;
}
