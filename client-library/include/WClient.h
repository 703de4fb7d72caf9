// The client library's entry: sets the SDK up, starts it and stops it.
#ifndef WCLIENT_H
#define WCLIENT_H

#include <functional>
#include <string>

#include "WCallbackInterface.h"
#include "WCallbackRecords.h"
#include "WExport.h"

// Every WClient acts on the one SDK of the process. Use: init, the settings, the monitors and the log monitor, then
// start; stop at shutdown. The language and network kind are the SDK's numbers (language 1 Simplified Chinese,
// 2 English, 3 Traditional Chinese; network kind 2 in use), passed on unchanged.
//
// Every bool result says whether the SDK call returned 0.
class WIN_EXPORT WClient {
public:
    WClient() = default;
    WClient(const WClient &) = default;
    WClient &operator=(const WClient &) { return *this; }

    bool init(const std::string &workFolder, const std::string &cacheFolder);
    // On success both are also kept for the requests that send them (WLibraryInfo); a refusal keeps nothing.
    bool setAuthInfo(const std::string &companyId, const std::string &appId);
    bool setAppVersion(const std::string &version);
    bool setNetStatus(int networkType);
    bool setLocalProduceUsrToken(const std::string &token);
    bool setLocalSignAddr(const std::string &address);
    // The CA certificates the SDK's TLS sessions trust (a PEM file).
    bool setCaFile(const std::string &path);
    // On success the language is kept and read back by getLocalLanguage and the account requests.
    bool setLocalLanguage(int language);
    // The language last accepted; 0 before any.
    int getLocalLanguage();
    // Switches the SDK's production-line mode.
    void setWorkInProduct(bool work);
    // The SDK's debug output is always set to 0, whatever mode is given.
    void setLogOutputMode(int mode);
    // Logs the library's version and build date, then starts the SDK's threads.
    bool start();
    bool stop();
    bool destroy();

    // Changes of the server link reach the function on the SDK's thread, each once; the registration stays until its
    // owner goes, and registering again replaces it. false (nothing stored) without a function.
    bool registerSeverStatusMonitor(const WCallbackInterface<WSeverStateCallback> &monitor);
    // Where the library's log lines go from now on (set before start).
    void registerLogMonitor(std::function<void(int, const std::string &)> monitor);
};

#endif
