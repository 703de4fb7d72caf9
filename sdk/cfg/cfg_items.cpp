// The Device, Camera and System items: their JSON readers and writers, the item table that the loader, the writer
// and the sync share, and the protection of the secrets the item files hold.
//
// Numbers are written as JSON strings (the devices and the platform send them so), read from strings or numbers;
// a missing or unreadable integer reads as 0 unless a field says otherwise; member names match without case.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "cfg/cfg_store.h"

namespace {

// ---- small JSON helpers ----

uint32_t ReadU32(const ST_KESTA_JSON *pstruObj, const char *pcName, bool *pbOk = nullptr) {
    // The flag behind pbOk separates a member that holds a real 0 from one that is missing or
    // unreadable, since the return value is 0 in both cases. Callers that need their own default,
    // such as the one for PTZMode, must look at the flag and not at the value.
    int iValue = 0;
    int iRet = Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(pstruObj, pcName), &iValue);
    if (pbOk != nullptr) {
        *pbOk = iRet == 0;
    }
    // The cast keeps the bit pattern of a negative number, so a member of -1 comes back as
    // 4294967295. Callers with signed fields cast the result to int32_t again and get -1 back,
    // which is why one reader serves both signed and unsigned fields.
    return iRet == 0 ? static_cast<uint32_t>(iValue) : 0;
}

// The value starts at 0.0 and the result of the call is not looked at, so there is no way for a
// caller to tell a missing member from a real zero. Use IsPresent first where that difference
// matters.
double ReadDouble(const ST_KESTA_JSON *pstruObj, const char *pcName) {
    double dValue = 0.0;
    Kesta_Json_GetDouble(Kesta_Json_GetObjectItem(pstruObj, pcName), &dValue);
    return dValue;
}

// Fills a fixed-size text field and leaves no trace of its former content. uiSize is the whole
// field including the terminator and must be at least 1, because uiSize - 1 is computed without a
// check and 0 would wrap to a huge length.
void ReadText(const ST_KESTA_JSON *pstruObj, const char *pcName, char *pcOut, size_t uiSize) {
    // Starting from an empty text gives strnlen a valid pointer when the member is missing or is
    // no string; the field is then cleared instead of keeping its old value.
    const char *pcText = "";
    Kesta_Json_GetString(Kesta_Json_GetObjectItem(pstruObj, pcName), &pcText);
    // The length is cut so that one byte stays free. With a field of 8 bytes and a text of 10
    // characters, 7 are copied and the memset below writes the last byte; with a text of 3
    // characters it zeroes the other 5.
    size_t uiLen = strnlen(pcText, uiSize - 1);
    memcpy(pcOut, pcText, uiLen);
    memset(pcOut + uiLen, 0, uiSize - uiLen);
}

// Presence says nothing about the value: a member that is there but can't be read as an integer
// still counts as present, and ReadU32 then gives 0. Callers use this test to keep the old field
// when the member is absent, yet still let an unreadable one reset it.
bool IsPresent(const ST_KESTA_JSON *pstruObj, const char *pcName) {
    return Kesta_Json_GetObjectItem(pstruObj, pcName) != nullptr;
}

// Each 32-bit unsigned value fits a double exactly, so nothing is lost on the way to the text, up
// to and including 4294967295.
void AddU32(ST_KESTA_JSON *pstruObj, const char *pcName, uint32_t uiValue) {
    Kesta_Json_AddItemToObject(pstruObj, pcName, Kesta_Json_CreateStrWithNum(static_cast<double>(uiValue)));
}
// Signed fields need this variant to keep their sign: -1 is handed on as -1, while AddU32 would
// turn the same bits into 4294967295.
void AddI32(ST_KESTA_JSON *pstruObj, const char *pcName, int32_t iValue) {
    Kesta_Json_AddItemToObject(pstruObj, pcName, Kesta_Json_CreateStrWithNum(static_cast<double>(iValue)));
}
void AddDoubleText(ST_KESTA_JSON *pstruObj, const char *pcName, double dValue) {
    Kesta_Json_AddItemToObject(pstruObj, pcName, Kesta_Json_CreateStrWithNum(dValue));
}
// pcText must not be NULL here, unlike in the helper of the same name in cfg_item_util.h, which
// turns NULL into an empty text. The callers in this file pass record arrays, literals or texts
// they have just checked.
void AddText(ST_KESTA_JSON *pstruObj, const char *pcName, const char *pcText) {
    Kesta_Json_AddItemToObject(pstruObj, pcName, Kesta_Json_CreateString(pcText));
}

// A new item object that begins with its Sign, or NULL without memory.
ST_KESTA_JSON *NewItem(uint32_t uiSign) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    if (o != nullptr) {
        AddU32(o, "Sign", uiSign);
    }
    return o;
}

// Takes over the tree: pstruObj is deleted whatever the print returns, so the caller must not
// touch it afterwards. The returned text belongs to the caller, who frees it with
// Kesta_Json_DePrint.
char *PrintAndFree(ST_KESTA_JSON *pstruObj) {
    char *pcText = Kesta_Json_Print(pstruObj);
    Kesta_Json_Delete(pstruObj);
    return pcText;
}

// ---- field tables of the device record ----

