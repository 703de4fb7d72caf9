// The answers that carry lists and records: each reads BODY into heap records, hands them to their callback or to
// the module that waits for them, and frees whatever is left when that returns.
#include <cstdlib>
#include <cstring>

#include "account/account_seam.h"
#include "cmd/cmd_internal.h"
#include "cmd/cmd_list_util.h"
#include "cmd/cmd_seam.h"
#include "event/event_seam.h"
#include "nvrcfg/nvrcfg_seam.h"
#include "transport/nq_core.h"
#include "transport/tras_base.h"

// Decodes the JSON bodies of answers about Wi-Fi, calendars, recordings, events, sounds, albums
// and recorder channels. A typical handler walks one array with ForEach, fills a record from
// NewRecord per element, then looks up its receiver; when none is set, the records are simply
// dropped. The list heads sit on the handler's stack, so a receiver must unlink or copy what it
// wants to keep before it returns. Flat records are released by CmdList_FreeRecords, while album
// days and events own further memory and have release functions of their own. The assertion guards
// the use of public record types on Quil lists.
static_assert(sizeof(stru_NQ_LIST_LINK) == sizeof(stru_QUIL_LIST_NODE), "the public list link is a Quil list node");

namespace {


// The field must be a real char array: sizeof on a pointer member would give the size of the
// pointer and cut the text short.
#define GET_TEXT(obj, name, field) CmdJson_GetText((obj), (name), (field), sizeof(field))

// Shared by the four calendar answers, which differ only in who receives the list. The record is
// taken before the item's text is read, so an item that is not a string still adds an entry, just
// without a date written into it.
void ReadDates(const ST_KESTA_JSON *pstruBody, stru_QUIL_LIST *pstruList) {
    ForEach(Array(pstruBody, "Dates"), -1, [&](const ST_KESTA_JSON *pstruItem) {
        auto *r = NewRecord<stru_CMD_DATE_NODE>(pstruList);
        const char *pcText = nullptr;
        if (r != nullptr && Kesta_Json_GetString(pstruItem, &pcText) == 0) {
            Quil_Snprintf(r->acDate, sizeof(r->acDate), "%s", pcText);
        }
    });
}

// The caller must supply room for NQ_WIFI_LIST_MAX entries, since the whole array is cleared
// whatever the answer holds. WifiType and BluetoothSN are read only for the history form and stay
// zero in the plain list.
void ReadWifi(const ST_KESTA_JSON *pstruBody, stru_NQ_WIFI_INFO *pstruOut, int *piCount, bool bHistory) {
    memset(pstruOut, 0, sizeof(stru_NQ_WIFI_INFO) * NQ_WIFI_LIST_MAX);
    int iCount = 0;
    // The limit given to ForEach is all that keeps iCount inside pstruOut; the lambda does no
    // bounds check of its own, so the limit and the array size have to change together.
    ForEach(Array(pstruBody, "WifiList"), NQ_WIFI_LIST_MAX, [&](const ST_KESTA_JSON *e) {
        stru_NQ_WIFI_INFO *w = &pstruOut[iCount++];
        w->Signal = CmdJson_GetInt(e, "Signal");
        w->Security = CmdJson_GetInt(e, "Security");
        w->InUse = CmdJson_GetInt(e, "InUse");
        GET_TEXT(e, "SSID", w->SSID);
        if (bHistory) {
            w->WifiType = CmdJson_GetInt(e, "WifiType");
            GET_TEXT(e, "BluetoothSN", w->BluetoothSN);
        }
    });
    *piCount = iCount;
}

// Serves both Wi-Fi answers, whose callbacks share one signature. The entries are in a stack array
// rather than a heap list, so the pointer is valid only during the callback and nothing has to be
// freed afterwards.
void WifiAnswer(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *pstruBody, int iCode, bool bHistory) {
    stru_NQ_WIFI_INFO astruWifi[NQ_WIFI_LIST_MAX];
    int iCount = 0;
    ReadWifi(pstruBody, astruWifi, &iCount, bHistory);
    // Starting from an all-null struct means a callback that is not filled in reads as null and is
    // skipped below.
    stru_NQ_ANSWER_CALLBACKS struCb = {};
    NqCore_GetAnswerCallbacks(&struCb);
    PFUN_NQ_GetDevWifiList pfun = bHistory ? struCb.pfunWifiHistory : struCb.pfunWifiList;
    if (pfun != nullptr) {
        pfun(n->uiReqId, astruWifi, iCount, iCode);
    }
}

// Reads the three texts that a cloud sound and a text-to-voice result have in common. The caller
// creates the record and reads whatever else its answer carries.
void ReadSoundRecord(const ST_KESTA_JSON *e, stru_NQ_SOUND_FILE_NODE *r) {
    GET_TEXT(e, "FileID", r->FileID);
    GET_TEXT(e, "Name", r->Name);
    GET_TEXT(e, "DownloadURL", r->DownloadURL);
}

// A list handed to a module that may move its records out; -1 (or no module) leaves them here.
void HandToListHook(PFUN_TRAS_LIST_RSP pfunHook, uint32_t uiReqId, stru_QUIL_LIST *pstruList) {
    if (pfunHook != nullptr) {
        pfunHook(uiReqId, pstruList);
    }
    // The hook's return value is not looked at; the list itself tells who owns the records. Those
    // the hook unlinked are no longer found here, and those still linked are freed, so a module
    // must move records out and not just remember their addresses.
    CmdList_FreeRecords(pstruList);
}

// Used for both the recording axis and the picture file list, so the same hook receives two
// different record types. It gets only the request id and the list, and has to know from the id
// which type to expect.
PFUN_TRAS_LIST_RSP FileListHook() {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    return b == nullptr ? nullptr : b->pfunPeerFileListHook;
}

// Looked up per answer, like the file list hook, and shared by the label and picture answers,
// which again carry different record types.
PFUN_TRAS_LIST_RSP AiInfoHook() {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    return b == nullptr ? nullptr : b->pfunAiInfoRspHook;
}

// Needed instead of CmdList_FreeRecords because every day owns a separately allocated picture
// list, which a plain free of the day would leak.
void FreeAIBumDays(stru_QUIL_LIST *pstruList) {
    for (;;) {
        auto *d = static_cast<stru_NQ_AIBUM_DAY_NODE *>(Quil_list_NodeRmvHead(pstruList));
        if (d == nullptr) {
            break;
        }
        // The order matters: first the picture records, then the list head that links them, then
        // the day that holds the only pointer to that head.
        CmdList_FreeRecords(d->pstruPictures);
        free(d->pstruPictures);
        free(d);
    }
}

// Releases events together with the memory hanging off them. The AI list is embedded in the event,
// so only its records are freed and not its head.
void FreeEvents(stru_QUIL_LIST *pstruList) {
    for (;;) {
        auto *e = static_cast<stru_EVENT_NODE *>(Quil_list_NodeRmvHead(pstruList));
        if (e == nullptr) {
            break;
        }
        // The event reader in this file sets neither text, so this relies on NewRecord handing out
        // zeroed memory: free on a null pointer does nothing, but on a leftover value it would
        // corrupt the heap.
        free(e->pcTitle);
        free(e->pcContent);
        CmdList_FreeRecords(&e->struAIList);
        free(e);
    }
}

}  // namespace

