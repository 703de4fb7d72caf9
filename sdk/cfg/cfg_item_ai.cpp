// The AI item ("aicfg.db") and the binary face-label file "ailable.db" beside it.
//
// "ailable.db" (little-endian): "00000001", the label list's Sign (4 bytes), one 520-byte record per label in use,
// then a record of zeros. A record: 0x23, PicType (1 byte), 2 zero bytes, the label word (4 bytes), LabelID,
// LabelName, WBList and UserId (64 bytes each, zero-padded), Desc (256 bytes: at most 255 characters).
#include <vector>

#include "cfg/cfg_item.h"
#include "cfg/cfg_item_util.h"

using namespace cfgitem;

namespace {

// Reads and writes the AI settings as JSON and keeps the face labels in a binary file of their
// own. The parser fills the record from tables of fields, adds or updates labels and replaces the
// counting regions; when labels came along it also raises the node's dirty flags. The JSON builder
// leaves the labels out, so they outlast a restart only through the label file's save and load.
// Both paths find or create a label by its id, so the same id updates one entry.
const char kLabelVersion[8] = {'0', '0', '0', '0', '0', '0', '0', '1'};

// Stores byte by byte, so the file layout doesn't depend on the host's byte order: 0x01020304
// becomes 04 03 02 01.
void PutU32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
// Each byte is widened to 32 bits before its shift; a plain uint8_t would be promoted to int, and
// a top byte of 0x80 or more would then shift into the sign bit.
uint32_t GetU32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
// Writes no padding, so the area must be zeroed beforehand. At most uiArea - 1 bytes are copied,
// which keeps a terminator: a 70-character text in a 64-byte area is cut to 63. NULL leaves the
// area as it is.
void PutText(uint8_t *p, size_t uiArea, const char *pcText) {
    size_t uiLen = pcText != nullptr ? strnlen(pcText, uiArea - 1) : 0;
    if (uiLen > 0) {
        memcpy(p, pcText, uiLen);
    }
}
// A zero-padded area of a record as a terminated text.
void GetText(const uint8_t *p, size_t uiArea, char *pcOut, size_t uiOut) {
    // The area may be full without a terminator, hence strnlen. uiOut must be at least 1, or uiOut
    // - 1 wraps around.
    size_t uiLen = strnlen(reinterpret_cast<const char *>(p), uiArea);
    if (uiLen > uiOut - 1) {
        uiLen = uiOut - 1;
    }
    memcpy(pcOut, p, uiLen);
    memset(pcOut + uiLen, 0, uiOut - uiLen);
}

struct AiField {
    const char *pcName;
    uint32_t stru_NQ_AI_INFO::*pField;
    bool bSigned;
};
// The JSON key is made from the member's name, so renaming a member also renames the key in stored
// and exchanged items. The signed flag matters to the writer alone; the reader ignores it.
#define AI_U(name) \
    { #name, &stru_NQ_AI_INFO::name, false }
#define AI_S(name) \
    { #name, &stru_NQ_AI_INFO::name, true }
// Read in this order ("Sign" sits between InputSimilarity and AiPicCnt).
const AiField kAiReadFirst[] = {AI_U(AiPicMaxNum), AI_U(AiFaceDiscernAbility), AI_U(HumanCountAbility),
                                AI_U(AlarmSimilarity), AI_U(InputSimilarity)};
const AiField kAiReadRest[] = {AI_U(AiPicCnt),     AI_U(HumanCountFlag), AI_U(HumanCountInterval),
                               AI_U(AutoInputFlag), AI_U(TimerBuzzer),   AI_U(LableSign),
                               AI_U(AIPicSign),    AI_U(InputWidth),     AI_U(InputHeight),
                               AI_U(InputQuality), AI_U(SideDegree),     AI_U(PitchDegree),
                               AI_U(DeflectDegree), AI_U(StayTime),      AI_U(StayOpenFlag)};
// Written in this order after "Sign".
const AiField kAiWrite[] = {AI_S(AiPicMaxNum),  AI_S(AiFaceDiscernAbility), AI_S(HumanCountAbility),
                            AI_S(AlarmSimilarity), AI_S(InputSimilarity),  AI_S(AiPicCnt),
                            AI_U(HumanCountFlag), AI_U(HumanCountInterval), AI_S(AutoInputFlag),
                            AI_S(TimerBuzzer),    AI_U(InputWidth),         AI_U(InputHeight),
                            AI_S(InputQuality),   AI_S(SideDegree),         AI_S(PitchDegree),
                            AI_S(DeflectDegree),  AI_U(LableSign),          AI_U(AIPicSign),
                            AI_U(StayTime),       AI_U(StayOpenFlag)};

// Updates the label with this id or creates it. Pictures are only added here: one that a later
// item no longer lists isn't removed by this function.
void ReadLabel(stru_NQ_AI_INFO *r, const ST_KESTA_JSON *e) {
    char acId[64];
    Text(e, "LabelID", acId, sizeof(acId));
    stru_CFG_AI_LABLE_NODE *l = Cfg_AiFindAndCreatLableNode(r, acId);
    if (l == nullptr) {
        return;
    }
    // A PicType that can't be read becomes 1 rather than keeping the entry's earlier value.
    bool bOk = false;
    l->PicType = U32(e, "PicType", &bOk);
    if (!bOk) {
        l->PicType = 1;
    }
    Text(e, "WBList", l->WBList, sizeof(l->WBList));
    Text(e, "LabelName", l->LabelName, sizeof(l->LabelName));
    Text(e, "UserId", l->UserId, sizeof(l->UserId));
    // Preset to an empty text, so that a label without "Desc" takes the clearing branch below and
    // loses its old description.
    const char *pcDesc = "";
    Kesta_Json_GetString(Member(e, "Desc"), &pcDesc);
    if (pcDesc[0] != '\0') {
        Cfg_SetGrowText(&l->Desc, &l->uiDescLen, pcDesc);
    } else {
        Cfg_ClearGrowText(l->Desc);
    }
    CFG_ITEM_FOR_ARRAY(p, e, "Pictures") {
        char acPic[64];
        Text(p, "DispositionID", acPic, sizeof(acPic));
        Cfg_AiFindOrCreatePicNode(l, acPic);
    }
}

}  // namespace

int Cfg_ParseAIJsonObject(stru_NQ_AI_INFO *r, stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *j) {
    if (r == nullptr || j == nullptr) {
        return 0;
    }
    for (const AiField &f : kAiReadFirst) {
        r->*f.pField = U32(j, f.pcName);
    }
    // Without a node the record is still filled, but there is no place for the Sign and no flag to
    // raise.
    if (n != nullptr) {
        n->auiSign[CFG_SIGN_AI] = U32(j, "Sign");
    }
    for (const AiField &f : kAiReadRest) {
        r->*f.pField = U32(j, f.pcName);
    }
    // An item without "Labels" leaves both the flags and the stored labels alone.
    if (Present(j, "Labels") && n != nullptr) {
        n->aucDirty[CFG_DIRTY_AI] = 1;
        n->aucDirty[CFG_DIRTY_AI_LABELS] = 1;
        n->aucDirty[CFG_DIRTY_AI_PICS] = 1;
    }
    CFG_ITEM_FOR_ARRAY(e, j, "Labels") {
        if (IsObject(e)) {
            ReadLabel(r, e);
        }
    }
    // The regions are released before the array is looked at, so an item without
    // "HumanCountRegions" empties the list.
    MarkAll<stru_CFG_AI_REGION_POINT_NODE>(&r->struRegionList, ~0u, 0);
    CFG_LOG(QUIL_LOG_INFO, "delete humCount regions");
    CFG_ITEM_FOR_ARRAY(e, j, "HumanCountRegions") {
        auto *p = FirstFreeOrNew<stru_CFG_AI_REGION_POINT_NODE>(&r->struRegionList);
        if (p == nullptr) {
            break;
        }
        p->x = Dbl(e, "x");
        p->y = Dbl(e, "y");
        // Marked used only once both coordinates are set; the next pass then has to take another
        // entry.
        p->uiUsed = 1;
    }
    return 0;
}

char *Cfg_BuildAIJson(const stru_NQ_AI_INFO *r, uint32_t uiSign) {
    ST_KESTA_JSON *o = r != nullptr ? NewItem(uiSign) : nullptr;
    if (o == nullptr) {
        return nullptr;
    }
    for (const AiField &f : kAiWrite) {
        // The same 32 bits print differently by flag: 4294967295 goes out as -1 for a signed field
        // and unchanged for an unsigned one.
        if (f.bSigned) {
            AddI32(o, f.pcName, static_cast<int32_t>(r->*f.pField));
        } else {
            AddU32(o, f.pcName, r->*f.pField);
        }
    }
    ST_KESTA_JSON *a = AddArray(o, "HumanCountRegions");
    CFG_ITEM_FOR_EACH(stru_CFG_AI_REGION_POINT_NODE, p, &r->struRegionList) {
        if (p->uiUsed != 0) {
            ST_KESTA_JSON *e = AddObjectTo(a);
            AddDblText(e, "x", p->x);
            AddDblText(e, "y", p->y);
        }
    }
    return PrintAndFree(o);
}

int Cfg_SaveAiLableFile(const char *pcDid, const stru_NQ_AI_INFO *r) {
    char acPath[CFG_PATH_LEN];
    if (r == nullptr || CfgStore_DevPath(pcDid, "ailable.db", acPath) != 0) {
        return -1;
    }
    // Sizes the buffer, so the list must not change before the loop below ends, or the records
    // would no longer fit. Two labels give 12 + 520 * 3 = 1572 bytes; the third record is never
    // written and serves as the zero end record.
    size_t uiCount = CountUsed<stru_CFG_AI_LABLE_NODE>(&r->struLableList);
    // Built whole and saved in one step, so a save cut short keeps the old labels.
    std::vector<uint8_t> buf(12 + CFG_AI_LABEL_RECORD * (uiCount + 1), 0);
    memcpy(buf.data(), kLabelVersion, sizeof(kLabelVersion));
    PutU32(buf.data() + 8, r->LableSign);
    uint8_t *rec = buf.data() + 12;
    CFG_ITEM_FOR_EACH(stru_CFG_AI_LABLE_NODE, l, &r->struLableList) {
        if (l->uiUsed == 0) {
            continue;
        }
        rec[0] = 0x23;
        // Only the low byte is kept, so a PicType above 255 doesn't survive a save and load.
        rec[1] = static_cast<uint8_t>(l->PicType);
        PutU32(rec + 4, l->uiLabelWord);
        PutText(rec + 8, 64, l->LabelID);
        PutText(rec + 72, 64, l->LabelName);
        PutText(rec + 136, 64, l->WBList);
        PutText(rec + 200, 64, l->UserId);
        PutText(rec + 264, 256, l->Desc);
        rec += CFG_AI_LABEL_RECORD;
    }
    if (Quil_FileSave(acPath, buf.data(), static_cast<uint32_t>(buf.size())) != 0) {
        CFG_LOG(QUIL_LOG_WARN, "device %s file ailable.db save failed", pcDid);
        return -1;
    }
    return 0;
}

int Cfg_LoadAiLableFile(const char *pcDid, stru_NQ_AI_INFO *r) {
    char acPath[CFG_PATH_LEN];
    if (r == nullptr || CfgStore_DevPath(pcDid, "ailable.db", acPath) != 0) {
        return -1;
    }
    QUIL_FILE hFile = Quil_FileOpen(acPath, QUIL_FILE_READ);
    if (hFile == nullptr) {
        return -1;
    }
    uint8_t aucHead[12];
    // A file too short for the header changes nothing, yet the result is still 0. A cut-off record
    // likewise just ends the loop, and the labels read before it stay.
    if (Quil_FileRead(hFile, aucHead, sizeof(aucHead)) == static_cast<int>(sizeof(aucHead))) {
        r->LableSign = GetU32(aucHead + 8);
        uint8_t rec[CFG_AI_LABEL_RECORD];
        while (Quil_FileRead(hFile, rec, sizeof(rec)) == static_cast<int>(sizeof(rec))) {
            char acId[64];
            GetText(rec + 8, 64, acId, sizeof(acId));
            // A zero mark ends the list only together with an empty id; with an id the record is
            // skipped and reading goes on.
            if (rec[0] == 0) {
                if (acId[0] == '\0') {
                    break;  // the end record
                }
                continue;
            }
            if (rec[0] != 0x23) {
                continue;
            }
            // Labels already in the list are kept, and one with the same id is overwritten by the
            // file's values.
            stru_CFG_AI_LABLE_NODE *l = Cfg_AiFindAndCreatLableNode(r, acId);
            if (l == nullptr) {
                continue;
            }
            l->PicType = rec[1];
            l->uiLabelWord = GetU32(rec + 4);
            GetText(rec + 136, 64, l->WBList, sizeof(l->WBList));
            GetText(rec + 72, 64, l->LabelName, sizeof(l->LabelName));
            GetText(rec + 200, 64, l->UserId, sizeof(l->UserId));
            char acDesc[256];
            GetText(rec + 264, 256, acDesc, sizeof(acDesc));
            if (acDesc[0] != '\0') {
                Cfg_SetGrowText(&l->Desc, &l->uiDescLen, acDesc);
            } else {
                Cfg_ClearGrowText(l->Desc);
            }
        }
    }
    Quil_FileClose(hFile);
    return 0;
}
