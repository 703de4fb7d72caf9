// Builders of device requests that other modules and the exports share: time and zone, PTZ, built-in AIIoT,
// recorder channel properties, the event and media lists, waking a low-power device and the AI album requests.
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "cmd/cmd_internal.h"
#include "cmd/cmd_seam.h"
#include "transport/tras_base.h"

namespace {

// Starts the body that a builder fills. None of the builders free it: ownership leaves with the
// stru_CMD_REQ given to Cmd_SendRequest, so don't touch the body after the send.
ST_KESTA_JSON *NewBody() { return Kesta_Json_CreateObject(); }

// The value -1 stands for "no channel" and leaves the member out entirely. Channel 0 is a real
// value and is sent.
void AddChannel(ST_KESTA_JSON *b, const char *pcName, int iChannel) {
    if (iChannel != -1) {
        CmdJson_AddI32(b, pcName, iChannel);
    }
}

// For optional members: null and empty text both leave the member out, so the body never carries
// it as an empty string.
void AddNonEmpty(ST_KESTA_JSON *b, const char *pcName, const char *pcText) {
    if (pcText != nullptr && pcText[0] != '\0') {
        CmdJson_AddText(b, pcName, pcText);
    }
}

// Shared last step of the builders. pfunFill lets a builder store values in the request's node for
// later use. The lambdas passed in capture locals by reference, so they must run before
// Cmd_SendRequest returns and must not be stored.
int Send(uint32_t uiReqId, const char *pcDid, uint8_t ucClass, uint8_t ucId, int iRoute, int iHead,
         ST_KESTA_JSON *pstruBody, const std::function<void(stru_CMD_REQ_NODE *)> &pfunFill = nullptr,
         const char *pcName = nullptr, int iDeferred = 0) {
    // The initialiser is positional. iDeferred comes before pcName in the struct, although the
    // parameters above have them the other way round.
    stru_CMD_REQ struReq = {uiReqId, pcDid, ucClass, ucId, iRoute, iHead, pstruBody, iDeferred, pcName};
    return Cmd_SendRequest(&struReq, pfunFill);
}

}  // namespace

// The fill keeps just the time mode and the area in the node. Time, zone and the two flags go out
// in the body and are not stored here.
int Cmd_SetPeerZoneAndTime(uint32_t uiReqId, const char *pcDid, const char *pcTime, int iZone, int iSyncFlag,
                           int iDstUseFlag, const char *pcArea, int iTimeMode) {
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddText(b, "Time", pcTime);
    CmdJson_AddI32(b, "SyncFlag", iSyncFlag);
    CmdJson_AddI32(b, "Zone", iZone);
    CmdJson_AddI32(b, "DstUseFlag", iDstUseFlag);
    CmdJson_AddText(b, "Area", pcArea);
    CmdJson_AddI32(b, "TimeMode", iTimeMode);
    return Send(
        uiReqId, pcDid, 0x34, 0x3C, CMD_ROUTE_CHOSEN, CMD_HEAD_FULL, b,
        [&](stru_CMD_REQ_NODE *n) {
            n->uiTimeMode = static_cast<uint32_t>(iTimeMode);
            // The area has its own stretch of acText, starting at CMD_TXT_AREA and bounded by
            // CMD_TXT_AREA_LEN. Null is stored as empty text because %s needs a real string.
            Quil_Snprintf(n->acText + CMD_TXT_AREA, CMD_TXT_AREA_LEN, "%s", pcArea == nullptr ? "" : pcArea);
        },
        "SetPeerZoneAndTime", 1);
}