// Empties a list whose records own no other heap memory. The head is left to the caller, and the
// list is empty afterwards, so calling it again is harmless. A null list is accepted.
void CmdList_FreeRecords(stru_QUIL_LIST *pstruList) {
    if (pstruList == nullptr) {
        return;
    }
    for (;;) {
        void *pvRec = Quil_list_NodeRmvHead(pstruList);
        if (pvRec == nullptr) {
            break;
        }
        // Freeing the node address works only because the link is at the very start of each
        // record, which makes it the address that was allocated. A new record type must keep its
        // link first.
        free(pvRec);
    }
}

// ---- Wi-Fi and network ----

void CmdRsp_WifiList(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) { WifiAnswer(n, b, iCode, false); }

void CmdRsp_WifiHistory(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) { WifiAnswer(n, b, iCode, true); }

void CmdRsp_NetInfo(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    stru_NQ_NETWORK_INFO struInfo;
    // Clears the whole struct, padding included, before it is handed to the application.
    memset(&struInfo, 0, sizeof(struInfo));
    // At most 32 characters of each text are taken.
    CmdJson_GetText(b, "SIMCard", struInfo.SIMCard, 33);
    CmdJson_GetText(b, "IPAddr", struInfo.IPAddr, 33);
    CmdJson_GetText(b, "MacAddr", struInfo.MacAddr, 33);
    CmdJson_GetText(b, "SSID", struInfo.SSID, 33);
    struInfo.SignalType = CmdJson_GetInt(b, "SignalType");
    struInfo.NetType = CmdJson_GetInt(b, "NetType");
    struInfo.Signal = CmdJson_GetInt(b, "Signal");
    stru_NQ_ANSWER_CALLBACKS struCb = {};
    NqCore_GetAnswerCallbacks(&struCb);
    if (struCb.pfunCurNetInfo != nullptr) {
        // struInfo is on the stack, so the callback has to copy it if it needs the values later.
        // It is called for failed answers too, with the code as the only sign of failure.
        struCb.pfunCurNetInfo(n->uiReqId, &struInfo, iCode);
    }
}

