// The device-command exports of nimbal.h: each checks the device id, looks at the old-protocol flag where it has
// an old-protocol path, splits a recorder channel where it takes one, and queues one request.
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmd/cmd_internal.h"
#include "cmd/cmd_seam.h"
#include "event/event_seam.h"
#include "transport/peer_seam.h"
#include "transport/tras_base.h"

namespace {

// A device whose config view cannot be read counts as no recorder, so Split leaves its channel at
// -1. The view is fetched again on each call, so the answer follows the current config.
bool IsRecorder(const char *pcDid) {
    stru_CFG_DEV_VIEW struView = {};
    return Cfg_GetPeerDevView(pcDid, &struView) == 0 && (struView.uiDevType == 4 || struView.uiDevType == 3103);
}

// "DID_N" names channel N of a recorder; a recorder named alone is channel 0, any other device channel -1.
struct Target {
    // An owned copy, so did.c_str() stays valid while the Target lives, which covers the send call
    // it is passed to.
    std::string did;
    int iChannel = -1;
};

// The text of the id is split first, and the config is asked only when that gave no channel. If
// "2" passes the channel check, "ABC_2" gives did "ABC" and channel 2; plain "ABC" gives channel 0
// when ABC is a recorder and -1 when it is not. Callers read -1 as "the device itself".
Target Split(const char *pcDid) {
    Target t;
    char acDid[CMD_DID_LEN];
    t.iChannel = Cmd_SplitPeerDid(pcDid, acDid, sizeof(acDid));
    t.did = acDid;
    if (t.iChannel == -1 && IsRecorder(t.did.c_str())) {
        t.iChannel = 0;
    }
    return t;
}

// The exports do not touch pstruBody after handing it over here; a null body stands for a request
// without members. Several fills capture the export's locals by reference, so a fill may run only
// before Send returns.
int Send(uint32_t uiReqId, const char *pcDid, uint8_t ucClass, uint8_t ucId, int iRoute, ST_KESTA_JSON *pstruBody,
         const std::function<void(stru_CMD_REQ_NODE *)> &pfunFill = nullptr, int iHead = CMD_HEAD_FULL) {
    // Filled by position, so the order has to follow the fields of stru_CMD_REQ; swapping two
    // values of like type would still compile.
    stru_CMD_REQ struReq = {uiReqId, pcDid, ucClass, ucId, iRoute, iHead, pstruBody, 0, nullptr};
    return Cmd_SendRequest(&struReq, pfunFill);
}

ST_KESTA_JSON *Body() { return Kesta_Json_CreateObject(); }

ST_KESTA_JSON *BodyI32(const char *pcName, int iValue) {
    ST_KESTA_JSON *b = Body();
    CmdJson_AddI32(b, pcName, iValue);
    return b;
}

// A camera setting: 34xx {member, CamID} on a device, or the built-in AIIoT 1012 property of a recorder channel.
int CamSetting(const char *pcFunc, uint32_t uiReqId, const char *pcDid, uint8_t ucId, const char *pcMember,
               const char *pcPropMember, int iCamId, int iValue) {
    // pcFunc is the export's own name, handed down so that a refusal is logged under it and not
    // under this helper. Cmd_ExportRefused sets iRet to -1 both for a bad id and for an
    // old-protocol device.
    int iRet = -1;
    if (Cmd_ExportRefused(pcFunc, pcDid, CMD_OLD_LATER, &iRet)) {
        return iRet;
    }
    Target t = Split(pcDid);
    // A plain device uses ucId and pcMember, a recorder channel uses pcPropMember instead, so a
    // new camera setting needs both names right.
    if (t.iChannel == -1) {
        return Cmd_SetCamValue(uiReqId, t.did.c_str(), ucId, pcMember, iCamId, iValue);
    }
    char acProp[96];
    // The value is written as quoted text: "CamStatus" with iValue 1 gives {"CamStatus":"1"}. The
    // longest name passed in, "MicroPhoneStatus", with an 11-character int takes 35 bytes
    // including the terminator, so 96 is enough.
    Quil_Snprintf(acProp, sizeof(acProp), "{\"%s\":\"%d\"}", pcPropMember, iValue);
    // The camera id travels as the AIIoT id and the recorder channel as a separate argument:
    // camera 0 of channel 3 is id 0, channel 3.
    return setPeerInIotProp(uiReqId, t.did.c_str(), 1012, static_cast<uint32_t>(iCamId), t.iChannel, acProp);
}

// NQ_SetPeerInIotBuss asks this to pick the cloud path for these types; any other type takes the
// device path.
bool IsCloudBussType(uint32_t uiType) { return uiType == 1067 || uiType == 1093 || uiType == 1098 || uiType == 1100; }

}  // namespace

