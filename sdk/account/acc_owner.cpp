// The owner record (the signed-in user's id, token, accounts and card) and its file ownercfg.db.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "account/acc_store.h"

namespace {

// The token, uiSocare and struAccount are what ownercfg.db holds. The other fields live in memory
// only and start at 0 in each run.
struct OwnerInf {
    // Non-zero while the record holds something the file lacks. Whoever changes a saved field must
    // set it, or Cfg_SaveOwnerUsrCfg returns without writing.
    uint32_t uiChanged;
    // Set to 1 when a token is loaded from the file or a new one is stored.
    uint32_t uiUploaded;
    uint32_t uiUpReqId;
    uint32_t uiUpStart;
    uint32_t uiUpState;
    // Put back to 0 by a load and by a new token.
    uint32_t uiDownloaded;
    uint32_t uiDownReqId;
    uint32_t uiDownStart;
    uint32_t uiDownState;
    uint32_t uiSocare;
    // Takes at most kTokenMax = 32 characters, which leaves room for the terminator.
    char acUserToken[36];
    stru_NQ_OWNER_ACCOUNT_INF struAccount;
};

// Guards g_struOwner. It is not recursive, so a function that holds it must not call one that
// takes it; that is why BuildOwnerJson leaves the locking to its callers.
std::mutex g_ownerMutex;
OwnerInf g_struOwner;

constexpr uint32_t kTokenMax = 32;

// Builds the file text; called under the owner lock.
char *BuildOwnerJson() {
    const stru_NQ_OWNER_ACCOUNT_INF &a = g_struOwner.struAccount;
    const stru_NQ_USER_VCARD &c = a.struVCard;
    ST_KESTA_JSON *r = Kesta_Json_CreateObject();
    if (r == nullptr) {
        return nullptr;
    }
    // Collects the result of each add. One failure is enough to give no text at all, so a record
    // with missing keys can't replace a good file.
    int iErr = 0;
    // The two tokens go through Acc_JsonAddSecret and the rest is written as plain values.
    // Cfg_ParseOwnerUsrCfg has to read the same two keys with Acc_ReadSecret.
    iErr |= Acc_JsonAddSecret(r, "usertoken", g_struOwner.acUserToken);
    iErr |= Acc_JsonAddNum(r, "socare", g_struOwner.uiSocare);
    // A signed-out owner has no user id, and the file says so by leaving the key out.
    if (a.acUserId[0] != '\0') {
        iErr |= Acc_JsonAddText(r, "userid", a.acUserId);
    }
    iErr |= Acc_JsonAddText(r, "accoutemail", a.accoutemail);
    iErr |= Acc_JsonAddText(r, "accoutMobile", a.accoutMobile);
    iErr |= Acc_JsonAddSecret(r, "thirdtoken", a.thirdtoken);
    iErr |= Acc_JsonAddText(r, "thirdid", a.thirdid);
    iErr |= Acc_JsonAddNum(r, "thirdtype", a.thirdtype);
    iErr |= Acc_JsonAddNum(r, "marry", c.uiMarry);
    iErr |= Acc_JsonAddNum(r, "sex", c.uiSex);
    iErr |= Acc_JsonAddNum(r, "language", c.uiLanguage);
    iErr |= Acc_JsonAddText(r, "mobile", c.acMobile);
    iErr |= Acc_JsonAddText(r, "email", c.acEmail);
    iErr |= Acc_JsonAddText(r, "addr", c.acAddr);
    iErr |= Acc_JsonAddText(r, "birthday", c.acBirthday);
    // These six are left out when empty, while the texts above are written even when they are
    // empty.
    const struct {
        const char *pcKey;
        const char *pcValue;
    } astruOptional[] = {{"city", c.acCity},         {"country", c.acCountry}, {"nickname", c.acNickName},
                         {"provice", c.acProvice},   {"mid", c.acMid},         {"photoprofile", c.acPhotoProfile}};
    for (const auto &o : astruOptional) {
        if (o.pcValue[0] != '\0') {
            iErr |= Acc_JsonAddText(r, o.pcKey, o.pcValue);
        }
    }
    iErr |= Acc_JsonAddText(r, "RegPeriod", c.acRegPeriod);
    char *pcText = iErr == 0 ? Kesta_Json_Print(r) : nullptr;
    // The tree is freed on success and on failure. The printed text is separate, and the caller
    // gives it back with Kesta_Json_DePrint.
    Kesta_Json_Delete(r);
    return pcText;
}

// Wipes the whole account: user id, sign-in accounts, third-party data and card. The token,
// uiSocare and the flags lie outside struAccount and keep their values.
void ClearFromUserId() {
    memset(&g_struOwner.struAccount, 0, sizeof(g_struOwner.struAccount));
}

}  // namespace

