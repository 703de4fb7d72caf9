// Event records: allocation, copies, the id rule, and their JSON forms (day file and platform notice).
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "event/event_store.h"

namespace {

template <size_t N>
void CopyText(char (&acDst)[N], const ST_KESTA_JSON *pstruItem) {
    const char *pc = nullptr;
    if (Kesta_Json_GetString(pstruItem, &pc) != 0 || pc == nullptr) {
        return;
    }
    Quil_Snprintf(acDst, N, "%s", pc);
}

// Leaves the target untouched when the member is missing or no text, so a zeroed node keeps an
// empty field. Longer texts are cut to the field.
void CopyMember(char *pcDst, size_t uiSize, const ST_KESTA_JSON *pstruObj, const char *pcKey) {
    const char *pc = nullptr;
    if (Kesta_Json_GetString(Kesta_Json_GetObjectItem(pstruObj, pcKey), &pc) != 0 || pc == nullptr) {
        return;
    }
    Quil_Snprintf(pcDst, uiSize, "%s", pc);
}

// Takes the size from the target itself, so dst must be a real array; with a pointer, sizeof would
// give the pointer's size.
#define COPY_MEMBER(dst, obj, key) CopyMember((dst), sizeof(dst), (obj), (key))

// Returns a heap copy the caller must free, or null for a missing member. Used where the length
// has no fixed bound, as for title and content.
char *DupMember(const ST_KESTA_JSON *pstruObj, const char *pcKey) {
    const char *pc = nullptr;
    if (Kesta_Json_GetString(Kesta_Json_GetObjectItem(pstruObj, pcKey), &pc) != 0 || pc == nullptr) {
        return nullptr;
    }
    return strdup(pc);
}

// The default covers both a missing member and one that cannot be read as an integer.
int IntMember(const ST_KESTA_JSON *pstruObj, const char *pcKey, int iDefault) {
    const ST_KESTA_JSON *pstruItem = Kesta_Json_GetObjectItem(pstruObj, pcKey);
    int iValue = 0;
    if (pstruItem == nullptr || Kesta_Json_GetIntegerEx(pstruItem, &iValue) != 0) {
        return iDefault;
    }
    return iValue;
}

double DoubleMember(const ST_KESTA_JSON *pstruObj, const char *pcKey) {
    double d = 0.0;
    if (Kesta_Json_GetDouble(Kesta_Json_GetObjectItem(pstruObj, pcKey), &d) != 0) {
        return 0.0;
    }
    return d;
}

// A 64-bit id travels as decimal text ("%llu"), sometimes as a number; anything else reads as 0.
uint64_t U64Member(const ST_KESTA_JSON *pstruObj, const char *pcKey);

// An unsigned 32-bit member (number or decimal text); 0 for a negative, larger or missing value, so that what is
// stored prints back as it was read.
uint32_t U32Member(const ST_KESTA_JSON *pstruObj, const char *pcKey) {
    // Reads through the 64-bit form so that too large a value is seen rather than cut: 4294967297
    // gives 0, where a plain cast would give 1.
    uint64_t v = U64Member(pstruObj, pcKey);
    return v <= UINT32_MAX ? static_cast<uint32_t>(v) : 0;
}

uint64_t U64Member(const ST_KESTA_JSON *pstruObj, const char *pcKey) {
    const ST_KESTA_JSON *pstruItem = Kesta_Json_GetObjectItem(pstruObj, pcKey);
    const char *pc = nullptr;
    if (Kesta_Json_GetString(pstruItem, &pc) == 0 && pc != nullptr) {
        // strtoull itself accepts leading blanks and a sign, and would turn "-1" into
        // 18446744073709551615. Requiring a digit first rules that out, and an empty text as well.
        if (pc[0] < '0' || pc[0] > '9') return 0;
        // strtoull reports overflow only through errno and does not clear it on success, so an old
        // error would otherwise be taken for this one.
        errno = 0;
        char *pcEnd = nullptr;
        unsigned long long ull = strtoull(pc, &pcEnd, 10);
        // Text left after the digits makes the whole value invalid: "12a" reads as 0, not 12.
        if (errno != 0 || pcEnd == nullptr || *pcEnd != '\0') return 0;
        return ull;
    }
    double d = 0.0;
    // The upper bound is 2 to the power of 64; converting a double outside the target's range is
    // undefined in C++, so the range is tested before the cast. A fraction is cut off, 12.7 giving
    // 12.
    if (Kesta_Json_GetType(pstruItem) == KESTA_JSON_NUMBER && Kesta_Json_GetDouble(pstruItem, &d) == 0 && d >= 0.0 &&
        d < 18446744073709551616.0) {
        return static_cast<uint64_t>(d);
    }
    return 0;
}

// Gives null both for a missing member and for one of another type, so callers need a single test.
const ST_KESTA_JSON *ObjectMember(const ST_KESTA_JSON *pstruObj, const char *pcKey) {
    const ST_KESTA_JSON *p = Kesta_Json_GetObjectItem(pstruObj, pcKey);
    return Kesta_Json_GetType(p) == KESTA_JSON_OBJECT ? p : nullptr;
}

const ST_KESTA_JSON *ArrayMember(const ST_KESTA_JSON *pstruObj, const char *pcKey) {
    const ST_KESTA_JSON *p = Kesta_Json_GetObjectItem(pstruObj, pcKey);
    return Kesta_Json_GetType(p) == KESTA_JSON_ARRAY ? p : nullptr;
}

// Frees from the inside out: the names first, then the entry that holds their list. The entry must
// already be off its own list, as it is not unlinked here.
void FreeIdent(stru_EVENT_AI_IDENT_NODE *pstruIdent) {
    void *pv;
    while ((pv = Quil_list_NodeRmvHead(&pstruIdent->struNameList)) != nullptr) {
        free(pv);
    }
    free(pstruIdent);
}

void FreeAi(stru_EVENT_AI_NODE *pstruAi) {
    void *pv;
    while ((pv = Quil_list_NodeRmvHead(&pstruAi->struIdentList)) != nullptr) {
        FreeIdent(static_cast<stru_EVENT_AI_IDENT_NODE *>(pv));
    }
    free(pstruAi);
}

// The zeroed memory also serves as an empty identification list. The link is given the node's own
// address, which is what the list loops and removals hand back.
stru_EVENT_AI_NODE *NewAi() {
    auto *p = static_cast<stru_EVENT_AI_NODE *>(calloc(1, sizeof(stru_EVENT_AI_NODE)));
    if (p != nullptr) Quil_list_NodeInit(&p->struNode, p);
    return p;
}

// "Name" {"1": ..., "2": ...}: read in key order, at most 50, up to the first missing key.
void ParseNames(const ST_KESTA_JSON *pstruNames, stru_EVENT_AI_IDENT_NODE *pstruIdent) {
    if (Kesta_Json_GetType(pstruNames) != KESTA_JSON_OBJECT) return;
    for (int i = 1; i <= EVENT_MAX_NAMES; ++i) {
        char acKey[8];
        // Names are looked up by number, not by their order in the JSON: with keys "1", "2" and
        // "4", the names 1 and 2 are read and 4 is not.
        Quil_Snprintf(acKey, sizeof(acKey), "%d", i);
        const ST_KESTA_JSON *pstruName = Kesta_Json_GetObjectItem(pstruNames, acKey);
        const char *pc = nullptr;
        if (pstruName == nullptr || Kesta_Json_GetString(pstruName, &pc) != 0) break;
        auto *n = static_cast<stru_EVENT_AI_NAME_NODE *>(calloc(1, sizeof(stru_EVENT_AI_NAME_NODE)));
        if (n == nullptr) break;
        Quil_list_NodeInit(&n->struNode, n);
        n->iIndex = i;
        Quil_Snprintf(n->acName, sizeof(n->acName), "%s", pc);
        Quil_List_NodeAddTail(&pstruIdent->struNameList, &n->struNode);
    }
}

// Elements that are not objects are skipped; an entry without names is still kept for its
// confidence.
void ParseIdents(const ST_KESTA_JSON *pstruArr, stru_EVENT_AI_NODE *pstruAi) {
    if (Kesta_Json_GetType(pstruArr) != KESTA_JSON_ARRAY) return;
    for (const ST_KESTA_JSON *e = Kesta_Json_GetChild(pstruArr); e != nullptr; e = Kesta_Json_GetNext(e)) {
        if (Kesta_Json_GetType(e) != KESTA_JSON_OBJECT) continue;
        auto *n = static_cast<stru_EVENT_AI_IDENT_NODE *>(calloc(1, sizeof(stru_EVENT_AI_IDENT_NODE)));
        if (n == nullptr) return;
        Quil_list_NodeInit(&n->struNode, n);
        n->dConfidence = DoubleMember(e, "Confidence");
        ParseNames(Kesta_Json_GetObjectItem(e, "Name"), n);
        Quil_List_NodeAddTail(&pstruAi->struIdentList, &n->struNode);
    }
}

// Without a position object the four values stay 0 from the allocation. X and Y matter beyond
// display: ProcEditRsp uses them to find an AI entry again.
void ParsePosition(const ST_KESTA_JSON *pstruPos, stru_EVENT_AI_NODE *n) {
    if (Kesta_Json_GetType(pstruPos) != KESTA_JSON_OBJECT) return;
    n->dX = DoubleMember(pstruPos, "X");
    n->dY = DoubleMember(pstruPos, "Y");
    n->dW = DoubleMember(pstruPos, "W");
    n->dH = DoubleMember(pstruPos, "H");
}

// Faces and recognitions share one entry type; faces come first in the event's list.
void ParseFaces(const ST_KESTA_JSON *pstruArr, const char *pcCoorKey, stru_EVENT_NODE *pstruOut) {
    if (pstruArr == nullptr) return;
    for (const ST_KESTA_JSON *e = Kesta_Json_GetChild(pstruArr); e != nullptr; e = Kesta_Json_GetNext(e)) {
        if (Kesta_Json_GetType(e) != KESTA_JSON_OBJECT) continue;
        stru_EVENT_AI_NODE *n = NewAi();
        if (n == nullptr) return;
        // A face's file id goes into the same field as a recognition's AIFileID.
        // Event_BuildAiRecogn later writes both kinds under AIRecogn, so a face read back from a
        // day file arrives through ParseRecogn.
        COPY_MEMBER(n->acAIFileID, e, "FaceFileID");
        COPY_MEMBER(n->acAILabelID, e, "AILabelID");
        COPY_MEMBER(n->acAILabelName, e, "AILabelName");
        COPY_MEMBER(n->acAIGroupID, e, "AIGroupID");
        // The key of the coordinates depends on the JSON form, so the caller passes it in.
        ParsePosition(Kesta_Json_GetObjectItem(e, pcCoorKey), n);
        Quil_List_NodeAddTail(&pstruOut->struAIList, &n->struNode);
    }
}

void ParseRecogn(const ST_KESTA_JSON *pstruArr, stru_EVENT_NODE *pstruOut) {
    if (pstruArr == nullptr) return;
    for (const ST_KESTA_JSON *e = Kesta_Json_GetChild(pstruArr); e != nullptr; e = Kesta_Json_GetNext(e)) {
        if (Kesta_Json_GetType(e) != KESTA_JSON_OBJECT) continue;
        stru_EVENT_AI_NODE *n = NewAi();
        if (n == nullptr) return;
        COPY_MEMBER(n->acAIFileID, e, "AIFileID");
        COPY_MEMBER(n->acAILabelID, e, "AILabelID");
        COPY_MEMBER(n->acAILabelName, e, "AILabelName");
        COPY_MEMBER(n->acAIGroupID, e, "AIGroupID");
        // Picture index, correct flag and identifications exist for recognitions only; a face
        // keeps 0 and an empty list.
        n->iPicIndex = IntMember(e, "PicIndex", 0);
        n->iAICorrectFlag = IntMember(e, "AICorrectFlag", 0);
        ParsePosition(Kesta_Json_GetObjectItem(e, "Position"), n);
        ParseIdents(Kesta_Json_GetObjectItem(e, "Identification"), n);
        Quil_List_NodeAddTail(&pstruOut->struAIList, &n->struNode);
    }
}

// Null text is written as an empty string, so the key is present even for an event without title
// or content.
int AddText(ST_KESTA_JSON *o, const char *pcKey, const char *pcText) {
    return Kesta_Json_AddItemToObject(o, pcKey, Kesta_Json_CreateString(pcText != nullptr ? pcText : ""));
}

// Numbers pass through a double, which holds every 32-bit integer exactly but not every 64-bit
// one. That is why the 64-bit DACId goes out as text.
int AddNum(ST_KESTA_JSON *o, const char *pcKey, double d) {
    return Kesta_Json_AddItemToObject(o, pcKey, Kesta_Json_CreateNumber(d));
}

// Writes one AI entry in the shape ParseRecogn reads. The returned tree is not yet attached;
// adding it to a parent passes it on.
ST_KESTA_JSON *BuildAi(const stru_EVENT_AI_NODE *a) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    if (o == nullptr) return nullptr;
    AddText(o, "AIFileID", a->acAIFileID);
    AddText(o, "AILabelID", a->acAILabelID);
    AddText(o, "AILabelName", a->acAILabelName);
    AddText(o, "AIGroupID", a->acAIGroupID);
    AddNum(o, "PicIndex", a->iPicIndex);
    AddNum(o, "AICorrectFlag", a->iAICorrectFlag);
    ST_KESTA_JSON *pos = Kesta_Json_CreateObject();
    AddNum(pos, "X", a->dX);
    AddNum(pos, "Y", a->dY);
    AddNum(pos, "W", a->dW);
    AddNum(pos, "H", a->dH);
    Kesta_Json_AddItemToObject(o, "Position", pos);
    ST_KESTA_JSON *ids = Kesta_Json_CreateArray();
    stru_QUIL_LIST_ITER it;
    // The loop functions want a non-const list; the entry is only read here.
    auto &identList = const_cast<stru_QUIL_LIST &>(a->struIdentList);
    for (auto *id = static_cast<stru_EVENT_AI_IDENT_NODE *>(Quil_ListLoopHead(&identList, &it)); id != nullptr;
         id = static_cast<stru_EVENT_AI_IDENT_NODE *>(Quil_ListLoopNext(&identList, &it))) {
        ST_KESTA_JSON *io = Kesta_Json_CreateObject();
        AddNum(io, "Confidence", id->dConfidence);
        ST_KESTA_JSON *names = Kesta_Json_CreateObject();
        stru_QUIL_LIST_ITER itn;
        for (auto *nm = static_cast<stru_EVENT_AI_NAME_NODE *>(Quil_ListLoopHead(&id->struNameList, &itn));
             nm != nullptr; nm = static_cast<stru_EVENT_AI_NAME_NODE *>(Quil_ListLoopNext(&id->struNameList, &itn))) {
            char acKey[16];
            // The stored index becomes the key again. ParseNames stops at the first missing
            // number, so the indexes must run from 1 without a gap to be read back in full.
            Quil_Snprintf(acKey, sizeof(acKey), "%d", nm->iIndex);
            AddText(names, acKey, nm->acName);
        }
        Kesta_Json_AddItemToObject(io, "Name", names);
        Kesta_Json_AddItemToArray(ids, io);
    }
    Kesta_Json_AddItemToObject(o, "Identification", ids);
    return o;
}

}  // namespace

