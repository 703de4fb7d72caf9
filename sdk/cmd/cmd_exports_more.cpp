// The device-command exports that send one request with plain members: camera display, PTZ presets and watch
// point, upgrades, sounds, scenes, lenses, the IoT hub, and the platform's own requests about a device.
#include <cstdlib>
#include <cstring>

#include "cmd/cmd_internal.h"
#include "cmd/cmd_seam.h"

namespace {

// Comes first in each export that takes a device id, before the body is built, so a refused call
// has no JSON to release.
#define START(did, old) CMD_EXPORT_START(did, old)

ST_KESTA_JSON *Body() { return Kesta_Json_CreateObject(); }

// The body is not used again by the exports after this call. Fills that capture by reference see
// the export's parameters and locals, so they must have run by the time this returns.
int Send(uint32_t uiReqId, const char *pcDid, uint8_t ucClass, uint8_t ucId, int iRoute, ST_KESTA_JSON *b,
         const std::function<void(stru_CMD_REQ_NODE *)> &pfunFill = nullptr, int iHead = CMD_HEAD_FULL) {
    // Positional, so it has to match the field order of stru_CMD_REQ.
    stru_CMD_REQ r = {uiReqId, pcDid, ucClass, ucId, iRoute, iHead, b, 0, nullptr};
    return Cmd_SendRequest(&r, pfunFill);
}

// A request whose BODY is the given signed members, in order.
int SendInts(uint32_t uiReqId, const char *pcDid, uint8_t ucClass, uint8_t ucId, int iRoute,
             std::initializer_list<std::pair<const char *, int>> members,
             const std::function<void(stru_CMD_REQ_NODE *)> &pfunFill = nullptr, int iHead = CMD_HEAD_FULL) {
    // The body is created even for an empty member list. For example {{"X", 5}, {"Y", 7}} adds X
    // and then Y. The list lives only for the caller's expression, and it is read to its end here,
    // before the request is handed over.
    ST_KESTA_JSON *b = Body();
    for (const auto &m : members) {
        CmdJson_AddI32(b, m.first, m.second);
    }
    return Send(uiReqId, pcDid, ucClass, ucId, iRoute, b, pfunFill, iHead);
}

// uiMax counts characters without the terminator, hence the + 1: a preset name with 32 takes 33
// bytes of the slot. A null name is kept as "". A larger limit has to fit in front of the next
// text in acText.
void CopyName(stru_CMD_REQ_NODE *n, const char *pcName, size_t uiMax) {
    Quil_Snprintf(n->acText + CMD_TXT_NAME, uiMax + 1, "%s", pcName == nullptr ? "" : pcName);
}

// The picture id has its own slot in acText, so CopyName and CopyPicId can both be used on one
// node.
void CopyPicId(stru_CMD_REQ_NODE *n, const char *pcPicId) {
    Quil_Snprintf(n->acText + CMD_TXT_PICID, CMD_TXT_PICID_LEN, "%s", pcPicId == nullptr ? "" : pcPicId);
}

// Null stays null, so the node can tell "not given" from an empty text. The copy belongs to the
// node, and the fills release an earlier one with free.
char *Dup(const char *pc) { return pc == nullptr ? nullptr : Quil_StrCpyAlloc(pc); }

}  // namespace

// ---- camera display, lenses, flash ----

int NQ_SetPeerCamOsdInf(uint32_t uiReqId, const char *pcDid, const char *pcName, int iPosition) {
    START(pcDid, CMD_OLD_LATER);
    ST_KESTA_JSON *b = Body();
    CmdJson_AddI32(b, "Position", iPosition);
    CmdJson_AddText(b, "Name", pcName);
    return Send(uiReqId, pcDid, 0x34, 0x1C, CMD_ROUTE_DEV, b, [&](stru_CMD_REQ_NODE *n) {
        // The position is kept in uiStatus, a field that NQ_SetPeerCamWDR uses for its status.
        // Node fields are shared between commands, so their meaning depends on the command they
        // were filled for.
        n->uiStatus = static_cast<uint32_t>(iPosition);
        CopyName(n, pcName, 255);
    });
}

int NQ_SetPeerCamOsdOpenFlag(uint32_t uiReqId, const char *pcDid, int iOsdKind, int iDisplayFlag) {
    START(pcDid, CMD_OLD_LATER);
    return SendInts(uiReqId, pcDid, 0x34, 0xD0, CMD_ROUTE_DEV, {{"DisplayFlag", iDisplayFlag}, {"OSDType", 1}},
                    [&](stru_CMD_REQ_NODE *n) {
                        n->uiStatus = static_cast<uint32_t>(iDisplayFlag);
                        n->iCamId = 0;
                        n->uiPresetOp = static_cast<uint32_t>(iOsdKind);
                    });
}

int NQ_SwitchCamFlash(uint32_t uiReqId, const char *pcDid, int iCamId, int iFlashFlag) {
    START(pcDid, CMD_OLD_LATER);
    return SendInts(uiReqId, pcDid, 0x34, 0x00, CMD_ROUTE_DEV, {{"FlashFlag", iFlashFlag}, {"CamID", iCamId}},
                    [&](stru_CMD_REQ_NODE *n) { n->iCamId = iCamId; });
}

// The third argument is accepted and ignored; neither the body nor the node carries it.
int NQ_SetPeerCamWDR(uint32_t uiReqId, const char *pcDid, int /*iIgnored*/, int iStatus) {
    START(pcDid, CMD_OLD_NONE);
    return SendInts(uiReqId, pcDid, 0x34, 0x6E, CMD_ROUTE_CHOSEN, {{"Status", iStatus}},
                    [&](stru_CMD_REQ_NODE *n) { n->uiStatus = static_cast<uint32_t>(iStatus); });
}

