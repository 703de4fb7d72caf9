// The object store's answer header as the cloud sessions read it: header length, status and header values
// (names without regard to case). A value never runs past the header or its field.
#include <cstring>
#include <initializer_list>
#include <vector>

#include "fuzz_util.h"
#include "media/cloud/md_cloud_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    std::vector<uint8_t> buf(pucData, pucData + uiSize);  // exact size: ASan sees any read past it
    const uint32_t n = static_cast<uint32_t>(buf.size());
    const uint32_t h = Md_Cloud_HttpHeadLen(buf.data(), n);
    FUZZ_CHECK(h <= n, "header %u of %u", h, n);
    if (h == 0) return 0;
    const int code = Md_Cloud_HttpStatus(buf.data(), h);
    FUZZ_CHECK(code >= -1 && code <= 999, "status %d", code);
    char value[32];
    for (const char *name : {"Content-Length", "Location", "Range"}) {
        if (Md_Cloud_HttpHeader(buf.data(), h, name, value, sizeof(value))) {
            FUZZ_CHECK(std::strlen(value) < sizeof(value), "value of %zu bytes", std::strlen(value));
        }
    }
    return 0;
}
