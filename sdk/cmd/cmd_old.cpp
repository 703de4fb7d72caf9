// The old binary command protocol of devices that do not speak the JSON device protocol: commands and their answers
// on channel-data type 5 (big-endian command and body length, then a compact JSON body), configuration-set messages
// on channel-data type 6, and the answer table with its handlers.
#include <cstdio>
#include <cstring>
#include <string>

#include "account/account_seam.h"
#include "cfg/devcfg_seam.h"
#include "cmd/cmd_internal.h"
#include "cmd/cmd_list_util.h"
#include "cmd/cmd_seam.h"
#include "transport/nq_core.h"
#include "transport/peer_seam.h"

namespace {

// Turns requests into messages on a peer's data channel and turns the answers into application
// callbacks. The senders build a JSON body, put a big-endian header in front and pass both to the
// transport. On the way back, CmdOld_ProcRecvChanMsg parses the body, finds the row by answer
// command and runs its handler, which reads the fields and reports. Request and answer are tied
// together by the request id: the command sender writes it as "id" and the handlers read it back
// from there. Configuration-set messages get no handler here; a short node stands in for their
// answer.
constexpr uint8_t kChannelCfg = 6;
constexpr uint32_t kCfgKindSet = 3;
constexpr int kListMax = 32;
constexpr uint32_t kNetInfoExVersion = 0x01010104;

// The most significant byte goes first whatever the host's byte order: command 71 becomes 00 00 00
// 47.
void PutBe32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The bytes are widened before the shift; otherwise p[0] would be promoted to a signed int, and a
// value of 0x80 or more shifted by 24 would run into the sign bit.
uint32_t Be32(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Hands header and text to the transport as two parts of one message, so they need not be joined
// in a buffer first. The text's terminating zero is not counted and so not sent. The transport's
// result is returned unchanged; the callers treat only values above 0 as success.
int SendPieces(uint8_t ucType, const char *pcDid, const uint8_t *pucHead, uint32_t uiHead, const char *pcText) {
    const void *apvParts[2] = {pucHead, pcText};
    const uint32_t auiLens[2] = {uiHead, static_cast<uint32_t>(std::strlen(pcText))};
    return Tras_SendChannelData(ucType, pcDid, apvParts, auiLens, 2);
}

// ---- answers ----

// A parsed answer body, freed with the scope.
class Answer {
public:
    // Parses by length because the body comes straight from the received message and need not end
    // in a zero. A body that does not parse leaves m_o null, which CmdOld_ProcRecvChanMsg checks
    // before it calls a handler.
    Answer(const uint8_t *pucBody, uint32_t uiLen)
        : m_o(Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(pucBody), uiLen)) {}
    ~Answer() { Kesta_Json_Delete(m_o); }
    // Copying is forbidden because two objects would hold the same tree and both destructors would
    // delete it.
    Answer(const Answer &) = delete;
    Answer &operator=(const Answer &) = delete;
    const ST_KESTA_JSON *Get() const { return m_o; }
    uint32_t Id() const { return static_cast<uint32_t>(CmdJson_GetU64(m_o, "id")); }
    int Status() const { return CmdJson_GetInt(m_o, "status"); }

private:
    ST_KESTA_JSON *m_o;
};

// A handler gets an answer that has already parsed. The tree is deleted as soon as the handler
// returns, so nothing pointing into it may be kept.
typedef int (*PFUN_OLD_ANSWER)(uint32_t uiCmd, const char *pcDid, const Answer &a);

// The device's own answer is the report: a short node waiting for the same reqid goes, so it is reported once.
void ReportCommon(uint32_t uiReqId, int iStatus) {
    // The release comes first and does not depend on a callback being registered, so the node goes
    // even when nobody listens.
    Cmd_ReleaseShortNode(uiReqId);
    PFUN_NQ_DeviceCommonRsp pfun = Account_GetDeviceCommonRspCb();
    if (pfun != nullptr) {
        pfun(uiReqId, iStatus);
    }
}

int CommonRsp(uint32_t /*uiCmd*/, const char * /*pcDid*/, const Answer &a) {
    CMD_LOG(QUIL_LOG_INFO, "reqid %u rcv cmd rsp status %d ", a.Id(), a.Status());
    ReportCommon(a.Id(), a.Status());
    return 0;
}

int TimeZoneRsp(uint32_t, const char *, const Answer &a) {
    char acTime[64] = {};
    CmdJson_GetText(a.Get(), "time", acTime, sizeof(acTime));
    // Cleared before the fetch, so a callback that was not filled in reads as null and the report
    // is skipped.
    stru_NQ_ANSWER_CALLBACKS cb = {};
    NqCore_GetAnswerCallbacks(&cb);
    if (cb.pfunTimeAndZone != nullptr) {
        cb.pfunTimeAndZone(a.Id(), acTime, CmdJson_GetInt(a.Get(), "zone"), CmdJson_GetInt(a.Get(), "sync"), nullptr,
                           nullptr, a.Status());
    }
    return 0;
}

int SdcardRsp(uint32_t, const char *, const Answer &a) {
    stru_NQ_ANSWER_CALLBACKS cb = {};
    NqCore_GetAnswerCallbacks(&cb);
    if (cb.pfunTfcardInf != nullptr) {
        cb.pfunTfcardInf(a.Id(), 1, CmdJson_GetInt(a.Get(), "total"), CmdJson_GetInt(a.Get(), "free"), a.Status());
    }
    return 0;
}

// Shared by both network answers, which differ in how much address text they accept: uiAddrMax is
// the longest text without its terminator, so 32 gives a limit of 33 bytes and 63 gives 64. Both
// address fields of the record must be at least that large.
void NetInfoFrom(const ST_KESTA_JSON *e, stru_NQ_NETWORK_INFO *r, uint32_t uiAddrMax) {
    r->NetType = CmdJson_GetInt(e, "nettype");
    r->Signal = CmdJson_GetInt(e, "sigstrength");
    CmdJson_GetText(e, "ip", r->IPAddr, uiAddrMax + 1);
    CmdJson_GetText(e, "mac", r->MacAddr, uiAddrMax + 1);
    CmdJson_GetText(e, "ssid", r->SSID, 33);
}

void ReportNetInfo(uint32_t uiReqId, const stru_NQ_NETWORK_INFO *r, int iStatus) {
    stru_NQ_ANSWER_CALLBACKS cb = {};
    NqCore_GetAnswerCallbacks(&cb);
    if (cb.pfunCurNetInfo != nullptr) {
        cb.pfunCurNetInfo(uiReqId, r, iStatus);
    }
}

int NetInfoRsp(uint32_t, const char *, const Answer &a) {
    stru_NQ_NETWORK_INFO r = {};
    NetInfoFrom(a.Get(), &r, 32);
    ReportNetInfo(a.Id(), &r, a.Status());
    return 0;
}

// Reduces the list to a single record: entries whose "connect" is 0 are skipped, and if several
// are connected the last one wins. With none connected, or no "netinfo" array, the callback still
// gets a zero-filled record along with the status.
int NetInfoExRsp(uint32_t, const char *, const Answer &a) {
    stru_NQ_NETWORK_INFO r = {};
    ForEach(Array(a.Get(), "netinfo"), -1, [&](const ST_KESTA_JSON *e) {
        if (CmdJson_GetInt(e, "connect") != 0) {
            // Wipes what an earlier connected entry left, so the record never mixes fields of two
            // networks.
            r = stru_NQ_NETWORK_INFO{};
            NetInfoFrom(e, &r, 63);
        }
    });
    ReportNetInfo(a.Id(), &r, a.Status());
    return 0;
}

// The callback is called even when the list is empty, so the application still learns the status.
// An entry without memory for its record is left out and the rest go on.
int CalendarRsp(uint32_t, const char *, const Answer &a) {
    stru_QUIL_LIST list = {};
    ForEach(Array(a.Get(), "ls"), -1, [&](const ST_KESTA_JSON *e) {
        auto *r = NewRecord<stru_CMD_DATE_NODE>(&list);
        if (r != nullptr) {
            CmdJson_GetText(e, "day", r->acDate, sizeof(r->acDate));
        }
    });
    stru_CMD_CALLBACKS cb = {};
    Cmd_GetCallbacks(&cb);
    if (cb.pfunMediaAxisInf != nullptr) {
        cb.pfunMediaAxisInf(a.Id(), &list, a.Status());
    }
    // Runs whether or not a callback took the list. The records live only for the length of the
    // call, so a receiver must copy what it wants to keep.
    CmdList_FreeRecords(&list);
    return 0;
}

// Delivers to the hook held in the transport base instead of a callback from the command set.
// Without a base or a hook the list is still built, counted in the log and freed.
int AxisRsp(uint32_t, const char *, const Answer &a) {
    stru_QUIL_LIST list = {};
    uint32_t uiCount = 0;
    ForEach(Array(a.Get(), "ls"), -1, [&](const ST_KESTA_JSON *e) {
        auto *r = NewRecord<stru_CMD_RECORD_AXIS_NODE>(&list);
        if (r != nullptr) {
            CmdJson_GetText(e, "st", r->SrcTime, sizeof(r->SrcTime));
            int iDr = CmdJson_GetInt(e, "dr");
            // Keeps the duration positive and bounded: 0 or -5 becomes 1, 1500 stays 1500, 2000
            // stays 2000, and 2001 becomes 600.
            r->Duration = iDr <= 0 ? 1 : (iDr > 2000 ? 600 : iDr);
            ++uiCount;
        }
    });
    CMD_LOG(QUIL_LOG_INFO, "reqid %u rcv cmd rsp status %d count %u", a.Id(), a.Status(), uiCount);
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    PFUN_TRAS_LIST_RSP pfunHook = b == nullptr ? nullptr : b->pfunPeerFileListHook;
    if (pfunHook != nullptr) {
        pfunHook(a.Id(), &list);
    }
    CmdList_FreeRecords(&list);
    return 0;
}

int WifiListRsp(uint32_t, const char *, const Answer &a) {
    stru_NQ_WIFI_INFO astru[NQ_WIFI_LIST_MAX] = {};
    int iCount = 0;
    ForEach(Array(a.Get(), "ls"), NQ_WIFI_LIST_MAX, [&](const ST_KESTA_JSON *e) {
        // iCount cannot run past the array, because the same NQ_WIFI_LIST_MAX limits the entries
        // visited. The array is on the stack, so the callback may use it only until it returns.
        stru_NQ_WIFI_INFO *w = &astru[iCount++];
        CmdJson_GetText(e, "ssid", w->SSID, sizeof(w->SSID));
        w->Security = CmdJson_GetInt(e, "loginauth");
        w->Signal = CmdJson_GetInt(e, "sigstrength");
        CMD_LOG(QUIL_LOG_INFO, "cmd rcv ssid %s", w->SSID);
    });
    stru_NQ_ANSWER_CALLBACKS cb = {};
    NqCore_GetAnswerCallbacks(&cb);
    if (cb.pfunWifiList != nullptr) {
        cb.pfunWifiList(a.Id(), astru, iCount, a.Status());
    }
    return 0;
}

int DevListRsp(uint32_t, const char *, const Answer &a) {
    stru_QUIL_LIST list = {};
    ForEach(Array(a.Get(), "ls"), -1, [&](const ST_KESTA_JSON *e) {
        auto *r = NewRecord<stru_NQ_IOT_STATUS_NODE>(&list);
        if (r != nullptr) {
            r->Status = CmdJson_GetInt(e, "devstatus");
            r->AIIoTType = static_cast<uint32_t>(CmdJson_GetInt(e, "devtype"));
            // Read as 64 bits, unlike the type beside it, so a large id is not cut.
            r->AIIoTID = CmdJson_GetU64(e, "devid");
            CMD_LOG(QUIL_LOG_INFO, "iot %u %llu status %u", r->AIIoTType,
                    static_cast<unsigned long long>(r->AIIoTID), static_cast<unsigned>(r->Status));
        }
    });
    stru_NQ_ANSWER_CALLBACKS cb = {};
    NqCore_GetAnswerCallbacks(&cb);
    if (cb.pfunIotsStatus != nullptr) {
        cb.pfunIotsStatus(a.Id(), &list, a.Status());
    }
    CmdList_FreeRecords(&list);
    return 0;
}

// The count handed over is the number of names delivered, never more than the list holds.
int SoundListRsp(uint32_t, const char *, const Answer &a) {
    const ST_KESTA_JSON *d = Kesta_Json_GetObjectItem(a.Get(), "data");
    stru_QUIL_LIST list = {};
    int iCount = 0;
    // The limit counts entries visited, not records made: of 40 names the first 32 are looked at,
    // and if one of those gets no memory, 31 are delivered and iCount is 31.
    ForEach(Array(d, "soundlist"), kListMax, [&](const ST_KESTA_JSON *e) {
        auto *r = NewRecord<stru_NQ_SOUND_FILE_NODE>(&list);
        if (r != nullptr) {
            CmdJson_GetText(e, "soundname", r->Name, sizeof(r->Name));
            CMD_LOG(QUIL_LOG_INFO, "cmd rcv sound name %s", r->Name);
            ++iCount;
        }
    });
    stru_CMD_CALLBACKS cb = {};
    Cmd_GetCallbacks(&cb);
    if (cb.pfunSoundFiles != nullptr) {
        cb.pfunSoundFiles(a.Id(), a.Status(), CmdJson_GetInt(d, "totalsize"), CmdJson_GetInt(d, "freesize"), &list,
                          iCount);
    }
    CmdList_FreeRecords(&list);
    return 0;
}

struct OldRow {
    uint32_t uiReq;
    uint32_t uiRsp;
    PFUN_OLD_ANSWER pfun;
};

// Looked up by the answer command, which in each row is the request plus one: a request 47 comes
// back as 48 and reaches AxisRsp. The answer numbers are unique, so the order of rows does not
// matter.
const OldRow kCmdTable[] = {
    {11, 12, CommonRsp},   {13, 14, TimeZoneRsp},   {15, 16, CommonRsp},    {17, 18, CommonRsp},
    {19, 20, SdcardRsp},   {21, 22, CommonRsp},     {23, 24, CommonRsp},    {27, 28, CommonRsp},
    {25, 26, CommonRsp},   {31, 32, NetInfoRsp},    {33, 34, NetInfoExRsp}, {35, 36, CommonRsp},
    {45, 46, CalendarRsp}, {47, 48, AxisRsp},       {43, 44, WifiListRsp},  {51, 52, CommonRsp},
    {53, 54, DevListRsp},  {55, 56, CommonRsp},     {57, 58, CommonRsp},    {59, 60, CommonRsp},
    {63, 64, CommonRsp},   {65, 66, CommonRsp},     {67, 68, CommonRsp},    {69, 70, CommonRsp},
    {71, 72, CommonRsp},   {73, 74, CommonRsp},     {125, 126, CommonRsp},  {129, 130, CommonRsp},
    {141, 142, SoundListRsp}, {143, 144, CommonRsp}, {145, 146, CommonRsp}, {133, 134, CommonRsp},
    {135, 136, CommonRsp}, {137, 138, CommonRsp},   {139, 140, CommonRsp},
};
// Adding or dropping a row stops the build until this count is changed too, which catches a row
// lost by accident.
static_assert(sizeof(kCmdTable) / sizeof(kCmdTable[0]) == 35, "the old command table has 35 rows");

}  // namespace