// Appends the digest name to what pcOut already holds, so pcOut must be a terminated string with
// room for up to 32 more characters and the terminator. A null pcText is hashed as an empty text,
// and a null pcOut does nothing.
int Cfg_GetUsrMd5Name(const char *pcText, char *pcOut) {
    if (pcOut == nullptr) {
        return 0;
    }
    uint8_t aucDigest[16];
    uint32_t uiLen = pcText != nullptr ? static_cast<uint32_t>(strlen(pcText)) : 0;
    Quil_MD5(pcText != nullptr ? pcText : "", uiLen, aucDigest);
    size_t uiPos = strlen(pcOut);
    for (uint8_t uc : aucDigest) {
        // Unpadded "%x" per byte: the folder names of existing installations are made this way.
        uiPos += static_cast<size_t>(snprintf(pcOut + uiPos, 3, "%x", uc));
    }
    return 0;
}

// Takes no lock. For the owner's card the caller must hold the owner lock, as Cfg_ParseOwnerUsrCfg
// does. The language and RegPeriod are not read here but by that caller.
void Cfg_ParseCardTexts(const ST_KESTA_JSON *r, stru_NQ_USER_VCARD *pstruCard) {
    stru_NQ_USER_VCARD &c = *pstruCard;
    Acc_CopyIfText(r, "mobile", c.acMobile, sizeof(c.acMobile), 31);
    Acc_CopyIfText(r, "email", c.acEmail, sizeof(c.acEmail), 255);
    Acc_CopyIfText(r, "addr", c.acAddr, sizeof(c.acAddr), 127);
    Acc_CopyIfText(r, "birthday", c.acBirthday, sizeof(c.acBirthday), 31);
    Acc_CopyIfText(r, "city", c.acCity, sizeof(c.acCity), 127);
    Acc_CopyIfText(r, "country", c.acCountry, sizeof(c.acCountry), 31);
    Acc_CopyIfText(r, "nickname", c.acNickName, sizeof(c.acNickName), 127);
    Acc_CopyIfText(r, "provice", c.acProvice, sizeof(c.acProvice), 63);
    Acc_CopyIfText(r, "mid", c.acMid, sizeof(c.acMid), 127);
    Acc_CopyIfText(r, "photoprofile", c.acPhotoProfile, sizeof(c.acPhotoProfile), 255);
    // Written as decimal texts; an empty or missing one leaves the field as it was.
    const char *pcMarry = Acc_JsonText(r, "marry");
    // The test tells a missing value from a zero: "0" stores 0, while "" keeps the old number. A
    // text that is not a number also ends up as 0, since atoi returns that.
    if (pcMarry[0] != '\0') {
        c.uiMarry = static_cast<uint32_t>(atoi(pcMarry));
    }
    const char *pcSex = Acc_JsonText(r, "sex");
    if (pcSex[0] != '\0') {
        c.uiSex = static_cast<uint32_t>(atoi(pcSex));
    }
}

