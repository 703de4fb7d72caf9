/*
 * Turns account, profile and package calls into requests to the SDK. The asynchronous methods
 * register the callback with NewRequest and pass the resulting id along, so that the answer can be
 * matched to it. A refused call is reported either by a false return or, in the methods that use
 * postFailure, through the callback. Where an account name is given, isEmail picks between the
 * SDK's email and mobile variants. The getters for the logged-in owner use no request and copy
 * straight from what the SDK holds.
 */
#include "WUser.h"

#include <cstring>
#include <mutex>

#include "WConverters.h"
#include "WLibraryInfo.h"
#include "WUserPrivate.h"
#include "orvel_request.h"
#include "orvel_sdk_calls.h"

using orvel::NewRequest;
using orvel::SdkId;

namespace {

// Sent with verify codes and password resets for mobile accounts, and the default platform when a
// mobile account registers.
constexpr uint32_t kPlatformMobile = 255;
constexpr uint32_t kPlatformEmail = 3;

uint32_t Language() { return static_cast<uint32_t>(WLibraryInfo::instance()->language()); }

}  // namespace

WUserPrivate *WUserPrivate::instance() {
    // Created on first use, which the language makes thread-safe, and never deleted, so callbacks
    // that run late in the program's exit can still use it.
    static WUserPrivate *priv = new WUserPrivate();
    return priv;
}

// A dash counts as a sign that the country code is present: "44-123" stays as it is, while "123"
// becomes "86-123".
std::string WUserPrivate::mobileNumber(const std::string &account) {
    return account.find('-') != std::string::npos ? account : "86-" + account;
}

// The two SDK calls take their arguments in different order: the email variant has the account
// before the request id. True means only that the request was accepted; the user id itself arrives
// through cb.
bool WUserPrivate::lookUpUserId(const std::string &account, const WCallbackInterface<std::string> &cb) {
    int id = NewRequest(cb);
    int r = isEmail(account) ? ORV_SDK(NQ_GetAccountInfoByEmail, account.c_str(), SdkId(id))
                             : ORV_SDK(NQ_GetAccountInfoByMobile, SdkId(id), mobileNumber(account).c_str());
    return r == 0;
}

bool WUserPrivate::requestUserCard(const std::string &userId, const WCallbackInterface<win::UserVcardInfo> &cb) {
    int id = NewRequest(cb);
    return ORV_SDK(NQ_GetUserVCardInfoFromServer, SdkId(id), userId.c_str()) == 0;
}

// Chains two requests: the account gives the user id, and the id gives the card. The return value
// covers only the first, since the second starts when the first answer arrives.
bool WUserPrivate::lookUpUserCard(const std::string &account, const WCallbackInterface<win::UserVcardInfo> &cb) {
    // The lookup has no time-out of its own and is bound to the caller's owner, so removing the owner ends it too.
    WCallbackInterface<win::UserVcardInfo> caller = cb;
    WCallbackInterface<std::string> lookup(cb.owner, [caller](WCallback<std::string> answer) {
        // An answer without an error but with an empty id counts as not found, like a failed one.
        if (answer.code == 0 && !answer.data.empty()) {
            WUserPrivate::instance()->requestUserCard(answer.data, caller);
            return;
        }
        if (caller.function) {
            WCallback<win::UserVcardInfo> none;
            // The caller gets code 1 whatever code the lookup had, with the card left at its
            // default.
            none.code = 1;
            caller.function(none);
        }
    });
    return lookUpUserId(account, lookup);
}

// A null account gives a default UserInfo. The texts are copied into strings, so the result does
// not depend on the SDK's record afterwards.
win::UserInfo WUserPrivate::toUserInfo(const stru_NQ_OWNER_ACCOUNT_INF *account) {
    win::UserInfo info;
    if (account == nullptr) {
        return info;
    }
    info.thirdType = static_cast<int>(account->thirdtype);
    info.userId = orvel::FieldText(account->acUserId);
    info.mobile = orvel::FieldText(account->accoutMobile);
    info.email = orvel::FieldText(account->accoutemail);
    info.thirdId = orvel::FieldText(account->thirdid);
    info.thirdToken = orvel::FieldText(account->thirdtoken);
    return info;
}

