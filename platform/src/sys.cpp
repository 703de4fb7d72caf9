// Life of the layer and the class of the computer.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "quil_internal.h"

namespace {

constexpr size_t kPathMax = 4096;

std::mutex g_sys_mutex;
// Kept in a fixed buffer so the pointer of Quil_GetWorkPath stays valid while callers hold it.
char g_work_path[kPathMax] = "";

}  // namespace

extern "C" {

QUIL_API int Quil_SysInit(const char *pcWorkPath) {
    if (pcWorkPath == nullptr || pcWorkPath[0] == '\0' || std::strlen(pcWorkPath) >= kPathMax) {
        quil::LogBadArg(__func__);
        return -1;
    }
    // The work folder holds tokens and keys: made private when it is new.
    if (mkdir(pcWorkPath, 0700) != 0 && errno != EEXIST) {
        Quil_LogPrintf(__func__, __LINE__, "quil", QUIL_LOG_ERR, "work folder not made: %s", std::strerror(errno));
        return -1;
    }
    if (Quil_DirAddDataRoot(pcWorkPath) != 0) {
        Quil_LogPrintf(__func__, __LINE__, "quil", QUIL_LOG_ERR, "work folder not usable");
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_sys_mutex);
    std::memcpy(g_work_path, pcWorkPath, std::strlen(pcWorkPath) + 1);
    return 0;
}

QUIL_API const char *Quil_GetWorkPath(void) { return g_work_path; }

QUIL_API int Quil_SysSetDMode(int iMode) {
    quil::LogSetDMode(iMode);
    return 0;
}

QUIL_API void Quil_SysDestroy(void) {
    {
        std::lock_guard<std::mutex> lock(g_sys_mutex);
        g_work_path[0] = '\0';
    }
    // A folder of an earlier life must not stay removable by name.
    quil::DirDropDataRoots();
    quil::LogReset();
}

QUIL_API int Quil_SysGetDeviceAbility(void) {
    // The CPUs this process may run on (a taskset or a container limit counts), as nproc(1) reports them.
    long cpus = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        cpus = CPU_COUNT(&set);
    }
    if (cpus <= 0) {
        cpus = sysconf(_SC_NPROCESSORS_ONLN);
    }
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGE_SIZE);
    uint64_t mem = pages > 0 && page_size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) : 0;
    constexpr uint64_t kGiB = 1024ull * 1024 * 1024;
    // Memory as the kernel reports it (MemTotal), a little below the installed size: 7 GiB means an 8 GiB machine.
    if (cpus >= 8 && mem >= 7 * kGiB) {
        return 2;
    }
    if (cpus >= 4 && mem >= 3 * kGiB) {
        return 1;
    }
    return 0;
}

}  // extern "C"
