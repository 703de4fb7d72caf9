// The signed-in user's account: sign-in and registration, the owner's records, lookups of other users, packages,
// sound files and the platform access token.
#ifndef WUSER_H
#define WUSER_H

#include <string>

#include "WAccountRecords.h"
#include "WCallbackInterface.h"
#include "WCallbackRecords.h"
#include "WEventRecords.h"
#include "WExport.h"

// Every WUser acts on the one signed-in user of the SDK and keeps no state.
//
// An account that contains "@" is an e-mail address, any other a mobile number; a number without "-" is sent as
// "86-" and the number, one with "-" unchanged. Verification-code types, platforms and languages are the SDK's numbers.
//
// Requests: the bool result says whether the SDK accepted the request; a refused one stays registered until its
// time-out or its owner goes. logout, uploadSoundFile, getCloudSoundFileList and getPaasPlatAccessToken instead
// report a refusal through the function as -102 "Signal transmission failure".
class WIN_EXPORT WUser {
public:
    WUser() = default;
    WUser(const WUser &) = default;
    WUser &operator=(const WUser &) { return *this; }

    bool requestVerifyCode(const std::string &account, int type, const WCallbackInterface<int> &cb);
    bool registerAccount(const std::string &account, const std::string &password, const std::string &verifyCode,
                         int platform, const WCallbackInterface<int> &cb);
    // Platform 255 for a mobile number, 3 for an e-mail address.
    bool registerAccount(const std::string &account, const std::string &password, const std::string &verifyCode,
                         const WCallbackInterface<int> &cb);
    bool loginAccount(const std::string &account, const std::string &password, const WCallbackInterface<int> &cb);
    bool resetPassword(const std::string &account, const std::string &password, const std::string &verifyCode,
                       const WCallbackInterface<int> &cb);
    // Always false; a refusal arrives as -102. May block while the SDK retries an unreachable link.
    bool logout(const WCallbackInterface<int> &cb);
    bool getUserInfo(const std::string &userId, const WCallbackInterface<win::UserVcardInfo> &cb);
    bool getUserIdByAccount(const std::string &account, const WCallbackInterface<std::string> &cb);
    // Looks the account's user id up, then asks for that user's card under a new request with cb's time-out and
    // owner. An unknown account (or a failed lookup) gives code 1 and an empty card. The result is the lookup's
    // acceptance.
    bool getUserInfoByAccount(const std::string &account, const WCallbackInterface<win::UserVcardInfo> &cb);
    bool getDeviceChargePackage(const std::string &deviceId, int regionId, int language,
                                const WCallbackInterface<WDevicePackagesInfoCallback> &cb);
    bool getSMSPackage(const WCallbackInterface<WUserPackagesInfoCallback> &cb);
    bool get4GPackage(const std::string &deviceId, const WCallbackInterface<WUserPackagesInfoCallback> &cb);
    void uploadSoundFile(const std::string &path, const WCallbackInterface<std::string> &cb);
    void getCloudSoundFileList(const WCallbackInterface<win::SoundFileNamePage> &cb);
    void getPaasPlatAccessToken(const WCallbackInterface<win::PaasPlatAssesTokenNode> &cb);

    bool isLogin();
    std::string getUserToken();
    std::string getUserId();
    win::UserInfo getOwnerAccountInfo();
    win::UserVcardInfo getOwnerVCardInfo();
    // Texts longer than their SDK field are cut to the field's width less one byte, never inside a UTF-8 character;
    // the language and registration period stay as the SDK holds them. A card equal to the stored one uploads nothing.
    bool setOwnerVCardInfo(const win::UserVcardInfo &card);
    bool setUserLoginInfByQrcode(const std::string &token, const std::string &userId);
};

#endif