// Starts from the stored card so that members not assigned below keep their values when the record
// is sent back; zeroing everything would wipe them. Without a stored card those members are 0.
// Every member assigned below is overwritten, even by an empty text, so callers should pass a
// complete card rather than only the changes.
stru_NQ_USER_VCARD WUserPrivate::toSdkCard(const stru_NQ_USER_VCARD *stored, const win::UserVcardInfo &card) {
    stru_NQ_USER_VCARD rec;
    if (stored != nullptr) {
        std::memcpy(&rec, stored, sizeof(rec));
    } else {
        std::memset(&rec, 0, sizeof(rec));
    }
    rec.uiMarry = card.married ? 1 : 0;
    rec.uiSex = static_cast<uint32_t>(card.sex);
    orvel::PutField(rec.acMobile, card.mobile);
    orvel::PutField(rec.acBirthday, card.birthday);
    orvel::PutField(rec.acCountry, card.country);
    orvel::PutField(rec.acProvice, card.province);
    orvel::PutField(rec.acEmail, card.email);
    orvel::PutField(rec.acAddr, card.address);
    orvel::PutField(rec.acCity, card.city);
    orvel::PutField(rec.acMid, card.mid);
    orvel::PutField(rec.acNickName, card.nickname);
    orvel::PutField(rec.acPhotoProfile, card.photoProfile);
    return rec;
}

bool WUser::requestVerifyCode(const std::string &account, int type, const WCallbackInterface<int> &cb) {
    // The result is dropped on purpose: the call creates the instance, if there is none yet,
    // before the request goes out.
    WUserPrivate::instance();
    int id = NewRequest(cb);
    const uint32_t t = static_cast<uint32_t>(type);
    // Only the mobile variant takes a platform, and its number needs the country prefix; type and
    // language go to both.
    int r = WUserPrivate::isEmail(account)
                ? ORV_SDK(NQ_GetVerifyCodeByEmail, SdkId(id), account.c_str(), t, Language())
                : ORV_SDK(NQ_GetVerifyCodeByMobile, SdkId(id), WUserPrivate::mobileNumber(account).c_str(), t,
                          kPlatformMobile, Language());
    return r == 0;
}

// The platform goes to the SDK unchecked, in the email as in the mobile variant; the overload
// without it fills in a default.
bool WUser::registerAccount(const std::string &account, const std::string &password, const std::string &verifyCode,
                            int platform, const WCallbackInterface<int> &cb) {
    WUserPrivate::instance();
    int id = NewRequest(cb);
    const uint32_t p = static_cast<uint32_t>(platform);
    int r = WUserPrivate::isEmail(account)
                ? ORV_SDK(NQ_RegistByEmail, SdkId(id), account.c_str(), password.c_str(), verifyCode.c_str(), p)
                : ORV_SDK(NQ_RegistByMobile, SdkId(id), WUserPrivate::mobileNumber(account).c_str(), password.c_str(),
                          verifyCode.c_str(), p);
    return r == 0;
}

bool WUser::registerAccount(const std::string &account, const std::string &password, const std::string &verifyCode,
                            const WCallbackInterface<int> &cb) {
    // An email account registers with 3, any other with 255.
    const int platform = WUserPrivate::isEmail(account) ? kPlatformEmail : kPlatformMobile;
    return registerAccount(account, password, verifyCode, platform, cb);
}

bool WUser::loginAccount(const std::string &account, const std::string &password, const WCallbackInterface<int> &cb) {
    WUserPrivate::instance();
    int id = NewRequest(cb);
    int r = WUserPrivate::isEmail(account)
                ? ORV_SDK(NQ_LoginByEmail, SdkId(id), account.c_str(), password.c_str())
                : ORV_SDK(NQ_LoginByMobile, SdkId(id), WUserPrivate::mobileNumber(account).c_str(), password.c_str());
    return r == 0;
}

bool WUser::resetPassword(const std::string &account, const std::string &password, const std::string &verifyCode,
                          const WCallbackInterface<int> &cb) {
    // As with verify codes, only the mobile variant carries a platform here.
    WUserPrivate::instance();
    int id = NewRequest(cb);
    int r = WUserPrivate::isEmail(account)
                ? ORV_SDK(NQ_RestPasswordByEmail, SdkId(id), account.c_str(), password.c_str(), verifyCode.c_str())
                : ORV_SDK(NQ_RestPasswordByMobile, SdkId(id), WUserPrivate::mobileNumber(account).c_str(),
                          password.c_str(), verifyCode.c_str(), kPlatformMobile);
    return r == 0;
}

// The return value is false in every case, so callers have to take the outcome from cb.
bool WUser::logout(const WCallbackInterface<int> &cb) {
    int id = NewRequest(cb);
    WCallbackCenter::instance()->postFailure(id, ORV_SDK(NQ_LogOut, SdkId(id)));
    return false;
}

