/*
 * What the account module's files share: the request framework, the owner record and core configuration, the group
 * store, the member, paid-order and behaviour stores, and the helpers with which every one of them reads and writes
 * its JSON files.
 *
 * Lock order: the owner-record lock before the group-store lock (recursive; it also guards the member list); the core
 * lock and the paid-order lock are never held together with another store lock. Callbacks of the application are
 * called with no store lock held.
 */
#ifndef ACC_STORE_H
#define ACC_STORE_H

#include <stdint.h>

#include "account/account_seam.h"
#include "kesta.h"
#include "nimbal.h"
#include "quil.h"
#include "transport/tras_rsp.h"

#define CFG_LOG_MODULE "CFG_TASK"
#define CFG_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, CFG_LOG_MODULE, (level), __VA_ARGS__)
#define ACC_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "NQ_TASK", (level), __VA_ARGS__)

#define CFG_CORE_DIR "00000000"
#define CFG_MD5_NAME_LEN 64
#define CFG_PATH_LEN 4200

#ifdef __cplusplus
extern "C" {
#endif

/* ---- text and JSON helpers ---- */

/* Copies at most uiMax characters of pcSrc (NULL as "") into a field of uiFieldSize bytes, cut to the field and
 * terminated; true when the field changed. */
int Acc_CopyText(char *pcField, uint32_t uiFieldSize, const char *pcSrc, uint32_t uiMax);
/* The member's text ("" when absent or not a string); owned by the tree. */
const char *Acc_JsonText(const ST_KESTA_JSON *pstruObj, const char *pcKey);
/* The member as an integer (a number or a decimal string; 0 when absent or neither). */
int Acc_JsonInt(const ST_KESTA_JSON *pstruObj, const char *pcKey);
/* Adds a member whose value is the number as a decimal string / a text (NULL as ""); 0, or -1. */
int Acc_JsonAddNum(ST_KESTA_JSON *pstruObj, const char *pcKey, double dValue);
int Acc_JsonAddText(ST_KESTA_JSON *pstruObj, const char *pcKey, const char *pcText);
/* Copies the member into the field only when it is a non-empty string (the rule of the stored files' readers). */
void Acc_CopyIfText(const ST_KESTA_JSON *pstruObj, const char *pcKey, char *pcField, uint32_t uiSize, uint32_t uiMax);
/* Adds the text protected for storing; -1 (nothing added) when it can't be protected. */
int Acc_JsonAddSecret(ST_KESTA_JSON *pstruObj, const char *pcKey, const char *pcClear);
/* Reads a stored secret (protected or clear) into the field; a value that fails its check reads as "". */
void Acc_ReadSecret(char *pcField, uint32_t uiFieldSize, const char *pcStored, uint32_t uiMax);
/* Path of a file in the configuration root: "<root>/<folder>/<name>"; 0, or -1 before init. */
int Acc_FilePath(char *pcOut, uint32_t uiSize, const char *pcFolder, const char *pcName);
/* Loads and parses a file; the tree (free with Kesta_Json_Delete) or NULL when missing, empty or not JSON. */
ST_KESTA_JSON *Acc_LoadJson(const char *pcPath);
/* Copies the configuration root "<work>/config"; 0, or -1 before init or when it doesn't fit. */
int Acc_ConfigRoot(char *pcOut, uint32_t uiSize);

/* ---- request framework ---- */

#define NQ_PUSH_TEXT_LEN 256
#define NQ_REQ_TEXT_GID 32
#define NQ_REQ_ANSWER_BUF 1024

typedef struct stru_NQ_USR_REQ_NODE {
    uint8_t ucUsed;
    uint32_t uiReqId;
    uint32_t uiHttpHandle;
    uint32_t uiLanguage;
    uint32_t uiGroupRight;
    char *pcReqText;
    uint16_t usAnswerCap;
    uint16_t usAnswerLen;
    char *pcAnswer;
    char acPushPlatform[NQ_PUSH_TEXT_LEN + 1];
    char acPushToken[NQ_PUSH_TEXT_LEN + 1];
    char acPushSdkVersion[NQ_PUSH_TEXT_LEN + 1];
    char acGroupId[32 + 1];
    char acGroupName[64 + 1];
    char acDid[32 + 1];
    char acMemberUid[32 + 1];
    char acRoleId[32 + 1];
    char acMobile[32 + 1];
    char acEmail[256 + 1];
    char acCTEI[64 + 1];
    char acShareCode[64 + 1];
    stru_QUIL_LIST_NODE struNode;
    uint32_t uiPoolPos; /* position in list order (the pool's own bookkeeping) */
} stru_NQ_USR_REQ_NODE;

/* Creates the pool (once); 0. NQ_ReqPoolDestroy frees every node. */
int NQ_ReqPoolInit(void);
void NQ_ReqPoolDestroy(void);
/* Takes the first free node (or a new one) for the id with every request field cleared; NULL without memory. */
stru_NQ_USR_REQ_NODE *NQ_AllocUsrReqNode(uint32_t uiReqId);
/* The pending node of the id, or NULL. */
stru_NQ_USR_REQ_NODE *NQ_FindUsrReqNode(uint32_t uiReqId);
/* Marks the node free (the id stays); NULL is ignored. */
void NQ_ReleaseUsrReqNode(stru_NQ_USR_REQ_NODE *pstruNode);
/* Nodes in the pool, used or free (tests and the benchmark). */
uint32_t NQ_ReqPoolSize(void);

/* The envelope {"METHOD": "%02X%02X", "SEQID": id}; BODY is added by the caller (Acc_ReqBody). NULL without memory. */
ST_KESTA_JSON *Acc_ReqEnvelope(uint8_t ucClass, uint8_t ucCmd, uint32_t uiReqId);
/* The envelope's BODY object, made on first use; NULL without memory. */
ST_KESTA_JSON *Acc_ReqBody(ST_KESTA_JSON *pstruEnvelope);
/* Registers the handler, prints and sends the envelope (freed on every path) on the unauthenticated (bUnAuth 1) or
 * authenticated path. 0 queued; -1 (registry entry and user node released) when registering or sending failed. */
int Acc_ReqSend(uint32_t uiReqId, ST_KESTA_JSON *pstruEnvelope, uint8_t ucClass, uint8_t ucCmd, int bUnAuth,
                PFUN_TRAS_RSP_CB pfunCb, stru_NQ_USR_REQ_NODE *pstruNode);
/* The answer's CODE (a number or a decimal string; 0 when absent). */
int Acc_RspCode(const ST_KESTA_JSON *pstruMsg);
/* The pending node of an answer's request, or NULL after deleting the answer (the request was cancelled). */
stru_NQ_USR_REQ_NODE *Acc_RspNode(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg);
/* 1 for the answer handlers that still report after NQ_CancelReq (the account-types answer). */
int Acc_KeepOnCancel(PFUN_TRAS_RSP_CB pfunCb);
/* Shared handler of the answers that carry only a code. */
int NQ_UserProcCommonRsp(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg);

/* ---- account callbacks kept by this module (the transport's are in the account seam) ---- */

typedef struct stru_ACC_CALLBACKS {
    PFUN_NQ_DeviceCommonRsp pfunCommonRsp;
    PFUN_NQ_UsrLoginRsp pfunLoginRsp;
    PFUN_NQ_BindAccountRsp pfunBindAccountRsp;
    PFUN_NQ_OwnerCfgStatus pfunOwnerCfgStatus;
    PFUN_NQ_GroupStatus pfunGroupStatus;
} stru_ACC_CALLBACKS;

void Acc_GetCallbacks(stru_ACC_CALLBACKS *pstruOut);
/* Calls the common answer callback when one is set. */
void Acc_CallCommonRsp(uint32_t uiReqId, int iCode);

/* ---- owner record ---- */

int Cfg_GetUsrMd5Name(const char *pcText, char *pcOut);
int Cfg_ParseOwnerUsrCfg(const char *pcText, uint32_t uiLen);
/* Reads the card members an owner or member file shares (texts only when not empty, cut to their fields). */
void Cfg_ParseCardTexts(const ST_KESTA_JSON *pstruObj, stru_NQ_USER_VCARD *pstruCard);
/* The ownercfg.db text (heap; free with Kesta_Json_DePrint), or NULL. */
char *Cfg_BuildOwnerUsrCfgJson(void);
int Cfg_LoadOwnerUsrCfg(void);
int Cfg_SaveOwnerUsrCfg(void);
int Cfg_SetOwnerTokenInf_Impl(const char *pcUserId, const char *pcToken);
int Cfg_SetOwerThirdIdInf(const char *pcId, const char *pcToken, uint32_t uiType);
/* Test and sign-in use: the owner's changed mark (bClear 1 clears it). */
uint32_t Cfg_OwnerChangedMark(int iClear);
/* Stores a sign-in account into the owner record when it differs (changed mark then set); which: 1 e-mail, 2 mobile.
 * An empty text clears it. */
void Cfg_SetOwnerAccount(int iWhich, const char *pcAccount);
/* Copies of owner fields (under the owner lock). */
void Cfg_GetOwnerAccountCopy(stru_NQ_OWNER_ACCOUNT_INF *pstruOut);
/* The account record of the owner (pointer into the store; read without the lock, as the getters document). */
stru_NQ_OWNER_ACCOUNT_INF *Cfg_OwnerAccountRecord(void);
const char *Cfg_OwnerTokenRecord(void);
/* Drops the data of the user whose files the stores hold (groups, paid orders, members, card) when pcNewUid is a
 * different user, then loads pcNewUid's files; the account fields stay. */
void Cfg_SwitchUserData(const char *pcNewUid);
/* Clears the owner record (sign-out) without touching the stores. */
void Cfg_OwnerReset(void);

/* ---- core configuration ---- */

int Cfg_LoadCoreCfg(void);
void Cfg_SaveCoreCfg(void);
/* The corecfg.db text (heap; free with Kesta_Json_DePrint), or NULL. */
char *Cfg_BuildCoreCfgJson(void);
int Cfg_ParseCoreCfgJson(const char *pcText, uint32_t uiLen);
int Cfg_SetLocalSignAddr_Impl(const char *pcAddr);
int Cfg_SetCachePath_Impl(const char *pcPath);
int Cfg_SetLinkSvrAddr_Impl(const char *pcIpv4, const char *pcIpv6, uint16_t usPort, const char *pcDomain);
int Cfg_SetNewVersionInf_Impl(int iFlag, const char *pcVersion, const char *pcSubject, const char *pcBrief,
                              const char *pcUrl);
void Cfg_SetRedirectFlag_Impl(uint8_t ucFlag);
void Cfg_Task_GetDomain(int64_t llNow);
int Cfg_Task_RecvGetDomainRsp(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg);
/* The core marks, for tests: bit 0 corecfg, bit 3 newversion, bit 4 domains. */
uint32_t Cfg_CoreMarks(void);
/* The new-version record fields the exports read. */
int Cfg_GetUpdateFlag(void);
int Cfg_GetNeedNtcFlag(void);
void Cfg_CoreReset(void);

/* ---- group store ---- */

void Cfg_GroupLock(void);
void Cfg_GroupUnlock(void);
stru_QUIL_LIST *Cfg_GroupList(void);
int Cfg_LoadUserGroupCfg(const char *pcUserId);
int Cfg_ParseGroupInfItem(const char *pcText, uint32_t uiLen);
/* One group's object (owned by the caller), or NULL. */
ST_KESTA_JSON *Cfg_BuildGroupInfJson(const stru_NQ_GROUP_NODE *pstruGroup);
/* The groupcfg.db text (heap; free with Kesta_Json_DePrint), or NULL; llNow becomes "synctime". */
char *Cfg_BuildGroupCfgJson(int64_t llNow);
int Cfg_SaveUserCfg(void);
void Cfg_ExpireGroupSync_Impl(int iForce);
stru_NQ_GROUP_NODE *Cfg_FindGroupNode(const char *pcGid);
stru_NQ_GROUP_NODE *Cfg_FindAndCreatGroupNode(const char *pcGid, const char *pcToken, uint8_t ucChanged);
int Cfg_SetGroupNameInf(const char *pcGid, const char *pcName, const char *pcDesc);
int Cfg_SetGroupUsrRoleId(const char *pcGid, const char *pcUid, const char *pcRoleId);
int Cfg_AddDeviceToGroup(const char *pcGid, const char *pcDid, const char *pcCTEI, const char *pcToken,
                         int *piIsNew);
int Cfg_RmvDeviceFromGroup(const char *pcGid, const char *pcDid);
int Cfg_AddUserToGroup(const char *pcGid, const char *pcUid, const char *pcRoleId, const char *pcJoinTime);
int Cfg_SetGroupDevOnlineStatus(const char *pcGid, const char *pcDid, uint32_t uiStatus, const char *pcOffTime);
int Cfg_SetGroupDevJoinTime(const char *pcGid, const char *pcDid, const char *pcJoinTime);
int Cfg_ClearGroupItems(stru_NQ_GROUP_NODE *pstruGroup, uint32_t uiMask);
int Cfg_DropStaleGroupItems(stru_NQ_GROUP_NODE *pstruGroup, uint32_t uiMask);
stru_NQ_GROUP_ROLE_NODE *Cfg_FindGroupRoleNode(const char *pcGid, const char *pcRoleId);
int Cfg_ResetGroupNode(stru_NQ_GROUP_NODE *pstruGroup);
/* Resets every group (sign-out or user change); the store then holds nobody's data. */
void Cfg_CleanGroupList(void);
void Cfg_FreeGroupList(void);
/* Sets the group store's mark (also read by tests); Cfg_GroupChangedMark(1) reads and keeps it. */
void Cfg_SetGroupChanged(uint8_t ucMark);
uint8_t Cfg_GroupChangedMark(void);
/* The user whose per-user data the stores hold ("" when none). */
void Cfg_GetStoreUid(char *pcOut, uint32_t uiSize);
/* Clears the information synced mark of an in-use group whose mark is set (mark 2, logged); 0, -1 otherwise. */
int Cfg_SetGroupSyncFlag(const char *pcGid, int iFlag);
/* Visits every device entry of every group (deleted ones too, the view says so) under the group lock, for the peer
 * part's nodes; the number of groups. */
int Acc_ForEachGroupDevice(PFUN_CFG_GROUP_DEV_VISIT pfunVisit, void *pvUser);
/* The list-synced mark ("syncflag" of groupcfg.db) and the list sync time. */
void Cfg_SetGroupListSynced(uint8_t ucFlag);
uint8_t Cfg_GetGroupListSynced(void);
uint32_t Cfg_GetGroupSyncTime(void);

/* ---- members, paid orders, behaviour flag ---- */

typedef struct stru_CFG_PEERUSR_NODE {
    uint32_t uiUseFlag;
    uint32_t uiChanged;
    uint32_t uiSyncFlag;
    uint32_t uiReqState;
    uint32_t uiReqId;
    uint32_t uiReqTime;
    char acUserId[36];
    int64_t llLastLook;
    stru_NQ_USER_VCARD struVCard;
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_PEERUSR_NODE;

typedef struct stru_CFG_PAIDORDER_NODE {
    uint32_t uiUseFlag;
    uint32_t uiReportState;
    uint32_t uiCode;
    uint32_t uiSendTime;
    uint32_t uiAppReqId;
    uint32_t uiReqId;
    char acPlatform[64];
    char acOrderId[128];
    uint32_t uiThirdCap;
    char *pcThirdOrderId;
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_PAIDORDER_NODE;

int Cfg_FindOrCreatPeerUsrInfNode(const char *pcUid);
stru_CFG_PEERUSR_NODE *Cfg_FindPeerUsrInfNode(const char *pcUid);
/* The card file text (heap; free with Kesta_Json_DePrint), or NULL. */
char *Cfg_BuildPeerUsrInfJson(const stru_CFG_PEERUSR_NODE *pstruNode);
int Cfg_ParsePeerUsrInfJson(const char *pcText, uint32_t uiLen, stru_CFG_PEERUSR_NODE *pstruNode);
/* Writes the card files of the marked members; 0. */
int Cfg_SavePeerUsrCfg(void);
/* Frees every member node for reuse (user change). */
void Cfg_FreeMemberNodes(void);
void Cfg_FreeMemberList(void);
int Cfg_AddNewPaidOrderNode(uint32_t uiAppReqId, const char *pcPlatform, const char *pcOrderId,
                            const char *pcThirdOrderId, uint32_t uiChanged);
int Cfg_LoadPaidOrderCfg(const char *pcUid);
void Cfg_CleanPaidOrderList(void);
void Cfg_FreePaidOrderList(void);
/* Marks a pending report of the order (tests and the report step). */
stru_CFG_PAIDORDER_NODE *Cfg_FindPaidOrder(const char *pcOrderId);
void Cfg_PaidOrderLock(void);
void Cfg_PaidOrderUnlock(void);
uint32_t Cfg_PaidOrderChangedMark(void);
int Cfg_LoadBevariorCfg(const char *pcUid);
uint32_t Cfg_GetBehaviourFlag(void);
void Cfg_SetBehaviourFlag(uint32_t uiFlag, uint8_t ucChanged);
/* Writes paidordercfg.db and beveriorcfg.db when marked, into the folder; 0, or -1 when one failed (mark set again). */
int Cfg_SaveOrderAndBehaviour(const char *pcFolder);
uint8_t Cfg_OrderOrBehaviourMarked(void);

/* ---- module ---- */

/* Fills the account seam and the account side's entries of the configuration-task seam (done by init; tests call it
 * to run the stores without the life cycle). */
void Account_FillSlot(void);
/* The account part's life steps as given to the cfg module. */
const struct stru_NQ_MODULE *Account_PartDescriptor(void);
/* Copies the accounts a bind request stored in its node into the owner record (each when not empty). */
void Cfg_CopyBoundAccounts(const stru_NQ_USR_REQ_NODE *pstruNode);
/* Clears the accounts of the sign-in (mobile, e-mail, outside account) after a refused login. */
void Cfg_ClearSignInAccounts(void);
void Cfg_OwnerClearCard(void);
/* A sign-in's new owner: drops another user's data (Cfg_SwitchUserData), stores the pair and loads the user's group,
 * paid-order and behaviour files. */
void Acc_AdoptOwner(const char *pcUid, const char *pcToken);
/* Answer handler of the logins ("4115"). */
int NQ_UserProcLoginRsp(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg);
/* The user id a suggest-bind login holds back ("" when none). */
void Acc_GetPendingIdentity(char *pcUid, uint32_t uiSize);
/* ---- the local client's System, Device and Camera items (companycfg.db, devcfg.db, camercfg.db) ---- */

/* The application's language, kept in the local Device item (0 until set); a change marks devcfg.db. */
uint32_t Cfg_GetLocalLanguage(void);
void Cfg_SetLocalLanguage(uint32_t uiLanguage);
/* Reads companycfg.db, devcfg.db and camercfg.db (part of Cfg_LoadCoreCfg) and hands the stored SDK version to the core. */
void Cfg_LoadLocalItems(void);
/* Copies the core's OS type and SDK version into the Device item, marking it when they differ (save pass). */
void Cfg_TakeCoreRecChanges(void);
/* Writes the marked item files (part of Cfg_SaveCoreCfg; a failed write keeps its mark). */
void Cfg_SaveLocalItems(void);
/* The marks, for tests: bit 0 devcfg.db, bit 1 camercfg.db, bit 2 companycfg.db. */
uint32_t Cfg_LocalItemMarks(void);
/* Marks the Camera item for writing (for the capture side, which changes the local camera). */
void Cfg_MarkLocalCameraChanged(void);
/* Marks the System item for writing (for a writer of the local client's platform identities). */
void Cfg_MarkLocalSystemChanged(void);
/* The local client's device record (its System and Device items), read without a lock as the getters read. */
const stru_NQ_DEVICE_INFO *Cfg_GetLocalDevInfo(void);
/* The local camera as the capture side reads it: the first camera of the Camera item (a zero-filled camera 0 is made
 * when the item gave none). The records stay where they are until NQ_Destroy (stream entries are never freed), so
 * the pointers may be kept; their fields are read without a lock.
 * Cfg_GetLocalStreamNode: the stream record of that index, made when missing; NULL when the index is not below the
 * camera's StreamCount. Cfg_GetLocalCamStreamInf: the audio record of stream 0 (EncType, SampleRate, Channel,
 * Depth), made when missing; NULL without memory. Cfg_GetLocalStreamVideoParam: the stream's description (the lens
 * type of the camera's current lens, circle, video parameters, distortion) into *pstruOut; 0, or -1 when the stream
 * record or pstruOut is missing. */
struct stru_NQ_STREAM_NODE;
struct ST_NQ_AUDIO_NODE;
struct stru_MD_STREAM_INF;
struct stru_NQ_STREAM_NODE *Cfg_GetLocalStreamNode(uint32_t uiIndex);
struct ST_NQ_AUDIO_NODE *Cfg_GetLocalCamStreamInf(void);
int Cfg_GetLocalStreamVideoParam(uint32_t uiIndex, struct stru_MD_STREAM_INF *pstruOut);
/* The local camera's stream count: 1 when it changed (the Camera item is then marked for saving), else 0. */
int Cfg_SetLocalStreamCount(uint32_t uiCount);
/* Frees the node's records and clears it (NQ_Destroy). */
void Cfg_LocalItemsReset(void);
/* Copies the push token and platform of the core record. */
void Cfg_GetPushInf(char *pcToken, uint32_t uiTokenSize, char *pcPlatform, uint32_t uiPlatformSize);

/* Country code (at most 31 characters) kept in the core record. */
int Cfg_SetCountry_Impl(const char *pcCountry);
int Cfg_GetCountry_Impl(char *pcOut, uint32_t uiSize);

#ifdef __cplusplus
}

#include <mutex>
/* Writes one file of the "00000000" folder whose mark is set: the mark is cleared and the text built under the given
 * lock (the lock of the mark), the file written after it; a build or write that fails sets the mark again so the
 * next pass retries. */
void Acc_SaveMarked(std::mutex &lockOfMark, uint8_t *pucMark, char *(*pfunBuild)(), const char *pcName);
#endif

#endif /* ACC_STORE_H */