// Has to come before the id is split or used. The second argument picks what an old-protocol
// device gets, as decided in Cmd_ExportRefused.
#define CHECK_OLD(did, eOld) CMD_EXPORT_START(did, eOld)

// For exports that treat old-protocol devices like any other: the id is still checked, but the
// config is not read.
#define CHECK_OLD_NONE(did) CHECK_OLD(did, CMD_OLD_NONE)

// Old-protocol devices take the old binary command instead (0 once it was queued).
#define OLD_ROAD(did, call)                                                                                \
    do {                                                                                                   \
        if ((did) != nullptr && Quil_IdCheck(QUIL_ID_DEVICE, (did)) == 0 && CmdOld_IsOldDevice(did) == 1) { \
            return (call) > 0 ? 0 : -1;                                                                    \
        }                                                                                                  \
    } while (0)

// ---- time, memory card, network ----

int NQ_GetPeerZoneAndTime(uint32_t uiReqId, const char *pcDid) {
    // OLD_ROAD has to precede CHECK_OLD, which refuses an old-protocol device under CMD_OLD_LATER;
    // the other way round the binary command would never be reached. A null or malformed id falls
    // through OLD_ROAD and is refused by the check that follows.
    OLD_ROAD(pcDid, CmdOld_GetZoneAndTime(uiReqId, pcDid));
    CHECK_OLD(pcDid, CMD_OLD_LATER);
    return Send(uiReqId, pcDid, 0x34, 0x3E, CMD_ROUTE_DEV, nullptr);
}

int NQ_SetPeerZoneAndTime(uint32_t uiReqId, const char *pcDid, const char *pcTime, int iZone, int iSyncFlag,
                          int iDstUseFlag, const char *pcArea, int iTimeMode) {
    CHECK_OLD(pcDid, CMD_OLD_LATER);
    int iRet = Cmd_SetPeerZoneAndTime(uiReqId, pcDid, pcTime, iZone, iSyncFlag, iDstUseFlag, pcArea, iTimeMode);
    // A nonzero result is not yet a failure: the request may be held until the link is up, and
    // then the caller gets 0 as well.
    if (iRet == 0) {
        return 0;
    }
    // Parked for the resend: an answer can still come, so the caller waits for it.
    return Cmd_IsWaitingForLink(uiReqId, pcDid) ? 0 : -1;
}

// The fill marks the node with ucCleanOnFormat, which NQ_FormatPeerDisk does not do although it
// sends the same 0x34/0x4C command.
int NQ_FormatPeerTfCard(uint32_t uiReqId, const char *pcDid) {
    CHECK_OLD(pcDid, CMD_OLD_LATER);
    return Send(uiReqId, pcDid, 0x34, 0x4C, CMD_ROUTE_DEV, nullptr,
                [](stru_CMD_REQ_NODE *n) { n->ucCleanOnFormat = 1; });
}

int NQ_FormatPeerDisk(uint32_t uiReqId, const char *pcDid, const char *pcStoragePath) {
    CHECK_OLD_NONE(pcDid);
    // Checked before the body is created, so this return has nothing to release.
    if (pcStoragePath == nullptr) {
        return -1;
    }
    ST_KESTA_JSON *b = Body();
    CmdJson_AddText(b, "StoragePath", pcStoragePath);
    return Send(uiReqId, pcDid, 0x34, 0x4C, CMD_ROUTE_DEV, b);
}

int NQ_GetPeerTfCardInf(uint32_t uiReqId, const char *pcDid) {
    OLD_ROAD(pcDid, CmdOld_GetTfCardInf(uiReqId, pcDid));
    CHECK_OLD(pcDid, CMD_OLD_LATER);
    return Send(uiReqId, pcDid, 0x34, 0x4E, CMD_ROUTE_DEV, nullptr);
}

