// The item files of a device's folder: the loader (once per node), the writer (dirty items only) and the binary
// picture file "ailpic.db" of the AI face labels.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cfg/cfg_store.h"
#include "cfg/cfg_item.h"

namespace {

// Moves a device's configuration between its folder and its node in memory, driven by the table
// from CfgItems_Table. Loading runs once per node under the node's mutex: loadable rows are parsed
// and handed to their readers, a few values are adjusted by SDK version, and the AI row pulls in
// labels and pictures after it. Saving walks the same table under the same mutex and writes the
// rows whose aucDirty flag is set. The picture functions take no lock themselves and rely on their
// caller's.
const char kAiPicVersion[8] = {'0', '0', '0', '0', '0', '0', '0', '1'};
// Byte 0 is the mark, bytes 4 to 67 hold the label id and bytes 68 to 131 the picture id. The
// reader and the writer both use these offsets and have to change together.
const size_t kAiPicRecord = 132;

// Logs a file or item text with every secret member masked.
void LogMasked(const char *pcFunc, const char *pcFormat, const char *pcDid, const char *pcText) {
    // If masking yields nothing, an empty text is logged in place of the raw one.
    char *pcMasked = Quil_LogMaskJsonAlloc(pcText != nullptr ? pcText : "");
    const char *pcShown = pcMasked != nullptr ? pcMasked : "";
    // The format must fit this choice: two strings when a DID is passed (the save logs), one when
    // it is null (the load logs).
    if (pcDid != nullptr) {
        Quil_LogPrintf(pcFunc, __LINE__, CFG_LOG_MODULE, QUIL_LOG_INFO, pcFormat, pcDid, pcShown);
    } else {
        Quil_LogPrintf(pcFunc, __LINE__, CFG_LOG_MODULE, QUIL_LOG_INFO, pcFormat, pcShown);
    }
    free(pcMasked);
}

// Leaves the node's record as it was when the file is missing, empty or no JSON. *pbRead turns
// true only after the row's reader has run; the caller uses it to decide whether labels and
// pictures follow.
void LoadRow(stru_CFG_PEERDEV_NODE *pstruNode, const stru_CFG_ITEM_ROW &row, bool *pbRead) {
    *pbRead = false;
    char acPath[CFG_PATH_LEN];
    if (CfgStore_DevPath(pstruNode->struDevInfo.DID, row.pcFile, acPath) != 0) {
        return;
    }
    char *pcText = nullptr;
    int iLen = Quil_FileLoad(acPath, &pcText);
    if (iLen <= 0 || pcText == nullptr) {
        free(pcText);
        return;
    }
    if (row.pcLoadLog != nullptr) {
        LogMasked(__func__, row.pcLoadLog, nullptr, pcText);
    }
    ST_KESTA_JSON *pstruJson = Kesta_Json_ParseWithLength(pcText, static_cast<size_t>(iLen));
    free(pcText);
    if (pstruJson == nullptr) {
        CFG_LOG(QUIL_LOG_WARN, "device %s file %s is no JSON, skipped", pstruNode->struDevInfo.DID, row.pcFile);
        return;
    }
    // A secret an older file holds in clear is stored protected at the next write step.
    bool bClearSecret = row.iSecrets != 0 && CfgSecret_HasClear(pstruJson);
    // Has to come after the clear-secret test, which must see the tree as the file held it, and
    // before the reader, which takes its values from the tree.
    if (row.iSecrets != 0) {
        CfgSecret_UnprotectTree(pstruJson, pstruNode->struDevInfo.DID);
    }
    if (row.pfunRead != nullptr) {
        row.pfunRead(pstruNode, pstruJson);
        *pbRead = true;
        // Loading writes nothing back itself; the flag makes the next Cfg_SavePeerDeviceItemFile
        // rewrite the item.
        if (bClearSecret) {
            pstruNode->aucDirty[row.iDirty] = 1;
        }
    }
    Kesta_Json_Delete(pstruJson);
}

// True when the value names an existing label's new picture record.
void AddPicRecord(stru_NQ_AI_INFO *pstruAi, const uint8_t *pucRec) {
    // One byte longer than the 64 copied, so an id that fills its whole field still ends in a
    // zero.
    char acLabel[65] = {0};
    char acPic[65] = {0};
    memcpy(acLabel, pucRec + 4, 64);
    memcpy(acPic, pucRec + 68, 64);
    stru_CFG_AI_LABLE_NODE *pstruLabel = Cfg_AiFindLableNode(pstruAi, acLabel);
    // A record whose label is unknown is dropped, and a picture the label already has is not added
    // twice.
    if (pstruLabel == nullptr || Cfg_AiFindPicNode(pstruLabel, acPic) != nullptr) {
        return;
    }
    Cfg_AiFindOrCreatePicNode(pstruLabel, acPic);
}

}  // namespace

