// The double's exports of the client entry, accounts, groups, device stores and production line, and the stores
// behind their getters. This file also defines exports that liborvel always calls (NQ_GetUserToken and others), so
// the linker takes it whenever liborvel's objects are linked; the weak references to exports nimbal.h lacks are then
// resolved here too.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "nimbal_double.h"
#include "nimbal_double_records.h"
#include "nimbal_double_stores.h"
#include "nimbal_double_device.h"

using nqd::jsonNumber;
using nqd::jsonText;

namespace nqd {

namespace {

// The table is built on first use and then shared; C++ makes that first initialisation
// thread-safe. Journal text is produced from such tables, so a member that is not listed in one
// does not appear there.
const RecordType &GroupUserType() {
    static const RecordType type{"stru_NQ_GROUP_USER_NODE",
                                 sizeof(stru_NQ_GROUP_USER_NODE),
                                 {NQD_UINT(stru_NQ_GROUP_USER_NODE, uiUseFlag),
                                  NQD_TEXT(stru_NQ_GROUP_USER_NODE, acJoinTime),
                                  NQD_TEXT(stru_NQ_GROUP_USER_NODE, acRoleId),
                                  NQD_TEXT(stru_NQ_GROUP_USER_NODE, acUserId), NQD_LINK(stru_NQ_GROUP_USER_NODE, struNode)}};
    return type;
}

const RecordType &GroupDevType() {
    static const RecordType type{
        "stru_NQ_GROUP_DEV_NODE",
        sizeof(stru_NQ_GROUP_DEV_NODE),
        {NQD_UINT(stru_NQ_GROUP_DEV_NODE, uiUseFlag), NQD_UINT(stru_NQ_GROUP_DEV_NODE, uiOnlineStatus),
         NQD_TEXT(stru_NQ_GROUP_DEV_NODE, acDid), NQD_TEXT(stru_NQ_GROUP_DEV_NODE, acDevSecret),
         NQD_TEXT(stru_NQ_GROUP_DEV_NODE, acCTEI), NQD_TEXT(stru_NQ_GROUP_DEV_NODE, acJoinTime),
         NQD_TEXT(stru_NQ_GROUP_DEV_NODE, acOffLineTime), NQD_LINK(stru_NQ_GROUP_DEV_NODE, struNode)}};
    return type;
}

// Groups nest two further lists, so this table refers to the user and device tables. Calling their
// functions here makes sure both are built before this one, and as statics they stay valid for as
// long as it needs them.
const RecordType &GroupType() {
    static const RecordType type{
        "stru_NQ_GROUP_NODE",
        sizeof(stru_NQ_GROUP_NODE),
        {NQD_UINT(stru_NQ_GROUP_NODE, uiUseFlag), NQD_UINT(stru_NQ_GROUP_NODE, uiUserCount),
         NQD_UINT(stru_NQ_GROUP_NODE, uiDevCount), NQD_TEXT(stru_NQ_GROUP_NODE, acGroupName),
         NQD_TEXT(stru_NQ_GROUP_NODE, acParentGroupId), NQD_TEXT(stru_NQ_GROUP_NODE, acGroupId),
         NQD_TEXT(stru_NQ_GROUP_NODE, acGroupToken), NQD_TEXT(stru_NQ_GROUP_NODE, acOwnerId),
         NQD_LIST(stru_NQ_GROUP_NODE, struUserList, GroupUserType()),
         NQD_LIST(stru_NQ_GROUP_NODE, struDevList, GroupDevType()), NQD_LINK(stru_NQ_GROUP_NODE, struNode)}};
    return type;
}


// The same table serves fillList(), cloneList() and freeList(). A list has to be freed with the
// type it was built with, so use this one for every sub-device list.
const RecordType &SubDeviceType() {
    static const RecordType type{
        "stru_NQ_NVR_SUBDEV_NODE",
        sizeof(stru_NQ_NVR_SUBDEV_NODE),
        {NQD_INT(stru_NQ_NVR_SUBDEV_NODE, ChannelNum), NQD_INT(stru_NQ_NVR_SUBDEV_NODE, State),
         NQD_INT(stru_NQ_NVR_SUBDEV_NODE, AccessProto), NQD_INT(stru_NQ_NVR_SUBDEV_NODE, NeedAuth),
         NQD_TEXT(stru_NQ_NVR_SUBDEV_NODE, DevName), NQD_TEXT(stru_NQ_NVR_SUBDEV_NODE, IP),
         NQD_TEXT(stru_NQ_NVR_SUBDEV_NODE, Account), NQD_TEXT(stru_NQ_NVR_SUBDEV_NODE, FirmwareVersion),
         NQD_TEXT(stru_NQ_NVR_SUBDEV_NODE, DID), NQD_LINK(stru_NQ_NVR_SUBDEV_NODE, struNode)}};
    return type;
}

// The embedded struVCard is not in this table. JSON for an account therefore cannot set the card,
// and setOwnerAccount() has to carry the stored one over by itself.
const RecordType &OwnerAccountType() {
    static const RecordType type{
        "stru_NQ_OWNER_ACCOUNT_INF",
        sizeof(stru_NQ_OWNER_ACCOUNT_INF),
        {NQD_TEXT(stru_NQ_OWNER_ACCOUNT_INF, acUserId), NQD_TEXT(stru_NQ_OWNER_ACCOUNT_INF, accoutMobile),
         NQD_TEXT(stru_NQ_OWNER_ACCOUNT_INF, accoutemail), NQD_UINT(stru_NQ_OWNER_ACCOUNT_INF, thirdtype),
         NQD_TEXT(stru_NQ_OWNER_ACCOUNT_INF, thirdid), NQD_TEXT(stru_NQ_OWNER_ACCOUNT_INF, thirdtoken)}};
    return type;
}

// One mutex guards these fields. The lists are raw pointers owned by the store, so whatever
// replaces or erases one must free it first. The groups list is lent out as it is, while
// sub-device lists leave only as clones; released and handedOut count the traffic in those clones.
struct Stores {
    std::mutex mutex;
    std::string token;
    stru_NQ_OWNER_ACCOUNT_INF owner{};
    bool cardSet = false;
    stru_NQ_USER_VCARD lastCard{};
    stru_QUIL_LIST *groups = nullptr;
    // Filled once when set and copied out at each call, so that a call costs what a real store's copy would.
    std::map<std::string, stru_QUIL_LIST *> subDevices;
    int released = 0;
    int handedOut = 0;
    // Device id to the pair of return value and status that NQ_GetSyncCfgStatus gives for it.
    std::map<std::string, std::pair<int, int32_t>> sync;
    std::map<std::string, std::function<void()>> hooks;
};

Stores &St() {
    static Stores *stores = new Stores();
    return *stores;
}

// The caller must hold the store's mutex. The pointer is set to null after the free, so that
// NQ_GetGroupInfoList cannot hand out a freed list and a second call does not free it again.
void FreeGroups(Stores &s) {
    freeList(GroupType(), s.groups);
    s.groups = nullptr;
}

}  // namespace

const RecordType &UserCardType() {
    static const RecordType type{
        "stru_NQ_USER_VCARD",
        sizeof(stru_NQ_USER_VCARD),
        {NQD_UINT(stru_NQ_USER_VCARD, uiMarry), NQD_UINT(stru_NQ_USER_VCARD, uiSex),
         NQD_UINT(stru_NQ_USER_VCARD, uiLanguage), NQD_TEXT(stru_NQ_USER_VCARD, acMobile),
         NQD_TEXT(stru_NQ_USER_VCARD, acBirthday), NQD_TEXT(stru_NQ_USER_VCARD, acCountry),
         NQD_TEXT(stru_NQ_USER_VCARD, acProvice), NQD_TEXT(stru_NQ_USER_VCARD, acEmail),
         NQD_TEXT(stru_NQ_USER_VCARD, acAddr), NQD_TEXT(stru_NQ_USER_VCARD, acCity),
         NQD_TEXT(stru_NQ_USER_VCARD, acMid), NQD_TEXT(stru_NQ_USER_VCARD, acNickName),
         NQD_TEXT(stru_NQ_USER_VCARD, acPhotoProfile), NQD_TEXT(stru_NQ_USER_VCARD, acRegPeriod)}};
    return type;
}

// The member Info is not in this table; NQ_ReportProductResult journals those texts in an argument
// of their own.
const RecordType &FailedItemType() {
    static const RecordType type{"nqd_product_failed_item",
                                 sizeof(nqd_product_failed_item),
                                 {NQD_INT(nqd_product_failed_item, TestNo), NQD_TEXT(nqd_product_failed_item, TestName),
                                  NQD_LINK(nqd_product_failed_item, struNode)}};
    return type;
}

void setUserToken(const std::string &token) {
    std::lock_guard<std::mutex> lock(St().mutex);
    St().token = token;
}

// The JSON is parsed into a local record before the lock is taken, so a text that does not parse
// returns false and leaves the stored account as it was.
bool setOwnerAccount(const std::string &json, std::string *error) {
    stru_NQ_OWNER_ACCOUNT_INF rec{};
    if (!fill(OwnerAccountType(), json, &rec, error)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(St().mutex);
    // The new record's card is still all zero because the account table does not cover it. Saving
    // the stored card and putting it back lets a test call setOwnerCard() and setOwnerAccount() in
    // either order.
    stru_NQ_USER_VCARD card = St().owner.struVCard;
    St().owner = rec;
    St().owner.struVCard = card;
    return true;
}

// Replaces the whole record including its card, unlike setOwnerAccount(). A card set earlier is
// lost, so call setOwnerCard() after this one.
void setOwnerAccountRaw(const stru_NQ_OWNER_ACCOUNT_INF &account) {
    std::lock_guard<std::mutex> lock(St().mutex);
    std::memcpy(&St().owner, &account, sizeof(account));
}

bool setOwnerCard(const std::string &json, std::string *error) {
    stru_NQ_USER_VCARD card{};
    if (!fill(UserCardType(), json, &card, error)) {
        return false;
    }
    // Called without the lock, because setOwnerCardRaw() takes it and std::mutex must not be
    // locked twice by one thread.
    setOwnerCardRaw(card);
    return true;
}

void setOwnerCardRaw(const stru_NQ_USER_VCARD &card) {
    std::lock_guard<std::mutex> lock(St().mutex);
    std::memcpy(&St().owner.struVCard, &card, sizeof(card));
}

// Writes to out in both cases, so out must not be null. When no card has been passed to
// NQ_SetOwnerVCardInfo since the last reset, the result is false and out is all zero.
bool lastSetOwnerCard(stru_NQ_USER_VCARD *out) {
    std::lock_guard<std::mutex> lock(St().mutex);
    std::memcpy(out, &St().lastCard, sizeof(*out));
    return St().cardSet;
}

// The new list is built before the old one is freed, so JSON that does not parse keeps the present
// groups. On success the store owns the new list, and any pointer obtained earlier from
// NQ_GetGroupInfoList is no longer valid.
bool setGroups(const std::string &json, std::string *error) {
    stru_QUIL_LIST *list = fillList(GroupType(), json, error);
    if (list == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(St().mutex);
    FreeGroups(St());
    St().groups = list;
    return true;
}

void clearGroups() {
    std::lock_guard<std::mutex> lock(St().mutex);
    FreeGroups(St());
}


bool setSubDevices(const std::string &deviceId, const std::string &json, std::string *error) {
    stru_QUIL_LIST *list = fillList(SubDeviceType(), json, error);
    if (list == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(St().mutex);
    // A reference into the map: for a new device id, operator[] adds a null entry, which the
    // assignment below then fills. Returning early on bad JSON comes before this, so a failed call
    // does not make an unknown device known.
    stru_QUIL_LIST *&slot = St().subDevices[deviceId];
    freeList(SubDeviceType(), slot);
    slot = list;
    return true;
}

int releaseCount() {
    std::lock_guard<std::mutex> lock(St().mutex);
    return St().released;
}

// A running total that releases do not lower. Lists still held by the library are this number
// minus releaseCount(): with 3 handed out and 2 released, one is still out.
int subDeviceListsOut() {
    std::lock_guard<std::mutex> lock(St().mutex);
    return St().handedOut;
}

// For example, after setSyncStatus("d1", 0, 2) the getter returns 0 for d1 and writes 2 to its
// output parameter.
void setSyncStatus(const std::string &deviceId, int result, int32_t status) {
    std::lock_guard<std::mutex> lock(St().mutex);
    St().sync[deviceId] = {result, status};
}

// reset() calls this with the State mutex held, so nothing in here may call record(), resultFor()
// or a slot function: they would lock that mutex a second time on the same thread. A sub-device
// list still held by a caller survives, but releasing it later counts as 1 released against 0
// handed out.
void resetStores() {
    Stores &s = St();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.token.clear();
    std::memset(&s.owner, 0, sizeof(s.owner));
    s.cardSet = false;
    std::memset(&s.lastCard, 0, sizeof(s.lastCard));
    FreeGroups(s);
    // The map holds raw pointers, so clearing it alone would leak the lists.
    for (auto &entry : s.subDevices) {
        freeList(SubDeviceType(), entry.second);
    }
    s.subDevices.clear();
    s.released = 0;
    s.handedOut = 0;
    s.sync.clear();
    s.hooks.clear();
}

// An empty std::function removes the hook. There is one hook per function name, and a second one
// replaces the first.
void setCallHook(const std::string &function, std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(St().mutex);
    if (hook) {
        St().hooks[function] = std::move(hook);
    } else {
        St().hooks.erase(function);
    }
}

void runHook(const char *function) {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(St().mutex);
        auto it = St().hooks.find(function);
        if (it == St().hooks.end()) {
            return;
        }
        // Copied so that the hook can run after the lock is released. It may then use the store's
        // setters, call other exports, or replace or remove itself through setCallHook() without
        // deadlock and without destroying the function that is running.
        hook = it->second;
    }
    hook();
}

}  // namespace nqd

namespace {

// Journals the call and gives its scripted result.
int Call(const char *name, std::vector<std::string> args) {
    nqd::record(name, std::move(args));
    nqd::runHook(name);
    return nqd::resultFor(name);
}

// Widened to long long before printing, so 4294967295 is journaled as such and not as -1.
std::string U(uint32_t v) { return jsonNumber(v); }
std::string I(long long v) { return jsonNumber(v); }
std::string T(const char *t) { return jsonText(t); }

}  // namespace

extern "C" {

// ---- settings of the client entry ----
int NQ_SetAuthInfo(const char *pcCompanyId, const char *pcAppId) {
    return Call(__func__, {T(pcCompanyId), T(pcAppId)});
}
int NQ_SetAppVersion(const char *pcVersion) { return Call(__func__, {T(pcVersion)}); }
int NQ_SetNetStatus(uint32_t uiNetType) { return Call(__func__, {U(uiNetType)}); }
int NQ_SetLocalSignAddr(const char *pcAddr) { return Call(__func__, {T(pcAddr)}); }
int NQ_SetCaFile(const char *pcPath) { return Call(__func__, {T(pcPath)}); }
int NQ_SetDebugMode(int iMode) { return Call(__func__, {I(iMode)}); }
int NQ_SetLocalLanguage(uint32_t uiLanguage) { return Call(__func__, {U(uiLanguage)}); }
int NQ_SetLocalProduceUsrToken(const char *pcUserToken) { return Call(__func__, {T(pcUserToken)}); }
int NQ_SetWorkInProduct(int iWork) { return Call(__func__, {I(iWork)}); }

// ---- accounts ----
int NQ_LoginByEmail(uint32_t uiReqId, const char *pcEmail, const char *pcPassword) {
    return Call(__func__, {U(uiReqId), T(pcEmail), T(pcPassword)});
}
int NQ_GetVerifyCodeByMobile(uint32_t uiReqId, const char *pcMobile, uint32_t uiBusiType, uint32_t uiPlatform,
                             uint32_t uiLanguage) {
    return Call(__func__, {U(uiReqId), T(pcMobile), U(uiBusiType), U(uiPlatform), U(uiLanguage)});
}
// There is no platform argument here, so the language is args[3], while in the mobile variant it
// is args[4].
int NQ_GetVerifyCodeByEmail(uint32_t uiReqId, const char *pcEmail, uint32_t uiBusiType, uint32_t uiLanguage) {
    return Call(__func__, {U(uiReqId), T(pcEmail), U(uiBusiType), U(uiLanguage)});
}
int NQ_RegistByMobile(uint32_t uiReqId, const char *pcMobile, const char *pcPassword, const char *pcVerifyCode,
                      uint32_t uiPlatform) {
    return Call(__func__, {U(uiReqId), T(pcMobile), T(pcPassword), T(pcVerifyCode), U(uiPlatform)});
}
int NQ_RegistByEmail(uint32_t uiReqId, const char *pcEmail, const char *pcPassword, const char *pcVerifyCode,
                     uint32_t uiPlatform) {
    return Call(__func__, {U(uiReqId), T(pcEmail), T(pcPassword), T(pcVerifyCode), U(uiPlatform)});
}
int NQ_RestPasswordByMobile(uint32_t uiReqId, const char *pcMobile, const char *pcPassword, const char *pcVerifyCode,
                            uint32_t uiPlatform) {
    return Call(__func__, {U(uiReqId), T(pcMobile), T(pcPassword), T(pcVerifyCode), U(uiPlatform)});
}
int NQ_RestPasswordByEmail(uint32_t uiReqId, const char *pcEmail, const char *pcPassword, const char *pcVerifyCode) {
    return Call(__func__, {U(uiReqId), T(pcEmail), T(pcPassword), T(pcVerifyCode)});
}
int NQ_GetAccountInfoByMobile(uint32_t uiReqId, const char *pcMobile) {
    return Call(__func__, {U(uiReqId), T(pcMobile)});
}
// Arguments are journaled in the order of the C signature. Here the request id comes last, so it
// is args[1], while NQ_GetAccountInfoByMobile has it as args[0].
int NQ_GetAccountInfoByEmail(const char *pcEmail, uint32_t uiReqId) {
    return Call(__func__, {T(pcEmail), U(uiReqId)});
}
int NQ_SetUserLoginInfByQrcode(const char *pcUserToken, const char *pcUserId) {
    return Call(__func__, {T(pcUserToken), T(pcUserId)});
}
int NQ_LogOut(uint32_t uiReqId) { return Call(__func__, {U(uiReqId)}); }

// Does not go through Call, so it leaves no journal entry, runs no hook and ignores scripted
// results. With no token set it gives an empty text, not null.
const char *NQ_GetUserToken(void) {
    // The text lives in the store until the next setUserToken or reset, as the SDK's lives in its owner record.
    std::lock_guard<std::mutex> lock(nqd::St().mutex);
    return nqd::St().token.c_str();
}
// Gives the address of the store's own record, which is never null and stays the same across
// setters and resets. With no account set, the fields read as zero.
const stru_NQ_OWNER_ACCOUNT_INF *NQ_GetOwnerAccountInfo(void) { return &nqd::St().owner; }
const stru_NQ_USER_VCARD *NQ_GetOwnerVCardInfo(void) { return &nqd::St().owner.struVCard; }
// The card is kept for lastSetOwnerCard() only, whatever result is scripted. It does not become
// the owner's card, so NQ_GetOwnerVCardInfo goes on giving what the test set. A null card is
// journaled but leaves the last one in place.
int NQ_SetOwnerVCardInfo(const stru_NQ_USER_VCARD *pstruCard) {
    if (pstruCard != nullptr) {
        // The lock ends with this block, because Call runs the hook lookup, which takes the same
        // mutex.
        std::lock_guard<std::mutex> lock(nqd::St().mutex);
        std::memcpy(&nqd::St().lastCard, pstruCard, sizeof(*pstruCard));
        nqd::St().cardSet = true;
    }
    return Call(__func__, {nqd::jsonRecord(nqd::UserCardType(), pstruCard)});
}
// Lends out the store's own list, so the caller must not free it and may use it only until the
// next setGroups(), clearGroups() or reset. It is null while no groups are set.
struct stru_QUIL_LIST *NQ_GetGroupInfoList(void) {
    std::lock_guard<std::mutex> lock(nqd::St().mutex);
    return nqd::St().groups;
}

// ---- account services ----
int NQ_CreateNewGroup(uint32_t uiReqId, const char *pcParentGid, const char *pcName, const char *pcDesc) {
    return Call(__func__, {U(uiReqId), T(pcParentGid), T(pcName), T(pcDesc)});
}
int NQ_AddDeviceinGroup(uint32_t uiReqId, const char *pcGid, const char *pcDid) {
    return Call(__func__, {U(uiReqId), T(pcGid), T(pcDid)});
}
int NQ_RemoveDevice(uint32_t uiReqId, const char *pcGid, const char *pcDid) {
    return Call(__func__, {U(uiReqId), T(pcGid), T(pcDid)});
}
int NQ_UserSelfExitGroup(uint32_t uiReqId, const char *pcGid) { return Call(__func__, {U(uiReqId), T(pcGid)}); }
int NQ_AddUserToGroupByUserId(uint32_t uiReqId, const char *pcGid, const char *pcUserId, const char *pcRoleId) {
    return Call(__func__, {U(uiReqId), T(pcGid), T(pcUserId), T(pcRoleId)});
}
int NQ_RemoveUserFromGroup(uint32_t uiReqId, const char *pcGid, const char *pcUserId) {
    return Call(__func__, {U(uiReqId), T(pcGid), T(pcUserId)});
}
int NQ_GetDeviceIdByCTEI(uint32_t uiReqId, const char *pcCompanyId, const char *pcAppId, const char *pcCtei) {
    return Call(__func__, {U(uiReqId), T(pcCompanyId), T(pcAppId), T(pcCtei)});
}
// The group id comes first here and the request id second, so a test finds the id in args[1].
int NQ_GetBindCode(const char *pcGid, uint32_t uiReqId) { return Call(__func__, {T(pcGid), U(uiReqId)}); }
int NQ_GetUserVCardInfoFromServer(uint32_t uiReqId, const char *pcUserId) {
    return Call(__func__, {U(uiReqId), T(pcUserId)});
}
int NQ_UsrGetDevPackages(uint32_t uiReqId, const char *pcDid, uint32_t uiRegionId, uint32_t uiLanguage) {
    return Call(__func__, {U(uiReqId), T(pcDid), U(uiRegionId), U(uiLanguage)});
}
int NQ_GetUsrSMSPackages(uint32_t uiReqId) { return Call(__func__, {U(uiReqId)}); }
int NQ_UsrGet4GCardPackages(uint32_t uiReqId, const char *pcDid) { return Call(__func__, {U(uiReqId), T(pcDid)}); }
int NQ_GetPaasPlatAccessToken(uint32_t uiReqId) { return Call(__func__, {U(uiReqId)}); }
int NQ_UploadSoundFile(uint32_t uiReqId, const char *pcPath, const char *pcText) {
    return Call(__func__, {U(uiReqId), T(pcPath), T(pcText)});
}
int NQ_GetCloudSoundFileList(uint32_t uiReqId) { return Call(__func__, {U(uiReqId)}); }

// ---- device stores ----
int NQ_GetSyncCfgStatus(const char *pcDid, int32_t *piStatus) {
    std::lock_guard<std::mutex> lock(nqd::St().mutex);
    // A std::string cannot be built from a null pointer, so a null id is replaced by an empty text
    // before the lookup.
    auto it = nqd::St().sync.find(pcDid != nullptr ? pcDid : "");
    if (it == nqd::St().sync.end()) {
        // A device without an entry gives -1 and leaves the output parameter untouched.
        return -1;
    }
    if (piStatus != nullptr) {
        *piStatus = it->second.second;
    }
    return it->second.first;
}
// Each call gives a fresh clone that belongs to the caller and has to go back through
// NQ_ReleaseSubDeviceInfos. Later changes to the store do not touch it. An unknown device gives
// null, which is not counted as handed out.
stru_QUIL_LIST *NQ_GetSubDeviceInfos(const char *pcDid) {
    std::lock_guard<std::mutex> lock(nqd::St().mutex);
    auto it = nqd::St().subDevices.find(pcDid != nullptr ? pcDid : "");
    if (it == nqd::St().subDevices.end()) {
        return nullptr;
    }
    ++nqd::St().handedOut;
    return nqd::cloneList(nqd::SubDeviceType(), it->second);
}
int NQ_ReleaseSubDeviceInfos(stru_QUIL_LIST *pstruList) {
    if (pstruList != nullptr) {
        // Freed before taking the lock, since the clone belongs to the caller and not to the
        // store. Null is accepted but not counted, so releaseCount() matches only real lists.
        nqd::freeList(nqd::SubDeviceType(), pstruList);
        std::lock_guard<std::mutex> lock(nqd::St().mutex);
        ++nqd::St().released;
    }
    return 0;
}
int NQ_StartLanSearch(void) { return Call(__func__, {}); }

// ---- production line ----
int NQ_GetOrderList(uint32_t uiReqId) { return Call(__func__, {U(uiReqId)}); }
int NQ_GetOrderInfo(const char *pcWorkOrderId, uint32_t uiReqId) {
    return Call(__func__, {T(pcWorkOrderId), U(uiReqId)});
}
int NQ_GetProductCfgFromServer(uint32_t uiReqId, const char *pcWorkOrderId) {
    return Call(__func__, {U(uiReqId), T(pcWorkOrderId)});
}
int NQ_CheckWorkOrderPswd(uint32_t uiReqId, const char *pcWorkOrderId, const char *pcPassword) {
    return Call(__func__, {U(uiReqId), T(pcWorkOrderId), T(pcPassword)});
}
int NQ_NoticeProductTest(const char *pcWorkOrderId, int iFlag, uint32_t uiReqId) {
    return Call(__func__, {T(pcWorkOrderId), I(iFlag), U(uiReqId)});
}
// The request id is the last parameter, args[4], while NQ_AuthLicense below has it as args[0].
int NQ_GetLicense(const char *pcCompanyId, const char *pcAppId, const char *pcWorkOrderId, const char *pcDeviceSn,
                  uint32_t uiReqId) {
    return Call(__func__, {T(pcCompanyId), T(pcAppId), T(pcWorkOrderId), T(pcDeviceSn), U(uiReqId)});
}
int NQ_AuthLicense(uint32_t uiReqId, const char *pcWorkOrderId, const char *pcCtei, const char *pcDeviceSn) {
    return Call(__func__, {U(uiReqId), T(pcWorkOrderId), T(pcCtei), T(pcDeviceSn)});
}
// Seven arguments with the request id at the end, so a test reads it from args[6].
int NQ_BurnProductInfo(const char *pcDid, const char *pcCompanyId, const char *pcAppId, const char *pcCtei,
                       const char *pcSubdomains, const char *pcFirmwareAuthId, uint32_t uiReqId) {
    return Call(__func__, {T(pcDid), T(pcCompanyId), T(pcAppId), T(pcCtei), T(pcSubdomains), T(pcFirmwareAuthId),
                           U(uiReqId)});
}
int NQ_ReportBurnResult(uint32_t uiReqId, const char *pcWorkOrderId, const char *pcCtei, const char *pcDeviceSn,
                        const char *pcFirmwareAuthId, int iStatus) {
    return Call(__func__, {U(uiReqId), T(pcWorkOrderId), T(pcCtei), T(pcDeviceSn), T(pcFirmwareAuthId), I(iStatus)});
}
int NQ_ReportProductResult(const char *pcDeviceSn, const char *pcCtei, const char *pcFirmwareAuthId,
                           const char *pcWorkOrderId, int iSpendTime, int iTestResult,
                           const stru_QUIL_LIST *pstruFailedItems, uint32_t uiReqId) {
    // The items' notes are texts the caller keeps during the call: journaled beside the list.
    std::string notes = "[";
    if (pstruFailedItems != nullptr) {
        // The Quil iteration takes a non-const list; the loop only reads the items.
        auto *list = const_cast<stru_QUIL_LIST *>(pstruFailedItems);
        stru_QUIL_LIST_ITER it;
        bool first = true;
        for (void *rec = Quil_ListLoopHead(list, &it); rec != nullptr; rec = Quil_ListLoopNext(list, &it)) {
            notes += (first ? "" : ",") + T(static_cast<nqd_product_failed_item *>(rec)->Info);
            first = false;
        }
    }
    notes += "]";
    // The failed items are args[6], their notes args[7] and the request id args[8]. The n-th note
    // belongs to the n-th item.
    return Call(__func__, {T(pcDeviceSn), T(pcCtei), T(pcFirmwareAuthId), T(pcWorkOrderId), I(iSpendTime),
                           I(iTestResult),
                           nqd::jsonList(nqd::FailedItemType(), const_cast<stru_QUIL_LIST *>(pstruFailedItems)),
                           notes, U(uiReqId)});
}
int NQ_Resetlicense(uint32_t uiReqId, const char *pcCtei) { return Call(__func__, {U(uiReqId), T(pcCtei)}); }
int NQ_PregetLicenseList(uint32_t uiReqId, const char *pcWorkOrderId, int iCount) {
    return Call(__func__, {U(uiReqId), T(pcWorkOrderId), I(iCount)});
}
// Page numbers and sizes are journaled unchecked and signed, so a page of -1 shows up as -1. The
// scripted result alone decides what the caller sees.
int NQ_GetPrintedLicenseList(uint32_t uiReqId, const char *pcWorkOrderId, int iPageNo, int iPageSize) {
    return Call(__func__, {U(uiReqId), T(pcWorkOrderId), I(iPageNo), I(iPageSize)});
}
int NQ_4gDevBindOrDel(const char *pcSimId, int iSetCmd, uint32_t uiReqId) {
    return Call(__func__, {T(pcSimId), I(iSetCmd), U(uiReqId)});
}
int NQ_Get4gCardList(uint32_t uiReqId) { return Call(__func__, {U(uiReqId)}); }

}  // extern "C"