// Zeroed memory stands for empty texts, null title and content and an empty AI list, and the
// parsers rely on that for members they do not find. Release the node with Event_FreeNode, since
// plain free would lose what hangs on it.
stru_EVENT_NODE *Event_NewNode(void) {
    auto *p = static_cast<stru_EVENT_NODE *>(calloc(1, sizeof(stru_EVENT_NODE)));
    if (p != nullptr) Quil_list_NodeInit(&p->struNode, p);
    return p;
}

// Frees the node with its AI entries, title and content. It does not unlink, so a node still in a
// list must be removed first, as Event_FreeNodeList does.
void Event_FreeNode(stru_EVENT_NODE *pstruEvent) {
    if (pstruEvent == nullptr) return;
    void *pv;
    while ((pv = Quil_list_NodeRmvHead(&pstruEvent->struAIList)) != nullptr) {
        FreeAi(static_cast<stru_EVENT_AI_NODE *>(pv));
    }
    free(pstruEvent->pcTitle);
    free(pstruEvent->pcContent);
    free(pstruEvent);
}

// Empties the list but does not free the list head, which usually sits inside another struct and
// can be filled again.
void Event_FreeNodeList(stru_QUIL_LIST *pstruList) {
    if (pstruList == nullptr) return;
    void *pv;
    while ((pv = Quil_list_NodeRmvHead(pstruList)) != nullptr) {
        Event_FreeNode(static_cast<stru_EVENT_NODE *>(pv));
    }
}