void CmdRsp_IotsStatus(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    stru_QUIL_LIST struList = {};
    ForEach(Array(b, "IoTs"), -1, [&](const ST_KESTA_JSON *e) {
        auto *r = NewRecord<stru_NQ_IOT_STATUS_NODE>(&struList);
        if (r != nullptr) {
            r->AIIoTType = static_cast<uint32_t>(CmdJson_GetInt(e, "AIIoTType"));
            r->AIIoTID = CmdJson_GetU64(e, "AIIoTID");
            r->Status = CmdJson_GetInt(e, "Status");
            // The id is 64 bits wide, hence the cast to match %llu; the type is read as int and
            // stored unsigned to match %u.
            CMD_LOG(QUIL_LOG_INFO, "iotdev [%u %llu] cur status %u", r->AIIoTType,
                    static_cast<unsigned long long>(r->AIIoTID), static_cast<unsigned>(r->Status));
        }
    });
    stru_NQ_ANSWER_CALLBACKS struCb = {};
    NqCore_GetAnswerCallbacks(&struCb);
    if (struCb.pfunIotsStatus != nullptr) {
        struCb.pfunIotsStatus(n->uiReqId, &struList, iCode);
    }
    // Runs whether or not a callback was set, so the records are released on both paths. A
    // callback that unlinked some of them keeps those.
    CmdList_FreeRecords(&struList);
}

// ---- calendars ----

void CmdRsp_RecordCalender(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    stru_QUIL_LIST struList = {};
    ReadDates(b, &struList);
    stru_CMD_CALLBACKS struCb = {};
    Cmd_GetCallbacks(&struCb);
    if (struCb.pfunMediaAxisInf != nullptr) {
        struCb.pfunMediaAxisInf(n->uiReqId, &struList, iCode);
    }
    CmdList_FreeRecords(&struList);
}

void CmdRsp_JpgCalender(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    stru_QUIL_LIST struList = {};
    ReadDates(b, &struList);
    stru_CMD_CALLBACKS struCb = {};
    Cmd_GetCallbacks(&struCb);
    if (struCb.pfunGetFileInf != nullptr) {
        struCb.pfunGetFileInf(n->uiReqId, &struList, iCode);
    }
    CmdList_FreeRecords(&struList);
}

void CmdRsp_EventCalender(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int /*iCode*/) {
    stru_QUIL_LIST struList = {};
    ReadDates(b, &struList);
    // The answer code is not passed on, so the event module sees only the dates. A refusal is just
    // logged, and the free below then releases the whole list.
    if (Event_PushCalenderRsp(n->uiReqId, &struList) != 0) {
        CMD_LOG(QUIL_LOG_ERR, "reqid %u event calendar not posted", n->uiReqId);
    }
    CmdList_FreeRecords(&struList);
}

