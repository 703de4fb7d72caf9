// Builders of the requests that send whole records: video and audio parameters, PTZ cruises, timer and alarm
// policies (devices and recorder channels), fences, energy models and the GB/T 28181 configuration.
//
// The records given are only read. Each request keeps a copy of what it sent in its node; the answer changes the
// store from that copy once the device confirmed it, so neither the caller's record nor the store's own record is
// written here (the store passes its own policy records after a sync, outside its node lock).
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmd/cmd_internal.h"
#include "cmd/cmd_seam.h"
#include "nvrcfg/nvrcfg_seam.h"

namespace {

// The unnamed namespace keeps this apart from the function of the same name in cmd_builders.cpp.
ST_KESTA_JSON *NewBody() { return Kesta_Json_CreateObject(); }

// Takes over pstruItem in every case: it is attached to the object or freed, so callers must not
// use it afterwards. A null item is ignored, which means that a value that could not be created
// just leaves its member out.
void AddItem(ST_KESTA_JSON *pstruObj, const char *pcName, ST_KESTA_JSON *pstruItem) {
    if (pstruItem != nullptr && Kesta_Json_AddItemToObject(pstruObj, pcName, pstruItem) != 0) {
        Kesta_Json_Delete(pstruItem);
    }
}

// The array counterpart of AddItem, with the same ownership rule.
void Push(ST_KESTA_JSON *pstruArray, ST_KESTA_JSON *pstruItem) {
    if (pstruItem != nullptr && Kesta_Json_AddItemToArray(pstruArray, pstruItem) != 0) {
        Kesta_Json_Delete(pstruItem);
    }
}

// A fixed text of a record that may fill its array: never read past it.
std::string Bounded(const char *pc, size_t uiSize) { return std::string(pc, strnlen(pc, uiSize)); }

// Sends the number as text with six decimals: 0.5 becomes "0.500000".
void AddDouble(ST_KESTA_JSON *pstruObj, const char *pcName, double d) {
    char ac[48];
    Quil_Snprintf(ac, sizeof(ac), "%f", d);
    CmdJson_AddText(pstruObj, pcName, ac);
}

// Skips records whose uiUsed is 0, so unused slots never reach a request. The callback gets a
// plain T pointer and may change the record, which setIPCAlarmPolicy relies on for its events.
template <typename T, typename F>
void ForEachUsed(const stru_QUIL_LIST *pstruList, F f) {
    CmdList_ForEach<T>(pstruList, [&](T *r) {
        if (r->uiUsed != 0) {
            f(r);
        }
    });
}

// The action array of policies and cruises: {type member, id member, output member parsed}.
ST_KESTA_JSON *ActionArray(const stru_QUIL_LIST *pstruList, const char *pcType, const char *pcId, const char *pcOut,
                           bool bSignedLowId) {
    // The member names are parameters because the requests spell them differently: "OutPut" for
    // cruises and alarm policies, "Output" for timer policies, "AIIotType" and "AIIotId" for the
    // energy model. Don't unify them.
    ST_KESTA_JSON *a = Kesta_Json_CreateArray();
    ForEachUsed<stru_CFG_ACTION_NODE>(pstruList, [&](const stru_CFG_ACTION_NODE *r) {
        ST_KESTA_JSON *o = Kesta_Json_CreateObject();
        CmdJson_AddU32(o, pcType, r->AIIoTType);
        if (bSignedLowId) {
            // Keeps the low 32 bits and reads them as signed: 4294967295 is sent as -1, and
            // 4294967297 as 1. Cruises and the energy model use this form; the policies send all
            // 64 bits.
            CmdJson_AddI32(o, pcId, static_cast<int32_t>(static_cast<uint32_t>(r->AIIoTID)));
        } else {
            CmdJson_AddU64(o, pcId, r->AIIoTID);
        }
        CmdJson_AddParsed(o, pcOut, r->OutPut);
        Push(a, o);
    });
    return a;
}

// Each used point becomes an object with x and y as text. A list without used points gives an
// empty array, not a missing member.
ST_KESTA_JSON *PointArray(const stru_QUIL_LIST *pstruPoints) {
    ST_KESTA_JSON *a = Kesta_Json_CreateArray();
    ForEachUsed<stru_CFG_FENCE_POINT_NODE>(pstruPoints, [&](const stru_CFG_FENCE_POINT_NODE *p) {
        ST_KESTA_JSON *o = Kesta_Json_CreateObject();
        AddDouble(o, "x", p->X);
        AddDouble(o, "y", p->Y);
        Push(a, o);
    });
    return a;
}

// Fixes class 0x34 and the full head, which the requests here share. iDeferred comes before
// pcName, the reverse of Send in cmd_builders.cpp.
int Send(uint32_t uiReqId, const char *pcDid, uint8_t ucId, int iRoute, ST_KESTA_JSON *pstruBody,
         const std::function<void(stru_CMD_REQ_NODE *)> &pfunFill, int iDeferred = 0, const char *pcName = nullptr) {
    stru_CMD_REQ struReq = {uiReqId, pcDid, 0x34, ucId, iRoute, CMD_HEAD_FULL, pstruBody, iDeferred, pcName};
    return Cmd_SendRequest(&struReq, pfunFill);
}

// Frees a flat record that owns no inner lists. It has the pointer-to-pointer form SendWithCopy
// expects, so it can stand in where the other records need a CmdRec_Free function.
template <typename T>
void FreeHeap(T **pp) {
    free(*pp);
    *pp = nullptr;
}

// Sends the request; the node takes the copy into its slot (and frees it later); a copy no node took is freed here.
// The policy requests also keep their operation (1 set, 2 delete) and channel.
template <typename T>
int SendWithCopy(uint32_t uiReqId, const char *pcDid, uint8_t ucId, int iRoute, ST_KESTA_JSON *pstruBody, T *pstruCopy,
                 T *stru_CMD_REQ_NODE::*pSlot, void (*pfunFree)(T **), uint32_t uiOp = 0, int iChannel = -1,
                 int iDeferred = 0) {
    stru_CMD_REQ struReq = {uiReqId, pcDid, 0x34, ucId, iRoute, CMD_HEAD_FULL, pstruBody, iDeferred, nullptr};
    int iRet = Cmd_SendRequest(&struReq, [&](stru_CMD_REQ_NODE *n) {
        n->uiPresetOp = uiOp;
        n->iChannel = iChannel;
        // pSlot is a pointer to a member of the node, so one template serves each record type.
        // Clearing pstruCopy right after marks the change of owner; without it the call below
        // would free a record the node still uses.
        n->*pSlot = pstruCopy;
        pstruCopy = nullptr;
    });
    // When the fill has run, the pointer is already null here, so every pfunFree passed in must
    // accept a pointer to null.
    pfunFree(&pstruCopy);
    return iRet;
}

}  // namespace

