// Channel records of the recorder manager: growing texts, the device information, ability and property nodes with
// their JSON, the storage property. Numbers are written as JSON strings and read from strings or numbers.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "cfg/cfg_item_util.h"
#include "nvrcfg/nvr_internal.h"

using namespace cfgitem;

namespace nvr {

namespace {
// Guards g_retired, which GrowReserve and RetireFreeAll both change. It does not protect the
// growing texts themselves.
std::mutex g_retireMutex;
// Holds buffers that GrowReserve has replaced. A buffer still in use by a node is not listed here,
// so RetireFreeAll and the node's own free function don't release the same memory twice.
std::vector<char *> g_retired;
}  // namespace

// Makes the text at least uiCap bytes large and keeps its content. A buffer that is already large
// enough is left alone. If the allocation fails, the result is -1 and the old buffer and capacity
// stay as they were.
int GrowReserve(char **ppcText, uint32_t *puiCap, uint32_t uiCap) {
    if (*ppcText != nullptr && *puiCap >= uiCap) {
        return 0;
    }
    char *pcNew = static_cast<char *>(calloc(1, uiCap));
    if (pcNew == nullptr) {
        return -1;
    }
    char *pcOld = *ppcText;
    if (pcOld != nullptr) {
        // With an old buffer present, this point is reached only when *puiCap is below uiCap, so
        // at most *puiCap - 1 characters are copied and always fit. The zeros from calloc supply
        // the terminator.
        memcpy(pcNew, pcOld, strnlen(pcOld, *puiCap - 1));
    }
    // The new buffer is whole before a reader can see it; the old one stays readable until teardown.
    __atomic_store_n(ppcText, pcNew, __ATOMIC_RELEASE);
    *puiCap = uiCap;
    // A reader may have loaded the old pointer before the exchange, so the buffer is parked rather
    // than freed. The list has its own lock because growing texts of different nodes share it.
    if (pcOld != nullptr) {
        std::lock_guard<std::mutex> lock(g_retireMutex);
        g_retired.push_back(pcOld);
    }
    return 0;
}

// Stores a copy of pcText, growing the buffer when needed. A null text means no change and returns
// 0; to empty a text, use GrowClear. Returns -1 for a text that is too long or when memory runs
// out, and the old text then remains.
int GrowSet(char **ppcText, uint32_t *puiCap, const char *pcText) {
    if (pcText == nullptr) {
        return 0;
    }
    // An equal text returns before anything is written, so repeated messages with the same content
    // leave the buffer untouched.
    if (*ppcText != nullptr && strcmp(*ppcText, pcText) == 0) {
        return 0;
    }
    size_t uiLen = strlen(pcText);
    // The limit keeps uiLen + 512 within 32 bits for the cast below: the largest accepted length
    // gives a capacity just over 0x80000000.
    if (uiLen >= 0x7fffff00u) {
        return -1;
    }
    // The 512 extra bytes let a text grow a little without a new buffer. A first text of 100
    // characters gets 612 bytes; one of 611 still fits with its terminator, while one of 700 moves
    // to a buffer of 1212.
    if ((*ppcText == nullptr || uiLen >= *puiCap) &&
        GrowReserve(ppcText, puiCap, static_cast<uint32_t>(uiLen + 512)) != 0) {
        return -1;
    }
    memcpy(*ppcText, pcText, uiLen);
    // Clears everything behind the new text, which also writes the terminator. At least one byte
    // is left for it, since uiLen is below *puiCap here.
    memset(*ppcText + uiLen, 0, *puiCap - uiLen);
    return 0;
}

// Empties the text but keeps buffer and capacity, so the next GrowSet can write into the same
// memory.
void GrowClear(char *pcText) {
    if (pcText != nullptr) {
        pcText[0] = '\0';
    }
}

// Call this at teardown, once no thread can still hold a pointer to a replaced buffer. Clearing
// the list afterwards makes a second call harmless.
void RetireFreeAll() {
    std::lock_guard<std::mutex> lock(g_retireMutex);
    for (char *pc : g_retired) {
        free(pc);
    }
    g_retired.clear();
}

namespace {
// The member printed compact into a growing text; absent: nothing changes.
void MemberText(const ST_KESTA_JSON *o, const char *pcName, char **ppc, uint32_t *pcap) {
    // GrowSet copies the characters, so the printed text can be given back right after the call.
    if (char *pcText = PrintMember(o, pcName)) {
        GrowSet(ppc, pcap, pcText);
        Kesta_Json_DePrint(pcText);
    }
}
// Gives null both for a missing member and for one of another type, so callers need a single test
// before they descend.
const ST_KESTA_JSON *Obj(const ST_KESTA_JSON *o, const char *pcName) {
    const ST_KESTA_JSON *j = Member(o, pcName);
    return IsObject(j) ? j : nullptr;
}
// Attaches the child to its parent before the caller fills it. The tree is thus complete at every
// step, and callers have no separate child to release.
ST_KESTA_JSON *AddObj(ST_KESTA_JSON *o, const char *pcName) {
    ST_KESTA_JSON *j = Kesta_Json_CreateObject();
    Kesta_Json_AddItemToObject(o, pcName, j);
    return j;
}
// Writes the four key members that ReadKey reads back; the names in both functions must stay the
// same.
void AddKey(ST_KESTA_JSON *o, const Key &k) {
    AddU32(o, "AIIoTType", k.uiAiIotType);
    AddU32(o, "AIIoTID", k.uiAiIotId);
    AddU32(o, "PropType", k.uiPropType);
    AddU32(o, "PropID", k.uiPropId);
}
}  // namespace

// The braces fill Key in the order its fields are declared, so reordering the fields of Key
// requires the same change here.
Key ReadKey(const ST_KESTA_JSON *e) {
    return Key{U32(e, "AIIoTType"), U32(e, "AIIoTID"), U32(e, "PropType"), U32(e, "PropID")};
}

// ---- device information ----

ST_KESTA_JSON *DeviceToJson(const DeviceInfo *p) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    const stru_NQ_NVR_SUBDEV_NODE &s = p->struSub;
    AddI32(o, "ChannelNum", s.ChannelNum);
    AddText(o, "DID", s.DID);
    AddI32(o, "AccessProto", s.AccessProto);
    AddText(o, "DevName", s.DevName);
    AddText(o, "IP", s.IP);
    AddText(o, "Account", s.Account);
    AddText(o, "FirmwareVersion", s.FirmwareVersion);
    // The longest 64-bit number in decimal has 20 characters with its sign, so 24 bytes hold it
    // with the terminator.
    char ac[24];
    snprintf(ac, sizeof(ac), "%lld", static_cast<long long>(p->ullOfflineTime));
    AddText(o, "OfflineTime", ac);
    AddText(o, "CompanyID", p->acCompanyId);
    return o;
}