// Makes a deep copy that shares no memory with the source, so either can be freed first. The copy
// is in no list.
stru_EVENT_NODE *Event_CopyNode(const stru_EVENT_NODE *pstruSrc) {
    if (pstruSrc == nullptr) return nullptr;
    stru_EVENT_NODE *p = Event_NewNode();
    if (p == nullptr) return nullptr;
    // Everything declared before struAIList is copied in one go, and new plain fields placed there
    // follow by themselves. The list and the link must stay outside this range, or the copy would
    // point into the source's lists.
    std::memcpy(p, pstruSrc, offsetof(stru_EVENT_NODE, struAIList));
    // Records may come from a caller: every text is read bounded by its field and ends terminated.
    for (char *pc : {p->acPicFileID, p->acCloudEid, p->acLocalEid, p->acCreateTime, p->acAudioFileID, p->acOwner,
                     p->acType}) {
        // Index 63 is fixed, so each field in this list must hold at least 64 bytes; fields of
        // other sizes are ended through sizeof below.
        pc[63] = '\0';
    }
    p->acRelateEventTime[sizeof(p->acRelateEventTime) - 1] = '\0';
    p->acCustomMsg[sizeof(p->acCustomMsg) - 1] = '\0';
    p->acKeyword[sizeof(p->acKeyword) - 1] = '\0';
    p->acAlarmName[sizeof(p->acAlarmName) - 1] = '\0';
    // Title and content need their own heap copies: two nodes with the same pointers would free
    // them twice.
    p->pcTitle = pstruSrc->pcTitle != nullptr ? strdup(pstruSrc->pcTitle) : nullptr;
    p->pcContent = pstruSrc->pcContent != nullptr ? strdup(pstruSrc->pcContent) : nullptr;
    stru_QUIL_LIST_ITER it;
    auto &aiList = const_cast<stru_QUIL_LIST &>(pstruSrc->struAIList);
    for (auto *a = static_cast<stru_EVENT_AI_NODE *>(Quil_ListLoopHead(&aiList, &it)); a != nullptr;
         a = static_cast<stru_EVENT_AI_NODE *>(Quil_ListLoopNext(&aiList, &it))) {
        stru_EVENT_AI_NODE *b = NewAi();
        if (b == nullptr) break;
        // The same split as for the event: the plain fields are copied up to struIdentList, while
        // the identifications are rebuilt node by node below.
        std::memcpy(b, a, offsetof(stru_EVENT_AI_NODE, struIdentList));
        for (char *pc : {b->acAIFileID, b->acAILabelID, b->acAILabelName, b->acAIGroupID}) pc[63] = '\0';
        stru_QUIL_LIST_ITER iti;
        for (auto *id = static_cast<stru_EVENT_AI_IDENT_NODE *>(Quil_ListLoopHead(&a->struIdentList, &iti));
             id != nullptr; id = static_cast<stru_EVENT_AI_IDENT_NODE *>(Quil_ListLoopNext(&a->struIdentList, &iti))) {
            auto *c = static_cast<stru_EVENT_AI_IDENT_NODE *>(calloc(1, sizeof(stru_EVENT_AI_IDENT_NODE)));
            if (c == nullptr) break;
            Quil_list_NodeInit(&c->struNode, c);
            c->dConfidence = id->dConfidence;
            stru_QUIL_LIST_ITER itn;
            for (auto *nm = static_cast<stru_EVENT_AI_NAME_NODE *>(Quil_ListLoopHead(&id->struNameList, &itn));
                 nm != nullptr;
                 nm = static_cast<stru_EVENT_AI_NAME_NODE *>(Quil_ListLoopNext(&id->struNameList, &itn))) {
                auto *d = static_cast<stru_EVENT_AI_NAME_NODE *>(calloc(1, sizeof(stru_EVENT_AI_NAME_NODE)));
                if (d == nullptr) break;
                Quil_list_NodeInit(&d->struNode, d);
                d->iIndex = nm->iIndex;
                // The last byte stays 0 from calloc, so the name is terminated even if the
                // source's is not.
                std::memcpy(d->acName, nm->acName, sizeof(d->acName) - 1);
                Quil_List_NodeAddTail(&c->struNameList, &d->struNode);
            }
            Quil_List_NodeAddTail(&b->struIdentList, &c->struNode);
        }
        Quil_List_NodeAddTail(&p->struAIList, &b->struNode);
    }
    return p;
}