int NQ_GetPeerWifiList(uint32_t uiReqId, const char *pcDid) {
    OLD_ROAD(pcDid, CmdOld_GetWifiList(uiReqId, pcDid));
    CHECK_OLD(pcDid, CMD_OLD_LATER);
    return Send(uiReqId, pcDid, 0x34, 0x74, CMD_ROUTE_DEV, nullptr);
}

int NQ_GetHistoryConDevWifiList(uint32_t uiReqId, const char *pcDid) {
    // CMD_OLD_FAIL gives an old-protocol device -1 like CMD_OLD_LATER does, but without the log
    // line.
    CHECK_OLD(pcDid, CMD_OLD_FAIL);
    return Send(uiReqId, pcDid, 0x52, 0x52, CMD_ROUTE_DEV, nullptr);
}

int NQ_GetPeerCurNetInfo(uint32_t uiReqId, const char *pcDid) {
    OLD_ROAD(pcDid, CmdOld_GetCurNetInfo(uiReqId, pcDid));
    CHECK_OLD(pcDid, CMD_OLD_LATER);
    return Send(uiReqId, pcDid, 0x34, 0x72, CMD_ROUTE_DEV, nullptr);
}

// No fill is passed, so this export puts neither the SSID nor the password on the request node;
// they go in the body alone.
int NQ_SetPeerWifi(uint32_t uiReqId, const char *pcDid, const char *pcSsid, const char *pcPassword) {
    CHECK_OLD(pcDid, CMD_OLD_LATER);
    ST_KESTA_JSON *b = Body();
    CmdJson_AddText(b, "SSID", pcSsid);
    CmdJson_AddText(b, "Password", pcPassword);
    return Send(uiReqId, pcDid, 0x34, 0x70, CMD_ROUTE_DEV, b);
}

int NQ_GetIotsStatus(uint32_t uiReqId, const char *pcDid) {
    OLD_ROAD(pcDid, CmdOld_GetIotsStatus(uiReqId, pcDid));
    CHECK_OLD(pcDid, CMD_OLD_LATER);
    return Send(uiReqId, pcDid, 0x34, 0x54, CMD_ROUTE_DEV, nullptr);
}

// ---- the device ----

int NQ_SetPeerReboot(uint32_t uiReqId, const char *pcDid) {
    OLD_ROAD(pcDid, CmdOld_Reboot(uiReqId, pcDid));
    CHECK_OLD(pcDid, CMD_OLD_LATER);
    Target t = Split(pcDid);
    // No channel means no body at all. "X_2" sends {ChannelID 2} to X, and a recorder named alone
    // sends ChannelID 0, because Split gives it channel 0.
    ST_KESTA_JSON *b = t.iChannel == -1 ? nullptr : BodyI32("ChannelID", t.iChannel);
    return Send(uiReqId, t.did.c_str(), 0x34, 0x12, CMD_ROUTE_DEV, b);
}

int NQ_ReturnToFactorySettings(uint32_t uiReqId, const char *pcDid) {
    // With CMD_OLD_ZERO an old-protocol device makes the export return 0 though nothing was sent,
    // so 0 does not prove that a request is on its way.
    CHECK_OLD(pcDid, CMD_OLD_ZERO);
    return Send(uiReqId, pcDid, 0x34, 0x16, CMD_ROUTE_DEV, nullptr);
}

int NQ_CheckPeerDevVersion(uint32_t uiReqId, const char *pcDid) {
    CHECK_OLD_NONE(pcDid);
    return Send(uiReqId, pcDid, 0x34, 0x14, CMD_ROUTE_CHOSEN, nullptr);
}

int NQ_SetPeerDevName(uint32_t uiReqId, const char *pcDid, const char *pcName) {
    OLD_ROAD(pcDid, CmdOld_SetDevName(uiReqId, pcDid, pcName));
    CHECK_OLD(pcDid, CMD_OLD_LATER);
    Target t = Split(pcDid);
    return Cmd_SetPeerDevName(uiReqId, t.did.c_str(), t.iChannel, pcName);
}

int NQ_SetPeerAPPassWd(uint32_t uiReqId, const char *pcDid, const char *pcPassWd) {
    CHECK_OLD_NONE(pcDid);
    ST_KESTA_JSON *b = Body();
    CmdJson_AddText(b, "PassWd", pcPassWd);
    return Send(uiReqId, pcDid, 0x52, 0x00, CMD_ROUTE_DEV, b);
}

