// The AI face service (groups, labels, face pictures, deployment to a device), the cloud sound-file list and the
// AI-album forwarders. Requests take a node of the AI pool; the answers come back through the registry.
#include <cstring>
#include <string>
#include <vector>

#include "accsvc/accsvc.h"
#include "accsvc/accsvc_devcfg.h"
#include "cmd/cmd_seam.h"

namespace {

// Page size of NQ_GetPicListByLabelId. RecvPicPage compares the number of received elements with
// it to decide whether another page is due.
constexpr int kPageSize = 20;

// Returns a copy, so the handlers call the application with no callback lock held, and a setter
// running meanwhile does not change the pointers in use.
stru_ACCSVC_CALLBACKS Callbacks() {
    stru_ACCSVC_CALLBACKS cb;
    AccSvc_GetCallbacks(&cb);
    return cb;
}

// A 43xx envelope and its BODY (made on first use).
ST_KESTA_JSON *Envelope(uint8_t ucCmd, uint32_t uiReqId) { return Acc_ReqEnvelope(0x43, ucCmd, uiReqId); }

// Sends and, on failure, gives the node back. pcWhat names the request in the masked log line (NULL: no line).
int Send(stru_NQ_AI_REQ_NODE *n, ST_KESTA_JSON *e, uint8_t ucCmd, PFUN_TRAS_RSP_CB pfunCb, const char *pcWhat) {
    // AccSvc_Send consumes the envelope in either case, but leaves the node to its caller on
    // failure. After a non-zero result the node is back in the pool and must not be used; after 0
    // the answer handler releases it.
    int iRet = AccSvc_Send(n->uiReqId, e, 0x43, ucCmd, pfunCb, pcWhat);
    if (iRet != 0) {
        NQ_ReleaseAIReqNode(n);
    }
    return iRet;
}

// Copies a text that may fill its whole field without a terminator (records the caller built).
std::string FieldText(const char *pcField, size_t uiSize) { return std::string(pcField, strnlen(pcField, uiSize)); }

// ---- answers ----

// Answers that carry a code only: the common callback, -1 when the request is unknown.
int RecvCommon(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    // The node serves here only as proof that the request is known. The application is told in
    // both cases: an unknown id gives -1, just as an answer without a CODE does.
    stru_NQ_AI_REQ_NODE *n = NQ_FindAIReqNode(uiReqId);
    int iCode = n != nullptr ? AccSvc_Code(pstruMsg, -1) : -1;
    Acc_CallCommonRsp(uiReqId, iCode);
    Kesta_Json_Delete(pstruMsg);
    NQ_ReleaseAIReqNode(n);
    return 0;
}

// Answers whose callback takes one text of BODY. bAlways: read it whenever BODY has it, else only on code 0.
int RecvText(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg, PFUN_NQ_AITextRsp pfunCb, const char *pcKey, bool bAlways) {
    // The two modes differ in two ways. With bAlways false, the text is read on code 0 only, and
    // an unknown request still reaches the callback with a NULL text and -1. With bAlways true,
    // the text is handed over whatever the code is, but an unknown request calls nothing. For
    // example, code 5 with the text present gives NULL and 5 in the first mode, and the text and 5
    // in the second.
    stru_NQ_AI_REQ_NODE *n = NQ_FindAIReqNode(uiReqId);
    int iCode = n != nullptr ? AccSvc_Code(pstruMsg, -1) : -1;
    const char *pcText = nullptr;
    if (n != nullptr && (bAlways || iCode == 0)) {
        pcText = AccSvc_TextOrNull(AccSvc_Body(pstruMsg), pcKey);
    }
    if (pfunCb != nullptr && (n != nullptr || !bAlways)) {
        pfunCb(uiReqId, pcText, iCode);
    }
    // pcText points into the message, so the message can go only after the callback has returned.
    // An application that wants to keep the text must copy it.
    Kesta_Json_Delete(pstruMsg);
    NQ_ReleaseAIReqNode(n);
    return 0;
}

int RecvGroupCreated(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    return RecvText(uiReqId, pstruMsg, Callbacks().pfunAiGroupCreated, "AIGroupID", false);
}
int RecvPicAdded(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    return RecvText(uiReqId, pstruMsg, Callbacks().pfunAiPicAdded, "DispositionID", false);
}
// Passes bAlways as true, unlike the two handlers above, so a label id that comes with a non-zero
// code still reaches the application.
int RecvLabelCreated(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    return RecvText(uiReqId, pstruMsg, Callbacks().pfunAiLabelCreated, "AILabelID", true);
}

// List answers: nothing is called for an unknown request.
enum class ListKind { FacesByGroup, Labels, Groups, Deploy };

// Common path of the four list answers: find the node, read BODY into a local list, call the
// application, then free the list, the message and the node. The kind selects the reader, the
// callback and the way the records are freed.
int RecvList(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg, ListKind kind) {
    stru_NQ_AI_REQ_NODE *n = NQ_FindAIReqNode(uiReqId);
    stru_ACCSVC_CALLBACKS cb = Callbacks();
    stru_QUIL_LIST struList = {};
    if (n == nullptr) {
        // Deployment is the exception among the list answers: its callback is told about an
        // unknown request, with an empty list and -1. The other kinds drop the answer silently.
        if (kind == ListKind::Deploy && cb.pfunAiDeploy != nullptr) {
            cb.pfunAiDeploy(uiReqId, &struList, -1);
        }
        Kesta_Json_Delete(pstruMsg);
        return 0;
    }
    // The code does not decide whether BODY is read. A failed deployment can therefore still
    // deliver its FailPictures, and the callback gets the list and the code side by side.
    int iCode = AccSvc_Code(pstruMsg, -1);
    ST_KESTA_JSON *b = AccSvc_Body(pstruMsg);
    PFUN_NQ_AIListRsp pfun = nullptr;
    void (*pfunInner)(void *) = nullptr;
    switch (kind) {
        case ListKind::FacesByGroup:
            AccSvc_ReadFaces(AccSvc_Array(b, "FaceInfos"), nullptr, &struList);
            pfun = cb.pfunAiFaceList;
            break;
        case ListKind::Labels:
            // The group id comes from the node, where NQ_AI_GetFaceLabelList stored it when the
            // request was made. This is why the node must stay taken until the list has been read.
            AccSvc_ReadLabels(b, n->acGroupId, &struList);
            pfun = cb.pfunAiLabelList;
            // Label records own further memory, so they need an inner free function. The other
            // kinds leave it NULL and have just their records freed.
            pfunInner = AccSvc_FreeLabelInner;
            break;
        case ListKind::Groups:
            AccSvc_ReadAiGroups(b, &struList);
            pfun = cb.pfunAiGroupList;
            break;
        case ListKind::Deploy:
            AccSvc_ReadFaces(AccSvc_Array(b, "FailPictures"), nullptr, &struList);
            pfun = cb.pfunAiDeploy;
            break;
    }
    if (pfun != nullptr) {
        pfun(uiReqId, &struList, iCode);
    }
    // The list is freed as soon as the callback returns, so the application must copy the records
    // it wants to keep.
    AccSvc_FreeList(&struList, pfunInner);
    Kesta_Json_Delete(pstruMsg);
    NQ_ReleaseAIReqNode(n);
    return 0;
}

int RecvFacesByGroup(uint32_t uiReqId, ST_KESTA_JSON *m) { return RecvList(uiReqId, m, ListKind::FacesByGroup); }
int RecvLabels(uint32_t uiReqId, ST_KESTA_JSON *m) { return RecvList(uiReqId, m, ListKind::Labels); }
int RecvGroups(uint32_t uiReqId, ST_KESTA_JSON *m) { return RecvList(uiReqId, m, ListKind::Groups); }
int RecvDeploy(uint32_t uiReqId, ST_KESTA_JSON *m) { return RecvList(uiReqId, m, ListKind::Deploy); }

int RecvLabelInf(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_AI_REQ_NODE *n = NQ_FindAIReqNode(uiReqId);
    if (n == nullptr) {
        Kesta_Json_Delete(pstruMsg);
        return 0;
    }
    int iCode = AccSvc_Code(pstruMsg, -1);
    ST_KESTA_JSON *b = AccSvc_Body(pstruMsg);
    // Zeroed first because AccSvc_FreeLabelInner runs on it below even when there was no BODY and
    // nothing was read into it.
    stru_NQ_AiFaceLabel_Node struLabel = {};
    if (b != nullptr) {
        AccSvc_ReadLabel(b, &struLabel);
    }
    stru_ACCSVC_CALLBACKS cb = Callbacks();
    if (cb.pfunAiLabelInf != nullptr) {
        // A missing BODY is shown to the application as a NULL label, not as an empty one; the
        // code is passed on either way.
        cb.pfunAiLabelInf(uiReqId, b != nullptr ? &struLabel : nullptr, iCode);
    }
    AccSvc_FreeLabelInner(&struLabel);
    Kesta_Json_Delete(pstruMsg);
    NQ_ReleaseAIReqNode(n);
    return 0;
}

// Declared ahead because the two functions need each other: SendPicPage registers RecvPicPage as
// its handler, and RecvPicPage sends the following page.
int SendPicPage(stru_NQ_AI_REQ_NODE *n);

// Gathers one page of a label's pictures in the node and either asks for the next page or
// finishes. The application gets one callback for the whole series, under the request id it chose,
// with the code of the last page.
int RecvPicPage(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_AI_REQ_NODE *n = NQ_FindAIReqNode(uiReqId);
    if (n == nullptr) {
        Kesta_Json_Delete(pstruMsg);
        return 0;
    }
    int iCode = AccSvc_Code(pstruMsg, -1);
    ST_KESTA_JSON *pstruArr = AccSvc_Array(AccSvc_Body(pstruMsg), "FaceInfos");
    AccSvc_ReadFaces(pstruArr, n->acLabelId, &n->struPictures);
    // Counts the elements of the answer's array itself and not the gathered list, which also holds
    // the pictures of the earlier pages.
    int iElements = 0;
    for (ST_KESTA_JSON *e = Kesta_Json_GetChild(pstruArr); e != nullptr; e = Kesta_Json_GetNext(e)) {
        ++iElements;
    }
    Kesta_Json_Delete(pstruMsg);
    // A full page means that more may follow. With a page size of 20, 45 pictures come as 20, 20
    // and 5, and the 5 ends the series. With exactly 40, a third request is needed, whose empty
    // page ends it. An error answer without pictures counts 0 and ends it as well, with its own
    // code.
    if (iElements == n->iPageSize) {
        // Raised before sending, because SendPicPage takes the page number from the node.
        n->iPageNo += 1;
        // The registry took this id's entry before this handler ran, so the next page registers it again.
        if (SendPicPage(n) == 0) {
            return 0;
        }
        // The application is owed one answer: what was gathered, with -1.
        iCode = -1;
    }
    stru_ACCSVC_CALLBACKS cb = Callbacks();
    if (cb.pfunAiFaceList != nullptr) {
        // The application sees the node's own list. Releasing the node below frees these pictures,
        // so they are valid during the callback only.
        cb.pfunAiFaceList(uiReqId, &n->struPictures, iCode);
    }
    NQ_ReleaseAIReqNode(n);
    return 0;
}

// Builds the request from the node alone, so it serves the first page and the later ones alike,
// when the caller's texts may be long gone.
int SendPicPage(stru_NQ_AI_REQ_NODE *n) {
    ST_KESTA_JSON *e = Envelope(0x2C, n->uiReqId);
    ST_KESTA_JSON *b = Acc_ReqBody(e);
    Acc_JsonAddText(b, "AIGroupID", n->acGroupId);
    Acc_JsonAddText(b, "AILabelID", n->acLabelId);
    AccSvc_AddTextIf(b, "DID", n->acDid);
    Acc_JsonAddNum(b, "PageNo", n->iPageNo);
    Acc_JsonAddNum(b, "PageSize", n->iPageSize);
    // Uses AccSvc_Send and not the Send above, so the node survives a failure. RecvPicPage still
    // has to hand over the gathered pictures from it, and NQ_GetPicListByLabelId releases it
    // itself.
    return AccSvc_Send(n->uiReqId, e, 0x43, 0x2C, RecvPicPage, "GetPicListByLabelId");
}

// The texts at the start of each record of a caller's list (each bounded by its field).
template <typename T, size_t N>
std::vector<std::string> Texts(const stru_QUIL_LIST *pstruList, char (T::*pField)[N]) {
    // N is deduced from the field's array type, so the read limit follows the record's
    // declaration. The texts are copied, and the result does not depend on the caller's list
    // afterwards.
    std::vector<std::string> out;
    // The visitor is a plain function pointer, so its lambda cannot capture anything. The output
    // and the field selector travel through this struct as the user pointer.
    struct Ctx {
        std::vector<std::string> *pOut;
        char (T::*pField)[N];
    } ctx{&out, pField};
    AccSvc_ForEach(pstruList, [](void *pv, void *pvCtx) {
        auto *c = static_cast<Ctx *>(pvCtx);
        c->pOut->push_back(FieldText(static_cast<T *>(pv)->*(c->pField), N));
    }, &ctx);
    return out;
}

// The array member is added even when there are no texts, so an empty or NULL list sends an empty
// array and not a missing member.
void AddTexts(ST_KESTA_JSON *b, const char *pcKey, const std::vector<std::string> &texts) {
    ST_KESTA_JSON *a = AccSvc_AddArray(b, pcKey);
    for (const std::string &t : texts) {
        AccSvc_ArrayAddText(a, t.c_str());
    }
}

// Collects pointers into the caller's list and copies no records, so the list must stay unchanged
// while the result is in use. The users below finish with it before their request function
// returns.
std::vector<const stru_NQ_AiFaceInfo_Node *> Faces(const stru_QUIL_LIST *pstruList) {
    std::vector<const stru_NQ_AiFaceInfo_Node *> out;
    AccSvc_ForEach(pstruList, [](void *pv, void *pvOut) {
        static_cast<std::vector<const stru_NQ_AiFaceInfo_Node *> *>(pvOut)->push_back(
            static_cast<const stru_NQ_AiFaceInfo_Node *>(pv));
    }, &out);
    return out;
}

// Both ids are cut at their field's size first, as a caller may have filled the array to its last
// byte without a terminator.
void AddFacePair(ST_KESTA_JSON *a, const stru_NQ_AiFaceInfo_Node *f) {
    ST_KESTA_JSON *o = AccSvc_ArrayAddObject(a);
    Acc_JsonAddText(o, "DispositionID", FieldText(f->acDispositionID, sizeof(f->acDispositionID)).c_str());
    Acc_JsonAddText(o, "AILabelID", FieldText(f->acAILabelID, sizeof(f->acAILabelID)).c_str());
}

// One request: node, envelope, the body filled by the caller, send.
template <typename F>
int Request(uint32_t uiReqId, uint8_t ucCmd, PFUN_TRAS_RSP_CB pfunCb, const char *pcWhat, F fill) {
    // A node is taken before anything is built, so running out of memory ends here with nothing to
    // undo. Once Send has been called, the node is no longer this function's concern.
    stru_NQ_AI_REQ_NODE *n = NQ_AllocAIReqNode(uiReqId);
    if (n == nullptr) {
        return -1;
    }
    ST_KESTA_JSON *e = Envelope(ucCmd, uiReqId);
    // fill needs an envelope to write to and is skipped without one. Send is still called, since
    // that is where the node is given back on failure. fill runs before this function returns,
    // which is why the callers' lambdas may capture their parameters by reference.
    if (e != nullptr) {
        fill(n, e);
    }
    return Send(n, e, ucCmd, pfunCb, pcWhat);
}

// Adding (iSetCmd 1) and deleting (2) share one command and differ in SetCmd and in the detail
// sent for each file.
int SoundFiles(uint32_t uiReqId, const stru_QUIL_LIST *pstruFiles, int iSetCmd) {
    return Request(uiReqId, 0x82, RecvCommon, "add or del soundlist", [&](stru_NQ_AI_REQ_NODE *, ST_KESTA_JSON *e) {
        ST_KESTA_JSON *b = Acc_ReqBody(e);
        Acc_JsonAddNum(b, "SetCmd", iSetCmd);
        ST_KESTA_JSON *a = AccSvc_AddArray(b, "SoundFiles");
        struct Ctx {
            ST_KESTA_JSON *a;
            int iSetCmd;
        } ctx{a, iSetCmd};
        AccSvc_ForEach(pstruFiles, [](void *pv, void *pvCtx) {
            auto *c = static_cast<Ctx *>(pvCtx);
            auto *f = static_cast<const stru_NQ_CLOUD_SOUND_NODE *>(pv);
            ST_KESTA_JSON *o = AccSvc_ArrayAddObject(c->a);
            Acc_JsonAddText(o, "FileID", FieldText(f->acFileID, sizeof(f->acFileID)).c_str());
            // Name, size and type go out only when adding; for a deletion the file id alone
            // identifies the file.
            if (c->iSetCmd == 1) {
                Acc_JsonAddText(o, "ShowName", FieldText(f->acShowName, sizeof(f->acShowName)).c_str());
                Acc_JsonAddNum(o, "FileSize", f->uiFileSize);
                Acc_JsonAddNum(o, "SoundType", f->uiSoundType);
            }
        }, &ctx);
    });
}

}  // namespace

