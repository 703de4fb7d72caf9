// Reading and writing the account module's JSON files: texts cut to their fields, numbers as decimal strings,
// secrets protected at rest and read back whether protected or clear.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "account/acc_store.h"


// Turns JSON files into record fields and records back into files for the account code. On the way
// in, Acc_LoadJson yields an object tree whose texts and secrets are copied into fixed-size
// fields, cut and terminated by Acc_CopyText. On the way out, a build callback fills a tree
// through the Acc_JsonAdd functions and Acc_SaveMarked writes its text under the config folder.
// The only state touched is the caller's mark and its mutex.
int Acc_CopyText(char *pcField, uint32_t uiFieldSize, const char *pcSrc, uint32_t uiMax) {
    if (pcField == nullptr || uiFieldSize == 0) {
        return 0;
    }
    if (pcSrc == nullptr) {
        pcSrc = "";
    }
    size_t uiLimit = uiFieldSize - 1;
    if (uiMax < uiLimit) {
        uiLimit = uiMax;
    }
    size_t uiLen = strnlen(pcSrc, uiLimit);
    // An equal text returns 0, so 1 means the field really changed. With an 8-byte field and uiMax
    // 4, "abcdef" is stored as "abcd" and returns 1; copying it again compares four characters,
    // finds the terminator at index 4 and returns 0.
    if (strncmp(pcField, pcSrc, uiLen) == 0 && pcField[uiLen] == '\0') {
        return 0;
    }
    memmove(pcField, pcSrc, uiLen);
    pcField[uiLen] = '\0';
    return 1;
}

// A missing key and a value that isn't readable as a string both give "", so callers can't tell
// them from a stored empty text.
const char *Acc_JsonText(const ST_KESTA_JSON *pstruObj, const char *pcKey) {
    const char *pcText = "";
    ST_KESTA_JSON *pstruItem = Kesta_Json_GetObjectItem(pstruObj, pcKey);
    if (pstruItem == nullptr || Kesta_Json_GetString(pstruItem, &pcText) != 0) {
        return "";
    }
    return pcText;
}

int Acc_JsonInt(const ST_KESTA_JSON *pstruObj, const char *pcKey) {
    int iValue = 0;
    Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(pstruObj, pcKey), &iValue);
    return iValue;
}

namespace {
// Adds the item (which the object then owns) or frees it; 0, or -1.
int AddItem(ST_KESTA_JSON *pstruObj, const char *pcKey, ST_KESTA_JSON *pstruItem) {
    if (pstruItem == nullptr) {
        return -1;
    }
    if (Kesta_Json_AddItemToObject(pstruObj, pcKey, pstruItem) != 0) {
        Kesta_Json_Delete(pstruItem);
        return -1;
    }
    return 0;
}
}  // namespace

int Acc_JsonAddNum(ST_KESTA_JSON *pstruObj, const char *pcKey, double dValue) {
    return AddItem(pstruObj, pcKey, Kesta_Json_CreateStrWithNum(dValue));
}

int Acc_JsonAddText(ST_KESTA_JSON *pstruObj, const char *pcKey, const char *pcText) {
    return AddItem(pstruObj, pcKey, Kesta_Json_CreateString(pcText != nullptr ? pcText : ""));
}

void Acc_CopyIfText(const ST_KESTA_JSON *pstruObj, const char *pcKey, char *pcField, uint32_t uiSize,
                    uint32_t uiMax) {
    const char *pcText = Acc_JsonText(pstruObj, pcKey);
    // An absent or empty value leaves the field as it was, so this call can't clear a field.
    if (pcText[0] != '\0') {
        Acc_CopyText(pcField, uiSize, pcText, uiMax);
    }
}

int Acc_JsonAddSecret(ST_KESTA_JSON *pstruObj, const char *pcKey, const char *pcClear) {
    // An empty secret is stored as plain "" without protection, which Acc_ReadSecret turns back
    // into an empty field.
    if (pcClear == nullptr || pcClear[0] == '\0') {
        return Acc_JsonAddText(pstruObj, pcKey, "");
    }
    char *pcStored = nullptr;
    if (Quil_SecretProtect(pcClear, &pcStored) != 0) {
        // Writing the secret in the clear is never the fallback: the caller fails the build and keeps its mark.
        CFG_LOG(QUIL_LOG_ERR, "can't protect %s", pcKey);
        return -1;
    }
    int iRet = Acc_JsonAddText(pstruObj, pcKey, pcStored);
    free(pcStored);
    return iRet;
}

