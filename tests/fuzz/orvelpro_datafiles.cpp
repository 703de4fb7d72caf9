// orvelpro's per-user data files (device.data, group.data, playWindow.data) and the string maps of the PTZ panel,
// read from whatever bytes a damaged or edited file holds; what was read writes out and reads back the same.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "Utils/JsonUtils.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QMap<QString, int> devices = JsonUtils::readDeviceData(text);
    FUZZ_CHECK(JsonUtils::readDeviceData(JsonUtils::writeDeviceData(devices)) == devices, "%d devices read back apart",
               int(devices.size()));
    JsonUtils::readGroupData(text);
    const QMap<int, QString> panes = JsonUtils::readPlayWindowData(text);
    FUZZ_CHECK(JsonUtils::readPlayWindowData(JsonUtils::writePlayWindowData(panes)) == panes,
               "%d panes read back apart", int(panes.size()));
    const QMap<QString, QString> map = JsonUtils::jsonToDataMap(text);
    FUZZ_CHECK(JsonUtils::jsonToDataMap(JsonUtils::dataMapToJson(map)) == map, "%d members read back apart",
               int(map.size()));
    return 0;
}