int NQ_SetDefaultLenId(uint32_t uiReqId, const char *pcDid, int iDefaultLenId, int iAutoFlag) {
    START(pcDid, CMD_OLD_NONE);
    return SendInts(uiReqId, pcDid, 0x34, 0xB4, CMD_ROUTE_DEV,
                    {{"AutoFlag", iAutoFlag}, {"DefaultLenId", iDefaultLenId}}, [&](stru_CMD_REQ_NODE *n) {
                        n->uiDefaultLenId = static_cast<uint32_t>(iDefaultLenId);
                        // The auto flag is kept in uiUpgradeFlag, which NQ_SetPeerAutoUpgrade
                        // fills with its own Flag.
                        n->uiUpgradeFlag = static_cast<uint32_t>(iAutoFlag);
                    });
}

int NQ_SetLenFocalLenth(uint32_t uiReqId, const char *pcDid, int iCamId, int iLenId, int iCtrlType, int iDerection,
                        double dZoomValue) {
    START(pcDid, CMD_OLD_NONE);
    ST_KESTA_JSON *b = Body();
    CmdJson_AddI32(b, "CamID", iCamId);
    CmdJson_AddI32(b, "LenID", iLenId);
    CmdJson_AddI32(b, "CtrlType", iCtrlType);
    CmdJson_AddI32(b, "Derection", iDerection);
    ST_KESTA_JSON *pstruZoom = Kesta_Json_CreateStrWithNum(dZoomValue);
    // If the zoom item cannot be created, the request goes out without ZoomValue; if it cannot be
    // attached, it still belongs to this function and is deleted.
    if (pstruZoom != nullptr && Kesta_Json_AddItemToObject(b, "ZoomValue", pstruZoom) != 0) {
        Kesta_Json_Delete(pstruZoom);
    }
    return Send(uiReqId, pcDid, 0x34, 0xD8, CMD_ROUTE_DEV, b, [&](stru_CMD_REQ_NODE *n) {
        n->iCamId = iCamId;
        // uiPresetOp holds the control type here, not a preset operation. The zoom is kept as the
        // double that was passed in, apart from the text form made for the body.
        n->uiPresetOp = static_cast<uint32_t>(iCtrlType);
        n->dZoom = dZoomValue;
    });
}

// ---- PTZ presets and watch point ----

namespace {

// pcSetCmd is what the device receives and uiOp what the node remembers. Callers pass the same
// operation in both forms, "1" with 1 for an add and "4" with 4 for a rename, and the two have to
// stay in step.
int SendPreset(uint32_t uiReqId, const char *pcDid, const char *pcSetCmd, int iPresetId, const char *pcName,
               const char *pcPicId, bool bPicAlways, const double *pdZ, uint32_t uiOp) {
    ST_KESTA_JSON *b = Body();
    CmdJson_AddText(b, "SetCmd", pcSetCmd);
    CmdJson_AddI32(b, "PresetID", iPresetId);
    CmdJson_AddText(b, "Name", pcName);
    // An add passes bPicAlways, so PicID is a member even when it is empty. A rename sends PicID
    // only when there is one, so a rename without a picture leaves the member out.
    if (bPicAlways || (pcPicId != nullptr && pcPicId[0] != '\0')) {
        CmdJson_AddText(b, "PicID", pcPicId);
    }
    // A pointer, so that "no Z" differs from a Z of 0.0, which is sent.
    if (pdZ != nullptr) {
        ST_KESTA_JSON *pstruZ = Kesta_Json_CreateNumber(*pdZ);  // the one number member of the protocol
        if (pstruZ != nullptr && Kesta_Json_AddItemToObject(b, "Z", pstruZ) != 0) {
            Kesta_Json_Delete(pstruZ);
        }
    }
    return Send(uiReqId, pcDid, 0x34, 0x22, CMD_ROUTE_DEV, b, [&](stru_CMD_REQ_NODE *n) {
        n->uiPresetId = static_cast<uint32_t>(iPresetId);
        n->uiPresetOp = uiOp;
        // Preset names are cut to 32 characters on the node, while the body gets the full pcName.
        CopyName(n, pcName, 32);
        CopyPicId(n, pcPicId);
    });
}

}  // namespace

int NQ_AddPeerPtzPresetPoint(uint32_t uiReqId, const char *pcDid, int iPresetId, const char *pcName,
                             const char *pcPicId) {
    START(pcDid, CMD_OLD_ZERO);
    // The null Z pointer leaves the member out; NQ_AddPeerPtzPresetPointEx sends the same request
    // with a Z.
    return SendPreset(uiReqId, pcDid, "1", iPresetId, pcName, pcPicId, true, nullptr, 1);
}

int NQ_AddPeerPtzPresetPointEx(uint32_t uiReqId, const char *pcDid, int iPresetId, double dZ, const char *pcName,
                               const char *pcPicId) {
    START(pcDid, CMD_OLD_NONE);
    // The address of a parameter is enough, because SendPreset reads the value while it builds the
    // body.
    return SendPreset(uiReqId, pcDid, "1", iPresetId, pcName, pcPicId, true, &dZ, 1);
}

int NQ_SetPeerPtzPresetPointName(uint32_t uiReqId, const char *pcDid, int iPresetId, const char *pcName,
                                 const char *pcPicId) {
    START(pcDid, CMD_OLD_NONE);
    // Operation 4 changes an existing preset; the preset is still found by iPresetId, not by its
    // old name.
    return SendPreset(uiReqId, pcDid, "4", iPresetId, pcName, pcPicId, false, nullptr, 4);
}

int NQ_DeletePeerPtzPresetPoint(uint32_t uiReqId, const char *pcDid, int iPresetId) {
    START(pcDid, CMD_OLD_ZERO);
    // Built apart from SendPreset, because a delete carries just SetCmd and PresetID, with no
    // Name.
    ST_KESTA_JSON *b = Body();
    CmdJson_AddText(b, "SetCmd", "2");
    CmdJson_AddI32(b, "PresetID", iPresetId);
    return Send(uiReqId, pcDid, 0x34, 0x22, CMD_ROUTE_DEV, b, [&](stru_CMD_REQ_NODE *n) {
        n->uiPresetId = static_cast<uint32_t>(iPresetId);
        n->uiPresetOp = 2;
    });
}