// Shares request 0x34/0x28 with oldStopPtzOption; the fixed PTZType "0" here against "3" there
// tells the two apart. PTZType is sent as text. No fill is given, so this builder stores nothing
// in the node.
int ipcStartPeerPtz(uint32_t uiReqId, const char *pcDid, int iControl, int iSpeed, int iStep) {
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddText(b, "PTZType", "0");
    CmdJson_AddI32(b, "PTZControl", iControl);
    CmdJson_AddI32(b, "Speed", iSpeed);
    CmdJson_AddI32(b, "Step", iStep);
    return Send(uiReqId, pcDid, 0x34, 0x28, CMD_ROUTE_DEV, CMD_HEAD_FULL, b);
}

// ChannelNum is added without the -1 test of AddChannel, so callers must pass a real channel.
// pcParam is JSON text, as in the call from oldStopPtzOption.
int Cmd_SetPeerChanProp(uint32_t uiReqId, const char *pcDid, int iChannel, uint32_t uiType, uint32_t uiId,
                        uint32_t uiPropType, uint32_t uiPropId, const char *pcParam) {
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddI32(b, "ChannelNum", iChannel);
    CmdJson_AddU32(b, "AIIoTType", uiType);
    CmdJson_AddU32(b, "AIIoTID", uiId);
    CmdJson_AddU32(b, "PropType", uiPropType);
    CmdJson_AddU32(b, "PropID", uiPropId);
    CmdJson_AddParsed(b, "Param", pcParam);
    stru_CMD_REQ_NODE *pstruNode = nullptr;
    stru_CMD_REQ struReq = {uiReqId, pcDid, 0x34, 0x0E, CMD_ROUTE_DEV, CMD_HEAD_FULL, b, 0, nullptr};
    return Cmd_SendRequest(
        &struReq, [&](stru_CMD_REQ_NODE *n) { n->iChannel = iChannel; }, &pstruNode);
}

// Picks the request by channel. With iChannel 2 it sends 0x34/0x0E with ChannelNum 2, PropType
// 1006 and the stop command inside Param. With iChannel 0 or below it sends 0x34/0x28 with PTZType
// "3" and no channel member.
int oldStopPtzOption(uint32_t uiReqId, const char *pcDid, int iChannel) {
    if (iChannel > 0) {
        return Cmd_SetPeerChanProp(uiReqId, pcDid, iChannel, 0, 0, 1006, 0, "{\"PTZType\": \"3\"}");
    }
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddText(b, "PTZType", "3");
    // This stop uses CMD_HEAD_BODY_FIRST while ipcStartPeerPtz uses CMD_HEAD_FULL for the same
    // request id. Keep them apart when merging code.
    return Send(uiReqId, pcDid, 0x34, 0x28, CMD_ROUTE_DEV, CMD_HEAD_BODY_FIRST, b);
}

namespace {

// For the requests whose id is 32 bits wide. Cmd_AddInIotPropBody writes the same two members
// itself because its id has 64 bits.
void AddInIotHead(ST_KESTA_JSON *b, uint32_t uiType, uint32_t uiId) {
    CmdJson_AddU32(b, "AIIoTType", uiType);
    CmdJson_AddU32(b, "AIIoTID", uiId);
}

}  // namespace

// The members of a built-in AIIoT property request.
void Cmd_AddInIotPropBody(ST_KESTA_JSON *b, int iChannel, uint32_t uiType, uint64_t ullId, const char *pcProp) {
    CmdJson_AddU32(b, "AIIoTType", uiType);
    CmdJson_AddU64(b, "AIIoTID", ullId);
    // With a channel, type and id are sent a second time under the property names. Type 1002, id 7
    // and channel 3 give AIIoTType 1002, AIIoTID 7, ChannelNum 3, PropType 1002 and PropID 7; with
    // channel -1 just the first two remain, followed by Prop.
    if (iChannel != -1) {
        CmdJson_AddI32(b, "ChannelNum", iChannel);
        CmdJson_AddU32(b, "PropType", uiType);
        CmdJson_AddU64(b, "PropID", ullId);
    }
    CmdJson_AddParsed(b, "Prop", pcProp);
}

