// The answer table and the handlers of setting answers and single-record answers.
//
// A setting answer changes the cached configuration only when its CODE is 0: a device that refused a setting still
// holds the old value, so the store must too. The item is marked for rewriting when the row asks for it (for most
// rows only when the request went through the platform, whose copy of the item then changed as well).
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "account/account_seam.h"
#include "cmd/cmd_internal.h"
#include "event/event_seam.h"
#include "nvrcfg/nvrcfg_seam.h"
#include "transport/nq_core.h"
#include "transport/peer_seam.h"
#include "transport/tras_base.h"

// Turns the answers to device requests into configuration changes and application callbacks.
// Cmd_FindRspHandler picks a handler by the two key bytes of the answer; the handler gets the
// request node, the answer body and its CODE. Setting handlers take the new value mostly from the
// node, which kept what was sent, pass it through ApplySetting, release the node's copies and then
// report. Query handlers read the body and call a callback of their own. The special app ids are
// the one piece of state kept here, under their own mutex.
void Cmd_ReportCommon(uint32_t uiReqId, int iCode) {
    PFUN_NQ_DeviceCommonRsp pfun = Account_GetDeviceCommonRspCb();
    if (pfun != nullptr) {
        pfun(uiReqId, iCode);
    }
}

void Cmd_NoteStoreMissing(const char *pcSlot) {
    CMD_LOG(QUIL_LOG_INFO_REPEAT, "%s: configuration store not present", pcSlot);
}