int NQ_AI_GetFaceListByGroupID(uint32_t uiReqId, const char *pcDid, const char *pcGroupId) {
    return Request(uiReqId, 0x10, RecvFacesByGroup, nullptr, [&](stru_NQ_AI_REQ_NODE *, ST_KESTA_JSON *e) {
        ST_KESTA_JSON *b = Acc_ReqBody(e);
        Acc_JsonAddText(b, "AIGroupID", pcGroupId);
        AccSvc_AddTextIf(b, "DID", pcDid);
    });
}

int NQ_AI_GetFaceLabelList(uint32_t uiReqId, const char *pcDid, int iPageNo, int iPageSize, const char *pcGroupId) {
    return Request(uiReqId, 0x12, RecvLabels, nullptr, [&](stru_NQ_AI_REQ_NODE *n, ST_KESTA_JSON *e) {
        // Kept in the node for the answer: RecvList passes it to the label reader.
        Acc_CopyText(n->acGroupId, sizeof(n->acGroupId), pcGroupId, 32);
        ST_KESTA_JSON *b = Acc_ReqBody(e);
        Acc_JsonAddText(b, "AIGroupID", pcGroupId);
        AccSvc_AddTextIf(b, "DID", pcDid);
        Acc_JsonAddNum(b, "PageNo", static_cast<uint32_t>(iPageNo));
        Acc_JsonAddNum(b, "PageSize", static_cast<uint32_t>(iPageSize));
    });
}