int NQ_AiIotSearch(uint32_t uiReqId, const char *pcDid, int iAutoAddFlag) {
    CHECK_OLD_NONE(pcDid);
    // Only the low byte goes out: 256 is sent as 0 and -1 as 255.
    return Send(uiReqId, pcDid, 0x34, 0x40, CMD_ROUTE_DEV, BodyI32("AutoAddFlag", iAutoAddFlag & 0xFF));
}

int NQ_SwitchPeerCamLen(uint32_t uiReqId, const char *pcDid, int iLenId) {
    CHECK_OLD(pcDid, CMD_OLD_LATER);
    // The lens id is sent in the body and also kept on the node, where it is at hand when the
    // answer is handled.
    return Send(uiReqId, pcDid, 0x34, 0x50, CMD_ROUTE_DEV, BodyI32("LenID", iLenId),
                [&](stru_CMD_REQ_NODE *n) { n->uiLenId = static_cast<uint32_t>(iLenId); });
}

int NQ_SetPeerWaitSleepTime(uint32_t uiReqId, const char *pcDid, int iAwakeInterval) {
    CHECK_OLD(pcDid, CMD_OLD_LATER);
    return Send(uiReqId, pcDid, 0x34, 0x4A, CMD_ROUTE_DEV, BodyI32("AwakeInterval", iAwakeInterval),
                [&](stru_CMD_REQ_NODE *n) { n->uiAwakeInterval = static_cast<uint32_t>(iAwakeInterval); });
}

int NQ_SetLowPowerDevAwake(uint32_t uiReqId, const char *pcDid) {
    CHECK_OLD(pcDid, CMD_OLD_ZERO);
    return Cmd_SetLowPowerDevAwake(uiReqId, pcDid);
}

// ---- camera ----

int NQ_SetPeerCamStatus(uint32_t uiReqId, const char *pcDid, int iCamId, int iStatus) {
    // A device takes the value as "Status" and a recorder channel as "CamStatus"; CamSetting uses
    // one or the other, never both.
    return CamSetting(__func__, uiReqId, pcDid, 0x1E, "Status", "CamStatus", iCamId, iStatus);
}

int NQ_SetPeerMicPhoneStatus(uint32_t uiReqId, const char *pcDid, int iCamId, int iStatus) {
    return CamSetting(__func__, uiReqId, pcDid, 0x34, "Status", "MicroPhoneStatus", iCamId, iStatus);
}

int NQ_SetPeerCamIrRedWorkMode(uint32_t uiReqId, const char *pcDid, int iCamId, int iMode) {
    return CamSetting(__func__, uiReqId, pcDid, 0x2E, "IRRedMode", "IRRedMode", iCamId, iMode);
}

int NQ_SetPeerCamInversionType(uint32_t uiReqId, const char *pcDid, int iCamId, int iType) {
    return CamSetting(__func__, uiReqId, pcDid, 0x1A, "Inversion", "InversionType", iCamId, iType);
}

int NQ_SetPeerCamMirrorType(uint32_t uiReqId, const char *pcDid, int iCamId, int iType) {
    return CamSetting(__func__, uiReqId, pcDid, 0x1A, "Inversion", "InversionType", iCamId, iType);
}

// ---- PTZ ----

int NQ_StartPeerPtz(uint32_t uiReqId, const char *pcDid, int iPtzControl, int iStep, int iSpeed) {
    CHECK_OLD(pcDid, CMD_OLD_LATER);
    Target t = Split(pcDid);
    if (t.iChannel == -1) {
        // ipcStartPeerPtz takes the speed before the step, while this export takes the step first;
        // both are int, so a mix-up would compile.
        return ipcStartPeerPtz(uiReqId, t.did.c_str(), iPtzControl, iSpeed, iStep);
    }
    char acParam[160];
    // The fixed text is 59 characters and three ints add at most 33, so with the terminator 93 of
    // the 160 bytes are used.
    Quil_Snprintf(acParam, sizeof(acParam),
                  "{\"PTZType\": \"0\", \"PTZControl\": \"%d\", \"Step\": \"%d\", \"Speed\": \"%d\"}", iPtzControl,
                  iStep, iSpeed);
    // The numbers are AIIoT type 0, AIIoT id 0, property type 1006 and property id 0, the same
    // order in which NQ_CtrlDevFunc passes its key.
    return Cmd_SetPeerChanProp(uiReqId, t.did.c_str(), t.iChannel, 0, 0, 1006, 0, acParam);
}

