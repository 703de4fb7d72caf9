// orvelpro's per-user data files (device.data, group.data, playWindow.data) and the string maps of the PTZ panel,
// read from whatever bytes a damaged or edited file holds. Links orvelpro_core and Qt5::Core.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "Utils/JsonUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    JsonUtils::readDeviceData(text);
    JsonUtils::readGroupData(text);
    JsonUtils::readPlayWindowData(text);
    JsonUtils::jsonToDataMap(text);
    return 0;
}