int NQ_AI_SetFaceLabel(uint32_t uiReqId, const char *pcDid, const stru_NQ_AiFaceLabel_Node *pstruLabel) {
    // Checked before Request, because the lambda reads the record and no node should be taken for
    // a call that cannot be carried out.
    if (pstruLabel == nullptr) {
        return -1;
    }
    return Request(uiReqId, 0x14, RecvCommon, nullptr, [&](stru_NQ_AI_REQ_NODE *, ST_KESTA_JSON *e) {
        const stru_NQ_AiFaceLabel_Node *l = pstruLabel;
        ST_KESTA_JSON *b = Acc_ReqBody(e);
        Acc_JsonAddText(b, "AILabelID", FieldText(l->acAILabelID, sizeof(l->acAILabelID)).c_str());
        // An empty name is left out and not sent as an empty text; the file id and DID below are
        // treated in the same way. The capacity is sent even when it is 0.
        AccSvc_AddTextIf(b, "AILabelName", FieldText(l->acAILabelName, sizeof(l->acAILabelName)).c_str());
        Acc_JsonAddNum(b, "Capacity", static_cast<uint32_t>(l->iCapacity));
        Acc_JsonAddText(b, "AIGroupID", FieldText(l->acAIGroupID, sizeof(l->acAIGroupID)).c_str());
        AccSvc_AddTextIf(b, "AIFileID", FieldText(l->acAIFileID, sizeof(l->acAIFileID)).c_str());
        // The description is a pointer and not a fixed field, so it has no size limit and must be
        // terminated by the caller. NULL leaves the member out, while an empty text is passed on.
        if (l->pcDesc != nullptr) {
            Acc_JsonAddText(b, "Desc", l->pcDesc);
        }
        AccSvc_AddTextIf(b, "DID", pcDid);
    });
}

