#pragma once
// In-process checks of the program over the class library and the SDK double: the journal read as text, the request
// ids the library drew, and answers delivered on a thread named like the SDK's own.
#include <QString>
#include <QStringList>

#include <string>

#include <WCallbackCenter.h>
#include <WSdkHandlers.h>
#include <nimbal_double.h>
#include <nimbal_double_device.h>
#include <nimbal_double_stores.h>

namespace stack {

// "function(arg,arg)" of each journal entry of that function (all functions when empty), in call order.
inline QStringList calls(const std::string &function = std::string()) {
    QStringList out;
    for (const nqd::Entry &e : nqd::journal()) {
        if (!function.empty() && e.function != function) continue;
        QString line = QString::fromStdString(e.function) + "(";
        for (size_t i = 0; i < e.args.size(); ++i) line += (i ? "," : "") + QString::fromStdString(e.args[i]);
        out << line + ")";
    }
    return out;
}

// The request id the last call of that function carried (its first argument unless said).
inline int requestId(const std::string &function, size_t arg = 0) {
    const auto list = nqd::calls(function);
    if (list.empty() || list.back().args.size() <= arg) return -1;
    return std::stoi(list.back().args.at(arg));
}

// Delivers a result to the request on the "transport" thread, as the SDK's answer handler would.
template <typename T>
void deliver(int id, int code, const T &data = T()) {
    WCallback<T> result;
    result.code = code;
    result.data = data;
    nqd::fireOn("transport", [&] { WCallbackCenter::instance()->map<T>().invoke(id, result, true); });
}

inline void answer(int id, int code) {
    nqd::fireOn("transport", [&] { orvel::handlers::OnCommonAnswer(static_cast<uint32_t>(id), code); });
}

// Signs user "U" in as far as the library's stores tell (token and owner record).
inline void signIn(const char *userId = "U") {
    nqd::setUserToken("TOKEN");
    std::string error;
    nqd::setOwnerAccount(std::string(R"({"acUserId":")") + userId + R"("})", &error);
}

}  // namespace stack

namespace stack {

// The account most model checks use. g1 (owner U) holds C1 (camera "Front door"), R1 (recorder, channels 1 to 4)
// and L1 (no stream: not a camera); g2 (owner O2) holds C2 ("前门") and C1 again.
inline void loadBasicAccount() {
    std::string error;
    signIn("U");
    nqd::setGroups(R"([
      {"uiUseFlag":1,"acGroupId":"g1","acOwnerId":"U","struDevList":[
        {"uiUseFlag":1,"acDid":"C1"},{"uiUseFlag":1,"acDid":"R1"},{"uiUseFlag":1,"acDid":"L1"}]},
      {"uiUseFlag":1,"acGroupId":"g2","acOwnerId":"O2","struDevList":[
        {"uiUseFlag":1,"acDid":"C2"},{"uiUseFlag":1,"acDid":"C1"}]}])",
                   &error);
    nqd::setDeviceInfo("C1", R"({"DevName":"Front door","GroupId":"g1"})", &error);
    nqd::setDeviceInfo("C2", "{\"DevName\":\"\u524d\u95e8\",\"GroupId\":\"g2\"}", &error);
    nqd::setDeviceInfo("R1", R"({"DevName":"Recorder","DevType":4,"GroupId":"g1"})", &error);
    nqd::setDeviceInfo("L1", R"({"DevName":"Lamp","GroupId":"g1"})", &error);
    nqd::setCamera("C1", 0, R"({"StreamCount":2})", &error);
    nqd::setCamera("C2", 0, R"({"StreamCount":1})", &error);
    nqd::setCamera("L1", 0, R"({"StreamCount":0})", &error);
    nqd::setSubDevices("R1", R"([{"ChannelNum":1,"State":1},{"ChannelNum":2,"State":1},{"ChannelNum":3,"State":0},
                                 {"ChannelNum":4,"State":2}])",
                       &error);
}

inline void answerCard(int id, const char *nickname, int code = 0) {
    stru_NQ_USER_VCARD card{};
    snprintf(card.acNickName, sizeof card.acNickName, "%s", nickname);
    nqd::fireOn("transport", [&] { orvel::handlers::OnUserCardAnswer(static_cast<uint32_t>(id), &card, code); });
}

}  // namespace stack
