/*
 * Reads a downloaded picture file into memory and finds the pictures inside it. readPictureFile()
 * loads the bytes and passes them to splitPictureFile(), which returns positions within that
 * buffer and copies nothing, so the pairs are of use only together with the bytes.
 */
#include "WPictureFile.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <new>

namespace orvel {

namespace {

constexpr size_t kGroupHeader = 4;

uint32_t BigEndian32(const unsigned char *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

}  // namespace

std::vector<std::pair<size_t, size_t>> splitPictureFile(const unsigned char *data, size_t size) {
    std::vector<std::pair<size_t, size_t>> out;
    if (data == nullptr || size == 0) {
        return out;
    }
    if (data[0] != 0) {
        out.emplace_back(0, size);
        return out;
    }
    if (size < kGroupHeader) {
        return out;
    }
    // Read as signed, so a byte of 0x80 or more is negative and gives no pictures.
    const int words = static_cast<int8_t>(data[1]);
    if (words < 1) {
        return out;
    }
    const unsigned count = (static_cast<unsigned>(data[2]) << 8) | data[3];
    const uint64_t end = size;
    const uint64_t headerBytes = 4ull * static_cast<uint64_t>(words);
    uint64_t at = kGroupHeader;
    for (unsigned i = 0; i < count; ++i) {
        // Since at never passes end, the subtraction can't wrap. With 14 bytes, one header word
        // and a count of 2, the first record gives (8, 6) and moves at to 14; the second finds 0
        // bytes left and ends the loop.
        if (headerBytes > end - at) {
            break;
        }
        const uint64_t length = BigEndian32(data + at);
        at += headerBytes;
        if (length > end - at) {
            break;
        }
        if (length > 0) {
            out.emplace_back(static_cast<size_t>(at), static_cast<size_t>(length));
        }
        at += length;
    }
    return out;
}

bool readPictureFile(const std::string &path, PictureFile &out) {
    out = PictureFile();
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    struct stat st;
    // Checks the file already opened, not the path again, so the size belongs to what is read.
    bool ok = fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              static_cast<uint64_t>(st.st_size) <= static_cast<uint64_t>(INT32_MAX);
    size_t got = 0;
    if (ok && st.st_size > 0) {
        const size_t size = static_cast<size_t>(st.st_size);
        out.bytes.reset(new (std::nothrow) unsigned char[size]);
        ok = out.bytes != nullptr;
        if (ok) {
            got = std::fread(out.bytes.get(), 1, size, file);
            // Only a read error fails; a short read passes.
            ok = !std::ferror(file);
        }
    }
    std::fclose(file);
    if (!ok) {
        out = PictureFile();
        return false;
    }
    // A file that shrank while it was read gives what was there.
    out.size = got;
    out.pictures = splitPictureFile(out.bytes.get(), got);
    return true;
}

}  // namespace orvel
