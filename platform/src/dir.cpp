// Folders: make (always 0700), test, read entries and measure. Walks never follow symbolic links.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "fs_internal.h"
#include "quil_internal.h"

struct stru_QUIL_DIR_OBJ {
    DIR *dir;
};

namespace {

// Deeper trees are not measured: each level holds a descriptor open.
constexpr int kMaxDepth = 256;

// Adds the sizes of the regular files below the open folder fd (which it closes); false on failure.
bool SizeBelow(int fd, int depth, int64_t *total) {
    DIR *dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return false;
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        dirent *ent = readdir(dir);
        if (ent == nullptr) {
            if (errno != 0) ok = false;
            break;
        }
        if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
        struct stat st {};
        if (fstatat(dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone since it was listed: nothing to count.
            if (errno == ENOENT) continue;
            ok = false;
            break;
        }
        if (S_ISREG(st.st_mode)) {
            *total += static_cast<int64_t>(st.st_size);
        } else if (S_ISDIR(st.st_mode)) {
            int sub = depth < kMaxDepth
                          ? openat(dirfd(dir), ent->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                          : -1;
            if (sub < 0 || !SizeBelow(sub, depth + 1, total)) {
                ok = false;
                break;
            }
        }
    }
    closedir(dir);
    return ok;
}

}  // namespace

extern "C" {

int Quil_DirMake(const char *pcPath, uint32_t uiMode) {
    (void)uiMode;  // folders hold tokens and keys: they are the user's only, whatever the caller asks
    if (pcPath == nullptr || pcPath[0] == '\0') {
        quil::LogBadArg(__func__);
        return -1;
    }
    if (mkdir(pcPath, 0700) != 0) {
        struct stat st {};
        return errno == EEXIST && stat(pcPath, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
    }
    // A umask could have taken the owner's bits away; set exactly 0700 on what was just made.
    int fd = open(pcPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        fchmod(fd, 0700);
        close(fd);
    }
    return 0;
}

int Quil_DirExists(const char *pcPath) {
    struct stat st {};
    return pcPath != nullptr && stat(pcPath, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

QUIL_DIR Quil_DirOpen(const char *pcPath) {
    if (pcPath == nullptr || pcPath[0] == '\0') {
        quil::LogBadArg(__func__);
        return nullptr;
    }
    DIR *dir = opendir(pcPath);
    if (dir == nullptr) return nullptr;
    auto *handle = new (std::nothrow) stru_QUIL_DIR_OBJ{dir};
    if (handle == nullptr) closedir(dir);
    return handle;
}

int Quil_DirRead(QUIL_DIR hDir, stru_QUIL_DIRENT *pstruEnt) {
    if (hDir == nullptr || pstruEnt == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    for (;;) {
        errno = 0;
        dirent *ent = readdir(hDir->dir);
        if (ent == nullptr) return errno == 0 ? 0 : -1;
        if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
        std::memset(pstruEnt, 0, sizeof(*pstruEnt));
        size_t len = strnlen(ent->d_name, sizeof(pstruEnt->acName) - 1);
        std::memcpy(pstruEnt->acName, ent->d_name, len);
        bool is_dir = ent->d_type == DT_DIR;
        if (ent->d_type == DT_UNKNOWN) {
            struct stat st {};
            is_dir = fstatat(dirfd(hDir->dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        pstruEnt->uiIsDir = is_dir ? 1 : 0;
        return 1;
    }
}

void Quil_DirClose(QUIL_DIR hDir) {
    if (hDir == nullptr) return;
    closedir(hDir->dir);
    delete hDir;
}

int64_t Quil_DirSize(const char *pcPath) {
    if (pcPath == nullptr || pcPath[0] == '\0') {
        quil::LogBadArg(__func__);
        return -1;
    }
    int fd = open(pcPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int64_t total = 0;
    return SizeBelow(fd, 0, &total) ? total : -1;
}

}  // extern "C"
