// Reading answer lists into heap records, shared by the answer handlers of both command protocols.
#ifndef CMD_LIST_UTIL_H
#define CMD_LIST_UTIL_H

#include "cmd/cmd_internal.h"
#include "kesta.h"
#include "quil.h"

namespace cmdlist {

inline stru_QUIL_LIST_NODE *LinkOf(stru_NQ_LIST_LINK *pstruLink) {
    return reinterpret_cast<stru_QUIL_LIST_NODE *>(pstruLink);
}
inline stru_QUIL_LIST_NODE *LinkOf(stru_QUIL_LIST_NODE *pstruLink) { return pstruLink; }

// A zero-filled record linked at the tail (or the head) of the list; NULL without memory (the entry is skipped).
template <typename T>
T *NewRecord(stru_QUIL_LIST *pstruList, bool bAtHead = false) {
    T *pstruRec = static_cast<T *>(Quil_MallocClr(sizeof(T)));
    if (pstruRec == nullptr) {
        CMD_LOG(QUIL_LOG_ERR_REPEAT, "no memory for a record");
        return nullptr;
    }
    stru_QUIL_LIST_NODE *pstruLink = LinkOf(&pstruRec->struNode);
    Quil_list_NodeInit(pstruLink, pstruRec);
    if (bAtHead) {
        Quil_List_NodeAddHead(pstruList, pstruLink);
    } else {
        Quil_List_NodeAddTail(pstruList, pstruLink);
    }
    return pstruRec;
}

inline const ST_KESTA_JSON *Array(const ST_KESTA_JSON *pstruBody, const char *pcName) {
    ST_KESTA_JSON *pstruArr = Kesta_Json_GetObjectItem(pstruBody, pcName);
    return Kesta_Json_GetType(pstruArr) == KESTA_JSON_ARRAY ? pstruArr : nullptr;
}

template <typename F>
void ForEach(const ST_KESTA_JSON *pstruArr, int iMax, F f) {
    const int iSize = Kesta_Json_GetArraySize(pstruArr);
    for (int i = 0; i < iSize && (iMax < 0 || i < iMax); ++i) {
        f(Kesta_Json_GetArrayItem(pstruArr, i));
    }
}

}  // namespace cmdlist

using cmdlist::Array;
using cmdlist::ForEach;
using cmdlist::NewRecord;

#endif  // CMD_LIST_UTIL_H
