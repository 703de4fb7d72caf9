/*
 * Writes and checks the bytes of a dragged tree row. The mime builders stream their fields through
 * mimeOf and decode reads them back in the same order, so both sides must change together. A drop
 * goes through read, which tests source and format before decoding.
 */
#include "Widget/DeviceTree/DeviceDragData.h"

#include <QByteArray>
#include <QDataStream>
#include <QDrag>
#include <QDropEvent>
#include <QIODevice>
#include <QMimeData>

namespace {

// The static inside the function gives setDragHook and runDrag the same hook, built on first use.
std::function<void(QDrag *)> &dragHook() {
    static std::function<void(QDrag *)> hook;
    return hook;
}

template <typename Write>
QMimeData *mimeOf(Write write) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    write(out);
    auto *mime = new QMimeData;
    mime->setData(DeviceDragData::mimeType(), bytes);
    return mime;
}

}  // namespace

QMimeData *DeviceDragData::groupMime(int groupId, const QPixmap &pixmap) {
    return mimeOf([&](QDataStream &out) { out << qint32(2) << qint32(groupId) << pixmap; });
}

QMimeData *DeviceDragData::liveDeviceMime(bool recorder, const QString &deviceId, const QPixmap &pixmap) {
    return mimeOf([&](QDataStream &out) { out << qint32(recorder ? 1 : 0) << deviceId << pixmap; });
}

QMimeData *DeviceDragData::playbackDeviceMime(const QString &deviceId) {
    return mimeOf([&](QDataStream &out) { out << deviceId; });
}

// Fields are read into a local object, so *out stays untouched when the bytes are refused.
bool DeviceDragData::decode(const QByteArray &bytes, bool playback, DeviceDragData *out) {
    QDataStream in(bytes);
    DeviceDragData data;
    const auto ok = [&in] { return in.status() == QDataStream::Ok; };
    if (playback) {
        in >> data.deviceId;
        if (!ok() || data.deviceId.isEmpty()) return false;
    } else {
        // Starts outside 0..2, and the range test keeps unknown kinds from being read as a device.
        qint32 kind = -1;
        in >> kind;
        if (!ok() || kind < 0 || kind > 2) return false;
        data.kind = kind;
        if (kind == 2) {
            qint32 gId = -1;
            in >> gId;
            if (!ok()) return false;
            data.groupId = gId;
        } else {
            in >> data.deviceId;
            if (!ok() || data.deviceId.isEmpty()) return false;
        }
        in >> data.pixmap;
        if (!ok()) return false;
    }
    if (!in.atEnd()) return false;
    // A null out makes this a pure check of the bytes.
    if (out) *out = data;
    return true;
}

bool DeviceDragData::read(const QDropEvent *event, bool playback, DeviceDragData *out) {
    // source() is null for a drag that began in another program.
    if (!event || !event->source() || !event->mimeData()) return false;
    if (!event->mimeData()->hasFormat(mimeType())) return false;
    return decode(event->mimeData()->data(mimeType()), playback, out);
}

void DeviceDragData::runDrag(QDrag *drag) {
    if (dragHook())
        dragHook()(drag);
    else
        drag->exec(Qt::MoveAction);
}

void DeviceDragData::setDragHook(std::function<void(QDrag *)> hook) { dragHook() = std::move(hook); }