int NQ_SetPeerPtzWatchPoint(uint32_t uiReqId, const char *pcDid, int iPresetId, int iWatchTime) {
    START(pcDid, CMD_OLD_ZERO);
    ST_KESTA_JSON *b = Body();
    // SetCmd "1" sets the watch point and "2" in NQ_DeletePeerPtzWatchPoint removes it. The
    // command is 0x26, so these numbers are separate from the preset operations sent with 0x22.
    CmdJson_AddText(b, "SetCmd", "1");
    CmdJson_AddI32(b, "PresetID", iPresetId);
    CmdJson_AddI32(b, "WatchTime", iWatchTime);
    // The preset and the time are both kept on the node, so the answer can be handled without the
    // body.
    return Send(uiReqId, pcDid, 0x34, 0x26, CMD_ROUTE_DEV, b, [&](stru_CMD_REQ_NODE *n) {
        n->uiPresetId = static_cast<uint32_t>(iPresetId);
        n->uiWatchTime = static_cast<uint32_t>(iWatchTime);
        n->uiPresetOp = 1;
    });
}

int NQ_DeletePeerPtzWatchPoint(uint32_t uiReqId, const char *pcDid) {
    START(pcDid, CMD_OLD_ZERO);
    ST_KESTA_JSON *b = Body();
    CmdJson_AddText(b, "SetCmd", "2");
    return Send(uiReqId, pcDid, 0x34, 0x26, CMD_ROUTE_DEV, b, [](stru_CMD_REQ_NODE *n) {
        // A removal is recorded as preset 0 with watch time 0, the values that
        // NQ_SetPeerPtzWatchPoint fills with its arguments. The request names no preset, only the
        // operation.
        n->uiPresetId = 0;
        n->uiWatchTime = 0;
    });
}

int NQ_SetPtzSelfCheck(uint32_t uiReqId, const char *pcDid) {
    START(pcDid, CMD_OLD_NONE);
    return Send(uiReqId, pcDid, 0x34, 0x48, CMD_ROUTE_DEV, nullptr);
}

int NQ_GetPeerPtzStatus(uint32_t uiReqId, const char *pcDid) {
    START(pcDid, CMD_OLD_NONE);
    return Send(uiReqId, pcDid, 0x34, 0xC4, CMD_ROUTE_DEV, nullptr);
}

int NQ_StartPeer3DPosition(uint32_t uiReqId, const char *pcDid, int iCamId, int iX, int iY) {
    START(pcDid, CMD_OLD_NONE);
    // X and Y go out as they were given, with no range check or scaling here.
    return SendInts(uiReqId, pcDid, 0x34, 0x10, CMD_ROUTE_DEV, {{"X", iX}, {"Y", iY}, {"CamID", iCamId}});
}

// ---- upgrades, logs, relay ----

int NQ_SetPeerStartUpgrade(uint32_t uiReqId, const char *pcDid) {
    START(pcDid, CMD_OLD_NONE);
    return Send(uiReqId, pcDid, 0x34, 0x84, CMD_ROUTE_DEV, nullptr);
}

int NQ_SetPeerStopUpgrade(uint32_t uiReqId, const char *pcDid) {
    START(pcDid, CMD_OLD_NONE);
    return Send(uiReqId, pcDid, 0x34, 0x86, CMD_ROUTE_DEV, nullptr);
}

int NQ_SetPeerAutoUpgrade(uint32_t uiReqId, const char *pcDid, int iFlag, int iWeekDay, int iTime) {
    START(pcDid, CMD_OLD_NONE);
    return SendInts(uiReqId, pcDid, 0x34, 0x9E, CMD_ROUTE_DEV,
                    {{"Flag", iFlag}, {"WeekDay", iWeekDay}, {"Time", iTime}}, [&](stru_CMD_REQ_NODE *n) {
                        n->uiUpgradeFlag = static_cast<uint32_t>(iFlag);
                        n->uiUpgradeWeekDay = static_cast<uint32_t>(iWeekDay);
                        n->uiUpgradeTime = static_cast<uint32_t>(iTime);
                    });
}

int NQ_NoticePeerUploadLogFile(uint32_t uiReqId, const char *pcDid, const char *pcErrDesc) {
    START(pcDid, CMD_OLD_ZERO);
    ST_KESTA_JSON *b = Body();
    CmdJson_AddText(b, "ErrDesc", pcErrDesc);
    return Send(uiReqId, pcDid, 0x34, 0x9C, CMD_ROUTE_DEV, b);
}

int NQ_SetPeerRelayWorkMode(uint32_t uiReqId, const char *pcDid, int iFlag) {
    START(pcDid, CMD_OLD_NONE);
    // The node field is 8 bits wide: a flag of 257 is kept as 1, while the body carries 257.
    return SendInts(uiReqId, pcDid, 0x34, 0x98, CMD_ROUTE_DEV, {{"Flag", iFlag}},
                    [&](stru_CMD_REQ_NODE *n) { n->ucRelayMode = static_cast<uint8_t>(iFlag & 0xFF); });
}

int NQ_ResetPeerCTEI(uint32_t uiReqId, const char *pcDid) {
    START(pcDid, CMD_OLD_NONE);
    ST_KESTA_JSON *b = Body();
    CmdJson_AddText(b, "UserInf", "Maker_Vivezu");
    return Send(uiReqId, pcDid, 0x34, 0xDE, CMD_ROUTE_DEV, b);
}

// ---- sounds ----

