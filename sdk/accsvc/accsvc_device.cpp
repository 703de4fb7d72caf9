// Devices of the account: adding a device to a group (by group, licence code or share code), the device id of a
// licence code, removal, the online-status refresh and the sync of a licence-code list, with what each answer does
// to the group store and to the tasks that keep per-device state.
#include <cstring>
#include <string>
#include <unordered_set>

#include "accsvc/accsvc.h"
#include "cfg/devcfg_seam.h"
#include "event/event_seam.h"
#include "media/media_seam.h"
#include "transport/nq_core.h"
#include "transport/peer_seam.h"

namespace {

// Sends the account's device requests and applies their answers to the group store. Each request
// takes a request node, keeps in it what the answer will need, builds a 0x37 envelope and passes
// both to AccSvc_SendUsr with a handler. The handler gets the node back by request id, changes the
// store on success, reports the code through a callback and releases message and node. Group lists
// are walked under AccSvcGroupLock, which the handlers let go before they call back. Removing a
// device and syncing a list reach furthest: one can drop the device's other state, the other
// replaces the owner's set of groups.
constexpr int kCodeRemovedElsewhere = 4409;
// Returned by NQ_SyncThirdDeviceList when no code is new. It differs from -1, which there means
// that no request node could be taken.
constexpr int kNothingToSync = -110;

// Whether an in-use group of the owner still holds the device (an in-use entry).
bool HeldByAnyGroup(const char *pcDid) {
    // The lock covers the whole nested walk and ends with the function, so the answer holds only
    // for the moment it was taken.
    AccSvcGroupLock lock;
    bool bHeld = false;
    AccSvc_EachEntry<stru_NQ_GROUP_NODE>(Cfg_GroupList(), [&](stru_NQ_GROUP_NODE *g) {
        // AccSvc_EachEntry gets no stop signal from the callback, so once the device is found the
        // remaining groups are skipped here.
        if (g->uiUseFlag == 0 || bHeld) {
            return;
        }
        AccSvc_EachEntry<stru_NQ_GROUP_DEV_NODE>(&g->struDevList, [&](stru_NQ_GROUP_DEV_NODE *d) {
            // Only the value 1 counts as held; a device entry with another non-zero flag does not
            // keep the device's data alive.
            if (d->uiUseFlag == 1 && strcmp(d->acDid, pcDid) == 0) {
                bHeld = true;
            }
        });
    });
    return bHeld;
}

// The device has left the owner: its events, cached cloud days and cache folders, its configuration and its peer.
void DropDeviceState(const char *pcDid) {
    // A failed push is only logged and the remaining steps still run, so one full queue does not
    // keep the other state in place.
    if (Event_PushMsg(EVENT_MSG_DEL_AUTO_CHECK, 0, pcDid) != 0) {
        ACCSVC_LOG(QUIL_LOG_ERR, "There is not enough space for the device");
    }
    Event_PushMsg(EVENT_MSG_CLEAR_LOCAL, 1, pcDid);
    Md_Cloud_PushCleanReq(pcDid, 0);
    DiskSpace_PushCleanMsg(0, pcDid, 0, 255);
    DevCfgSeam_UnloadPeerConfig(pcDid);
    PeerSeam_SetNodeNeedDelFlag(pcDid);
}

// Checks both ids before a node is taken, so a refused request has nothing to give back. The
// caller sees nullptr, sends nothing and returns -1, and no callback follows. The ids kept in the
// node are what the answer handlers use, since they do not read them from the answer.
stru_NQ_USR_REQ_NODE *TakeDeviceNode(uint32_t uiReqId, const char *pcGid, const char *pcDid) {
    if (!AccSvc_IdOk(QUIL_ID_GROUP, pcGid) || !AccSvc_IdOk(QUIL_ID_DEVICE, pcDid)) {
        ACCSVC_LOG(QUIL_LOG_ERR, "diza %u refused a group or device id that is not one", uiReqId);
        return nullptr;
    }
    stru_NQ_USR_REQ_NODE *n = NQ_AllocUsrReqNode(uiReqId);
    if (n != nullptr) {
        Acc_CopyText(n->acGroupId, sizeof(n->acGroupId), pcGid, 32);
        Acc_CopyText(n->acDid, sizeof(n->acDid), pcDid, 32);
    }
    return n;
}

// Call it last for anything read from the message or the node: text taken from the answer and the
// ids in n must not be used afterwards.
void End(ST_KESTA_JSON *pstruMsg, stru_NQ_USR_REQ_NODE *n) {
    Kesta_Json_Delete(pstruMsg);
    NQ_ReleaseUsrReqNode(n);
}

// Reports the device id of a licence code. On a failed answer or one without a body the callback
// still runs, with empty texts, presence 0 and the code.
int RecvDidByCtei(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *n = Acc_RspNode(uiReqId, pstruMsg);
    if (n == nullptr) {
        return 0;
    }
    int iCode = AccSvc_Code(pstruMsg, -1);
    ST_KESTA_JSON *b = AccSvc_Body(pstruMsg);
    const char *pcDid = "";
    const char *pcOwner = "";
    int iPresence = 0;
    if (iCode == 0 && b != nullptr) {
        pcDid = Acc_JsonText(b, "DID");
        pcOwner = Acc_JsonText(b, "Owner");
        char acUid[CFG_USER_ID_LEN + 1] = {0};
        uint8_t ucAwake = 0;
        // All four tests must hold, cheapest first: an owner is named, the local owner id can be
        // read, the two are equal, and the awake ability lookup fails, which is taken as the sign
        // of an unknown device.
        if (pcOwner[0] != '\0' && Cfg_GetOwnerUserId(acUid, sizeof(acUid)) == 0 && strcmp(acUid, pcOwner) == 0 &&
            Cfg_GetDevAwakeAbility(pcDid, &ucAwake) != 0) {
            // The owner's own device that this SDK doesn't know yet: fetch the groups again.
            Cfg_ExpireGroupSync(1);
        }
        iPresence = AccSvc_Int(b, "Presence");
    }
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %d DID %s Owner %s Presence %d", uiReqId, iCode, pcDid, pcOwner,
               iPresence);
    stru_ACCSVC_CALLBACKS cb;
    AccSvc_GetCallbacks(&cb);
    if (cb.pfunDidByCtei != nullptr) {
        // pcDid and pcOwner come from the message that End deletes next, so the callback has to
        // copy what it wants to keep.
        cb.pfunDidByCtei(uiReqId, pcDid, pcOwner, iPresence, iCode);
    }
    End(pstruMsg, n);
    return 0;
}

