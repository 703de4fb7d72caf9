#pragma once

#include <QMutex>
#include <QPixmap>
#include <QString>

// Paints a text as a QR code (libqrencode): black modules on a transparent background, no quiet zone.
class QRcodeEncode {
public:
    static QRcodeEncode *instance();
    // Replaces the pixmap by the code of the text (UTF-8, level Q, 8-bit mode, version 2 or larger) with modules of
    // moduleSize pixels; an empty text, or one that does not fit a code, leaves the pixmap as it is.
    void encode(const QString &text, QPixmap &pixmap, int moduleSize);
    // The same as an image; a null image when nothing was encoded.
    static QImage encodeImage(const QString &text, int moduleSize);

private:
    QRcodeEncode() = default;
    static QMutex s_mutex;
};
