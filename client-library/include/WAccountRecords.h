// Value records of the signed-in user's account, user cards and the platform access token. The verification-code
// enumerations (enum_NQ_VERIFYCODE_TYPE, enum_NQ_VERIFYCODE_PLATTYPE) are the SDK's own, taken from nimbal.h.
#ifndef WACCOUNTRECORDS_H
#define WACCOUNTRECORDS_H

#include <string>

namespace win {

struct UserInfo {
    int thirdType = 0;
    std::string userId;
    std::string mobile;
    std::string email;
    std::string thirdId;
    std::string thirdToken;
};

// A user's card; the SDK record's text widths are given, longer texts are cut when they go back to it.
struct UserVcardInfo {
    bool married = false;
    int sex = 0;
    std::string mobile;        // 32
    std::string birthday;      // 32
    std::string country;       // 32
    std::string province;      // 64
    std::string email;         // 256
    std::string address;       // 256
    std::string city;          // 256
    std::string mid;           // 256
    std::string nickname;      // 256
    std::string photoProfile;  // 256, the address of the user's picture
};

struct PaasPlatAssesTokenNode {
    int accessTokenExpires = 0;
    std::string accessToken;
    std::string paasHost;
};

}  // namespace win

#endif