// Adds the device under the group and device ids kept by TakeDeviceNode; only the device token is
// taken from the answer.
int RecvAddDevice(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *n = Acc_RspNode(uiReqId, pstruMsg);
    if (n == nullptr) {
        return 0;
    }
    int iCode = AccSvc_Code(pstruMsg, -1);
    if (iCode == 0) {
        Cfg_AddDeviceToGroup(n->acGroupId, n->acDid, "", Acc_JsonText(AccSvc_Body(pstruMsg), "DToken"), nullptr);
    }
    Acc_CallCommonRsp(uiReqId, iCode);
    End(pstruMsg, n);
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %d", uiReqId, iCode);
    return 0;
}

// Takes the device out of the group first and then asks whether another group still holds it. In
// the other order the entry being removed would itself count as a holder and the device's state
// would never be dropped.
int RecvRemoveDevice(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *n = Acc_RspNode(uiReqId, pstruMsg);
    if (n == nullptr) {
        return 0;
    }
    int iCode = AccSvc_Code(pstruMsg, -1);
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %d", uiReqId, iCode);
    // Example: code 4409 removes the group entry, leaves events, cache and configuration alone,
    // and is reported to the caller as 0. Another non-zero code changes nothing and is passed on
    // as it came.
    if (iCode == 0 || iCode == kCodeRemovedElsewhere) {
        Cfg_RmvDeviceFromGroup(n->acGroupId, n->acDid);
        // A device that is still in another group of the owner keeps its data; 4409 touches nothing else.
        if (iCode == 0 && !HeldByAnyGroup(n->acDid)) {
            DropDeviceState(n->acDid);
        }
        iCode = 0;
    }
    Acc_CallCommonRsp(uiReqId, iCode);
    End(pstruMsg, n);
    return 0;
}

