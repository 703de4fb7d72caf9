// Bounded recursive removal. The paths handed to Quil_DirRecurRmv are built from device ids, days and cache names
// that come from the network and from files; a removal therefore runs only on a canonical path strictly inside a
// registered data root (the work folder, the cache folder), and never follows a symbolic link while it walks.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "quil_internal.h"

namespace {

constexpr int kMaxDepth = 256;

std::mutex g_roots_lock;
std::vector<std::string> g_roots;  // absolute, lexically normal, no trailing '/'

std::string StripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The canonical form of a path (links resolved), or "" when it can't be resolved.
std::string Canonical(const std::string &path) {
    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return "";
    std::string out(real);
    std::free(real);
    return out;
}

bool StrictlyInside(const std::string &path, const std::string &root) {
    if (root == "/") return false;
    return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

// Opens the canonical folder path component by component from "/", refusing any component that has become a link
// since the path was resolved. The descriptor, or -1.
int OpenNoFollow(const std::string &folder) {
    int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t pos = 1;
    while (fd >= 0 && pos < folder.size()) {
        size_t end = folder.find('/', pos);
        if (end == std::string::npos) end = folder.size();
        std::string part = folder.substr(pos, end - pos);
        int next = part.empty() ? dup(fd) : openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
        pos = end + 1;
    }
    return fd;
}

// Removes name (inside the open folder parent) and, for a folder, all it holds, on the device dev only; links are
// removed as links. False when something could not be removed.
bool RemoveAt(int parent, const char *name, dev_t dev, int depth) {
    struct stat st {};
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    // Another file system mounted below the data root is not ours to empty.
    if (st.st_dev != dev || depth >= kMaxDepth) return false;
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR *dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return false;
    }
    // Names first, removal after: removing while reading a folder may make readdir skip entries.
    std::vector<std::string> names;
    bool ok = true;
    try {
        for (;;) {
            errno = 0;
            dirent *ent = readdir(dir);
            if (ent == nullptr) {
                if (errno != 0) ok = false;
                break;
            }
            if (std::strcmp(ent->d_name, ".") != 0 && std::strcmp(ent->d_name, "..") != 0)
                names.emplace_back(ent->d_name);
        }
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    for (const std::string &child : names) {
        if (!RemoveAt(dirfd(dir), child.c_str(), dev, depth + 1)) ok = false;
    }
    closedir(dir);
    if (!ok) return false;
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

}  // namespace

namespace quil {

void DirDropDataRoots() {
    std::lock_guard<std::mutex> guard(g_roots_lock);
    g_roots.clear();
}

}  // namespace quil

extern "C" {

int Quil_DirAddDataRoot(const char *path) {
    if (path == nullptr || path[0] == '\0') {
        quil::LogBadArg(__func__);
        return -1;
    }
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec) return -1;
    std::string root = StripTrailingSlashes(abs.lexically_normal().string());
    if (root.empty() || root == "/") {
        quil::LogBadArg(__func__);
        return -1;
    }
    std::lock_guard<std::mutex> guard(g_roots_lock);
    for (const std::string &known : g_roots) {
        if (known == root) return 0;
    }
    g_roots.push_back(root);
    return 0;
}

int Quil_DirRecurRmv(const char *pcPath) {
    if (pcPath == nullptr || pcPath[0] == '\0') {
        quil::LogBadArg(__func__);
        return -1;
    }
    std::string path = StripTrailingSlashes(pcPath);
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (name.empty() || name == "." || name == "..") {
        Quil_LogPrintf(__func__, __LINE__, "quil", QUIL_LOG_ERR, "refused to remove %s", pcPath);
        return -1;
    }
    // The parent is resolved, the last part is not: a link there is removed as a link.
    std::string canon_parent = Canonical(parent);
    if (canon_parent.empty()) return -1;
    std::string target = canon_parent == "/" ? "/" + name : canon_parent + "/" + name;

    bool inside = false;
    {
        std::lock_guard<std::mutex> guard(g_roots_lock);
        for (const std::string &root : g_roots) {
            std::string canon_root = Canonical(root);
            if (!canon_root.empty() && StrictlyInside(target, canon_root)) {
                inside = true;
                break;
            }
        }
    }
    if (!inside) {
        Quil_LogPrintf(__func__, __LINE__, "quil", QUIL_LOG_ERR, "refused to remove %s: not inside a data root",
                       pcPath);
        return -1;
    }

    int fd = OpenNoFollow(canon_parent);
    if (fd < 0) return -1;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && RemoveAt(fd, name.c_str(), st.st_dev, 0);
    close(fd);
    return ok ? 0 : -1;
}

}  // extern "C"
