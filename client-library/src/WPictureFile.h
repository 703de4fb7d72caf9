// The picture files the SDK downloads for cloud events: one JPEG file, or a group of pictures behind a small header.
// Nothing here depends on the SDK, so the fuzz target builds it alone.
#ifndef WPICTUREFILE_H
#define WPICTUREFILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvel {

// The pictures of a file's bytes, as (offset, length) pairs inside them, in file order:
//   - a file whose first byte is not 0 is one picture;
//   - a group: byte 0 is 0, byte 1 the 32-bit header words of each record (a signed byte, h), bytes 2 and 3 the
//     record count (big-endian); then the records, each h words of header (the first is the picture's length,
//     big-endian) followed by that many bytes.
// Only whole records are taken: a header or a picture that runs past the end ends the group, a count above the
// records present gives those present, and h below 1 (a header without its length word) gives none. Empty pictures
// are left out. Offsets are computed in 64 bits against the size, so no length can wrap.
std::vector<std::pair<size_t, size_t>> splitPictureFile(const unsigned char *data, size_t size);

// A file read whole: its bytes and the pictures inside them.
struct PictureFile {
    std::unique_ptr<unsigned char[]> bytes;
    size_t size = 0;
    std::vector<std::pair<size_t, size_t>> pictures;
};

// Reads the regular file at path (UTF-8) with one read of its size and splits it; false (no pictures) when it can't
// be opened or read, is no regular file or is larger than a picture length can say (2^31 - 1 bytes). Nothing is
// allocated beyond the file's size.
bool readPictureFile(const std::string &path, PictureFile &out);

}  // namespace orvel

#endif
