// Internals shared by the file, folder, digest and secret files of the OS layer.
#ifndef QUIL_FS_INTERNAL_H
#define QUIL_FS_INTERNAL_H

#include <cstddef>
#include <string>

namespace quil::fs {

// Writes all len bytes to fd, going on after interruptions and short writes; false on failure (errno set).
bool WriteAll(int fd, const void *data, size_t len);

// The folder part of path ("." when it has none, "/" for a top-level name).
std::string ParentOf(const std::string &path);

// Flushes a folder's entries to disk, so a rename or a new name in it survives a crash; false on failure.
bool SyncFolder(const std::string &folder);

}  // namespace quil::fs

#endif  // QUIL_FS_INTERNAL_H