// Sends the property and leaves type, id, channel and property text in the node. Operation 3 marks
// the node as a property change, since Cmd_SetPeerInIotOpenFlag uses the same 0x34/0x32 request
// with operation 1.
int Cmd_SetPeerInIotProp(uint32_t uiReqId, const char *pcDid, uint32_t uiType, uint64_t ullId, int iChannel,
                         const char *pcProp) {
    ST_KESTA_JSON *b = NewBody();
    Cmd_AddInIotPropBody(b, iChannel, uiType, ullId, pcProp);
    return Send(uiReqId, pcDid, 0x34, 0x32, CMD_ROUTE_CHOSEN, CMD_HEAD_FULL, b, [&](stru_CMD_REQ_NODE *n) {
        n->uiAiIotType = uiType;
        n->ullAiIotId = ullId;
        n->iChannel = iChannel;
        n->uiAiIotOp = 3;
        // Release a text the node may already hold before the pointer is replaced; free accepts
        // null. The node needs its own copy because pcProp belongs to the caller and need not
        // outlive this call.
        free(n->pcAiIotProp);
        n->pcAiIotProp = pcProp == nullptr ? nullptr : Quil_StrCpyAlloc(pcProp);
    });
}

// Same request under a second name; all arguments pass through unchanged.
int setPeerInIotProp(uint32_t uiReqId, const char *pcDid, uint32_t uiType, uint64_t ullId, int iChannel,
                     const char *pcProp) {
    return Cmd_SetPeerInIotProp(uiReqId, pcDid, uiType, ullId, iChannel, pcProp);
}

// Uses request 0x34/0x32 like Cmd_SetPeerInIotProp, but carries OpenFlag instead of Prop. The
// 32-bit id is widened when it is stored in ullAiIotId.
int Cmd_SetPeerInIotOpenFlag(uint32_t uiReqId, const char *pcDid, int iChannel, uint32_t uiType, uint32_t uiId,
                             int iOpenFlag) {
    ST_KESTA_JSON *b = NewBody();
    AddInIotHead(b, uiType, uiId);
    if (iChannel != -1) {
        CmdJson_AddU32(b, "PropType", uiType);
        CmdJson_AddU32(b, "PropID", uiId);
    }
    CmdJson_AddI32(b, "OpenFlag", iOpenFlag);
    return Send(uiReqId, pcDid, 0x34, 0x32, CMD_ROUTE_CHOSEN, CMD_HEAD_FULL, b, [&](stru_CMD_REQ_NODE *n) {
        n->uiAiIotType = uiType;
        n->ullAiIotId = uiId;
        n->uiAiIotOpen = static_cast<uint32_t>(iOpenFlag);
        // Operation 1 separates this node from a property change, which stores 3 for the same
        // request id.
        n->uiAiIotOp = 1;
        n->iChannel = iChannel;
    });
}

// OpenFlag is the fixed text "1", so this request cannot be used to switch the item off;
// Cmd_SetPeerInIotOpenFlag takes the flag as an argument.
int Cmd_SetPeerInIotBuss(uint32_t uiReqId, const char *pcDid, uint32_t uiType, uint32_t uiId, const char *pcBuss) {
    ST_KESTA_JSON *b = NewBody();
    AddInIotHead(b, uiType, uiId);
    CmdJson_AddText(b, "OpenFlag", "1");
    CmdJson_AddText(b, "Buss", pcBuss);
    return Send(uiReqId, pcDid, 0x52, 0x24, CMD_ROUTE_CHOSEN, CMD_HEAD_SEQ_TWICE, b, [&](stru_CMD_REQ_NODE *n) {
        n->uiAiIotType = uiType;
        n->ullAiIotId = uiId;
        // Same ownership rule as for the property text: drop the old string, then keep a private
        // copy, or null when none was given.
        free(n->pcAiIotBuss);
        n->pcAiIotBuss = pcBuss == nullptr ? nullptr : Quil_StrCpyAlloc(pcBuss);
    });
}

