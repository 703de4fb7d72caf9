// Groups, roles and members: the requests that change them on the platform and what each answer does to the local
// group store.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "accsvc/accsvc.h"
#include "transport/nq_core.h"

namespace {

// Sends the account's requests on groups, roles and members and applies the answers to the group
// store. The public functions take a request node, put into it the ids and texts the answer will
// need, and go through SendReq. An answer finds its node by request id, runs its store step, calls
// back and ends in Finish, which frees message, text and node. That order matters: steps and
// callbacks still read from message and node. Nothing is changed locally when a request is sent,
// only when its answer arrives.
constexpr size_t kRightsSize = 2048;
// The one answer code after which leaving a group keeps it in the local store; see StepSelfExit.
constexpr int kCodeKeepGroup = 5017;

// Ends an answer: the callback has been called; the node's heap text and the node go back.
void Finish(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg, stru_NQ_USR_REQ_NODE *n, int iCode) {
    Kesta_Json_Delete(pstruMsg);
    // The text comes from HeapCopy and belongs to the node until here. It is freed and the pointer
    // cleared before the node is released, so a later user of the node cannot free it again. A
    // null text is fine for free.
    free(n->pcReqText);
    n->pcReqText = nullptr;
    NQ_ReleaseUsrReqNode(n);
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %d ", uiReqId, iCode);
}

// The group-id requests take a node with the group id; -1 for an id that can't name a group of the store.
stru_NQ_USR_REQ_NODE *TakeGroupNode(uint32_t uiReqId, const char *pcGid) {
    // The check comes before the node is taken, so a refusal has nothing to release; SendReq turns
    // the nullptr into -1.
    if (!AccSvc_IdOk(QUIL_ID_GROUP, pcGid)) {
        ACCSVC_LOG(QUIL_LOG_ERR, "diza %u refused a group id that is not one", uiReqId);
        return nullptr;
    }
    stru_NQ_USR_REQ_NODE *n = NQ_AllocUsrReqNode(uiReqId);
    if (n != nullptr) {
        Acc_CopyText(n->acGroupId, sizeof(n->acGroupId), pcGid, 32);
    }
    return n;
}

// A null text stays null, which keeps "not given" apart from an empty text. The copy is owned by
// the request node.
char *HeapCopy(const char *pcText) { return pcText != nullptr ? strdup(pcText) : nullptr; }

// ---- answers ----

int RecvCreateGroup(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    // Has its own handler because its callback carries the new group's id and token, which the
    // common one cannot.
    stru_NQ_USR_REQ_NODE *n = Acc_RspNode(uiReqId, pstruMsg);
    if (n == nullptr) {
        return 0;
    }
    int iCode = AccSvc_Code(pstruMsg, -1);
    const char *pcGid = nullptr;
    const char *pcToken = nullptr;
    if (iCode == 0) {
        ST_KESTA_JSON *b = AccSvc_Body(pstruMsg);
        pcGid = AccSvc_TextOrNull(b, "GID");
        pcToken = AccSvc_TextOrNull(b, "GToken");
        // An unusable id only skips the store step. The callback below still gets the id, the
        // token and code 0.
        if (AccSvc_IdOk(QUIL_ID_GROUP, pcGid)) {
            AccSvcGroupLock lock;
            if (Cfg_FindAndCreatGroupNode(pcGid, pcToken != nullptr ? pcToken : "", 1) != nullptr) {
                // Name and description come from the request node, where WithNames put them; only
                // id and token are taken from the answer.
                Cfg_SetGroupNameInf(pcGid, n->acGroupName, n->pcReqText);
            }
        } else {
            ACCSVC_LOG(QUIL_LOG_ERR, "diza %u new group has no usable id", uiReqId);
        }
    }
    stru_ACCOUNT_CALLBACKS cb;
    Account_GetCallbacks(&cb);
    if (cb.pfunGroupCreated != nullptr) {
        // Both texts are null on a failed answer. On success they come from the message that
        // Finish deletes next, so the callback must copy what it keeps.
        cb.pfunGroupCreated(uiReqId, iCode == 0 ? pcGid : nullptr, iCode == 0 ? pcToken : nullptr, iCode);
    }
    Finish(uiReqId, pstruMsg, n, iCode);
    return 0;
}

// Answers that report through the common callback after their store step (run only on code 0 unless said).
using StoreStep = void (*)(stru_NQ_USR_REQ_NODE *n, int iCode);

// Shared path of the answers that have only a code to report. The step runs for each code and has
// to test it itself, and it runs before the callback, so the caller is told after the store has
// changed.
int RecvCommon(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg, StoreStep pfunStep) {
    stru_NQ_USR_REQ_NODE *n = Acc_RspNode(uiReqId, pstruMsg);
    if (n == nullptr) {
        return 0;
    }
    int iCode = AccSvc_Code(pstruMsg, -1);
    pfunStep(n, iCode);
    Acc_CallCommonRsp(uiReqId, iCode);
    Finish(uiReqId, pstruMsg, n, iCode);
    return 0;
}

void StepSetGroupInf(stru_NQ_USR_REQ_NODE *n, int iCode) {
    if (iCode == 0) {
        Cfg_SetGroupNameInf(n->acGroupId, n->acGroupName, n->pcReqText);
    }
}

// Updates the role if the group has it, otherwise fills an unused entry, and adds a new entry only
// when there is neither. The rights come from the request, kept in the node.
void StepModifyRole(stru_NQ_USR_REQ_NODE *n, int iCode) {
    if (iCode != 0) {
        return;
    }
    AccSvcGroupLock lock;
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode(n->acGroupId);
    if (g == nullptr) {
        return;
    }
    const char *pcRights = n->pcReqText != nullptr ? n->pcReqText : "";
    stru_NQ_GROUP_ROLE_NODE *pFound = nullptr;
    stru_NQ_GROUP_ROLE_NODE *pFree = nullptr;
    // The search ends at a match, but until then each unused entry overwrites pFree, so the last
    // one wins. With entries free, R1, free, a change of R1 takes the second entry, while a new
    // role R2 takes the third.
    AccSvc_EachEntry<stru_NQ_GROUP_ROLE_NODE>(&g->struRoleList, [&](stru_NQ_GROUP_ROLE_NODE *r) {
        if (pFound != nullptr) {
            return;
        }
        if (r->uiUseFlag != 0 && strcmp(r->acRoleId, n->acRoleId) == 0) {
            pFound = r;
        } else if (r->uiUseFlag == 0) {
            pFree = r;
        }
    });
    stru_NQ_GROUP_ROLE_NODE *r = pFound != nullptr ? pFound : pFree;
    if (r == nullptr) {
        char *pcBuf = static_cast<char *>(Quil_MallocClr(kRightsSize));
        r = static_cast<stru_NQ_GROUP_ROLE_NODE *>(Quil_MallocClr(sizeof(stru_NQ_GROUP_ROLE_NODE)));
        // Either allocation may have failed, so both are freed before giving up; free accepts the
        // null one. The list is still untouched at this point.
        if (pcBuf == nullptr || r == nullptr) {
            free(pcBuf);
            free(r);
            return;
        }
        r->pcDevRights = pcBuf;
        Quil_list_NodeInit(&r->struNode, r);
        Quil_List_NodeAddTail(&g->struRoleList, &r->struNode);
    }
    // Reused entries normally bring their buffer along, since deleting a role only empties it. One
    // without a buffer gets it here, and if that fails the role is still stored, without device
    // rights.
    if (r->pcDevRights == nullptr) {
        r->pcDevRights = static_cast<char *>(Quil_MallocClr(kRightsSize));
    }
    if (r->pcDevRights != nullptr) {
        // Rights longer than 2047 characters do not fit; the last byte is kept for the terminator.
        Acc_CopyText(r->pcDevRights, kRightsSize, pcRights, kRightsSize - 1);
    }
    r->uiGroupRights = n->uiGroupRight;
    // Id, use flag and count change only for a new role. An update must not raise the count again.
    if (pFound == nullptr) {
        Acc_CopyText(r->acRoleId, sizeof(r->acRoleId), n->acRoleId, 32);
        r->uiUseFlag = 1;
        g->uiRoleCount += 1;
        ACCSVC_LOG(QUIL_LOG_INFO, "add new role %s to group %s", r->acRoleId, g->acGroupId);
    }
    Cfg_SetGroupChanged(1);
}

// Empties the entry but leaves it in the list with its rights buffer, so that StepModifyRole can
// use it again.
void StepDeleteRole(stru_NQ_USR_REQ_NODE *n, int iCode) {
    if (iCode != 0) {
        return;
    }
    AccSvcGroupLock lock;
    stru_NQ_GROUP_ROLE_NODE *r = Cfg_FindGroupRoleNode(n->acGroupId, n->acRoleId);
    if (r == nullptr) {
        return;
    }
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode(n->acGroupId);
    if (r->pcDevRights != nullptr) {
        r->pcDevRights[0] = '\0';
    }
    // Has to run before the use flag is cleared, as the flag decides whether the entry was
    // counted. The test for more than 0 keeps the unsigned count from wrapping.
    if (r->uiUseFlag != 0 && g != nullptr && g->uiRoleCount > 0) {
        g->uiRoleCount -= 1;
    }
    r->acRoleId[0] = '\0';
    r->uiGroupRights = 0;
    r->uiUseFlag = 0;
    Cfg_SetGroupChanged(1);
}

void StepAddUser(stru_NQ_USR_REQ_NODE *n, int iCode) {
    if (iCode == 0) {
        // The members are fetched again with the group's information (changed mark 2, no group callback).
        Cfg_SetGroupSyncFlag(n->acGroupId, 0);
    }
}

// Clears the member's entries in place; they stay in the list with use flag 0.
void StepRemoveUser(stru_NQ_USR_REQ_NODE *n, int iCode) {
    if (iCode != 0) {
        return;
    }
    AccSvcGroupLock lock;
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode(n->acGroupId);
    if (g == nullptr) {
        return;
    }
    // Does not stop at the first match: if the user is listed twice, both entries are cleared and
    // the count falls by two. The changed mark below is set even if no entry matched.
    AccSvc_EachEntry<stru_NQ_GROUP_USER_NODE>(&g->struUserList, [&](stru_NQ_GROUP_USER_NODE *u) {
        if (u->uiUseFlag == 1 && strcmp(u->acUserId, n->acMemberUid) == 0) {
            u->uiUseFlag = 0;
            u->acUserId[0] = '\0';
            u->acRoleId[0] = '\0';
            u->acJoinTime[0] = '\0';
            if (g->uiUserCount > 0) {
                g->uiUserCount -= 1;
            }
        }
    });
    Cfg_SetGroupChanged(1);
    ACCSVC_LOG(QUIL_LOG_INFO, "rmv peer usr %s from group %s", n->acMemberUid, n->acGroupId);
}

// The answer brings only a code, so member and new role are taken from what the request kept in
// the node.
void StepChangeRoleId(stru_NQ_USR_REQ_NODE *n, int iCode) {
    if (iCode == 0) {
        Cfg_SetGroupUsrRoleId(n->acGroupId, n->acMemberUid, n->acRoleId);
    }
}

void StepSelfJoin(stru_NQ_USR_REQ_NODE *n, int iCode) {
    if (iCode == 0) {
        // A new group has no information yet: the configuration task asks for it.
        Cfg_FindAndCreatGroupNode(n->acGroupId, "", 1);
    }
}

// Unlike the other steps it does not ask for code 0: each code but 5017 resets the local group, so
// a failed exit with, say, code -1 also removes it here.
void StepSelfExit(stru_NQ_USR_REQ_NODE *n, int iCode) {
    if (iCode == kCodeKeepGroup) {
        return;
    }
    AccSvcGroupLock lock;
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode(n->acGroupId);
    if (g != nullptr) {
        Cfg_ResetGroupNode(g);
        Cfg_SetGroupChanged(1);
    }
}

// A response handler has no parameter for the step, so each step gets a small function of its own
// that passes it to RecvCommon.
#define RECV(name, step) \
    int name(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) { return RecvCommon(uiReqId, pstruMsg, step); }
RECV(RecvSetGroupInf, StepSetGroupInf)
RECV(RecvModifyRole, StepModifyRole)
RECV(RecvDeleteRole, StepDeleteRole)
RECV(RecvAddUser, StepAddUser)
RECV(RecvRemoveUser, StepRemoveUser)
RECV(RecvChangeRoleId, StepChangeRoleId)
RECV(RecvSelfJoin, StepSelfJoin)
RECV(RecvSelfExit, StepSelfExit)
#undef RECV

void AddAuthIds(ST_KESTA_JSON *b) {
    // Both buffers are one byte longer than the id and start zeroed, so they hold empty texts if
    // nothing is written.
    char acCompany[NQ_AUTH_ID_LEN + 1] = {0};
    char acApp[NQ_AUTH_ID_LEN + 1] = {0};
    NqCore_GetAuthInfo(acCompany, sizeof(acCompany), acApp, sizeof(acApp));
    Acc_JsonAddText(b, "CompanyID", acCompany);
    Acc_JsonAddText(b, "AppID", acApp);
}

using Member = std::pair<const char *, const char *>;

// Sends one 37xx request of a taken node (NULL: not sent, -1): the text members in order, then what fill adds.
template <typename F>
int SendReq(uint32_t uiReqId, stru_NQ_USR_REQ_NODE *n, uint8_t ucCmd, PFUN_TRAS_RSP_CB pfunCb,
            std::initializer_list<Member> texts, F fill) {
    // Lets callers nest the node helpers straight into the call. The test comes before the
    // envelope is built, so on -1 there is nothing to delete.
    if (n == nullptr) {
        return -1;
    }
    ST_KESTA_JSON *e = Acc_ReqEnvelope(0x37, ucCmd, uiReqId);
    ST_KESTA_JSON *b = Acc_ReqBody(e);
    for (const Member &m : texts) {
        Acc_JsonAddText(b, m.first, m.second);
    }
    // fill runs inside this call, which is why the callers' lambdas may capture their parameters
    // by reference.
    fill(b);
    return AccSvc_SendUsr(uiReqId, e, 0x37, ucCmd, pfunCb, n);
}
// For requests whose body is text members only; passes a fill that adds nothing.
int SendReq(uint32_t uiReqId, stru_NQ_USR_REQ_NODE *n, uint8_t ucCmd, PFUN_TRAS_RSP_CB pfunCb,
            std::initializer_list<Member> texts) {
    return SendReq(uiReqId, n, ucCmd, pfunCb, texts, [](ST_KESTA_JSON *) {});
}

// Keeps the name and a copy of the description for the answer.
stru_NQ_USR_REQ_NODE *WithNames(stru_NQ_USR_REQ_NODE *n, const char *pcName, const char *pcDesc) {
    // A null node is passed through untouched, so a refused id or a failed allocation reaches
    // SendReq as it is.
    if (n != nullptr) {
        Acc_CopyText(n->acGroupName, sizeof(n->acGroupName), pcName, 64);
        n->pcReqText = HeapCopy(pcDesc);
    }
    return n;
}

// Callers pass "" for the part their request does not use, such as the user id in the role
// requests.
stru_NQ_USR_REQ_NODE *WithMember(stru_NQ_USR_REQ_NODE *n, const char *pcUid, const char *pcRoleId) {
    if (n != nullptr) {
        Acc_CopyText(n->acMemberUid, sizeof(n->acMemberUid), pcUid, 32);
        Acc_CopyText(n->acRoleId, sizeof(n->acRoleId), pcRoleId, 32);
    }
    return n;
}

// Keeps a null pointer away from %s in the log lines.
const char *Or(const char *p) { return p != nullptr ? p : ""; }

// The account type picks the form of the request: type 2 sends AccountType 2 and the text as
// Account, while type 0 sends the same text as UID with no type. The account is not kept in the
// node, since StepAddUser needs only the group id.
int AddUser(uint32_t uiReqId, const char *pcGid, const char *pcAccount, uint32_t uiType, const char *pcRoleId) {
    return SendReq(uiReqId, TakeGroupNode(uiReqId, pcGid), 0x20, RecvAddUser, {{"GID", pcGid}, {"RoleID", pcRoleId}},
                   [&](ST_KESTA_JSON *b) {
                       AddAuthIds(b);
                       if (uiType != 0) {
                           Acc_JsonAddNum(b, "AccountType", uiType);
                           Acc_JsonAddText(b, "Account", pcAccount);
                       } else {
                           Acc_JsonAddText(b, "UID", pcAccount);
                       }
                   });
}

}  // namespace