// ---- camera parameters ----

int Cmd_SetPeerVideoParam(uint32_t uiReqId, const char *pcDid, int iCamId, int iStreamId,
                          const stru_NQ_STREAM_NODE *p) {
    // Refused before anything is allocated, so there is nothing to clean up.
    if (p == nullptr) {
        return -1;
    }
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddI32(b, "StreamID", iStreamId);
    CmdJson_AddU32(b, "Resolution", p->Resolution);
    CmdJson_AddU32(b, "EncType", p->EncType);
    CmdJson_AddU32(b, "SmartEncFlag", p->SmartEncFlag);
    CmdJson_AddU32(b, "Quality", p->Quality);
    CmdJson_AddU32(b, "FrameRate", p->FrameRate);
    // The record spells this member BiteRate, the request BitRate.
    CmdJson_AddU32(b, "BitRate", p->BiteRate);
    CmdJson_AddU32(b, "RateType", p->RateType);
    CmdJson_AddU32(b, "FrameRate", p->FrameRate);
    CmdJson_AddU32(b, "FrameInterval", p->FrameInterval);
    CmdJson_AddI32(b, "CamID", iCamId);
    stru_NQ_STREAM_NODE *pstruCopy = static_cast<stru_NQ_STREAM_NODE *>(Quil_MallocClr(sizeof(*pstruCopy)));
    if (pstruCopy == nullptr) {
        // The body has not been handed to Cmd_SendRequest yet, so it is still ours to free on this
        // path.
        Kesta_Json_Delete(b);
        return -1;
    }
    *pstruCopy = *p;
    // The struct copy also took the list links of the source record. They are cleared so the copy
    // does not point into a list it is not part of.
    pstruCopy->struNode = stru_QUIL_LIST_NODE{};
    // Written out instead of using SendWithCopy because the node also needs the camera and stream
    // ids, which the template does not set.
    stru_CMD_REQ struReq = {uiReqId, pcDid, 0x34, 0x18, CMD_ROUTE_CHOSEN, CMD_HEAD_FULL, b, 0, nullptr};
    int iRet = Cmd_SendRequest(&struReq, [&](stru_CMD_REQ_NODE *n) {
        n->iCamId = iCamId;
        n->uiStreamId = static_cast<uint32_t>(iStreamId);
        n->pstruVideoParam = pstruCopy;
        pstruCopy = nullptr;
    });
    free(pstruCopy);  // left only when no node took it
    return iRet;
}

int Cmd_SetAudioParam(uint32_t uiReqId, const char *pcDid, const ST_NQ_AUDIO_NODE *p) {
    if (p == nullptr) {
        return -1;
    }
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddU32(b, "EncType", p->EncType);
    CmdJson_AddU32(b, "SampleRate", p->SampleRate);
    CmdJson_AddU32(b, "Channel", p->Channel);
    CmdJson_AddU32(b, "Depth", p->Depth);
    auto *pstruCopy = static_cast<ST_NQ_AUDIO_NODE *>(Quil_MallocClr(sizeof(ST_NQ_AUDIO_NODE)));
    if (pstruCopy == nullptr) {
        Kesta_Json_Delete(b);
        return -1;
    }
    *pstruCopy = *p;
    // Clears the copied list links for the same reason as in the video request.
    pstruCopy->struNode = stru_QUIL_LIST_NODE{};
    // The defaults of SendWithCopy leave operation 0 and channel -1 in the node; only the policy
    // requests pass their own.
    return SendWithCopy(uiReqId, pcDid, 0x2A, CMD_ROUTE_CHOSEN, b, pstruCopy, &stru_CMD_REQ_NODE::pstruAudioParam,
                        FreeHeap<ST_NQ_AUDIO_NODE>);
}

// ---- PTZ cruises ----

int Cmd_AddPeerPtzCruise(uint32_t uiReqId, const char *pcDid, const stru_CFG_CRUISE_NODE *c) {
    if (c == nullptr) {
        return -1;
    }
    // The copy is made before any JSON exists, so a failed allocation can return without further
    // cleanup.
    stru_CFG_CRUISE_NODE *pstruCopy = CmdRec_CopyCruise(c);
    if (pstruCopy == nullptr) {
        return -1;
    }
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddText(b, "SetCmd", "1");
    CmdJson_AddU32(b, "CruiseID", c->CruiseID);
    CmdJson_AddU32(b, "OpenFlag", c->OpenFlag);
    CmdJson_AddText(b, "CruiseName", pstruCopy->Name);
    ST_KESTA_JSON *pstruPoints = Kesta_Json_CreateArray();
    // Only the preset ids of the used points go into the request. They are read from the copy, the
    // same record the node will hold.
    ForEachUsed<stru_CFG_CRUISE_POINT_NODE>(&pstruCopy->struPointList, [&](const stru_CFG_CRUISE_POINT_NODE *p) {
        ST_KESTA_JSON *o = Kesta_Json_CreateObject();
        CmdJson_AddU32(o, "PresetID", p->PresetID);
        Push(pstruPoints, o);
    });
    AddItem(b, "PresetPoints", pstruPoints);
    CmdJson_AddU32(b, "Speed", c->Speed);
    CmdJson_AddU32(b, "CriuseType", c->CriuseType);
    CmdJson_AddU32(b, "AutoHome", c->AutoHome);
    // Cruise actions use the signed 32-bit form of the id, see ActionArray.
    AddItem(b, "Action", ActionArray(&pstruCopy->struActionList, "AIIoTType", "AIIoTID", "OutPut", true));
    int iRet = Send(uiReqId, pcDid, 0x24, CMD_ROUTE_DEV, b, [&](stru_CMD_REQ_NODE *n) {
        n->uiPresetOp = 1;
        n->uiCruiseId = c->CruiseID;
        // The name must be read before pstruCopy is cleared two lines below. The limit of 33
        // leaves 32 bytes for text and one for the terminator.
        Quil_Snprintf(n->acText + CMD_TXT_NAME, 33, "%s", pstruCopy->Name);
        n->pstruCruise = pstruCopy;
        pstruCopy = nullptr;
    });
    CmdRec_FreeCruise(&pstruCopy);  // left only when no node took it
    return iRet;
}