void CmdRsp_AIBumCalender(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    stru_QUIL_LIST struList = {};
    ReadDates(b, &struList);
    CMD_LOG(QUIL_LOG_INFO, "reqid %u recv rsp code %u ", n->uiReqId, static_cast<unsigned>(iCode));
    PFUN_NQ_AIBumCalender pfun = nullptr;
    // The three outputs are, in order, the album list, picture list and calendar callbacks; null
    // is passed for those not wanted here.
    Account_GetAIBumCbs(nullptr, nullptr, &pfun);
    if (pfun != nullptr) {
        pfun(n->uiReqId, &struList, iCode);
    }
    CmdList_FreeRecords(&struList);
}

// ---- record and picture lists, events ----

void CmdRsp_RecordAxis(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int /*iCode*/) {
    stru_QUIL_LIST struList = {};
    ForEach(Array(b, "Files"), -1, [&](const ST_KESTA_JSON *e) {
        auto *r = NewRecord<stru_CMD_RECORD_AXIS_NODE>(&struList);
        if (r != nullptr) {
            GET_TEXT(e, "SrcTime", r->SrcTime);
            r->Duration = CmdJson_GetInt(e, "Duration");
        }
    });
    // This hook has no parameter for the answer code, so a failed answer shows up only as whatever
    // records its body yielded, possibly none.
    HandToListHook(FileListHook(), n->uiReqId, &struList);
}

void CmdRsp_JpgFileList(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int /*iCode*/) {
    stru_QUIL_LIST struList = {};
    ForEach(Array(b, "Files"), -1, [&](const ST_KESTA_JSON *e) {
        auto *r = NewRecord<stru_CMD_PIC_FILE_NODE>(&struList);
        if (r != nullptr) {
            GET_TEXT(e, "SrcTime", r->SrcTime);
            GET_TEXT(e, "Name", r->Name);
            r->PicType = CmdJson_GetInt(e, "PicType");
            GET_TEXT(e, "Des", r->Des);
        }
    });
    HandToListHook(FileListHook(), n->uiReqId, &struList);
}

void CmdRsp_EventList(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int /*iCode*/) {
    stru_CFG_DEV_VIEW struView = {};
    // True only if the device view could be read and reports an awake ability. A failed lookup
    // therefore counts as not battery powered, which affects the default duration below.
    const bool bBattery = Cfg_GetPeerDevView(n->acDid, &struView) == 0 && struView.uiAwakeAbility != 0;
    stru_QUIL_LIST struList = {};
    ForEach(Array(b, "Events"), -1, [&](const ST_KESTA_JSON *e) {
        // Events sent as A, B, C reach the event module as C, B, A.
        auto *r = NewRecord<stru_EVENT_NODE>(&struList, true);  // at the head: the list comes reversed
        if (r == nullptr) {
            return;
        }
        CmdJson_GetText(e, "Time", r->acCreateTime, 32);
        r->uiDACType = static_cast<uint32_t>(CmdJson_GetInt(e, "AIIoTType"));
        r->uiEventID = static_cast<uint32_t>(CmdJson_GetInt(e, "EventID"));
        r->ullDACId = CmdJson_GetU64(e, "AIIoTID");
        GET_TEXT(e, "Eid", r->acLocalEid);
        // An event without an Eid takes its creation time as local id, so Time has to be read
        // before this point.
        if (r->acLocalEid[0] == '\0') {
            Quil_Snprintf(r->acLocalEid, sizeof(r->acLocalEid), "%s", r->acCreateTime);
        }
        GET_TEXT(e, "CustomMsg", r->acCustomMsg);
        r->iDuration = CmdJson_GetInt(e, "Duration");
        if (r->iDuration == 0) {
            // Replaces only a missing or zero duration: with uiAwakeAbility 1 a Duration of 0
            // becomes 15, with 0 or an unreadable view it becomes 30, and a sent value of 12 stays
            // 12 in both cases.
            r->iDuration = bBattery ? 15 : 30;
        }
        const char *pcExt = CmdJson_PeekText(e, "Ext");
        // Ext is a JSON document packed inside a string, so it needs a parse of its own. If it is
        // absent or does not parse, the event is still kept, only without its related event.
        ST_KESTA_JSON *pstruExt = pcExt == nullptr ? nullptr : Kesta_Json_Parse(pcExt);
        if (pstruExt != nullptr) {
            r->iRelateEventID = CmdJson_GetInt(pstruExt, "RelateEventID");
            GET_TEXT(pstruExt, "RelateEventTime", r->acRelateEventTime);
            // The parsed tree belongs to this function, unlike the nodes of the body. It can go
            // now because the values have already been copied into the record.
            Kesta_Json_Delete(pstruExt);
        }
    });
    if (Event_RecvGetEventListRspFromPeer(n->uiReqId, &struList) != 0) {
        CMD_LOG(QUIL_LOG_ERR, "reqid %u event list not taken", n->uiReqId);
    }
    // Must be FreeEvents, so that anything still attached to the remaining events is released with
    // them. It runs after a refusal as well as after success.
    FreeEvents(&struList);
}