// Returns the handler's result, or -1 for a null argument, a message shorter than the 8-byte
// header, an answer command not in the table, or a body that is not JSON.
int CmdOld_ProcRecvChanMsg(uint8_t /*ucType*/, const char *pcDid, const uint8_t *pucMsg, uint32_t uiLen) {
    if (pcDid == nullptr || pucMsg == nullptr || uiLen < 8) {
        return -1;
    }
    uint32_t uiCmd = Be32(pucMsg);
    uint32_t uiBody = Be32(pucMsg + 4);
    // The length field comes from the peer, so it is cut to what really arrived: with uiLen 20 and
    // a claimed 50, 12 bytes are parsed. The subtraction cannot wrap because shorter messages were
    // refused above. A smaller claim is kept and the bytes after it are ignored.
    if (uiBody > uiLen - 8) {
        uiBody = uiLen - 8;
    }
    for (const OldRow &r : kCmdTable) {
        if (r.uiRsp == uiCmd) {
            Answer a(pucMsg + 8, uiBody);
            if (a.Get() == nullptr) {
                CMD_LOG(QUIL_LOG_WARN, "peer %s old answer %u is no JSON", pcDid, uiCmd);
                return -1;
            }
            return r.pfun(uiCmd, pcDid, a);
        }
    }
    return -1;
}