// Brings event id and type into agreement, where a full id is type * 100 plus a short number. Type
// 10 with id 5 gives 1005; type 0 with id 1005 gives type 10. A second run changes nothing as long
// as the sum fits 32 bits, which matters because ids read back from a day file pass through here
// again.
void Event_ApplyIdRule(stru_EVENT_NODE *e) {
    // Computed in 64 bits, since a large type times 100 would wrap in 32 bits and yield a small,
    // wrong base.
    const uint64_t ullBase = static_cast<uint64_t>(e->uiDACType) * 100u;
    // An id at or above the base already contains its type and stays as it is. With type 0 the
    // base is 0, so this step never applies and the type is derived below.
    if (e->uiEventID < ullBase && e->uiEventID < 100000u) {
        e->uiEventID = static_cast<uint32_t>(e->uiEventID + ullBase);
    }
    if (e->uiDACType == 0) {
        // These three ids break the pattern: 200001 / 100 would give 2000, but their type is 1000.
        if (e->uiEventID >= 200001u && e->uiEventID <= 200003u) {
            e->uiDACType = 1000;
        } else {
            e->uiDACType = e->uiEventID / 100u;
        }
    }
}

// Joins device id and channel: "abc" with channel 2 gives "abc_2", while a negative channel stands
// for none and gives "abc".
void Event_DeviceName(char *pcOut, size_t uiSize, const char *pcDid, int iChannel) {
    if (pcOut == nullptr || uiSize == 0) return;
    if (iChannel < 0) {
        Quil_Snprintf(pcOut, uiSize, "%s", pcDid != nullptr ? pcDid : "");
    } else {
        Quil_Snprintf(pcOut, uiSize, "%s_%d", pcDid != nullptr ? pcDid : "", iChannel);
    }
}

