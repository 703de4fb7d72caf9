// The process-wide part behind WUser: the two account roads, the card record and the two-step lookup.
#ifndef WUSERPRIVATE_H
#define WUSERPRIVATE_H

#include <string>

#include <nimbal.h>

#include "WAccountRecords.h"
#include "WCallbackInterface.h"

class WUserPrivate {
public:
    // Made once, also when several threads make their first call at once.
    static WUserPrivate *instance();

    static bool isEmail(const std::string &account) { return account.find('@') != std::string::npos; }
    // A mobile number as the SDK sends it: "86-" in front unless it already has an area code.
    static std::string mobileNumber(const std::string &account);

    bool lookUpUserId(const std::string &account, const WCallbackInterface<std::string> &cb);
    bool lookUpUserCard(const std::string &account, const WCallbackInterface<win::UserVcardInfo> &cb);
    bool requestUserCard(const std::string &userId, const WCallbackInterface<win::UserVcardInfo> &cb);

    static win::UserInfo toUserInfo(const stru_NQ_OWNER_ACCOUNT_INF *account);
    // The stored card (or zeros) with the card's numbers and texts put in.
    static stru_NQ_USER_VCARD toSdkCard(const stru_NQ_USER_VCARD *stored, const win::UserVcardInfo &card);

private:
    WUserPrivate() = default;
};

#endif
