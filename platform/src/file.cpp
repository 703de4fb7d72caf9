// Files: handles over stdio, whole-file load and save, and the small path calls. Files this layer creates are the
// user's only (0600): they hold tokens, keys and device secrets.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "fs_internal.h"
#include "quil_internal.h"

// Wraps stdio streams in handles and adds calls that work on a path and keep nothing open. A
// handle comes from Quil_FileOpen, goes through reads, writes and seeks that keep last_op current
// so the stream can change direction, and ends in Quil_FileClose, which frees it. Quil_FileSave
// replaces a file by way of a temporary one, while Quil_FileLoad hands over a whole file in a new
// buffer. Nothing locks last_op, so threads must not use one handle at the same time.
struct stru_QUIL_FILE_OBJ {
    FILE *fp;
    int last_op;  // 0 none, 1 read, 2 write: stdio needs a seek or flush between the two
};

namespace quil::fs {

bool WriteAll(int fd, const void *data, size_t len) {
    const char *p = static_cast<const char *>(data);
    // With len 0 data isn't touched, so callers may pass null with a zero length.
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // After a short write go on with the rest: 4 of 10 bytes written moves p by 4 and leaves
        // len at 6.
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// The last slash decides: "/a/b" gives "/a", while "/b" has to keep its slash, since cutting at 0
// would leave nothing.
std::string ParentOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool SyncFolder(const std::string &folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

}  // namespace quil::fs

namespace {

// Applies only when open creates the file, less the umask; an existing file keeps its mode.
constexpr mode_t kFileMode = 0600;

// One way to open a file. The creating and truncating is done by flags; stdio must allow the same
// directions, because fdopen only wraps the descriptor.
struct OpenMode {
    int quil_mode;
    int flags;
    const char *stdio;
};

// 65 read; 66 and 74 create or truncate for writing; 76 the same, readable too; 68 update in place.
constexpr OpenMode kModes[] = {
    {QUIL_FILE_READ, O_RDONLY, "rb"},
    {QUIL_FILE_WRITE, O_WRONLY | O_CREAT | O_TRUNC, "wb"},
    {QUIL_FILE_UPDATE, O_RDWR, "r+b"},
    {QUIL_FILE_CREATE, O_WRONLY | O_CREAT | O_TRUNC, "wb"},
    {QUIL_FILE_CREATE_RDWR, O_RDWR | O_CREAT | O_TRUNC, "w+b"},
};

// Counts are returned as int, so one call moves at most 2147483647 bytes; a request for 3000000000
// is cut to that, and the caller goes on from the returned count.
size_t ClampLen(uint32_t len) { return len > static_cast<uint32_t>(INT_MAX) ? static_cast<size_t>(INT_MAX) : len; }

}  // namespace

extern "C" {

// Until fdopen succeeds the descriptor must be closed here on each failing path; afterwards the
// stream owns it and fclose closes it.
QUIL_FILE Quil_FileOpen(const char *pcPath, int iMode) {
    const OpenMode *mode = nullptr;
    for (const OpenMode &m : kModes) {
        if (m.quil_mode == iMode) mode = &m;
    }
    if (pcPath == nullptr || pcPath[0] == '\0' || mode == nullptr) {
        quil::LogBadArg(__func__);
        return nullptr;
    }
    int fd = open(pcPath, mode->flags | O_CLOEXEC, kFileMode);
    if (fd < 0) return nullptr;
    struct stat st {};
    // A folder can be opened for reading, so it has to be turned away here.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    auto *file = new (std::nothrow) stru_QUIL_FILE_OBJ{nullptr, 0};
    if (file == nullptr) {
        close(fd);
        return nullptr;
    }
    file->fp = fdopen(fd, mode->stdio);
    if (file->fp == nullptr) {
        close(fd);
        delete file;
        return nullptr;
    }
    return file;
}

// Buffered data is written out here, so a full disk may first show as -1 from this call. The
// handle is gone either way and must not be used again.
int Quil_FileClose(QUIL_FILE hFile) {
    if (hFile == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    int rc = std::fclose(hFile->fp) == 0 ? 0 : -1;
    delete hFile;
    return rc;
}

int Quil_FileRead(QUIL_FILE hFile, void *pvBuf, uint32_t uiLen) {
    if (hFile == nullptr || (pvBuf == nullptr && uiLen > 0)) {
        quil::LogBadArg(__func__);
        return -1;
    }
    if (hFile->last_op == 2 && std::fflush(hFile->fp) != 0) return -1;
    hFile->last_op = 1;
    size_t n = std::fread(pvBuf, 1, ClampLen(uiLen), hFile->fp);
    // Bytes read before an error are still returned; -1 is for a read that got nothing.
    if (n == 0 && std::ferror(hFile->fp)) return -1;
    return static_cast<int>(n);
}

int Quil_FileWrite(QUIL_FILE hFile, const void *pvBuf, uint32_t uiLen) {
    if (hFile == nullptr || (pvBuf == nullptr && uiLen > 0)) {
        quil::LogBadArg(__func__);
        return -1;
    }
    // Seeking by 0 keeps the position where reading stopped and lets stdio change to writing.
    if (hFile->last_op == 1 && fseeko(hFile->fp, 0, SEEK_CUR) != 0) return -1;
    hFile->last_op = 2;
    size_t len = ClampLen(uiLen);
    // Success means that stdio took all the bytes, not that they have reached the file.
    return std::fwrite(pvBuf, 1, len, hFile->fp) == len ? static_cast<int>(len) : -1;
}

int Quil_FileSeek(QUIL_FILE hFile, int64_t llOffset, int iOrigin) {
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (hFile == nullptr || iOrigin < 0 || iOrigin > 2) {
        quil::LogBadArg(__func__);
        return -1;
    }
    hFile->last_op = 0;
    return fseeko(hFile->fp, static_cast<off_t>(llOffset), kWhence[iOrigin]) == 0 ? 0 : -1;
}

int64_t Quil_FileTell(QUIL_FILE hFile) {
    if (hFile == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    return static_cast<int64_t>(ftello(hFile->fp));
}

// The mark is set by a read that ran into the end, so a newly opened empty file still gives 0. A
// null handle gives 1, which ends a read loop.
int Quil_FileEof(QUIL_FILE hFile) {
    if (hFile == nullptr) return 1;
    return std::feof(hFile->fp) ? 1 : 0;
}

int Quil_FileStat(const char *pcPath, stru_QUIL_FILE_STAT *pstruStat) {
    if (pcPath == nullptr || pcPath[0] == '\0' || pstruStat == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    struct stat st {};
    if (stat(pcPath, &st) != 0) return -1;
    pstruStat->uiType = S_ISREG(st.st_mode)   ? QUIL_FILE_TYPE_REGULAR
                        : S_ISDIR(st.st_mode) ? QUIL_FILE_TYPE_FOLDER
                                              : QUIL_FILE_TYPE_OTHER;
    // Drops the file type bits: 0100644 becomes 0644.
    pstruStat->uiMode = static_cast<uint32_t>(st.st_mode & 07777);
    pstruStat->ullSize = static_cast<uint64_t>(st.st_size);
    pstruStat->llMtime = static_cast<int64_t>(st.st_mtime);
    return 0;
}

int64_t Quil_FileSize(const char *pcPath) {
    if (pcPath == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    struct stat st {};
    if (stat(pcPath, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

int Quil_FileExists(const char *pcPath) {
    struct stat st {};
    return pcPath != nullptr && stat(pcPath, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

int Quil_FileRemove(const char *pcPath) {
    if (pcPath == nullptr || pcPath[0] == '\0') {
        quil::LogBadArg(__func__);
        return -1;
    }
    return unlink(pcPath) == 0 ? 0 : -1;
}

// An existing pcTo is replaced. Both paths must be on one file system, and the folder isn't
// flushed as it is in Quil_FileSave.
int Quil_FileRename(const char *pcFrom, const char *pcTo) {
    if (pcFrom == nullptr || pcFrom[0] == '\0' || pcTo == nullptr || pcTo[0] == '\0') {
        quil::LogBadArg(__func__);
        return -1;
    }
    return rename(pcFrom, pcTo) == 0 ? 0 : -1;
}

int Quil_FileAppend(const char *pcPath, const void *pvData, uint32_t uiLen) {
    if (pcPath == nullptr || pcPath[0] == '\0' || (pvData == nullptr && uiLen > 0)) {
        quil::LogBadArg(__func__);
        return -1;
    }
    int fd = open(pcPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode);
    if (fd < 0) return -1;
    // A failure part way leaves the bytes already appended in place.
    bool ok = quil::fs::WriteAll(fd, pvData, uiLen);
    if (close(fd) != 0) ok = false;
    return ok ? 0 : -1;
}

// Returns the length and a malloc'd buffer that the caller must free, with a NUL added that isn't
// counted. An empty file returns 0 and leaves *ppcOut null, so tell failure by the result, not by
// the pointer.
int Quil_FileLoad(const char *pcPath, char **ppcOut) {
    if (ppcOut != nullptr) *ppcOut = nullptr;
    if (pcPath == nullptr || pcPath[0] == '\0' || ppcOut == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    int fd = open(pcPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size >= INT_MAX) {
        close(fd);
        return -1;
    }
    // Read to the end rather than trusting the size: the file may change while it is read.
    std::string data;
    bool ok = true;
    // An exception must not leave this C function, and the descriptor still has to be closed.
    try {
        data.reserve(static_cast<size_t>(st.st_size));
        char chunk[65536];
        for (;;) {
            ssize_t n = read(fd, chunk, sizeof(chunk));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            // A growing file can get past the size check above, so the limit that keeps the length
            // within an int is held here too.
            if (data.size() + static_cast<size_t>(n) >= static_cast<size_t>(INT_MAX)) {
                ok = false;
                break;
            }
            data.append(chunk, static_cast<size_t>(n));
        }
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    close(fd);
    if (!ok) return -1;
    if (data.empty()) return 0;
    char *buf = static_cast<char *>(std::malloc(data.size() + 1));
    if (buf == nullptr) return -1;
    std::memcpy(buf, data.data(), data.size());
    buf[data.size()] = '\0';
    *ppcOut = buf;
    return static_cast<int>(data.size());
}

// Returns 1 or 0, and -1 for a bad argument. Creating a real file also notices a read-only file
// system, which permission bits don't show.
int Quil_DirIsWritable(const char *pcDir) {
    if (pcDir == nullptr || pcDir[0] == '\0') {
        quil::LogBadArg(__func__);
        return -1;
    }
    // Built at its full length: a cut name could be some other file. mkostemp adds O_CREAT | O_EXCL, so an existing
    // name, or a link planted under one, is never opened.
    std::string probe = std::string(pcDir) + "/.quil-write-probe.XXXXXX";
    int fd = mkostemp(&probe[0], O_CLOEXEC);
    if (fd < 0) return 0;
    close(fd);
    unlink(probe.c_str());
    return 1;
}

// A failure before the rename leaves the old file untouched. As a new file takes over the name,
// the result has mode 0600 whatever the old one had, and a link at pcPath is replaced rather than
// followed.
int Quil_FileSave(const char *pcPath, const void *pvData, uint32_t uiLen) {
    if (pcPath == nullptr || pcPath[0] == '\0' || (pvData == nullptr && uiLen > 0)) {
        quil::LogBadArg(__func__);
        return -1;
    }
    std::string folder = quil::fs::ParentOf(pcPath);
    // In the target's own folder, so that the rename stays within one file system.
    std::string temp = folder + "/.qsave.XXXXXX";
    // mkostemp makes the file with mode 0600, whatever the umask.
    int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) return -1;
    // The data must be on disk before the name points to it; otherwise a crash could leave an
    // empty or partial file under pcPath.
    bool ok = quil::fs::WriteAll(fd, pvData, uiLen) && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (ok && rename(temp.c_str(), pcPath) != 0) ok = false;
    if (!ok) {
        unlink(temp.c_str());
        return -1;
    }
    // The new data is in place, but until the folder is flushed the rename may be lost with the power: say so, so
    // that a caller saves again (which loses nothing).
    return quil::fs::SyncFolder(folder) ? 0 : -1;
}

}  // extern "C"
