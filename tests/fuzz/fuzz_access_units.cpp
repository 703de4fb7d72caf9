// The SDK test double's Annex B splitter over arbitrary bytes: units must tile the input exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "nimbal_double_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    size_t next = 0;
    for (const nqd::AccessUnit &unit : nqd::splitAccessUnits(bytes)) {
        if (unit.offset != next || unit.length == 0) {
            std::abort();
        }
        next = unit.offset + unit.length;
    }
    if (next != 0 && next != size) {
        std::abort();
    }
    return 0;
}