// ---- sounds ----

void CmdRsp_PeerSoundList(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    stru_QUIL_LIST struList = {};
    int iCount = 0;
    // The Wi-Fi limit also caps the sounds taken from a device. iCount rises only once a record
    // exists, so it matches the list length handed to the callback.
    ForEach(Array(b, "SoundList"), NQ_WIFI_LIST_MAX, [&](const ST_KESTA_JSON *e) {
        auto *r = NewRecord<stru_NQ_SOUND_FILE_NODE>(&struList);
        if (r == nullptr) {
            return;
        }
        ++iCount;
        GET_TEXT(e, "Name", r->Name);
        if (r->Name[0] != '\0') {
            return;  // a named sound carries nothing else
        }
        // Items come in two shapes: a plain Name, or a FileName with content and details. Both end
        // up in the Name field, so the receiver finds the name in one place.
        GET_TEXT(e, "FileName", r->Name);
        GET_TEXT(e, "FileContent", r->FileContent);
        r->FileSize = CmdJson_GetInt(e, "FileSize");
        r->FileFormat = CmdJson_GetInt(e, "FileFormat");
        r->FileCategory = CmdJson_GetInt(e, "FileCategory");
    });
    stru_CMD_CALLBACKS struCb = {};
    Cmd_GetCallbacks(&struCb);
    if (struCb.pfunSoundFiles != nullptr) {
        // The two storage sizes stand beside the array in the body, not inside its items.
        struCb.pfunSoundFiles(n->uiReqId, iCode, CmdJson_GetInt(b, "TotalSize"), CmdJson_GetInt(b, "FreeSize"),
                              &struList, iCount);
    }
    CmdList_FreeRecords(&struList);
}

void CmdRsp_CloudSoundList(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    stru_QUIL_LIST struList = {};
    const ST_KESTA_JSON *pstruArr = Array(b, "SoundFiles");
    ForEach(pstruArr, -1, [&](const ST_KESTA_JSON *e) {
        // A null element is skipped before a record is made, so it leaves no blank sound in the
        // list.
        if (Kesta_Json_GetType(e) == KESTA_JSON_NULL) {
            return;
        }
        auto *r = NewRecord<stru_NQ_SOUND_FILE_NODE>(&struList);
        if (r == nullptr) {
            return;
        }
        r->SoundType = CmdJson_GetInt(e, "SoundType");
        ReadSoundRecord(e, r);
        GET_TEXT(e, "ShowName", r->ShowName);
        // ShowName falls back to Name, so ReadSoundRecord has to run first. With Name "bell" and
        // no ShowName, both fields hold "bell".
        if (r->ShowName[0] == '\0') {
            Quil_Snprintf(r->ShowName, sizeof(r->ShowName), "%s", r->Name);
        }
        r->FileSize = CmdJson_GetInt(e, "FileSize");
    });
    const int iCount = Kesta_Json_GetArraySize(pstruArr);
    CMD_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %d arry count %u ", n->uiReqId, iCode, static_cast<unsigned>(iCount));
    stru_CMD_CALLBACKS struCb = {};
    Cmd_GetCallbacks(&struCb);
    if (struCb.pfunSoundFiles != nullptr) {
        // This answer has no storage figures, so zeros fill the size parameters that the shared
        // sound callback expects.
        struCb.pfunSoundFiles(n->uiReqId, iCode, 0, 0, &struList, iCount);
    }
    CmdList_FreeRecords(&struList);
}