// Updates the record from the members that are present and reports through pbChanged, which may be
// null, whether something that counts has changed. If o is not an object the result is -1, and
// neither the record nor *pbChanged is touched.
int DeviceFromJson(DeviceInfo *p, const ST_KESTA_JSON *o, bool *pbChanged) {
    if (!IsObject(o)) {
        return -1;
    }
    stru_NQ_NVR_SUBDEV_NODE &s = p->struSub;
    bool bChanged = false;
    // A missing or non-string member keeps the stored text. bCounts decides whether a difference
    // is reported as a change; the text is stored either way.
    auto text = [&](const char *pcName, char *pcField, size_t uiSize, bool bCounts) {
        const char *pcText = nullptr;
        if (Kesta_Json_GetString(Member(o, pcName), &pcText) != 0) {
            return;
        }
        // Compares just the part the field can hold. In a 32-byte field the first 31 characters
        // decide, so a longer text with the same beginning is not reported as changed on every
        // message.
        if (strncmp(pcField, pcText, uiSize - 1) != 0) {
            bChanged = bChanged || bCounts;
            CopyText(pcField, uiSize, pcText);
        }
    };
    text("DID", s.DID, sizeof(s.DID), true);
    bool bOk = false;
    int32_t iProto = I32(o, "AccessProto", &bOk);
    // bOk separates a missing number from a real 0, so an absent AccessProto does not overwrite
    // the stored one.
    if (bOk && iProto != s.AccessProto) {
        s.AccessProto = iProto;
        bChanged = true;
    }
    text("DevName", s.DevName, sizeof(s.DevName), true);
    text("IP", s.IP, sizeof(s.IP), true);
    // A new Account is stored without being reported as a change.
    text("Account", s.Account, sizeof(s.Account), false);
    text("FirmwareVersion", s.FirmwareVersion, sizeof(s.FirmwareVersion), true);
    uint64_t ullOffline = U64Text(o, "OfflineTime");
    // Zero stands for no value here: it neither replaces a known offline time nor counts as a
    // change.
    if (ullOffline != 0 && ullOffline != p->ullOfflineTime) {
        p->ullOfflineTime = ullOffline;
        bChanged = true;
    }
    text("CompanyID", p->acCompanyId, sizeof(p->acCompanyId), true);
    if (pbChanged != nullptr) {
        *pbChanged = bChanged;
    }
    return 0;
}