// Add by licence code (bShare 0) or share code (1).
int RecvAddByCode(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg, bool bShare) {
    stru_NQ_USR_REQ_NODE *n = Acc_RspNode(uiReqId, pstruMsg);
    if (n == nullptr) {
        return 0;
    }
    int iCode = AccSvc_Code(pstruMsg, -1);
    ST_KESTA_JSON *b = AccSvc_Body(pstruMsg);
    const char *pcGid = Acc_JsonText(b, "GID");
    const char *pcDid = Acc_JsonText(b, "DID");
    // A DID the store would refuse makes no group either (an empty DID adds nothing and still reports the code).
    if (iCode == 0 && b != nullptr && AccSvc_IdOk(QUIL_ID_DEVICE, pcDid) && AccSvc_IdOk(QUIL_ID_GROUP, pcGid)) {
        const char *pcToken = Acc_JsonText(b, "DToken");
        // A share answer without a token uses the group id in its place: GID "G1" with an empty
        // DToken adds the device with token "G1". A licence-code answer keeps the empty token.
        if (bShare && pcToken[0] == '\0') {
            pcToken = pcGid;
        }
        {
            // Creating the group and adding the device happen under one lock, so no other holder
            // of the lock sees the new group without its device. The inner block ends the lock
            // before the peer reload is requested.
            AccSvcGroupLock lock;
            if (Cfg_FindAndCreatGroupNode(pcGid, "", 0) != nullptr) {
                Cfg_AddDeviceToGroup(pcGid, pcDid, bShare ? "" : n->acCTEI, pcToken, nullptr);
            }
        }
        // The codes are blanked only after the add above, which still reads the licence code from
        // the node.
        n->acCTEI[0] = '\0';
        n->acShareCode[0] = '\0';
        AccSvc_RequestPeerReload();
    }
    // Has to stay before End, because pcGid and pcDid come from the message. The callback after it
    // needs only the two numbers.
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %u groupid %s did %s", uiReqId, static_cast<unsigned>(iCode),
               pcGid, pcDid);
    End(pstruMsg, n);
    Acc_CallCommonRsp(uiReqId, iCode);
    return 0;
}

// A response handler receives only the request id and the message, so these two wrappers supply
// the bShare choice.
int RecvAddByCtei(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) { return RecvAddByCode(uiReqId, pstruMsg, false); }
int RecvAddByShare(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) { return RecvAddByCode(uiReqId, pstruMsg, true); }

