#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

// The look shared by every window (palette codes, icons by name and state, compiled-in pictures, rounded crops),
// the interface language, the remembered-password cipher, the emoji test of user names and the registry of
// released objects that late answers consult.
class ResUtils : public QObject {
    Q_OBJECT
public:
    using ColorType = int;
    enum IconState { Normal = 0, Hover = 1, Pressed = 2, Checked = 3, Disabled = 4 };

    // Codes 0..22 are fixed colours (0: invalid); any other code is "#333333". An alpha strictly between 0 and 1
    // becomes the colour's alpha.
    static QColor getColor(ColorType code, double alpha = 1.0);

    static void initStateNames();
    static QString stateName(int state);
    // ":/Icon/Icon/<state>/<name>.svg" when that SVG loads, else the same path with ".png".
    static QString getIconPath(const QString &name, int state = Normal);
    // The SVG rendered at 128x128, else the PNG at its own size, else a null pixmap.
    static QPixmap getIconPixmap(const QString &name, int state = Normal);
    static QPixmap getImagePixmap(const QString &name);
    static QString getGifPath(const QString &name);
    static QPixmap getRoundPixmap(const QPixmap &source, const QSize &size, int radius);
    static QPixmap getLeftRoundPixmap(const QPixmap &source, const QSize &size, int radius);
    static QPixmap getTopRoundPixmap(const QPixmap &source, const QSize &size, int radius);
    static QPixmap cutDiagramRoundPixmap(const QPixmap &source, const QRect &area);

    // 1 Simplified Chinese, 2 English, 3 Traditional Chinese; the stored choice, else the system locale.
    static int getLanguage();
    static int languageForLocale(const QString &localeName);

    // Base64 of AES-128-ECB over the zero-padded UTF-8 text, under the MD5 of the key material.
    static QString encryptString(const QString &keyMaterial, const QString &text);
    // The text back, or "" for a stored text shorter than 20 bytes or not whole blocks.
    static QString decryptString(const QString &keyMaterial, const QString &stored);

    static void addLiveObject(const void *object);
    static void removeLiveObject(const void *object);
    static bool isLiveObject(const void *object);

    static bool containsEmoji(const QString &text);
};
