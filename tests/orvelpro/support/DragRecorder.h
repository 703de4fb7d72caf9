#pragma once
// Records the drags the device tree's rows would run instead of running them (offscreen never drops): the MIME
// data's bytes per format, the picture and its hot spot. Installed for the recorder's lifetime.
#include <QByteArray>
#include <QDrag>
#include <QMap>
#include <QMimeData>
#include <QPixmap>
#include <QPoint>
#include <QStringList>

#include "Widget/DeviceTree/DeviceDragData.h"

namespace orvtest {

struct RecordedDrag {
    QMap<QString, QByteArray> formats;
    QPixmap pixmap;
    QPoint hotSpot;
};

class DragRecorder {
public:
    DragRecorder() {
        DeviceDragData::setDragHook([this](QDrag *drag) {
            RecordedDrag r;
            if (const QMimeData *mime = drag->mimeData())
                for (const QString &f : mime->formats()) r.formats.insert(f, mime->data(f));
            r.pixmap = drag->pixmap();
            r.hotSpot = drag->hotSpot();
            drags << r;
            drag->deleteLater();
        });
    }
    ~DragRecorder() { DeviceDragData::setDragHook(nullptr); }
    DragRecorder(const DragRecorder &) = delete;
    DragRecorder &operator=(const DragRecorder &) = delete;

    QList<RecordedDrag> drags;
};

}  // namespace orvtest