// The mutex is held for the entire load, so a second caller waits and then leaves at the iLoaded
// test. Missing files do not keep iLoaded from being set, so later calls do not try them again.
void Cfg_LoadPeerDeviceFile(stru_CFG_PEERDEV_NODE *pstruNode) {
    if (pstruNode == nullptr) {
        return;
    }
    Quil_MutexLock(pstruNode->hMutex);
    if (pstruNode->iLoaded != 0) {
        Quil_MutexUnLock(pstruNode->hMutex);
        return;
    }
    const char *pcDid = pstruNode->struDevInfo.DID;
    CFG_LOG(QUIL_LOG_INFO, "load device %s cfg :", pcDid);
    CfgStore_MakeDevDir(pcDid);
    uint32_t uiCount = 0;
    const stru_CFG_ITEM_ROW *pstruRows = CfgItems_Table(&uiCount);
    for (uint32_t i = 0; i < uiCount; ++i) {
        const stru_CFG_ITEM_ROW &row = pstruRows[i];
        if (row.iLoad == 0) {
            continue;
        }
        bool bRead = false;
        LoadRow(pstruNode, row, &bRead);
        stru_NQ_DEVICE_INFO *pstruDev = &pstruNode->struDevInfo;
        // This does not depend on bRead: SdkVersion is taken as it stands after the device row,
        // whether or not that file could be read.
        if (row.iDirty == CFG_DIRTY_DEVICE && pstruDev->SdkVersion < 0x2000000) {
            // Devices of the first SDK generation have these functions without listing them.
            Cfg_FindOrCreatAIIoTNode(&pstruNode->struInIot, 1010, 0);
            Cfg_FindOrCreatAIIoTNode(&pstruNode->struInIot, 1011, 0);
            Cfg_FindOrCreatAIIoTNode(&pstruNode->struInIot, 1005, 0);
        } else if (row.iDirty == CFG_DIRTY_CAMERA && pstruDev->SdkVersion >= 0x3040000 &&
                   pstruDev->SdkVersion <= 0x3041880 && (pstruDev->DevType == 3 || pstruDev->DevType == 9)) {
            stru_QUIL_LIST_ITER struIter;
            auto *pstruCam =
                static_cast<stru_CFG_CAMERA_NODE *>(Quil_ListLoopHead(&pstruNode->struCamInfo.struCamList, &struIter));
            for (; pstruCam != nullptr; pstruCam = static_cast<stru_CFG_CAMERA_NODE *>(
                                            Quil_ListLoopNext(&pstruNode->struCamInfo.struCamList, &struIter))) {
                // Only camera 0 is adjusted, and only from 2 to 1. Both ends of the version range
                // count: 0x3041880 still matches, 0x3041881 does not. Version and type are read
                // from struDevInfo now, so whatever fills them has to run before the camera row.
                if (pstruCam->CamId == 0) {
                    if (pstruCam->VoicePlayAbility == 2) {
                        pstruCam->VoicePlayAbility = 1;
                    }
                    break;
                }
            }
        } else if (row.iDirty == CFG_DIRTY_AI && bRead) {
            // Labels come before pictures because a picture record is kept only if its label
            // already exists. Their readers get no JSON tree here.
            for (uint32_t j = 0; j < uiCount; ++j) {
                if (pstruRows[j].iDirty == CFG_DIRTY_AI_LABELS && pstruRows[j].pfunRead != nullptr) {
                    pstruRows[j].pfunRead(pstruNode, nullptr);
                }
            }
            CfgFiles_LoadAiPics(pstruNode);
        }
    }
    pstruNode->iLoaded = 1;
    Quil_MutexUnLock(pstruNode->hMutex);
}