// Returns 0 for null, broken or non-object text as well, and then leaves the record untouched, so
// the result does not tell whether anything was read.
int Cfg_ParseOwnerUsrCfg(const char *pcText, uint32_t uiLen) {
    ST_KESTA_JSON *r = pcText != nullptr ? Kesta_Json_ParseWithLength(pcText, uiLen) : nullptr;
    if (r == nullptr || Kesta_Json_GetType(r) != KESTA_JSON_OBJECT) {
        Kesta_Json_Delete(r);
        return 0;
    }
    // Taken after the parsing, so other threads wait only while the fields are copied.
    std::lock_guard<std::mutex> lock(g_ownerMutex);
    stru_NQ_OWNER_ACCOUNT_INF &a = g_struOwner.struAccount;
    stru_NQ_USER_VCARD &c = a.struVCard;
    const char *pcToken = Acc_JsonText(r, "usertoken");
    if (pcToken[0] != '\0') {
        Acc_ReadSecret(g_struOwner.acUserToken, sizeof(g_struOwner.acUserToken), pcToken, kTokenMax);
        // The test looks at the text as it stood in the file, not at the value just read into the
        // record.
        if (!Quil_SecretIsProtected(pcToken)) {
            // A clear token of an older file is written protected at the next save.
            g_struOwner.uiChanged = 1;
        }
    }
    // Same steps as for the user token, with the longer limit of 255 characters.
    const char *pcThird = Acc_JsonText(r, "thirdtoken");
    if (pcThird[0] != '\0') {
        Acc_ReadSecret(a.thirdtoken, sizeof(a.thirdtoken), pcThird, 255);
        if (!Quil_SecretIsProtected(pcThird)) {
            g_struOwner.uiChanged = 1;
        }
    }
    Acc_CopyIfText(r, "userid", a.acUserId, sizeof(a.acUserId), 31);
    Acc_CopyIfText(r, "accoutemail", a.accoutemail, sizeof(a.accoutemail), 255);
    Acc_CopyIfText(r, "accoutMobile", a.accoutMobile, sizeof(a.accoutMobile), 31);
    Acc_CopyIfText(r, "thirdid", a.thirdid, sizeof(a.thirdid), 255);
    Cfg_ParseCardTexts(r, &c);
    // Copied without a test for empty: a file without RegPeriod clears the field, unlike the texts
    // read before it.
    Acc_CopyText(c.acRegPeriod, sizeof(c.acRegPeriod), Acc_JsonText(r, "RegPeriod"), 63);
    g_struOwner.uiSocare = static_cast<uint32_t>(Acc_JsonInt(r, "socare"));
    a.thirdtype = static_cast<uint32_t>(Acc_JsonInt(r, "thirdtype"));
    c.uiLanguage = static_cast<uint32_t>(Acc_JsonInt(r, "language"));
    Kesta_Json_Delete(r);
    return 0;
}

// Locked way to the file text for callers outside this file. It leaves uiChanged alone, so the
// record still counts as unsaved. The caller owns the text, and null means it could not be built.
char *Cfg_BuildOwnerUsrCfgJson(void) {
    std::lock_guard<std::mutex> lock(g_ownerMutex);
    return BuildOwnerJson();
}

// Only a failure to build the path gives -1. A missing or empty file returns 0 and leaves the
// record and its flags as they were.
int Cfg_LoadOwnerUsrCfg(void) {
    char acPath[CFG_PATH_LEN];
    if (Acc_FilePath(acPath, sizeof(acPath), CFG_CORE_DIR, "ownercfg.db") != 0) {
        return -1;
    }
    char *pcText = nullptr;
    int iLen = Quil_FileLoad(acPath, &pcText);
    if (iLen > 0) {
        Cfg_ParseOwnerUsrCfg(pcText, static_cast<uint32_t>(iLen));
        // The text can hold a clear token from an older file, so it is wiped before the memory
        // goes back to the heap.
        memset(pcText, 0, static_cast<size_t>(iLen));
    }
    free(pcText);
    // Must come after Cfg_ParseOwnerUsrCfg, which takes the same lock: holding it across that call
    // would block this thread for good.
    std::lock_guard<std::mutex> lock(g_ownerMutex);
    if (iLen > 0) {
        // Shows uiUploaded as it was before the lines below update it.
        CFG_LOG(QUIL_LOG_INFO, "user cfg sync flag %u,nickname %s mobile %s RegPeriod %s", g_struOwner.uiUploaded,
                g_struOwner.struAccount.struVCard.acNickName, g_struOwner.struAccount.accoutMobile,
                g_struOwner.struAccount.struVCard.acRegPeriod);
        if (g_struOwner.acUserToken[0] != '\0') {
            g_struOwner.uiUploaded = 1;
        }
        g_struOwner.uiDownloaded = 0;
    }
    return 0;
}