// Clears the record but keeps its channel number and its list link. The link must survive the
// memset, because the neighbours in the list still refer to this node.
void DeviceReset(DeviceInfo *p) {
    int32_t iChannel = p->struSub.ChannelNum;
    stru_NQ_LIST_LINK struLink = p->struSub.struNode;
    memset(p, 0, sizeof(*p));
    p->struSub.ChannelNum = iChannel;
    p->struSub.struNode = struLink;
}

// ---- abilities ----

ST_KESTA_JSON *AbilityToJson(const AbilityNode *p) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    AddKey(o, p->key);
    switch (p->key.uiPropType) {
        case 1000: {
            ST_KESTA_JSON *d = AddObj(o, "Desc");
            AddU32(d, "TraceAbility", p->ucTrace);
            AddU32(d, "Motion", p->ucMotion);
            // The presence of Human carries information of its own: AbilityFromJson sets ucHuman
            // when it finds the object, even if RegionInfAbility is 0.
            if (p->ucHuman != 0) {
                AddU32(AddObj(d, "Human"), "RegionInfAbility", p->ucRegion);
            }
            break;
        }
        case 1006: {
            ST_KESTA_JSON *d = AddObj(o, "Desc");
            AddI32(d, "PTZAbility", p->iPtzAbility);
            AddI32(d, "PTZMode", p->iPtzMode);
            AddI32(d, "Speed", p->iSpeed);
            AddU32(d, "SetPresetAbility", p->ucSetPreset);
            AddU32(d, "PositionAbility", p->ucPosition);
            break;
        }
        case 1012: {
            ST_KESTA_JSON *d = AddObj(o, "Desc");
            AddU32(d, "IRRedAbility", p->uiIrRed);
            AddU32(d, "FullColorMode", p->uiFullColor);
            ST_KESTA_JSON *a = AddObj(d, "Audio");
            AddU32(a, "VoicePlayAbility", p->uiVoicePlay);
            AddU32(a, "MicroPhoneAbility", p->uiMic);
            AddU32(a, "AudioEncAbility", p->uiAudioEnc);
            ST_KESTA_JSON *v = AddObj(d, "Video");
            AddU32(v, "InversionAbility", p->uiInversion);
            ST_KESTA_JSON *s = AddObj(v, "Sensor");
            AddU32(s, "ZoomType", p->uiZoomType);
            AddU32(s, "MaxZoom", p->uiMaxZoom);
            AddU32(s, "LensCnt", p->uiLensCnt);
            ST_KESTA_JSON *l = AddArray(s, "Lens");
            // Both limits are needed. uiLensCnt is the array size of the last message read, while
            // the vector is merged by LenID: it can be longer through entries of earlier messages
            // or shorter when a message repeats an ID.
            for (size_t i = 0; i < p->lenses.size() && i < p->uiLensCnt; ++i) {
                ST_KESTA_JSON *e = AddObjectTo(l);
                AddI32(e, "LenID", p->lenses[i].iLenId);
                AddI32(e, "LensType", p->lenses[i].iLensType);
            }
            AddU32(v, "StreamCnt", p->uiStreamCnt);
            ST_KESTA_JSON *st = AddArray(v, "Streamers");
            for (size_t i = 0; i < p->streamers.size() && i < p->uiStreamCnt; ++i) {
                ST_KESTA_JSON *e = AddObjectTo(st);
                AddI32(e, "StreamID", p->streamers[i].iStreamId);
                AddU32(e, "ResolutionAbility", p->streamers[i].uiResolutionAbility);
            }
            break;
        }
        default:
            // For other types Desc is kept as JSON text, which MemberText stored, and goes back
            // out without being interpreted here.
            AddEmbedded(o, "Desc", p->pcDesc);
            break;
    }
    return o;
}