void Cfg_SavePeerDeviceItemFile(stru_CFG_PEERDEV_NODE *pstruNode) {
    if (pstruNode == nullptr) {
        return;
    }
    Quil_MutexLock(pstruNode->hMutex);
    const char *pcDid = pstruNode->struDevInfo.DID;
    uint32_t uiCount = 0;
    const stru_CFG_ITEM_ROW *pstruRows = CfgItems_Table(&uiCount);
    for (uint32_t i = 0; i < uiCount; ++i) {
        const stru_CFG_ITEM_ROW &row = pstruRows[i];
        if (pstruNode->aucDirty[row.iDirty] == 0) {
            continue;
        }
        // Pictures and labels have writers of their own, so they are handled ahead of the
        // pfunWrite test, which would skip them if their rows carry no writer.
        if (row.iDirty == CFG_DIRTY_AI_PICS) {
            pstruNode->aucDirty[row.iDirty] = 0;
            CfgFiles_SaveAiPics(pstruNode);
            continue;
        }
        if (row.iDirty == CFG_DIRTY_AI_LABELS) {
            pstruNode->aucDirty[row.iDirty] = 0;
            Cfg_SaveAiLableFile(pcDid, &pstruNode->struAi);
            continue;
        }
        if (row.pfunWrite == nullptr) {
            // The item's writer is not part of this build: keep the flag, so nothing is lost once it is.
            continue;
        }
        pstruNode->aucDirty[row.iDirty] = 0;
        char acPath[CFG_PATH_LEN];
        if (CfgStore_DevPath(pcDid, row.pcFile, acPath) != 0) {
            continue;
        }
        char *pcText = row.pfunWrite(pstruNode);
        if (pcText == nullptr && row.iSecrets != 0) {
            // Its secrets could not be protected: the old file stays rather than one with the values in clear.
            CFG_LOG(QUIL_LOG_ERR, "device %s file %s not saved", pcDid, row.pcFile);
            continue;
        }
        // A null text gets here only for a row without secrets. It is saved as an empty file,
        // which LoadRow skips because its length is 0.
        uint32_t uiLen = pcText != nullptr ? static_cast<uint32_t>(strlen(pcText)) : 0;
        if (Quil_FileSave(acPath, pcText != nullptr ? pcText : "", uiLen) != 0) {
            CFG_LOG(QUIL_LOG_WARN, "device %s file %s save failed", pcDid, row.pcFile);
        }
        if (row.pcSaveLog != nullptr) {
            LogMasked(__func__, row.pcSaveLog, pcDid, pcText);
        }
        Kesta_Json_DePrint(pcText);
    }
    Quil_MutexUnLock(pstruNode->hMutex);
}

void CfgFiles_LoadAiPics(stru_CFG_PEERDEV_NODE *pstruNode) {
    char acPath[CFG_PATH_LEN];
    if (CfgStore_DevPath(pstruNode->struDevInfo.DID, "ailpic.db", acPath) != 0) {
        return;
    }
    QUIL_FILE hFile = Quil_FileOpen(acPath, QUIL_FILE_READ);
    if (hFile == nullptr) {
        return;
    }
    uint8_t aucHead[12];
    if (Quil_FileRead(hFile, aucHead, sizeof(aucHead)) == static_cast<int>(sizeof(aucHead))) {
        // The sign is stored low byte first, so the host's byte order does not matter: hex bytes
        // 78 56 34 12 give 0x12345678. Each byte is widened first, because a plain int shifted by
        // 24 could reach the sign bit.
        pstruNode->struAi.AIPicSign = static_cast<uint32_t>(aucHead[8]) | static_cast<uint32_t>(aucHead[9]) << 8 |
                                      static_cast<uint32_t>(aucHead[10]) << 16 |
                                      static_cast<uint32_t>(aucHead[11]) << 24;
        uint8_t aucRec[kAiPicRecord];
        for (;;) {
            memset(aucRec, 0, sizeof(aucRec));
            if (Quil_FileRead(hFile, aucRec, sizeof(aucRec)) < static_cast<int>(sizeof(aucRec))) {
                break;
            }
            // An empty mark alone is not the end: if byte 68 is set, the record is merely passed
            // over, as is one with a mark other than '#'.
            if (aucRec[0] == 0) {
                if (aucRec[68] == 0) {
                    break;  // the end record
                }
                continue;
            }
            if (aucRec[0] == '#') {
                AddPicRecord(&pstruNode->struAi, aucRec);
            }
        }
    }
    Quil_FileClose(hFile);
}