// Takes the text under the lock but writes the file without it, so a slow disk does not hold up
// the getters. With nothing changed it returns 0 and touches no file.
int Cfg_SaveOwnerUsrCfg(void) {
    char *pcText = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_ownerMutex);
        if (g_struOwner.uiChanged == 0) {
            return 0;
        }
        // Cleared before the write, in the same locked section that builds the text. A change made
        // while the file is being written sets it again and goes out at the next save; clearing it
        // after the write would lose that change.
        g_struOwner.uiChanged = 0;
        pcText = BuildOwnerJson();
        if (pcText == nullptr) {
            // Set again so that the next pass retries: a lost token change would otherwise stay lost.
            g_struOwner.uiChanged = 1;
            return -1;
        }
    }
    char acPath[CFG_PATH_LEN];
    // A failed path and a failed write share the handling below, after the text has been freed.
    int iRet = Acc_FilePath(acPath, sizeof(acPath), CFG_CORE_DIR, "ownercfg.db");
    if (iRet == 0) {
        iRet = Quil_FileSave(acPath, pcText, static_cast<uint32_t>(strlen(pcText)));
    }
    Kesta_Json_DePrint(pcText);
    if (iRet != 0) {
        CFG_LOG(QUIL_LOG_ERR, "save ownercfg.db failed, kept for the next pass");
        std::lock_guard<std::mutex> lock(g_ownerMutex);
        g_struOwner.uiChanged = 1;
        return -1;
    }
    // Reached only after a real write, not when there was nothing to save. No lock is held here,
    // so the callback may call functions that take the owner lock.
    stru_ACC_CALLBACKS struCb;
    Acc_GetCallbacks(&struCb);
    if (struCb.pfunOwnerCfgStatus != nullptr) {
        struCb.pfunOwnerCfgStatus(3);
    }
    return 0;
}

// The token alone decides the case: a non-empty one signs in, an empty or null one signs out. With
// "u1" and "" the id is first copied and then wiped again by ClearFromUserId, and the group list
// goes too. A pair equal to the stored one changes nothing and causes no save.
int Cfg_SetOwnerTokenInf_Impl(const char *pcUserId, const char *pcToken) {
    bool bSignOut = false;
    {
        std::lock_guard<std::mutex> lock(g_ownerMutex);
        if (Quil_StrNullCmp(g_struOwner.struAccount.acUserId, pcUserId) == 0 &&
            Quil_StrNullCmp(g_struOwner.acUserToken, pcToken) == 0) {
            return 0;
        }
        // A null id keeps the stored one, so a token can be renewed alone.
        if (pcUserId != nullptr) {
            Acc_CopyText(g_struOwner.struAccount.acUserId, sizeof(g_struOwner.struAccount.acUserId), pcUserId, 31);
        }
        if (pcToken != nullptr) {
            Acc_CopyText(g_struOwner.acUserToken, sizeof(g_struOwner.acUserToken), pcToken, kTokenMax);
        }
        if (pcToken != nullptr && pcToken[0] != '\0') {
            g_struOwner.uiDownStart = 0;
            g_struOwner.uiDownloaded = 0;
            g_struOwner.uiUploaded = 1;
        } else {
            bSignOut = true;
            // The group store's lock comes after the owner lock, as everywhere.
            Cfg_CleanGroupList();
            CFG_LOG(QUIL_LOG_INFO, "delete all group node");
            ClearFromUserId();
        }
        g_struOwner.uiChanged = 1;
        // After a sign-out the id prints as empty, since the account has just been cleared.
        CFG_LOG(QUIL_LOG_INFO, "set owner user id %s%s", g_struOwner.struAccount.acUserId,
                bSignOut ? " (signed out)" : "");
    }
    return 0;
}

// A null id or token keeps the stored value, but the type is stored in any case. When all three
// match the record, it returns early and spares a save.
int Cfg_SetOwerThirdIdInf(const char *pcId, const char *pcToken, uint32_t uiType) {
    std::lock_guard<std::mutex> lock(g_ownerMutex);
    stru_NQ_OWNER_ACCOUNT_INF &a = g_struOwner.struAccount;
    if (Quil_StrNullCmp(a.thirdid, pcId) == 0 && a.thirdtype == uiType && Quil_StrNullCmp(a.thirdtoken, pcToken) == 0) {
        return 0;
    }
    if (pcToken != nullptr) {
        Acc_CopyText(a.thirdtoken, sizeof(a.thirdtoken), pcToken, 255);
    }
    if (pcId != nullptr) {
        Acc_CopyText(a.thirdid, sizeof(a.thirdid), pcId, 255);
    }
    a.thirdtype = uiType;
    g_struOwner.uiChanged = 1;
    CFG_LOG(QUIL_LOG_INFO, "set third account type %u", uiType);
    return 0;
}