// Takes its node directly instead of through TakeGroupNode, because the new group's id is not
// known until the answer.
int NQ_CreateNewGroup(uint32_t uiReqId, const char *pcParentGid, const char *pcName, const char *pcDesc) {
    int iRet = SendReq(uiReqId, WithNames(NQ_AllocUsrReqNode(uiReqId), pcName, pcDesc), 0x1C, RecvCreateGroup,
                       {{"Name", pcName}, {"ParentGID", pcParentGid}, {"GroupDes", pcDesc}});
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u creat new group iRet %d", uiReqId, iRet);
    return iRet;
}

// Name and description are kept as well as sent, because the store is changed only when the
// platform has accepted them.
int NQ_UserSetGroupInf(uint32_t uiReqId, const char *pcGid, const char *pcName, const char *pcDesc) {
    int iRet = SendReq(uiReqId, WithNames(TakeGroupNode(uiReqId, pcGid), pcName, pcDesc), 0x56, RecvSetGroupInf,
                       {{"GID", pcGid}, {"Name", pcName}, {"Desc", pcDesc}});
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u creat new group iRet %d", uiReqId, iRet);
    return iRet;
}

int NQ_UserCreatOrModifyRoleInf(uint32_t uiReqId, const char *pcGid, const char *pcRoleId, uint32_t uiGroupRight,
                                const char *pcDevRights) {
    stru_NQ_USR_REQ_NODE *n = WithMember(TakeGroupNode(uiReqId, pcGid), "", pcRoleId);
    if (n != nullptr) {
        // The rights text is kept as given, whether or not it parses as JSON below; this is the
        // text StepModifyRole writes into the role.
        n->pcReqText = HeapCopy(pcDevRights);
        n->uiGroupRight = uiGroupRight;
    }
    int iRet = SendReq(uiReqId, n, 0x2C, RecvModifyRole, {}, [&](ST_KESTA_JSON *b) {
        Acc_JsonAddNum(b, "SetCmd", 1);
        Acc_JsonAddText(b, "GID", pcGid);
        Acc_JsonAddText(b, "RoleID", pcRoleId);
        Acc_JsonAddNum(b, "GroupRight", uiGroupRight);
        // The rights travel as a JSON value; a text that is no JSON is left out.
        ST_KESTA_JSON *pstruRights = pcDevRights != nullptr ? Kesta_Json_Parse(pcDevRights) : nullptr;
        // Once added, the parsed value belongs to the body. If adding fails it is still owned here
        // and has to be deleted.
        if (pstruRights != nullptr && Kesta_Json_AddItemToObject(b, "DeviceRight", pstruRights) != 0) {
            Kesta_Json_Delete(pstruRights);
        }
    });
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u creat or modify roleid %s to group %s  iRet %d", uiReqId, Or(pcRoleId),
               Or(pcGid), iRet);
    return iRet;
}

