/* The public header compiles as C, and its records keep their text sizes. */
#include <stddef.h>

#include "nimbal.h"

/* Checks at compile time that the fields of the public records keep their sizes and, where it
   matters, their order, so that a change that would break applications built against the header
   stops the build. A small C function then calls two getters to show that the declarations work
   from C. The macro measures a field without needing an object: sizeof doesn't evaluate its
   operand, so the null pointer is never followed. */
#define FIELD_SIZE(type, field) sizeof(((type *)0)->field)

/* Text sizes include the terminator, so 64 bytes hold at most 63 characters. */
_Static_assert(FIELD_SIZE(stru_NQ_DEVICE_INFO, DevVersion) == 64, "DevVersion");
_Static_assert(FIELD_SIZE(stru_NQ_DEVICE_INFO, DevName) == 64, "DevName");
_Static_assert(FIELD_SIZE(stru_NQ_DEVICE_INFO, CompanyID) == 36, "CompanyID");
_Static_assert(FIELD_SIZE(stru_NQ_DEVICE_INFO, AppID) == 36, "AppID");
_Static_assert(FIELD_SIZE(stru_NQ_DEVICE_INFO, AblPlatAddr) == 260, "AblPlatAddr");
_Static_assert(FIELD_SIZE(stru_NQ_DEVICE_INFO, PqLinkAddr) == 68, "PqLinkAddr");
_Static_assert(FIELD_SIZE(stru_NQ_DEVICE_INFO, CTEI) == 36, "CTEI");
_Static_assert(FIELD_SIZE(stru_NQ_DEVICE_INFO, DevThirdSn) == 68, "DevThirdSn");
_Static_assert(FIELD_SIZE(stru_NQ_DEVICE_INFO, GroupId) == 36, "GroupId");
_Static_assert(FIELD_SIZE(stru_NQ_DEVICE_INFO, DID) == 36, "DID");
_Static_assert(FIELD_SIZE(stru_NQ_DEVICE_INFO, SSID) == 256, "SSID");
_Static_assert(FIELD_SIZE(stru_NQ_DEVICE_INFO, DstArea) == 64, "DstArea");
_Static_assert(FIELD_SIZE(stru_NQ_DEVICE_INFO, InitCfgMD5) == 64, "InitCfgMD5");
/* The size proves the width alone; whether the field is signed can't be seen from it. */
_Static_assert(FIELD_SIZE(stru_NQ_DEVICE_INFO, DevType) == 4, "DevType is u32");
_Static_assert(FIELD_SIZE(stru_NQ_DEVICE_INFO, PqlinkPort) == 2, "PqlinkPort is u16");
/* Offset 0 means that a field added in front of it would fail here, even if all sizes stayed the
   same. */
_Static_assert(offsetof(stru_NQ_DEVICE_INFO, EncAbility) == 0, "EncAbility first");
/* Compares positions only, so other fields may stand between the two. */
_Static_assert(offsetof(stru_NQ_DEVICE_INFO, WChanID) < offsetof(stru_NQ_DEVICE_INFO, DevVersion), "order");
_Static_assert(FIELD_SIZE(stru_NQ_MULTIMEDIA_ADDR_INF, AccessToken) == 36, "AccessToken");
_Static_assert(FIELD_SIZE(stru_NQ_MULTIMEDIA_ADDR_INF, ResourceID) == 36, "ResourceID");
_Static_assert(FIELD_SIZE(stru_NQ_MULTIMEDIA_ADDR_INF, MediaIP) == 64, "MediaIP");
_Static_assert(FIELD_SIZE(stru_NQ_MULTIMEDIA_ADDR_INF, Domain) == 256, "Domain");
_Static_assert(FIELD_SIZE(stru_NQ_MULTIMEDIA_ADDR_INF, EncLoad) == 20, "EncLoad");
_Static_assert(FIELD_SIZE(stru_NQ_MULTIMEDIA_ADDR_INF, EncKey) == 20, "EncKey");
_Static_assert(FIELD_SIZE(stru_NQ_SIMSLOT_NODE, IMSI) == 32, "IMSI");
_Static_assert(FIELD_SIZE(stru_NQ_SIMSLOT_NODE, ICCID) == 32, "ICCID");
_Static_assert(FIELD_SIZE(stru_CFG_CAMERA_NODE, OSDName) == 256, "OSDName");
_Static_assert(FIELD_SIZE(stru_CFG_CAMERA_NODE, CurrentLenID) == 2, "CurrentLenID is u16");
/* A float would have 4 bytes and fail. */
_Static_assert(FIELD_SIZE(stru_CFG_CAMERA_NODE, CurZoomValue) == 8, "CurZoomValue is double");
_Static_assert(offsetof(stru_CFG_CAMERA_NODE, CamId) == 0, "camera id first");
_Static_assert(FIELD_SIZE(stru_CFG_LENS_NODE, LenName) == 64, "LenName");
_Static_assert(offsetof(stru_NQ_STREAM_NODE, StreamID) == 0, "StreamID first");
/* Fixes the order of the two blocks while leaving room for fields to be added within them. */
_Static_assert(offsetof(stru_NQ_STREAM_NODE, Resolution) < offsetof(stru_NQ_STREAM_NODE, RateType), "block order");
_Static_assert(offsetof(ST_NQ_AUDIO_NODE, uiUsed) == 0, "audio in-use first");
_Static_assert(FIELD_SIZE(stru_CFG_HUBIOT_NODE, IoTName) == 128, "IoTName");
_Static_assert(FIELD_SIZE(str_nq_timepolicy_node, Day) == 16, "Day");
_Static_assert(FIELD_SIZE(str_nq_timepolicy_node, PolicyName) == 32, "PolicyName");
_Static_assert(FIELD_SIZE(stru_NQ_AlarmPolicy_Node, PolicyName) == 32, "alarm PolicyName");
_Static_assert(FIELD_SIZE(stru_NQ_AlarmPolicy_Node, AIIoTID) == 8, "AIIoTID is 64-bit");
_Static_assert(FIELD_SIZE(stru_CFG_SCENE_NODE, SceneName) == 32, "SceneName");
_Static_assert(FIELD_SIZE(stru_CFG_PRESET_NODE, ucUsed) == 1, "preset state is 8-bit");
_Static_assert(FIELD_SIZE(stru_CFG_PRESET_NODE, Name) == 32, "preset Name");
_Static_assert(FIELD_SIZE(stru_CFG_PRESET_NODE, PicID) == 64, "PicID");
_Static_assert(FIELD_SIZE(stru_CFG_CRUISE_NODE, Name) == 32, "cruise Name");
_Static_assert(FIELD_SIZE(stru_CFG_SERVERSET_PACKAGE_NODE, UID) == 24, "UID");
/* The label id and the picture id below have the 64 bytes that a record of the label picture file
   gives each of them: 4 + 64 + 64 = 132. Changing one of these sizes affects that file's layout
   too. */