// Returns the mark as it was before the clearing. Reading and clearing under one lock means that
// no change can slip in between. After a clear the caller must see to the saving, since
// Cfg_SaveOwnerUsrCfg will find nothing to do.
uint32_t Cfg_OwnerChangedMark(int iClear) {
    std::lock_guard<std::mutex> lock(g_ownerMutex);
    uint32_t ui = g_struOwner.uiChanged;
    if (iClear) {
        g_struOwner.uiChanged = 0;
    }
    return ui;
}

// 1 selects the e-mail address and any other value the mobile number. Only a copy that reports a
// change marks the record, so setting the same account again causes no write.
void Cfg_SetOwnerAccount(int iWhich, const char *pcAccount) {
    std::lock_guard<std::mutex> lock(g_ownerMutex);
    stru_NQ_OWNER_ACCOUNT_INF &a = g_struOwner.struAccount;
    int iChanged = iWhich == 1 ? Acc_CopyText(a.accoutemail, sizeof(a.accoutemail), pcAccount, 255)
                               : Acc_CopyText(a.accoutMobile, sizeof(a.accoutMobile), pcAccount, 31);
    if (iChanged) {
        g_struOwner.uiChanged = 1;
    }
}

// Copies just what the request carried, so binding a mobile number leaves the stored e-mail
// address alone. Call it without the owner lock, which Cfg_SetOwnerAccount takes itself.
void Cfg_CopyBoundAccounts(const stru_NQ_USR_REQ_NODE *pstruNode) {
    if (pstruNode->acMobile[0] != '\0') {
        Cfg_SetOwnerAccount(2, pstruNode->acMobile);
    }
    if (pstruNode->acEmail[0] != '\0') {
        Cfg_SetOwnerAccount(1, pstruNode->acEmail);
    }
}

// Drops the sign-in accounts but keeps the user id, the user token and the card. The tests see to
// it that clearing an already empty record does not mark it for saving.
void Cfg_ClearSignInAccounts(void) {
    std::lock_guard<std::mutex> lock(g_ownerMutex);
    stru_NQ_OWNER_ACCOUNT_INF &a = g_struOwner.struAccount;
    if (a.accoutMobile[0] != '\0') {
        a.accoutMobile[0] = '\0';
        g_struOwner.uiChanged = 1;
    }
    if (a.accoutemail[0] != '\0') {
        a.accoutemail[0] = '\0';
        g_struOwner.uiChanged = 1;
    }
    if (a.thirdid[0] != '\0' || a.thirdtype != 0 || a.thirdtoken[0] != '\0') {
        a.thirdid[0] = '\0';
        a.thirdtoken[0] = '\0';
        a.thirdtype = 0;
        g_struOwner.uiChanged = 1;
    }
}

// The whole account is copied under the lock, so the caller gets one consistent state, which the
// pointer getters can't promise.
void Cfg_GetOwnerAccountCopy(stru_NQ_OWNER_ACCOUNT_INF *pstruOut) {
    std::lock_guard<std::mutex> lock(g_ownerMutex);
    *pstruOut = g_struOwner.struAccount;
}

// The pointer stays valid because the record is static, but its contents change in place. A change
// made through it does not set uiChanged; Cfg_OwnerUpdate does both under the lock.
stru_NQ_OWNER_ACCOUNT_INF *Cfg_OwnerAccountRecord(void) { return &g_struOwner.struAccount; }

const char *Cfg_OwnerTokenRecord(void) { return g_struOwner.acUserToken; }

// Leaves uiChanged alone, so the cleared card reaches the file with the next change that does set
// it.
void Cfg_OwnerClearCard(void) {
    std::lock_guard<std::mutex> lock(g_ownerMutex);
    memset(&g_struOwner.struAccount.struVCard, 0, sizeof(g_struOwner.struAccount.struVCard));
}

// Clears uiChanged too, so a change not yet saved is dropped and a later save writes nothing.
void Cfg_OwnerReset(void) {
    std::lock_guard<std::mutex> lock(g_ownerMutex);
    memset(&g_struOwner, 0, sizeof(g_struOwner));
}