int NQ_UserDeleteRoleId(uint32_t uiReqId, const char *pcGid, const char *pcRoleId) {
    // Shares command 0x2C with creating and changing a role; SetCmd 2 instead of 1 makes it a
    // deletion, and its own handler picks the matching store step.
    int iRet = SendReq(uiReqId, WithMember(TakeGroupNode(uiReqId, pcGid), "", pcRoleId), 0x2C, RecvDeleteRole, {},
                       [&](ST_KESTA_JSON *b) {
                           Acc_JsonAddNum(b, "SetCmd", 2);
                           Acc_JsonAddText(b, "GID", pcGid);
                           Acc_JsonAddText(b, "RoleID", pcRoleId);
                       });
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u delete roleid %s from group %s iRet %d", uiReqId, Or(pcRoleId), Or(pcGid),
               iRet);
    return iRet;
}

// The fixed type 0 makes AddUser send the id as UID.
int NQ_AddUserToGroupByUserId(uint32_t uiReqId, const char *pcGid, const char *pcUserId, const char *pcRoleId) {
    int iRet = AddUser(uiReqId, pcGid, pcUserId, 0, pcRoleId);
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u add userid %s in group %s iRet %d", uiReqId, Or(pcUserId), Or(pcGid), iRet);
    return iRet;
}