// Same request id as adding a cruise. SetCmd "2" tells the device to delete, and uiPresetOp 2
// records the same in the node; adding uses 1 in both places.
int Cmd_DeletePeerPtzCruise(uint32_t uiReqId, const char *pcDid, int iCruiseId) {
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddText(b, "SetCmd", "2");
    CmdJson_AddI32(b, "CruiseID", iCruiseId);
    return Send(uiReqId, pcDid, 0x24, CMD_ROUTE_DEV, b, [&](stru_CMD_REQ_NODE *n) {
        n->uiPresetOp = 2;
        n->uiCruiseId = static_cast<uint32_t>(iCruiseId);
    });
}

// ---- timer policies ----

int setIPCTimerPolicy(uint32_t uiReqId, const char *pcDid, const str_nq_timepolicy_node *p) {
    if (p == nullptr) {
        return -1;
    }
    // The 0 asks for the ordinary copy. setNVRTimerPolicy passes 1, where every entry of the
    // record counts.
    str_nq_timepolicy_node *pstruCopy = CmdRec_CopyTimerPolicy(p, 0);
    if (pstruCopy == nullptr) {
        return -1;
    }
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddText(b, "SetCmd", "1");
    CmdJson_AddU32(b, "OpenFlag", p->OpenFlag);
    CmdJson_AddU32(b, "PolicyID", p->PolicyID);
    // PolicyName may fill its array without a terminator, hence Bounded. The temporary string
    // lives until the end of the statement, long enough for CmdJson_AddText to read it.
    CmdJson_AddText(b, "PolicyName", Bounded(p->PolicyName, sizeof(p->PolicyName)).c_str());
    CmdJson_AddU32(b, "Week", p->Week);
    CmdJson_AddU32(b, "StartTime", p->StartTime);
    CmdJson_AddU32(b, "EndTime", p->EndTime);
    CmdJson_AddU32(b, "LoopType", p->LoopType);
    CmdJson_AddText(b, "Day", Bounded(p->Day, sizeof(p->Day)).c_str());
    // The actions come from the copy, so the request and the node describe the same set. This
    // request spells the member "Output".
    AddItem(b, "Action", ActionArray(&pstruCopy->struActionList, "AIIoTType", "AIIoTID", "Output", false));
    return SendWithCopy(uiReqId, pcDid, 0x36, CMD_ROUTE_CHOSEN, b, pstruCopy, &stru_CMD_REQ_NODE::pstruTimerPolicy,
                        CmdRec_FreeTimerPolicy, 1);
}

int Cmd_DeleteTimerPolicy(uint32_t uiReqId, const char *pcDid, int iChannel, uint32_t uiPolicyId) {
    // Passing null gives a blank record. It carries the policy id alone, which goes into the node
    // together with operation 2 to name what is to be removed.
    str_nq_timepolicy_node *pstruCopy = CmdRec_CopyTimerPolicy(nullptr, 0);
    if (pstruCopy == nullptr) {
        return -1;
    }
    pstruCopy->PolicyID = uiPolicyId;
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddText(b, "SetCmd", "2");
    // -1 means a policy of the device itself, sent without ChannelNum. The channel is stored in
    // the node in both cases.
    if (iChannel != -1) {
        CmdJson_AddI32(b, "ChannelNum", iChannel);
    }
    CmdJson_AddU32(b, "PolicyID", uiPolicyId);
    return SendWithCopy(uiReqId, pcDid, 0x36, CMD_ROUTE_CHOSEN, b, pstruCopy, &stru_CMD_REQ_NODE::pstruTimerPolicy,
                        CmdRec_FreeTimerPolicy, 2, iChannel);
}

// A recorder channel's time policy: every entry of the record counts, the manager builds the policy object.
int setNVRTimerPolicy(uint32_t uiReqId, const char *pcDid, int iChannel, const str_nq_timepolicy_node *p) {
    if (p == nullptr) {
        return -1;
    }
    str_nq_timepolicy_node *pstruCopy = CmdRec_CopyTimerPolicy(p, 1);
    if (pstruCopy == nullptr) {
        return -1;
    }
    // Built from the copy rather than from p, so that what is sent matches what the node keeps.
    ST_KESTA_JSON *pstruPolicy = cfg_BuildTimePolicyJson(pstruCopy);
    if (pstruPolicy == nullptr) {
        // No request will take the copy on this path, so it is freed here. The result -2 separates
        // a policy object that could not be built from a null argument or failed copy, which give
        // -1.
        CmdRec_FreeTimerPolicy(&pstruCopy);
        return -2;
    }
    char *pcText = Kesta_Json_Print(pstruPolicy);
    // The text exists for the log alone, goes through the masking function and is released right
    // after.
    Cmd_LogMasked(__func__, __LINE__, QUIL_LOG_INFO, "timePolicy ", pcText, nullptr);
    Kesta_Json_DePrint(pcText);
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddI32(b, "ChannelNum", iChannel);
    CmdJson_AddText(b, "SetCmd", "1");
    // From here the policy object belongs to the body and must not be freed separately.
    AddItem(b, "Policy", pstruPolicy);
    return SendWithCopy(uiReqId, pcDid, 0x36, CMD_ROUTE_DEV, b, pstruCopy, &stru_CMD_REQ_NODE::pstruTimerPolicy,
                        CmdRec_FreeTimerPolicy, 1, iChannel);
}

