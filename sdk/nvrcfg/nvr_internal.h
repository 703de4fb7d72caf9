// Recorder channel configuration manager: its records, containers, files, cache and load tasks.
//
// One manager mutex (Nvr_Lock) guards the containers, every channel configuration and record, and the channel
// cache; it is held around one lookup or one record change, never across a call into the task list, a request
// send, a call into the device store or a callback. The task list has its own mutex, taken before the manager's.
//
// Records the client library reads without a lock (policy lists, the cache's InAIIoT and camera records, the
// storage record, the sub-device record) are never unlinked or freed before NQ_Destroy: "free" means in-use 0,
// and a replaced text buffer goes to the retire list.
#ifndef NVR_INTERNAL_H
#define NVR_INTERNAL_H

#include <stdint.h>

#include <string>
#include <vector>

#include "kesta.h"
#include "nimbal.h"
#include "quil.h"

#define NVR_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "nvr_cfg", (level), __VA_ARGS__)
#define NVR_LOGM(module, level, ...) Quil_LogPrintf(__func__, __LINE__, (module), (level), __VA_ARGS__)

namespace nvr {

constexpr uint32_t kKindDevice = 0x8;
constexpr uint32_t kKindLinkage = 0x40;
constexpr uint32_t kKindAbility = 0x80;
constexpr uint32_t kKindProp = 0x100;
constexpr uint32_t kKindTime = 0x200;
constexpr uint32_t kLoadedMask = kKindDevice | kKindAbility | kKindProp;  // 0x188

// ---- growing texts (L + 512 bytes when L does not fit; the old buffer is retired) ----
int GrowSet(char **ppcText, uint32_t *puiCap, const char *pcText);
// Grows the buffer to at least uiCap bytes, keeping the text.
int GrowReserve(char **ppcText, uint32_t *puiCap, uint32_t uiCap);
void GrowClear(char *pcText);
void RetireFreeAll();

// ---- records ----

// The device information of a channel (kind 8); the first part is the public sub-device record.
struct DeviceInfo {
    stru_NQ_NVR_SUBDEV_NODE struSub;  // ChannelNum, State, AccessProto, NeedAuth, texts, DID
    uint64_t ullOfflineTime;
    char acCompanyId[32];
    int32_t iLoaded;
    uint32_t uiLoadedMask;
};

struct Key {
    uint32_t uiAiIotType, uiAiIotId, uiPropType, uiPropId;
};
inline bool operator==(const Key &a, const Key &b) {
    return a.uiAiIotType == b.uiAiIotType && a.uiAiIotId == b.uiAiIotId && a.uiPropType == b.uiPropType &&
           a.uiPropId == b.uiPropId;
}

struct LensAbility {
    int32_t iLenId, iLensType;
};
struct StreamAbility {
    int32_t iStreamId;
    uint32_t uiResolutionAbility;
};
struct AbilityNode {
    Key key;
    uint32_t uiUsed;
    // 1000 detection
    uint8_t ucMotion, ucTrace, ucHuman, ucRegion;
    // 1006 PTZ
    int32_t iPtzAbility, iPtzMode, iSpeed;
    uint8_t ucSetPreset, ucPosition;
    // 1012 camera
    uint32_t uiIrRed, uiFullColor, uiVoicePlay, uiMic, uiAudioEnc, uiInversion, uiZoomType, uiMaxZoom;
    uint32_t uiLensCnt, uiStreamCnt;
    std::vector<LensAbility> lenses;
    std::vector<StreamAbility> streamers;
    // any other type: the "Desc" text
    char *pcDesc;
    uint32_t uiDescCap;
};

struct LensProp {
    uint32_t uiUsed;
    int32_t iLenId;
    char acName[64];
    double dFocal;
};
struct StreamProp {
    int32_t iStreamId;
    uint32_t uiResolution, uiWidth, uiHeight, uiEncType, uiFrameRate, uiFrameInterval, uiRateType;
};
struct PropNode {
    Key key;
    uint32_t uiUsed;
    int32_t iOpenFlag;
    // 1012 camera
    uint32_t uiCamStatus, uiMicStatus, uiIrRedMode, uiInversionType;
    int32_t iCurLenId;
    std::vector<LensProp> lenses;
    std::vector<StreamProp> streamers;
    uint32_t uiAudioEnc, uiSampleRate, uiChannel, uiDepth;
    // 1045 storage: the record NQ_GetPeerStorage hands out; items are stru_NQ_STORAGE_ITEM with uiIndex as the
    // in-use word
    stru_NQ_STORAGE_INFO struStorage;
    stru_QUIL_LIST struItems;
    // any other type: the "Prop" text
    char *pcProp;
    uint32_t uiPropCap;
};

// Node operations, chosen by the property type.
ST_KESTA_JSON *AbilityToJson(const AbilityNode *p);
int AbilityFromJson(AbilityNode *p, const ST_KESTA_JSON *e);
void AbilityReset(AbilityNode *p);
ST_KESTA_JSON *PropToJson(const PropNode *p);  // the whole item {"OpenFlag", key, "Prop"}
int PropFromJson(PropNode *p, const ST_KESTA_JSON *pstruProp);  // reads the "Prop" object
void PropMerge(PropNode *pDst, const PropNode *pSrc);
void PropReset(PropNode *p);
// The storage item of a path: in use, or a free one taken, or a new one (linked once set).
stru_NQ_STORAGE_ITEM *StorageItem(PropNode *p, const char *pcPath);

Key ReadKey(const ST_KESTA_JSON *e);
AbilityNode *FindOrCreateAbilityNode(std::vector<AbilityNode *> *pList, const Key &key);
PropNode *FindOrCreatePropNode(std::vector<PropNode *> *pList, const Key &key);
// A free-standing storage property of the key (release it with ReleaseStorageProp).
PropNode *CreateStorageProp(const Key &key);
void ReleaseStorageProp(PropNode *p);
void FreeAbility(AbilityNode *p);
void FreeProp(PropNode *p);

// Device information JSON: the file form, and the reader (which reports a change of the fields that count).
ST_KESTA_JSON *DeviceToJson(const DeviceInfo *p);
int DeviceFromJson(DeviceInfo *p, const ST_KESTA_JSON *o, bool *pbChanged);
void DeviceReset(DeviceInfo *p);

// ---- policies (the store's record types, so one layout reaches the client library) ----
str_nq_timepolicy_node *FindOrCreateTimePolicy(stru_QUIL_LIST *pList, uint32_t uiPolicyId);
stru_NQ_AlarmPolicy_Node *FindOrCreateLinkagePolicy(stru_QUIL_LIST *pList, uint32_t uiPolicyId);
ST_KESTA_JSON *TimePolicyToJson(const str_nq_timepolicy_node *p);
ST_KESTA_JSON *LinkagePolicyToJson(const stru_NQ_AlarmPolicy_Node *p, int iChannel);
// Reads one policy (actions, or events with their actions, swept).
int TimePolicyFromJson(str_nq_timepolicy_node *p, const ST_KESTA_JSON *o);
int LinkagePolicyFromJson(stru_NQ_AlarmPolicy_Node *p, const ST_KESTA_JSON *o);
int CopyTimePolicy(str_nq_timepolicy_node *pDst, const str_nq_timepolicy_node *pSrc);
int CopyLinkagePolicy(stru_NQ_AlarmPolicy_Node *pDst, const stru_NQ_AlarmPolicy_Node *pSrc);
void ResetTimePolicies(stru_QUIL_LIST *pList);
void ResetLinkagePolicies(stru_QUIL_LIST *pList);
void FreeTimePolicies(stru_QUIL_LIST *pList);
void FreeLinkagePolicies(stru_QUIL_LIST *pList);
// Marks the actions of a time policy 2 (before a read) and frees those still marked (after).
void MarkTimeActions(str_nq_timepolicy_node *p);
void SweepTimeActions(str_nq_timepolicy_node *p);
void MarkLinkageEvents(stru_NQ_AlarmPolicy_Node *p);
void SweepLinkageEvents(stru_NQ_AlarmPolicy_Node *p);

// ---- channel configurations ----
struct Config {
    uint32_t uiUsed;
    uint32_t uiSign;
    int32_t iChannel;
    uint32_t uiKind;
    std::string path;
    DeviceInfo dev;                   // kind 8
    std::vector<AbilityNode *> abilities;  // kind 128
    std::vector<PropNode *> props;         // kind 256
    stru_QUIL_LIST struPolicies;           // kinds 64 (stru_NQ_AlarmPolicy_Node) and 512 (str_nq_timepolicy_node)
};
// Record <-> file text of a configuration (its kind decides).
ST_KESTA_JSON *ConfigToJson(const Config *c);
int ConfigFromJson(Config *c, const ST_KESTA_JSON *o);
void ConfigReset(Config *c);
void ConfigFree(Config *c);
const char *KindFile(uint32_t uiKind);

struct ChannelEntry {
    uint32_t uiUsed;
    int32_t iChannel;
    char acSubDid[32];
};

struct CacheEntry {
    uint32_t uiUsed;
    int32_t iChannel;
    stru_NQ_INNERIOT_INFO struInIot;
    stru_CFG_CAMERA_INFO struCam;
    char acCompanyId[32];
    stru_CFG_CAMERA_SUMMARY struSummary;
    stru_CFG_SPLITCAM_SUMMARY struSplit;
};

struct Container {
    uint32_t uiUsed;
    int32_t iStatus;
    char acDid[33];
    int32_t iLoading;
    uint32_t uiChannelCount;
    std::vector<ChannelEntry> channels;
    std::vector<Config *> configs;
    std::vector<CacheEntry *> cache;
};

// ---- the manager (nvr_mgr.cpp) ----
void Lock();
void Unlock();
struct Guard {
    Guard() { Lock(); }
    ~Guard() { Unlock(); }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;
};
// 0 when the DID may name a recorder folder (the validator's form, never "00000000").
int DidValid(const char *pcDid);
Container *FindContainer(const char *pcDid);           // in use, or NULL (lock held)
Container *FindOrCreateContainer(const char *pcDid);   // lock held
Config *FindConfig(Container *pc, int iChannel, uint32_t uiKind);  // in use, lock held
// The bound sub-device DID of the recorder's channel in the device store ("" when unbound or missing); call without
// the manager lock.
std::string StoreSubDid(const char *pcDid, int iChannel);
// Finds or makes a configuration; for a channel other than 0 the channel must be bound (pcSubDid from
// StoreSubDid, checked by the caller before taking the lock). Lock held.
Config *FindOrCreateConfigLocked(Container *pc, int iChannel, uint32_t uiKind, const char *pcBoundSubDid = nullptr);
int StoreConfig(Config *c);  // lock held
int LoadConfig(Config *c);   // lock held
bool Running();

// Callbacks collected under the lock, run after it.
struct Notices {
    std::vector<std::pair<int, int>> subState;        // (channel, state)
    std::vector<std::pair<int, uint32_t>> cfgChange;  // (channel, ConfType)
    std::string did;
    void Run();
};

// ---- records applied from answers (nvr_apply.cpp; lock held) ----
int SetDeviceAbilities(Container *pc, int iChannel, const ST_KESTA_JSON *pstruMember, Notices *pN);
int SetDeviceProps(Container *pc, int iChannel, uint32_t uiSign, const ST_KESTA_JSON *pstruProps);
int UpdateTimePolicy(Container *pc, int iChannel, const ST_KESTA_JSON *pstruMember, Notices *pN);
int SetLinkagePolicies(Container *pc, int iChannel, const ST_KESTA_JSON *pstruMember, Notices *pN);
int SetLoadedFlag(Container *pc, int iChannel, uint32_t uiKind, Notices *pN);

// ---- channel cache (nvr_cache.cpp; lock held) ----
int LoadCacheConfig(Container *pc, int iChannel, Notices *pN);
int UpdateCacheConfig(Container *pc, int iChannel, const Key &key);
CacheEntry *FindCacheEntry(Container *pc, int iChannel);
void FreeCache(Container *pc);

// ---- load tasks (nvr_tasks.cpp) ----
int TasksInit();
void TasksDestroy();
int AddLoadConfigTask(const char *pcDid, int iChannel, uint32_t uiKind, int iMaxTries);
void DelLoadConfigTask(const char *pcDid, int iChannel);
void DelAllConfigTask(const char *pcDid);
void HandleResp(uint32_t uiReqId, int iCode);
// One pass of the task manager at llNow (the thread runs it every 20 ms; tests call it on the test clock).
void TaskPass(int64_t llNow);
int TasksStart();
void TasksStop();
// The recorder's last status (5 usable), -1 without a container in use (takes the manager lock).
int RecorderStatus(const char *pcDid);

// Sends a channel configuration request (A018) or the sub-device list request (A022); the send result.
int SendLoadRequest(uint32_t uiReqId, const char *pcDid, int iChannel, uint32_t uiKind);
int SendSubDevRequest(const char *pcDid);

}  // namespace nvr

// Test only: replaces the request sender (NULL: the command client's).
typedef int (*PFUN_NVR_SEND)(uint32_t uiReqId, const char *pcDid, uint8_t ucClass, uint8_t ucId, int iChannel,
                             uint32_t uiKind, ST_KESTA_JSON *pstruBody);
void NvrCfg_SetSendHook(PFUN_NVR_SEND pfunSend);
// Test only: runs the manager without the SDK's life cycle: iMode 0 initialised but not running (posts refused), 1
// running without threads (NvrCfg_TestDrain handles the queue, tests run the task passes), 2 with both threads.
int NvrCfg_TestInit(const char *pcWorkPath, int iMode);
void NvrCfg_TestDestroy();
// Test only: waits until the update queue is empty and its last message handled.
void NvrCfg_TestDrain();
// Test only: the task list as "did-ch-kind:state:attempts:nextrun" lines.
std::vector<std::string> NvrCfg_TestTasks();

#endif  // NVR_INTERNAL_H
