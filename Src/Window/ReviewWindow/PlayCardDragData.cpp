/*
 * Packs a pane's index into drag data, reads it back on a drop and draws the picture shown under
 * the cursor.
 */
#include "Window/ReviewWindow/PlayCardDragData.h"

#include <QDataStream>
#include <QDropEvent>
#include <QIODevice>
#include <QMimeData>
#include <QPainter>

QByteArray PlayCardDragData::encode(int index) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(index);
    return bytes;
}

QMimeData *PlayCardDragData::mime(int index) {
    auto *data = new QMimeData;
    data->setData(mimeType(), encode(index));
    return data;
}

int PlayCardDragData::decode(const QByteArray &bytes, int paneCount) {
    QDataStream in(bytes);
    qint32 index = -1;
    in >> index;
    // Exactly one qint32 is accepted: short data fails the status test and extra bytes fail
    // atEnd().
    if (in.status() != QDataStream::Ok || !in.atEnd()) return -1;
    if (index < 0 || index >= paneCount) return -1;
    return index;
}

int PlayCardDragData::read(const QDropEvent *event, int paneCount) {
    // source() is null for a drag from another application, so such drops give -1.
    if (!event || !event->source() || !event->mimeData()) return -1;
    if (!event->mimeData()->hasFormat(mimeType())) return -1;
    return decode(event->mimeData()->data(mimeType()), paneCount);
}

QPixmap PlayCardDragData::dragPicture(const QPixmap &picture, int widthLimit) {
    if (picture.isNull()) return QPixmap();
    QPixmap source = picture;
    if (source.width() > widthLimit) {
        // Keeps the proportions: 1000 by 500 with a limit of 300 becomes 300 by 150. A very flat
        // picture keeps at least one row.
        const int height = static_cast<int>(double(source.height()) / source.width() * widthLimit);
        source = source.scaled(widthLimit, qMax(1, height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QPixmap out(source.size());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setOpacity(200 / 255.0);
    p.drawPixmap(0, 0, source);
    return out;
}