void CmdRsp_TextToVoice(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    stru_QUIL_LIST struList = {};
    auto *r = NewRecord<stru_NQ_SOUND_FILE_NODE>(&struList);
    if (r != nullptr) {
        // The body itself is the sound record here, with no array around it, so it is passed
        // straight to the reader. The result still travels as a list because it uses the same
        // callback as the sound lists.
        ReadSoundRecord(b, r);
    }
    CMD_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %d arry count %u ", n->uiReqId, iCode, 0u);
    stru_CMD_CALLBACKS struCb = {};
    Cmd_GetCallbacks(&struCb);
    if (struCb.pfunSoundFiles != nullptr) {
        struCb.pfunSoundFiles(n->uiReqId, iCode, 0, 0, &struList, 1);
    }
    CmdList_FreeRecords(&struList);
}

// ---- statistics, albums, photo frames ----

void CmdRsp_PowerStat(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    stru_QUIL_LIST struList = {};
    const ST_KESTA_JSON *pstruArr = Array(b, "PowerList");
    ForEach(pstruArr, -1, [&](const ST_KESTA_JSON *e) {
        // Inserting at the head reverses the order: the last reading in PowerList is the first one
        // the callback meets.
        auto *r = NewRecord<stru_NQ_POWER_STAT_NODE>(&struList, true);
        if (r != nullptr) {
            r->Level = CmdJson_GetInt(e, "Level");
            GET_TEXT(e, "Time", r->Time);
        }
    });
    CMD_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %d arry count %u ", n->uiReqId, iCode,
            static_cast<unsigned>(Kesta_Json_GetArraySize(pstruArr)));
    stru_CMD_CALLBACKS struCb = {};
    Cmd_GetCallbacks(&struCb);
    if (struCb.pfunPowerStat != nullptr) {
        struCb.pfunPowerStat(n->uiReqId, iCode, &struList);
    }
    CmdList_FreeRecords(&struList);
}

void CmdRsp_AIBumList(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    stru_QUIL_LIST struList = {};
    ForEach(Array(b, "Datas"), -1, [&](const ST_KESTA_JSON *e) {
        // The picture list is allocated before the day, so a day never gets onto the list without
        // one.
        auto *pstruPics = static_cast<stru_QUIL_LIST *>(Quil_MallocClr(sizeof(stru_QUIL_LIST)));
        auto *d = pstruPics == nullptr ? nullptr : NewRecord<stru_NQ_AIBUM_DAY_NODE>(&struList);
        if (d == nullptr) {
            // Covers both failures: if the picture list could not be allocated this frees null,
            // which is harmless, and if the day could not be, it frees the unused head. That day
            // is skipped and the others go on.
            free(pstruPics);
            return;
        }
        // From here the day owns the picture list, and FreeAIBumDays releases it. pstruPics
        // remains valid as an alias for the loop below.
        d->pstruPictures = pstruPics;
        GET_TEXT(e, "Date", d->Date);
        const ST_KESTA_JSON *v = Kesta_Json_GetObjectItem(e, "Video");
        // FileID, the URLs and Duration in the day record describe its video, not the day as a
        // whole; they come from the nested Video object.
        GET_TEXT(v, "FileID", d->FileID);
        GET_TEXT(v, "DownloadURL", d->DownloadURL);
        GET_TEXT(v, "IConDownURL", d->IConDownURL);
        d->Duration = CmdJson_GetInt(v, "Duration");
        // This is the total the answer states, not a count of PictureList, so the two may differ
        // and the list must be walked to its end rather than by this number.
        d->PicTotalCnt = CmdJson_GetInt(e, "PicTotalCnt");
        ForEach(Array(e, "PictureList"), -1, [&](const ST_KESTA_JSON *p) {
            auto *r = NewRecord<stru_NQ_AIBUM_PIC_NODE>(pstruPics);
            if (r != nullptr) {
                GET_TEXT(p, "FileID", r->FileID);
                GET_TEXT(p, "DownloadURL", r->DownloadURL);
                GET_TEXT(p, "StartTime", r->StartTime);
            }
        });
    });
    CMD_LOG(QUIL_LOG_INFO, "reqid %u recv rsp code %u ", n->uiReqId, static_cast<unsigned>(iCode));
    PFUN_NQ_AIBumList pfun = nullptr;
    Account_GetAIBumCbs(&pfun, nullptr, nullptr);
    if (pfun != nullptr) {
        pfun(n->uiReqId, iCode, &struList);
    }
    FreeAIBumDays(&struList);
}