// ---- alarm policies ----

namespace {

// Names the section of the policy's property that goes with an event. Two event ids share each
// section: 100000 and 100003 both give "Motion". Null means the event has no section and
// EventObject leaves the property alone.
const char *PropMemberOfEvent(uint32_t uiEventId) {
    switch (uiEventId) {
        case 100000:
        case 100003:
            return "Motion";
        case 100001:
        case 100005:
            return "Human";
        case 100002:
        case 100007:
            return "Face";
        default:
            return nullptr;
    }
}

// Deep copy by printing and parsing again. If either step fails the result is null, which AddItem
// then treats as a member to leave out.
ST_KESTA_JSON *CopyOf(const ST_KESTA_JSON *pstruItem) {
    char *pcText = Kesta_Json_Print(pstruItem);
    ST_KESTA_JSON *pstruCopy = pcText == nullptr ? nullptr : Kesta_Json_Parse(pcText);
    Kesta_Json_DePrint(pcText);
    return pstruCopy;
}

// A new object with the members of pstruObj in their order, the member pcName replaced by pstruValue (appended when
// there is none); pstruValue becomes part of it.
ST_KESTA_JSON *Rebuilt(const ST_KESTA_JSON *pstruObj, const char *pcName, ST_KESTA_JSON *pstruValue) {
    // The source object is not changed and stays with the caller, who frees it when it is no
    // longer needed. Only pstruValue changes owner.
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    bool bDone = false;
    for (ST_KESTA_JSON *c = Kesta_Json_GetChild(pstruObj); c != nullptr; c = Kesta_Json_GetNext(c)) {
        const char *pcMember = nullptr;
        if (Kesta_Json_GetName(c, &pcMember) != 0 || pcMember == nullptr) {
            continue;
        }
        // The first match is replaced in place. A later member of the same name meets neither
        // branch and is dropped, so the result holds the name once.
        if (strcmp(pcMember, pcName) == 0 && !bDone) {
            AddItem(o, pcName, pstruValue);
            bDone = true;
        } else if (strcmp(pcMember, pcName) != 0) {
            AddItem(o, pcMember, CopyOf(c));
        }
    }
    if (!bDone) {
        AddItem(o, pcName, pstruValue);
    }
    return o;
}

// Ids and flags in these objects travel as text. The largest value, 4294967295, has 10 digits and
// fits the buffer with its terminator.
ST_KESTA_JSON *TextOf(uint32_t uiValue) {
    char ac[16];
    Quil_Snprintf(ac, sizeof(ac), "%u", uiValue);
    return Kesta_Json_CreateString(ac);
}

// Scans the whole list, because the callback has no way to stop the walk early.
bool HasActionType(const stru_QUIL_LIST *pstruList, uint32_t uiType) {
    bool bFound = false;
    ForEachUsed<stru_CFG_ACTION_NODE>(
        pstruList, [&](const stru_CFG_ACTION_NODE *a) { bFound = bFound || a->AIIoTType == uiType; });
    return bFound;
}

// Walked by EventObject when scene 0 stands for the default actions. Each type needs a fitting
// branch in DefaultOutput; a type added here alone would get the output of 1011.
const uint32_t kDefaultActionTypes[] = {1002, 1005, 1010, 1011};

// The output of a default action as sent (bStored false) or as kept in the store (1005 then asks for type 8).
std::string DefaultOutput(uint32_t uiType, int iDuration, bool bStored) {
    char ac[96];
    switch (uiType) {
        // 1002 and 1010 have the same output apart from StreamID, 0 here and 1 there. Both take
        // the duration from the device's rules.
        case 1002:
            Quil_Snprintf(ac, sizeof(ac), "{\"CtrlType\":\"1\",\"Duration\":\"%d\",\"StreamID\":\"0\"}", iDuration);
            break;
        case 1005:
            Quil_Snprintf(ac, sizeof(ac), "{\"PicType\":\"%s\",\"GifFlag\":\"0\"}", bStored ? "8" : "2");
            break;
        case 1010:
            Quil_Snprintf(ac, sizeof(ac), "{\"CtrlType\":\"1\",\"Duration\":\"%d\",\"StreamID\":\"1\"}", iDuration);
            break;
        default:
            Quil_Snprintf(ac, sizeof(ac), "%s", "{\"PicType\":\"2\",\"GifFlag\":\"1\"}");
            break;
    }
    return ac;
}

// What the device's version and abilities mean for an alarm policy, worked out once per request.
// The initial values apply when the device cannot be looked up: no old format, no default actions,
// 30 for the duration and face events left alone.
struct DevRules {
    bool bHave = false;
    bool bOld = false;     // SdkVersion below 0x3080000: event ids modulo 100, schedule on the policy too
    bool bLegacy = false;  // scene 0 stands for the default actions
    int iDuration = 30;
    bool bFaceOff = false;
};

// Reads the device view and turns it into rules, so the event code tests flags instead of version
// numbers.
DevRules RulesOf(const char *pcDid) {
    DevRules r;
    stru_CFG_DEV_VIEW v = {};
    if (Cfg_GetPeerDevView(pcDid, &v) != 0) {
        return r;
    }
    r.bHave = true;
    r.bOld = v.uiSdkVersion < 0x3080000;
    // The old format implies the default actions, and one later range has them too, both ends
    // included. 0x3070000 is old and legacy, 0x3090100 is legacy only, and 0x3080000 and 0x3090201
    // are neither.
    r.bLegacy = r.bOld || (v.uiSdkVersion >= 0x3090000 && v.uiSdkVersion <= 0x3090200);
    // A device with the awake ability gets 15 as the duration in its default actions, any other
    // 30.
    r.iDuration = v.uiAwakeAbility != 0 ? 15 : 30;
    char acAppId[sizeof(v.acAppId) + 1];
    // The app id may fill its array without a terminator. The precision stops the read at the
    // array's end, and the extra byte in acAppId leaves room for the terminator.
    Quil_Snprintf(acAppId, sizeof(acAppId), "%.*s", static_cast<int>(sizeof(v.acAppId)), v.acAppId);
    r.bFaceOff = Cmd_IsFaceAppId(acAppId) != 0;
    return r;
}

// One event of the policy: its object for the request, and the copy brought to what the device will hold.
ST_KESTA_JSON *EventObject(stru_CFG_POLICY_EVENT_NODE *e, const DevRules &r, ST_KESTA_JSON **ppstruProp,
                           uint32_t *puiTopOpen) {
    // Changes more than the event: *ppstruProp is replaced by a rebuilt tree and *puiTopOpen may
    // be overwritten. Each event therefore continues from what the events before it left behind.
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    // Old devices know only the last two digits: 100002 is sent as 2 and 103401 as 1. The copy
    // keeps the full id.
    CmdJson_AddU32(o, "EventID", r.bOld ? e->EventID % 100 : e->EventID);
    CmdJson_AddU32(o, "OpenFlag", e->OpenFlag);
    CmdJson_AddU32(o, "Week", e->Week);
    CmdJson_AddU32(o, "StartTime", e->StartTime);
    CmdJson_AddU32(o, "EndTime", e->EndTime);
    CmdJson_AddU32(o, "SpanFlag", e->SpanFlag);
    CmdJson_AddU32(o, "SnapFlag", e->SpanFlag);
    // For an old device the flag of event 103401 takes the place of the policy's own top-level
    // flag. With several such events the last one counts.
    if (e->EventID == 103401 && r.bOld) {
        *puiTopOpen = e->OpenFlag;
    }
    // Without a property there is nothing to adjust, and the same holds for an event that has no
    // section in it.
    const char *pcMember = *ppstruProp == nullptr ? nullptr : PropMemberOfEvent(e->EventID);
    ST_KESTA_JSON *pstruSub = pcMember == nullptr ? nullptr : Kesta_Json_GetObjectItem(*ppstruProp, pcMember);
    if (pstruSub != nullptr && Kesta_Json_GetType(pstruSub) == KESTA_JSON_OBJECT) {
        // The event object above already holds the flag as given, so this reaches only the copy
        // and, through Status below, the face section of the property.
        if (e->EventID == 100002 && r.bFaceOff) {
            e->OpenFlag = 0;  // the copy: what the store holds once the device confirmed it
        }
        const int iInterval = CmdJson_GetInt(pstruSub, "Interval");
        ST_KESTA_JSON *pstruWithStatus = Rebuilt(pstruSub, "Status", TextOf(e->OpenFlag));
        // An interval read as 0 becomes "30"; any other value is kept, so 10 gives "10".
        ST_KESTA_JSON *pstruNewSub =
            Rebuilt(pstruWithStatus, "Interval", TextOf(iInterval == 0 ? 30u : static_cast<uint32_t>(iInterval)));
        // Rebuilt copied what it needed, so the object of the first step is still ours and is
        // freed here.
        Kesta_Json_Delete(pstruWithStatus);
        ST_KESTA_JSON *pstruNewProp = Rebuilt(*ppstruProp, pcMember, pstruNewSub);
        // Deleting the old tree also ends the life of pstruSub, which points into it. pcMember
        // stays valid because it is a string literal.
        Kesta_Json_Delete(*ppstruProp);
        *ppstruProp = pstruNewProp;
    }
    // An event without scenes is given scene 0. The memory is zeroed, so SceneID is already 0 and
    // only uiUsed has to be set for the loops below to see the node.
    if (e->struSceneList.uiCount == 0) {
        auto *s = static_cast<stru_CFG_SCENE_NODE *>(Quil_MallocClr(sizeof(stru_CFG_SCENE_NODE)));
        if (s != nullptr) {
            Quil_list_NodeInit(&s->struNode, s);
            s->uiUsed = 1;
            Quil_List_NodeAddTail(&e->struSceneList, &s->struNode);
        }
    }
    // Taken before the default actions exist, so the code below has to add each default both to
    // this array and to the copy's list.
    ST_KESTA_JSON *pstruActions = ActionArray(&e->struActionList, "AIIoTType", "AIIoTID", "OutPut", false);
    ST_KESTA_JSON *pstruScenes = Kesta_Json_CreateArray();
    bool bDefaults = false;
    // With scenes 0 and 5, a legacy device gets SceneID ["5"] plus the default actions. Other
    // devices get ["0","5"] and no defaults.
    ForEachUsed<stru_CFG_SCENE_NODE>(&e->struSceneList, [&](const stru_CFG_SCENE_NODE *s) {
        if (s->SceneID == 0 && r.bLegacy) {
            bDefaults = true;
        } else {
            Push(pstruScenes, TextOf(s->SceneID));
        }
    });
    if (bDefaults) {
        for (uint32_t uiType : kDefaultActionTypes) {
            // An action the caller gave for this type wins over the default, so no type is added
            // twice.
            if (HasActionType(&e->struActionList, uiType)) {
                continue;
            }
            ST_KESTA_JSON *a = Kesta_Json_CreateObject();
            CmdJson_AddU32(a, "AIIoTType", uiType);
            CmdJson_AddText(a, "AIIoTID", "0");
            CmdJson_AddParsed(a, "OutPut", DefaultOutput(uiType, r.iDuration, false).c_str());
            Push(pstruActions, a);
            // The copy gets the stored form of the output, which differs for 1005: PicType "2" is
            // sent, "8" is kept.
            CmdRec_AddAction(&e->struActionList, uiType, 0, DefaultOutput(uiType, r.iDuration, true).c_str());
        }
        // The device keeps no scene 0 on these versions: the copy drops it too.
        stru_QUIL_LIST_ITER it;
        for (auto *s = static_cast<stru_CFG_SCENE_NODE *>(Quil_ListLoopHead(&e->struSceneList, &it)); s != nullptr;
             s = static_cast<stru_CFG_SCENE_NODE *>(Quil_ListLoopNext(&e->struSceneList, &it))) {
            if (s->SceneID == 0) {
                // The node is unlinked through the iterator before it is freed, so that the loop
                // can go on from a valid place. Its own action list is released first, since
                // freeing the node alone would leak it.
                Quil_ListLoopRmv(&e->struSceneList, &it);
                CmdRec_FreeActions(&s->struActionList);
                free(s);
            }
        }
    }
    // Attached only now, after the defaults were pushed; from here on the array belongs to o.
    AddItem(o, "Action", pstruActions);
    ST_KESTA_JSON *pstruFences = Kesta_Json_CreateArray();
    ForEachUsed<stru_CFG_POLICY_FENCE_NODE>(
        &e->struFenceList, [&](const stru_CFG_POLICY_FENCE_NODE *f) { Push(pstruFences, TextOf(f->FenceID)); });
    AddItem(o, "FenceID", pstruFences);
    AddItem(o, "SceneID", pstruScenes);
    ST_KESTA_JSON *pstruTriggers = Kesta_Json_CreateArray();
    ForEachUsed<stru_CFG_POLICY_TRIGGER_NODE>(&e->struTriggerList, [&](const stru_CFG_POLICY_TRIGGER_NODE *t) {
        ST_KESTA_JSON *x = Kesta_Json_CreateObject();
        CmdJson_AddU32(x, "TriggerType", t->TriggerType);
        CmdJson_AddU32(x, "OpenFlag", t->OpenFlag);
        // EventID is sent only for triggers of type 0.
        if (t->TriggerType == 0) {
            CmdJson_AddU32(x, "EventID", t->EventID);
        }
        Push(pstruTriggers, x);
    });
    AddItem(o, "TriggerInfo", pstruTriggers);
    return o;
}

}  // namespace

