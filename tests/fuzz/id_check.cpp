// The identifier validator: whatever it accepts is safe to build a path or request line from. Ids, channels and
// days hold no "/", no ".." and no control byte; a file name is one component that is not "." or ".."; a URL path
// holds no control byte, space or DEL. None is empty or over its length.
#include <cstring>
#include <string>

#include "fuzz_util.h"
#include "quil.h"

namespace {

bool HasControl(const std::string &s) {
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    std::string text(reinterpret_cast<const char *>(pucData), uiSize);
    text.resize(std::strlen(text.c_str()));
    for (int iKind = QUIL_ID_DEVICE; iKind <= QUIL_ID_URLPATH; ++iKind) {
        if (Quil_IdCheck(iKind, text.c_str()) != 0) {
            continue;
        }
        FUZZ_CHECK(!text.empty(), "kind %d accepted an empty text", iKind);
        if (iKind == QUIL_ID_URLPATH) {
            FUZZ_CHECK(text.size() <= 1023 && !HasControl(text) && text.find(' ') == std::string::npos,
                       "a URL path of %zu bytes with control bytes or spaces", text.size());
        } else if (iKind == QUIL_ID_FILENAME) {
            FUZZ_CHECK(text.size() <= 255 && text != "." && text != ".." && !HasControl(text) &&
                           text.find_first_of("/\\") == std::string::npos,
                       "file name \"%s\"", text.c_str());
        } else {
            FUZZ_CHECK(text.size() <= 31 && !HasControl(text) && text.find('/') == std::string::npos &&
                           text.find("..") == std::string::npos,
                       "kind %d accepted \"%s\"", iKind, text.c_str());
        }
    }
    return 0;
}
