// The SDK test double's Annex B splitter over arbitrary bytes: units must tile the input exactly.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_util.h"
#include "nimbal_double_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    size_t next = 0;
    for (const nqd::AccessUnit &unit : nqd::splitAccessUnits(bytes)) {
        FUZZ_CHECK(unit.offset == next && unit.length > 0, "unit at %zu of %zu bytes after %zu", size_t(unit.offset),
                   size_t(unit.length), next);
        next = unit.offset + unit.length;
    }
    FUZZ_CHECK(next == 0 || next == size, "units end at %zu of %zu", next, size);
    return 0;
}