// Works on a copy in a fixed order. The events are built first, because EventObject may change the
// property and the top-level flag; then the body takes both, and the copy goes into the node. A
// policy with AIIoTType 0 is refused.
int setIPCAlarmPolicy(uint32_t uiReqId, const char *pcDid, const stru_NQ_AlarmPolicy_Node *p) {
    if (p == nullptr || p->AIIoTType == 0) {
        return -1;
    }
    stru_NQ_AlarmPolicy_Node *pstruCopy = CmdRec_CopyAlarmPolicy(p, 0);
    if (pstruCopy == nullptr) {
        return -1;
    }
    const DevRules r = RulesOf(pcDid);
    // A property text that does not parse gives null. The Prop member is then left out and the
    // copy keeps its text as it was.
    ST_KESTA_JSON *pstruProp = pstruCopy->Prop == nullptr ? nullptr : Kesta_Json_Parse(pstruCopy->Prop);
    // Starts with the policy's own flag; only event 103401 on an old device replaces it.
    uint32_t uiTopOpen = pstruCopy->OpenFlag;
    ST_KESTA_JSON *pstruEvents = Kesta_Json_CreateArray();
    const stru_CFG_POLICY_EVENT_NODE *pstruLast = nullptr;
    ForEachUsed<stru_CFG_POLICY_EVENT_NODE>(&pstruCopy->struEventList, [&](stru_CFG_POLICY_EVENT_NODE *e) {
        Push(pstruEvents, EventObject(e, r, &pstruProp, &uiTopOpen));
        // Remembers the last used event, whose schedule old devices also get on the policy itself.
        pstruLast = e;
    });
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddText(b, "SetCmd", "1");
    CmdJson_AddU32(b, "AIIoTType", pstruCopy->AIIoTType);
    CmdJson_AddU64(b, "AIIoTID", pstruCopy->AIIoTID);
    CmdJson_AddU32(b, "PolicyID", pstruCopy->PolicyID);
    CmdJson_AddU32(b, "OpenFlag", uiTopOpen);
    CmdJson_AddText(b, "PolicyName", Bounded(p->PolicyName, sizeof(p->PolicyName)).c_str());
    if (pstruProp != nullptr) {
        // The copy holds the property as the device will: with the events' status and interval.
        char *pcProp = Kesta_Json_Print(pstruProp);
        // If printing or copying fails, the copy keeps its previous property text rather than
        // losing it.
        char *pcCopy = pcProp == nullptr ? nullptr : Quil_StrCpyAlloc(pcProp);
        Kesta_Json_DePrint(pcProp);
        if (pcCopy != nullptr) {
            free(pstruCopy->Prop);
            pstruCopy->Prop = pcCopy;
            // The length counts the terminator: the text {} gives 3.
            pstruCopy->uiPropLen = static_cast<uint32_t>(strlen(pcCopy) + 1);
        }
    }
    // Has to follow the printing above, since AddItem hands the tree over to the body.
    AddItem(b, "Prop", pstruProp);
    AddItem(b, "Events", pstruEvents);
    // Old devices read one schedule from the policy. With two events of Week 127 and then 31, the
    // policy gets Week 31. A policy without used events sends none.
    if (r.bOld && pstruLast != nullptr) {
        CmdJson_AddU32(b, "Week", pstruLast->Week);
        CmdJson_AddU32(b, "StartTime", pstruLast->StartTime);
        CmdJson_AddU32(b, "EndTime", pstruLast->EndTime);
        CmdJson_AddU32(b, "SpanFlag", pstruLast->SpanFlag);
        CmdJson_AddU32(b, "SnapFlag", pstruLast->SpanFlag);
    }
    return SendWithCopy(uiReqId, pcDid, 0x38, CMD_ROUTE_CHOSEN, b, pstruCopy, &stru_CMD_REQ_NODE::pstruAlarmPolicy,
                        CmdRec_FreeAlarmPolicy, 1);
}

