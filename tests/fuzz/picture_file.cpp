// The event picture file splitter on any bytes: every picture lies inside the file, follows the one before it, is
// not empty, and all of them together are no larger than the file. A file not starting with 0 is one picture.
#include <cstdint>

#include "WPictureFile.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto pictures = orvel::splitPictureFile(data, size);
    size_t previousEnd = 0;
    size_t total = 0;
    for (const auto &picture : pictures) {
        FUZZ_CHECK(picture.second > 0, "empty picture at %zu", picture.first);
        FUZZ_CHECK(picture.first >= previousEnd, "picture at %zu before %zu", picture.first, previousEnd);
        FUZZ_CHECK(picture.first <= size && picture.second <= size - picture.first, "picture %zu+%zu past %zu",
                   picture.first, picture.second, size);
        previousEnd = picture.first + picture.second;
        total += picture.second;
    }
    FUZZ_CHECK(total <= size, "total %zu of %zu", total, size);
    if (size > 0 && data[0] != 0) {
        FUZZ_CHECK(pictures.size() == 1 && pictures[0].first == 0 && pictures[0].second == size, "single picture");
    }
    return 0;
}