// Takes the whole list element, key included, and merges it into the node. The key is overwritten
// first, so it has changed even when the result is -2, which means that a type with a known layout
// came without a Desc object.
int AbilityFromJson(AbilityNode *p, const ST_KESTA_JSON *e) {
    p->key = ReadKey(e);
    const ST_KESTA_JSON *d = Obj(e, "Desc");
    switch (p->key.uiPropType) {
        case 1000:
            if (d == nullptr) {
                return -2;
            }
            // Members missing from the message keep their earlier value. For a fresh or reset node
            // that is 0.
            if (Present(d, "TraceAbility")) {
                p->ucTrace = static_cast<uint8_t>(U32(d, "TraceAbility"));
            }
            if (Present(d, "Motion")) {
                p->ucMotion = static_cast<uint8_t>(U32(d, "Motion"));
            }
            if (const ST_KESTA_JSON *h = Obj(d, "Human")) {
                p->ucHuman = 1;
                p->ucRegion = static_cast<uint8_t>(U32(h, "RegionInfAbility"));
            }
            return 0;
        case 1006:
            if (d == nullptr) {
                return -2;
            }
            p->iPtzAbility = I32(d, "PTZAbility");
            // The mode is read only for a positive ability. With PTZAbility 1 and no PTZMode the
            // mode becomes 3; with PTZAbility 0 the stored mode stays as it was.
            if (p->iPtzAbility > 0) {
                bool bOk = false;
                int32_t iMode = I32(d, "PTZMode", &bOk);
                p->iPtzMode = bOk ? iMode : 3;
            }
            p->iSpeed = I32(d, "Speed");
            p->ucSetPreset = static_cast<uint8_t>(U32(d, "SetPresetAbility"));
            p->ucPosition = static_cast<uint8_t>(U32(d, "PositionAbility"));
            return 0;
        case 1012: {
            if (d == nullptr) {
                return -2;
            }
            p->uiIrRed = U32(d, "IRRedAbility");
            p->uiFullColor = U32(d, "FullColorMode");
            if (const ST_KESTA_JSON *v = Obj(d, "Video")) {
                p->uiInversion = U32(v, "InversionAbility");
                if (const ST_KESTA_JSON *s = Obj(v, "Sensor")) {
                    p->uiZoomType = U32(s, "ZoomType");
                    p->uiMaxZoom = U32(s, "MaxZoom");
                    p->uiLensCnt = static_cast<uint32_t>(ArraySize(Member(s, "Lens")));
                    CFG_ITEM_FOR_ARRAY(l, s, "Lens") {
                        int32_t iId = I32(l, "LenID");
                        LensAbility *pl = nullptr;
                        // Looks for an entry with the same ID so that a repeated message updates
                        // it instead of adding a second one.
                        for (auto &x : p->lenses) {
                            pl = x.iLenId == iId ? &x : pl;
                        }
                        if (pl == nullptr) {
                            // push_back may move the whole vector, so the pointer is taken from
                            // back() after the insertion and used before the next one.
                            p->lenses.push_back(LensAbility{iId, 0});
                            pl = &p->lenses.back();
                        }
                        pl->iLensType = I32(l, "LensType");
                    }
                }
                // The count follows the message, not the vector: three array elements with
                // StreamIDs 0, 1 and 1 give a count of 3 but add just two entries to an empty
                // vector.
                p->uiStreamCnt = static_cast<uint32_t>(ArraySize(Member(v, "Streamers")));
                CFG_ITEM_FOR_ARRAY(st, v, "Streamers") {
                    int32_t iId = I32(st, "StreamID");
                    StreamAbility *ps = nullptr;
                    for (auto &x : p->streamers) {
                        ps = x.iStreamId == iId ? &x : ps;
                    }
                    if (ps == nullptr) {
                        p->streamers.push_back(StreamAbility{iId, 0});
                        ps = &p->streamers.back();
                    }
                    ps->uiResolutionAbility = U32(st, "ResolutionAbility");
                }
            }
            if (const ST_KESTA_JSON *a = Obj(d, "Audio")) {
                p->uiVoicePlay = U32(a, "VoicePlayAbility");
                p->uiMic = U32(a, "MicroPhoneAbility");
                p->uiAudioEnc = U32(a, "AudioEncAbility");
            }
            return 0;
        }
        default:
            MemberText(e, "Desc", &p->pcDesc, &p->uiDescCap);
            return 0;
    }
}

