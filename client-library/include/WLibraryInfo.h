// The library's process-wide record of itself, and its log.
#ifndef WLIBRARYINFO_H
#define WLIBRARYINFO_H

#include <atomic>
#include <functional>
#include <string>

#include "WExport.h"

class WIN_EXPORT WLibraryInfo {
public:
    using LogMonitor = std::function<void(int level, const std::string &line)>;

    // Made on the first call (safe when several threads make it at once) and never destroyed.
    static WLibraryInfo *instance();

    const std::string &version() const { return version_; }
    // The language last accepted by the client entry; 0 until then.
    int language() const { return language_.load(); }
    void setLanguage(int language) { language_.store(language); }
    const std::string &companyId() const { return companyId_; }
    const std::string &appId() const { return appId_; }
    void setAuthInfo(const std::string &companyId, const std::string &appId);
    // Set before the library's threads run and not changed while they do: it is read without a lock.
    void setLogMonitor(LogMonitor monitor) { logMonitor_ = std::move(monitor); }
    const LogMonitor &logMonitor() const { return logMonitor_; }

    // Writes "[time] [level] [function line] message\n" (at most 4095 characters; level 0 debug, 1 info, 2 warning,
    // 3 err, else unknown) to the log monitor when one is set, else to the default output (stderr). Callable from any
    // thread; the monitor is called on that thread. What the monitor throws is caught and the line goes to stderr.
    void writeLog(int level, int line, const std::string &function, const std::string &message);

private:
    WLibraryInfo();

    std::string version_;
    std::atomic<int> language_{0};
    std::string companyId_;
    std::string appId_;
    LogMonitor logMonitor_;
};

#endif