// Reads one event from any of three JSON forms: the notice, the store's answer and the day file,
// which name some members differently. Pass a fresh node from Event_NewNode: absent texts leave
// the old content in place, and AI entries are appended, not replaced. Returns -1 without touching
// the node if the JSON is not an object.
int Event_ParseEventJson(const ST_KESTA_JSON *o, int iForm, stru_EVENT_NODE *e) {
    if (e == nullptr || Kesta_Json_GetType(o) != KESTA_JSON_OBJECT) return -1;
    const bool bNotice = iForm == EVENT_FORM_NOTICE;
    const bool bStore = iForm == EVENT_FORM_STORE;
    const bool bWire = bNotice || bStore;
    // The two wire forms share the AIIoT names and Time; the day file uses DACType, DACId and
    // CreateTime, as written by Event_BuildEventJson.
    e->uiDACType = U32Member(o, bWire ? "AIIoTType" : "DACType");
    e->ullDACId = U64Member(o, bWire ? "AIIoTID" : "DACId");
    e->uiEventID = U32Member(o, "EventID");
    COPY_MEMBER(e->acCreateTime, o, bWire ? "Time" : "CreateTime");
    // Here the split is different: only the store form says Eid, while the notice shares CloudEid
    // with the day file.
    COPY_MEMBER(e->acCloudEid, o, bStore ? "Eid" : "CloudEid");
    COPY_MEMBER(e->acPicFileID, o, "PicFileID");
    if (!bNotice) COPY_MEMBER(e->acCustomMsg, o, "CustomMsg");
    // The local id and the handled flag are read from the day file alone; for the wire forms they
    // stay empty and 0.
    if (!bWire) {
        COPY_MEMBER(e->acLocalEid, o, "LocalEid");
        e->iHandledFlag = IntMember(o, "HandledFlag", 0);
    }
    // Must run before the audio test below, because it can change the event id that the test
    // compares.
    Event_ApplyIdRule(e);
    const ST_KESTA_JSON *x = ObjectMember(o, "Ext");
    if (x == nullptr) {
        // An event without Ext still counts as read and gets the default duration; the other Ext
        // fields stay as the new node had them.
        e->iDuration = EVENT_DEFAULT_DURATION;
        return 0;
    }
    e->iCustomType = IntMember(x, "CustomType", 0);
    e->iDuration = IntMember(x, "Duration", 0);
    // Only the store form replaces a 0 here. In a notice or day file with Ext, a missing or zero
    // duration stays 0.
    if (bStore && e->iDuration == 0) e->iDuration = EVENT_DEFAULT_DURATION;
    e->iShowFlag = IntMember(x, "ShowFlag", 0);
    if (bNotice) e->iPushFlag = IntMember(x, "PushFlag", 0);
    e->iRelateEventID = IntMember(x, "RelateEventID", 0);
    COPY_MEMBER(e->acRelateEventTime, x, "RelateEventTime");
    // The node owns both texts, so earlier ones are released before the pointers are overwritten;
    // on a new node they are null and free does nothing.
    free(e->pcTitle);
    free(e->pcContent);
    e->pcTitle = DupMember(x, "Title");
    e->pcContent = DupMember(x, "Content");
    if (e->uiEventID == EVENT_AUDIO_EVENT_ID) {
        COPY_MEMBER(e->acAudioFileID, x, "AudioFileID");
        COPY_MEMBER(e->acKeyword, x, "Keyword");
        COPY_MEMBER(e->acAlarmName, x, "AlarmName");
        COPY_MEMBER(e->acOwner, x, "Owner");
        COPY_MEMBER(e->acType, x, "Type");
    }
    // Called before ParseRecogn, and both append, which keeps the faces at the front of the list.
    ParseFaces(ArrayMember(x, "Faces"), bNotice ? "Position" : "FaceCoor", e);
    ParseRecogn(ArrayMember(x, "AIRecogn"), e);
    return 0;
}

