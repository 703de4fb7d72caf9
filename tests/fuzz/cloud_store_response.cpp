// A response head from the object store, as the upload channel reads it (up to 1023 bytes, ended at a NUL): the
// status is three digits or none, and the bytes counted after the head never exceed what was read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "cloud/cloud.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string buf(reinterpret_cast<const char *>(data), size < 1023 ? size : 1023);
    uint32_t uiBody = 0;
    int iStatus = Cloud_ParseStatus(buf.c_str(), static_cast<uint32_t>(buf.size()), &uiBody);
    FUZZ_CHECK(iStatus >= -1 && iStatus <= 999, "status %d", iStatus);
    FUZZ_CHECK(uiBody <= buf.size(), "body %u of %zu", uiBody, buf.size());
    return 0;
}