void CmdRsp_AIBumPicList(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    stru_QUIL_LIST struList = {};
    ForEach(Array(b, "List"), -1, [&](const ST_KESTA_JSON *p) {
        auto *r = NewRecord<stru_NQ_AIBUM_PIC_NODE>(&struList);
        if (r != nullptr) {
            GET_TEXT(p, "FileID", r->FileID);
            GET_TEXT(p, "DownloadURL", r->DownloadURL);
            GET_TEXT(p, "StartTime", r->StartTime);
        }
    });
    CMD_LOG(QUIL_LOG_INFO, "reqid %u recv rsp code %u ", n->uiReqId, static_cast<unsigned>(iCode));
    PFUN_NQ_AIBumPicList pfun = nullptr;
    // The second output is the picture list callback.
    Account_GetAIBumCbs(nullptr, &pfun, nullptr);
    if (pfun != nullptr) {
        pfun(n->uiReqId, iCode, &struList);
    }
    // The same picture record is used inside album days, but here the list is flat and its head is
    // on the stack, so the plain release is enough.
    CmdList_FreeRecords(&struList);
}

void CmdRsp_PhotoFrameList(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    stru_QUIL_LIST struList = {};
    ForEach(Array(b, "FileList"), -1, [&](const ST_KESTA_JSON *e) {
        auto *r = NewRecord<stru_NQ_PHOTO_FRAME_PIC_NODE>(&struList);
        if (r != nullptr) {
            r->FileSize = CmdJson_GetInt(e, "FileSize");
            GET_TEXT(e, "FileID", r->FileID);
            GET_TEXT(e, "FileGroupName", r->FileGroupName);
            GET_TEXT(e, "UserID", r->UserID);
            GET_TEXT(e, "UserName", r->UserName);
            GET_TEXT(e, "Time", r->Time);
            GET_TEXT(e, "DownloadURL", r->DownloadURL);
        }
    });
    CMD_LOG(QUIL_LOG_INFO, "reqid %u recv rsp code %u ", n->uiReqId, static_cast<unsigned>(iCode));
    stru_CMD_CALLBACKS struCb = {};
    Cmd_GetCallbacks(&struCb);
    if (struCb.pfunPhotoFrame != nullptr) {
        // The code comes before the list in this callback, whereas the sub-device and bind
        // callbacks take the list first.
        struCb.pfunPhotoFrame(n->uiReqId, iCode, &struList);
    }
    CmdList_FreeRecords(&struList);
}

// ---- recorders ----

void CmdRsp_NvrSubDevices(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    stru_QUIL_LIST struList = {};
    ForEach(Array(b, "Devices"), -1, [&](const ST_KESTA_JSON *e) {
        auto *r = NewRecord<stru_NQ_NVR_SUBDEV_NODE>(&struList);
        if (r != nullptr) {
            r->ChannelNum = CmdJson_GetInt(e, "ChannelNum");
            r->State = CmdJson_GetInt(e, "State");
            r->AccessProto = CmdJson_GetInt(e, "AccessProto");
            r->NeedAuth = CmdJson_GetInt(e, "NeedAuth");
            GET_TEXT(e, "DevName", r->DevName);
            GET_TEXT(e, "IP", r->IP);
            GET_TEXT(e, "Account", r->Account);
            GET_TEXT(e, "FirmwareVersion", r->FirmwareVersion);
            GET_TEXT(e, "DID", r->DID);
        }
    });
    stru_CMD_CALLBACKS struCb = {};
    Cmd_GetCallbacks(&struCb);
    if (struCb.pfunSearchNvrSubDev != nullptr) {
        // Found devices are only reported; unlike the bind answer, this one stores nothing in the
        // configuration.
        struCb.pfunSearchNvrSubDev(n->uiReqId, &struList, iCode);
    }
    CmdList_FreeRecords(&struList);
}