bool WUser::getUserInfo(const std::string &userId, const WCallbackInterface<win::UserVcardInfo> &cb) {
    return WUserPrivate::instance()->requestUserCard(userId, cb);
}

bool WUser::getUserIdByAccount(const std::string &account, const WCallbackInterface<std::string> &cb) {
    return WUserPrivate::instance()->lookUpUserId(account, cb);
}

bool WUser::getUserInfoByAccount(const std::string &account, const WCallbackInterface<win::UserVcardInfo> &cb) {
    return WUserPrivate::instance()->lookUpUserCard(account, cb);
}

// Region and language come from the caller; the library's own language setting is not used here.
bool WUser::getDeviceChargePackage(const std::string &deviceId, int regionId, int language,
                                   const WCallbackInterface<WDevicePackagesInfoCallback> &cb) {
    int id = NewRequest(cb);
    return ORV_SDK(NQ_UsrGetDevPackages, SdkId(id), deviceId.c_str(), regionId, static_cast<uint32_t>(language)) == 0;
}

bool WUser::getSMSPackage(const WCallbackInterface<WUserPackagesInfoCallback> &cb) {
    int id = NewRequest(cb);
    return ORV_SDK(NQ_GetUsrSMSPackages, SdkId(id)) == 0;
}

bool WUser::get4GPackage(const std::string &deviceId, const WCallbackInterface<WUserPackagesInfoCallback> &cb) {
    int id = NewRequest(cb);
    return ORV_SDK(NQ_UsrGet4GCardPackages, SdkId(id), deviceId.c_str()) == 0;
}

void WUser::uploadSoundFile(const std::string &path, const WCallbackInterface<std::string> &cb) {
    int id = NewRequest(cb);
    // With no return value, a refusal can be told only through cb. The SDK's last argument is
    // unused here, and the cast gives the null its pointer type.
    WCallbackCenter::instance()->postFailure(
        id, ORV_SDK(NQ_UploadSoundFile, SdkId(id), path.c_str(), static_cast<const char *>(nullptr)));
}

void WUser::getCloudSoundFileList(const WCallbackInterface<win::SoundFileNamePage> &cb) {
    int id = NewRequest(cb);
    WCallbackCenter::instance()->postFailure(id, ORV_SDK(NQ_GetCloudSoundFileList, SdkId(id)));
}

void WUser::getPaasPlatAccessToken(const WCallbackInterface<win::PaasPlatAssesTokenNode> &cb) {
    int id = NewRequest(cb);
    WCallbackCenter::instance()->postFailure(id, ORV_SDK(NQ_GetPaasPlatAccessToken, SdkId(id)));
}

// Being logged in means that the SDK holds a non-empty token; nothing is cached here, so each call
// asks again.
bool WUser::isLogin() { return !getUserToken().empty(); }

std::string WUser::getUserToken() {
    const char *token = NQ_GetUserToken();
    // The token field of the SDK's owner record holds at most 32 characters.
    return orvel::HeapText(token, 64);
}

// Empty when the SDK has no owner record.
std::string WUser::getUserId() {
    const stru_NQ_OWNER_ACCOUNT_INF *account = NQ_GetOwnerAccountInfo();
    return account != nullptr ? orvel::FieldText(account->acUserId) : std::string();
}

win::UserInfo WUser::getOwnerAccountInfo() { return WUserPrivate::toUserInfo(NQ_GetOwnerAccountInfo()); }

// Without a stored card the caller gets a default one, which looks the same as a card with nothing
// filled in.
win::UserVcardInfo WUser::getOwnerVCardInfo() {
    const stru_NQ_USER_VCARD *card = NQ_GetOwnerVCardInfo();
    return card != nullptr ? orvel::toUserVcardInfo(card) : win::UserVcardInfo();
}

bool WUser::setOwnerVCardInfo(const win::UserVcardInfo &card) {
    // May be null, which toSdkCard accepts. Reading the stored card first is what preserves the
    // members that UserVcardInfo does not carry.
    const stru_NQ_USER_VCARD *stored = NQ_GetOwnerVCardInfo();
    stru_NQ_USER_VCARD rec = WUserPrivate::toSdkCard(stored, card);
    return ORV_SDK(NQ_SetOwnerVCardInfo, &rec) == 0;
}

// Takes no request id, so the return value is the only report of the outcome.
bool WUser::setUserLoginInfByQrcode(const std::string &token, const std::string &userId) {
    return ORV_SDK(NQ_SetUserLoginInfByQrcode, token.c_str(), userId.c_str()) == 0;
}
