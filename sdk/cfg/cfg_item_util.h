// Small JSON and list helpers shared by the item families of cfg_item_*.cpp.
//
// Numbers are written as JSON strings, read from strings or numbers; a missing or unreadable integer reads as 0;
// texts are cut to their field and always terminated; member names match without case (the JSON calls do that).
#ifndef CFG_ITEM_UTIL_H
#define CFG_ITEM_UTIL_H

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cfg/cfg_store.h"

namespace cfgitem {

inline const ST_KESTA_JSON *Member(const ST_KESTA_JSON *o, const char *pcName) {
    return Kesta_Json_GetObjectItem(o, pcName);
}
inline bool Present(const ST_KESTA_JSON *o, const char *pcName) { return Member(o, pcName) != nullptr; }
inline bool IsString(const ST_KESTA_JSON *j) { return Kesta_Json_GetType(j) == KESTA_JSON_STRING; }
inline bool IsObject(const ST_KESTA_JSON *j) { return Kesta_Json_GetType(j) == KESTA_JSON_OBJECT; }

// The integer of a member (number, bool or decimal text), 0 when missing or unreadable; *pbOk tells which.
inline uint32_t U32(const ST_KESTA_JSON *o, const char *pcName, bool *pbOk = nullptr) {
    int iValue = 0;
    int iRet = Kesta_Json_GetIntegerEx(Member(o, pcName), &iValue);
    if (pbOk != nullptr) {
        *pbOk = iRet == 0;
    }
    return iRet == 0 ? static_cast<uint32_t>(iValue) : 0;
}
inline int32_t I32(const ST_KESTA_JSON *o, const char *pcName, bool *pbOk = nullptr) {
    return static_cast<int32_t>(U32(o, pcName, pbOk));
}
// Sets the field only when the member reads as an integer.
inline void U32IfPresent(const ST_KESTA_JSON *o, const char *pcName, uint32_t *puiField) {
    bool bOk = false;
    uint32_t v = U32(o, pcName, &bOk);
    if (bOk) {
        *puiField = v;
    }
}
inline double Dbl(const ST_KESTA_JSON *o, const char *pcName) {
    double d = 0.0;
    Kesta_Json_GetDouble(Member(o, pcName), &d);
    return d;
}

// Copies at most uiSize - 1 characters and zero-fills the rest of the field.
inline void CopyText(char *pcOut, size_t uiSize, const char *pcText) {
    size_t uiLen = pcText != nullptr ? strnlen(pcText, uiSize - 1) : 0;
    if (uiLen > 0) {
        memmove(pcOut, pcText, uiLen);
    }
    memset(pcOut + uiLen, 0, uiSize - uiLen);
}
// The member's text into the field; a missing or non-text member clears it.
inline void Text(const ST_KESTA_JSON *o, const char *pcName, char *pcOut, size_t uiSize) {
    const char *pcText = "";
    Kesta_Json_GetString(Member(o, pcName), &pcText);
    CopyText(pcOut, uiSize, pcText);
}
// Only when the member is a string; otherwise the field stays.
inline void TextIfString(const ST_KESTA_JSON *o, const char *pcName, char *pcOut, size_t uiSize) {
    const char *pcText = nullptr;
    if (Kesta_Json_GetString(Member(o, pcName), &pcText) == 0) {
        CopyText(pcOut, uiSize, pcText);
    }
}
// A 64-bit id from its decimal text (a JSON number is taken too); 0 when missing or unreadable.
inline uint64_t U64Text(const ST_KESTA_JSON *o, const char *pcName, bool *pbOk = nullptr) {
    const ST_KESTA_JSON *j = Member(o, pcName);
    const char *pcText = nullptr;
    unsigned long long ull = 0;
    bool bOk = false;
    if (Kesta_Json_GetString(j, &pcText) == 0) {
        bOk = sscanf(pcText, "%llu", &ull) == 1;
        if (!bOk) {
            ull = 0;
        }
    } else if (Kesta_Json_GetType(j) == KESTA_JSON_NUMBER) {
        double d = 0.0;
        Kesta_Json_GetDouble(j, &d);
        bOk = d >= 0.0 && d < 18446744073709551616.0;
        ull = bOk ? static_cast<unsigned long long>(d) : 0;
    }
    if (pbOk != nullptr) {
        *pbOk = bOk;
    }
    return ull;
}
// A 64-bit id read through 32 bits: the low word from the integer, the high word 0.
inline uint64_t U64Via32(const ST_KESTA_JSON *o, const char *pcName) { return U32(o, pcName); }

// The member printed compact (free with Kesta_Json_DePrint), or NULL when it is absent.
inline char *PrintMember(const ST_KESTA_JSON *o, const char *pcName) {
    const ST_KESTA_JSON *j = Member(o, pcName);
    return j != nullptr ? Kesta_Json_Print(j) : nullptr;
}

inline void AddU32(ST_KESTA_JSON *o, const char *pcName, uint32_t v) {
    Kesta_Json_AddItemToObject(o, pcName, Kesta_Json_CreateStrWithNum(static_cast<double>(v)));
}
inline void AddI32(ST_KESTA_JSON *o, const char *pcName, int32_t v) {
    Kesta_Json_AddItemToObject(o, pcName, Kesta_Json_CreateStrWithNum(static_cast<double>(v)));
}
inline void AddDblText(ST_KESTA_JSON *o, const char *pcName, double v) {
    Kesta_Json_AddItemToObject(o, pcName, Kesta_Json_CreateStrWithNum(v));
}
inline void AddText(ST_KESTA_JSON *o, const char *pcName, const char *pcText) {
    Kesta_Json_AddItemToObject(o, pcName, Kesta_Json_CreateString(pcText != nullptr ? pcText : ""));
}
inline void AddU64Text(ST_KESTA_JSON *o, const char *pcName, uint64_t v) {
    char ac[24];
    snprintf(ac, sizeof(ac), "%llu", static_cast<unsigned long long>(v));
    AddText(o, pcName, ac);
}
// The stored JSON text parsed and embedded under the name; an empty text or one that does not parse is left out.
inline bool AddEmbedded(ST_KESTA_JSON *o, const char *pcName, const char *pcText) {
    if (pcText == nullptr || pcText[0] == '\0') {
        return false;
    }
    ST_KESTA_JSON *j = Kesta_Json_Parse(pcText);
    if (j == nullptr) {
        return false;
    }
    Kesta_Json_AddItemToObject(o, pcName, j);
    return true;
}

inline ST_KESTA_JSON *NewItem(uint32_t uiSign) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    if (o != nullptr) {
        AddU32(o, "Sign", uiSign);
    }
    return o;
}
inline char *PrintAndFree(ST_KESTA_JSON *o) {
    char *pc = Kesta_Json_Print(o);
    Kesta_Json_Delete(o);
    return pc;
}
// Adds an array under the name and gives it back.
inline ST_KESTA_JSON *AddArray(ST_KESTA_JSON *o, const char *pcName) {
    ST_KESTA_JSON *a = Kesta_Json_CreateArray();
    Kesta_Json_AddItemToObject(o, pcName, a);
    return a;
}
inline ST_KESTA_JSON *AddObjectTo(ST_KESTA_JSON *a) {
    ST_KESTA_JSON *e = Kesta_Json_CreateObject();
    Kesta_Json_AddItemToArray(a, e);
    return e;
}