void CmdRsp_BindChannels(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int iCode) {
    stru_CMD_CALLBACKS struCb = {};
    Cmd_GetCallbacks(&struCb);
    // If the request as a whole failed, the body is not read and no configuration changes. The
    // callback gets a null list, so it has to check the pointer before walking it.
    if (iCode != 0) {
        if (struCb.pfunBindSubDev != nullptr) {
            struCb.pfunBindSubDev(n->uiReqId, nullptr, iCode);
        }
        return;
    }
    stru_QUIL_LIST struList = {};
    ForEach(Array(b, "Result"), -1, [&](const ST_KESTA_JSON *e) {
        auto *r = NewRecord<stru_NQ_BIND_RESULT_NODE>(&struList);
        if (r == nullptr) {
            return;
        }
        r->ChannelNum = CmdJson_GetInt(e, "ChannelNum");
        r->Code = CmdJson_GetInt(e, "Code");
        GET_TEXT(e, "SubDID", r->SubDID);
        // A channel that failed stays in the list with its code but is not configured. With
        // channel 1 at Code 0 and channel 2 at Code 5, only channel 1 is stored and queued, and
        // the callback sees both.
        if (r->Code != 0) {
            return;
        }
        char acSubDid[32];
        Quil_Snprintf(acSubDid, sizeof(acSubDid), "%s", r->SubDID);
        // The channel item is marked dirty only when the store accepted the new id, so a rejected
        // update does not flag it as changed. The steps below run in either case.
        if (CMD_STORE(pfunSetPeerChannelSubDid, n->acDid, r->ChannelNum, acSubDid) == 0) {
            Cfg_SetPeerItemDirty(n->acDid, CFG_ITEM_CHANNEL);
        }
        cfg_SetDeviceInfo(n->acDid, r->ChannelNum, Kesta_Json_GetObjectItem(e, "DeviceInfo"));
        // Queued after the sub-device id and device info have been set, so keep this order. The
        // result is only logged; a failure here does not alter the code reported for the channel.
        int iRet = cfg_AddLoadConfigTask(n->acDid, r->ChannelNum, 0, -1);
        Quil_LogPrintf(__func__, __LINE__, "nvr_cfg", QUIL_LOG_INFO, "Add Task[%s-%d-%x] ret: %d", n->acDid,
                       r->ChannelNum, 0u, iRet);
    });
    if (struCb.pfunBindSubDev != nullptr) {
        // The overall code can only be 0 at this point, since other values returned earlier.
        // Failures of single channels are found in each record's Code.
        struCb.pfunBindSubDev(n->uiReqId, &struList, 0);
    }
    CmdList_FreeRecords(&struList);
}

// ---- AI lists for the account side ----

void CmdRsp_AiLabels(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int /*iCode*/) {
    stru_QUIL_LIST struList = {};
    ForEach(Array(b, "Labels"), -1, [&](const ST_KESTA_JSON *e) {
        auto *r = NewRecord<stru_CMD_AI_LABEL_NODE>(&struList);
        if (r != nullptr) {
            GET_TEXT(e, "LabelID", r->acLabelID);
            GET_TEXT(e, "LabelName", r->acLabelName);
            GET_TEXT(e, "UserId", r->acUserId);
            GET_TEXT(e, "WBList", r->acWBList);
            r->iPicType = CmdJson_GetInt(e, "PicType");
            r->iCapaCity = CmdJson_GetInt(e, "CapaCity");
        }
    });
    // Labels go to the AI info hook without the answer code; if no module is registered, they are
    // freed at once.
    HandToListHook(AiInfoHook(), n->uiReqId, &struList);
}

void CmdRsp_AiPics(stru_CMD_REQ_NODE *n, const ST_KESTA_JSON *b, int /*iCode*/) {
    stru_QUIL_LIST struList = {};
    ForEach(Array(b, "Pics"), -1, [&](const ST_KESTA_JSON *e) {
        auto *r = NewRecord<stru_CMD_AI_PIC_NODE>(&struList);
        if (r != nullptr) {
            GET_TEXT(e, "LabelID", r->acLabelID);
            GET_TEXT(e, "DispositionID", r->acDispositionID);
        }
    });
    // Same hook as for labels but with the smaller picture record, so a receiver that casts to the
    // wrong type would read past the allocation.
    HandToListHook(AiInfoHook(), n->uiReqId, &struList);
}
