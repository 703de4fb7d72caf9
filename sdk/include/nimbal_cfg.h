/*
 * nimbal: device configuration records and their getters (included by nimbal.h; do not include it alone).
 *
 * The SDK keeps one configuration node per device. The getters below hand out pointers into the node's records;
 * the records live until NQ_Destroy and are rewritten in place whenever an item arrives, a command answer changes
 * them or the node is reused by another device, so read them without keeping copies of texts for long. Lists hold
 * entries that begin with an in-use word (uiUsed): skip entries whose word is 0, they are free and may be reused at
 * any time. Entries are never unlinked or freed while the SDK lives, and a new entry is linked only once it is
 * fully set. Growable texts (Prop, Buss, OutPut, Param) are heap texts next to their capacity; a replaced buffer
 * stays readable until NQ_Destroy.
 *
 * Fixed texts are NUL-terminated; the array size is the byte count, one less is the number of characters kept.
 */
#ifndef NIMBAL_CFG_H
#define NIMBAL_CFG_H

#include <stdint.h>

#include "quil.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- media-server address of a device ---- */

typedef struct stru_NQ_MULTIMEDIA_ADDR_INF {
    uint16_t MediaPort;
    uint16_t usReserved;
    int32_t EncType; /* 0x30 Blowfish, 0x31 AES-128 */
    char AccessToken[36];
    char ResourceID[36];
    char MediaIP[64];
    char Domain[256];
    char EncLoad[20];
    char EncKey[20];
} stru_NQ_MULTIMEDIA_ADDR_INF;

/* ---- device record ---- */

typedef struct stru_NQ_SIMSLOT_NODE {
    int32_t SimSlotId;
    char IMSI[32];
    char ICCID[32];
    stru_QUIL_LIST_NODE struNode;
} stru_NQ_SIMSLOT_NODE;

typedef struct stru_NQ_DEVICE_INFO {
    uint32_t EncAbility;
    uint32_t OTAAbility;
    uint32_t OTAType;
    uint32_t WifiSetAbility;
    uint32_t EnergyType;
    uint32_t AwakeAbility; /* not 0 for low-power (sleeping) devices */
    uint32_t AOVAbility;
    uint32_t SIMAbility;
    uint32_t OneClickShowAbility;
    uint32_t LogCollectAbility;
    uint32_t Powersupply;
    uint32_t SupplyShowPowerAbility;
    uint32_t DualFrequency;
    uint32_t ApSetPasswd;
    uint32_t TimerOpenAbility;
    uint32_t SwitchAOVFrameRateAbility;
    uint32_t MicVolumeAbility;
    uint32_t PowerLevel;
    uint32_t Language;
    uint32_t OsType;
    uint32_t DevType; /* 4 and 3103: recorders */
    uint32_t SdkVersion;
    uint32_t OldDevFlag; /* not 0: the device speaks the old binary protocol */
    uint32_t AwakeInterval;
    uint32_t MaxSessionCnt;
    uint32_t AliveSessionCnt;
    uint32_t AutoUpgradeFlag;
    uint32_t AutoUpgradeWeekDay;
    uint32_t AutoUpgradeTime;
    uint32_t DstUseFlag;
    uint32_t AutoSync;
    uint32_t TimeMode;
    uint32_t StatusLedMode;
    uint32_t PromptSet;
    uint32_t ApHasPassWd;
    uint32_t WifiStrength;
    uint32_t AOVFrameInterval;
    uint32_t WChanID;
    char DevVersion[64];
    char DevName[64];
    char CompanyID[36];
    char AppID[36];
    uint32_t AblPlatType;
    char AblPlatAddr[260];
    uint16_t PqlinkPort;
    char PqLinkAddr[68];
    char CTEI[36];
    char DevThirdSn[68];
    char GroupId[36];
    char DID[36];
    char DevModel[64];
    char SSID[256];
    char MacAddr[64];
    char DstArea[64];
    char Dst[64];
    char IMEI[64];
    char OrderId[64];
    char ConfigMD5[64];
    char InitCfgMD5[64];
    stru_NQ_MULTIMEDIA_ADDR_INF struMulMedia;
    uint32_t SimSlotCnt;
    uint32_t WorkSimSlotId;
    stru_QUIL_LIST struSimSlotList; /* of stru_NQ_SIMSLOT_NODE */
} stru_NQ_DEVICE_INFO;

/* ---- cameras ---- */

