/*
 * Wraps the SDK's process-wide setup and life cycle in calls that turn its zero result into true.
 * Settings the library needs itself, such as the language and the authentication ids, are also
 * kept in WLibraryInfo, but only once the SDK has accepted them. Starting goes through a private
 * singleton that logs the version and build date first, and the server status monitor is
 * registered with the callback centre.
 */
#include "WClient.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "WCallbackCenter.h"
#include "WClientPrivate.h"
#include "WLibraryInfo.h"
#include "orvel_sdk_calls.h"

WClientPrivate *WClientPrivate::instance() {
    static WClientPrivate *priv = new WClientPrivate();
    return priv;
}

// Turns a date in the form of __DATE__ into digits: "Jan  5 2024" gives "20240105". A null date,
// an unknown month or a text without spaces gives an empty string.
std::string WClientPrivate::buildStamp(const char *compilerDate) {
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (compilerDate == nullptr) {
        return std::string();
    }
    int month = 0;
    for (int i = 0; i < 12; ++i) {
        if (std::strstr(compilerDate, kMonths[i]) != nullptr) {
            month = i + 1;
            break;
        }
    }
    const char *first = std::strchr(compilerDate, ' ');
    const char *last = std::strrchr(compilerDate, ' ');
    if (month == 0 || first == nullptr || last == nullptr) {
        return std::string();
    }
    // The compiler pads a one-digit day with a second space; atoi skips it, so starting just after
    // the first space works for both widths. The year follows the last space.
    int day = std::atoi(first + 1);
    int year = std::atoi(last + 1);
    char out[32];
    std::snprintf(out, sizeof(out), "%02d%02d%02d", year, month, day);
    return out;
}

bool WClientPrivate::start() {
    WLibraryInfo *info = WLibraryInfo::instance();
    // Logged before the SDK starts, so the line appears even when starting fails. __DATE__ is the
    // day this file was compiled, and a build that does not recompile it keeps the older stamp.
    info->writeLog(1, 100, "WClientPrivate::start",
                   "Start sdk version number " + info->version() + "-" + buildStamp(__DATE__));
    return NQ_Start() == 0;
}

bool WClient::init(const std::string &workFolder, const std::string &cacheFolder) {
    return NQ_Init(workFolder.c_str(), cacheFolder.c_str()) == 0;
}

bool WClient::setAuthInfo(const std::string &companyId, const std::string &appId) {
    if (NQ_SetAuthInfo(companyId.c_str(), appId.c_str()) != 0) {
        return false;
    }
    WLibraryInfo::instance()->setAuthInfo(companyId, appId);
    return true;
}

bool WClient::setAppVersion(const std::string &version) { return NQ_SetAppVersion(version.c_str()) == 0; }

bool WClient::setNetStatus(int networkType) { return NQ_SetNetStatus(static_cast<uint32_t>(networkType)) == 0; }

bool WClient::setLocalProduceUsrToken(const std::string &token) {
    return ORV_SDK(NQ_SetLocalProduceUsrToken, token.c_str()) == 0;
}

bool WClient::setLocalSignAddr(const std::string &address) { return NQ_SetLocalSignAddr(address.c_str()) == 0; }

bool WClient::setCaFile(const std::string &path) { return ORV_SDK(NQ_SetCaFile, path.c_str()) == 0; }

// On refusal the stored language stays as it was, so getLocalLanguage, which reads only the stored
// value, does not report a language the SDK rejected.
bool WClient::setLocalLanguage(int language) {
    if (ORV_SDK(NQ_SetLocalLanguage, static_cast<uint32_t>(language)) != 0) {
        return false;
    }
    WLibraryInfo::instance()->setLanguage(language);
    return true;
}

int WClient::getLocalLanguage() { return WLibraryInfo::instance()->language(); }

void WClient::setWorkInProduct(bool work) { ORV_SDK(NQ_SetWorkInProduct, work ? 1 : 0); }

void WClient::setLogOutputMode(int /*mode*/) { NQ_SetDebugMode(0); }

bool WClient::start() { return WClientPrivate::instance()->start(); }

bool WClient::stop() { return NQ_Stop() == 0; }

bool WClient::destroy() { return NQ_Destroy() == 0; }

// The fixed id means a second monitor replaces the first. As the id is negative, no time-out is
// armed even if the interface carries one. An empty function gives false.
bool WClient::registerSeverStatusMonitor(const WCallbackInterface<WSeverStateCallback> &monitor) {
    return WCallbackCenter::instance()->addCallback(WMONITOR_SERVER_STATUS, monitor);
}

void WClient::registerLogMonitor(std::function<void(int, const std::string &)> monitor) {
    WLibraryInfo::instance()->setLogMonitor(std::move(monitor));
}