int setNVRLinkagePolicy(uint32_t uiReqId, const char *pcDid, int iChannel, const stru_NQ_AlarmPolicy_Node *p) {
    // Without a channel this is a policy of the device itself, which has its own format and
    // version rules.
    if (iChannel == -1) {
        return setIPCAlarmPolicy(uiReqId, pcDid, p);
    }
    if (p == nullptr) {
        return -1;
    }
    // Every event and action of the given policy counts for a channel.
    stru_NQ_AlarmPolicy_Node *pstruCopy = CmdRec_CopyAlarmPolicy(p, 1);
    if (pstruCopy == nullptr) {
        return -1;
    }
    // The manager builds the channel's policy object, so none of the version rules of
    // setIPCAlarmPolicy apply on this path.
    ST_KESTA_JSON *pstruPolicy = cfg_BuildLinkagePolicyJson(pstruCopy);
    char *pcText = pstruPolicy == nullptr ? nullptr : Kesta_Json_Print(pstruPolicy);
    Cmd_LogMasked(__func__, __LINE__, QUIL_LOG_INFO, "set linkage policy ", pcText, nullptr);
    Kesta_Json_DePrint(pcText);
    if (pstruPolicy == nullptr) {
        // As for the timer policy, -2 means the object could not be built, and the copy has no
        // other owner yet.
        CmdRec_FreeAlarmPolicy(&pstruCopy);
        return -2;
    }
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddI32(b, "ChannelNum", iChannel);
    CmdJson_AddText(b, "SetCmd", "1");
    AddItem(b, "Policy", pstruPolicy);
    return SendWithCopy(uiReqId, pcDid, 0x38, CMD_ROUTE_DEV, b, pstruCopy, &stru_CMD_REQ_NODE::pstruAlarmPolicy,
                        CmdRec_FreeAlarmPolicy, 1, iChannel);
}