// Builds the body from the id and whatever pfunFill adds, then sends it behind an 8-byte header.
// Returns the transport's positive result, or -1 on any failure. An empty pfunFill gives a body
// with the id alone.
int CmdOld_SendCmd(uint32_t uiReqId, const char *pcDid, uint32_t uiCmd,
                   const std::function<void(ST_KESTA_JSON *)> &pfunFill, bool bDataFirst) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    if (o == nullptr || pcDid == nullptr) {
        Kesta_Json_Delete(o);
        return -1;
    }
    // The two branches differ only in where "id" stands among the members, before or after the
    // filled data; pfunFill runs at most once.
    if (bDataFirst && pfunFill) {
        pfunFill(o);
    }
    CmdJson_AddU32(o, "id", uiReqId);
    if (!bDataFirst && pfunFill) {
        pfunFill(o);
    }
    char *pcText = Kesta_Json_Print(o);
    Kesta_Json_Delete(o);
    if (pcText == nullptr) {
        return -1;
    }
    uint8_t aucHead[8];
    PutBe32(aucHead, uiCmd);
    // Counts the JSON text only, without the header or the terminating zero, matching what the
    // receiving side expects: a 300-byte text gives 00 00 01 2C.
    PutBe32(aucHead + 4, static_cast<uint32_t>(std::strlen(pcText)));
    int iRet = SendPieces(CMD_CHANNEL_TYPE_OLD_CMD, pcDid, aucHead, sizeof(aucHead), pcText);
    CMD_LOG(QUIL_LOG_INFO, "reqid %u peer %s old cmd %u iRet %d", uiReqId, pcDid, uiCmd, iRet);
    Kesta_Json_DePrint(pcText);
    return iRet > 0 ? iRet : -1;
}