// Returns the node to its initial values except for the key, the uiUsed mark and the memory it
// already owns: the description buffer and the storage of both vectors.
void AbilityReset(AbilityNode *p) {
    Key k = p->key;
    uint32_t uiUsed = p->uiUsed;
    char *pcDesc = p->pcDesc;
    uint32_t uiCap = p->uiDescCap;
    p->lenses.clear();
    p->streamers.clear();
    // The vectors are emptied but moved out with their storage, because assigning a fresh node
    // would otherwise discard it. The description pointer was saved above for the same reason;
    // losing it would leak the buffer.
    std::vector<LensAbility> lenses = std::move(p->lenses);
    std::vector<StreamAbility> streamers = std::move(p->streamers);
    *p = AbilityNode{};
    p->key = k;
    p->uiUsed = uiUsed;
    p->pcDesc = pcDesc;
    p->uiDescCap = uiCap;
    GrowClear(pcDesc);
    p->lenses = std::move(lenses);
    p->streamers = std::move(streamers);
}

// Returns the node in use with exactly this key, or else reuses a free node or appends a new one.
// The result is null only if the allocation fails. The list holds pointers, so existing nodes keep
// their address when it grows.
AbilityNode *FindOrCreateAbilityNode(std::vector<AbilityNode *> *pList, const Key &key) {
    AbilityNode *pFree = nullptr;
    for (AbilityNode *p : *pList) {
        if (p->uiUsed != 0 && p->key == key) {
            return p;
        }
        // A free node qualifies if everything but PropID agrees. A free (1, 2, 1000, 5) can serve
        // (1, 2, 1000, 7) but not (1, 2, 1006, 5). The search goes on after finding one, because
        // the exact match may come later in the list.
        if (p->uiUsed == 0 && pFree == nullptr && p->key.uiAiIotType == key.uiAiIotType &&
            p->key.uiAiIotId == key.uiAiIotId && p->key.uiPropType == key.uiPropType) {
            pFree = p;
        }
    }
    if (pFree != nullptr) {
        // AbilityReset keeps uiUsed at 0, so the node counts as free until it is emptied and has
        // its new key. The mark is set last.
        AbilityReset(pFree);
        pFree->key = key;
        pFree->uiUsed = 1;
        return pFree;
    }
    auto *p = new (std::nothrow) AbilityNode{};
    if (p == nullptr) {
        return nullptr;
    }
    p->key = key;
    p->uiUsed = 1;
    pList->push_back(p);
    return p;
}

// The text comes from calloc and the node from new, hence the two ways to release them. The caller
// must take the pointer out of its list.
void FreeAbility(AbilityNode *p) {
    if (p != nullptr) {
        free(p->pcDesc);
        delete p;
    }
}

// ---- properties ----

ST_KESTA_JSON *PropToJson(const PropNode *p) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    AddI32(o, "OpenFlag", p->iOpenFlag);
    AddKey(o, p->key);
    switch (p->key.uiPropType) {
        case 1012: {
            ST_KESTA_JSON *d = AddObj(o, "Prop");
            AddU32(d, "MicroPhoneStatus", p->uiMicStatus);
            AddU32(d, "CamStatus", p->uiCamStatus);
            AddU32(d, "IRRedMode", p->uiIrRedMode);
            AddU32(d, "InversionType", p->uiInversionType);
            ST_KESTA_JSON *v = AddObj(d, "Video");
            ST_KESTA_JSON *s = AddObj(v, "Sensor");
            AddI32(s, "CurLenID", p->iCurLenId);
            ST_KESTA_JSON *l = AddArray(s, "Lens");
            for (const LensProp &x : p->lenses) {
                // PropReset marks lens entries as free instead of erasing them, so unused ones
                // have to be skipped here.
                if (x.uiUsed == 0) {
                    continue;
                }
                ST_KESTA_JSON *e = AddObjectTo(l);
                AddI32(e, "LenID", x.iLenId);
                AddDblText(e, "CurFocalLenth", x.dFocal);
                AddText(e, "LenName", x.acName);
            }
            ST_KESTA_JSON *st = AddArray(v, "Streamers");
            for (const StreamProp &x : p->streamers) {
                ST_KESTA_JSON *e = AddObjectTo(st);
                AddI32(e, "StreamID", x.iStreamId);
                AddU32(e, "Resolution", x.uiResolution);
                AddU32(e, "Width", x.uiWidth);
                AddU32(e, "Height", x.uiHeight);
                AddU32(e, "EncType", x.uiEncType);
                AddU32(e, "FrameRate", x.uiFrameRate);
                AddU32(e, "RateType", x.uiRateType);
                AddU32(e, "FrameInterval", x.uiFrameInterval);
            }
            ST_KESTA_JSON *a = AddObj(d, "Audio");
            AddU32(a, "EncType", p->uiAudioEnc);
            AddU32(a, "SampleRate", p->uiSampleRate);
            AddU32(a, "Channel", p->uiChannel);
            AddU32(a, "Depth", p->uiDepth);
            break;
        }
        case 1045: {
            ST_KESTA_JSON *d = AddObj(o, "Prop");
            AddU32(d, "Mode", p->struStorage.Mode);
            ST_KESTA_JSON *items = AddArray(d, "Items");
            CFG_ITEM_FOR_EACH(stru_NQ_STORAGE_ITEM, it, &p->struItems) {
                // uiIndex 0 marks a free item that is still linked in the list; it must not appear
                // in the output.
                if (it->uiIndex == 0) {
                    continue;
                }
                ST_KESTA_JSON *e = AddObjectTo(items);
                AddU32(e, "Selected", it->Selected);
                AddU32(e, "MaxSize", it->MaxSize);
                AddU32(e, "UsedSize", it->UsedSize);
                AddText(e, "Path", it->Path);
            }
            break;
        }
        default:
            AddEmbedded(o, "Prop", p->pcProp);
            break;
    }
    return o;
}