int NQ_StopPtzOption(uint32_t uiReqId, const char *pcDid) {
    CHECK_OLD(pcDid, CMD_OLD_LATER);
    Target t = Split(pcDid);
    // Device and recorder share one call here: the channel is passed on even when it is -1.
    return oldStopPtzOption(uiReqId, t.did.c_str(), t.iChannel);
}

int NQ_TurnPeerPtzToPresetPoint(uint32_t uiReqId, const char *pcDid, int iPresetId) {
    CHECK_OLD(pcDid, CMD_OLD_ZERO);
    ST_KESTA_JSON *b = Body();
    // PTZType tells apart the movements that share 0x34/0x28: "1" goes to a preset, "2" in
    // NQ_TurnPeerPtzToCruise runs a cruise. The id is sent unsplit.
    CmdJson_AddText(b, "PTZType", "1");
    CmdJson_AddI32(b, "PresetID", iPresetId);
    return Send(uiReqId, pcDid, 0x34, 0x28, CMD_ROUTE_DEV, b);
}

int NQ_TurnPeerPtzToCruise(uint32_t uiReqId, const char *pcDid, int iCruiseId) {
    CHECK_OLD(pcDid, CMD_OLD_ZERO);
    ST_KESTA_JSON *b = Body();
    CmdJson_AddText(b, "PTZType", "2");
    CmdJson_AddI32(b, "CruiseID", iCruiseId);
    return Send(uiReqId, pcDid, 0x34, 0x28, CMD_ROUTE_DEV, b);
}

// ---- built-in AIIoT ----

int NQ_SetPeerInIotOpenFlag(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint32_t uiAIIoTID,
                            int iOpenFlag) {
    CHECK_OLD(pcDid, CMD_OLD_LATER);
    Target t = Split(pcDid);
    // The channel comes before the AIIoT type here but after the AIIoT id in Cmd_SetPeerInIotProp.
    // The arguments are integers, so the compiler would not catch a swap.
    return Cmd_SetPeerInIotOpenFlag(uiReqId, t.did.c_str(), t.iChannel, uiAIIoTType, uiAIIoTID, iOpenFlag);
}

int NQ_SetPeerInIotProp(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint32_t uiAIIoTID,
                        const char *pcProp) {
    CHECK_OLD(pcDid, CMD_OLD_LATER);
    Target t = Split(pcDid);
    return Cmd_SetPeerInIotProp(uiReqId, t.did.c_str(), uiAIIoTType, uiAIIoTID, t.iChannel, pcProp);
}

int NQ_SetPeerInIotBuss(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint32_t uiAIIoTID,
                        const char *pcBuss) {
    CHECK_OLD_NONE(pcDid);
    // Both paths get the id unsplit, so a "_N" ending is still on it when they receive it.
    if (IsCloudBussType(uiAIIoTType)) {
        return Cmd_SetPeerIotBussToCloud(uiReqId, pcDid, uiAIIoTType, uiAIIoTID, pcBuss);
    }
    return Cmd_SetPeerInIotBuss(uiReqId, pcDid, uiAIIoTType, uiAIIoTID, pcBuss);
}

// ---- recorders ----