// Passing account type 0 here gives the same request as NQ_AddUserToGroupByUserId.
int NQ_AddUserToGroupByAccout(uint32_t uiReqId, const char *pcGid, const char *pcAccount, uint32_t uiAccountType,
                              const char *pcRoleId) {
    int iRet = AddUser(uiReqId, pcGid, pcAccount, uiAccountType, pcRoleId);
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u add accout %s in group %s iRet %d", uiReqId, Or(pcAccount), Or(pcGid), iRet);
    return iRet;
}

// The user id is kept in the node because the answer step searches the member list for it.
int NQ_RemoveUserFromGroup(uint32_t uiReqId, const char *pcGid, const char *pcUserId) {
    int iRet = SendReq(uiReqId, WithMember(TakeGroupNode(uiReqId, pcGid), pcUserId, ""), 0x54, RecvRemoveUser,
                       {{"GID", pcGid}, {"UID", pcUserId}});
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u remove userid  %s from group %s iRet %d", uiReqId, Or(pcUserId), Or(pcGid),
               iRet);
    return iRet;
}

int NQ_ChangeUserRoleIdInGroup(uint32_t uiReqId, const char *pcGid, const char *pcUserId, const char *pcRoleId) {
    int iRet = SendReq(uiReqId, WithMember(TakeGroupNode(uiReqId, pcGid), pcUserId, pcRoleId), 0x2E,
                       RecvChangeRoleId, {{"GID", pcGid}, {"UID", pcUserId}, {"RoleID", pcRoleId}});
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u change user %s roleid %s in group %s iRet %d", uiReqId, Or(pcUserId),
               Or(pcRoleId), Or(pcGid), iRet);
    return iRet;
}

// Group token and role are only sent. The node keeps just the group id, and StepSelfJoin creates
// the local group with an empty token.
int NQ_UserSelfJoinGroup(uint32_t uiReqId, const char *pcGid, const char *pcGToken, const char *pcRoleId) {
    int iRet = SendReq(uiReqId, TakeGroupNode(uiReqId, pcGid), 0x22, RecvSelfJoin,
                       {{"GID", pcGid}, {"RoleID", pcRoleId}, {"GToken", pcGToken}});
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u userself join group %s iRet %d", uiReqId, Or(pcGid), iRet);
    return iRet;
}

int NQ_UserSelfExitGroup(uint32_t uiReqId, const char *pcGid) {
    int iRet = SendReq(uiReqId, TakeGroupNode(uiReqId, pcGid), 0x1E, RecvSelfExit, {{"GID", pcGid}});
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u exit group %s iRet %d", uiReqId, Or(pcGid), iRet);
    return iRet;
}