// Returns the item for this path: the one in use, else the first free one, else a new one at the
// tail. Null means the allocation failed. A reused item still has its old Selected and sizes, so
// the caller has to set them, as PropFromJson and PropMerge do.
stru_NQ_STORAGE_ITEM *StorageItem(PropNode *p, const char *pcPath) {
    stru_NQ_STORAGE_ITEM *pFree = nullptr;
    CFG_ITEM_FOR_EACH(stru_NQ_STORAGE_ITEM, it, &p->struItems) {
        if (it->uiIndex != 0 && strncmp(it->Path, pcPath, sizeof(it->Path)) == 0) {
            return it;
        }
        if (it->uiIndex == 0 && pFree == nullptr) {
            pFree = it;
        }
    }
    if (pFree != nullptr) {
        // The path is written while the item is still marked free; setting uiIndex afterwards puts
        // it in use.
        CopyText(pFree->Path, sizeof(pFree->Path), pcPath);
        pFree->uiIndex = 1;
        return pFree;
    }
    auto *it = static_cast<stru_NQ_STORAGE_ITEM *>(calloc(1, sizeof(stru_NQ_STORAGE_ITEM)));
    if (it == nullptr) {
        return nullptr;
    }
    CopyText(it->Path, sizeof(it->Path), pcPath);
    it->uiIndex = 1;
    Quil_list_NodeInit(reinterpret_cast<stru_QUIL_LIST_NODE *>(&it->struNode), it);
    // Orders the writes to the item before the link into the list, so a reader that walks the list
    // finds Path and uiIndex already filled in.
    __atomic_thread_fence(__ATOMIC_RELEASE);
    Quil_List_NodeAddTail(&p->struItems, reinterpret_cast<stru_QUIL_LIST_NODE *>(&it->struNode));
    return it;
}

namespace {
// Marks the items as free without unlinking or releasing them, so that StorageItem can reuse them.
// The memory goes back in FreeProp.
void FreeStorageItems(PropNode *p) {
    CFG_ITEM_FOR_EACH(stru_NQ_STORAGE_ITEM, it, &p->struItems) { it->uiIndex = 0; }
}
}  // namespace

