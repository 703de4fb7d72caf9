// Small helpers of the SDK core tests: a scratch work folder and the names of this process's threads.
#ifndef SDK_TEST_UTIL_H
#define SDK_TEST_UTIL_H

#include <dirent.h>
#include <stdlib.h>

#include <fstream>
#include <set>
#include <string>

namespace sdktest {

// A fresh folder under the system's temporary folder, removed with its files at the end of the scope.
class ScratchDir {
public:
    ScratchDir() {
        char acTemplate[] = "/tmp/nimbal-test-XXXXXX";
        const char *pc = mkdtemp(acTemplate);
        m_path = pc == nullptr ? std::string() : pc;
    }
    ~ScratchDir() {
        if (!m_path.empty()) {
            std::string cmd = "rm -rf '" + m_path + "'";
            (void)system(cmd.c_str());
        }
    }
    const std::string &Path() const { return m_path; }

private:
    std::string m_path;
};

// Names of the process's threads as the kernel shows them (cut to 15 characters).
inline std::set<std::string> ThreadNames() {
    std::set<std::string> names;
    DIR *d = opendir("/proc/self/task");
    if (d == nullptr) {
        return names;
    }
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name)) {
            names.insert(name);
        }
    }
    closedir(d);
    return names;
}

inline bool HasTransportThreads() {
    std::set<std::string> n = ThreadNames();
    return n.count("TrasBaseProcThr") && n.count("TrasBaseSendThr") && n.count("TunnelRecvThrea");
}

inline bool HasAnyTransportThread() {
    std::set<std::string> n = ThreadNames();
    return n.count("TrasBaseProcThr") || n.count("TrasBaseSendThr") || n.count("TunnelRecvThrea");
}

}  // namespace sdktest

#endif  // SDK_TEST_UTIL_H