_Static_assert(FIELD_SIZE(stru_CFG_AI_LABLE_NODE, LabelID) == 64, "LabelID");
_Static_assert(FIELD_SIZE(stru_CFG_AI_LABLE_NODE, UserId) == 64, "UserId");
_Static_assert(FIELD_SIZE(stru_CFG_AI_PIC_NODE, DispositionID) == 64, "picture id");
_Static_assert(FIELD_SIZE(stru_ST_NQ_GB_CONFIG, RemotePswd) == 64, "RemotePswd");
/* 33 texts of 21 bytes, the size of GBID below, make 693 bytes. The check sees that total and not
   how the array is divided. */
_Static_assert(FIELD_SIZE(stru_ST_NQ_GB_CONFIG, Channel) == 33 * 21, "Channel");
_Static_assert(FIELD_SIZE(stru_ST_NQ_GB_CONFIG, AlarmChannel) == 33 * 21, "AlarmChannel");
_Static_assert(FIELD_SIZE(stru_CFG_GB_SIP_INF, GBID) == 21, "GBID");
_Static_assert(FIELD_SIZE(stru_CFG_GB_SIP_INF, IpAddr) == 256, "address");
_Static_assert(FIELD_SIZE(stru_CFG_GB_SIP_INF, Domain) == 20, "SIP Domain");
_Static_assert(FIELD_SIZE(stru_CFG_CHANNEL_NODE, Name) == 64, "channel Name");
_Static_assert(FIELD_SIZE(stru_CFG_CHANNEL_NODE, DevID) == 32, "DevID");
_Static_assert(FIELD_SIZE(stru_CFG_CHANNEL_NODE, BID) == 64, "BID");
_Static_assert(FIELD_SIZE(stru_CFG_CHARGE_PACKAGE_NODE, OrderID) == 36, "OrderID");
_Static_assert(FIELD_SIZE(stru_CFG_CHARGE_PACKAGE_NODE, Account) == 128, "Account");
_Static_assert(FIELD_SIZE(stru_CFG_CHARGE_PACKAGE_NODE, ByUid) == 64, "ByUid");
/* Measures the whole record, so a setting added or removed fails here, as does one of another
   width that changes the total of 64 bytes. */
_Static_assert(sizeof(stru_NQ_APP_SETTING) == 16 * 4, "sixteen 32-bit settings");

/* A C caller of the getters. */
int cfg_header_c_caller(void) {
    /* Room for the longest device id the split accepts, 32 characters, and its terminator. */
    char acDid[33];
    int32_t iChannel = 0;
    stru_NQ_DEVICE_INFO *d = NQ_GetDevInfo("D1");
    /* The split of a valid id adds 0, so the result is 1 when D1 has a record and 0 when it has
       none. */
    return NQ_SplitPeerDid("D1_2", acDid, &iChannel) + (d != NULL ? 1 : 0);
}
