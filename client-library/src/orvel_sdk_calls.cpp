/*
 * Reports a missing SDK export once per name: a mutex-guarded set remembers the names already
 * seen, and the lock is released before writeLog runs, so logging never happens under it.
 */
#include "orvel_sdk_calls.h"

#include <mutex>
#include <set>
#include <string>

#include "WLibraryInfo.h"

namespace orvel {

void logMissingExport(const char *name) {
    static std::mutex *mutex = new std::mutex();
    static std::set<std::string> *logged = new std::set<std::string>();
    {
        std::lock_guard<std::mutex> lock(*mutex);
        if (!logged->insert(name).second) {
            return;
        }
    }
    WLibraryInfo::instance()->writeLog(3, __LINE__, __func__,
                                       std::string("the SDK does not export ") + name + "; the call is refused");
}

}  // namespace orvel
