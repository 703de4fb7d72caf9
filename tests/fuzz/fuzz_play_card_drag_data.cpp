// A live pane's drag payload as any program on the display could offer it: only whole four-byte payloads naming
// a pane are accepted, and what is accepted writes back to the same bytes.
#include <cstdint>

#include "Window/ReviewWindow/PlayCardDragData.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    for (int panes : {1, 4, 9, 25}) {
        const int index = PlayCardDragData::decode(bytes, panes);
        if (index < 0) continue;
        FUZZ_CHECK(index < panes, "index %d on %d panes", index, panes);
        FUZZ_CHECK(size == 4, "accepted %zu bytes", size);
        FUZZ_CHECK(PlayCardDragData::encode(index) == bytes, "written apart");
    }
    return 0;
}