// Compares the new user with the stored ones, so it belongs before the new id is written to the
// owner record: afterwards the owner test would find no difference.
void Cfg_SwitchUserData(const char *pcNewUid) {
    if (pcNewUid == nullptr) {
        pcNewUid = "";
    }
    char acOwner[sizeof(g_struOwner.struAccount.acUserId)];
    {
        // The id is copied out and the lock released at once, because Cfg_OwnerClearCard below
        // takes the same lock.
        std::lock_guard<std::mutex> lock(g_ownerMutex);
        memcpy(acOwner, g_struOwner.struAccount.acUserId, sizeof(acOwner));
    }
    char acStore[64] = {0};
    Cfg_GetStoreUid(acStore, sizeof(acStore));
    // An empty stored id means no user and never counts as different, so a first sign-in drops
    // nothing. With owner "a1" and new id "b2" the data goes; a null new id counts as "" and drops
    // the data of any stored user.
    bool bOwnerDiffers = acOwner[0] != '\0' && strcmp(acOwner, pcNewUid) != 0;
    // Tested separately because the store can still belong to a user whose id is gone from the
    // owner record, as a sign-out empties it.
    bool bStoreDiffers = acStore[0] != '\0' && strcmp(acStore, pcNewUid) != 0;
    if (bOwnerDiffers || bStoreDiffers) {
        // Another user's groups, orders and members must not mix with the new user's, nor be written into the new
        // user's folder.
        CFG_LOG(QUIL_LOG_INFO, "user changed from %s to %s: dropping the old user's data", acOwner, pcNewUid);
        Cfg_CleanGroupList();
        Cfg_CleanPaidOrderList();
        Cfg_FreeMemberNodes();
        Cfg_OwnerClearCard();
    }
}

// ---- owner slots of the account seam ----

int Acc_GetOwnerUserId(char *pcOut, uint32_t uiSize) {
    std::lock_guard<std::mutex> lock(g_ownerMutex);
    // No id gives -1 and leaves pcOut unwritten, so callers must check the result or preset the
    // buffer. The other text slots below do the same.
    if (g_struOwner.struAccount.acUserId[0] == '\0') {
        return -1;
    }
    Quil_Snprintf(pcOut, uiSize, "%s", g_struOwner.struAccount.acUserId);
    return 0;
}

int Acc_GetOwnerUserToken(char *pcOut, uint32_t uiSize) {
    std::lock_guard<std::mutex> lock(g_ownerMutex);
    if (g_struOwner.acUserToken[0] == '\0') {
        return -1;
    }
    Quil_Snprintf(pcOut, uiSize, "%s", g_struOwner.acUserToken);
    return 0;
}

// Has no error value: 0 is also what a cleared record returns.
int Acc_GetOwnerAccountType(void) {
    std::lock_guard<std::mutex> lock(g_ownerMutex);
    return static_cast<int>(g_struOwner.struAccount.thirdtype);
}

int Acc_GetOwnerOpenId(char *pcOut, uint32_t uiSize) {
    std::lock_guard<std::mutex> lock(g_ownerMutex);
    if (g_struOwner.struAccount.thirdid[0] == '\0') {
        return -1;
    }
    Quil_Snprintf(pcOut, uiSize, "%s", g_struOwner.struAccount.thirdid);
    return 0;
}

int Acc_GetOwnerAccessToken(char *pcOut, uint32_t uiSize) {
    std::lock_guard<std::mutex> lock(g_ownerMutex);
    if (g_struOwner.struAccount.thirdtoken[0] == '\0') {
        return -1;
    }
    Quil_Snprintf(pcOut, uiSize, "%s", g_struOwner.struAccount.thirdtoken);
    return 0;
}

// The getters hand out pointers into the record, as their contract says; a reader may see a sign-in half applied.
const char *NQ_GetUserId(void) { return g_struOwner.struAccount.acUserId; }
const char *NQ_GetUserToken(void) { return g_struOwner.acUserToken; }
const stru_NQ_OWNER_ACCOUNT_INF *NQ_GetOwnerAccountInfo(void) { return &g_struOwner.struAccount; }

// The visitor runs with the owner lock held, so it must not call functions that take it, such as
// Cfg_SetOwnerAccount. It must return non-zero when it changed something, or the change is not
// marked for saving. Its result is passed on, and a null visitor gives -1.
int Cfg_OwnerUpdate(int (*pfunVisit)(stru_NQ_OWNER_ACCOUNT_INF *pstruAccount, void *pvUser), void *pvUser) {
    if (pfunVisit == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_ownerMutex);
    int iChanged = pfunVisit(&g_struOwner.struAccount, pvUser);
    if (iChanged != 0) {
        g_struOwner.uiChanged = 1;
    }
    return iChanged;
}