// Takes ownership of pstruBody: it is deleted on failure as well as success, so the caller must
// not touch it afterwards. The 12-byte header holds the kind, the request number and the item,
// with no body length. A null body gives -1.
int CmdOld_SendCfgItem(uint32_t uiReqNum, const char *pcDid, uint32_t uiItem, ST_KESTA_JSON *pstruBody,
                       uint32_t uiShortReqId) {
    char *pcText = pstruBody == nullptr ? nullptr : Kesta_Json_Print(pstruBody);
    Kesta_Json_Delete(pstruBody);
    if (pcText == nullptr || pcDid == nullptr) {
        Kesta_Json_DePrint(pcText);
        return -1;
    }
    uint8_t aucHead[12];
    PutBe32(aucHead, kCfgKindSet);
    PutBe32(aucHead + 4, uiReqNum);
    PutBe32(aucHead + 8, uiItem);
    int iRet = SendPieces(kChannelCfg, pcDid, aucHead, sizeof(aucHead), pcText);
    Kesta_Json_DePrint(pcText);
    CMD_LOG(QUIL_LOG_INFO, "reqnum %u peer %s old cfg item %u iRet %d", uiReqNum, pcDid, uiItem, iRet);
    // Returning before the short node is made matters: a node for a message that was not sent
    // would later report status 0 for it.
    if (iRet <= 0) {
        return -1;
    }
    // Devices never answer set messages: the application hears (reqid, 0) once the short node expires.
    if (uiShortReqId != 0) {
        stru_CMD_REQ_NODE *n = Cmd_AllocReqNode(uiShortReqId, pcDid);
        if (n != nullptr) {
            n->ucShort = 1;
        }
    }
    return iRet;
}