int NQ_PlayPeerSoundFile(uint32_t uiReqId, const char *pcDid, const char *pcName) {
    START(pcDid, CMD_OLD_LATER);
    ST_KESTA_JSON *b = Body();
    // The control type is added as text and is fixed to "1"; the file is chosen by name alone.
    CmdJson_AddText(b, "CtrlType", "1");
    CmdJson_AddText(b, "Name", pcName);
    return Send(uiReqId, pcDid, 0x34, 0xA4, CMD_ROUTE_DEV, b);
}

int NQ_GetPeerSoundFileList(uint32_t uiReqId, const char *pcDid, int iSoundType) {
    START(pcDid, CMD_OLD_LATER);
    return SendInts(uiReqId, pcDid, 0x34, 0xA0, CMD_ROUTE_DEV, {{"SoundType", iSoundType}});
}

int NQ_DeletePeerSoundFile(uint32_t uiReqId, const char *pcDid, const char *pcName) {
    START(pcDid, CMD_OLD_LATER);
    ST_KESTA_JSON *b = Body();
    CmdJson_AddText(b, "Name", pcName);
    return Send(uiReqId, pcDid, 0x34, 0xA2, CMD_ROUTE_DEV, b);
}

int NQ_PlayPeerAlarmFile(uint32_t uiReqId, const char *pcDid) {
    START(pcDid, CMD_OLD_NONE);
    return Send(uiReqId, pcDid, 0x34, 0x68, CMD_ROUTE_DEV, nullptr);
}

int NQ_SetDevVolume(uint32_t uiReqId, const char *pcDid, int iVolume) {
    START(pcDid, CMD_OLD_ZERO);
    // The volume is kept on the node as an unsigned value and is not checked here, so the caller
    // is responsible for its range.
    return SendInts(uiReqId, pcDid, 0x34, 0xB0, CMD_ROUTE_CHOSEN, {{"Volume", iVolume}},
                    [&](stru_CMD_REQ_NODE *n) { n->uiVolume = static_cast<uint32_t>(iVolume); });
}

int NQ_NoticeDevDownloadSound(uint32_t uiReqId, const char *pcDid, const char *pcFileId) {
    START(pcDid, CMD_OLD_NONE);
    ST_KESTA_JSON *b = Body();
    // The body has the form {"FileUrls":[{"FileID":"..."}]}: the array holds the one file of this
    // call.
    ST_KESTA_JSON *a = Kesta_Json_CreateArray();
    ST_KESTA_JSON *o = Body();
    CmdJson_AddText(o, "FileID", pcFileId);
    // Each add that fails leaves the item unowned. The inner object is settled first and then the
    // array, so each is deleted by at most one of these branches.
    if (Kesta_Json_AddItemToArray(a, o) != 0) {
        Kesta_Json_Delete(o);
    }
    if (Kesta_Json_AddItemToObject(b, "FileUrls", a) != 0) {
        Kesta_Json_Delete(a);
    }
    // Goes to the platform, although the id names the device that is to fetch the sound.
    return Send(uiReqId, pcDid, 0x34, 0x5C, CMD_ROUTE_PLAT, b);
}

// ---- device settings ----

int NQ_SetRelayDevAwakeStatus(uint32_t uiReqId, const char *pcDid, int iCtrlType) {
    START(pcDid, CMD_OLD_ZERO);
    return SendInts(uiReqId, pcDid, 0x34, 0xA6, CMD_ROUTE_DEV, {{"CtrlType", iCtrlType}});
}

int NQ_SetMaxSessionCount(uint32_t uiReqId, const char *pcDid, int iMaxSessionCnt) {
    START(pcDid, CMD_OLD_NONE);
    return SendInts(uiReqId, pcDid, 0x34, 0xB2, CMD_ROUTE_CHOSEN, {{"MaxSessionCnt", iMaxSessionCnt}},
                    [&](stru_CMD_REQ_NODE *n) { n->uiSessionLimit = static_cast<uint32_t>(iMaxSessionCnt); });
}

int NQ_SetCurrSceneMode(uint32_t uiReqId, const char *pcDid, int iCurrentMode) {
    START(pcDid, CMD_OLD_NONE);
    return SendInts(uiReqId, pcDid, 0x34, 0xC6, CMD_ROUTE_CHOSEN, {{"CurrentMode", iCurrentMode}},
                    [&](stru_CMD_REQ_NODE *n) { n->uiSceneMode = static_cast<uint32_t>(iCurrentMode); });
}

int NQ_SetSceneModeParam(uint32_t uiReqId, const char *pcDid, const char *pcParam) {
    START(pcDid, CMD_OLD_NONE);
    ST_KESTA_JSON *b = Body();
    CmdJson_AddText(b, "Param", pcParam);
    return Send(uiReqId, pcDid, 0x34, 0xC8, CMD_ROUTE_CHOSEN, b, [&](stru_CMD_REQ_NODE *n) {
        // Frees the text that the node may already hold before it is replaced; free accepts null.
        // The text is copied because the caller's buffer need not live until the answer comes.
        free(n->pcSceneParam);
        n->pcSceneParam = Dup(pcParam);
    });
}

int NQ_SetAiAutoInPutFlag(uint32_t uiReqId, const char *pcDid, int iOpenFlag) {
    START(pcDid, CMD_OLD_NONE);
    // uiAiIotOpen is also filled by the hub exports, so this flag has to be read together with the
    // command.
    return SendInts(uiReqId, pcDid, 0x34, 0xD6, CMD_ROUTE_CHOSEN, {{"OpenFlag", iOpenFlag}},
                    [&](stru_CMD_REQ_NODE *n) { n->uiAiIotOpen = static_cast<uint32_t>(iOpenFlag); });
}