void Acc_ReadSecret(char *pcField, uint32_t uiFieldSize, const char *pcStored, uint32_t uiMax) {
    if (pcStored == nullptr || pcStored[0] == '\0') {
        Acc_CopyText(pcField, uiFieldSize, "", uiMax);
        return;
    }
    char *pcClear = nullptr;
    if (Quil_SecretUnprotect(pcStored, &pcClear) != 0) {
        CFG_LOG(QUIL_LOG_ERR, "a stored secret failed its check");
        // Empties the field so that a value from an earlier read doesn't outlive the failed one.
        Acc_CopyText(pcField, uiFieldSize, "", uiMax);
        return;
    }
    Acc_CopyText(pcField, uiFieldSize, pcClear, uiMax);
    memset(pcClear, 0, strlen(pcClear));
    free(pcClear);
}

int Acc_ConfigRoot(char *pcOut, uint32_t uiSize) {
    const char *pcWork = Quil_GetWorkPath();
    if (pcOut == nullptr || uiSize == 0 || pcWork == nullptr || pcWork[0] == '\0') {
        return -1;
    }
    int iLen = Quil_Snprintf(pcOut, uiSize, "%s/config", pcWork);
    // A length equal to uiSize is already a failure, because the terminator needs one more byte.
    // Use pcOut only after a 0.
    return (iLen < 0 || static_cast<uint32_t>(iLen) >= uiSize) ? -1 : 0;
}

// A null pcName gives the path of the folder itself.
int Acc_FilePath(char *pcOut, uint32_t uiSize, const char *pcFolder, const char *pcName) {
    char acRoot[CFG_PATH_LEN];
    if (pcOut == nullptr || Acc_ConfigRoot(acRoot, sizeof(acRoot)) != 0) {
        return -1;
    }
    int iLen = pcName != nullptr ? Quil_Snprintf(pcOut, uiSize, "%s/%s/%s", acRoot, pcFolder, pcName)
                                 : Quil_Snprintf(pcOut, uiSize, "%s/%s", acRoot, pcFolder);
    return (iLen < 0 || static_cast<uint32_t>(iLen) >= uiSize) ? -1 : 0;
}

// Returns a tree the caller must delete, or null for an unreadable or empty file, a parse failure
// or a root that isn't an object.
ST_KESTA_JSON *Acc_LoadJson(const char *pcPath) {
    char *pcText = nullptr;
    int iLen = Quil_FileLoad(pcPath, &pcText);
    if (iLen <= 0 || pcText == nullptr) {
        free(pcText);
        return nullptr;
    }
    ST_KESTA_JSON *pstruRoot = Kesta_Json_ParseWithLength(pcText, static_cast<size_t>(iLen));
    free(pcText);
    if (pstruRoot != nullptr && Kesta_Json_GetType(pstruRoot) != KESTA_JSON_OBJECT) {
        Kesta_Json_Delete(pstruRoot);
        return nullptr;
    }
    return pstruRoot;
}

// pfunBuild runs with lockOfMark held, so it must not lock that mutex itself.
void Acc_SaveMarked(std::mutex &lockOfMark, uint8_t *pucMark, char *(*pfunBuild)(), const char *pcName) {
    char *pcText = nullptr;
    {
        std::lock_guard<std::mutex> lock(lockOfMark);
        if (*pucMark == 0) {
            return;
        }
        *pucMark = 0;
        pcText = pfunBuild();
        if (pcText == nullptr) {
            *pucMark = 1;
            return;
        }
    }
    // The file is written outside the lock, with the mark already cleared: a change made meanwhile
    // sets the mark again and is saved by the next pass.
    char acPath[CFG_PATH_LEN];
    int iRet = Acc_FilePath(acPath, sizeof(acPath), CFG_CORE_DIR, pcName);
    if (iRet == 0) {
        iRet = Quil_FileSave(acPath, pcText, static_cast<uint32_t>(strlen(pcText)));
    }
    Kesta_Json_DePrint(pcText);
    if (iRet != 0) {
        CFG_LOG(QUIL_LOG_ERR, "save %s failed, kept for the next pass", pcName);
        std::lock_guard<std::mutex> lock(lockOfMark);
        *pucMark = 1;
    }
}