int NQ_AI_SetFaceInfo(uint32_t uiReqId, const char *pcDid, stru_QUIL_LIST *pstruFaces, const char *pcLabelId) {
    return Request(uiReqId, 0x16, RecvCommon, nullptr, [&](stru_NQ_AI_REQ_NODE *, ST_KESTA_JSON *e) {
        ST_KESTA_JSON *b = Acc_ReqBody(e);
        AccSvc_AddTextIf(b, "DID", pcDid);
        Acc_JsonAddText(b, "AILabelID", pcLabelId);
        ST_KESTA_JSON *a = AccSvc_AddArray(b, "DispositionIDs");
        // Each face goes out as a pair of picture id and label id, whereas NQ_AI_DeleteFaceInfo
        // sends bare picture ids under the same member name.
        for (const stru_NQ_AiFaceInfo_Node *f : Faces(pstruFaces)) {
            AddFacePair(a, f);
        }
    });
}

int NQ_AI_DeleteFaceInfo(uint32_t uiReqId, const char *pcDid, stru_QUIL_LIST *pstruFaces) {
    return Request(uiReqId, 0x18, RecvCommon, nullptr, [&](stru_NQ_AI_REQ_NODE *, ST_KESTA_JSON *e) {
        ST_KESTA_JSON *b = Acc_ReqBody(e);
        AddTexts(b, "DispositionIDs",
                 Texts(pstruFaces, &stru_NQ_AiFaceInfo_Node::acDispositionID));
        AccSvc_AddTextIf(b, "DID", pcDid);
    });
}