enum FieldKind { kU32, kU16, kText };
// What ReadFields does with a 32-bit field whose member is missing or unreadable: set it to 0,
// leave the old value, or set it to 1. Text and 16-bit fields don't look at this rule; they are
// cleared in that case.
enum Missing { kZero, kKeep, kOne };
// One JSON member tied to one place in the record. The offset and the kind together decide how raw
// memory is read and written, so the kind must match the declared type of the field: a kU32 entry
// on a 16-bit field would also overwrite its neighbour.
struct Field {
    const char *pcName;
    size_t uiOffset;
    FieldKind eKind;
    size_t uiSize;
    Missing eMissing;
};
// The JSON name is made from the name of the struct member. Renaming the struct member therefore
// changes the name in the item files and in the exchanged JSON; to keep the old JSON name after a
// rename, use DEV_U32_AS.
#define DEV_U32(name) \
    { #name, offsetof(stru_NQ_DEVICE_INFO, name), kU32, 4, kZero }
// For a field whose JSON name differs from the struct member, or whose missing member is not to be
// read as 0.
#define DEV_U32_AS(json, name, missing) \
    { json, offsetof(stru_NQ_DEVICE_INFO, name), kU32, 4, missing }
// The size comes from the declared array, so the field must be a char array and not a pointer;
// ReadText cuts to this size, and a larger array is picked up without a change here.
#define DEV_TEXT(name) \
    { #name, offsetof(stru_NQ_DEVICE_INFO, name), kText, sizeof(stru_NQ_DEVICE_INFO::name), kZero }
#define DEV_U16(name) \
    { #name, offsetof(stru_NQ_DEVICE_INFO, name), kU16, 2, kZero }

// Members of the System item, read and written in this order (the group id and the DID follow in the writer).
const Field kSystemFields[] = {DEV_TEXT(CompanyID), DEV_TEXT(AppID),      DEV_U32(AblPlatType), DEV_TEXT(AblPlatAddr),
                               DEV_U16(PqlinkPort), DEV_TEXT(PqLinkAddr), DEV_TEXT(CTEI),       DEV_TEXT(DevThirdSn)};

// Members of the Device item, in the order they are read.
const Field kDeviceFields[] = {
    DEV_U32(EncAbility),
    DEV_U32(OTAAbility),
    DEV_U32(OTAType),
    DEV_U32(WifiSetAbility),
    DEV_U32(EnergyType),
    DEV_U32(AwakeAbility),
    DEV_U32(AOVAbility),
    DEV_U32(SwitchAOVFrameRateAbility),
    DEV_U32_AS("MicVolumeAbility", MicVolumeAbility, kKeep),
    DEV_U32(SIMAbility),
    DEV_U32(OneClickShowAbility),
    DEV_U32(SdkVersion),
    DEV_U32_AS("LogCollectAbility", LogCollectAbility, kOne),
    DEV_U32(DualFrequency),
    DEV_U32(ApSetPasswd),
    DEV_U32(TimerOpenAbility),
    DEV_U32(Powersupply),
    DEV_U32(SupplyShowPowerAbility),
    DEV_U32(PowerLevel),
    DEV_U32(OsType),
    DEV_U32(OldDevFlag),
    DEV_U32(DevType),
    // The devices send these two names with a trailing space; the names without it are not theirs.
    DEV_U32_AS("AutoUpgradeFlag ", AutoUpgradeFlag, kZero),
    DEV_U32_AS("AutoUpgradeWeekDay ", AutoUpgradeWeekDay, kZero),
    DEV_U32(AutoUpgradeTime),
    DEV_U32(AwakeInterval),
    DEV_U32(MaxSessionCnt),
    DEV_U32(AliveSessionCnt),
    DEV_U32(WifiStrength),
    DEV_U32(DstUseFlag),
    DEV_U32(AutoSync),
    DEV_U32(TimeMode),
    DEV_U32(StatusLedMode),
    DEV_U32(Language),
    DEV_U32(PromptSet),
    DEV_U32(ApHasPassWd),
    DEV_U32(AOVFrameInterval),
    DEV_TEXT(DevVersion),
    DEV_TEXT(DevName),
    DEV_TEXT(DstArea),
    DEV_TEXT(Dst),
    DEV_TEXT(DevModel),
    DEV_TEXT(SSID),
    DEV_TEXT(MacAddr),
    DEV_U32(SimSlotCnt),
    DEV_U32(WorkSimSlotId),
    DEV_TEXT(IMEI),
    DEV_TEXT(OrderId),
    DEV_TEXT(ConfigMD5),
    DEV_TEXT(InitCfgMD5),
    DEV_U32(WChanID),
};

// The comparison is exact, case included, because both names come from tables in this file and not
// from received JSON. NULL means the table has no such name.
const Field *FindField(const Field *pstruTable, size_t uiCount, const char *pcName) {
    for (size_t i = 0; i < uiCount; ++i) {
        if (strcmp(pstruTable[i].pcName, pcName) == 0) {
            return &pstruTable[i];
        }
    }
    return nullptr;
}

// Walks the table and writes each field straight into the record by its offset. There is one pass
// with no rollback: fields whose members are missing are changed too, as their rule says, so a
// partial item resets most of what it leaves out and doesn't act as a patch.
void ReadFields(void *pvRecord, const Field *pstruTable, size_t uiCount, const ST_KESTA_JSON *pstruJson) {
    auto *pucBase = static_cast<uint8_t *>(pvRecord);
    for (size_t i = 0; i < uiCount; ++i) {
        const Field &f = pstruTable[i];
        if (f.eKind == kText) {
            ReadText(pstruJson, f.pcName, reinterpret_cast<char *>(pucBase + f.uiOffset), f.uiSize);
            continue;
        }
        bool bOk = false;
        uint32_t uiValue = ReadU32(pstruJson, f.pcName, &bOk);
        // A 16-bit field takes the low 16 bits of the value, and a missing member stores 0. A port
        // of 554 is kept as it is, while 65537 would be stored as 1.
        if (f.eKind == kU16) {
            *reinterpret_cast<uint16_t *>(pucBase + f.uiOffset) = static_cast<uint16_t>(uiValue);
            continue;
        }
        // The three missing rules meet here. If LogCollectAbility is absent it becomes 1, an
        // absent MicVolumeAbility keeps its old value, and an absent OTAType becomes 0. A readable
        // 0 is stored as 0 under all three rules, since bOk is then true.
        auto *puiField = reinterpret_cast<uint32_t *>(pucBase + f.uiOffset);
        if (bOk) {
            *puiField = uiValue;
        } else if (f.eMissing == kZero) {
            *puiField = 0;
        } else if (f.eMissing == kOne) {
            *puiField = 1;
        }
    }
}

// The counterpart of ReadFields for a single entry, using the same offset and kind. The missing
// rule plays no part in writing: the member is always added, also when the field is 0 or an empty
// text.
void WriteField(ST_KESTA_JSON *pstruObj, const void *pvRecord, const Field &f) {
    auto *pucBase = static_cast<const uint8_t *>(pvRecord);
    if (f.eKind == kText) {
        AddText(pstruObj, f.pcName, reinterpret_cast<const char *>(pucBase + f.uiOffset));
    } else if (f.eKind == kU16) {
        AddU32(pstruObj, f.pcName, *reinterpret_cast<const uint16_t *>(pucBase + f.uiOffset));
    } else {
        AddU32(pstruObj, f.pcName, *reinterpret_cast<const uint32_t *>(pucBase + f.uiOffset));
    }
}

// Members of the written Device item, in order; "SimSlots" and "MulMedia" are built in place.
const char *const kDeviceWriteOrder[] = {"EncAbility",
                                         "OTAAbility",
                                         "OTAType",
                                         "WifiSetAbility",
                                         "EnergyType",
                                         "AwakeAbility",
                                         "AOVAbility",
                                         "SwitchAOVFrameRateAbility",
                                         "MicVolumeAbility",
                                         "SIMAbility",
                                         "OneClickShowAbility",
                                         "LogCollectAbility",
                                         "Powersupply",
                                         "SupplyShowPowerAbility",
                                         "DualFrequency",
                                         "ApSetPasswd",
                                         "TimerOpenAbility",
                                         "PowerLevel",
                                         "SdkVersion",
                                         "DevVersion",
                                         "OldDevFlag",
                                         "DevName",
                                         "OsType",
                                         "DevType",
                                         "AwakeInterval",
                                         "MaxSessionCnt",
                                         "AliveSessionCnt",
                                         "WifiStrength",
                                         "AutoSync",
                                         "DevModel",
                                         "SSID",
                                         "MacAddr",
                                         "DstArea",
                                         "Dst",
                                         "DstUseFlag",
                                         "TimeMode",
                                         "StatusLedMode",
                                         "SimSlotCnt",
                                         "WorkSimSlotId",
                                         "IMEI",
                                         "Language",
                                         "PromptSet",
                                         "ApHasPassWd",
                                         "AOVFrameInterval",
                                         "SimSlots",
                                         "MulMedia",
                                         "OrderId",
                                         "ConfigMD5",
                                         "InitCfgMD5",
                                         "WChanID"};

// The slot id is the key, so reading an item again updates the known slots in place and doesn't
// add them twice. The node belongs to the device's list. A NULL return means there was no memory,
// and callers then skip that slot.
stru_NQ_SIMSLOT_NODE *FindOrAddSimSlot(stru_NQ_DEVICE_INFO *pstruDev, int32_t iId) {
    stru_QUIL_LIST_ITER struIter;
    for (auto *p = static_cast<stru_NQ_SIMSLOT_NODE *>(Quil_ListLoopHead(&pstruDev->struSimSlotList, &struIter));
         p != nullptr;
         p = static_cast<stru_NQ_SIMSLOT_NODE *>(Quil_ListLoopNext(&pstruDev->struSimSlotList, &struIter))) {
        if (p->SimSlotId == iId) {
            return p;
        }
    }
    // The zeroed memory matters: the new node is linked with just its id set, and both texts are
    // empty until the caller fills them.
    auto *p = static_cast<stru_NQ_SIMSLOT_NODE *>(calloc(1, sizeof(stru_NQ_SIMSLOT_NODE)));
    if (p != nullptr) {
        p->SimSlotId = iId;
        Quil_list_NodeInit(&p->struNode, p);
        // Orders the writes to the new node before the writes that link it, so another thread that
        // comes to the node through the list doesn't see it without its id. Keep the id and the
        // link setup above this line.
        __atomic_thread_fence(__ATOMIC_RELEASE);
        Quil_List_NodeAddTail(&pstruDev->struSimSlotList, &p->struNode);
    }
    return p;
}

// Builds the Device item by following kDeviceWriteOrder and looking up each name in kDeviceFields,
// so the read order and the write order can differ. bProtect picks how the two media secrets are
// written: protected for the item file, clear otherwise. Returns NULL when no object could be made
// or a secret could not be protected.
char *BuildDevice(const stru_NQ_DEVICE_INFO *pstruDev, uint32_t uiSign, bool bProtect) {
    ST_KESTA_JSON *pstruObj = NewItem(uiSign);
    if (pstruObj == nullptr) {
        return nullptr;
    }
    const size_t uiCount = sizeof(kDeviceFields) / sizeof(kDeviceFields[0]);
    for (const char *pcName : kDeviceWriteOrder) {
        if (strcmp(pcName, "SimSlots") == 0) {
            ST_KESTA_JSON *pstruArr = Kesta_Json_CreateArray();
            stru_QUIL_LIST_ITER struIter;
            // The list functions take a non-const list, so the const of the record is cast away
            // for the walk; nothing in this loop changes a node.
            auto *pstruList = const_cast<stru_QUIL_LIST *>(&pstruDev->struSimSlotList);
            for (auto *p = static_cast<stru_NQ_SIMSLOT_NODE *>(Quil_ListLoopHead(pstruList, &struIter)); p != nullptr;
                 p = static_cast<stru_NQ_SIMSLOT_NODE *>(Quil_ListLoopNext(pstruList, &struIter))) {
                ST_KESTA_JSON *pstruSim = Kesta_Json_CreateObject();
                AddText(pstruSim, "ICCID", p->ICCID);
                AddText(pstruSim, "IMSI", p->IMSI);
                AddI32(pstruSim, "SimSlotId", p->SimSlotId);
                Kesta_Json_AddItemToArray(pstruArr, pstruSim);
            }
            Kesta_Json_AddItemToObject(pstruObj, "SimSlots", pstruArr);
        } else if (strcmp(pcName, "MulMedia") == 0) {
            const stru_NQ_MULTIMEDIA_ADDR_INF *pstruMedia = &pstruDev->struMulMedia;
            ST_KESTA_JSON *pstruMm = Kesta_Json_CreateObject();
            AddU32(pstruMm, "Port", pstruMedia->MediaPort);
            AddText(pstruMm, "Ipv4", pstruMedia->MediaIP);
            AddText(pstruMm, "ReSource", pstruMedia->ResourceID);
            AddI32(pstruMm, "EncType", pstruMedia->EncType);
            if (bProtect) {
                // If either secret can't be protected the whole item is given up, so that the file
                // text holds neither a clear secret nor an item that silently lost one. pstruMm is
                // not yet part of pstruObj at this point, hence both are deleted; once it has been
                // added, deleting the parent alone must do.
                if (CfgSecret_AddProtected(pstruMm, "EncKey", pstruMedia->EncKey) != 0 ||
                    CfgSecret_AddProtected(pstruMm, "EncLv", pstruMedia->EncLoad) != 0) {
                    Kesta_Json_Delete(pstruMm);
                    Kesta_Json_Delete(pstruObj);
                    return nullptr;
                }
            } else {
                AddText(pstruMm, "EncKey", pstruMedia->EncKey);
                AddText(pstruMm, "EncLv", pstruMedia->EncLoad);
            }
            Kesta_Json_AddItemToObject(pstruObj, "MulMedia", pstruMm);
        } else if (const Field *f = FindField(kDeviceFields, uiCount, pcName)) {
            // A name in the write order with no entry in kDeviceFields ends up nowhere: FindField
            // gives NULL and the member is left out without a message. A new field therefore needs
            // both its table entry and its name in the order list, spelled alike.
            WriteField(pstruObj, pstruDev, *f);
        }
    }
    return PrintAndFree(pstruObj);
}

// ---- camera helpers ----

struct CamU32 {
    const char *pcName;
    // Must be the offset of a 32-bit member, since CamField reads and writes four bytes there.
    size_t uiOffset;
};
// As with the device macros, the JSON name is the struct member's name, spelling included. Odd
// spellings such as PIPAblity or Volumn are part of the exchanged JSON and can't be corrected in
// the struct alone.
#define CAM(name) \
    { #name, offsetof(stru_CFG_CAMERA_NODE, name) }

// Gives a reference into the node at the offset, so the loops over the camera tables can assign
// through it. There is no check on the offset; take it from a CAM entry. The const overload below
// returns a copy for the writer.
uint32_t &CamField(stru_CFG_CAMERA_NODE *c, size_t uiOffset) {
    return *reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(c) + uiOffset);
}
uint32_t CamField(const stru_CFG_CAMERA_NODE *c, size_t uiOffset) {
    return *reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(c) + uiOffset);
}

const CamU32 kCamAbilities[] = {
    CAM(StreamCount),    CAM(PIPAblity),        CAM(VoicePlayAbility), CAM(MicroPhoneAbility),  CAM(OSDSetAbility),
    CAM(IRRedAbility),   CAM(InversionAbility), CAM(MirrorAbility),    CAM(AntiFlickerAbility), CAM(PrivacyMaskAbility),
    CAM(StorageAbility), CAM(WDRAbility),       CAM(HDRAbility),       CAM(RingToneSetAbility), CAM(RingToneDecAbility),
    CAM(HumanRgnAblity), CAM(FullColorMode)};
const CamU32 kCamStatus[] = {CAM(MicroPhoneStatus), CAM(CamStatus),    CAM(InversionType), CAM(MirrorType),
                             CAM(IRRedMode),        CAM(ScanFrequery), CAM(StorageStatus), CAM(Volumn),
                             CAM(WDRMode),          CAM(HDRMode),      CAM(OSDPosition),   CAM(OSDCustomSwitch),
                             CAM(OSDCommonSwitch)};

// Reads the sensor values and then brings the lens list in line with the item: mark all known
// lenses unused, then mark each lens in the item as used again, adding new ones. Lenses that left
// the item stay in the list as unused nodes, which BuildCamera skips, so no node is freed while
// something may point to it.
void ReadSensor(stru_CFG_CAMERA_NODE *c, const ST_KESTA_JSON *pstruSensor) {
    c->CurrentLenID = static_cast<uint16_t>(ReadU32(pstruSensor, "CurrentLenID"));
    c->AutoFlag = static_cast<uint16_t>(ReadU32(pstruSensor, "AutoFlag"));
    c->DefaultLenId = static_cast<uint16_t>(ReadU32(pstruSensor, "DefaultLenId"));
    c->MaxLenCount = static_cast<uint16_t>(ReadU32(pstruSensor, "MaxLenCount"));
    c->RectifyAbility = static_cast<int32_t>(ReadU32(pstruSensor, "RectifyAbility"));
    c->ZoomAbility = static_cast<int32_t>(ReadU32(pstruSensor, "ZoomAbility"));
    c->CombineFlag = static_cast<int32_t>(ReadU32(pstruSensor, "CombineFlag"));
    c->CurZoomValue = ReadDouble(pstruSensor, "CurZoomValue");
    stru_QUIL_LIST_ITER struIter;
    for (auto *l = static_cast<stru_CFG_LENS_NODE *>(Quil_ListLoopHead(&c->struLensList, &struIter)); l != nullptr;
         l = static_cast<stru_CFG_LENS_NODE *>(Quil_ListLoopNext(&c->struLensList, &struIter))) {
        l->uiUsed = 0;
    }
    const ST_KESTA_JSON *pstruLens = Kesta_Json_GetObjectItem(pstruSensor, "Lens");
    int iCount = Kesta_Json_GetType(pstruLens) == KESTA_JSON_ARRAY ? Kesta_Json_GetArraySize(pstruLens) : 0;
    for (int i = 0; i < iCount; ++i) {
        const ST_KESTA_JSON *e = Kesta_Json_GetArrayItem(pstruLens, i);
        int32_t iLenId = static_cast<int32_t>(ReadU32(e, "LenID"));
        stru_CFG_LENS_NODE *l = nullptr;
        // The search takes unused nodes too, so a lens that comes back gets its old node again. If
        // two elements carry the same LenID, the second finds the node of the first and overwrites
        // it.
        for (auto *q = static_cast<stru_CFG_LENS_NODE *>(Quil_ListLoopHead(&c->struLensList, &struIter)); q != nullptr;
             q = static_cast<stru_CFG_LENS_NODE *>(Quil_ListLoopNext(&c->struLensList, &struIter))) {
            if (q->LenID == iLenId) {
                l = q;
                break;
            }
        }
        bool bNew = l == nullptr;
        if (bNew) {
            l = static_cast<stru_CFG_LENS_NODE *>(calloc(1, sizeof(stru_CFG_LENS_NODE)));
            // Without memory just this lens is skipped. It still counts in iCount, which is the
            // size of the array and not the number of lenses stored.
            if (l == nullptr) {
                continue;
            }
            Quil_list_NodeInit(&l->struNode, l);
            l->LenID = iLenId;
        }
        l->LensType = static_cast<int32_t>(ReadU32(e, "LensType"));
        l->LenFocalLenth = ReadDouble(e, "LenFocalLenth");
        l->MaxLenFocalLenth = ReadDouble(e, "MaxLenFocalLenth");
        l->MinLenFocalLenth = ReadDouble(e, "MinLenFocalLenth");
        // When the item gives no zoom ability, one is derived from the lenses: a single lens with
        // a range is enough. With MinLenFocalLenth 2.8 and MaxLenFocalLenth 12, ZoomAbility goes
        // from 0 to 1; with both at 4 it stays 0. A nonzero value from the item is left alone.
        if (c->ZoomAbility == 0 && l->MaxLenFocalLenth > l->MinLenFocalLenth) {
            c->ZoomAbility = 1;
        }
        ReadText(e, "LenName", l->LenName, sizeof(l->LenName));
        l->uiUsed = 1;
        // A new lens is linked after all its fields and uiUsed are set, with the fence between, so
        // a walk of the list doesn't meet a half-filled lens. A known lens is already in the list
        // and is changed in place.
        if (bNew) {
            __atomic_thread_fence(__ATOMIC_RELEASE);
            Quil_List_NodeAddTail(&c->struLensList, &l->struNode);
        }
    }
    // This must come after the loop, because a lens with a zoom range goes first. Two lenses with
    // fixed focal lengths leave ZoomAbility at 0 and get 4 here; if one of the two has a range,
    // the value is already 1 and stays.
    if (c->ZoomAbility == 0 && iCount == 2) {
        c->ZoomAbility = 4;
    }
}

// The stream id is passed in and not read here, because the single AudioParam form is filed under
// stream 0 whatever it contains. When no node can be had, the entry is dropped and the rest of the
// camera is still read.
void ReadAudio(stru_CFG_CAMERA_NODE *c, const ST_KESTA_JSON *e, int32_t iStreamId) {
    ST_NQ_AUDIO_NODE *a = Cfg_FindOrCreatStreamNode(c, iStreamId);
    if (a == nullptr) {
        return;
    }
    a->EncType = ReadU32(e, "EncType");
    a->SampleRate = ReadU32(e, "SampleRate");
    a->Channel = ReadU32(e, "Channel");
    a->Depth = ReadU32(e, "Depth");
}

// Replaces the whole set of regions in two phases: all regions are first gathered from the JSON
// into local memory, and only then are the old ones cleared and the new ones set. A missing or
// empty PrivacyList still reaches the clear call, so it means that there are no regions.
void ReadPrivacy(stru_CFG_CAMERA_NODE *c, const ST_KESTA_JSON *pstruList) {
    struct Region {
        uint32_t uiId;
        std::vector<stru_CFG_POINT> points;
    };
    std::vector<Region> regions;
    int iCount = Kesta_Json_GetType(pstruList) == KESTA_JSON_ARRAY ? Kesta_Json_GetArraySize(pstruList) : 0;
    for (int i = 0; i < iCount; ++i) {
        const ST_KESTA_JSON *e = Kesta_Json_GetArrayItem(pstruList, i);
        Region r{ReadU32(e, "RegionID"), {}};
        const ST_KESTA_JSON *pstruPts = Kesta_Json_GetObjectItem(e, "RegionPoints");
        int iPts = Kesta_Json_GetType(pstruPts) == KESTA_JSON_ARRAY ? Kesta_Json_GetArraySize(pstruPts) : 0;
        for (int j = 0; j < iPts; ++j) {
            const ST_KESTA_JSON *p = Kesta_Json_GetArrayItem(pstruPts, j);
            r.points.push_back({ReadDouble(p, "x"), ReadDouble(p, "y")});
        }
        regions.push_back(std::move(r));
    }
    Cfg_ClearPrivacyRegions(c);
    for (const Region &r : regions) {
        // A region without points is passed on with a count of 0, and its data pointer may then be
        // NULL; the count decides, not the pointer.
        Cfg_SetPrivacyRegion(c, r.uiId, r.points.data(), static_cast<uint32_t>(r.points.size()));
    }
}

// Updates streams by their StreamID. Unlike the privacy list, nothing is cleared first, so a
// stream that the item doesn't mention keeps its values.
void ReadStreamers(stru_CFG_CAMERA_NODE *c, const ST_KESTA_JSON *pstruList) {
    int iCount = Kesta_Json_GetType(pstruList) == KESTA_JSON_ARRAY ? Kesta_Json_GetArraySize(pstruList) : 0;
    for (int i = 0; i < iCount; ++i) {
        const ST_KESTA_JSON *e = Kesta_Json_GetArrayItem(pstruList, i);
        stru_NQ_STREAM_NODE *s = Cfg_FindOrCreatStreamerNode(c, static_cast<int32_t>(ReadU32(e, "StreamID")));
        if (s == nullptr) {
            continue;
        }
        s->ResolutionAbility = ReadU32(e, "ResolutionAbility");
        bool bOk = false;
        s->EncAbility = ReadU32(e, "EncAbility", &bOk);
        // The ability can come under either of two names. The second is tried when EncAbility is
        // missing or unreadable; an EncAbility that reads as 0 counts as given and isn't replaced.
        if (!bOk) {
            s->EncAbility = ReadU32(e, "VideoEncAbility");
        }
        s->HideFlag = static_cast<int32_t>(ReadU32(e, "HideFlag"));
        s->Resolution = ReadU32(e, "Resolution");
        s->Width = ReadU32(e, "Width");
        s->Height = ReadU32(e, "Height");
        s->EncType = ReadU32(e, "EncType");
        s->SmartEncFlag = ReadU32(e, "SmartEncFlag");
        s->Quality = ReadU32(e, "Quality");
        s->FrameRate = ReadU32(e, "FrameRate");
        s->BiteRate = ReadU32(e, "BiteRate");
        s->RateType = ReadU32(e, "RateType");
        s->FrameInterval = ReadU32(e, "FrameInterval");
        // The two groups below are optional as a whole: without the object the old values stay,
        // but within a given object a missing member resets its field to 0. BuildCamera leaves
        // both out when no lens has a type, and this reader then leaves the stored values as they
        // are.
        if (const ST_KESTA_JSON *pstruCircle = Kesta_Json_GetObjectItem(e, "Circle")) {
            s->Angle = ReadDouble(pstruCircle, "Angle");
            s->Radius = static_cast<int32_t>(ReadU32(pstruCircle, "Radius"));
            s->C1X = static_cast<int32_t>(ReadU32(pstruCircle, "C1X"));
            s->C1Y = static_cast<int32_t>(ReadU32(pstruCircle, "C1Y"));
            s->C2X = static_cast<int32_t>(ReadU32(pstruCircle, "C2X"));
            s->C2Y = static_cast<int32_t>(ReadU32(pstruCircle, "C2Y"));
        }
        if (const ST_KESTA_JSON *pstruDist = Kesta_Json_GetObjectItem(e, "Distortion")) {
            s->Fx = ReadDouble(pstruDist, "Fx");
            s->Fy = ReadDouble(pstruDist, "Fy");
            s->Fa = ReadDouble(pstruDist, "Fa");
            s->Fb = ReadDouble(pstruDist, "Fb");
            s->Scale = ReadDouble(pstruDist, "Scale");
        }
    }
}

// Reads one camera's members; returns its SupportPtz.
uint32_t ReadCamera(stru_CFG_CAMERA_NODE *c, const ST_KESTA_JSON *e) {
    for (const CamU32 &f : kCamAbilities) {
        CamField(c, f.uiOffset) = ReadU32(e, f.pcName);
    }
    bool bOk = false;
    // A missing or unreadable OSDAblity counts as 1, so this member is kept out of kCamAbilities,
    // where it would be read as 0. An explicit 0 is kept.
    uint32_t uiOsd = ReadU32(e, "OSDAblity", &bOk);
    c->OSDAblity = bOk ? uiOsd : 1;
    if (IsPresent(e, "PositionAbility")) {
        c->PositionAbility = ReadU32(e, "PositionAbility");
    }
    // An absent SupportPtz keeps the value of an earlier read. The function returns the field and
    // not the member, so the kept value also enters the sum in Cfg_ParseCameraJsonObject.
    if (IsPresent(e, "SupportPtz")) {
        c->SupportPtz = ReadU32(e, "SupportPtz");
    }
    uint32_t uiMode = ReadU32(e, "PTZMode", &bOk);
    c->PTZMode = bOk ? uiMode : 3;
    ReadSensor(c, Kesta_Json_GetObjectItem(e, "Sensor"));
    for (const CamU32 &f : kCamStatus) {
        CamField(c, f.uiOffset) = ReadU32(e, f.pcName);
    }
    ReadText(e, "OSDName", c->OSDName, sizeof(c->OSDName));
    if (IsPresent(e, "PlayMode")) {
        c->PlayMode = ReadU32(e, "PlayMode");
    }
    // Zero stands for not set, whether it was stored before or came with the item, and is replaced
    // by a default: 3 when HumanRgnAblity is 1, else 1. HumanRgnAblity is read by the first loop
    // of this function, so that loop has to run before this step.
    if (c->PlayMode == 0) {
        c->PlayMode = c->HumanRgnAblity == 1 ? 3 : 1;
    }
    const ST_KESTA_JSON *pstruAudio = Kesta_Json_GetObjectItem(e, "AudioList");
    // The list form wins over the single AudioParam form. An AudioList that is an empty array also
    // counts as the list form, so AudioParam is then not looked at.
    if (Kesta_Json_GetType(pstruAudio) == KESTA_JSON_ARRAY) {
        for (int i = 0; i < Kesta_Json_GetArraySize(pstruAudio); ++i) {
            const ST_KESTA_JSON *a = Kesta_Json_GetArrayItem(pstruAudio, i);
            ReadAudio(c, a, static_cast<int32_t>(ReadU32(a, "StreamID")));
        }
    } else if (const ST_KESTA_JSON *pstruParam = Kesta_Json_GetObjectItem(e, "AudioParam")) {
        ReadAudio(c, pstruParam, 0);
    }
    ReadPrivacy(c, Kesta_Json_GetObjectItem(e, "PrivacyList"));
    ReadStreamers(c, Kesta_Json_GetObjectItem(e, "Streamers"));
    return c->SupportPtz;
}

template <typename T>
T *ListFirst(const stru_QUIL_LIST *pstruList, stru_QUIL_LIST_ITER *pstruIter) {
    return static_cast<T *>(Quil_ListLoopHead(const_cast<stru_QUIL_LIST *>(pstruList), pstruIter));
}
template <typename T>
T *ListNext(const stru_QUIL_LIST *pstruList, stru_QUIL_LIST_ITER *pstruIter) {
    return static_cast<T *>(Quil_ListLoopNext(const_cast<stru_QUIL_LIST *>(pstruList), pstruIter));
}
// Expands to two statements, the iterator and the loop, so it can't be the braceless body of an if
// or of another loop. The iterator is named after the loop variable and lives in the enclosing
// scope: two loops in the same block need different variable names, as with l, a, r and s in
// BuildCamera.
#define ITEM_FOR_EACH(T, p, list) \
    stru_QUIL_LIST_ITER it_##p;   \
    for (T *p = ListFirst<T>((list), &it_##p); p != nullptr; p = ListNext<T>((list), &it_##p))

// Builds one element of CamList, which the caller then owns. The sensor, audio, privacy and stream
// parts are separate trees that are hung into the object once they are complete. Lenses, audio
// entries, regions and points whose uiUsed is 0 are skipped.
ST_KESTA_JSON *BuildCamera(const stru_CFG_CAMERA_NODE *c) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    AddI32(o, "CamId", c->CamId);
    // The names here and the entries of kAll are matched by index alone. Adding, removing or
    // moving one needs the same change at the same place in the other, or values are written under
    // the wrong names.
    const char *const kFirst[] = {"StreamCount",    "PIPAblity",    "VoicePlayAbility", "MicroPhoneAbility",
                                  "OSDSetAbility",  "IRRedAbility", "InversionAbility", "MirrorAbility",
                                  "StorageAbility", "WDRAbility",   "HDRAbility",       "FullColorMode",
                                  "HumanRgnAblity", "OSDAblity"};
    const CamU32 kAll[] = {CAM(StreamCount),    CAM(PIPAblity),    CAM(VoicePlayAbility), CAM(MicroPhoneAbility),
                           CAM(OSDSetAbility),  CAM(IRRedAbility), CAM(InversionAbility), CAM(MirrorAbility),
                           CAM(StorageAbility), CAM(WDRAbility),   CAM(HDRAbility),       CAM(FullColorMode),
                           CAM(HumanRgnAblity), CAM(OSDAblity)};
    for (size_t i = 0; i < sizeof(kFirst) / sizeof(kFirst[0]); ++i) {
        AddU32(o, kFirst[i], CamField(c, kAll[i].uiOffset));
    }
    // These three are left out when 0, and ReadCamera treats their absence differently:
    // PositionAbility and SupportPtz then keep what the node holds, while an absent PTZMode is
    // read as 3.
    if (c->PositionAbility != 0) AddU32(o, "PositionAbility", c->PositionAbility);
    if (c->SupportPtz != 0) AddU32(o, "SupportPtz", c->SupportPtz);
    if (c->PTZMode != 0) AddU32(o, "PTZMode", c->PTZMode);
    AddU32(o, "AntiFlickerAbility", c->AntiFlickerAbility);
    AddU32(o, "PrivacyMaskAbility", c->PrivacyMaskAbility);
    AddText(o, "OSDName", c->OSDName);
    AddU32(o, "OSDPosition", c->OSDPosition);
    AddU32(o, "OSDCustomSwitch", c->OSDCustomSwitch);
    AddU32(o, "OSDCommonSwitch", c->OSDCommonSwitch);

    ST_KESTA_JSON *pstruSensor = Kesta_Json_CreateObject();
    AddU32(pstruSensor, "MaxLenCount", c->MaxLenCount);
    AddU32(pstruSensor, "CurrentLenID", c->CurrentLenID);
    AddU32(pstruSensor, "AutoFlag", c->AutoFlag);
    AddU32(pstruSensor, "DefaultLenId", c->DefaultLenId);
    AddI32(pstruSensor, "RectifyAbility", c->RectifyAbility);
    AddI32(pstruSensor, "ZoomAbility", c->ZoomAbility);
    // The only two JSON numbers of the file: the devices send these as numbers.
    Kesta_Json_AddItemToObject(pstruSensor, "CurZoomValue", Kesta_Json_CreateNumber(c->CurZoomValue));
    Kesta_Json_AddItemToObject(pstruSensor, "CombineFlag", Kesta_Json_CreateNumber(c->CombineFlag));
    ST_KESTA_JSON *pstruLens = Kesta_Json_CreateArray();
    bool bLensType = false;
    ITEM_FOR_EACH(stru_CFG_LENS_NODE, l, &c->struLensList) {
        if (l->uiUsed == 0) continue;
        // Remembers whether any lens in use has a nonzero LensType; the stream loop further down
        // needs the answer, so the lenses have to be written before the streams.
        bLensType = bLensType || l->LensType != 0;
        ST_KESTA_JSON *e = Kesta_Json_CreateObject();
        AddI32(e, "LenID", l->LenID);
        AddText(e, "LenName", l->LenName);
        AddI32(e, "LensType", l->LensType);
        AddDoubleText(e, "LenFocalLenth", l->LenFocalLenth);
        AddDoubleText(e, "MinLenFocalLenth", l->MinLenFocalLenth);
        AddDoubleText(e, "MaxLenFocalLenth", l->MaxLenFocalLenth);
        Kesta_Json_AddItemToArray(pstruLens, e);
    }
    Kesta_Json_AddItemToObject(pstruSensor, "Lens", pstruLens);
    Kesta_Json_AddItemToObject(o, "Sensor", pstruSensor);

    // Again two arrays matched by index, this time with kStatusFields. PlayMode and the two ring
    // tone abilities are written with this group although the reader takes them from elsewhere; as
    // members are looked up by name, the place in the object doesn't matter to it.
    const char *const kStatus[] = {"MicroPhoneStatus",  "CamStatus",    "InversionType", "MirrorType",
                                   "IRRedMode",         "ScanFrequery", "StorageStatus", "Volumn",
                                   "WDRMode",           "HDRMode",      "PlayMode",      "RingToneSetAbility",
                                   "RingToneDecAbility"};
    const CamU32 kStatusFields[] = {CAM(MicroPhoneStatus),  CAM(CamStatus), CAM(InversionType),
                                    CAM(MirrorType),        CAM(IRRedMode), CAM(ScanFrequery),
                                    CAM(StorageStatus),     CAM(Volumn),    CAM(WDRMode),
                                    CAM(HDRMode),           CAM(PlayMode),  CAM(RingToneSetAbility),
                                    CAM(RingToneDecAbility)};
    for (size_t i = 0; i < sizeof(kStatus) / sizeof(kStatus[0]); ++i) {
        AddU32(o, kStatus[i], CamField(c, kStatusFields[i].uiOffset));
    }

    ST_KESTA_JSON *pstruAudio = Kesta_Json_CreateArray();
    ITEM_FOR_EACH(ST_NQ_AUDIO_NODE, a, &c->struAudioList) {
        if (a->uiUsed == 0) continue;
        ST_KESTA_JSON *e = Kesta_Json_CreateObject();
        AddI32(e, "StreamID", a->StreamID);
        AddU32(e, "EncType", a->EncType);
        AddU32(e, "SampleRate", a->SampleRate);
        AddU32(e, "Channel", a->Channel);
        AddU32(e, "Depth", a->Depth);
        Kesta_Json_AddItemToArray(pstruAudio, e);
    }
    Kesta_Json_AddItemToObject(o, "AudioList", pstruAudio);

    ST_KESTA_JSON *pstruPrivacy = Kesta_Json_CreateArray();
    ITEM_FOR_EACH(stru_CFG_PRIVACY_REGION_NODE, r, &c->struPrivacyList) {
        if (r->uiUsed == 0) continue;
        ST_KESTA_JSON *e = Kesta_Json_CreateObject();
        AddU32(e, "RegionID", r->RegionID);
        ST_KESTA_JSON *pstruPts = Kesta_Json_CreateArray();
        ITEM_FOR_EACH(stru_CFG_PRIVACY_POINT_NODE, p, &r->struPointList) {
            if (p->uiUsed == 0) continue;
            ST_KESTA_JSON *pt = Kesta_Json_CreateObject();
            AddDoubleText(pt, "x", p->x);
            AddDoubleText(pt, "y", p->y);
            Kesta_Json_AddItemToArray(pstruPts, pt);
        }
        Kesta_Json_AddItemToObject(e, "RegionPoints", pstruPts);
        Kesta_Json_AddItemToArray(pstruPrivacy, e);
    }
    Kesta_Json_AddItemToObject(o, "PrivacyList", pstruPrivacy);

    ST_KESTA_JSON *pstruStreams = Kesta_Json_CreateArray();
    ITEM_FOR_EACH(stru_NQ_STREAM_NODE, s, &c->struStreamerList) {
        ST_KESTA_JSON *e = Kesta_Json_CreateObject();
        AddU32(e, "ResolutionAbility", s->ResolutionAbility);
        AddU32(e, "EncAbility", s->EncAbility);
        AddI32(e, "HideFlag", s->HideFlag);
        AddI32(e, "StreamID", s->StreamID);
        AddU32(e, "Resolution", s->Resolution);
        AddU32(e, "Width", s->Width);
        AddU32(e, "Height", s->Height);
        AddU32(e, "EncType", s->EncType);
        AddU32(e, "SmartEncFlag", s->SmartEncFlag);
        AddU32(e, "Quality", s->Quality);
        AddU32(e, "FrameRate", s->FrameRate);
        AddU32(e, "BiteRate", s->BiteRate);
        AddU32(e, "RateType", s->RateType);
        AddU32(e, "FrameInterval", s->FrameInterval);
        // The circle and distortion values are written for all streams of the camera or for none,
        // depending on the lenses. One lens with LensType 1 among several of type 0 is enough to
        // add both objects to each stream.
        if (bLensType) {
            ST_KESTA_JSON *pstruCircle = Kesta_Json_CreateObject();
            AddI32(pstruCircle, "Radius", s->Radius);
            AddDoubleText(pstruCircle, "Angle", s->Angle);
            AddI32(pstruCircle, "C1X", s->C1X);
            AddI32(pstruCircle, "C1Y", s->C1Y);
            AddI32(pstruCircle, "C2X", s->C2X);
            AddI32(pstruCircle, "C2Y", s->C2Y);
            Kesta_Json_AddItemToObject(e, "Circle", pstruCircle);
            ST_KESTA_JSON *pstruDist = Kesta_Json_CreateObject();
            AddDoubleText(pstruDist, "Fx", s->Fx);
            AddDoubleText(pstruDist, "Fy", s->Fy);
            AddDoubleText(pstruDist, "Fa", s->Fa);
            AddDoubleText(pstruDist, "Fb", s->Fb);
            AddDoubleText(pstruDist, "Scale", s->Scale);
            Kesta_Json_AddItemToObject(e, "Distortion", pstruDist);
        }
        Kesta_Json_AddItemToArray(pstruStreams, e);
    }
    Kesta_Json_AddItemToObject(o, "Streamers", pstruStreams);
    return o;
}

// ---- rows of the three items ----

int ReadDeviceRow(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *j) {
    // The row functions adapt the typed readers and writers to the common shape that the table
    // needs: each picks its part of the peer node and the Sign slot of its item.
    return Cfg_ParseDeviceJsonObject(&n->struDevInfo, &n->auiSign[CFG_SIGN_DEVICE], j);
}
char *WriteDeviceRow(const stru_CFG_PEERDEV_NODE *n) {
    // Uses the builder for files, so the media secrets leave here protected. Cfg_BuildDeviceJson
    // has the same shape but would put them into the file in the clear.
    return CfgItems_BuildDeviceFileJson(&n->struDevInfo, n->auiSign[CFG_SIGN_DEVICE]);
}
int ReadCameraRow(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *j) {
    return Cfg_ParseCameraJsonObject(&n->struCamInfo, &n->auiSign[CFG_SIGN_CAMERA], j);
}
char *WriteCameraRow(const stru_CFG_PEERDEV_NODE *n) {
    return Cfg_BuildCameraJson(&n->struCamInfo, n->auiSign[CFG_SIGN_CAMERA]);
}
int ReadSystemRow(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *j) {
    // System and Device fill different members of the same struDevInfo but keep separate Sign
    // slots, so a new System item doesn't change the Sign of the Device item.
    return Cfg_ParseSystemJsonObject(&n->struDevInfo, &n->auiSign[CFG_SIGN_SYSTEM], j);
}
char *WriteSystemRow(const stru_CFG_PEERDEV_NODE *n) {
    return Cfg_BuildSystemJson(&n->struDevInfo, n->auiSign[CFG_SIGN_SYSTEM]);
}

// In the writer's order. The loader reads the rows marked iLoad in this order too.
stru_CFG_ITEM_ROW g_astruRows[] = {
    {CFG_BIT_SYSTEM, "System", "companycfg.db", "systemInf: %s", nullptr, CFG_DIRTY_SYSTEM, CFG_SIGN_SYSTEM, 1, 0,
     ReadSystemRow, WriteSystemRow},
    {CFG_BIT_DEVICE, "Device", "devcfg.db", "devinfo: %s", "peerid %s dev cfg %s", CFG_DIRTY_DEVICE, CFG_SIGN_DEVICE, 1,
     1, ReadDeviceRow, WriteDeviceRow},
    {CFG_BIT_CAMERA, "Camera", "camercfg.db", "cameraInf: %s", "peerid %s caminf cfg %s", CFG_DIRTY_CAMERA,
     CFG_SIGN_CAMERA, 1, 0, ReadCameraRow, WriteCameraRow},
    {CFG_BIT_INAIIOT, "InAIIoT", "iniotcfg.db", "inIotInf: %s", "peerid %s iots cfg %s", CFG_DIRTY_INAIIOT,
     CFG_SIGN_INAIIOT, 1, 0, nullptr, nullptr},
    {CFG_BIT_AIIOTHUB, "AIIoTHub", "iothubcfg.db", "iothub inf: %s", "peerid %s iothub cfg %s", CFG_DIRTY_AIIOTHUB,
     CFG_SIGN_AIIOTHUB, 1, 0, nullptr, nullptr},
    {CFG_BIT_TIMEPOLICY, "TimePolicy", "timepolicy.db", "cur timepolicy: %s", "peerid %s timer policy cfg %s",
     CFG_DIRTY_TIMEPOLICY, CFG_SIGN_TIMEPOLICY, 1, 0, nullptr, nullptr},
    // Written but never read back: after a restart the scene list is empty until the item arrives again.
    {CFG_BIT_SCENEPOLICY, "ScenePolicy", "scenepolicy.db", nullptr, "peerid %s scene policy cfg %s",
     CFG_DIRTY_SCENEPOLICY, CFG_SIGN_SCENEPOLICY, 0, 0, nullptr, nullptr},
    {CFG_BIT_IOTPOLICY, "IoTPolicy", "alarmpolicy.db", "cur alarmpolicy: %s", "peerid %s alarm policy cfg %s",
     CFG_DIRTY_IOTPOLICY, CFG_SIGN_IOTPOLICY, 1, 0, nullptr, nullptr},
    {CFG_BIT_PRESET, "PresetSetting", "ptzcfg.db", "cur ptzFile: %s", nullptr, CFG_DIRTY_PRESET, CFG_SIGN_PRESET, 1, 0,
     nullptr, nullptr},
    {CFG_BIT_SERVERSET, "ServerSet", "ServerSetcfg.db", "cur serverset: %s", "peerid %s serverset cfg %s",
     CFG_DIRTY_SERVERSET, CFG_SIGN_SERVERSET, 1, 0, nullptr, nullptr},
    {CFG_BIT_SCENEMODE, "SceneMode", "scenemode.db", "cur scene mode: %s", "peerid %s scene mode cfg %s",
     CFG_DIRTY_SCENEMODE, CFG_SIGN_SCENEMODE, 1, 0, nullptr, nullptr},
    {CFG_BIT_AI, "AI", "aicfg.db", nullptr, "peerid %s ai cfg %s", CFG_DIRTY_AI, CFG_SIGN_AI, 1, 0, nullptr, nullptr},
    {0, nullptr, "ailable.db", nullptr, nullptr, CFG_DIRTY_AI_LABELS, -1, 0, 0, nullptr, nullptr},
    {0, nullptr, "ailpic.db", nullptr, nullptr, CFG_DIRTY_AI_PICS, -1, 0, 0, nullptr, nullptr},
    {CFG_BIT_ENERGYMODE, "EnergyMode", "energymode.db", "cur energy model: %s", "peerid %s energy model cfg %s",
     CFG_DIRTY_ENERGYMODE, CFG_SIGN_ENERGYMODE, 1, 0, nullptr, nullptr},
    {CFG_BIT_FENCE, "Fence", "fence.db", "cur fence: %s", "peerid %s fence cfg %s", CFG_DIRTY_FENCE, CFG_SIGN_FENCE, 1,
     0, nullptr, nullptr},
    {CFG_BIT_GBINFO, "GBInfo", "gb.db", "cur GB: %s", "peerid %s GB cfg %s", CFG_DIRTY_GBINFO, CFG_SIGN_GBINFO, 1, 1,
     nullptr, nullptr},
    {CFG_BIT_ALGORITHM, "Algorithm", "algorithm.db", "cur Algorithm: %s", "peerid %s algorithm cfg %s",
     CFG_DIRTY_ALGORITHM, CFG_SIGN_ALGORITHM, 1, 0, nullptr, nullptr},
    {CFG_BIT_APPSETTING, "AppSetting", "devappsetting.db", "cur dev app setting : %s", "peerid %s dev app cfg %s",
     CFG_DIRTY_APPSETTING, CFG_SIGN_APPSETTING, 1, 0, nullptr, nullptr},
    {CFG_BIT_CHARGELIST, "ChargeInfo", "devchargelist.db", "cur dev chargelist : %s", "peerid %s dev chargelist cfg %s",
     CFG_DIRTY_CHARGELIST, CFG_SIGN_CHARGELIST, 1, 0, nullptr, nullptr},
    {CFG_BIT_CHANNEL, "Channel", "channel.db", "cur channel: %s", "peerid %s channel cfg %s", CFG_DIRTY_CHANNEL,
     CFG_SIGN_CHANNEL, 1, 0, nullptr, nullptr},
};

// The member names whose values are protected in the item files, wherever they occur in the tree.
// A new secret member needs its name here, and its writer must go through CfgSecret_AddProtected;
// without the name it is neither reported by CfgSecret_HasClear nor turned back by
// CfgSecret_UnprotectTree.
const char *const kSecretNames[] = {"EncKey", "EncLv", "RemotePswd"};

}  // namespace

// ---- the Device item ----

int Cfg_ParseDeviceJsonObject(stru_NQ_DEVICE_INFO *pstruDev, uint32_t *puiSign, const ST_KESTA_JSON *pstruJson) {
    // JSON that is no object leaves the record and the Sign untouched, yet the result is 0 as for
    // a good read. The return value therefore can't be used to learn whether something was read.
    if (pstruDev == nullptr || Kesta_Json_GetType(pstruJson) != KESTA_JSON_OBJECT) {
        return 0;
    }
    ReadFields(pstruDev, kDeviceFields, sizeof(kDeviceFields) / sizeof(kDeviceFields[0]), pstruJson);
    const ST_KESTA_JSON *pstruSim = Kesta_Json_GetObjectItem(pstruJson, "SIMCard");
    // A SIMCard text describes a device with one slot: slot 0 becomes the working one, the count
    // becomes 1, and SimSlots is ignored. This has to follow ReadFields, which has just set
    // WorkSimSlotId and SimSlotCnt from their own members or to 0.
    if (Kesta_Json_GetType(pstruSim) == KESTA_JSON_STRING) {
        pstruDev->WorkSimSlotId = 0;
        pstruDev->SimSlotCnt = 1;
        if (stru_NQ_SIMSLOT_NODE *p = FindOrAddSimSlot(pstruDev, 0)) {
            ReadText(pstruJson, "SIMCard", p->ICCID, sizeof(p->ICCID));
        }
    } else {
        const ST_KESTA_JSON *pstruSlots = Kesta_Json_GetObjectItem(pstruJson, "SimSlots");
        int iCount = Kesta_Json_GetType(pstruSlots) == KESTA_JSON_ARRAY ? Kesta_Json_GetArraySize(pstruSlots) : 0;
        for (int i = 0; i < iCount; ++i) {
            const ST_KESTA_JSON *e = Kesta_Json_GetArrayItem(pstruSlots, i);
            if (stru_NQ_SIMSLOT_NODE *p = FindOrAddSimSlot(pstruDev, static_cast<int32_t>(ReadU32(e, "SimSlotId")))) {
                ReadText(e, "ICCID", p->ICCID, sizeof(p->ICCID));
                ReadText(e, "IMSI", p->IMSI, sizeof(p->IMSI));
            }
        }
    }
    stru_NQ_MULTIMEDIA_ADDR_INF *pstruMedia = &pstruDev->struMulMedia;
    const ST_KESTA_JSON *pstruMm = Kesta_Json_GetObjectItem(pstruJson, "MulMedia");
    // With a MulMedia object its members are read one by one, and a missing one clears its field.
    // The two secrets are copied as they stand, so an item from a file has to pass through
    // CfgSecret_UnprotectTree before it comes here, or the protected text would be taken for the
    // key.
    if (Kesta_Json_GetType(pstruMm) == KESTA_JSON_OBJECT) {
        pstruMedia->MediaPort = static_cast<uint16_t>(ReadU32(pstruMm, "Port"));
        ReadText(pstruMm, "Ipv4", pstruMedia->MediaIP, sizeof(pstruMedia->MediaIP));
        ReadText(pstruMm, "ReSource", pstruMedia->ResourceID, sizeof(pstruMedia->ResourceID));
        pstruMedia->EncType = static_cast<int32_t>(ReadU32(pstruMm, "EncType"));
        ReadText(pstruMm, "EncKey", pstruMedia->EncKey, sizeof(pstruMedia->EncKey));
        ReadText(pstruMm, "EncLv", pstruMedia->EncLoad, sizeof(pstruMedia->EncLoad));
    } else {
        // The access token and the domain are not part of the item and stay.
        pstruMedia->MediaPort = 0;
        pstruMedia->EncType = 0;
        memset(pstruMedia->ResourceID, 0, sizeof(pstruMedia->ResourceID));
        memset(pstruMedia->MediaIP, 0, sizeof(pstruMedia->MediaIP));
        memset(pstruMedia->EncKey, 0, sizeof(pstruMedia->EncKey));
        memset(pstruMedia->EncLoad, 0, sizeof(pstruMedia->EncLoad));
    }
    if (puiSign != nullptr) {
        *puiSign = ReadU32(pstruJson, "Sign");
    }
    return 0;
}

// The result holds the media secrets in the clear. For text that goes into an item file use
// CfgItems_BuildDeviceFileJson, which differs in this point alone.
char *Cfg_BuildDeviceJson(const stru_NQ_DEVICE_INFO *pstruDev, uint32_t uiSign) {
    return pstruDev != nullptr ? BuildDevice(pstruDev, uiSign, false) : nullptr;
}

// NULL can also mean that a secret could not be protected, not just that the record is missing or
// memory ran out. The caller gets no text at all in that case.
char *CfgItems_BuildDeviceFileJson(const stru_NQ_DEVICE_INFO *pstruDev, uint32_t uiSign) {
    return pstruDev != nullptr ? BuildDevice(pstruDev, uiSign, true) : nullptr;
}

// ---- the System item ----

int Cfg_ParseSystemJsonObject(stru_NQ_DEVICE_INFO *pstruDev, uint32_t *puiSign, const ST_KESTA_JSON *pstruJson) {
    if (pstruDev == nullptr || Kesta_Json_GetType(pstruJson) != KESTA_JSON_OBJECT) {
        return 0;
    }
    if (puiSign != nullptr) {
        *puiSign = ReadU32(pstruJson, "Sign");
    }
    ReadFields(pstruDev, kSystemFields, sizeof(kSystemFields) / sizeof(kSystemFields[0]), pstruJson);
    // The group id is outside kSystemFields because its rule differs: the other texts are cleared
    // when their member is missing, but this one keeps its value unless the item brings a string.
    // An empty string does clear it.
    if (Kesta_Json_GetType(Kesta_Json_GetObjectItem(pstruJson, "GroupId")) == KESTA_JSON_STRING) {
        ReadText(pstruJson, "GroupId", pstruDev->GroupId, sizeof(pstruDev->GroupId));
    }
    return 0;
}

char *Cfg_BuildSystemJson(const stru_NQ_DEVICE_INFO *pstruDev, uint32_t uiSign) {
    ST_KESTA_JSON *o = pstruDev != nullptr ? NewItem(uiSign) : nullptr;
    if (o == nullptr) {
        return nullptr;
    }
    for (const Field &f : kSystemFields) {
        WriteField(o, pstruDev, f);
    }
    AddText(o, "GroupId", pstruDev->GroupId);
    // The DID is written but not read back by Cfg_ParseSystemJsonObject, so a DID in a received
    // item doesn't alter the record.
    AddText(o, "DID", pstruDev->DID);
    return PrintAndFree(o);
}

// ---- the Camera item ----

int Cfg_ParseCameraJsonObject(stru_CFG_CAMERA_INFO *pstruCam, uint32_t *puiSign, const ST_KESTA_JSON *pstruJson) {
    if (pstruCam == nullptr || Kesta_Json_GetType(pstruJson) != KESTA_JSON_OBJECT) {
        return 0;
    }
    if (puiSign != nullptr) {
        *puiSign = ReadU32(pstruJson, "Sign");
    }
    pstruCam->CamCnt = static_cast<int32_t>(ReadU32(pstruJson, "CamCnt"));
    pstruCam->CamWorkType = static_cast<int32_t>(ReadU32(pstruJson, "CamWorkType"));
    const ST_KESTA_JSON *pstruList = Kesta_Json_GetObjectItem(pstruJson, "CamList");
    int n = Kesta_Json_GetType(pstruList) == KESTA_JSON_ARRAY ? Kesta_Json_GetArraySize(pstruList) : 0;
    // Without a usable CamList, that is when it is missing, empty or no array, the item object
    // itself is read as the one camera, and CamCnt becomes 1 whatever the member said.
    bool bFlat = n == 0;
    if (bFlat) {
        n = 1;
        pstruCam->CamCnt = 1;
    } else if (pstruCam->CamCnt == 0) {
        pstruCam->CamCnt = n;
    }
    uint32_t uiPtzSum = 0;
    std::vector<stru_CFG_CAMERA_NODE *> read;
    for (int i = 0; i < n; ++i) {
        const ST_KESTA_JSON *e = bFlat ? pstruJson : Kesta_Json_GetArrayItem(pstruList, i);
        if (Kesta_Json_GetType(e) != KESTA_JSON_OBJECT) {
            continue;
        }
        // Match a camera by its own id: devices that number their cameras from 1 would otherwise get a new camera
        // node at every read. Only an element without "CamId" is matched by its position.
        bool bOk = false;
        uint32_t uiId = ReadU32(e, "CamId", &bOk);
        // Two elements with the ids 1 and 2 use the keys 1 and 2; without ids they use their
        // positions 0 and 1. An explicit id of 0 is a real id, which is why bOk decides here and
        // not the value.
        int32_t iKey = bOk ? static_cast<int32_t>(uiId) : i;
        stru_CFG_CAMERA_NODE *c = Cfg_FindOrCreatCamNode(pstruCam, iKey);
        if (c == nullptr) {
            continue;
        }
        // Adds up the SupportPtz values so that the check after the loop can see the cameras
        // together; a single camera can't tell whether its neighbour moves.
        uiPtzSum += ReadCamera(c, e);
        read.push_back(c);
    }
    // Exactly two elements with a sum of 1, such as SupportPtz 1 and 0, set PositionAbility to 2
    // on both cameras, over whatever the item gave for it. Values of 1 and 1 sum to 2 and change
    // nothing. The check needs the finished sum, so it can't move into the loop.
    if (uiPtzSum == 1 && n == 2) {
        for (stru_CFG_CAMERA_NODE *c : read) {
            c->PositionAbility = 2;
        }
    }
    return 0;
}

// Writes each node of the camera list, while CamCnt is the stored number and isn't counted here.
// The list is read back by CamId, which BuildCamera puts into each element.
char *Cfg_BuildCameraJson(const stru_CFG_CAMERA_INFO *pstruCam, uint32_t uiSign) {
    ST_KESTA_JSON *o = pstruCam != nullptr ? NewItem(uiSign) : nullptr;
    if (o == nullptr) {
        return nullptr;
    }
    AddI32(o, "CamCnt", pstruCam->CamCnt);
    AddU32(o, "CamWorkType", static_cast<uint32_t>(pstruCam->CamWorkType));
    ST_KESTA_JSON *pstruList = Kesta_Json_CreateArray();
    ITEM_FOR_EACH(stru_CFG_CAMERA_NODE, c, &pstruCam->struCamList) {
        Kesta_Json_AddItemToArray(pstruList, BuildCamera(c));
    }
    Kesta_Json_AddItemToObject(o, "CamList", pstruList);
    return PrintAndFree(o);
}

// ---- secrets at rest ----

int CfgSecret_IsSecretName(const char *pcName) {
    // Array elements and the root have no member name to give, so NULL is accepted and simply
    // isn't a secret. The comparison ignores case in the same way as the JSON lookups, so a
    // differently written encKey is caught as well.
    if (pcName == nullptr) {
        return 0;
    }
    for (const char *pcSecret : kSecretNames) {
        if (strcasecmp(pcName, pcSecret) == 0) {
            return 1;
        }
    }
    return 0;
}

int CfgSecret_AddProtected(ST_KESTA_JSON *pstruObj, const char *pcName, const char *pcClear) {
    // An empty value is stored as an empty text and counts as success, without a call to the
    // protection. The readers and both tree functions treat an empty secret as nothing to do.
    if (pcClear == nullptr || pcClear[0] == '\0') {
        AddText(pstruObj, pcName, "");
        return 0;
    }
    char *pcStored = nullptr;
    // On failure nothing is added to the object and -1 is returned; the caller must then drop the
    // object, as BuildDevice does. The log names the member but not its value.
    if (Quil_SecretProtect(pcClear, &pcStored) != 0) {
        CFG_LOG(QUIL_LOG_ERR, "can't protect %s for its file", pcName);
        return -1;
    }
    AddText(pstruObj, pcName, pcStored);
    free(pcStored);
    return 0;
}

// Searches the tree depth first and stops at the first secret that is neither empty nor protected.
// Anything other than an object or array has no children and gives 0, which also ends the
// recursion.
int CfgSecret_HasClear(const ST_KESTA_JSON *pstruJson) {
    int iType = Kesta_Json_GetType(pstruJson);
    if (iType != KESTA_JSON_OBJECT && iType != KESTA_JSON_ARRAY) {
        return 0;
    }
    for (ST_KESTA_JSON *c = Kesta_Json_GetChild(pstruJson); c != nullptr; c = Kesta_Json_GetNext(c)) {
        const char *pcName = nullptr;
        Kesta_Json_GetName(c, &pcName);
        const char *pcValue = nullptr;
        // A secret name counts only inside an object and only with a string value. If a member
        // with such a name holds an object or array, GetString fails and the search goes on inside
        // it.
        if (iType == KESTA_JSON_OBJECT && CfgSecret_IsSecretName(pcName) && Kesta_Json_GetString(c, &pcValue) == 0) {
            if (pcValue[0] != '\0' && Quil_SecretIsProtected(pcValue) == 0) {
                return 1;
            }
        } else if (CfgSecret_HasClear(c) != 0) {
            return 1;
        }
    }
    return 0;
}

// Changes the tree in place, turning the stored secrets back into clear text so that the item
// readers can use them. Nested objects and arrays are handled by recursion, each level replacing
// its own members; pcDid serves the log text.
void CfgSecret_UnprotectTree(ST_KESTA_JSON *pstruJson, const char *pcDid) {
    int iType = Kesta_Json_GetType(pstruJson);
    if (iType != KESTA_JSON_OBJECT && iType != KESTA_JSON_ARRAY) {
        return;
    }
    // The new values are gathered during the walk and put in afterwards. Replacing deletes one
    // child and appends another, which would pull the current child from under the loop and bring
    // the new clear text into the same walk. The names are copied as strings because the originals
    // go away with the deleted members.
    std::vector<std::pair<std::string, std::string>> replace;
    for (ST_KESTA_JSON *c = Kesta_Json_GetChild(pstruJson); c != nullptr; c = Kesta_Json_GetNext(c)) {
        const char *pcName = nullptr;
        Kesta_Json_GetName(c, &pcName);
        const char *pcValue = nullptr;
        if (iType == KESTA_JSON_OBJECT && CfgSecret_IsSecretName(pcName) && Kesta_Json_GetString(c, &pcValue) == 0 &&
            pcValue[0] != '\0') {
            char *pcClear = nullptr;
            if (Quil_SecretUnprotect(pcValue, &pcClear) == 0) {
                replace.emplace_back(pcName, pcClear);
                memset(pcClear, 0, strlen(pcClear));
                free(pcClear);
            } else {
                // A secret that can't be turned back becomes an empty text, so the protected form
                // isn't mistaken for the key. The rest of the item stays usable, and nothing is
                // reported to the caller beyond this log line.
                CFG_LOG(QUIL_LOG_WARN, "stored %s of %s can't be read and is left empty", pcName, pcDid);
                replace.emplace_back(pcName, "");
            }
        } else {
            CfgSecret_UnprotectTree(c, pcDid);
        }
    }
    for (auto &r : replace) {
        // Delete and add move the member to the end of its object. That does no harm, as the item
        // readers look members up by name.
        Kesta_Json_DeleteItemFromObject(pstruJson, r.first.c_str());
        AddText(pstruJson, r.first.c_str(), r.second.c_str());
    }
}

// ---- the item table ----

const stru_CFG_ITEM_ROW *CfgItems_Table(uint32_t *puiCount) {
    *puiCount = sizeof(g_astruRows) / sizeof(g_astruRows[0]);
    // This is the live table and not a copy. The rows without functions in the initializer have
    // them NULL until CfgItems_SetRow puts them in, so a user of the table has to check pfunRead
    // and pfunWrite.
    return g_astruRows;
}

const stru_CFG_ITEM_ROW *CfgItems_RowOfBit(uint32_t uiBit) {
    for (const stru_CFG_ITEM_ROW &r : g_astruRows) {
        // Bit 0 is refused because the two label and picture rows carry 0 and belong to no item;
        // without the check the first of them would be returned. The match is on the exact value,
        // so a mask of several bits finds no row.
        if (r.uiBit == uiBit && uiBit != 0) {
            return &r;
        }
    }
    return nullptr;
}

// Installs the functions of a row, replacing earlier ones; NULL takes them out again. The dirty
// index is the key because it differs in each row, while the bit is 0 in two of them. Returns -1
// when no row has the index.
int CfgItems_SetRow(int iDirty, PFUN_CFG_ITEM_READ pfunRead, PFUN_CFG_ITEM_WRITE pfunWrite) {
    for (stru_CFG_ITEM_ROW &r : g_astruRows) {
        if (r.iDirty == iDirty) {
            r.pfunRead = pfunRead;
            r.pfunWrite = pfunWrite;
            return 0;
        }
    }
    return -1;
}

// Puts a received or loaded JSON into the node through the row's reader and marks the item for
// writing. A row without a reader gives -1 and leaves the node as it was, including its dirty
// mark.
int CfgItems_Apply(stru_CFG_PEERDEV_NODE *pstruNode, const stru_CFG_ITEM_ROW *pstruRow,
                   const ST_KESTA_JSON *pstruJson) {
    if (pstruNode == nullptr || pstruRow == nullptr || pstruRow->pfunRead == nullptr) {
        return -1;
    }
    // The reader's result isn't looked at, so the mark below is set whenever a reader ran. It
    // comes after the read, so that by the time the mark is set the node already holds the new
    // values.
    pstruRow->pfunRead(pstruNode, pstruJson);
    pstruNode->aucDirty[pstruRow->iDirty] = 1;
    return 0;
}
