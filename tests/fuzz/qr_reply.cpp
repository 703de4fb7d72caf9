// The QR sign-in's answers from the web service (link answer, status poll, access token), read from any bytes: no
// crash, the third link member stays empty and a status without a code gives none.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "Utils/JsonUtils.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QrLoginReply links = JsonUtils::parseQrLoginReply(text);
    FUZZ_CHECK(links.reserved.isEmpty(), "the third member was filled");
    QString code;
    const int found = JsonUtils::getQrLoginCode(text, code);
    FUZZ_CHECK(found == 0 || (found == -1 && code.isEmpty()), "result %d with code %s", found, qPrintable(code));
    JsonUtils::getTokenInfo(text);
    return 0;
}