int NQ_SetPeerEnergyWorkType(uint32_t uiReqId, const char *pcDid, int iWorkType, int iModeId) {
    START(pcDid, CMD_OLD_NONE);
    // WorkType and ModeId are sent and remembered as a pair; no combination is refused here.
    return SendInts(uiReqId, pcDid, 0x34, 0xFE, CMD_ROUTE_DEV, {{"WorkType", iWorkType}, {"ModeId", iModeId}},
                    [&](stru_CMD_REQ_NODE *n) {
                        n->uiEnergyWorkType = static_cast<uint32_t>(iWorkType);
                        n->uiEnergyModeId = static_cast<uint32_t>(iModeId);
                    });
}

int NQ_SetAcceptDevCallStatus(uint32_t uiReqId, const char *pcDid, int iStatus) {
    START(pcDid, CMD_OLD_NONE);
    return SendInts(uiReqId, pcDid, 0x34, 0xF8, CMD_ROUTE_DEV, {{"Status", iStatus}});
}

int NQ_SetPromptSetPassword(uint32_t uiReqId, const char *pcDid, int iOpenFlag) {
    START(pcDid, CMD_OLD_NONE);
    return SendInts(uiReqId, pcDid, 0x52, 0x04, CMD_ROUTE_DEV, {{"OpenFlag", iOpenFlag}},
                    [&](stru_CMD_REQ_NODE *n) { n->uiPromptFlag = static_cast<uint32_t>(iOpenFlag); });
}

int NQ_StartRelatePositionCorrect(uint32_t uiReqId, const char *pcDid, int iCorrectStep) {
    START(pcDid, CMD_OLD_NONE);
    return SendInts(uiReqId, pcDid, 0x52, 0x36, CMD_ROUTE_DEV, {{"CorrectStep", iCorrectStep}});
}

int NQ_SetRelatePositionAxis(uint32_t uiReqId, const char *pcDid, int iCorrectStep, int iX, int iY) {
    START(pcDid, CMD_OLD_NONE);
    return SendInts(uiReqId, pcDid, 0x52, 0x38, CMD_ROUTE_DEV, {{"CorrectStep", iCorrectStep}, {"X", iX}, {"Y", iY}});
}

int NQ_SetHumanCountParam(uint32_t uiReqId, const char *pcDid, int iOpenFlag, int iInterval) {
    START(pcDid, CMD_OLD_NONE);
    // The null fill is there only to reach the head argument behind it. Nothing from this request
    // is put on the node by the export.
    return SendInts(uiReqId, pcDid, 0x34, 0xD4, CMD_ROUTE_DEV, {{"OpenFlag", iOpenFlag}, {"Interval", iInterval}},
                    nullptr, CMD_HEAD_NO_PEERS);
}

int NQ_SetStayTimeParam(uint32_t uiReqId, const char *pcDid, int iOpenFlag, int iStayTime) {
    START(pcDid, CMD_OLD_NONE);
    return SendInts(
        uiReqId, pcDid, 0x44, 0x42, CMD_ROUTE_DEV, {{"OpenFlag", iOpenFlag}, {"StayTime", iStayTime}},
        [&](stru_CMD_REQ_NODE *n) { n->uiAwakeInterval = static_cast<uint32_t>(iStayTime); }, CMD_HEAD_NO_PEERS);
}

int NQ_SetTimerBuzzerOpenFlag(uint32_t uiReqId, const char *pcDid, int iOpenFlag) {
    START(pcDid, CMD_OLD_NONE);
    // uiPromptFlag is shared with NQ_SetPromptSetPassword, which sends another command of the same
    // class 0x52.
    return SendInts(
        uiReqId, pcDid, 0x52, 0x22, CMD_ROUTE_DEV, {{"OpenFlag", iOpenFlag}},
        [&](stru_CMD_REQ_NODE *n) { n->uiPromptFlag = static_cast<uint32_t>(iOpenFlag); }, CMD_HEAD_NO_PEERS);
}

int NQ_ReSetPeerFireSetting(uint32_t uiReqId, const char *pcDid) {
    START(pcDid, CMD_OLD_NONE);
    int iRet = Send(uiReqId, pcDid, 0x39, 0x26, CMD_ROUTE_DEV, nullptr, nullptr, CMD_HEAD_NO_PEERS);
    // Logged whether the send worked or not; iRet tells which.
    CMD_LOG(QUIL_LOG_INFO, "reqid %u reset peer firesetting %d", uiReqId, iRet);
    return iRet;
}

int Nq_TestPeerBtMoudles(uint32_t uiReqId, const char *pcDid) {
    START(pcDid, CMD_OLD_NONE);
    int iRet = Send(uiReqId, pcDid, 0x52, 0x32, CMD_ROUTE_DEV, nullptr, nullptr, CMD_HEAD_NO_PEERS);
    CMD_LOG(QUIL_LOG_INFO, "reqid %u reset peer firesetting %d", uiReqId, iRet);
    return iRet;
}

int NQ_GetModelGeneralInfo(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint64_t ullAIIoTID,
                           const char *pcId) {
    START(pcDid, CMD_OLD_NONE);
    ST_KESTA_JSON *b = Body();
    // Both numbers pass through a double, in which every whole id up to 2^53 = 9007199254740992 is
    // exact. The hub exports use CmdJson_AddU64 for their id instead.
    ST_KESTA_JSON *t = Kesta_Json_CreateNumber(static_cast<double>(uiAIIoTType));
    ST_KESTA_JSON *i = Kesta_Json_CreateNumber(static_cast<double>(ullAIIoTID));
    // An item that could not be created is left out, and the request is sent without it; one that
    // could not be attached is deleted here.
    if (t != nullptr && Kesta_Json_AddItemToObject(b, "AIIoTType", t) != 0) {
        Kesta_Json_Delete(t);
    }
    if (i != nullptr && Kesta_Json_AddItemToObject(b, "AIIoTID", i) != 0) {
        Kesta_Json_Delete(i);
    }
    CmdJson_AddText(b, "ID", pcId);
    return Send(uiReqId, pcDid, 0x52, 0x4C, CMD_ROUTE_DEV, b);
}