int NQ_AI_DeleteFaceLabel(uint32_t uiReqId, const char *pcDid, stru_QUIL_LIST *pstruLabels) {
    return Request(uiReqId, 0x1A, RecvCommon, nullptr, [&](stru_NQ_AI_REQ_NODE *, ST_KESTA_JSON *e) {
        ST_KESTA_JSON *b = Acc_ReqBody(e);
        AddTexts(b, "AILabelIDs", Texts(pstruLabels, &stru_NQ_AiLabelId_Node::acAILabelID));
        AccSvc_AddTextIf(b, "DID", pcDid);
    });
}

int NQ_AI_GetAILabelInf(uint32_t uiReqId, const char *pcDid, const char *pcLabelId) {
    return Request(uiReqId, 0x1C, RecvLabelInf, nullptr, [&](stru_NQ_AI_REQ_NODE *, ST_KESTA_JSON *e) {
        ST_KESTA_JSON *b = Acc_ReqBody(e);
        Acc_JsonAddText(b, "AILabelID", pcLabelId);
        AccSvc_AddTextIf(b, "DID", pcDid);
    });
}

int NQ_AI_MergeAILabel(uint32_t uiReqId, const char *pcDid, stru_QUIL_LIST *pstruSrcLabels,
                       const char *pcDstLabelId) {
    return Request(uiReqId, 0x1E, RecvCommon, nullptr, [&](stru_NQ_AI_REQ_NODE *, ST_KESTA_JSON *e) {
        ST_KESTA_JSON *b = Acc_ReqBody(e);
        AddTexts(b, "SrcAILabelIDs", Texts(pstruSrcLabels, &stru_NQ_AiLabelId_Node::acAILabelID));
        Acc_JsonAddText(b, "DstAILabelID", pcDstLabelId);
        AccSvc_AddTextIf(b, "DID", pcDid);
    });
}

