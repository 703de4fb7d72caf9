#pragma once

#include <QByteArray>
#include <QPixmap>

class QDropEvent;
class QMimeData;

// The payload of a drag from one live pane onto another, "application/x-viewdata": a QDataStream at the library's
// default settings holding the source pane's index as one 32-bit signed integer (4 bytes, big-endian). The wall
// reads it only through read(), which refuses drops from other programs, damaged or padded bytes and indices that
// name no pane of the wall.
class PlayCardDragData {
public:
    static const char *mimeType() { return "application/x-viewdata"; }

    static QByteArray encode(int index);
    // The drag's MIME data; the caller owns it (QDrag takes it over).
    static QMimeData *mime(int index);
    // The index of well-formed bytes naming a pane of a wall of paneCount panes (0 to paneCount - 1), else -1.
    static int decode(const QByteArray &bytes, int paneCount);
    // As decode, for a drop that started in this process and carries our type; -1 otherwise.
    static int read(const QDropEvent *event, int paneCount);

    // The picture a dragged or flying pane shows: the pane's picture scaled to widthLimit wide when wider (height
    // height / width x widthLimit, truncated, the aspect ratio not otherwise kept), drawn at alpha 200 of 255.
    static QPixmap dragPicture(const QPixmap &picture, int widthLimit);
};