typedef struct stru_CFG_LENS_NODE {
    uint32_t uiUsed;
    int32_t LenID;
    int32_t LensType;
    char LenName[64];
    double LenFocalLenth;
    double MinLenFocalLenth;
    double MaxLenFocalLenth;
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_LENS_NODE;

/* One video stream of a camera (no in-use word: never freed while the SDK lives). */
typedef struct stru_NQ_STREAM_NODE {
    int32_t StreamID;
    int32_t HideFlag;
    uint32_t ResolutionAbility;
    uint32_t EncAbility;
    double Fx;
    double Fy;
    double Fa;
    double Fb;
    double Scale;
    int32_t Radius;
    double Angle;
    int32_t C1X;
    int32_t C1Y;
    int32_t C2X;
    int32_t C2Y;
    uint32_t Resolution;
    uint32_t Width;
    uint32_t Height;
    uint32_t EncType;
    uint32_t SmartEncFlag;
    uint32_t Quality;
    uint32_t BiteRate;
    uint32_t FrameRate;
    uint32_t FrameInterval;
    uint32_t RateType;
    stru_QUIL_LIST_NODE struNode;
} stru_NQ_STREAM_NODE;

/* One audio stream of a camera. */
typedef struct ST_NQ_AUDIO_NODE {
    uint32_t uiUsed;
    int32_t StreamID;
    uint32_t EncType;
    uint32_t SampleRate;
    uint32_t Channel;
    uint32_t Depth;
    stru_QUIL_LIST_NODE struNode;
} ST_NQ_AUDIO_NODE;

typedef struct stru_CFG_PRIVACY_POINT_NODE {
    uint32_t uiUsed;
    double x;
    double y;
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_PRIVACY_POINT_NODE;

typedef struct stru_CFG_PRIVACY_REGION_NODE {
    uint32_t uiUsed;
    uint32_t RegionID;
    stru_QUIL_LIST struPointList; /* of stru_CFG_PRIVACY_POINT_NODE */
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_PRIVACY_REGION_NODE;

/* One camera of a device (no in-use word: never freed while the SDK lives). */
typedef struct stru_CFG_CAMERA_NODE {
    int32_t CamId;
    uint32_t StreamCount;
    uint32_t VoicePlayAbility;
    uint32_t MicroPhoneAbility;
    uint32_t OSDSetAbility;
    uint32_t IRRedAbility;
    uint32_t InversionAbility;
    uint32_t MirrorAbility;
    uint32_t StorageAbility;
    uint32_t RingToneSetAbility;
    uint32_t RingToneDecAbility;
    uint32_t WDRAbility;
    uint32_t HDRAbility;
    uint32_t PIPAblity;
    uint32_t OSDAblity;
    uint32_t HumanRgnAblity;
    uint32_t FullColorMode;
    uint32_t SupportPtz;
    uint32_t PTZMode;
    uint32_t PositionAbility;
    uint32_t AntiFlickerAbility;
    uint32_t PrivacyMaskAbility;
    uint32_t CamStatus;
    uint32_t MicroPhoneStatus;
    uint32_t InversionType;
    uint32_t MirrorType;
    uint32_t IRRedMode;
    uint32_t ScanFrequery;
    uint32_t StorageStatus;
    uint32_t Volumn;
    uint32_t WDRMode;
    uint32_t HDRMode;
    uint32_t PlayMode;
    uint32_t OSDCommonSwitch;
    uint32_t OSDPosition;
    uint32_t OSDCustomSwitch;
    char OSDName[256];
    uint16_t CurrentLenID; /* sensor fields: CurrentLenID .. CurZoomValue */
    uint16_t MaxLenCount;
    uint16_t AutoFlag;
    uint16_t DefaultLenId;
    int32_t ZoomAbility;
    int32_t RectifyAbility;
    int32_t CombineFlag;
    double CurZoomValue;
    stru_QUIL_LIST struLensList;     /* of stru_CFG_LENS_NODE */
    stru_QUIL_LIST struStreamerList; /* of stru_NQ_STREAM_NODE */
    stru_QUIL_LIST struAudioList;    /* of ST_NQ_AUDIO_NODE */
    stru_QUIL_LIST struPrivacyList;  /* of stru_CFG_PRIVACY_REGION_NODE */
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_CAMERA_NODE;

typedef struct stru_CFG_CAMERA_INFO {
    int32_t CamCnt;
    int32_t CamWorkType;
    stru_QUIL_LIST struCamList; /* of stru_CFG_CAMERA_NODE */
} stru_CFG_CAMERA_INFO;

/* Filled from camera 0 by NQ_GetOverAllCamCfg; valid until its next call for the same device. */
typedef struct stru_CFG_CAMERA_SUMMARY {
    uint32_t VoicePlayAbility;
    uint32_t MicroPhoneAbility;
    uint32_t OSDSetAbility;
    uint32_t IRRedAbility;
    uint32_t InversionAbility;
    uint32_t MirrorAbility;
    uint32_t StorageAbility;
    uint32_t RingToneSetAbility;
    uint32_t RingToneDecAbility;
    uint32_t OSDAblity;
    uint32_t HumanRgnAblity;
    uint32_t CamStatus;
    uint32_t MicroPhoneStatus;
    uint32_t InversionType;
    uint32_t MirrorType;
    uint32_t IRRedMode;
    uint32_t StorageStatus;
    uint32_t Volumn;
    uint32_t FullColorMode;
    stru_QUIL_LIST *pstruAudioList; /* the camera's ST_NQ_AUDIO_NODE list */
} stru_CFG_CAMERA_SUMMARY;

/* Filled from one camera by NQ_GetSplitCamCfg; valid until its next call for the same device. */
typedef struct stru_CFG_SPLITCAM_SUMMARY {
    uint32_t PTZMode;
    uint32_t SupportPtz;
    uint32_t PositionAbility;
    uint32_t StreamCount;
    const stru_CFG_CAMERA_NODE *pstruSensor; /* the camera: its sensor fields (CurrentLenID ..) and lens list */
    stru_QUIL_LIST *pstruStreamerList;       /* the camera's stru_NQ_STREAM_NODE list */
} stru_CFG_SPLITCAM_SUMMARY;

/* ---- built-in AIIoT functions and the IoT hub ---- */

typedef struct stru_CFG_AIIOT_ALG_NODE {
    uint32_t AlgorithmID;
    uint32_t WorkType;
    uint32_t BaseAlgorithm;
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_AIIOT_ALG_NODE;

typedef struct stru_CFG_AIIOT_NODE {
    uint32_t uiUsed;
    uint32_t AIIoTType;
    uint64_t AIIoTID;
    uint32_t OpenFlag;
    uint32_t Sign;
    uint32_t uiPropLen; /* capacity of Prop */
    char *Prop;         /* JSON text or NULL */
    uint32_t uiBussLen;
    char *Buss;
    stru_QUIL_LIST struAlgList; /* of stru_CFG_AIIOT_ALG_NODE */
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_AIIOT_NODE;

typedef struct stru_NQ_INNERIOT_INFO {
    uint32_t PTZAbility;
    uint32_t AttachPTZAbility;
    uint32_t PTZSpeedAbility;
    uint32_t MotionAbility;
    uint32_t DoorbellAbility;
    uint32_t PIRAbility;
    uint32_t VoiceAlarmAbility;
    uint32_t SnapShotAbility;
    uint32_t BuzzerAbility;
    uint32_t StatusLampAbility;
    uint32_t LampAbility;
    uint32_t RecordAbility;
    uint32_t CloudRecordAbility;
    uint32_t CloudSnapshotAbility;
    uint32_t CameraAbility;
    uint32_t EventAbility;
    uint32_t SupportCloudFlag;
    stru_QUIL_LIST struAIIoTList; /* of stru_CFG_AIIOT_NODE */
} stru_NQ_INNERIOT_INFO;

typedef struct stru_CFG_HUBIOT_NODE {
    uint32_t uiUsed;
    uint32_t AIIoTType;
    uint64_t AIIoTID;
    uint32_t Enable;
    char IoTName[128];
    uint32_t OpenFlag;
    uint32_t PowerLevel;
    uint64_t JoinTime;
    uint32_t uiPropLen;
    char *Prop;
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_HUBIOT_NODE;

typedef struct stru_CFG_IOTHUB_INFO {
    uint32_t IoTHubAbility;
    uint32_t IoTHubStatus;
    uint32_t IoTHubMaxCount;
    stru_QUIL_LIST struIotList; /* of stru_CFG_HUBIOT_NODE */
} stru_CFG_IOTHUB_INFO;

/* ---- outputs, policies and scenes ---- */

typedef struct stru_CFG_ACTION_NODE {
    uint32_t uiUsed;
    uint32_t AIIoTType;
    uint64_t AIIoTID;
    uint32_t uiOutPutLen;
    char *OutPut; /* JSON text or NULL */
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_ACTION_NODE;

typedef struct str_nq_timepolicy_node {
    uint32_t uiUsed;
    uint32_t OpenFlag;
    uint32_t Week;
    uint32_t StartTime;
    uint32_t EndTime;
    uint32_t PolicyID;
    uint32_t LoopType;
    char Day[16];
    char PolicyName[32];
    stru_QUIL_LIST struActionList; /* of stru_CFG_ACTION_NODE */
    stru_QUIL_LIST_NODE struNode;
} str_nq_timepolicy_node;

typedef struct stru_CFG_SCENE_NODE {
    uint32_t uiUsed;
    char SceneName[32];
    uint32_t SceneID;
    stru_QUIL_LIST struActionList; /* of stru_CFG_ACTION_NODE */
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_SCENE_NODE;

typedef struct stru_CFG_POLICY_FENCE_NODE {
    uint32_t uiUsed;
    uint32_t FenceID;
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_POLICY_FENCE_NODE;

typedef struct stru_CFG_POLICY_TRIGGER_NODE {
    uint32_t uiUsed;
    uint32_t OpenFlag;
    uint32_t TriggerType;
    uint32_t EventID;
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_POLICY_TRIGGER_NODE;

/* The client library releases the alarm-policy records it builds with free(), entry by entry (a scene's action entries
 * too): an entry the SDK adds to a caller's record (such as scene 0 for an event that has none) must be a
 * Quil_MallocClr block. */
typedef struct stru_CFG_POLICY_EVENT_NODE {
    uint32_t uiUsed;
    uint32_t EventID;
    uint32_t OpenFlag;
    uint32_t Week;
    uint32_t StartTime;
    uint32_t EndTime;
    uint32_t SpanFlag;
    stru_QUIL_LIST struActionList;  /* of stru_CFG_ACTION_NODE */
    stru_QUIL_LIST struSceneList;   /* of stru_CFG_SCENE_NODE (only SceneID used) */
    stru_QUIL_LIST struFenceList;   /* of stru_CFG_POLICY_FENCE_NODE */
    stru_QUIL_LIST struTriggerList; /* of stru_CFG_POLICY_TRIGGER_NODE */
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_POLICY_EVENT_NODE;

typedef struct stru_NQ_AlarmPolicy_Node {
    uint32_t uiUsed;
    uint32_t OpenFlag;
    uint32_t AIIoTType;
    uint64_t AIIoTID;
    uint32_t PolicyID;
    char PolicyName[32];
    uint32_t uiPropLen;
    char *Prop;
    stru_QUIL_LIST struEventList; /* of stru_CFG_POLICY_EVENT_NODE */
    stru_QUIL_LIST_NODE struNode;
} stru_NQ_AlarmPolicy_Node;

typedef struct stru_CFG_SCENEMODE_INFO {
    uint32_t CurrentMode;
    uint32_t uiParamLen;
    char *Param;
} stru_CFG_SCENEMODE_INFO;

/* ---- PTZ presets and cruises, server set ---- */

typedef struct stru_CFG_PRESET_NODE {
    uint8_t ucUsed;
    char Name[32];
    char PicID[64];
    uint32_t PresetId;
    int32_t X;
    int32_t Y;
    double Z;
    double FocalLen;
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_PRESET_NODE;

typedef struct stru_CFG_CRUISE_POINT_NODE {
    uint32_t uiUsed;
    uint32_t PresetID;
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_CRUISE_POINT_NODE;

typedef struct stru_CFG_CRUISE_NODE {
    uint8_t ucUsed;
    char Name[32];
    uint32_t OpenFlag;
    uint32_t CruiseID;
    uint32_t CriuseType;
    uint32_t Speed;
    uint32_t AutoHome;
    stru_QUIL_LIST struPointList;  /* of stru_CFG_CRUISE_POINT_NODE, in tour order */
    stru_QUIL_LIST struActionList; /* of stru_CFG_ACTION_NODE */
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_CRUISE_NODE;

typedef struct stru_NQ_PTZ_PRESET_INFO {
    uint32_t SetPresetAbility;
    uint32_t PresetID; /* watch point */
    uint32_t WatchTime;
    uint32_t CruiseAbility;
    uint32_t PositionAbility;
    stru_QUIL_LIST struPresetList; /* of stru_CFG_PRESET_NODE */
    stru_QUIL_LIST struCruiseList; /* of stru_CFG_CRUISE_NODE */
} stru_NQ_PTZ_PRESET_INFO;

typedef struct stru_CFG_SERVERSET_PACKAGE_NODE {
    uint32_t uiUsed;
    uint32_t PackageID;
    char StartDate[24];
    char ExpireDate[24];
    char UID[24];
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_SERVERSET_PACKAGE_NODE;

typedef struct stru_CFG_SERVERSET_INFO {
    uint32_t ResolutionLimit;
    uint32_t IoTHubLimit;
    stru_QUIL_LIST struPackageList; /* of stru_CFG_SERVERSET_PACKAGE_NODE */
} stru_CFG_SERVERSET_INFO;

/* ---- AI ---- */

typedef struct stru_CFG_AI_PIC_NODE {
    uint32_t uiUsed;
    char DispositionID[64]; /* the picture id */
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_AI_PIC_NODE;

typedef struct stru_CFG_AI_LABLE_NODE {
    uint32_t uiUsed;
    uint32_t PicType;
    uint32_t uiLabelWord; /* carried by the label file only */
    uint32_t uiDescLen;
    char *Desc;
    char LabelID[64];
    char LabelName[64];
    char WBList[64];
    char UserId[64];
    stru_QUIL_LIST struPicList; /* of stru_CFG_AI_PIC_NODE */
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_AI_LABLE_NODE;

typedef struct stru_CFG_AI_REGION_POINT_NODE {
    uint32_t uiUsed;
    double x;
    double y;
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_AI_REGION_POINT_NODE;

typedef struct stru_NQ_AI_INFO {
    uint32_t AiFaceDiscernAbility;
    uint32_t HumanCountAbility;
    uint32_t AiPicMaxNum;
    uint32_t AlarmSimilarity;
    uint32_t InputSimilarity;
    uint32_t AiPicCnt;
    uint32_t InputQuality;
    uint32_t SideDegree;
    uint32_t PitchDegree;
    uint32_t DeflectDegree;
    uint32_t InputWidth;
    uint32_t InputHeight;
    uint32_t HumanCountFlag;
    uint32_t HumanCountInterval;
    uint32_t StayOpenFlag;
    uint32_t StayTime;
    uint32_t AutoInputFlag;
    uint32_t TimerBuzzer;
    uint32_t LableSign;
    uint32_t AIPicSign;
    stru_QUIL_LIST struLableList;  /* of stru_CFG_AI_LABLE_NODE */
    stru_QUIL_LIST struRegionList; /* of stru_CFG_AI_REGION_POINT_NODE */
} stru_NQ_AI_INFO;

/* ---- energy modes, fence, GB/T 28181, algorithms ---- */

typedef struct stru_CFG_ENERGY_MODE_NODE {
    uint32_t uiUsed;
    uint32_t ModeId;
    uint32_t Uplevel;
    uint32_t DownLevel;
    stru_QUIL_LIST struActionList; /* of stru_CFG_ACTION_NODE */
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_ENERGY_MODE_NODE;

typedef struct str_NQ_ENERGYMODEL_INFO {
    uint32_t SwithAbility;
    uint32_t CurModeId;
    uint32_t WorkType;
    stru_QUIL_LIST struModeList; /* of stru_CFG_ENERGY_MODE_NODE */
} str_NQ_ENERGYMODEL_INFO;

typedef struct stru_CFG_FENCE_POINT_NODE {
    uint32_t uiUsed;
    double X;
    double Y;
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_FENCE_POINT_NODE;

typedef struct stru_CFG_FENCE_REGION_NODE {
    uint32_t uiUsed;
    uint32_t RegionId;
    uint32_t Direction;
    stru_QUIL_LIST struPointList; /* of stru_CFG_FENCE_POINT_NODE */
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_FENCE_REGION_NODE;

typedef struct stru_CFG_FENCE_INFO {
    uint32_t FenceAbility;
    uint32_t FenceMode;
    uint32_t DirectAbility;
    uint32_t RgnAbility;
    stru_QUIL_LIST struRegionList; /* of stru_CFG_FENCE_REGION_NODE */
} stru_CFG_FENCE_INFO;

typedef struct stru_CFG_GB_SIP_INF {
    char GBID[21];
    char IpAddr[256];
    uint32_t Port;
    char Domain[20];
} stru_CFG_GB_SIP_INF;

typedef struct stru_ST_NQ_GB_CONFIG {
    uint8_t EnableFlag;
    uint8_t Enable35114;
    uint8_t RefreshContact;
    int32_t StreamId;
    int32_t SipProtocal;
    char RemotePswd[64]; /* a secret: never logged, protected at rest */
    char Channel[33][21];
    char AlarmChannel[33][21];
    stru_CFG_GB_SIP_INF RemoteInf;
    stru_CFG_GB_SIP_INF LocalInf;
    int32_t RegistInterval;
    int32_t RegistExpire;
    int32_t HeartBeat;
    int32_t HeartBeatTimeouts;
} stru_ST_NQ_GB_CONFIG;

typedef struct stru_CFG_ALG_SERVICE_NODE {
    uint32_t uiUsed;
    uint32_t OpenFlag;
    uint32_t ServiceID;
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_ALG_SERVICE_NODE;

typedef struct stru_CFG_ALG_EVENT_NODE {
    uint32_t uiUsed;
    uint32_t EventID;
    uint32_t AIIoTType;
    uint32_t OpenFlag;
    char *Name; /* heap text or NULL */
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_ALG_EVENT_NODE;

typedef struct stru_NQ_ALGORITHM_INFO {
    stru_QUIL_LIST struServiceList; /* of stru_CFG_ALG_SERVICE_NODE */
    stru_QUIL_LIST struEventList;   /* of stru_CFG_ALG_EVENT_NODE */
} stru_NQ_ALGORITHM_INFO;

/* ---- recorder channels, app settings, packages ---- */

typedef struct stru_CFG_CHANNEL_NODE {
    uint32_t uiUsed;
    int32_t ChanID;
    char Name[64];
    char DevID[32];
    char BID[64];
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_CHANNEL_NODE;

typedef struct stru_CFG_CHANNEL_INFO {
    int32_t MaxChans;
    stru_QUIL_LIST struChannelList; /* of stru_CFG_CHANNEL_NODE */
} stru_CFG_CHANNEL_INFO;

typedef struct stru_NQ_APP_SETTING {
    uint32_t VideoResample;
    uint32_t JpgResample;
    uint32_t ResampleHight;
    uint32_t ResampleWidth;
    uint32_t LampFlag;
    uint32_t LightMaxTime;
    uint32_t LightLevelMode;
    uint32_t PlayRestrictionFlag;
    uint32_t PlayLenth;
    uint32_t ClickAlarm;
    uint32_t PriorStreamID;
    uint32_t AutoSwitchMode;
    uint32_t OpenFlag; /* split screen */
    uint32_t SplitCamID;
    uint32_t ShownPrecent;
    uint32_t EncoderID;
} stru_NQ_APP_SETTING;

typedef struct stru_CFG_CHARGE_EVENT_NODE {
    uint32_t uiUsed;
    uint32_t EventID;
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_CHARGE_EVENT_NODE;

typedef struct stru_CFG_CHARGE_SERVICE_NODE {
    uint32_t uiUsed;
    uint32_t ServiceID;
    uint32_t AIIoTType;
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_CHARGE_SERVICE_NODE;

typedef struct stru_CFG_CHARGE_PACKAGE_NODE {
    uint32_t uiUsed;
    uint32_t Status;
    uint32_t Duration;
    uint32_t PackageID;
    uint32_t PayMode;
    uint32_t AutoPayFlag;
    uint32_t DefaultOpenFlag;
    uint32_t Ptype;
    uint32_t OpenSrcType;
    char BuyTime[24];
    char ActiveTime[24];
    char ExpireTime[24];
    char OrderID[36];
    char PackageName[64];
    char Account[128];
    char ByUid[64];
    uint32_t PoID;
    stru_QUIL_LIST struEventList;   /* of stru_CFG_CHARGE_EVENT_NODE */
    stru_QUIL_LIST struServiceList; /* of stru_CFG_CHARGE_SERVICE_NODE */
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_CHARGE_PACKAGE_NODE;

typedef struct stru_CFG_CHARGE_INFO {
    uint32_t AutoPayStatus;
    uint32_t DayExpireFlag;
    uint32_t EventExpireFlag;
    stru_QUIL_LIST struPackageList; /* of stru_CFG_CHARGE_PACKAGE_NODE */
} stru_CFG_CHARGE_INFO;

/* ---- timer entries of NQ_Trasform2TimerArrayFormat (the caller owns the list and frees its entries) ---- */

typedef struct stru_NQ_TIMER_NODE {
    uint32_t uiWeek;  /* bits 0x1 .. 0x40, one per weekday */
    uint32_t uiStart; /* seconds of the day */
    uint32_t uiEnd;
    stru_QUIL_LIST_NODE struNode;
} stru_NQ_TIMER_NODE;

/* ---- getters (a DID is at most 32 characters; a channel id is "<recorder DID>_<channel>") ---- */

/* Each: the record in the device's node, or NULL when the DID has no node. Valid until NQ_Destroy. */
NIMBAL_API stru_NQ_DEVICE_INFO *NQ_GetDevInfo(const char *pcDid);
NIMBAL_API stru_NQ_AI_INFO *NQ_GetAiInfo(const char *pcDid);
NIMBAL_API stru_CFG_IOTHUB_INFO *NQ_GetIotHubInfo(const char *pcDid);
NIMBAL_API stru_NQ_ALGORITHM_INFO *NQ_GetAlgorithmEvents(const char *pcDid);
NIMBAL_API stru_CFG_FENCE_INFO *NQ_GetFenceInf(const char *pcDid);
NIMBAL_API stru_NQ_PTZ_PRESET_INFO *NQ_GetPtzPresetInfo(const char *pcDid);
NIMBAL_API str_NQ_ENERGYMODEL_INFO *NQ_GetEnergyModelInfo(const char *pcDid);
NIMBAL_API stru_CFG_SERVERSET_INFO *NQ_GetServerSetInf(const char *pcDid);
NIMBAL_API stru_NQ_APP_SETTING *NQ_GetPeerAppSetting(const char *pcDid);
NIMBAL_API stru_CFG_CHARGE_INFO *NQ_GetPeerChargeInf(const char *pcDid);
NIMBAL_API stru_CFG_SCENEMODE_INFO *NQ_GetSceneMode(const char *pcDid);
NIMBAL_API stru_CFG_CHANNEL_INFO *NQ_GetChannels(const char *pcDid);

/* The InAIIoT record of a device (NULL without a node); for a recorder channel id the channel's record, NULL while
 * the recorder channel configuration holds none. */
NIMBAL_API stru_NQ_INNERIOT_INFO *NQ_GetInnerIotInfo(const char *pcId);
/* The camera with that id; NULL without a node or while the device's Camera item has not arrived. */
NIMBAL_API stru_CFG_CAMERA_NODE *NQ_GetCameraInfo(const char *pcId, int iCamId);
/* The device's whole-camera summary filled from camera 0 (the same pointer every call), or NULL. */
NIMBAL_API stru_CFG_CAMERA_SUMMARY *NQ_GetOverAllCamCfg(const char *pcId);
/* The split-camera summary of camera iCamId, or NULL. */
NIMBAL_API stru_CFG_SPLITCAM_SUMMARY *NQ_GetSplitCamCfg(const char *pcId, int iCamId);
/* The camera count: CamCnt once the Camera item has arrived, else 1 (also without a node). */
NIMBAL_API int NQ_GetCameraCnt(const char *pcId);
/* CamWorkType once the Camera item has arrived, else 0 (also for recorders). */
NIMBAL_API int NQ_GetCameraWorkType(const char *pcId);
/* The device's alarm-policy list (stru_NQ_AlarmPolicy_Node entries), or NULL. */
NIMBAL_API stru_QUIL_LIST *NQ_GetAlarmPolicyList(const char *pcId);
/* The device's time-policy list (str_nq_timepolicy_node entries), or NULL. */
NIMBAL_API stru_QUIL_LIST *NQ_GetTimerPolicyList(const char *pcId);
/* The channel entry of a recorder channel id, or NULL. */
NIMBAL_API stru_CFG_CHANNEL_NODE *NQ_GetChannel(const char *pcId);

/* Sync progress: -1 without a node (*piStatus untouched); else 0 with *piStatus 0 when synced, the mask of items
 * still awaited while they are fetched, -1 otherwise. */
NIMBAL_API int NQ_GetSyncCfgStatus(const char *pcDid, int32_t *piStatus);
/* 1 when the device is reached over a local, direct or access-point slot, else 0 (also for NULL). */
NIMBAL_API int NQ_CheckBoolLocalNet(const char *pcDid);
/* The relay-mode flag of the device's transport peer (0 or 1), or -1 without a peer. */
NIMBAL_API int NQ_GetPeerRelayModeOpenFlag(const char *pcDid);
/* A recorder's storage setting (its channel-0 storage property), or NULL while the recorder channel configuration
 * holds none. Owned by the SDK, valid until NQ_Destroy; its content changes when the recorder reports it. */
NIMBAL_API stru_NQ_STORAGE_INFO *NQ_GetPeerStorage(const char *pcDid);
/* Asks the recorder for its sub-devices again ("A022"; the answer refreshes the channel configuration) and gives a
 * new list of copies (heap stru_NQ_NVR_SUBDEV_NODE) of the sub-devices of its channels as held now, or NULL when the
 * recorder has no channel configuration. Release it with NQ_ReleaseSubDeviceInfos. */
NIMBAL_API stru_QUIL_LIST *NQ_GetSubDeviceInfos(const char *pcDid);
/* The sub-device record of a recorder channel id ("<recorder DID>_<channel>"; the DID alone is channel 0), owned by the
 * SDK and valid until NQ_Destroy, or NULL when the channel has no device configuration. */
NIMBAL_API stru_NQ_NVR_SUBDEV_NODE *NQ_GetSubDeviceInfo(const char *pcId);
/* Frees every record of a list of NQ_GetSubDeviceInfos, then the list; NULL is ignored. 0. */
NIMBAL_API int NQ_ReleaseSubDeviceInfos(stru_QUIL_LIST *pstruList);

/* Writes "<DID>_<channel>" (channel -1: the DID alone) into pcOut, cut to uiSize - 1 characters. 0; -2 for a NULL
 * text or an out size below 1 (nothing written). */
NIMBAL_API int NQ_ConcatPeerDid(char *pcOut, uint32_t uiSize, const char *pcDid, int iChannel);
/* Splits a channel id at its last "_" into pcOutDid (33 bytes: at most 32 characters) and *piChannel (-1 without
 * "_", 0 when nothing follows it). 0; -2 for a NULL argument; -1 with pcOutDid "" when the DID part is longer than
 * 32 characters. */
NIMBAL_API int NQ_SplitPeerDid(const char *pcId, char pcOutDid[33], int32_t *piChannel);
/* Appends timer entries (heap stru_NQ_TIMER_NODE, the caller frees them) for a weekly span; an overnight span is
 * split at midnight. 0, -1 when an overnight span has no weekday bit (nothing appended), -2 for a NULL list. */
NIMBAL_API int NQ_Trasform2TimerArrayFormat(uint32_t uiWeek, uint32_t uiStart, uint32_t uiEnd,
                                            stru_QUIL_LIST *pstruList);
/* The schedule of a list of timer entries: OR of the masks, the largest start, the smallest end (0 and 0xFFFFFFFF
 * for an empty list). 0, -2 for a NULL list. */
NIMBAL_API int NQ_TrasformFromTimerArray(stru_QUIL_LIST *pstruList, uint32_t *puiWeek, uint32_t *puiStart,
                                         uint32_t *puiEnd);

/* ---- configuration callbacks (plain stored pointers; the last call wins; NULL switches one off) ---- */

/* A device's item changed: (DID or channel id, ConfType bit; 0x7fffffff for all items; 0 when a sync completed). */
typedef void (*PFUN_NQ_DeviceCfgChange)(const char *pcDid, int32_t iConfType);
/* A device's firmware upgrade: (DID, status, value); (DID, 5, 100) when a Device item brings a new DevVersion, else
 * the platform's "UpdateStatus" and "Rate" (progress in percent). */
typedef void (*PFUN_NQ_DeviceUpgradeStatus)(const char *pcDid, int32_t iStatus, int32_t iValue);
/* A recorder channel's state changed: (recorder DID, channel, state). */
typedef void (*PFUN_NQ_SubDevStatusChanged)(const char *pcDid, int32_t iChannel, int32_t iState);
/* Each stores its callback; 0. */
NIMBAL_API int NQ_SetDeviceCfgChangeCbFunc(PFUN_NQ_DeviceCfgChange pfunCb);
NIMBAL_API int NQ_SetDeviceUpgradeStatusCbFunc(PFUN_NQ_DeviceUpgradeStatus pfunCb);
NIMBAL_API int NQ_SetSubDevStatusChangedCb(PFUN_NQ_SubDevStatusChanged pfunCb);

/* ---- GB/T 28181 settings ---- */

/* The device's GB record in its node (no copy; RemotePswd holds the SIP password in clear), or NULL without a node. */
NIMBAL_API stru_ST_NQ_GB_CONFIG *NQ_GetGBCfgInfo(const char *pcDid);

#ifdef __cplusplus
}
#endif

#endif /* NIMBAL_CFG_H */
