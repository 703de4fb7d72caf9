/*
 * Formats log lines and hands each to one receiver: the monitor if there is one, else the sink
 * from setLogSink, else stderr. A line whose monitor throws goes straight to stderr, past the
 * sink. The single instance also holds the version and the ids from setAuthInfo.
 */
#include "WLibraryInfo.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <exception>

#include "orvel_log.h"

namespace {

std::atomic<orvel::LogSink> g_sink{nullptr};

constexpr size_t kLineMax = 4095;

const char *LevelName(int level) {
    switch (level) {
        case 0:
            return "debug";
        case 1:
            return "info";
        case 2:
            return "warning";
        case 3:
            return "err";
        default:
            return "unknown";
    }
}

void ToDefaultOutput(const char *line) {
    // Loaded once, so the null test and the call see the same sink even if another thread replaces
    // it in between.
    orvel::LogSink sink = g_sink.load();
    if (sink != nullptr) {
        sink(line);
    } else {
        std::fputs(line, stderr);
    }
}

}  // namespace

namespace orvel {
void setLogSink(LogSink sink) { g_sink.store(sink); }
}  // namespace orvel

WLibraryInfo::WLibraryInfo() : version_("3.2.3") {}

WLibraryInfo *WLibraryInfo::instance() {
    // Never destroyed: library threads may still log while the process ends.
    static WLibraryInfo *info = new WLibraryInfo();
    return info;
}

void WLibraryInfo::setAuthInfo(const std::string &companyId, const std::string &appId) {
    companyId_ = companyId;
    appId_ = appId;
}

void WLibraryInfo::writeLog(int level, int line, const std::string &function, const std::string &message) {
    // Stays empty when the local time cannot be had; the line then starts with "[]".
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) {
        std::strftime(stamp, sizeof(stamp), "%F %T", &local);
    }
    char text[kLineMax + 1];
    // snprintf cuts a longer line to kLineMax bytes and still terminates it.
    int n = std::snprintf(text, sizeof(text), "[%s] [%s] [%s %d] %s\n", stamp, LevelName(level), function.c_str(),
                          line, message.c_str());
    if (n < 0) {
        return;
    }
    if (logMonitor_) {
        try {
            logMonitor_(level, std::string(text));
            return;
        } catch (...) {
            // The logging code may be a timer or SDK thread with nobody above it to catch: keep the line instead.
        }
        std::fputs(text, stderr);
        return;
    }
    ToDefaultOutput(text);
}
