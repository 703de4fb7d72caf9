/*
 * Turns text into a QR image with libqrencode and, for encode(), into a pixmap. encodeImage() is
 * static and uses no shared state; the mutex and atomic pointer serve only the creation of the
 * single instance.
 */
#include "Utils/QRcodeEncode.h"

#include <QAtomicPointer>
#include <QImage>
#include <QPainter>

#include <qrencode.h>

QMutex QRcodeEncode::s_mutex;

namespace {
QAtomicPointer<QRcodeEncode> g_instance;
}

QRcodeEncode *QRcodeEncode::instance() {
    QRcodeEncode *encoder = g_instance.loadAcquire();
    if (encoder) return encoder;
    QMutexLocker lock(&s_mutex);
    // Another thread may have created the encoder while this one waited for the mutex, so the
    // pointer is read again.
    encoder = g_instance.loadAcquire();
    if (!encoder) {
        encoder = new QRcodeEncode;
        g_instance.storeRelease(encoder);
    }
    return encoder;
}

QImage QRcodeEncode::encodeImage(const QString &text, int moduleSize) {
    if (text.isEmpty() || moduleSize <= 0) return QImage();
    const QByteArray utf8 = text.toUtf8();
    QRcode *code = QRcode_encodeString(utf8.constData(), 2, QR_ECLEVEL_Q, QR_MODE_8, 1);
    if (!code) return QImage();
    const int width = code->width > 0 ? code->width : 1;
    // A version 2 code is 25 modules wide, so a module size of 4 gives 100 by 100 pixels.
    const int side = moduleSize * width;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int row = 0; row < code->width; ++row) {
        for (int column = 0; column < code->width; ++column) {
            // Only the lowest bit holds the colour (1 is black); libqrencode uses the others for
            // the module's role.
            if (code->data[row * code->width + column] & 1)
                painter.drawRect(column * moduleSize, row * moduleSize, moduleSize, moduleSize);
        }
    }
    painter.end();
    QRcode_free(code);
    return image;
}

void QRcodeEncode::encode(const QString &text, QPixmap &pixmap, int moduleSize) {
    const QImage image = encodeImage(text, moduleSize);
    if (!image.isNull()) pixmap = QPixmap::fromImage(image);
}
