// An account-service answer from the platform, parsed with its length as the dispatcher does, through every reader
// of its records (packages, counts, resources, card, AI labels, faces and groups, work orders and their detail,
// SIM cards, licence codes and batches). Every text of every record stays terminated inside its field.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "accsvc/accsvc.h"
#include "fuzz_util.h"

namespace {

// N is deduced from the array itself, so the bound is the field's real size. strnlen gives N when
// no terminator is found: a 16-byte field may hold at most 15 characters.
template <size_t N>
void Terminated(const char (&field)[N]) {
    FUZZ_CHECK(strnlen(field, N) < N, "text not terminated in its field of %zu", N);
}

// The list hands out untyped nodes, so the caller must name the type the reader put in; nothing
// here can detect a wrong one.
template <typename T, typename F>
void Each(stru_QUIL_LIST *l, F check) {
    stru_QUIL_LIST_ITER it = {};
    for (T *p = static_cast<T *>(Quil_ListLoopHead(l, &it)); p != nullptr;
         p = static_cast<T *>(Quil_ListLoopNext(l, &it))) {
        check(p);
    }
}

// Every reader gets the same body, whatever answer it was made for, so readers also meet absent
// and mistyped members. One list serves them all in turn and must be freed between different node
// types.
void ReadAll(const ST_KESTA_JSON *b) {
    stru_QUIL_LIST l = {};
    AccSvc_ReadPackages(b, 0, &l);
    // Appends to the same list as the call before, so one walk and one free cover both.
    AccSvc_ReadPackages(b, 1, &l);
    Each<stru_NQ_PACKAGE_NODE>(&l, [](stru_NQ_PACKAGE_NODE *p) {
        Terminated(p->acPackageName);
        Terminated(p->acAccount);
        Each<stru_NQ_PACKAGE_DEVICE_NODE>(&p->struDeviceList, [](stru_NQ_PACKAGE_DEVICE_NODE *d) {
            Terminated(d->acDid);
            FUZZ_CHECK(d->uiUsed == 1, "device entry not marked used");
        });
    });
    AccSvc_FreePackages(&l);
    AccSvc_ReadHumCount(b, &l);
    AccSvc_FreeList(&l, nullptr);
    AccSvc_ReadResources(b, &l);
    Each<stru_NQ_EVENT_RESOURCE_NODE>(&l, [](stru_NQ_EVENT_RESOURCE_NODE *r) { Terminated(r->acDownloadUrl); });
    AccSvc_FreeList(&l, nullptr);
    stru_NQ_USER_VCARD struCard = {};
    AccSvc_ReadVCard(b, &struCard);
    Terminated(struCard.acMobile);
    AccSvc_ReadLabels(b, "G", &l);
    Each<stru_NQ_AiFaceLabel_Node>(&l, [](stru_NQ_AiFaceLabel_Node *p) {
        Terminated(p->acAILabelID);
        Terminated(p->acCreatTime);
    });
    // Labels, like batches below, are freed with a function for what their nodes hold inside; the
    // plain lists pass nullptr.
    AccSvc_FreeList(&l, AccSvc_FreeLabelInner);
    AccSvc_ReadFaces(AccSvc_Array(b, "FaceInfos"), nullptr, &l);
    // Runs the face reader again with a label in place of nullptr.
    AccSvc_ReadFaces(AccSvc_Array(b, "FailPictures"), "L", &l);
    AccSvc_FreeList(&l, nullptr);
    AccSvc_ReadAiGroups(b, &l);
    AccSvc_FreeList(&l, nullptr);
    AccSvc_ReadWorkOrders(b, &l);
    AccSvc_FreeList(&l, nullptr);
    stru_NQ_WORK_ORDER_INFO struInfo = {};
    AccSvc_ReadOrderInfo(b, &struInfo);
    Terminated(struInfo.acCompanyName);
    Each<stru_NQ_SIMCARD_NODE>(&struInfo.struSimCards, [](stru_NQ_SIMCARD_NODE *s) { Terminated(s->acSimId); });
    AccSvc_FreeOrderInfo(&struInfo);
    AccSvc_ReadSimIds(AccSvc_Array(b, "SIMIDList"), &l);
    AccSvc_FreeList(&l, nullptr);
    AccSvc_ReadBatches(b, &l);
    AccSvc_FreeList(&l, AccSvc_FreeBatchInner);
    (void)AccSvc_U64(b, "Total");
    (void)AccSvc_Double(AccSvc_Object(b, "OrderInfo"), "TriggerVal");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ST_KESTA_JSON *pstruMsg = Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(data), size);
    if (pstruMsg == nullptr) {
        return 0;
    }
    // The body belongs to the parsed message, so all reading is done before the delete.
    ReadAll(AccSvc_Body(pstruMsg));
    (void)AccSvc_Code(pstruMsg, -1);
    Kesta_Json_Delete(pstruMsg);
    return 0;
}