// The elements of an array member (0 when it is missing or no array).
inline int ArraySize(const ST_KESTA_JSON *a) {
    return Kesta_Json_GetType(a) == KESTA_JSON_ARRAY ? Kesta_Json_GetArraySize(a) : 0;
}
#define CFG_ITEM_FOR_ARRAY(e, obj, name)                                                                   \
    for (const ST_KESTA_JSON *arr_##e = cfgitem::Member((obj), (name)), *e = nullptr; arr_##e != nullptr; \
         arr_##e = nullptr)                                                                                \
        for (int i_##e = 0, n_##e = cfgitem::ArraySize(arr_##e);                                           \
             i_##e < n_##e && ((e = Kesta_Json_GetArrayItem(arr_##e, i_##e)), true); ++i_##e)

template <typename T>
T *First(const stru_QUIL_LIST *l, stru_QUIL_LIST_ITER *it) {
    return static_cast<T *>(Quil_ListLoopHead(const_cast<stru_QUIL_LIST *>(l), it));
}
template <typename T>
T *Next(const stru_QUIL_LIST *l, stru_QUIL_LIST_ITER *it) {
    return static_cast<T *>(Quil_ListLoopNext(const_cast<stru_QUIL_LIST *>(l), it));
}
#define CFG_ITEM_FOR_EACH(T, p, list)                                                      \
    for (stru_QUIL_LIST_ITER it_##p, *pit_##p = &it_##p; pit_##p != nullptr; pit_##p = nullptr) \
        for (T *p = cfgitem::First<T>((list), &it_##p); p != nullptr; p = cfgitem::Next<T>((list), &it_##p))

// A zeroed entry with its link made; Append links it once it is set.
template <typename T>
T *NewEntry() {
    T *p = static_cast<T *>(calloc(1, sizeof(T)));
    if (p != nullptr) {
        Quil_list_NodeInit(&p->struNode, p);
    }
    return p;
}
template <typename T>
void Append(stru_QUIL_LIST *l, T *p) {
    __atomic_thread_fence(__ATOMIC_RELEASE);
    Quil_List_NodeAddTail(l, &p->struNode);
}
// The first entry whose state is 0, else a new one (linked); NULL without memory.
template <typename T>
T *FirstFreeOrNew(stru_QUIL_LIST *l) {
    CFG_ITEM_FOR_EACH(T, p, l) {
        if (p->uiUsed == 0) {
            return p;
        }
    }
    T *p = NewEntry<T>();
    if (p != nullptr) {
        Append(l, p);
    }
    return p;
}
// An in-use entry matching, else the last free entry, else a new one (linked); NULL without memory. *pbFound tells
// whether it was in use with the key.
template <typename T, typename Match>
T *FindOrTake(stru_QUIL_LIST *l, Match match, bool *pbFound) {
    T *pFree = nullptr;
    *pbFound = false;
    CFG_ITEM_FOR_EACH(T, p, l) {
        if (p->uiUsed != 0 && match(p)) {
            *pbFound = true;
            return p;
        }
        if (p->uiUsed == 0) {
            pFree = p;
        }
    }
    if (pFree != nullptr) {
        return pFree;
    }
    T *p = NewEntry<T>();
    if (p != nullptr) {
        Append(l, p);
    }
    return p;
}
// State changes over a whole list: every entry whose state is uiFrom (or, with uiFrom ~0, any nonzero state)
// becomes uiTo.
template <typename T>
void MarkAll(const stru_QUIL_LIST *l, uint32_t uiFrom, uint32_t uiTo) {
    CFG_ITEM_FOR_EACH(T, p, l) {
        if (uiFrom == ~0u ? p->uiUsed != 0 : p->uiUsed == uiFrom) {
            p->uiUsed = uiTo;
        }
    }
}
template <typename T>
size_t CountUsed(const stru_QUIL_LIST *l) {
    size_t n = 0;
    CFG_ITEM_FOR_EACH(T, p, l) { n += p->uiUsed != 0 ? 1 : 0; }
    return n;
}

// The event-id rule: an id below type x 100 and below 100000 is stored as id + type x 100.
inline uint32_t OffsetEventId(uint32_t uiType, uint32_t uiEventId) {
    uint64_t ullBase = static_cast<uint64_t>(uiType) * 100u;
    if (uiEventId < ullBase && uiEventId < 100000u) {
        return static_cast<uint32_t>(uiEventId + ullBase);
    }
    return uiEventId;
}

// Logs a JSON text with its secret members masked.
inline void LogMaskedText(const char *pcFunc, int iLine, const char *pcFormat, const char *pcText) {
    char *pcMasked = Quil_LogMaskJsonAlloc(pcText != nullptr ? pcText : "");
    Quil_LogPrintf(pcFunc, iLine, CFG_LOG_MODULE, QUIL_LOG_INFO, pcFormat, pcMasked != nullptr ? pcMasked : "");
    free(pcMasked);
}

}  // namespace cfgitem

#endif  // CFG_ITEM_UTIL_H