// Shared by the day file and by the cloud edit in SendEdit, so a change of keys here affects both.
// Without entries the result is an empty array; those callers test uiCount first and leave the key
// out.
ST_KESTA_JSON *Event_BuildAiRecogn(const stru_EVENT_NODE *e) {
    ST_KESTA_JSON *arr = Kesta_Json_CreateArray();
    if (arr == nullptr) return nullptr;
    stru_QUIL_LIST_ITER it;
    auto &aiList = const_cast<stru_QUIL_LIST &>(e->struAIList);
    for (auto *a = static_cast<stru_EVENT_AI_NODE *>(Quil_ListLoopHead(&aiList, &it)); a != nullptr;
         a = static_cast<stru_EVENT_AI_NODE *>(Quil_ListLoopNext(&aiList, &it))) {
        Kesta_Json_AddItemToArray(arr, BuildAi(a));
    }
    return arr;
}

// Writes the form that Event_ParseEventJson reads as EVENT_FORM_FILE; the keys must change on both
// sides together. The push flag is not written, so it does not outlast a reload.
ST_KESTA_JSON *Event_BuildEventJson(const stru_EVENT_NODE *e) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    if (o == nullptr) return nullptr;
    AddText(o, "PicFileID", e->acPicFileID);
    AddText(o, "CloudEid", e->acCloudEid);
    AddText(o, "LocalEid", e->acLocalEid);
    AddText(o, "CreateTime", e->acCreateTime);
    AddText(o, "CustomMsg", e->acCustomMsg);
    AddNum(o, "HandledFlag", e->iHandledFlag);
    AddNum(o, "DACType", e->uiDACType);
    AddNum(o, "EventID", e->uiEventID);
    // Room enough for the largest 64-bit value, which has 20 digits, and the terminator.
    char acId[24];
    Quil_Snprintf(acId, sizeof(acId), "%" PRIu64, e->ullDACId);
    AddText(o, "DACId", acId);
    ST_KESTA_JSON *x = Kesta_Json_CreateObject();
    AddNum(x, "CustomType", e->iCustomType);
    AddNum(x, "Duration", e->iDuration);
    AddNum(x, "ShowFlag", e->iShowFlag);
    // Left out when 0, which is also what the parser assumes for a missing id. The cloud edit in
    // SendEdit, by contrast, sends both members every time.
    if (e->iRelateEventID != 0) {
        AddNum(x, "RelateEventID", e->iRelateEventID);
        AddText(x, "RelateEventTime", e->acRelateEventTime);
    }
    if (e->uiEventID == EVENT_AUDIO_EVENT_ID) {
        AddText(x, "AudioFileID", e->acAudioFileID);
        AddText(x, "Keyword", e->acKeyword);
        AddText(x, "AlarmName", e->acAlarmName);
        AddText(x, "Owner", e->acOwner);
        AddText(x, "Type", e->acType);
    }
    AddText(x, "Title", e->pcTitle);
    AddText(x, "Content", e->pcContent);
    if (e->struAIList.uiCount != 0) Kesta_Json_AddItemToObject(x, "AIRecogn", Event_BuildAiRecogn(e));
    Kesta_Json_AddItemToObject(o, "Ext", x);
    return o;
}