// Applies a sync answer's groups (group lock held).
void ApplySync(const ST_KESTA_JSON *pstruBody) {
    // First half of a mark and sweep: each group in use gets flag 2, and those still carrying 2
    // after the answer is applied are reset below. With A and B stored and B and C in the answer,
    // A is reset while B and C stay. This function does not lift the mark itself; it relies on the
    // store calls for that.
    AccSvc_EachEntry<stru_NQ_GROUP_NODE>(Cfg_GroupList(), [](stru_NQ_GROUP_NODE *g) {
        if (g->uiUseFlag != 0) {
            g->uiUseFlag = 2;
        }
    });
    // One token from the top of the body serves the devices of all groups in the answer.
    const char *pcToken = Acc_JsonText(pstruBody, "DToken");
    ST_KESTA_JSON *pstruGroups = AccSvc_Array(pstruBody, "Groups");
    for (ST_KESTA_JSON *e = Kesta_Json_GetChild(pstruGroups); e != nullptr; e = Kesta_Json_GetNext(e)) {
        const char *pcGid = Acc_JsonText(e, "GID");
        // A skipped group is not looked up, so if it is already stored it keeps its mark and goes
        // in the sweep.
        if (Kesta_Json_GetType(e) != KESTA_JSON_OBJECT || !AccSvc_IdOk(QUIL_ID_GROUP, pcGid)) {
            ACCSVC_LOG(QUIL_LOG_ERR, "sync answer: skipped a group without a usable id");
            continue;
        }
        stru_NQ_GROUP_NODE *g = Cfg_FindAndCreatGroupNode(pcGid, "", 0);
        if (g == nullptr) {
            continue;
        }
        ST_KESTA_JSON *pstruInfo = AccSvc_Object(e, "Info");
        const char *pcGToken = Acc_JsonText(pstruInfo, "GToken");
        if (Acc_CopyText(g->acGroupToken, sizeof(g->acGroupToken), pcGToken, 32) != 0) {
            Cfg_SetGroupChanged(1);
        }
        Cfg_SetGroupNameInf(pcGid, Acc_JsonText(pstruInfo, "Name"), Acc_JsonText(pstruInfo, "Desc"));
        // Comes before the device loop, with Cfg_DropStaleGroupItems as its counterpart after the
        // loop; both take the same argument, and the order of the three must be kept.
        Cfg_ClearGroupItems(g, 1);
        ST_KESTA_JSON *pstruDevs = AccSvc_Array(e, "Devices");
        for (ST_KESTA_JSON *d = Kesta_Json_GetChild(pstruDevs); d != nullptr; d = Kesta_Json_GetNext(d)) {
            if (Kesta_Json_GetType(d) != KESTA_JSON_OBJECT) {
                continue;
            }
            const char *pcDid = Acc_JsonText(d, "DID");
            if (Cfg_AddDeviceToGroup(pcGid, pcDid, Acc_JsonText(d, "CTEI"), pcToken, nullptr) != 0) {
                continue;  // refused and logged by the store; the rest is applied
            }
            // Presence and join time are set only once the add has succeeded, since both address
            // the entry by group and device id.
            Cfg_SetGroupDevOnlineStatus(pcGid, pcDid, static_cast<uint32_t>(AccSvc_Int(d, "Presence")), nullptr);
            Cfg_SetGroupDevJoinTime(pcGid, pcDid, Acc_JsonText(d, "JoinTime"));
        }
        Cfg_DropStaleGroupItems(g, 1);
    }
    // Runs after the last group of the answer; earlier it would reset groups that the answer has
    // yet to name.
    AccSvc_EachEntry<stru_NQ_GROUP_NODE>(Cfg_GroupList(), [](stru_NQ_GROUP_NODE *g) {
        if (g->uiUseFlag == 2) {
            Cfg_ResetGroupNode(g);
        }
    });
    // Set even when the answer matches the store, so a successful sync always marks the groups as
    // changed.
    Cfg_SetGroupChanged(1);
}

// Applies the answer under the lock, asks for the peer reload after letting it go, and reports the
// code in either case.
int RecvSync(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *n = Acc_RspNode(uiReqId, pstruMsg);
    if (n == nullptr) {
        return 0;
    }
    int iCode = AccSvc_Code(pstruMsg, -1);
    ST_KESTA_JSON *b = AccSvc_Body(pstruMsg);
    // Only a successful answer is the platform's view: an error answer must not wipe the owner's groups.
    if (iCode == 0 && b != nullptr) {
        {
            AccSvcGroupLock lock;
            ApplySync(b);
        }
        AccSvc_RequestPeerReload();
    }
    End(pstruMsg, n);
    Acc_CallCommonRsp(uiReqId, iCode);
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %u", uiReqId, static_cast<unsigned>(iCode));
    return 0;
}

// The licence-code texts of the in-use device entries (with a DID) of the in-use groups.
std::unordered_set<std::string> KnownCteis() {
    // The codes are copied out as strings, so the caller can compare against them after the lock
    // has ended and the entries may have changed.
    std::unordered_set<std::string> out;
    AccSvcGroupLock lock;
    AccSvc_EachEntry<stru_NQ_GROUP_NODE>(Cfg_GroupList(), [&](stru_NQ_GROUP_NODE *g) {
        if (g->uiUseFlag == 0) {
            return;
        }
        AccSvc_EachEntry<stru_NQ_GROUP_DEV_NODE>(&g->struDevList, [&](stru_NQ_GROUP_DEV_NODE *d) {
            if (d->uiUseFlag != 0 && d->acDid[0] != '\0' && d->acCTEI[0] != '\0') {
                // strnlen stops at the size of the array, so a code that fills it without a
                // terminator is still read within bounds.
                out.insert(std::string(d->acCTEI, strnlen(d->acCTEI, sizeof(d->acCTEI))));
            }
        });
    });
    return out;
}

