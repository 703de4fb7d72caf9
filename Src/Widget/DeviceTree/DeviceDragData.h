#pragma once

#include <QPixmap>
#include <QString>
#include <functional>

class QByteArray;
class QDrag;
class QDropEvent;
class QMimeData;

// The payload of a drag from the device tree onto the video panes, "application/x-itemdata": written with a
// QDataStream at the library's default settings. The live tree writes a group (qint32 2, qint32 group id, QPixmap)
// or a device (qint32 1 for a recorder or 0, QString id, QPixmap); the playback tree writes the id alone.
// Readers take it only through read(), which refuses drops from other programs and damaged or padded bytes.
class DeviceDragData {
public:
    static const char *mimeType() { return "application/x-itemdata"; }

    // What a checked payload holds. kind: 2 a group, 1 a recorder, 0 a camera or a channel; the playback form
    // gives only deviceId (kind -1).
    int kind = -1;
    int groupId = -1;
    QString deviceId;
    QPixmap pixmap;

    static QMimeData *groupMime(int groupId, const QPixmap &pixmap);
    static QMimeData *liveDeviceMime(bool recorder, const QString &deviceId, const QPixmap &pixmap);
    static QMimeData *playbackDeviceMime(const QString &deviceId);

    // Decodes the bytes of the live form (playback false) or of the playback form; false for a stream error,
    // a kind outside 0..2, an empty id or bytes left over.
    static bool decode(const QByteArray &bytes, bool playback, DeviceDragData *out);
    // The one reader for drop views: only a drop that started in this process (QDropEvent::source() set) and that
    // carries our type is decoded.
    static bool read(const QDropEvent *event, bool playback, DeviceDragData *out);

    // Runs a row's drag (QDrag::exec with Qt::MoveAction), or hands it to the hook while one is set (tests check
    // drag starts where no drop can happen).
    static void runDrag(QDrag *drag);
    static void setDragHook(std::function<void(QDrag *)> hook);
};