// Reads a day file's text and appends its events to the list, keeping what is already there.
// Without an EventList array it returns -1 and leaves both the list and piFinished unchanged.
int Event_ParseDayText(const char *pcText, size_t uiLen, stru_QUIL_LIST *pstruEvents, int *piFinished) {
    if (pcText == nullptr || uiLen == 0 || pstruEvents == nullptr) return -1;
    ST_KESTA_JSON *root = Kesta_Json_ParseWithLength(pcText, uiLen);
    const ST_KESTA_JSON *arr = ArrayMember(root, "EventList");
    if (arr == nullptr) {
        Kesta_Json_Delete(root);
        return -1;
    }
    for (const ST_KESTA_JSON *el = Kesta_Json_GetChild(arr); el != nullptr; el = Kesta_Json_GetNext(el)) {
        stru_EVENT_NODE *e = Event_NewNode();
        if (e == nullptr) break;
        if (Event_ParseEventJson(el, EVENT_FORM_FILE, e) != 0) {
            Event_FreeNode(e);
            // An element that is not an object is dropped and the rest of the day is still read.
            continue;
        }
        // Adding at the tail keeps the events in file order.
        Quil_List_NodeAddTail(pstruEvents, &e->struNode);
    }
    // Only an exact 1 means finished; a missing member or any other number, such as 2, becomes 0.
    if (piFinished != nullptr) *piFinished = IntMember(root, "Finished", 0) == 1 ? 1 : 0;
    Kesta_Json_Delete(root);
    return 0;
}

