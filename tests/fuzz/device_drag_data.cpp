// The device tree's drag payload as any program on the display could offer it: the reader accepts only whole,
// well-formed payloads of both forms, and what it accepts writes out and reads back the same.
#include <QDataStream>
#include <QGuiApplication>
#include <QMimeData>
#include <cstdint>
#include <cstdlib>

#include "Widget/DeviceTree/DeviceDragData.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);  // QPixmap needs the GUI application
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    DeviceDragData live;
    if (DeviceDragData::decode(bytes, false, &live)) {
        FUZZ_CHECK(live.kind >= 0 && live.kind <= 2, "kind %d", live.kind);
        FUZZ_CHECK(live.kind == 2 || !live.deviceId.isEmpty(), "device form without id");
        QMimeData *mime = live.kind == 2 ? DeviceDragData::groupMime(live.groupId, live.pixmap)
                                         : DeviceDragData::liveDeviceMime(live.kind == 1, live.deviceId, live.pixmap);
        DeviceDragData again;
        FUZZ_CHECK(DeviceDragData::decode(mime->data(DeviceDragData::mimeType()), false, &again), "re-read refused");
        FUZZ_CHECK(again.kind == live.kind && again.groupId == live.groupId && again.deviceId == live.deviceId,
                   "re-read differs");
        delete mime;
    }
    DeviceDragData playback;
    if (DeviceDragData::decode(bytes, true, &playback)) {
        FUZZ_CHECK(!playback.deviceId.isEmpty(), "playback form without id");
        QMimeData *mime = DeviceDragData::playbackDeviceMime(playback.deviceId);
        FUZZ_CHECK(mime->data(DeviceDragData::mimeType()) == bytes, "playback form written apart");
        delete mime;
    }
    return 0;
}