// Carries the members of Cmd_SetPeerInIotBuss to the platform instead. The DID is written into the
// body because this head form names no peers.
int Cmd_SetPeerIotBussToCloud(uint32_t uiReqId, const char *pcDid, uint32_t uiType, uint32_t uiId, const char *pcBuss) {
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddText(b, "DID", pcDid);
    AddInIotHead(b, uiType, uiId);
    CmdJson_AddText(b, "OpenFlag", "1");
    CmdJson_AddText(b, "Buss", pcBuss);
    return Send(uiReqId, pcDid, 0x33, 0x94, CMD_ROUTE_PLAT, CMD_HEAD_NO_PEERS, b, [&](stru_CMD_REQ_NODE *n) {
        n->uiAiIotType = uiType;
        n->ullAiIotId = uiId;
        free(n->pcAiIotBuss);
        n->pcAiIotBuss = pcBuss == nullptr ? nullptr : Quil_StrCpyAlloc(pcBuss);
    });
}

// The name is sent in full, while the node keeps a bounded copy together with the channel, -1
// included.
int Cmd_SetPeerDevName(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcName) {
    ST_KESTA_JSON *b = NewBody();
    AddChannel(b, "ChannelNum", iChannel);
    CmdJson_AddText(b, "DevName", pcName);
    return Send(uiReqId, pcDid, 0x34, 0x66, CMD_ROUTE_CHOSEN, CMD_HEAD_FULL, b, [&](stru_CMD_REQ_NODE *n) {
        n->iChannel = iChannel;
        // The node has room for 63 bytes and the terminator, so a longer name is stored shortened
        // although the body carried all of it.
        Quil_Snprintf(n->acText + CMD_TXT_NAME, 64, "%s", pcName == nullptr ? "" : pcName);
    });
}

// ---- camera settings of a device (status value and camera id) ----

int Cmd_SetCamValue(uint32_t uiReqId, const char *pcDid, uint8_t ucId, const char *pcMember, int iCamId, int iValue) {
    ST_KESTA_JSON *b = NewBody();
    // The caller chooses both the request id and the member name, so the two must belong together.
    // The node stores the value and the camera but not the member name; code that reads it has to
    // go by the request id.
    CmdJson_AddI32(b, pcMember, iValue);
    CmdJson_AddI32(b, "CamID", iCamId);
    return Send(uiReqId, pcDid, 0x34, ucId, CMD_ROUTE_CHOSEN, CMD_HEAD_FULL, b, [&](stru_CMD_REQ_NODE *n) {
        n->uiStatus = static_cast<uint32_t>(iValue);
        n->iCamId = iCamId;
    });
}

// ---- lists for the event task and the media engine (0 sent, -1 not) ----

int Cmd_GetPeerEventCalender(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcDate,
                             const char *pcEndDate) {
    ST_KESTA_JSON *b = NewBody();
    AddChannel(b, "ChannelNum", iChannel);
    CmdJson_AddText(b, "Date", pcDate);
    // Just the end date is optional here; Date is added without a check.
    AddNonEmpty(b, "EndDate", pcEndDate);
    return Send(uiReqId, pcDid, 0x34, 0x76, CMD_ROUTE_DEV, CMD_HEAD_FULL, b);
}

// Has the same members as Cmd_GetPeerRecordAxis and differs in the request id alone, 0x78 here and
// 0x7C there.
int Cmd_GetPeerEventList(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcDate, int iPageSize) {
    ST_KESTA_JSON *b = NewBody();
    AddChannel(b, "ChannelNum", iChannel);
    CmdJson_AddText(b, "Date", pcDate);
    CmdJson_AddI32(b, "PageSize", iPageSize);
    return Send(uiReqId, pcDid, 0x34, 0x78, CMD_ROUTE_DEV, CMD_HEAD_FULL, b);
}