int NQ_CtrlDevFunc(uint32_t uiReqId, const char *pcDid, const stru_NQ_PROP_KEY *pstruKey, const char *pcParam) {
    START(pcDid, CMD_OLD_NONE);
    // A null key gives -1 before the id is split, so nothing is sent.
    if (pstruKey == nullptr) {
        return -1;
    }
    char acDid[CMD_DID_LEN];
    // This split does not look up recorders: "X_2" gives channel 2, but a recorder named alone
    // gives -1 and not 0.
    const int iChannel = Cmd_SplitPeerDid(pcDid, acDid, sizeof(acDid));
    // The four key fields go in the order AIIoT type, AIIoT id, property type, property id; they
    // are numbers, so a swap would not be noticed by the compiler.
    return Cmd_SetPeerChanProp(uiReqId, acDid, iChannel, pstruKey->AIIoTType, pstruKey->AIIoTID, pstruKey->PropType,
                               pstruKey->PropID, pcParam);
}

// ---- the IoT hub ----

int NQ_AddAiIotToHub(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint64_t ullAIIoTID) {
    START(pcDid, CMD_OLD_LATER);
    ST_KESTA_JSON *b = Body();
    CmdJson_AddU32(b, "AIIoTType", uiAIIoTType);
    CmdJson_AddU64(b, "AIIoTID", ullAIIoTID);
    CmdJson_AddText(b, "OpenFlag", "1");
    // uiAiIotOp 0 marks an add, next to 1, 2 and 3 from the hub setters. uiAiIotOpen is 1 because
    // the body asks for OpenFlag "1", so the two have to change together.
    return Send(uiReqId, pcDid, 0x34, 0x52, CMD_ROUTE_DEV, b, [&](stru_CMD_REQ_NODE *n) {
        n->uiAiIotType = uiAIIoTType;
        n->ullAiIotId = ullAIIoTID;
        n->uiAiIotOpen = 1;
        n->uiAiIotOp = 0;
    });
}

int NQ_RemoveAiIotFromHub(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint64_t ullAIIoTID) {
    START(pcDid, CMD_OLD_LATER);
    ST_KESTA_JSON *b = Body();
    CmdJson_AddU32(b, "AIIoTType", uiAIIoTType);
    CmdJson_AddU64(b, "AIIoTID", ullAIIoTID);
    return Send(uiReqId, pcDid, 0x34, 0x58, CMD_ROUTE_DEV, b, [&](stru_CMD_REQ_NODE *n) {
        // Type and id together name the entry to remove, so both are kept for the answer.
        n->uiAiIotType = uiAIIoTType;
        n->ullAiIotId = ullAIIoTID;
    });
}

int NQ_RemoveAllAiIotsFromHub(uint32_t uiReqId, const char *pcDid) {
    START(pcDid, CMD_OLD_LATER);
    return Send(uiReqId, pcDid, 0x34, 0x5A, CMD_ROUTE_DEV, nullptr);
}

namespace {

// The common part of the hub setters: they all send 0x34/0x56, and uiOp tells later which one was
// meant, 1 for the open flag, 2 for the name and 3 for the properties. pfunAdd adds the one member
// that differs and pfunFill stores its value.
int SendHubSet(uint32_t uiReqId, const char *pcDid, uint32_t uiType, uint64_t ullId, uint32_t uiOp,
               const std::function<void(ST_KESTA_JSON *)> &pfunAdd,
               const std::function<void(stru_CMD_REQ_NODE *)> &pfunFill) {
    ST_KESTA_JSON *b = Body();
    CmdJson_AddU32(b, "AIIoTType", uiType);
    CmdJson_AddU64(b, "AIIoTID", ullId);
    // Runs after the type and id are in place, so the changing member comes last in the body. It
    // is called without a null check, so each setter has to give one, and the same holds for
    // pfunFill.
    pfunAdd(b);
    // Captures this function's parameters by reference, among them pfunFill, which itself refers
    // to the export's locals. The chain is valid only while the export is still running.
    return Send(uiReqId, pcDid, 0x34, 0x56, CMD_ROUTE_DEV, b, [&](stru_CMD_REQ_NODE *n) {
        n->uiAiIotType = uiType;
        n->ullAiIotId = ullId;
        n->uiAiIotOp = uiOp;
        pfunFill(n);
    });
}

}  // namespace

int NQ_SetAiIotOpenFlagInHub(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint64_t ullAIIoTID,
                             int iOpenFlag) {
    START(pcDid, CMD_OLD_LATER);
    return SendHubSet(
        uiReqId, pcDid, uiAIIoTType, ullAIIoTID, 1, [&](ST_KESTA_JSON *b) { CmdJson_AddI32(b, "OpenFlag", iOpenFlag); },
        [&](stru_CMD_REQ_NODE *n) { n->uiAiIotOpen = static_cast<uint32_t>(iOpenFlag); });
}

int NQ_SetAiIotNameInHub(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint64_t ullAIIoTID,
                         const char *pcName) {
    START(pcDid, CMD_OLD_LATER);
    return SendHubSet(
        uiReqId, pcDid, uiAIIoTType, ullAIIoTID, 2, [&](ST_KESTA_JSON *b) { CmdJson_AddText(b, "IoTName", pcName); },
        [&](stru_CMD_REQ_NODE *n) { CopyName(n, pcName, 255); });
}

int NQ_SetAiIotPropInHub(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint64_t ullAIIoTID,
                         const char *pcProp) {
    START(pcDid, CMD_OLD_LATER);
    return SendHubSet(
        uiReqId, pcDid, uiAIIoTType, ullAIIoTID, 3, [&](ST_KESTA_JSON *b) { CmdJson_AddParsed(b, "Prop", pcProp); },
        [&](stru_CMD_REQ_NODE *n) {
            free(n->pcAiIotProp);
            n->pcAiIotProp = Dup(pcProp);
        });
}