// Counting the new codes and writing them into the request both go through here, so the two see
// the same text, cut at 64 characters.
std::string CteiOf(const stru_NQ_THIRD_DEVICE_NODE *e) { return std::string(e->acCTEI, strnlen(e->acCTEI, 64)); }

}  // namespace

// Sends an envelope without adding to its body. The common handler takes the answer, so nothing
// needs to be kept in the node.
int NQ_RefreshDevicesStatus(uint32_t uiReqId) {
    stru_NQ_USR_REQ_NODE *n = NQ_AllocUsrReqNode(uiReqId);
    int iRet = n == nullptr ? -1
                            : AccSvc_SendUsr(uiReqId, Acc_ReqEnvelope(0x37, 0x34, uiReqId), 0x37, 0x34,
                                             NQ_UserProcCommonRsp, n);
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u refresh all devices status iRet %d", uiReqId, iRet);
    return iRet;
}

// Keeps nothing in the node: the device id, owner and presence reach the caller through the
// callback in RecvDidByCtei.
int NQ_GetDeviceIdByCTEI(uint32_t uiReqId, const char *pcCompanyId, const char *pcAppId, const char *pcCtei) {
    stru_NQ_USR_REQ_NODE *n = NQ_AllocUsrReqNode(uiReqId);
    int iRet = -1;
    if (n != nullptr) {
        ST_KESTA_JSON *e = Acc_ReqEnvelope(0x37, 0x68, uiReqId);
        ST_KESTA_JSON *b = Acc_ReqBody(e);
        Acc_JsonAddText(b, "CTEI", pcCtei);
        Acc_JsonAddText(b, "CompanyID", pcCompanyId);
        Acc_JsonAddText(b, "AppID", pcAppId);
        // Neither e nor n is touched after this call, whatever it returns; the same holds for the
        // other requests here.
        iRet = AccSvc_SendUsr(uiReqId, e, 0x37, 0x68, RecvDidByCtei, n);
    }
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u get deviceid by ctei %s iret %d", uiReqId, pcCtei != nullptr ? pcCtei : "",
               iRet);
    return iRet;
}

int NQ_AddDeviceinGroup(uint32_t uiReqId, const char *pcGid, const char *pcDid) {
    stru_NQ_USR_REQ_NODE *n = TakeDeviceNode(uiReqId, pcGid, pcDid);
    int iRet = -1;
    if (n != nullptr) {
        ST_KESTA_JSON *e = Acc_ReqEnvelope(0x37, 0x24, uiReqId);
        ST_KESTA_JSON *b = Acc_ReqBody(e);
        Acc_JsonAddText(b, "GID", pcGid);
        Acc_JsonAddText(b, "DID", pcDid);
        iRet = AccSvc_SendUsr(uiReqId, e, 0x37, 0x24, RecvAddDevice, n);
    }
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u add device %s to group %s iRet %d", uiReqId, pcDid != nullptr ? pcDid : "",
               pcGid != nullptr ? pcGid : "", iRet);
    return iRet;
}

int NQ_RemoveDevice(uint32_t uiReqId, const char *pcGid, const char *pcDid) {
    stru_NQ_USR_REQ_NODE *n = TakeDeviceNode(uiReqId, pcGid, pcDid);
    int iRet = -1;
    if (n != nullptr) {
        ST_KESTA_JSON *e = Acc_ReqEnvelope(0x37, 0x26, uiReqId);
        ST_KESTA_JSON *b = Acc_ReqBody(e);
        Acc_JsonAddText(b, "GID", pcGid);
        Acc_JsonAddText(b, "DID", pcDid);
        iRet = AccSvc_SendUsr(uiReqId, e, 0x37, 0x26, RecvRemoveDevice, n);
    }
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u remove device %s iret %d", uiReqId, pcDid != nullptr ? pcDid : "", iRet);
    return iRet;
}