int NQ_Create_AIGroup(uint32_t uiReqId, const char *pcDid, const char *pcGroupName) {
    return Request(uiReqId, 0x20, RecvGroupCreated, nullptr, [&](stru_NQ_AI_REQ_NODE *, ST_KESTA_JSON *e) {
        ST_KESTA_JSON *b = Acc_ReqBody(e);
        Acc_JsonAddText(b, "AIGroupName", pcGroupName);
        AccSvc_AddTextIf(b, "DID", pcDid);
    });
}

int NQ_Delete_AIGroup(uint32_t uiReqId, const char *pcDid, const char *pcGroupId) {
    return Request(uiReqId, 0x22, RecvCommon, "DeleteAIGroup", [&](stru_NQ_AI_REQ_NODE *, ST_KESTA_JSON *e) {
        ST_KESTA_JSON *b = Acc_ReqBody(e);
        Acc_JsonAddText(b, "AIGroupID", pcGroupId);
        AccSvc_AddTextIf(b, "DID", pcDid);
    });
}

int NQ_Set_AIGroupInfo(uint32_t uiReqId, const char *pcDid, const char *pcGroupId, const char *pcNewName) {
    return Request(uiReqId, 0x24, RecvCommon, "SetAIGroupInfo", [&](stru_NQ_AI_REQ_NODE *, ST_KESTA_JSON *e) {
        ST_KESTA_JSON *b = Acc_ReqBody(e);
        Acc_JsonAddText(b, "AIGroupID", pcGroupId);
        Acc_JsonAddText(b, "AIGroupNewName", pcNewName);
        AccSvc_AddTextIf(b, "DID", pcDid);
    });
}

