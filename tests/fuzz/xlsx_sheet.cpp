// A workbook file as the licence import reads it: the zip container, the package and workbook relationships, the
// shared strings and the first sheet. Whatever the bytes, the reader gives either texts or an error with none, and
// never more rows than its cap.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "fuzz_util.h"
#include "orv_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const orv::sheet::ColumnResult result = orv::sheet::readFirstColumnFromData(bytes);
    if (!result.ok())
        FUZZ_CHECK(result.texts.isEmpty(), "%s with %d texts", orv::sheet::errorKindName(result.error),
                   int(result.texts.size()));
    FUZZ_CHECK(result.texts.size() <= orv::sheet::kMaxRows, "%d rows", int(result.texts.size()));
    return 0;
}