int NQ_AddDeviceByCTEI(uint32_t uiReqId, const char *pcCtei) {
    stru_NQ_USR_REQ_NODE *n = NQ_AllocUsrReqNode(uiReqId);
    int iRet = -1;
    if (n != nullptr) {
        // The code is kept because the answer handler stores it with the new device and does not
        // read it from the answer.
        Acc_CopyText(n->acCTEI, sizeof(n->acCTEI), pcCtei, 64);
        char acToken[256] = {0};
        Cfg_GetOwnerAccessToken(acToken, sizeof(acToken));
        ST_KESTA_JSON *e = Acc_ReqEnvelope(0x37, 0x5A, uiReqId);
        ST_KESTA_JSON *b = Acc_ReqBody(e);
        Acc_JsonAddText(b, "CTEI", pcCtei);
        Acc_JsonAddText(b, "AccessToken", acToken);
        // Clears the stack copy of the access token once the body has been filled, before the
        // request goes out.
        memset(acToken, 0, sizeof(acToken));
        iRet = AccSvc_SendUsr(uiReqId, e, 0x37, 0x5A, RecvAddByCtei, n);
    }
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u add device by ctei %s iRet %d", uiReqId, pcCtei != nullptr ? pcCtei : "", iRet);
    return iRet;
}

int NQ_AddDeviceByShareCode(uint32_t uiReqId, const char *pcShareCode) {
    stru_NQ_USR_REQ_NODE *n = NQ_AllocUsrReqNode(uiReqId);
    int iRet = -1;
    if (n != nullptr) {
        Acc_CopyText(n->acShareCode, sizeof(n->acShareCode), pcShareCode, 64);
        ST_KESTA_JSON *e = Acc_ReqEnvelope(0x37, 0x9C, uiReqId);
        Acc_JsonAddText(Acc_ReqBody(e), "ShareCode", pcShareCode);
        iRet = AccSvc_SendUsr(uiReqId, e, 0x37, 0x9C, RecvAddByShare, n);
    }
    // An empty text takes the place of the share code in this log line.
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u add device by ShareCode %s iRet %d", uiReqId, "", iRet);
    return iRet;
}

// Asks the platform about a list of licence codes, but only if at least one is new to the owner's
// groups. Without a new code it returns -110 and sends nothing, so no answer callback follows.
int NQ_SyncThirdDeviceList(uint32_t uiReqId, stru_QUIL_LIST *pstruList) {
    // Count the in-use codes that no device of the owner's groups has yet, each element once.
    std::unordered_set<std::string> known = KnownCteis();
    uint32_t uiNew = 0;
    uint32_t uiSrc = pstruList != nullptr ? pstruList->uiCount : 0;
    AccSvc_EachEntry<stru_NQ_THIRD_DEVICE_NODE>(pstruList, [&](stru_NQ_THIRD_DEVICE_NODE *p) {
        // A code that appears twice in the list counts twice, because new codes are not added to
        // known.
        if (p->uiUsed != 0 && known.count(CteiOf(p)) == 0) {
            ++uiNew;
        }
    });
    int iRet = kNothingToSync;
    if (uiNew > 0) {
        stru_NQ_USR_REQ_NODE *n = NQ_AllocUsrReqNode(uiReqId);
        iRet = -1;
        if (n != nullptr) {
            ST_KESTA_JSON *e = Acc_ReqEnvelope(0x37, 0x30, uiReqId);
            ST_KESTA_JSON *a = AccSvc_AddArray(Acc_ReqBody(e), "CTEIs");
            AccSvc_EachEntry<stru_NQ_THIRD_DEVICE_NODE>(pstruList, [&](stru_NQ_THIRD_DEVICE_NODE *p) {
                // Filters on the used flag only, so codes that are already known travel too. With
                // three used codes of which two are known, uiNew is 1 and all three are sent.
                if (p->uiUsed == 0) {
                    return;
                }
                ST_KESTA_JSON *o = AccSvc_ArrayAddObject(a);
                Acc_JsonAddText(o, "CTEI", CteiOf(p).c_str());
                Acc_JsonAddNum(o, "Flag", p->uiFlag);
            });
            iRet = AccSvc_SendUsr(uiReqId, e, 0x37, 0x30, RecvSync, n);
        }
    }
    // Every element counts as handed over, whether or not something was sent.
    AccSvc_EachEntry<stru_NQ_THIRD_DEVICE_NODE>(pstruList, [](stru_NQ_THIRD_DEVICE_NODE *p) { p->uiUsed = 1; });
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u sync devicelist iRet %d Count %u srccnt %u", uiReqId, iRet, uiNew, uiSrc);
    return iRet;
}