int NQ_BindNVRChannels(uint32_t uiReqId, const char *pcDid, struct stru_QUIL_LIST *pstruChannels) {
    CHECK_OLD_NONE(pcDid);
    // A missing or empty list gives -2, which callers can tell from the -1 of a bad id.
    if (pstruChannels == nullptr || pstruChannels->uiCount == 0) {
        return -2;
    }
    ST_KESTA_JSON *pstruArr = Kesta_Json_CreateArray();
    // The loop position is held here, so head and next have to be given the same iterator.
    stru_QUIL_LIST_ITER it;
    for (auto *e = static_cast<const stru_NQ_NVR_BIND_NODE *>(Quil_ListLoopHead(pstruChannels, &it)); e != nullptr;
         e = static_cast<const stru_NQ_NVR_BIND_NODE *>(Quil_ListLoopNext(pstruChannels, &it))) {
        // Read only inside the arrays: an entry without a terminator is refused, not read past.
        if (memchr(e->Passwd, '\0', sizeof(e->Passwd)) == nullptr ||
            memchr(e->SubDID, '\0', sizeof(e->SubDID)) == nullptr ||
            memchr(e->UserName, '\0', sizeof(e->UserName)) == nullptr) {
            // The batch is all or nothing: one bad entry drops those already collected. The array
            // is not yet part of a body, so it is released on its own.
            Kesta_Json_Delete(pstruArr);
            CMD_LOG(QUIL_LOG_ERR, "reqid %u channel %d entry not terminated", uiReqId, e->ChannelNum);
            return -2;
        }
        ST_KESTA_JSON *o = Body();
        CmdJson_AddI32(o, "ChannelNum", e->ChannelNum);
        CmdJson_AddText(o, "SubDID", e->SubDID);
        CmdJson_AddText(o, "UserName", e->UserName);
        CmdJson_AddText(o, "Passwd", e->Passwd);
        // A failed add leaves the object with the caller, who has to delete it; after a good add
        // the array owns it.
        if (Kesta_Json_AddItemToArray(pstruArr, o) != 0) {
            Kesta_Json_Delete(o);
        }
    }
    ST_KESTA_JSON *b = Body();
    if (Kesta_Json_AddItemToObject(b, "BindChannels", pstruArr) != 0) {
        Kesta_Json_Delete(pstruArr);
    }
    return Send(uiReqId, pcDid, 0xA0, 0x12, CMD_ROUTE_DEV, b);
}

int NQ_SearchNVRSubDevice(uint32_t uiReqId, const char *pcDid, int iSearchDuration) {
    CHECK_OLD_NONE(pcDid);
    return Send(uiReqId, pcDid, 0xA0, 0x10, CMD_ROUTE_DEV, BodyI32("SearchDuration", iSearchDuration));
}

int NQ_SetChannelName(uint32_t uiReqId, const char *pcDid, const char *pcChannelName) {
    CHECK_OLD_NONE(pcDid);
    Target t = Split(pcDid);
    ST_KESTA_JSON *b = BodyI32("ChannelNum", t.iChannel);
    CmdJson_AddText(b, "ChannelName", pcChannelName);
    return Send(uiReqId, t.did.c_str(), 0xA0, 0x16, CMD_ROUTE_DEV, b, [&](stru_CMD_REQ_NODE *n) {
        // The channel and name go on the node too, so the answer can be applied without the
        // request body. acText holds several texts at fixed offsets, hence the limit
        // CMD_TXT_NAME_LEN; a null name is kept as "".
        n->iChannel = t.iChannel;
        Quil_Snprintf(n->acText + CMD_TXT_NAME, CMD_TXT_NAME_LEN, "%s", pcChannelName == nullptr ? "" : pcChannelName);
    });
}

int NQ_UnbindNVRChannel(uint32_t uiReqId, const char *pcDid) {
    CHECK_OLD_NONE(pcDid);
    Target t = Split(pcDid);
    // The channel to unbind is named by the id itself: "X_3" sends ChannelNum 3 to X.
    return Send(uiReqId, t.did.c_str(), 0xA0, 0x14, CMD_ROUTE_DEV, BodyI32("ChannelNum", t.iChannel),
                [&](stru_CMD_REQ_NODE *n) { n->iChannel = t.iChannel; });
}

int NQ_ExchangeChannel(uint32_t uiReqId, const char *pcDid, int iChannelA, int iChannelB) {
    CHECK_OLD_NONE(pcDid);
    // Both channels are explicit arguments, so pcDid names the recorder and is not split.
    ST_KESTA_JSON *b = BodyI32("ChannelNumA", iChannelA);
    CmdJson_AddI32(b, "ChannelNumB", iChannelB);
    return Send(uiReqId, pcDid, 0xA0, 0x26, CMD_ROUTE_DEV, b);
}

// ---- local ----