// Unlike the event calendar, both dates are optional: null or empty leaves Date out as well as
// EndDate.
int Cmd_GetPeerRecordCalender(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcDate,
                              const char *pcEndDate) {
    ST_KESTA_JSON *b = NewBody();
    AddChannel(b, "ChannelNum", iChannel);
    AddNonEmpty(b, "Date", pcDate);
    AddNonEmpty(b, "EndDate", pcEndDate);
    return Send(uiReqId, pcDid, 0x34, 0x7A, CMD_ROUTE_DEV, CMD_HEAD_FULL, b);
}

int Cmd_GetPeerRecordAxis(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcDate, int iPageSize) {
    ST_KESTA_JSON *b = NewBody();
    AddChannel(b, "ChannelNum", iChannel);
    CmdJson_AddText(b, "Date", pcDate);
    CmdJson_AddI32(b, "PageSize", iPageSize);
    return Send(uiReqId, pcDid, 0x34, 0x7C, CMD_ROUTE_DEV, CMD_HEAD_FULL, b);
}

// CamID is written whatever its value, while a channel of -1 leaves ChannelNum out.
int Cmd_GetPeerJpgFileList(uint32_t uiReqId, const char *pcDid, int iChannel, int iCamId, int iSnapType,
                           const char *pcDate, int iPageSize) {
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddText(b, "Date", pcDate);
    CmdJson_AddI32(b, "PageSize", iPageSize);
    CmdJson_AddI32(b, "SnapType", iSnapType);
    CmdJson_AddI32(b, "CamID", iCamId);
    AddChannel(b, "ChannelNum", iChannel);
    return Send(uiReqId, pcDid, 0x34, 0x7E, CMD_ROUTE_DEV, CMD_HEAD_FULL, b);
}

int Cmd_GetPeerJpgCalender(uint32_t uiReqId, const char *pcDid, int iChannel, int iCamId, const char *pcDate,
                           const char *pcEndDate) {
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddText(b, "Date", pcDate);
    AddNonEmpty(b, "EndDate", pcEndDate);
    AddChannel(b, "ChannelNum", iChannel);
    CmdJson_AddI32(b, "CamID", iCamId);
    return Send(uiReqId, pcDid, 0x34, 0x80, CMD_ROUTE_DEV, CMD_HEAD_FULL, b);
}

// Has no body, hence the null in the struct. It takes the platform route, while the other 0x34
// requests in here take the device or the chosen route.
int Cmd_SetLowPowerDevAwake(uint32_t uiReqId, const char *pcDid) {
    stru_CMD_REQ struReq = {uiReqId, pcDid, 0x34, 0xBA, CMD_ROUTE_PLAT, CMD_HEAD_FULL, nullptr, 0, nullptr};
    int iRet = Cmd_SendRequest(&struReq, nullptr);
    // The tick count lets the moment of waking be compared with later log entries of the same
    // request id.
    CMD_LOG(QUIL_LOG_INFO, "reqid %u wake peer %s, iret %d tickcnt %u", uiReqId, pcDid, iRet, Quil_GetTickCount());
    return iRet;
}

// ---- joining a device over its access point (the account side) ----

int Cmd_SetAndAddPeerApDevice(uint32_t uiReqId, const char *pcDid, const char *pcGid, const char *pcSsid,
                              const char *pcPassword, const char *pcBindCode, const char *pcNativeUser,
                              const char *pcDstArea, const char *pcCountry) {
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddText(b, "GID", pcGid);
    CmdJson_AddText(b, "SSID", pcSsid);
    CmdJson_AddText(b, "BindCode", pcBindCode);
    CmdJson_AddText(b, "Password", pcPassword);
    CmdJson_AddText(b, "NativeUser", pcNativeUser);
    // Area and country are optional and left out when empty; the five members above are added
    // without such a check. No fill follows, so this builder puts none of the texts, the password
    // included, in the node.
    AddNonEmpty(b, "DstArea", pcDstArea);
    AddNonEmpty(b, "Country", pcCountry);
    return Send(uiReqId, pcDid, 0x34, 0x82, CMD_ROUTE_DEV, CMD_HEAD_FULL, b);
}