int NQ_CtrlPeerAiIotDev(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint32_t uiAIIoTID,
                        const char *pcParam) {
    START(pcDid, CMD_OLD_LATER);
    ST_KESTA_JSON *b = Body();
    CmdJson_AddU32(b, "AIIoTType", uiAIIoTType);
    CmdJson_AddU32(b, "AIIoTID", uiAIIoTID);
    CmdJson_AddText(b, "Param", pcParam);
    // Only type 1008 goes out with CMD_ROUTE_CHOSEN; for example type 1002 keeps CMD_ROUTE_DEV.
    return Send(uiReqId, pcDid, 0x34, 0x30, uiAIIoTType == 1008 ? CMD_ROUTE_CHOSEN : CMD_ROUTE_DEV, b,
                [&](stru_CMD_REQ_NODE *n) {
                    // Only type 1008 leaves something on the node. For other types the fill runs
                    // and changes nothing, so no control parameter is kept for them.
                    if (uiAIIoTType == 1008) {
                        n->uiAiIotType = 1008;
                        n->ullAiIotId = uiAIIoTID;
                        free(n->pcCtrlParam);
                        n->pcCtrlParam = Dup(pcParam);
                    }
                });
}

int NQ_DeleteDevWifiList(uint32_t uiReqId, const char *pcDid, const char *const *ppcSsids, int iCount) {
    START(pcDid, CMD_OLD_LATER);
    ST_KESTA_JSON *b = Body();
    ST_KESTA_JSON *a = Kesta_Json_CreateArray();
    // A null array or a count of 0 or less skips the loop, and the request still goes out with an
    // empty WifiList.
    for (int i = 0; ppcSsids != nullptr && i < iCount; ++i) {
        ST_KESTA_JSON *o = Body();
        CmdJson_AddText(o, "SSID", ppcSsids[i]);
        // On failure the entry is deleted here, and the loop goes on with the next SSID.
        if (Kesta_Json_AddItemToArray(a, o) != 0) {
            Kesta_Json_Delete(o);
        }
    }
    if (Kesta_Json_AddItemToObject(b, "WifiList", a) != 0) {
        Kesta_Json_Delete(a);
    }
    return Send(uiReqId, pcDid, 0x52, 0x54, CMD_ROUTE_DEV, b);
}

// ---- the platform's requests about a device or sounds ----

int NQ_GetCloudSoundFileList(uint32_t uiReqId) {
    // There is no device in this request, so the id is "" and the usual start is left out, as it
    // would refuse an empty id.
    int iRet = Send(uiReqId, "", 0x52, 0x02, CMD_ROUTE_PLAT, nullptr, nullptr, CMD_HEAD_NO_PEERS);
    CMD_LOG(QUIL_LOG_INFO, "reqid %u get sound list iret %d", uiReqId, iRet);
    return iRet;
}

int NQ_TurnTextToVoice(uint32_t uiReqId, int iVoiceType, const char *pcText) {
    // Like the sound list, this names no device and so has no id check; the text and the voice
    // type are passed on as given.
    ST_KESTA_JSON *b = Body();
    CmdJson_AddText(b, "Text", pcText);
    CmdJson_AddI32(b, "VoiceType", iVoiceType);
    return Send(uiReqId, "", 0x52, 0x06, CMD_ROUTE_PLAT, b, nullptr, CMD_HEAD_NO_PEERS);
}

int NQ_GetHumanCountNum(uint32_t uiReqId, const char *pcDid, int iStatCycle, const char *pcStartTime,
                        const char *pcEndTime) {
    START(pcDid, CMD_OLD_NONE);
    ST_KESTA_JSON *b = Body();
    CmdJson_AddI32(b, "StatCycle", iStatCycle);
    // The device is named in the body as well, because the request goes to the platform and not to
    // the device itself.
    CmdJson_AddText(b, "DID", pcDid);
    CmdJson_AddText(b, "StartTime", pcStartTime);
    CmdJson_AddText(b, "EndTime", pcEndTime);
    // The start and end times are passed on as text; neither their form nor their order is checked
    // here.
    return Send(uiReqId, pcDid, 0x52, 0x20, CMD_ROUTE_PLAT, b, nullptr, CMD_HEAD_NO_PEERS);
}

int NQ_GetPowerLevelStatInf(uint32_t uiReqId, const char *pcDid, const char *pcStartTime, const char *pcEndTime,
                            int iStatCycle) {
    START(pcDid, CMD_OLD_NONE);
    ST_KESTA_JSON *b = Body();
    // Takes the same four members as NQ_GetHumanCountNum, but here iStatCycle is the last
    // argument, so calls to the two cannot be copied onto each other.
    CmdJson_AddText(b, "DID", pcDid);
    CmdJson_AddText(b, "StartTime", pcStartTime);
    CmdJson_AddText(b, "EndTime", pcEndTime);
    CmdJson_AddI32(b, "StatCycle", iStatCycle);
    return Send(uiReqId, pcDid, 0x38, 0x8C, CMD_ROUTE_PLAT, b, nullptr, CMD_HEAD_NO_PEERS);
}

int NQ_GetPhotoFramePicList(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint32_t uiAIIoTID,
                            const char *pcModule, int iPageNo, int iPageSize) {
    START(pcDid, CMD_OLD_NONE);
    ST_KESTA_JSON *b = Body();
    CmdJson_AddText(b, "DID", pcDid);
    CmdJson_AddU32(b, "AIIoTType", uiAIIoTType);
    CmdJson_AddU32(b, "AIIoTID", uiAIIoTID);
    CmdJson_AddText(b, "Module", pcModule);
    // Page number and size go out unchecked; what counts as the first page is up to the receiver.
    CmdJson_AddI32(b, "PageNo", iPageNo);
    CmdJson_AddI32(b, "PageSize", iPageSize);
    return Send(uiReqId, pcDid, 0x33, 0x60, CMD_ROUTE_PLAT, b, nullptr, CMD_HEAD_NO_PEERS);
}