// Merges the Prop object d into the node. The layout is chosen from p->key, so the key must be set
// before the call. The result is -2 if types 1012 or 1045 get something other than an object.
int PropFromJson(PropNode *p, const ST_KESTA_JSON *d) {
    switch (p->key.uiPropType) {
        case 1012: {
            if (!IsObject(d)) {
                return -2;
            }
            if (const ST_KESTA_JSON *v = Obj(d, "Video")) {
                if (const ST_KESTA_JSON *s = Obj(v, "Sensor")) {
                    p->iCurLenId = I32(s, "CurLenID");
                    CFG_ITEM_FOR_ARRAY(l, s, "Lens") {
                        int32_t iId = I32(l, "LenID");
                        LensProp *pl = nullptr;
                        LensProp *pFree = nullptr;
                        // One walk finds both the lens with this ID and the first free entry. With
                        // lens 1 in use and a second entry free, ID 7 takes the second entry and
                        // the vector does not grow.
                        for (auto &x : p->lenses) {
                            if (x.uiUsed != 0 && x.iLenId == iId) {
                                pl = &x;
                            } else if (x.uiUsed == 0 && pFree == nullptr) {
                                pFree = &x;
                            }
                        }
                        if (pl == nullptr) {
                            if (pFree == nullptr) {
                                p->lenses.push_back(LensProp{});
                                pFree = &p->lenses.back();
                            }
                            pl = pFree;
                        }
                        pl->uiUsed = 1;
                        pl->iLenId = iId;
                        pl->dFocal = Dbl(l, "CurFocalLenth");
                        TextIfString(l, "LenName", pl->acName, sizeof(pl->acName));
                    }
                }
                CFG_ITEM_FOR_ARRAY(st, v, "Streamers") {
                    int32_t iId = I32(st, "StreamID");
                    StreamProp *ps = nullptr;
                    for (auto &x : p->streamers) {
                        ps = x.iStreamId == iId ? &x : ps;
                    }
                    // Streamers have no mark for free entries, so an unknown ID always appends
                    // one; PropReset erases them instead.
                    if (ps == nullptr) {
                        p->streamers.push_back(StreamProp{});
                        ps = &p->streamers.back();
                        ps->iStreamId = iId;
                    }
                    ps->uiResolution = U32(st, "Resolution");
                    ps->uiWidth = U32(st, "Width");
                    ps->uiHeight = U32(st, "Height");
                    ps->uiEncType = U32(st, "EncType");
                    ps->uiFrameRate = U32(st, "FrameRate");
                    ps->uiFrameInterval = U32(st, "FrameInterval");
                    ps->uiRateType = U32(st, "RateType");
                }
            }
            if (const ST_KESTA_JSON *a = Obj(d, "Audio")) {
                p->uiAudioEnc = U32(a, "EncType");
                p->uiSampleRate = U32(a, "SampleRate");
                p->uiChannel = U32(a, "Channel");
                p->uiDepth = U32(a, "Depth");
            }
            // These status members may come alone in a message: absent ones keep their value, and
            // a missing Video or Audio object leaves its group unchanged.
            U32IfPresent(d, "MicroPhoneStatus", &p->uiMicStatus);
            U32IfPresent(d, "CamStatus", &p->uiCamStatus);
            U32IfPresent(d, "IRRedMode", &p->uiIrRedMode);
            U32IfPresent(d, "InversionType", &p->uiInversionType);
            return 0;
        }
        case 1045: {
            if (!IsObject(d)) {
                return -2;
            }
            U32IfPresent(d, "Mode", &p->struStorage.Mode);
            // An empty or missing Items array frees the stored items. A filled array updates or
            // adds items by path and keeps those it does not name; PropMerge is the function that
            // drops missing ones.
            if (ArraySize(Member(d, "Items")) == 0) {
                FreeStorageItems(p);
                return 0;
            }
            CFG_ITEM_FOR_ARRAY(e, d, "Items") {
                char acPath[64];
                Text(e, "Path", acPath, sizeof(acPath));
                // When no item can be allocated, the entry is passed over and the remaining ones
                // are still read.
                if (stru_NQ_STORAGE_ITEM *it = StorageItem(p, acPath)) {
                    it->Selected = U32(e, "Selected");
                    it->MaxSize = U32(e, "MaxSize");
                    it->UsedSize = U32(e, "UsedSize");
                }
            }
            return 0;
        }
        default: {
            if (d == nullptr) {
                return 0;
            }
            char *pcText = Kesta_Json_Print(d);
            // An empty print result does not replace the text stored earlier.
            if (pcText != nullptr && pcText[0] != '\0') {
                GrowSet(&p->pcProp, &p->uiPropCap, pcText);
            }
            Kesta_Json_DePrint(pcText);
            return 0;
        }
    }
}