// ---- AI albums (platform requests without FROM and TO) ----

int Cmd_GetAIBumList(uint32_t uiReqId, const char *pcDid, const char *pcFromDate, int iAlbumType, int iSortType,
                     int iPicSize, int iPageNo, int iPageSize) {
    ST_KESTA_JSON *b = NewBody();
    // With no FROM or TO in the head, this member is what names the device. The other album
    // requests below do the same.
    CmdJson_AddText(b, "DID", pcDid);
    CmdJson_AddText(b, "FromDate", pcFromDate);
    CmdJson_AddI32(b, "SortType", iSortType);
    CmdJson_AddI32(b, "PageNo", iPageNo);
    CmdJson_AddI32(b, "PageSize", iPageSize);
    CmdJson_AddI32(b, "PicSize", iPicSize);
    CmdJson_AddI32(b, "AlbumType", iAlbumType);
    int iRet = Send(uiReqId, pcDid, 0x52, 0x3A, CMD_ROUTE_PLAT, CMD_HEAD_NO_PEERS, b);
    CMD_LOG(QUIL_LOG_INFO, "reqid %u send get peer %s AIbum list req iret %d", uiReqId, pcDid, iRet);
    return iRet;
}

// Lists the pictures of one Date, where Cmd_GetAIBumList starts from FromDate and also takes a
// picture size.
int Cmd_GetAIBumPicList(uint32_t uiReqId, const char *pcDid, const char *pcDate, int iAlbumType, int iSortType,
                        int iPageNo, int iPageSize) {
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddText(b, "DID", pcDid);
    CmdJson_AddI32(b, "PageNo", iPageNo);
    CmdJson_AddI32(b, "PageSize", iPageSize);
    CmdJson_AddText(b, "Date", pcDate);
    CmdJson_AddI32(b, "SortType", iSortType);
    CmdJson_AddI32(b, "AlbumType", iAlbumType);
    return Send(uiReqId, pcDid, 0x52, 0x3C, CMD_ROUTE_PLAT, CMD_HEAD_NO_PEERS, b);
}

int Cmd_GetAIBumCanlender(uint32_t uiReqId, const char *pcDid, const char *pcFromDate, const char *pcEndDate,
                          int iAlbumType) {
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddText(b, "DID", pcDid);
    CmdJson_AddText(b, "FromDate", pcFromDate);
    CmdJson_AddText(b, "EndDate", pcEndDate);
    CmdJson_AddI32(b, "AlbumType", iAlbumType);
    return Send(uiReqId, pcDid, 0x52, 0x3E, CMD_ROUTE_PLAT, CMD_HEAD_NO_PEERS, b);
}

// iCmdType selects which argument counts. With 0 and the ids "a" and "b" the body gets FileIDs
// ["a","b"] and pcDate is ignored; with any other value it gets Date and the ids are ignored.
int Cmd_DeleteAIBum(uint32_t uiReqId, const char *pcDid, int iCmdType, const char *pcDate, const char *const *ppcIds,
                    int iIdCount) {
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddText(b, "DID", pcDid);
    CmdJson_AddI32(b, "CmdType", iCmdType);
    if (iCmdType != 0) {
        CmdJson_AddText(b, "Date", pcDate);
    } else {
        ST_KESTA_JSON *a = Kesta_Json_CreateArray();
        // A null ppcIds or a count of 0 or less skips the loop, and FileIDs is then sent as an
        // empty array.
        for (int i = 0; a != nullptr && ppcIds != nullptr && i < iIdCount; ++i) {
            ST_KESTA_JSON *s = Kesta_Json_CreateString(ppcIds[i]);
            // The array owns the string only when the add returns 0. After a failure it still
            // belongs to this code and must be freed.
            if (s != nullptr && Kesta_Json_AddItemToArray(a, s) != 0) {
                Kesta_Json_Delete(s);
            }
        }
        // Same rule one level up: once attached, the array is freed with the body.
        if (a != nullptr && Kesta_Json_AddItemToObject(b, "FileIDs", a) != 0) {
            Kesta_Json_Delete(a);
        }
    }
    return Send(uiReqId, pcDid, 0x52, 0x40, CMD_ROUTE_PLAT, CMD_HEAD_NO_PEERS, b);
}

