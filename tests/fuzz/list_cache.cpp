// The record-axis and picture-list cache readers on any file content: never a read outside the file, a down time
// that is terminated, and no more entries than whole entries fit behind the header; the download's slices agree.
#include <cstring>

#include "fuzz_util.h"
#include "media/md_list_req.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *p = reinterpret_cast<const char *>(data);
    for (int iKind : {MD_LIST_KIND_RECORD, MD_LIST_KIND_PICTURE}) {
        char acDown[21];
        uint32_t uiSave = 0;
        const int n = Md_ListCacheParse(iKind, p, size, acDown, &uiSave);
        const size_t uiEntry = iKind == MD_LIST_KIND_RECORD ? 36 : 100;
        FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) <= (size > 32 ? (size - 32) / uiEntry : 0), "entries %d", n);
        FUZZ_CHECK(std::strlen(acDown) <= 20, "down time");
        if (iKind == MD_LIST_KIND_RECORD) {
            // the slices a download takes from the same file: as many, each start a terminated text of 31 at most
            const std::vector<stru_MD_AXIS_SLICE> slices = Md_ListCacheSlices(p, size);
            FUZZ_CHECK(slices.size() == static_cast<size_t>(n), "slices %zu of %d", slices.size(), n);
            for (const stru_MD_AXIS_SLICE &e : slices) FUZZ_CHECK(e.strStart.size() <= 31, "start");
        }
    }
    return 0;
}