// Brings the storage items of pDst in line with pSrc, which is only read. Both nodes must be of
// type 1045; other types, or the same node passed twice, change nothing.
void PropMerge(PropNode *pDst, const PropNode *pSrc) {
    if (pDst->key.uiPropType != 1045 || pSrc->key.uiPropType != 1045 || pDst == pSrc) {
        return;
    }
    // Mode 2 in the source leaves the target's mode alone: source 2 and target 1 give 1, while
    // source 0 and target 1 give 0.
    if (pSrc->struStorage.Mode != 2) {
        pDst->struStorage.Mode = pSrc->struStorage.Mode;
    }
    auto *pSrcItems = const_cast<stru_QUIL_LIST *>(&pSrc->struItems);
    // Items missing in the source are freed before new ones are added, so their places can be
    // reused. With A and B in the target and B and C in the source, A is freed, B is updated and C
    // takes A's place; the list keeps two nodes.
    CFG_ITEM_FOR_EACH(stru_NQ_STORAGE_ITEM, d, &pDst->struItems) {
        if (d->uiIndex == 0) {
            continue;
        }
        bool bFound = false;
        CFG_ITEM_FOR_EACH(stru_NQ_STORAGE_ITEM, s, pSrcItems) {
            bFound = bFound || (s->uiIndex != 0 && strncmp(s->Path, d->Path, sizeof(d->Path)) == 0);
        }
        if (!bFound) {
            NVR_LOGM("storage_prop", QUIL_LOG_INFO, "Remove storage[%s]", d->Path);
            d->uiIndex = 0;
        }
    }
    CFG_ITEM_FOR_EACH(stru_NQ_STORAGE_ITEM, s, pSrcItems) {
        if (s->uiIndex == 0) {
            continue;
        }
        if (stru_NQ_STORAGE_ITEM *d = StorageItem(pDst, s->Path)) {
            d->Selected = s->Selected;
            d->MaxSize = s->MaxSize;
            d->UsedSize = s->UsedSize;
        }
    }
}

// Empties the node for reuse but leaves key and uiUsed to the caller. Lens entries, storage items
// and the text buffer stay allocated and are filled again later.
void PropReset(PropNode *p) {
    p->iOpenFlag = 0;
    p->uiCamStatus = p->uiMicStatus = p->uiIrRedMode = p->uiInversionType = 0;
    p->iCurLenId = 0;
    for (auto &l : p->lenses) {
        l.uiUsed = 0;
    }
    p->streamers.clear();
    p->uiAudioEnc = p->uiSampleRate = p->uiChannel = p->uiDepth = 0;
    p->struStorage.Mode = 0;
    FreeStorageItems(p);
    GrowClear(p->pcProp);
}

namespace {
PropNode *NewProp(const Key &key) {
    auto *p = new (std::nothrow) PropNode{};
    if (p != nullptr) {
        p->key = key;
        p->uiUsed = 1;
        // The node points into itself here, so it must not be copied or moved; the lists therefore
        // hold pointers to nodes.
        p->struStorage.pstruItems = &p->struItems;
    }
    return p;
}
}  // namespace

// Follows the same search as FindOrCreateAbilityNode: exact key in use, then a free node that may
// differ in PropID, then a new one. A failed allocation returns null and adds nothing to the list.
PropNode *FindOrCreatePropNode(std::vector<PropNode *> *pList, const Key &key) {
    PropNode *pFree = nullptr;
    for (PropNode *p : *pList) {
        if (p->uiUsed != 0 && p->key == key) {
            return p;
        }
        if (p->uiUsed == 0 && pFree == nullptr && p->key.uiAiIotType == key.uiAiIotType &&
            p->key.uiAiIotId == key.uiAiIotId && p->key.uiPropType == key.uiPropType) {
            pFree = p;
        }
    }
    if (pFree != nullptr) {
        PropReset(pFree);
        pFree->key = key;
        pFree->uiUsed = 1;
        return pFree;
    }
    PropNode *p = NewProp(key);
    if (p != nullptr) {
        pList->push_back(p);
    }
    return p;
}

// Creates a storage node that belongs to no list; the caller owns it and hands it to
// ReleaseStorageProp. The type is forced to 1045 whatever the key says, which PropMerge requires
// of its source.
PropNode *CreateStorageProp(const Key &key) {
    Key k = key;
    k.uiPropType = 1045;
    return NewProp(k);
}

void FreeProp(PropNode *p) {
    if (p == nullptr) {
        return;
    }
    // The list head is part of the node, so the items must be removed and freed before the node is
    // deleted. Free items are still linked and are released here too.
    while (void *pv = Quil_list_NodeRmvHead(&p->struItems)) {
        free(pv);
    }
    free(p->pcProp);
    delete p;
}

void ReleaseStorageProp(PropNode *p) { FreeProp(p); }

}  // namespace nvr