int Cmd_DeleteAlarmPolicy(uint32_t uiReqId, const char *pcDid, int iChannel, uint32_t uiPolicyId, uint32_t uiType,
                          uint64_t ullId) {
    // A blank record with only the ids filled in. It tells the code that handles the answer which
    // policy was meant, without the caller's record.
    stru_NQ_AlarmPolicy_Node *pstruCopy = CmdRec_CopyAlarmPolicy(nullptr, 0);
    if (pstruCopy == nullptr) {
        return -1;
    }
    pstruCopy->PolicyID = uiPolicyId;
    pstruCopy->AIIoTType = uiType;
    pstruCopy->AIIoTID = ullId;
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddText(b, "SetCmd", "2");
    if (iChannel != -1) {
        CmdJson_AddI32(b, "ChannelNum", iChannel);
    }
    CmdJson_AddU32(b, "PolicyID", uiPolicyId);
    CmdJson_AddU32(b, "AIIoTType", uiType);
    CmdJson_AddU64(b, "AIIoTID", ullId);
    return SendWithCopy(uiReqId, pcDid, 0x38, CMD_ROUTE_CHOSEN, b, pstruCopy, &stru_CMD_REQ_NODE::pstruAlarmPolicy,
                        CmdRec_FreeAlarmPolicy, 2, iChannel);
}

// ---- fences ----

int Cmd_AddFenceCoordinate(uint32_t uiReqId, const char *pcDid, uint32_t uiDirection,
                           const stru_QUIL_LIST *pstruPoints) {
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddU32(b, "Direction", uiDirection);
    AddItem(b, "RegionPoints", PointArray(pstruPoints));
    return Send(uiReqId, pcDid, 0x42, CMD_ROUTE_DEV, b, [&](stru_CMD_REQ_NODE *n) {
        n->uiFenceDirection = uiDirection;
        // The points are copied inside the fill, straight into the node's list. If no node is
        // made, no copy exists that would have to be freed.
        CmdRec_CopyFencePoints(&n->struFencePoints, pstruPoints);
    });
}

int Cmd_DelFenceCoordinate(uint32_t uiReqId, const char *pcDid, const uint32_t *puiRegionIds, uint32_t uiCount) {
    uint32_t *puiCopy = nullptr;
    // With a count of 0 nothing is copied: the node gets a null pointer and count 0, and RegionID
    // goes out as an empty array.
    if (uiCount > 0) {
        puiCopy = static_cast<uint32_t *>(malloc(sizeof(uint32_t) * uiCount));
        if (puiCopy == nullptr) {
            return -1;
        }
        // The node needs its own array because the caller's ids are only lent for this call.
        memcpy(puiCopy, puiRegionIds, sizeof(uint32_t) * uiCount);
    }
    ST_KESTA_JSON *b = NewBody();
    ST_KESTA_JSON *a = Kesta_Json_CreateArray();
    for (uint32_t i = 0; i < uiCount; ++i) {
        char ac[16];
        Quil_Snprintf(ac, sizeof(ac), "%u", puiRegionIds[i]);
        Push(a, Kesta_Json_CreateString(ac));
    }
    AddItem(b, "RegionID", a);
    int iRet = Send(uiReqId, pcDid, 0x44, CMD_ROUTE_DEV, b, [&](stru_CMD_REQ_NODE *n) {
        n->puiFenceIds = puiCopy;
        n->uiFenceIdCnt = uiCount;
        // The node owns the ids now. Clearing the local pointer turns the free below into a no-op;
        // it does real work only when the fill did not run.
        puiCopy = nullptr;
    });
    free(puiCopy);
    return iRet;
}