void CfgFiles_SaveAiPics(stru_CFG_PEERDEV_NODE *pstruNode) {
    char acPath[CFG_PATH_LEN];
    if (CfgStore_DevPath(pstruNode->struDevInfo.DID, "ailpic.db", acPath) != 0) {
        return;
    }
    // Built whole in memory and saved through a temporary file, so a save cut short keeps the old pictures.
    size_t uiCount = 0;
    stru_QUIL_LIST_ITER struIter, struPicIter;
    stru_QUIL_LIST *pstruLabels = &pstruNode->struAi.struLableList;
    for (auto *l = static_cast<stru_CFG_AI_LABLE_NODE *>(Quil_ListLoopHead(pstruLabels, &struIter)); l != nullptr;
         l = static_cast<stru_CFG_AI_LABLE_NODE *>(Quil_ListLoopNext(pstruLabels, &struIter))) {
        for (auto *p = static_cast<stru_CFG_AI_PIC_NODE *>(Quil_ListLoopHead(&l->struPicList, &struPicIter));
             p != nullptr; p = static_cast<stru_CFG_AI_PIC_NODE *>(Quil_ListLoopNext(&l->struPicList, &struPicIter))) {
            // Must count by the same test as the fill loop below, or the records would no longer
            // fit the buffer.
            uiCount += l->uiUsed != 0 && p->uiUsed != 0 ? 1 : 0;
        }
    }
    // The extra record is the end mark, left zero by calloc. With 3 used pictures the size is 12 +
    // 132 * 4 = 540 bytes, and the end record starts at byte 408.
    size_t uiSize = 12 + kAiPicRecord * (uiCount + 1);
    auto *pucBuf = static_cast<uint8_t *>(calloc(1, uiSize));
    if (pucBuf == nullptr) {
        return;
    }
    memcpy(pucBuf, kAiPicVersion, sizeof(kAiPicVersion));
    uint32_t uiSign = pstruNode->struAi.AIPicSign;
    pucBuf[8] = static_cast<uint8_t>(uiSign);
    pucBuf[9] = static_cast<uint8_t>(uiSign >> 8);
    pucBuf[10] = static_cast<uint8_t>(uiSign >> 16);
    pucBuf[11] = static_cast<uint8_t>(uiSign >> 24);
    uint8_t *pucRec = pucBuf + 12;
    for (auto *l = static_cast<stru_CFG_AI_LABLE_NODE *>(Quil_ListLoopHead(pstruLabels, &struIter)); l != nullptr;
         l = static_cast<stru_CFG_AI_LABLE_NODE *>(Quil_ListLoopNext(pstruLabels, &struIter))) {
        if (l->uiUsed == 0) {
            continue;
        }
        for (auto *p = static_cast<stru_CFG_AI_PIC_NODE *>(Quil_ListLoopHead(&l->struPicList, &struPicIter));
             p != nullptr; p = static_cast<stru_CFG_AI_PIC_NODE *>(Quil_ListLoopNext(&l->struPicList, &struPicIter))) {
            if (p->uiUsed == 0) {
                continue;
            }
            pucRec[0] = '#';
            // At most 63 characters go into each 64-byte field, so its last byte stays zero and
            // ends the id.
            memcpy(pucRec + 4, l->LabelID, strnlen(l->LabelID, 63));
            memcpy(pucRec + 68, p->DispositionID, strnlen(p->DispositionID, 63));
            pucRec += kAiPicRecord;
        }
    }
    if (Quil_FileSave(acPath, pucBuf, static_cast<uint32_t>(uiSize)) != 0) {
        CFG_LOG(QUIL_LOG_WARN, "device %s file ailpic.db save failed", pstruNode->struDevInfo.DID);
    }
    free(pucBuf);
}