// These take nothing and do nothing; they stay for callers of older SDKs.
int NQ_PushAiPicFile(void) { return 0; }
int NQ_AgreeJoinGroup(void) { return 0; }
int NQ_ClearAnnouceInfo(void) { return 0; }

// ---- recording ----

int NQ_SetPeerRecordProp(uint32_t uiReqId, const char *pcDid, int iOpenFlag, int iRecordLoop, int iRecordFull,
                         int iStreamId) {
    START(pcDid, CMD_OLD_LATER);
    char acDid[CMD_DID_LEN];
    // A recorder named alone gives -1 here, so its request carries no ChannelID. "X_2" is sent to
    // X with ChannelID 2.
    const int iChannel = Cmd_SplitPeerDid(pcDid, acDid, sizeof(acDid));
    // The answer stores the record property: the request's members without OpenFlag, which goes apart.
    ST_KESTA_JSON *pstruProp = Body();
    CmdJson_AddI32(pstruProp, "RecordLoop", iRecordLoop);
    CmdJson_AddI32(pstruProp, "RecordFull", iRecordFull);
    CmdJson_AddI32(pstruProp, "StreamID", iStreamId);
    if (iChannel != -1) {
        CmdJson_AddI32(pstruProp, "ChannelID", iChannel);
    }
    // Printed before the tree is deleted; the text is a separate buffer that has to be given back
    // with Kesta_Json_DePrint.
    char *pcProp = Kesta_Json_Print(pstruProp);
    Kesta_Json_Delete(pstruProp);
    // Repeats the members of pstruProp and adds OpenFlag. For "X_2" with OpenFlag 1, loop 1, full
    // 0 and stream 0, the body holds all of these and ChannelID 2, and pcProp the same without
    // OpenFlag. A member added to one has to be added to the other.
    ST_KESTA_JSON *b = Body();
    CmdJson_AddI32(b, "OpenFlag", iOpenFlag);
    CmdJson_AddI32(b, "RecordLoop", iRecordLoop);
    CmdJson_AddI32(b, "RecordFull", iRecordFull);
    CmdJson_AddI32(b, "StreamID", iStreamId);
    if (iChannel != -1) {
        CmdJson_AddI32(b, "ChannelID", iChannel);
    }
    int iRet = Send(uiReqId, acDid, 0x34, 0x2C, CMD_ROUTE_CHOSEN, b, [&](stru_CMD_REQ_NODE *n) {
        // The node is filled like that of a hub property change, with operation 3 as in
        // NQ_SetAiIotPropInHub, but with the fixed type 1002 and id 0 and with the channel added.
        n->uiAiIotType = 1002;
        n->ullAiIotId = 0;
        n->uiAiIotOpen = static_cast<uint32_t>(iOpenFlag);
        n->uiAiIotOp = 3;
        n->iChannel = iChannel;
        free(n->pcAiIotProp);
        // The node needs its own copy, because pcProp is released as soon as Send returns. If
        // printing failed, Dup passes the null on.
        n->pcAiIotProp = Dup(pcProp);
    });
    // Has to follow Send, since the fill reads pcProp during that call.
    Kesta_Json_DePrint(pcProp);
    return iRet;
}

// ---- recorder storage ----

int NQ_SetPeerStorage(uint32_t uiReqId, const char *pcDid, const stru_NQ_STORAGE_INFO *pstruStorage) {
    START(pcDid, CMD_OLD_NONE);
    // Only the structure itself is checked for null here; its item list goes to the loop functions
    // as it is.
    if (pstruStorage == nullptr) {
        return -1;
    }
    ST_KESTA_JSON *pstruProp = Body();
    CmdJson_AddU32(pstruProp, "Mode", pstruStorage->Mode);
    ST_KESTA_JSON *a = Kesta_Json_CreateArray();
    stru_QUIL_LIST_ITER it;
    for (auto *e = static_cast<const stru_NQ_STORAGE_ITEM *>(Quil_ListLoopHead(pstruStorage->pstruItems, &it));
         e != nullptr;
         e = static_cast<const stru_NQ_STORAGE_ITEM *>(Quil_ListLoopNext(pstruStorage->pstruItems, &it))) {
        // Path has a fixed size, and CmdJson_AddText needs a terminated text, so an entry without
        // a terminator ends the whole call with -1.
        if (memchr(e->Path, '\0', sizeof(e->Path)) == nullptr) {
            // The array is not yet attached to pstruProp, so both have to be deleted. Once the add
            // after the loop has succeeded, deleting pstruProp is enough.
            Kesta_Json_Delete(a);
            Kesta_Json_Delete(pstruProp);
            return -1;
        }
        ST_KESTA_JSON *o = Body();
        CmdJson_AddU32(o, "Selected", e->Selected);
        CmdJson_AddU32(o, "MaxSize", e->MaxSize);
        CmdJson_AddU32(o, "UsedSize", e->UsedSize);
        CmdJson_AddText(o, "Path", e->Path);
        if (Kesta_Json_AddItemToArray(a, o) != 0) {
            Kesta_Json_Delete(o);
        }
    }
    if (Kesta_Json_AddItemToObject(pstruProp, "Items", a) != 0) {
        Kesta_Json_Delete(a);
    }
    char *pcProp = Kesta_Json_Print(pstruProp);
    Kesta_Json_Delete(pstruProp);
    // The tree is already gone at this point, so a failed print has nothing more to release.
    if (pcProp == nullptr) {
        return -1;
    }
    // Sent as a property of AIIoT type 1045 with id 0 on channel 0. The id is not split, so pcDid
    // should name the recorder itself.
    int iRet = setPeerInIotProp(uiReqId, pcDid, 1045, 0, 0, pcProp);
    // Released only after the call, which reads the text.
    Kesta_Json_DePrint(pcProp);
    return iRet;
}
