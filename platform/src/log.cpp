// The log: one line per call with local time, level, module tag, function and line; to stderr or to one sink.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "quil_internal.h"

namespace {

constexpr size_t kLineMax = 4096;  // with the NUL
constexpr unsigned kRepeatEvery = 35;

std::mutex g_log_mutex;
QUIL_LOG_SINK g_sink = nullptr;
void *g_sink_user = nullptr;
// Per call site (function, then line) of the busy-path levels: calls seen so far. Looked up by string_view, so only
// the first call of a site allocates.
std::map<std::string, std::map<int, unsigned>, std::less<>> g_repeat_counts;

std::atomic<int> g_dmode{0};

const char *LevelName(int level) {
    switch (level) {
        case QUIL_LOG_ERR:
        case QUIL_LOG_ERR_REPEAT:
            return "ERROR";
        case QUIL_LOG_WARN:
            return "WARN";
        case QUIL_LOG_INFO:
        case QUIL_LOG_INFO_REPEAT:
            return "INFO";
        default:
            return "DEBUG";
    }
}

bool LevelSelected(int level) {
    int mode = g_dmode.load(std::memory_order_relaxed);
    if (mode == 0) {
        return true;
    }
    return (level & mode & (QUIL_LOG_ERR | QUIL_LOG_WARN | QUIL_LOG_INFO)) != 0;
}

// Counts the call; true when this one is to be written (the first, then every 35th). Caller holds g_log_mutex.
bool RepeatDue(const char *func, int line) {
    try {
        auto site = g_repeat_counts.find(std::string_view(func));
        if (site == g_repeat_counts.end()) {
            site = g_repeat_counts.emplace(func, std::map<int, unsigned>()).first;
        }
        unsigned &count = site->second[line];
        return count++ % kRepeatEvery == 0;
    } catch (const std::bad_alloc &) {
        return true;
    }
}

}  // namespace

namespace quil {

void LogBadArg(const char *func) { Quil_LogPrintf(func, 0, "quil", QUIL_LOG_ERR, "invalid argument"); }

void LogSetDMode(int mode) { g_dmode.store(mode, std::memory_order_relaxed); }

void LogReset() {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_sink = nullptr;
    g_sink_user = nullptr;
    g_repeat_counts.clear();
    g_dmode.store(0, std::memory_order_relaxed);
}

}  // namespace quil

extern "C" {

QUIL_API void Quil_LogPrintf(const char *pcFunc, int iLine, const char *pcModule, int iLevel, const char *pcFormat,
                             ...) {
    if (pcFormat == nullptr || !LevelSelected(iLevel)) {
        return;
    }
    const char *func = pcFunc != nullptr ? pcFunc : "";
    const char *module = pcModule != nullptr ? pcModule : "";
    // Busy paths call this far more often than they write: count first, format only the lines that are written.
    if (iLevel == QUIL_LOG_ERR_REPEAT || iLevel == QUIL_LOG_INFO_REPEAT) {
        std::lock_guard<std::mutex> lock(g_log_mutex);
        if (!RepeatDue(func, iLine)) {
            return;
        }
    }

    stru_QUIL_SYSTIME now = {};
    Quil_GetSysTime(&now);
    char line[kLineMax];
    int prefix = std::snprintf(line, sizeof(line), "%04u-%02u-%02u %02u:%02u:%02u.%03u [%s] [%s] %s:%d ", now.wYear,
                               now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                               LevelName(iLevel), module, func, iLine);
    if (prefix < 0) {
        return;
    }
    size_t used = static_cast<size_t>(prefix) < sizeof(line) ? static_cast<size_t>(prefix) : sizeof(line) - 1;
    va_list args;
    va_start(args, pcFormat);
    int n = std::vsnprintf(line + used, sizeof(line) - used, pcFormat, args);
    va_end(args);
    if (n > 0) {
        used += static_cast<size_t>(n) < sizeof(line) - used ? static_cast<size_t>(n) : sizeof(line) - used - 1;
    }
    line[used] = '\0';
    // One call, one line: a CR or LF inside the text (it may come from the network) can't start a forged line.
    while (used > 0 && (line[used - 1] == '\n' || line[used - 1] == '\r')) {
        line[--used] = '\0';
    }
    for (size_t i = 0; i < used; i++) {
        if (line[i] == '\n' || line[i] == '\r') {
            line[i] = ' ';
        }
    }

    std::lock_guard<std::mutex> lock(g_log_mutex);
    if (g_sink != nullptr) {
        g_sink(g_sink_user, iLevel, line);
        return;
    }
    line[used] = '\n';
    std::fwrite(line, 1, used + 1, stderr);
}

QUIL_API void Quil_LogSetSink(QUIL_LOG_SINK pfunSink, void *pvUser) {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_sink = pfunSink;
    g_sink_user = pvUser;
}

}  // extern "C"
