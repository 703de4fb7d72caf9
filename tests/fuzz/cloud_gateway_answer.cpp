// A console-gateway answer as the query keeps it (its first 1023 bytes) and reads it: the code is -1 unless the
// text is a JSON object with a CODE, and the value is 0 unless that code is 0.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "cloud/cloud_gateway.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string buf(reinterpret_cast<const char *>(data), size < 1023 ? size : 1023);
    for (const char *pcKey : {"OnlineStatus", "LinkNetworkMode"}) {
        int iValue = 7;
        int iCode = 7;
        Gateway_ReadAnswer(buf.c_str(), static_cast<uint32_t>(buf.size()), pcKey, &iValue, &iCode);
        FUZZ_CHECK(iCode == 0 || iValue == 0, "value %d with code %d", iValue, iCode);
    }
    char acHost[256];
    uint16_t usPort = 0;
    std::string addr = buf.substr(0, 255);
    if (Gateway_SplitHost(addr.c_str(), acHost, sizeof(acHost), &usPort) == 0) {
        FUZZ_CHECK(strlen(acHost) > 0 && strchr(acHost, ':') == nullptr, "host %s", acHost);
    }
    return 0;
}