// Gives 1 only when the id is present, the device's view can be read and its flag is set; an
// unknown device therefore counts as not old.
int CmdOld_IsOldDevice(const char *pcDid) {
    stru_CFG_DEV_VIEW v = {};
    return pcDid != nullptr && Cfg_GetPeerDevView(pcDid, &v) == 0 && v.uiOldDevFlag != 0 ? 1 : 0;
}

// Answered by command 72, which goes to CommonRsp, so the application hears only the id and a
// status.
int CmdOld_Reboot(uint32_t uiReqId, const char *pcDid) { return CmdOld_SendCmd(uiReqId, pcDid, 71); }

// The same id serves as the request number on the wire and as the short node's id, so an id of 0
// sends the name but produces no later report. A body that could not be created is refused by
// CmdOld_SendCfgItem.
int CmdOld_SetDevName(uint32_t uiReqId, const char *pcDid, const char *pcName) {
    if (pcName == nullptr) {
        return -1;
    }
    ST_KESTA_JSON *b = Kesta_Json_CreateObject();
    CmdJson_AddText(b, "devname", pcName);
    return CmdOld_SendCfgItem(uiReqId, pcDid, 18, b, uiReqId);
}

int CmdOld_GetZoneAndTime(uint32_t uiReqId, const char *pcDid) {
    return CmdOld_SendCmd(uiReqId, pcDid, 13);
}

int CmdOld_GetTfCardInf(uint32_t uiReqId, const char *pcDid) { return CmdOld_SendCmd(uiReqId, pcDid, 19); }

// Devices up to SdkVersion 1.1.1.3 know only the single-network answer.
int CmdOld_GetCurNetInfo(uint32_t uiReqId, const char *pcDid) {
    stru_CFG_DEV_VIEW v = {};
    // A device whose view cannot be read counts as version 0 and so gets the older request, 31.
    uint32_t uiVersion = Cfg_GetPeerDevView(pcDid, &v) == 0 ? v.uiSdkVersion : 0;
    return CmdOld_SendCmd(uiReqId, pcDid, uiVersion >= kNetInfoExVersion ? 33 : 31);
}

int CmdOld_GetWifiList(uint32_t uiReqId, const char *pcDid) { return CmdOld_SendCmd(uiReqId, pcDid, 43); }

int CmdOld_GetIotsStatus(uint32_t uiReqId, const char *pcDid) { return CmdOld_SendCmd(uiReqId, pcDid, 53); }

int CmdOld_GetSoundFiles(uint32_t uiReqId, const char *pcDid) { return CmdOld_SendCmd(uiReqId, pcDid, 141); }