// All five texts are sent, but the node keeps just company, app id and CTEI. Subdomains and
// FirmwareAuthID cannot be read back from it.
int Cmd_BurnLicenseInfo(uint32_t uiReqId, const char *pcDid, const char *pcCtei, const char *pcCompanyId,
                        const char *pcAppId, const char *pcSubdomains, const char *pcFirmwareAuthId) {
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddText(b, "CTEI", pcCtei);
    CmdJson_AddText(b, "CompanyID", pcCompanyId);
    CmdJson_AddText(b, "AppID", pcAppId);
    CmdJson_AddText(b, "Subdomains", pcSubdomains);
    CmdJson_AddText(b, "FirmwareAuthID", pcFirmwareAuthId);
    return Send(uiReqId, pcDid, 0x33, 0x4E, CMD_ROUTE_DEV, CMD_HEAD_FULL, b, [&](stru_CMD_REQ_NODE *n) {
        // Each text has its own stretch of acText. The limits include the terminator: 35 bytes for
        // company and app id, 63 for CTEI.
        Quil_Snprintf(n->acText + CMD_TXT_COMPANY, 36, "%s", pcCompanyId == nullptr ? "" : pcCompanyId);
        Quil_Snprintf(n->acText + CMD_TXT_APPID, 36, "%s", pcAppId == nullptr ? "" : pcAppId);
        Quil_Snprintf(n->acText + CMD_TXT_CTEI, 64, "%s", pcCtei == nullptr ? "" : pcCtei);
    });
}

// ---- the AI label and picture downloads of the configuration task ----

namespace {

// Common part of the two paged downloads below. ucId selects the list, and the page values go out
// as given without a range check.
int SendAiPage(uint32_t uiReqId, const char *pcDid, uint8_t ucId, uint32_t uiPageCnt, uint32_t uiPageNo) {
    ST_KESTA_JSON *b = NewBody();
    CmdJson_AddU32(b, "PageCnt", uiPageCnt);
    CmdJson_AddU32(b, "PageNo", uiPageNo);
    return Send(uiReqId, pcDid, 0x34, ucId, CMD_ROUTE_DEV, CMD_HEAD_FULL, b);
}

}  // namespace

int Cmd_GetAILableList(uint32_t uiReqId, const char *pcDid, uint32_t uiPageCnt, uint32_t uiPageNo) {
    int iRet = SendAiPage(uiReqId, pcDid, 0xDA, uiPageCnt, uiPageNo);
    // A null did is logged as empty text, because %s needs a real string.
    CMD_LOG(QUIL_LOG_INFO, "reqid %u send get peer %s ai lable list iret %d", uiReqId, pcDid != nullptr ? pcDid : "",
            iRet);
    return iRet;
}

// Differs from Cmd_GetAILableList by request id 0xDC instead of 0xDA and by its log text.
int Cmd_GetAIPicList(uint32_t uiReqId, const char *pcDid, uint32_t uiPageCnt, uint32_t uiPageNo) {
    int iRet = SendAiPage(uiReqId, pcDid, 0xDC, uiPageCnt, uiPageNo);
    CMD_LOG(QUIL_LOG_INFO, "reqid %u send get peer %s ai pic list iret %d", uiReqId, pcDid != nullptr ? pcDid : "",
            iRet);
    return iRet;
}