// Like adding a fence, but with the id of an existing region. The whole point list and the
// direction are sent again, not just what changed.
int Cmd_ChangeFenceCoordinate(uint32_t uiReqId, const char *pcDid, uint32_t uiRegionId, uint32_t uiDirection,
                              const stru_QUIL_LIST *pstruPoints) {
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddU32(b, "RegionID", uiRegionId);
    CmdJson_AddU32(b, "Direction", uiDirection);
    AddItem(b, "RegionPoints", PointArray(pstruPoints));
    return Send(uiReqId, pcDid, 0x46, CMD_ROUTE_DEV, b, [&](stru_CMD_REQ_NODE *n) {
        n->uiFenceRegionId = uiRegionId;
        n->uiFenceDirection = uiDirection;
        CmdRec_CopyFencePoints(&n->struFencePoints, pstruPoints);
    });
}

// ---- energy model ----

int Cmd_SetPeerEnergyModelParam(uint32_t uiReqId, const char *pcDid, const stru_CFG_ENERGY_MODE_NODE *m) {
    if (m == nullptr) {
        return -1;
    }
    stru_CFG_ENERGY_MODE_NODE *pstruCopy = CmdRec_CopyEnergyMode(m);
    if (pstruCopy == nullptr) {
        return -1;
    }
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddU32(b, "ModeId", m->ModeId);
    CmdJson_AddU32(b, "Uplevel", m->Uplevel);
    // The request spells this member Downlevel, the record DownLevel.
    CmdJson_AddU32(b, "Downlevel", m->DownLevel);
    // Here the action members are "AIIotType" and "AIIotId", unlike in the policies, and the id is
    // sent in its signed 32-bit form.
    AddItem(b, "Action", ActionArray(&pstruCopy->struActionList, "AIIotType", "AIIotId", "OutPut", true));
    return SendWithCopy(uiReqId, pcDid, 0xF6, CMD_ROUTE_DEV, b, pstruCopy, &stru_CMD_REQ_NODE::pstruEnergyMode,
                        CmdRec_FreeEnergyMode);
}

// ---- GB/T 28181 ----

ST_KESTA_JSON *Cmd_BuildGBInfObject(const stru_CFG_GB_SIP_INF *pstruInf) {
    // Null in gives null out, which AddItem accepts as a member to leave out. Otherwise the caller
    // owns the returned object.
    if (pstruInf == nullptr) {
        return nullptr;
    }
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    CmdJson_AddText(o, "GBID", Bounded(pstruInf->GBID, sizeof(pstruInf->GBID)).c_str());
    // Address and port share one member: "host" with port 5060 becomes "host:5060". The cast makes
    // sure the port is written as a number whatever its integer type.
    const std::string addr =
        Bounded(pstruInf->IpAddr, sizeof(pstruInf->IpAddr)) + ":" + std::to_string(static_cast<int>(pstruInf->Port));
    CmdJson_AddText(o, "IpAddr", addr.c_str());
    CmdJson_AddText(o, "Domain", Bounded(pstruInf->Domain, sizeof(pstruInf->Domain)).c_str());
    return o;
}

int Cmd_SetPeerGBCfgInfo(uint32_t uiReqId, const char *pcDid, const stru_ST_NQ_GB_CONFIG *g) {
    if (g == nullptr) {
        return -1;
    }
    auto *pstruCopy = static_cast<stru_ST_NQ_GB_CONFIG *>(Quil_MallocClr(sizeof(stru_ST_NQ_GB_CONFIG)));
    if (pstruCopy == nullptr) {
        return -1;
    }
    *pstruCopy = *g;
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddI32(b, "EnableFlag", g->EnableFlag);
    CmdJson_AddI32(b, "Enable35114", g->Enable35114);
    CmdJson_AddI32(b, "RefreshContact", g->RefreshContact);
    CmdJson_AddI32(b, "StreamId", g->StreamId);
    CmdJson_AddI32(b, "SipProtocal", g->SipProtocal);
    std::string pswd = Bounded(g->RemotePswd, sizeof(g->RemotePswd));
    CmdJson_AddText(b, "RemotePswd", pswd.c_str());
    // The password is overwritten in this local string once the body has it. The body and
    // pstruCopy each hold their own.
    std::fill(pswd.begin(), pswd.end(), '\0');
    ST_KESTA_JSON *pstruChannels = Kesta_Json_CreateArray();
    ST_KESTA_JSON *pstruAlarms = Kesta_Json_CreateArray();
    // Both arrays are walked over 33 rows, and empty slots are sent as empty strings, so a
    // channel's place in the request matches its index in the record.
    for (int i = 0; i < 33; ++i) {
        Push(pstruChannels, Kesta_Json_CreateString(Bounded(g->Channel[i], sizeof(g->Channel[i])).c_str()));
        Push(pstruAlarms, Kesta_Json_CreateString(Bounded(g->AlarmChannel[i], sizeof(g->AlarmChannel[i])).c_str()));
    }
    AddItem(b, "Channel", pstruChannels);
    AddItem(b, "AlarmChannel", pstruAlarms);
    AddItem(b, "RemoteInf", Cmd_BuildGBInfObject(&g->RemoteInf));
    AddItem(b, "LocalInf", Cmd_BuildGBInfObject(&g->LocalInf));
    CmdJson_AddI32(b, "RegistInterval", g->RegistInterval);
    CmdJson_AddI32(b, "RegistExpire", g->RegistExpire);
    CmdJson_AddI32(b, "HeartBeat", g->HeartBeat);
    CmdJson_AddI32(b, "HeartBeatTimeouts", g->HeartBeatTimeouts);
    // The last argument marks the request as deferred. Operation 0 and channel -1 are the
    // defaults, written out only to reach it.
    return SendWithCopy(uiReqId, pcDid, 0x8E, CMD_ROUTE_CHOSEN, b, pstruCopy, &stru_CMD_REQ_NODE::pstruGbConfig,
                        CmdRec_FreeGbConfig, 0, -1, 1);
}