int NQ_Get_AIGroupList(uint32_t uiReqId, const char *pcDid) {
    return Request(uiReqId, 0x26, RecvGroups, nullptr, [&](stru_NQ_AI_REQ_NODE *, ST_KESTA_JSON *e) {
        // Acc_ReqBody makes BODY on first use, so without a device id it is not called and the
        // envelope goes out with no BODY at all.
        if (pcDid != nullptr && pcDid[0] != '\0') {
            Acc_JsonAddText(Acc_ReqBody(e), "DID", pcDid);
        }
    });
}

int NQ_CreateAIFaceLabel(uint32_t uiReqId, const char *pcDid, const char *pcGroupId, const char *pcLabelName,
                         uint32_t uiCapacity, const char *pcDesc, const char *pcFileId) {
    return Request(uiReqId, 0x28, RecvLabelCreated, "CreateFaceLabel", [&](stru_NQ_AI_REQ_NODE *, ST_KESTA_JSON *e) {
        ST_KESTA_JSON *b = Acc_ReqBody(e);
        Acc_JsonAddText(b, "AIGroupID", pcGroupId);
        Acc_JsonAddText(b, "AILabelName", pcLabelName);
        // The item belongs to this function until it has been added. If adding it fails, it must
        // be deleted here, or it would leak.
        ST_KESTA_JSON *c = Kesta_Json_CreateNumber(uiCapacity);
        if (c != nullptr && Kesta_Json_AddItemToObject(b, "Capacity", c) != 0) {
            Kesta_Json_Delete(c);
        }
        Acc_JsonAddText(b, "Desc", pcDesc);
        Acc_JsonAddText(b, "AIFileID", pcFileId);
        AccSvc_AddTextIf(b, "DID", pcDid);
    });
}

int NQ_AddPicToLabel(uint32_t uiReqId, const char *pcDid, const char *pcGroupId, const char *pcLabelId,
                     const char *pcFileId) {
    return Request(uiReqId, 0x2A, RecvPicAdded, "AddPicToFaceLabel", [&](stru_NQ_AI_REQ_NODE *, ST_KESTA_JSON *e) {
        ST_KESTA_JSON *b = Acc_ReqBody(e);
        Acc_JsonAddText(b, "AIGroupID", pcGroupId);
        Acc_JsonAddText(b, "AILabelID", pcLabelId);
        Acc_JsonAddText(b, "AIFileID", pcFileId);
        AccSvc_AddTextIf(b, "DID", pcDid);
    });
}

// Starts the paged fetch that RecvPicPage carries on. It does not go through Request, because the
// same body has to be built again for each page.
int NQ_GetPicListByLabelId(uint32_t uiReqId, const char *pcDid, const char *pcGroupId, const char *pcLabelId) {
    stru_NQ_AI_REQ_NODE *n = NQ_AllocAIReqNode(uiReqId);
    if (n == nullptr) {
        return -1;
    }
    // The ids are copied because later pages are requested after this call has returned. The
    // limits 64, 32 and 32 are one less than the field sizes, which leaves room for the
    // terminator.
    Acc_CopyText(n->acLabelId, sizeof(n->acLabelId), pcLabelId, 64);
    Acc_CopyText(n->acGroupId, sizeof(n->acGroupId), pcGroupId, 32);
    Acc_CopyText(n->acDid, sizeof(n->acDid), pcDid, 32);
    // Pages are counted from 0: the first answer raises this to 1 if it was full.
    n->iPageNo = 0;
    n->iPageSize = kPageSize;
    int iRet = SendPicPage(n);
    // SendPicPage leaves the node taken on failure, so it is given back here.
    if (iRet != 0) {
        NQ_ReleaseAIReqNode(n);
    }
    return iRet;
}