int NQ_SendCustomData(const char *pcDid, const uint8_t *pucData, uint16_t usLen) {
    CHECK_OLD_NONE(pcDid);
    // Null data is accepted only with length 0.
    if (pucData == nullptr && usLen != 0) {
        return -1;
    }
    stru_TRAS_PEER_NODE *pstruPeer = TrasPeer_FindNode(pcDid);
    // A peer without a transport node gets 0 and nothing is sent. This export goes straight to the
    // transport and queues no request.
    if (pstruPeer == nullptr) {
        return 0;
    }
    return TrasPeer_SendCustomData(pstruPeer, pucData, usLen);
}

int NQ_SetPlayMode(const char *pcDid, int iCamId, int iMode) {
    CHECK_OLD_NONE(pcDid);
    // The mode is stored locally and no request goes to the device. The outcome picks only the log
    // text: past the id check the export returns 0.
    if (CMD_STORE(pfunSetPlayMode, pcDid, iCamId, iMode) == 0) {
        CMD_CFG_LOG(QUIL_LOG_INFO, "peerid %s ,set play mode %d", pcDid, iMode);
    } else {
        CMD_CFG_LOG(QUIL_LOG_INFO, "camMng is null");
    }
    stru_CFG_DEV_VIEW struView = {};
    // The camera item is marked dirty only for a device that the config knows.
    if (Cfg_GetPeerDevView(pcDid, &struView) == 0) {
        Cfg_SetPeerItemDirty(pcDid, CFG_ITEM_CAMERA);
    }
    return 0;
}

// ---- the common start ----

int Cmd_ExportRefused(const char *pcFunc, const char *pcDid, int iOld, int *piRet) {
    *piRet = -1;
    // Returns 1 when the export must stop and return *piRet, 0 when it may go on. *piRet is still
    // -1 in the second case, so it has meaning only after a 1.
    if (pcDid == nullptr || Quil_IdCheck(QUIL_ID_DEVICE, pcDid) != 0) {
        Quil_LogPrintf(pcFunc, __LINE__, CMD_LOG_MODULE, QUIL_LOG_ERR, "%s: bad device id", pcFunc);
        return 1;
    }
    if (iOld == CMD_OLD_NONE) {
        return 0;
    }
    stru_CFG_DEV_VIEW struView = {};
    // A device without a config view is treated as not old, so its request goes ahead.
    if (Cfg_GetPeerDevView(pcDid, &struView) != 0 || struView.uiOldDevFlag == 0) {
        return 0;
    }
    *piRet = iOld == CMD_OLD_ZERO ? 0 : -1;
    // Only CMD_OLD_LATER logs; CMD_OLD_ZERO and CMD_OLD_FAIL refuse silently.
    if (iOld == CMD_OLD_LATER) {
        Quil_LogPrintf(pcFunc, __LINE__, CMD_LOG_MODULE, QUIL_LOG_ERR,
                       "peer %s speaks the old command protocol, which is not supported: nothing sent", pcDid);
    }
    return 1;
}

// Offers Split outside this file: a recorder named alone gives channel 0, where Cmd_SplitPeerDid
// gives -1.
int Cmd_SplitRecorderDid(const char *pcDid, char *pcOut, size_t uiSize) {
    Target t = Split(pcDid);
    Quil_Snprintf(pcOut, uiSize, "%s", t.did.c_str());
    return t.iChannel;
}

int Cmd_SplitPeerDid(const char *pcDid, char *pcOut, size_t uiSize) {
    // The whole id is copied first, so pcOut holds a usable id on the -1 returns too, and "" for a
    // null id.
    Quil_Snprintf(pcOut, uiSize, "%s", pcDid == nullptr ? "" : pcDid);
    const char *pcSep = pcDid == nullptr ? nullptr : strrchr(pcDid, '_');
    // The last underscore is the separator, so "AB_CD_5" gives "AB_CD" and 5. A leading one is
    // refused, as it would leave an empty id, and so is one at or beyond uiSize, where writing the
    // terminator would run past pcOut.
    if (pcSep == nullptr || pcSep == pcDid || Quil_IdCheck(QUIL_ID_CHANNEL, pcSep + 1) != 0 ||
        static_cast<size_t>(pcSep - pcDid) >= uiSize) {
        return -1;
    }
    pcOut[pcSep - pcDid] = '\0';
    // atoi reports no errors, so the channel check above is what guards this text.
    return atoi(pcSep + 1);
}