// Counterpart of Event_ParseDayText: puts the events, in list order, and the Finished mark into
// one JSON text. The list is only read, and the returned text is the caller's to release.
char *Event_BuildDayText(const stru_QUIL_LIST *pstruEvents, int iFinished) {
    ST_KESTA_JSON *root = Kesta_Json_CreateObject();
    ST_KESTA_JSON *arr = Kesta_Json_CreateArray();
    if (root == nullptr || arr == nullptr) {
        // At this point the array is not yet part of the root, so both are deleted separately.
        Kesta_Json_Delete(root);
        Kesta_Json_Delete(arr);
        return nullptr;
    }
    stru_QUIL_LIST_ITER it;
    auto *list = const_cast<stru_QUIL_LIST *>(pstruEvents);
    for (auto *e = static_cast<stru_EVENT_NODE *>(Quil_ListLoopHead(list, &it)); e != nullptr;
         e = static_cast<stru_EVENT_NODE *>(Quil_ListLoopNext(list, &it))) {
        Kesta_Json_AddItemToArray(arr, Event_BuildEventJson(e));
    }
    Kesta_Json_AddItemToObject(root, "EventList", arr);
    AddNum(root, "Finished", iFinished);
    char *pc = Kesta_Json_Print(root);
    // The root holds the array and all events by now, so one delete frees the whole tree; the
    // printed text is separate and outlives it.
    Kesta_Json_Delete(root);
    return pc;
}