int NQ_StartDeployAlarmFile(uint32_t uiReqId, const char *pcDid, stru_QUIL_LIST *pstruFaces) {
    return Request(uiReqId, 0x2E, RecvDeploy, "start Deploy ", [&](stru_NQ_AI_REQ_NODE *, ST_KESTA_JSON *e) {
        ST_KESTA_JSON *b = Acc_ReqBody(e);
        AccSvc_AddTextIf(b, "DID", pcDid);
        ST_KESTA_JSON *a = AccSvc_AddArray(b, "Pictures");
        for (const stru_NQ_AiFaceInfo_Node *f : Faces(pstruFaces)) {
            std::string label = FieldText(f->acAILabelID, sizeof(f->acAILabelID));
            std::string pic = FieldText(f->acDispositionID, sizeof(f->acDispositionID));
            // Only faces for which the device lookup returns 0 are listed, so pictures the device
            // already holds are not sent again. If that removes all of them, the request still
            // goes out with an empty Pictures array, and the application gets its answer as usual.
            if (AccSvc_DeviceHoldsFace(pcDid, label.c_str(), pic.c_str()) == 0) {
                AddFacePair(a, f);
            }
        }
    });
}

int NQ_DelPeerAllAIData(uint32_t uiReqId, const char *pcDid) {
    return Request(uiReqId, 0x30, RecvCommon, nullptr,
                   [&](stru_NQ_AI_REQ_NODE *, ST_KESTA_JSON *e) { Acc_JsonAddText(Acc_ReqBody(e), "DID", pcDid); });
}

int NQ_AddCloudSoundFile(uint32_t uiReqId, stru_QUIL_LIST *pstruFiles) { return SoundFiles(uiReqId, pstruFiles, 1); }
int NQ_DelCloudSoundFile(uint32_t uiReqId, stru_QUIL_LIST *pstruFiles) { return SoundFiles(uiReqId, pstruFiles, 2); }

int NQ_ModifyCloudSoundInfo(uint32_t uiReqId, const char *pcFileId, const char *pcNewShowName) {
    return Request(uiReqId, 0x84, RecvCommon, nullptr, [&](stru_NQ_AI_REQ_NODE *, ST_KESTA_JSON *e) {
        ST_KESTA_JSON *b = Acc_ReqBody(e);
        Acc_JsonAddText(b, "FileID", pcFileId);
        Acc_JsonAddText(b, "NewShowName", pcNewShowName);
    });
}

// ---- AI albums: the device command client's requests, unchanged ----

int NQ_GetAIBumList(uint32_t uiReqId, const char *pcDid, const char *pcFromDate, int iAlbumType, int iSortType,
                    int iPicSize, int iPageNo, int iPageSize) {
    return Cmd_GetAIBumList(uiReqId, pcDid, pcFromDate, iAlbumType, iSortType, iPicSize, iPageNo, iPageSize);
}

int NQ_GetAIBumPicList(uint32_t uiReqId, const char *pcDid, const char *pcDate, int iAlbumType, int iSortType,
                       int iPageNo, int iPageSize) {
    return Cmd_GetAIBumPicList(uiReqId, pcDid, pcDate, iAlbumType, iSortType, iPageNo, iPageSize);
}

int NQ_GetAIBumCanlender(uint32_t uiReqId, const char *pcDid, const char *pcFromDate, const char *pcEndDate,
                         int iAlbumType) {
    return Cmd_GetAIBumCanlender(uiReqId, pcDid, pcFromDate, pcEndDate, iAlbumType);
}

int NQ_DeleteAIBum(uint32_t uiReqId, const char *pcDid, int iCmdType, const char *pcDate,
                   stru_QUIL_LIST *pstruFileIds) {
    // The ids are copied into strings first, because a full field has no terminator and the
    // command client takes plain C texts.
    std::vector<std::string> ids = Texts(pstruFileIds, &stru_NQ_AIBUM_FILE_NODE::acFileID);
    std::vector<const char *> ptrs;
    ptrs.reserve(ids.size());
    // The pointers refer to the strings in ids, so ids must not change from here on. Both vectors
    // end with this function, and the pointers are valid during the call below only.
    for (const std::string &s : ids) {
        ptrs.push_back(s.c_str());
    }
    // An empty list is passed as NULL with a count of 0, since data() of an empty vector need not
    // be NULL.
    return Cmd_DeleteAIBum(uiReqId, pcDid, iCmdType, pcDate, ptrs.empty() ? nullptr : ptrs.data(),
                           static_cast<int>(ptrs.size()));
}