namespace {

// MARK_VIA_PLAT marks the item only for a node with iViaPlat equal to 1. With MARK_NEVER the item
// number of the row has no effect.
enum en_MARK { MARK_NEVER, MARK_VIA_PLAT, MARK_ALWAYS };

// One setting change: run on CODE 0 only, log the row's message when the device has no record, mark the item.
template <typename F>
void ApplySetting(const stru_CMD_REQ_NODE *n, int iCode, uint32_t uiItem, en_MARK eMark, const char *pcMissing,
                  F change) {
    if (iCode != 0) {
        return;
    }
    // Any result other than 0 means that nothing was stored, so the item is not marked either. A
    // change that has nothing to do must therefore return 0.
    if (change() != 0) {
        // The row's text is itself the format and the DID its only argument, so a row text may
        // hold at most one %s.
        Quil_LogPrintf("ApplySetting", __LINE__, "CFG_TASK", QUIL_LOG_INFO, pcMissing, n->acDid);
        return;
    }
    // Example: a MARK_VIA_PLAT row answered with CODE 0 and iViaPlat 0 changes the store and
    // leaves the item unmarked; the same row with iViaPlat 1 does both.
    if (eMark == MARK_ALWAYS || (eMark == MARK_VIA_PLAT && n->iViaPlat == 1)) {
        Cfg_SetPeerItemDirty(n->acDid, uiItem);
    }
}

// Name and PicId point into the node's own text buffer, so they must be used before a handler
// clears acText.
const char *Name(const stru_CMD_REQ_NODE *n) { return n->acText + CMD_TXT_NAME; }
const char *PicId(const stru_CMD_REQ_NODE *n) { return n->acText + CMD_TXT_PICID; }

// Setting the pointer to nullptr keeps a later free of the same node field harmless.
void FreeText(char **ppc) {
    free(*ppc);
    *ppc = nullptr;
}

// ---- rows that only report ----

void RspCommon(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) { Cmd_ReportCommon(n->uiReqId, iCode); }

// Gives its answer kind a row, so that the lookup finds a handler, while neither the store nor the
// application hears of the answer.
void RspNothing(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int) {}

// ---- camera settings ----

#define CAM_ROW(fn, slot, item, mark, missing)                                           \
    void fn(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {                    \
        ApplySetting(n, iCode, item, mark, missing,                                      \
                     [&] { return CMD_STORE(slot, n->acDid, n->iCamId, n->uiStatus); }); \
        Cmd_ReportCommon(n->uiReqId, iCode);                                             \
    }

// These four rows differ only in the store function. The new value is the uiStatus that was sent,
// not something read from the answer, and the application gets the CODE whether or not the store
// changed.
CAM_ROW(RspCamStatus, pfunSetCamStatus, CFG_ITEM_CAMERA, MARK_VIA_PLAT, "peerid %s camMng is null")
CAM_ROW(RspMicStatus, pfunSetMicStatus, CFG_ITEM_CAMERA, MARK_VIA_PLAT, "peerid %s camMng is null")
CAM_ROW(RspIrMode, pfunSetIrMode, CFG_ITEM_CAMERA, MARK_VIA_PLAT, "peerid %s camMng is null")
CAM_ROW(RspWdr, pfunSetCamWdrStatus, CFG_ITEM_CAMERA, MARK_VIA_PLAT, "peerid %s camMng is null")

void RspInversion(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    ApplySetting(n, iCode, CFG_ITEM_CAMERA, MARK_VIA_PLAT, "peerid %s camMng is null", [&] {
        // One request kind covers two settings: values 4 and 8 go to the mirror type, every other
        // value, such as 1, goes to the inversion type.
        return n->uiStatus == 4 || n->uiStatus == 8
                   ? CMD_STORE(pfunSetCamerMirrorType, n->acDid, n->iCamId, n->uiStatus)
                   : CMD_STORE(pfunSetInversionType, n->acDid, n->iCamId, n->uiStatus);
    });
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspOsdInf(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    ApplySetting(n, iCode, CFG_ITEM_CAMERA, MARK_NEVER, "peerid %s camMng is null", [&] {
        // Position and name are stored by one call, so the node must carry both even if the user
        // changed just one of them.
        CMD_CFG_LOG(QUIL_LOG_INFO, "cam_dev set osd position %u osd name %s", n->uiStatus, Name(n));
        return CMD_STORE(pfunSetCamOsdInf, n->acDid, n->iCamId, n->uiStatus, Name(n));
    });
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspOsdShowFlag(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    ApplySetting(n, iCode, CFG_ITEM_CAMERA, MARK_NEVER, "peerid %s camMng is null", [&] {
        CMD_CFG_LOG(QUIL_LOG_INFO, "cam_dev set osd show flag %u", n->uiStatus);
        // uiPresetOp is reused here as a second value of the setting; it goes to the store ahead
        // of the show flag.
        return CMD_STORE(pfunSetCamOsdShowFlag, n->acDid, n->iCamId, n->uiPresetOp, n->uiStatus);
    });
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspWorkLen(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    ApplySetting(n, iCode, CFG_ITEM_CAMERA, MARK_NEVER, "peerid %s camMng is null", [&] {
        CMD_CFG_LOG(QUIL_LOG_INFO, "peerid %s ,set work lenid %u ", n->acDid, n->uiLenId);
        return CMD_STORE(pfunSetCamWorkLenId, n->acDid, n->iCamId, n->uiLenId);
    });
    // Cleared after the change has read it, and on a refused setting as well.
    n->uiLenId = 0;
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspMicVolume(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    ApplySetting(n, iCode, CFG_ITEM_CAMERA, MARK_VIA_PLAT, "peerid %s camMng is null", [&] {
        CMD_CFG_LOG(QUIL_LOG_INFO, "cam_dev,set micVolume %u", n->uiVolume);
        return CMD_STORE(pfunSetMicVolume, n->acDid, n->iCamId, n->uiVolume);
    });
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspDefaultLen(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    ApplySetting(n, iCode, CFG_ITEM_CAMERA, MARK_NEVER, "peerid %s camMng is null", [&] {
        CMD_CFG_LOG(QUIL_LOG_INFO, "peerid %s ,set defaultLenId %u autoflag %u ", n->acDid, n->uiDefaultLenId,
                    n->uiUpgradeFlag);
        // The node has no field of its own for the automatic switch of this setting; it travels in
        // uiUpgradeFlag.
        return CMD_STORE(pfunSetDefaultLenId, n->acDid, n->iCamId, n->uiUpgradeFlag, n->uiDefaultLenId);
    });
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspFocalLen(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    CMD_LOG(QUIL_LOG_INFO, "reqid %u Recv rsp code %d", n->uiReqId, iCode);
    // A zoom of 0 in the node means that the request named no value. Then the answer's
    // CurZoomValue is used, but only if it is there and uiPresetOp is 0. Example: a sent 2.5 is
    // stored as 2.5 whatever the body says; a sent 0 with CurZoomValue 3.0 stores 3.0 for
    // operation 0 and nothing for operation 1.
    double dZoom = n->dZoom;
    int iPresent = 1;
    if (dZoom == 0) {
        dZoom = CmdJson_GetDouble(b, "CurZoomValue", &iPresent);
        iPresent = iPresent && n->uiPresetOp == 0;
    }
    // Without this test a missing CurZoomValue would be written to the store as if it were a real
    // zoom.
    if (iPresent) {
        ApplySetting(n, iCode, CFG_ITEM_CAMERA, MARK_ALWAYS, "peerid %s camMng is null",
                     [&] { return CMD_STORE(pfunSetCameraLenZoomValue, n->acDid, n->iCamId, dZoom); });
    }
    Cmd_ReportCommon(n->uiReqId, iCode);
}

// ---- device record ----

#define DEV_ROW(fn, slot, field, item, mark, missing)                                                     \
    void fn(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {                                     \
        ApplySetting(n, iCode, item, mark, missing, [&] { return CMD_STORE(slot, n->acDid, n->field); }); \
        Cmd_ReportCommon(n->uiReqId, iCode);                                                              \
    }

// Each row names the node field that holds the sent value. Some fields serve two rows:
// uiAwakeInterval carries the awake interval and the stay time, uiPromptFlag the prompt switch and
// the buzzer switch. Code that fills a node has to know which request it is for.
DEV_ROW(RspAwakeInterval, pfunSetDevAwakeInterval, uiAwakeInterval, CFG_ITEM_DEVICE, MARK_NEVER, "devMng is null")
DEV_ROW(RspMaxSession, pfunSetMaxSession, uiSessionLimit, CFG_ITEM_DEVICE, MARK_VIA_PLAT, "peerid %s devMng is null")
DEV_ROW(RspPromptSet, pfunSetPromptSetFlag, uiPromptFlag, CFG_ITEM_DEVICE, MARK_ALWAYS, "peerid %s devMng is null")
DEV_ROW(RspCurrScene, pfunSetCurrSceneMode, uiSceneMode, CFG_ITEM_SCENEMODE, MARK_ALWAYS, "peerid %s SceneMode is null")
DEV_ROW(RspAutoInput, pfunSetDevAutoInPutFlag, uiAiIotOpen, CFG_ITEM_AI, MARK_NEVER, "aiMng is null")
DEV_ROW(RspBuzzer, pfunSetBuzzerTimerOpenFlag, uiPromptFlag, CFG_ITEM_AI, MARK_ALWAYS, "aiMng is null")
DEV_ROW(RspStayTime, pfunSetStayTime, uiAwakeInterval, CFG_ITEM_AI, MARK_ALWAYS, "aiMng is null")

void RspPassWd(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    ApplySetting(n, iCode, CFG_ITEM_DEVICE, MARK_ALWAYS, "peerid %s devMng is null", [&] {
        CMD_CFG_LOG(QUIL_LOG_INFO, "peerid %s,set passwd %u", n->acDid, 1u);
        // The store learns only that a password is set, as flag 1; the password itself is not kept
        // by this handler.
        return CMD_STORE(pfunSetPassWdFlag, n->acDid, 1u);
    });
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspAutoUpgrade(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    ApplySetting(n, iCode, CFG_ITEM_DEVICE, MARK_NEVER, "devMng is null,peerId %s", [&] {
        CMD_CFG_LOG(QUIL_LOG_INFO, "peerid %s set Update auto %u ,Time %u, Week %u", n->acDid, n->uiUpgradeFlag,
                    n->uiUpgradeTime, n->uiUpgradeWeekDay);
        // Flag, time and weekday are replaced together, so a request must carry all three and not
        // just the changed one.
        return CMD_STORE(pfunSetAutoUpdate, n->acDid, n->uiUpgradeFlag, n->uiUpgradeTime, n->uiUpgradeWeekDay);
    });
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspZoneAndTime(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    ApplySetting(n, iCode, CFG_ITEM_DEVICE, MARK_VIA_PLAT, "peerid %s devMng is null", [&] {
        return CMD_STORE(pfunSetDstAreaAndTimeMode, n->acDid, n->acText + CMD_TXT_AREA, n->uiTimeMode);
    });
    // The area text and the mode are wiped after the store has taken them, whatever the CODE was.
    // The wipe covers just the area part of acText, so name and picture id are not touched.
    memset(n->acText + CMD_TXT_AREA, 0, CMD_TXT_AREA_LEN);
    n->uiTimeMode = 0;
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspDevName(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    // Channels -1 and 0 both mean the device itself here, while RspInIot takes only -1 that way.
    // Another channel, such as 3, is renamed in the recorder's channel configuration, and no item
    // is marked for it.
    if (n->iChannel != -1 && n->iChannel != 0) {
        if (iCode == 0 && cfg_SetDeviceName(n->acDid, n->iChannel, Name(n)) != 0) {
            CMD_LOG(QUIL_LOG_INFO, "Not found [%s-%d] device config", n->acDid, n->iChannel);
        }
    } else {
        ApplySetting(n, iCode, CFG_ITEM_DEVICE, MARK_VIA_PLAT, "peerid %s devMng is null",
                     [&] { return CMD_STORE(pfunSetDevName, n->acDid, Name(n)); });
    }
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspLedCtrl(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    // Only this type has a mode in the device record. For other types the handler just frees the
    // parameter text and reports.
    if (n->uiAiIotType == 1008 && n->pcCtrlParam != nullptr) {
        ST_KESTA_JSON *pstruParam = Kesta_Json_Parse(n->pcCtrlParam);
        // The mode is copied out as a number, so the parsed tree can be deleted before the store
        // call. A refused setting is parsed as well, but ApplySetting then drops the value.
        const uint32_t uiMode = static_cast<uint32_t>(CmdJson_GetInt(pstruParam, "CtrlType"));
        Kesta_Json_Delete(pstruParam);
        ApplySetting(n, iCode, CFG_ITEM_DEVICE, MARK_VIA_PLAT, "peerid %s devMng is null",
                     [&] { return CMD_STORE(pfunSetStatusLedMode, n->acDid, uiMode); });
    }
    FreeText(&n->pcCtrlParam);
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspRelayMode(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    if (iCode == 0) {
        // The relay mode is held by the transport part and not by the configuration store, so
        // ApplySetting and its marking are not used.
        Tras_SetPeerRelayMode(n->acDid, n->ucRelayMode);
        Quil_LogPrintf(__func__, __LINE__, TRAS_LOG_MODULE, QUIL_LOG_INFO, "peer %s set relay mode %u ", n->acDid,
                       n->ucRelayMode);
    }
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspEnergyWorkType(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    ApplySetting(n, iCode, CFG_ITEM_ENERGYMODE, MARK_ALWAYS, "peerid %s devMng is null",
                 [&] { return CMD_STORE(pfunSetEnergyWorkType, n->acDid, n->uiEnergyModeId, n->uiEnergyWorkType); });
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspSceneParam(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    ApplySetting(n, iCode, CFG_ITEM_SCENEMODE, MARK_ALWAYS, "peerid %s SceneMode is null", [&] {
        CMD_CFG_LOG(QUIL_LOG_INFO, "peerid %s,set SceneMode Param %s", n->acDid,
                    n->pcSceneParam == nullptr ? "" : n->pcSceneParam);
        // A request without a parameter text stores an empty one, so the store function is not
        // handed a nullptr.
        return CMD_STORE(pfunSetSceneModeParam, n->acDid, n->pcSceneParam == nullptr ? "" : n->pcSceneParam);
    });
    // Must stay behind ApplySetting, whose change still reads the text.
    FreeText(&n->pcSceneParam);
    Cmd_ReportCommon(n->uiReqId, iCode);
}

// ---- built-in AIIoT and IoT hub ----

void RspInIot(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    // Only -1 stands for the device itself; channel 0 already takes the recorder branch below.
    if (n->iChannel == -1) {
        ApplySetting(n, iCode, CFG_ITEM_INAIIOT, MARK_VIA_PLAT, "peerid %s devMng is null", [&] {
            // Operation 1 changes the switch and 3 the properties. Any other operation stores
            // nothing but returns 0, so after CODE 0 through the platform the item is still marked
            // for rewriting.
            if (n->uiAiIotOp == 1) {
                return CMD_STORE(pfunSetInIotOpenFlag, n->acDid, n->uiAiIotType, n->ullAiIotId, n->uiAiIotOpen);
            }
            if (n->uiAiIotOp == 3) {
                return CMD_STORE(pfunSetInIotProp, n->acDid, n->uiAiIotType, n->ullAiIotId,
                                 n->pcAiIotProp == nullptr ? "" : n->pcAiIotProp);
            }
            return 0;
        });
    } else if (iCode == 0 && n->pcAiIotProp != nullptr) {
        // A recorder channel keeps its properties in the channel configuration of the recorder manager.
        ST_KESTA_JSON *pstruProp = Kesta_Json_Parse(n->pcAiIotProp);
        // Stays -1 when the property text can't be parsed, so that case ends in the same log line
        // as an unknown channel.
        int iRet = -1;
        if (pstruProp != nullptr) {
            iRet = cfg_SetChannelInIotProp(n->acDid, n->iChannel, n->uiAiIotType, n->ullAiIotId, pstruProp);
        }
        if (iRet != 0) {
            CMD_LOG(QUIL_LOG_ERR, "Not found prop config for: [%u-%u-%u-%u]", static_cast<unsigned>(n->iChannel),
                    256u, n->uiAiIotType, static_cast<unsigned>(n->ullAiIotId));
        }
        // The tree belongs to this handler and is gone after this line; the channel configuration
        // gets it only for the length of the call.
        Kesta_Json_Delete(pstruProp);
        // The property text goes through the masking log function; a plain CMD_LOG would write it
        // out in full.
        Cmd_LogMasked(__func__, __LINE__, QUIL_LOG_INFO, ("Set iot[" + std::to_string(n->uiAiIotType) + "-" +
                                                          std::to_string(n->ullAiIotId) + "] ").c_str(),
                      n->pcAiIotProp, (" ret[" + std::to_string(iRet) + "]").c_str());
    }
    // Freed on every path, also after a refusal or for an unknown operation, since the node owns
    // this copy.
    FreeText(&n->pcAiIotProp);
    n->uiAiIotOp = 0;
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspRecordProp(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    if (n->pcAiIotProp != nullptr) {
        ApplySetting(n, iCode, CFG_ITEM_INAIIOT, MARK_VIA_PLAT, "peerid %s devMng is null", [&] {
            // Two store calls in one change: the switch follows only when the properties were
            // stored. If the first fails, its result goes back to ApplySetting, which logs the
            // missing record and leaves the item unmarked.
            int iRet = CMD_STORE(pfunSetInIotProp, n->acDid, n->uiAiIotType, n->ullAiIotId, n->pcAiIotProp);
            return iRet != 0 ? iRet
                             : CMD_STORE(pfunSetInIotOpenFlag, n->acDid, n->uiAiIotType, n->ullAiIotId, n->uiAiIotOpen);
        });
    }
    FreeText(&n->pcAiIotProp);
    n->uiAiIotOp = 0;
    Cmd_ReportCommon(n->uiReqId, iCode);
}

// Serves two rows of the table, 5225 and 3395, so a change here affects both answers.
void RspInIotBuss(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    ApplySetting(n, iCode, CFG_ITEM_INAIIOT, MARK_NEVER, "peerid %s devMng is null", [&] {
        return CMD_STORE(pfunSetInIotBuss, n->acDid, n->uiAiIotType, n->ullAiIotId,
                         n->pcAiIotBuss == nullptr ? "" : n->pcAiIotBuss);
    });
    FreeText(&n->pcAiIotBuss);
    n->uiAiIotOp = 0;
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspHubAdd(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    ApplySetting(n, iCode, CFG_ITEM_AIIOTHUB, MARK_NEVER, "peerid %s devMng is null", [&] {
        CMD_CFG_LOG(QUIL_LOG_INFO, "peerid %s,add iotdev to Hub %u %llu", n->acDid, n->uiAiIotType,
                    static_cast<unsigned long long>(n->ullAiIotId));
        return CMD_STORE(pfunAddIotToHub, n->acDid, n->uiAiIotType, n->ullAiIotId, n->uiAiIotOpen);
    });
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspHubSet(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    ApplySetting(n, iCode, CFG_ITEM_AIIOTHUB, MARK_NEVER, "peerid %s devMng is null", [&] {
        // Operation 1 sets the switch, 2 the name and 3 the properties. An unknown operation
        // returns 0, so that it is not logged as a missing record.
        switch (n->uiAiIotOp) {
            case 1:
                return CMD_STORE(pfunSetIotHubOpenFlag, n->acDid, n->uiAiIotType, n->ullAiIotId, n->uiAiIotOpen);
            case 2:
                return CMD_STORE(pfunSetIotHubName, n->acDid, n->uiAiIotType, n->ullAiIotId, Name(n));
            case 3:
                return CMD_STORE(pfunSetIotHubProp, n->acDid, n->uiAiIotType, n->ullAiIotId,
                                 n->pcAiIotProp == nullptr ? "" : n->pcAiIotProp);
            default:
                return 0;
        }
    });
    // The property copy is released for all operations, not just for 3, as the node may carry one
    // in any case.
    FreeText(&n->pcAiIotProp);
    n->uiAiIotOp = 0;
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspHubRemove(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    ApplySetting(n, iCode, CFG_ITEM_AIIOTHUB, MARK_NEVER, "peerid %s devMng is null", [&] {
        CMD_CFG_LOG(QUIL_LOG_INFO, "peerid %s,delete iotdev %u %llu from Hub", n->acDid, n->uiAiIotType,
                    static_cast<unsigned long long>(n->ullAiIotId));
        return CMD_STORE(pfunDeleteIotFromHub, n->acDid, n->uiAiIotType, n->ullAiIotId, 0u);
    });
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspHubRemoveAll(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    ApplySetting(n, iCode, CFG_ITEM_AIIOTHUB, MARK_NEVER, "peerid %s devMng is null", [&] {
        CMD_CFG_LOG(QUIL_LOG_INFO, "peerid %s,delete all iotHub", n->acDid);
        return CMD_STORE(pfunDeleteAllIotFromHub, n->acDid);
    });
    Cmd_ReportCommon(n->uiReqId, iCode);
}

// ---- PTZ ----

void RspPreset(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    // The position is taken from the answer because the request node does not supply it here; name
    // and picture id come from the node.
    const ST_KESTA_JSON *pstruPoint = Kesta_Json_GetObjectItem(b, "Point");
    const int iX = CmdJson_GetInt(pstruPoint, "X");
    const int iY = CmdJson_GetInt(pstruPoint, "Y");
    const double dZ = CmdJson_GetDouble(pstruPoint, "Z", nullptr);
    const double dFocal = CmdJson_GetDouble(pstruPoint, "FocalLen", nullptr);
    ApplySetting(n, iCode, CFG_ITEM_PRESET, MARK_NEVER, "peerid %s ptzMng is null", [&] {
        // 1 adds the point with its position, 4 changes only name and picture id and leaves the
        // stored position alone. Everything else is treated as a delete, so a new operation number
        // needs its own branch before that.
        if (n->uiPresetOp == 1) {
            CMD_CFG_LOG(QUIL_LOG_INFO, "peerid %s, add presetId %u", n->acDid, n->uiPresetId);
            return CMD_STORE(pfunAddPresetPoint, n->acDid, n->uiPresetId, Name(n), PicId(n), iX, iY, dZ, dFocal);
        }
        if (n->uiPresetOp == 4) {
            return CMD_STORE(pfunSetPresetPointName, n->acDid, n->uiPresetId, Name(n), PicId(n));
        }
        CMD_CFG_LOG(QUIL_LOG_INFO, "peerid %s, delete presetId %u", n->acDid, n->uiPresetId);
        return CMD_STORE(pfunDelPresetPoint, n->acDid, n->uiPresetId);
    });
    // Clears acText up to the area part, and only now, because Name and PicId point into it during
    // the change.
    memset(n->acText, 0, CMD_TXT_AREA);
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspWatchPoint(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    ApplySetting(n, iCode, CFG_ITEM_PRESET, MARK_NEVER, "peerid %s ptzMng is null", [&] {
        CMD_CFG_LOG(QUIL_LOG_INFO, "peerid %s, presetId %u watchTime %u", n->acDid, n->uiPresetId, n->uiWatchTime);
        // The watch point is kept as a preset id with its waiting time, both as sent.
        return CMD_STORE(pfunSetWatchpoint, n->acDid, n->uiPresetId, n->uiWatchTime);
    });
    Cmd_ReportCommon(n->uiReqId, iCode);
}

// ---- records a request carried (the node's copies, freed whatever the CODE) ----

void RspVideoParam(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    // Without a copy of the record there is nothing to store, and the application still gets the
    // CODE.
    if (n->pstruVideoParam != nullptr) {
        ApplySetting(n, iCode, CFG_ITEM_CAMERA, MARK_VIA_PLAT, "camMng is null", [&] {
            CMD_CFG_LOG(QUIL_LOG_INFO, "peerid %s,set stream %u videoParam", n->acDid, n->uiStreamId);
            return CMD_STORE(pfunSetVideoParam, n->acDid, n->iCamId, n->uiStreamId, n->pstruVideoParam);
        });
    }
    free(n->pstruVideoParam);
    // The node outlives this handler's use of the record, so the pointer must not keep pointing at
    // freed memory.
    n->pstruVideoParam = nullptr;
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspAudioParam(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    if (n->pstruAudioParam != nullptr) {
        ApplySetting(n, iCode, CFG_ITEM_CAMERA, MARK_VIA_PLAT, "camMng is null", [&] {
            // The log line reads the record, so the check for nullptr above has to stay outside
            // the change.
            CMD_CFG_LOG(QUIL_LOG_INFO, "peerid %s set audio Param enctype %u", n->acDid, n->pstruAudioParam->EncType);
            return CMD_STORE(pfunSetAudioParam, n->acDid, n->iCamId, n->pstruAudioParam);
        });
    }
    free(n->pstruAudioParam);
    n->pstruAudioParam = nullptr;
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspCruise(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    ApplySetting(n, iCode, CFG_ITEM_PRESET, MARK_NEVER, "peerid %s ptzMng is null", [&] {
        if (n->uiPresetOp == 1) {
            // An add without its record counts as done and not as a missing device, so nothing is
            // logged. A delete needs only the id and works without the record.
            if (n->pstruCruise == nullptr) {
                return 0;
            }
            CMD_CFG_LOG(QUIL_LOG_INFO, "peerid %s add cruiseid %u ", n->acDid, n->uiCruiseId);
            return CMD_STORE(pfunAddCruise, n->acDid, n->pstruCruise);
        }
        CMD_CFG_LOG(QUIL_LOG_INFO, "peerid %s delete cruiseid %u", n->acDid, n->uiCruiseId);
        return CMD_STORE(pfunDelCruise, n->acDid, n->uiCruiseId);
    });
    // Takes the address of the node's pointer, unlike the plain free() used for the video and
    // audio records; the record types are not interchangeable here.
    CmdRec_FreeCruise(&n->pstruCruise);
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspTimerPolicy(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    str_nq_timepolicy_node *p = n->pstruTimerPolicy;
    // Channel -1 means the device's own policy; every other channel, 0 included, belongs to a
    // recorder and goes to its channel configuration, where no item is marked.
    if (p != nullptr && n->iChannel != -1) {
        if (iCode == 0 && cfg_SetChannelTimePolicy(n->acDid, n->iChannel, n->uiPresetOp, p) != 0) {
            CMD_LOG(QUIL_LOG_INFO, "Not found [%s-%d] device config", n->acDid, n->iChannel);
        }
    } else if (p != nullptr) {
        ApplySetting(n, iCode, CFG_ITEM_TIMEPOLICY, MARK_VIA_PLAT, "peerid %s devMng is null", [&] {
            // Operation 1 stores the policy and all others delete it. The delete takes its
            // PolicyID out of the record, so a delete request must carry a record too; without one
            // nothing changes.
            return n->uiPresetOp == 1 ? CMD_STORE(pfunSetTimePolicy, n->acDid, p)
                                      : CMD_STORE(pfunDelTimePolicy, n->acDid, p->PolicyID);
        });
    }
    CmdRec_FreeTimerPolicy(&n->pstruTimerPolicy);
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspAlarmPolicy(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    stru_NQ_AlarmPolicy_Node *p = n->pstruAlarmPolicy;
    // Same split by channel as in RspTimerPolicy, and likewise nothing is stored when the node has
    // no record.
    if (p != nullptr && n->iChannel != -1) {
        if (iCode == 0 && cfg_SetLinkagePolicy(n->acDid, n->iChannel, n->uiPresetOp, p) != 0) {
            CMD_LOG(QUIL_LOG_INFO, "Not found [%s-%d] device config", n->acDid, n->iChannel);
        }
    } else if (p != nullptr) {
        ApplySetting(n, iCode, CFG_ITEM_IOTPOLICY, MARK_VIA_PLAT, "peerid %s devMng is null", [&] {
            // A delete needs three values from the record: the type, the id of the IoT device and
            // the policy id. Operation 1 hands over the whole record.
            return n->uiPresetOp == 1 ? CMD_STORE(pfunStoreAlarmPolicy, n->acDid, p)
                                      : CMD_STORE(pfunDeleteAlarmPolicy, n->acDid, p->AIIoTType, p->AIIoTID,
                                                  p->PolicyID);
        });
    }
    CmdRec_FreeAlarmPolicy(&n->pstruAlarmPolicy);
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspGbInfo(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    if (iCode == 0 && n->pstruGbConfig != nullptr) {
        // The result has three meanings, so ApplySetting, which takes every value other than 0 as
        // a missing record, can't be used: below 0 is logged as missing, 1 marks the item, 0 does
        // neither.
        const int iRet = CMD_STORE(pfunSetDstGBCfgInfo, n->acDid, n->pstruGbConfig);
        if (iRet < 0) {
            CMD_CFG_LOG(QUIL_LOG_INFO, "peerid %s GB info is null", n->acDid);
        } else if (iRet == 1) {
            Cfg_SetPeerItemDirty(n->acDid, CFG_ITEM_GBINFO);
        }
    }
    CmdRec_FreeGbConfig(&n->pstruGbConfig);
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspAddFence(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    // The id of a new region comes with the answer; RspChangeFence instead uses the one the
    // request named.
    const int iRegionId = CmdJson_GetInt(b, "RegionID");
    ApplySetting(n, iCode, CFG_ITEM_FENCE, MARK_ALWAYS, "peerid %s devMng is null", [&] {
        // The last argument is 1 for an added region and 0 in RspChangeFence, which otherwise
        // makes the same call.
        return CMD_STORE(pfunSetFenceRegion, n->acDid, static_cast<uint32_t>(iRegionId), n->uiFenceDirection,
                         &n->struFencePoints, 1);
    });
    CmdRec_FreeFencePoints(&n->struFencePoints);
    stru_CMD_CALLBACKS struCb = {};
    Cmd_GetCallbacks(&struCb);
    // This answer goes to a callback of its own, since the application has to learn the region id
    // and the common callback has no room for it.
    if (struCb.pfunModifyFence != nullptr) {
        struCb.pfunModifyFence(n->uiReqId, iRegionId, iCode);
    }
}

void RspDelFence(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    ApplySetting(n, iCode, CFG_ITEM_FENCE, MARK_ALWAYS, "peerid %s devMng is null", [&] {
        int iRet = 0;
        // Stops at the first id that can't be deleted. Example: with ids 5, 6, 7 and a failure at
        // 6, region 5 is gone, 7 is not tried and the item stays unmarked. An empty list counts as
        // success and marks the item.
        for (uint32_t i = 0; i < n->uiFenceIdCnt && iRet == 0; ++i) {
            iRet = CMD_STORE(pfunDelFenceRegion, n->acDid, n->puiFenceIds[i]);
        }
        return iRet;
    });
    free(n->puiFenceIds);
    n->puiFenceIds = nullptr;
    // Count and array are reset together, so that the loop above can't run over a freed array.
    n->uiFenceIdCnt = 0;
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspChangeFence(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    ApplySetting(n, iCode, CFG_ITEM_FENCE, MARK_ALWAYS, "peerid %s devMng is null", [&] {
        return CMD_STORE(pfunSetFenceRegion, n->acDid, n->uiFenceRegionId, n->uiFenceDirection, &n->struFencePoints,
                         0);
    });
    CmdRec_FreeFencePoints(&n->struFencePoints);
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspEnergyModel(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    // A missing record skips the store call; only the CODE is passed on.
    if (n->pstruEnergyMode != nullptr) {
        ApplySetting(n, iCode, CFG_ITEM_ENERGYMODE, MARK_ALWAYS, "peerid %s devMng is null",
                     [&] { return CMD_STORE(pfunSetEnergyModel, n->acDid, n->pstruEnergyMode); });
    }
    CmdRec_FreeEnergyMode(&n->pstruEnergyMode);
    Cmd_ReportCommon(n->uiReqId, iCode);
}

// ---- memory card ----

void RspFormat(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    // Local events and caches of the device go only once the device has really formatted its card.
    if (iCode == 0 && n->ucCleanOnFormat) {
        // Both cleanups are just posted here. If posting fails it is logged, and the application
        // still gets the device's own CODE, since the card itself was formatted.
        if (Event_PushClearLocal(n->acDid) != 0) {
            CMD_LOG(QUIL_LOG_ERR, "peerid %s drop events not posted", n->acDid);
        }
        if (DiskSpace_PushCleanMsg(0, n->acDid, 0, 255) != 0) {
            CMD_LOG(QUIL_LOG_ERR, "peerid %s local clean not posted", n->acDid);
        }
    }
    // The wish to clean up holds for one answer; it is cleared after a refused format too.
    n->ucCleanOnFormat = 0;
    Cmd_ReportCommon(n->uiReqId, iCode);
}

// Written by Cmd_SetSpecialAppIds and read while answers are handled, so each access takes
// g_appIdMutex.
std::string g_acSpecialAppIds[2];
std::mutex g_appIdMutex;

bool IsSpecialAppId(const char *pcAppId) {
    std::lock_guard<std::mutex> lock(g_appIdMutex);
    for (const std::string &s : g_acSpecialAppIds) {
        // An unset slot is an empty string. Without the first test it would match a device whose
        // app id is empty.
        if (!s.empty() && s == pcAppId) {
            return true;
        }
    }
    return false;
}

void RspTfCardInf(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    const int iAbility = CmdJson_GetInt(b, "StorageAbility");
    const int iTotal = CmdJson_GetInt(b, "TotalSize");
    const int iFree = CmdJson_GetInt(b, "FreeSize");
    int iStatus = CmdJson_GetInt(b, "CardStatus");
    if (iCode == 0) {
        // Examples for status and total size: 0 with a size of 64000 gives state 1; 0 with size 0
        // gives 2; status 2 gives 0 whatever the size; status 1 gives 2.
        const uint32_t uiState = (iStatus == 0 && iTotal != 0) ? 1 : (iStatus == 2 ? 0 : 2);
        // A refused query leaves the stored card state as it was, because its sizes and status say
        // nothing about the card.
        if (CMD_STORE(pfunSetCamStorageStatus, n->acDid, 0, uiState) != 0) {
            CMD_CFG_LOG(QUIL_LOG_INFO, "peerid %s camMng is null", n->acDid);
        }
        stru_CFG_DEV_VIEW struView = {};
        // For the special app ids a status of 1 is shown to the application as 0. The store has
        // its state from the original status already, so the two may differ on purpose. The device
        // view is fetched only for status 1.
        if (iStatus == 1 && Cfg_GetPeerDevView(n->acDid, &struView) == 0 && IsSpecialAppId(struView.acAppId)) {
            iStatus = 0;
        }
    } else {
        iStatus = NQ_TFCARD_STATUS_ERROR;  // the callback has no code: the card state stays and this tells the error
    }
    stru_NQ_ANSWER_CALLBACKS struCb = {};
    NqCore_GetAnswerCallbacks(&struCb);
    // The callback runs for failed queries as well, so a waiting request gets its answer either
    // way.
    if (struCb.pfunTfcardInf != nullptr) {
        struCb.pfunTfcardInf(n->uiReqId, iAbility, iTotal, iFree, iStatus);
    }
}

// ---- single-record answers ----

void RspCheckVersion(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    char acVersion[64];
    // The version is copied into a buffer of this function, so the application must copy it if it
    // needs it after the callback.
    CmdJson_GetText(b, "Version", acVersion, sizeof(acVersion));
    const char *pcDesc = CmdJson_PeekText(b, "DescURL");
    stru_CMD_CALLBACKS struCb = {};
    Cmd_GetCallbacks(&struCb);
    if (struCb.pfunCheckVersion != nullptr) {
        struCb.pfunCheckVersion(n->uiReqId, iCode, CmdJson_GetInt(b, "UpdateFlag"), acVersion,
                                pcDesc == nullptr ? "" : pcDesc);
    }
}

void RspTimeAndZone(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    // Turns a missing field into an empty text, so the callback can use its three strings without
    // testing for nullptr.
    auto text = [&](const char *pcName) {
        const char *pc = CmdJson_PeekText(b, pcName);
        return pc == nullptr ? "" : pc;
    };
    stru_NQ_ANSWER_CALLBACKS struCb = {};
    NqCore_GetAnswerCallbacks(&struCb);
    if (struCb.pfunTimeAndZone != nullptr) {
        struCb.pfunTimeAndZone(n->uiReqId, text("Time"), CmdJson_GetInt(b, "Zone"), CmdJson_GetInt(b, "SyncFlag"),
                               text("DstArea"), text("DstZone"), iCode);
    }
}

void RspPtzStatus(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    stru_CMD_CALLBACKS struCb = {};
    Cmd_GetCallbacks(&struCb);
    if (struCb.pfunPtzStatus != nullptr) {
        // The status is passed on even when the CODE is not 0; the application has to look at the
        // CODE first.
        struCb.pfunPtzStatus(n->uiReqId, iCode, CmdJson_GetInt(b, "Status"));
    }
}

void RspHumanCount(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    const int iTotal = CmdJson_GetInt(b, "TotalNum");
    CMD_LOG(QUIL_LOG_INFO, "diza %u recv rsp humancount %d", n->uiReqId, iTotal);
    stru_CMD_CALLBACKS struCb = {};
    Cmd_GetCallbacks(&struCb);
    if (struCb.pfunHumanCount != nullptr) {
        struCb.pfunHumanCount(n->uiReqId, iTotal, iCode);
    }
}

void RspModelInfo(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    const ST_KESTA_JSON *pstruInfo = Kesta_Json_GetObjectItem(b, "EventInfo");
    // The object is handed on as JSON text. Unlike the other text answers, a missing EventInfo
    // reaches the callback as nullptr and not as an empty string.
    char *pcText = pstruInfo == nullptr ? nullptr : Kesta_Json_Print(pstruInfo);
    CMD_LOG(QUIL_LOG_INFO, "reqid %u get model General Info: %s ,req iret %d", n->uiReqId,
            pcText == nullptr ? "" : pcText, iCode);
    stru_NQ_ANSWER_CALLBACKS struCb = {};
    NqCore_GetAnswerCallbacks(&struCb);
    if (struCb.pfunCommonWithParas != nullptr) {
        struCb.pfunCommonWithParas(n->uiReqId, iCode, pcText);
    }
    // The text is released right after the callback, so the application may use it only during the
    // call.
    Kesta_Json_DePrint(pcText);
}

// ---- recorders ----

void RspUnbind(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    if (iCode == 0) {
        // An empty sub-device id is what marks the channel as unbound in the store. The item is
        // marked without regard to iViaPlat, but only if the store had the record.
        if (CMD_STORE(pfunSetPeerChannelSubDid, n->acDid, n->iChannel, "") == 0) {
            Cfg_SetPeerItemDirty(n->acDid, CFG_ITEM_CHANNEL);
        }
        // Runs even when the store call failed, so the recorder's channel configuration drops the
        // binding in any case. ApplySetting would stop at the missing record.
        cfg_OnUnBindChannel(n->acDid, n->iChannel);
    }
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspChannelName(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *, int iCode) {
    ApplySetting(n, iCode, CFG_ITEM_CHANNEL, MARK_NEVER, "peerid %s devMng is null",
                 [&] { return CMD_STORE(pfunSetPeerChannelName, n->acDid, n->iChannel, Name(n)); });
    Cmd_ReportCommon(n->uiReqId, iCode);
}

void RspChannelConfig(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    // The body and the CODE are passed on unchanged, together with the item that the request asked
    // for; nothing is stored or reported at this level.
    handleConfigRsp(n->uiReqId, n->acDid, n->iChannel, n->uiCfgItem, b, iCode);
}

void RspSubDevInfo(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    handleGetAllSubDevInfoRsp(n->uiReqId, n->acDid, b, iCode);
}

// Rows in table order; the first row of a key wins (349D occurs twice).
const stru_CMD_RSP_ROW kRspTable[] = {
    {0x33, 0x4F, {0, 0}, RspCommon},
    {0x34, 0x11, {0, 0}, RspCommon},
    {0x34, 0x13, {0, 0}, RspCommon},
    {0x34, 0x15, {0, 0}, RspCheckVersion},
    {0x34, 0x17, {0, 0}, RspCommon},
    {0x34, 0x19, {0, 0}, RspVideoParam},
    {0x34, 0x1B, {0, 0}, RspInversion},
    {0x34, 0x1D, {0, 0}, RspOsdInf},
    {0x34, 0x1F, {0, 0}, RspCamStatus},
    {0x34, 0x21, {0, 0}, RspCommon},
    {0x34, 0x23, {0, 0}, RspPreset},
    {0x34, 0x25, {0, 0}, RspCruise},
    {0x34, 0x27, {0, 0}, RspWatchPoint},
    {0x34, 0x29, {0, 0}, RspCommon},
    {0x34, 0x2B, {0, 0}, RspAudioParam},
    {0x34, 0x2D, {0, 0}, RspRecordProp},
    {0x34, 0x2F, {0, 0}, RspIrMode},
    {0x34, 0x31, {0, 0}, RspLedCtrl},
    {0x34, 0x33, {0, 0}, RspInIot},
    {0x34, 0x35, {0, 0}, RspMicStatus},
    {0x34, 0x37, {0, 0}, RspTimerPolicy},
    {0x34, 0x39, {0, 0}, RspAlarmPolicy},
    {0x34, 0x95, {0, 0}, RspCommon},
    {0x34, 0x3B, {0, 0}, RspCommon},
    {0x34, 0x3D, {0, 0}, RspZoneAndTime},
    {0x34, 0x3F, {0, 0}, RspTimeAndZone},
    {0x34, 0x49, {0, 0}, RspCommon},
    {0x34, 0x4B, {0, 0}, RspAwakeInterval},
    {0x34, 0x4D, {0, 0}, RspFormat},
    {0x34, 0x4F, {0, 0}, RspTfCardInf},
    {0x34, 0x51, {0, 0}, RspWorkLen},
    {0x34, 0x53, {0, 0}, RspHubAdd},
    {0x34, 0x55, {0, 0}, CmdRsp_IotsStatus},
    {0x34, 0x57, {0, 0}, RspHubSet},
    {0x34, 0x59, {0, 0}, RspHubRemove},
    {0x34, 0x5B, {0, 0}, RspHubRemoveAll},
    {0x34, 0x5D, {0, 0}, RspCommon},
    {0x34, 0x63, {0, 0}, RspNothing},
    {0x34, 0x67, {0, 0}, RspDevName},
    {0x34, 0x7B, {0, 0}, CmdRsp_RecordCalender},
    {0x34, 0x7D, {0, 0}, CmdRsp_RecordAxis},
    {0x34, 0x75, {0, 0}, CmdRsp_WifiList},
    {0x52, 0x53, {0, 0}, CmdRsp_WifiHistory},
    {0x52, 0x55, {0, 0}, RspCommon},
    {0x34, 0x73, {0, 0}, CmdRsp_NetInfo},
    {0x34, 0x71, {0, 0}, RspCommon},
    {0x34, 0x77, {0, 0}, CmdRsp_EventCalender},
    {0x34, 0x79, {0, 0}, CmdRsp_EventList},
    {0x34, 0x7F, {0, 0}, CmdRsp_JpgFileList},
    {0x34, 0x81, {0, 0}, CmdRsp_JpgCalender},
    {0x34, 0x83, {0, 0}, RspCommon},
    {0x34, 0x85, {0, 0}, RspCommon},
    {0x34, 0x87, {0, 0}, RspCommon},
    {0x34, 0x8F, {0, 0}, RspGbInfo},
    {0x34, 0x9D, {0, 0}, RspCommon},
    {0x34, 0x99, {0, 0}, RspRelayMode},
    {0x34, 0x9D, {0, 0}, RspCommon},
    {0x34, 0x9F, {0, 0}, RspAutoUpgrade},
    {0x34, 0xA1, {0, 0}, CmdRsp_PeerSoundList},
    {0x34, 0xA3, {0, 0}, RspCommon},
    {0x34, 0xA5, {0, 0}, RspCommon},
    {0x34, 0x69, {0, 0}, RspCommon},
    {0x34, 0xA7, {0, 0}, RspCommon},
    {0x34, 0xB1, {0, 0}, RspMicVolume},
    {0x34, 0xB3, {0, 0}, RspMaxSession},
    {0x34, 0xB5, {0, 0}, RspDefaultLen},
    {0x34, 0x6F, {0, 0}, RspWdr},
    {0x34, 0xBB, {0, 0}, RspCommon},
    {0x34, 0xC5, {0, 0}, RspPtzStatus},
    {0x34, 0xC7, {0, 0}, RspCurrScene},
    {0x34, 0xC9, {0, 0}, RspSceneParam},
    {0x34, 0xD1, {0, 0}, RspOsdShowFlag},
    {0x34, 0xD5, {0, 0}, RspCommon},
    {0x34, 0xD7, {0, 0}, RspAutoInput},
    {0x34, 0xD9, {0, 0}, RspFocalLen},
    {0x34, 0xDB, {0, 0}, CmdRsp_AiLabels},
    {0x34, 0xDD, {0, 0}, CmdRsp_AiPics},
    {0x34, 0xDF, {0, 0}, RspCommon},
    {0x34, 0x41, {0, 0}, RspCommon},
    {0x34, 0x43, {0, 0}, RspAddFence},
    {0x34, 0x45, {0, 0}, RspDelFence},
    {0x34, 0x47, {0, 0}, RspChangeFence},
    {0x34, 0xF7, {0, 0}, RspEnergyModel},
    {0x34, 0xFF, {0, 0}, RspEnergyWorkType},
    {0x34, 0xF9, {0, 0}, RspCommon},
    {0x52, 0x01, {0, 0}, RspPassWd},
    {0x52, 0x03, {0, 0}, CmdRsp_CloudSoundList},
    {0x52, 0x05, {0, 0}, RspPromptSet},
    {0x52, 0x07, {0, 0}, CmdRsp_TextToVoice},
    {0x52, 0x21, {0, 0}, RspHumanCount},
    {0x52, 0x23, {0, 0}, RspBuzzer},
    {0x52, 0x25, {0, 0}, RspInIotBuss},
    {0x52, 0x33, {0, 0}, RspCommon},
    {0x44, 0x43, {0, 0}, RspStayTime},
    {0x34, 0x0F, {0, 0}, RspCommon},
    {0xA0, 0x13, {0, 0}, CmdRsp_BindChannels},
    {0xA0, 0x15, {0, 0}, RspUnbind},
    {0xA0, 0x17, {0, 0}, RspChannelName},
    {0xA0, 0x11, {0, 0}, CmdRsp_NvrSubDevices},
    {0xA0, 0x19, {0, 0}, RspChannelConfig},
    {0xA0, 0x23, {0, 0}, RspSubDevInfo},
    {0x39, 0x27, {0, 0}, RspCommon},
    {0xA0, 0x27, {0, 0}, RspCommon},
    {0x33, 0x95, {0, 0}, RspInIotBuss},
    {0x52, 0x39, {0, 0}, RspCommon},
    {0x52, 0x37, {0, 0}, RspCommon},
    {0x52, 0x3B, {0, 0}, CmdRsp_AIBumList},
    {0x52, 0x3D, {0, 0}, CmdRsp_AIBumPicList},
    {0x52, 0x3F, {0, 0}, CmdRsp_AIBumCalender},
    {0x52, 0x41, {0, 0}, RspCommon},
    {0x38, 0x8D, {0, 0}, CmdRsp_PowerStat},
    {0x33, 0x61, {0, 0}, CmdRsp_PhotoFrameList},
    {0x52, 0x4D, {0, 0}, RspModelInfo},
};

}  // namespace

// The count includes the repeated 349D row. Adding or removing a row needs this number changed as
// well, which guards against a row lost by accident.
static_assert(sizeof(kRspTable) / sizeof(kRspTable[0]) == 113, "one row for each answer kind");

PFUN_CMD_RSP_HANDLER Cmd_FindRspHandler(uint8_t ucClass, uint8_t ucId) {
    // A plain search from the top. Example: class 0x34 with id 0x1D returns RspOsdInf. A key
    // without a row returns nullptr, so the caller must test the result before calling it.
    for (const stru_CMD_RSP_ROW &r : kRspTable) {
        if (r.ucClass == ucClass && r.ucId == ucId) {
            return r.pfunHandler;
        }
    }
    return nullptr;
}

void Cmd_SetSpecialAppIds(const char *pcFirst, const char *pcSecond) {
    std::lock_guard<std::mutex> lock(g_appIdMutex);
    // nullptr empties a slot, which IsSpecialAppId then skips. Both slots change under one lock,
    // so a reader can't see a new first id next to an old second one.
    g_acSpecialAppIds[0] = pcFirst == nullptr ? "" : pcFirst;
    g_acSpecialAppIds[1] = pcSecond == nullptr ? "" : pcSecond;
}
