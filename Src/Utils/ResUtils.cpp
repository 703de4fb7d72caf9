/*
 * Builds the shared look from compiled-in resources and keeps three pieces of static state: the
 * state-name table, the cache of rendered icons and the set of released addresses. Icon look-ups
 * turn a state into a folder name, try the SVG through SvgUtils and fall back to the PNG. The
 * rounded crops scale the source, build a path and hand both to clipTo. Only the released set is
 * guarded by a mutex; the name table and icon cache have no lock. The password cipher gives its
 * text back only when both directions get the same key material.
 */
#include "Utils/ResUtils.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <mutex>

#include "Manager/ConfigManager.h"
#include "Utils/QAESEncryption.h"
#include "Utils/SvgUtils.h"

namespace {

// A function-local static is built on first use, so it is ready even for calls made during static
// initialisation. The reference is writable: initStateNames fills the table through it.
QMap<int, QString> &stateNames() {
    static QMap<int, QString> names;
    return names;
}

// Guards the set below, which addLiveObject, removeLiveObject and isLiveObject reach from whatever
// thread calls them.
std::mutex g_liveMutex;
// Holds the addresses that were released, not those in use, so an address nobody has reported
// counts as live.
QSet<const void *> &releasedObjects() {
    static QSet<const void *> set;
    return set;
}

// Draws the source stretched over a pixmap of the size, keeping only what lies inside the shape.
// The fill comes first because a new pixmap's contents are undefined, and the corners outside the
// clip would show them.
QPixmap clipTo(const QPixmap &source, const QSize &size, const QPainterPath &shape) {
    QPixmap out(size);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setClipPath(shape, Qt::ReplaceClip);
    painter.drawPixmap(0, 0, size.width(), size.height(), source);
    return out;
}

// A height of 0 asks for a square: 40x0 becomes 40x40, while 40x30 stays as it is.
QSize squareIfNoHeight(const QSize &size) {
    return QSize(size.width(), size.height() == 0 ? size.width() : size.height());
}

}  // namespace

// The table index is the colour code, so entries can't be reordered. For example, code 3 with
// alpha 0.2 gives #5A80E5 at about 51 of 255 opacity.
QColor ResUtils::getColor(ColorType code, double alpha) {
    static const char *const kColors[] = {
        nullptr,   "#333333", "#FFFFFF", "#5A80E5", "#666666", "#E54C3D", "#333333", "#333333",
        "#333333", "#333333", "#333333", "#FFFFFF", "#F2F2F2", "#BBBBBB", "#414141", "#F2F2F2",
        "#BBBBBB", "#AAAAAA", "#333333", "#333333", "#F48800", "#999999", "#FFFFFF"};
    QColor color;
    if (code >= 0 && code < int(sizeof kColors / sizeof kColors[0]))
        color = kColors[code] ? QColor(kColors[code]) : QColor();
    else
        color = QColor("#333333");
    // The default alpha of 1.0 fails this test and leaves the colour opaque. The validity check
    // keeps the invalid colour of code 0 untouched.
    if (color.isValid() && alpha > 0.0 && alpha < 1.0) color.setAlphaF(alpha);
    return color;
}

// Each name is also a folder name in the icon resource paths, so changing one breaks every icon
// look-up for that state.
void ResUtils::initStateNames() {
    QMap<int, QString> &names = stateNames();
    names[Normal] = "Normal";
    names[Hover] = "Hover";
    names[Pressed] = "Pressed";
    names[Checked] = "Checked";
    names[Disabled] = "Disabled";
}

QString ResUtils::stateName(int state) {
    if (stateNames().isEmpty()) initStateNames();
    return stateNames()[state];  // an unknown state joins the table with an empty name
}

// The two-value arg call leaves the third placeholder standing, so one base serves both endings:
// state 1 and name "close" give ":/Icon/Icon/Hover/close.%3", completed with "svg" or "png". The
// small trial rendering catches an SVG that exists but can't be drawn; its pixmap is dropped. The
// PNG path is returned without checking that the file exists.
QString ResUtils::getIconPath(const QString &name, int state) {
    const QString base = QStringLiteral(":/Icon/Icon/%1/%2.%3").arg(stateName(state), name);
    const QString svg = base.arg("svg");
    if (QFileInfo::exists(svg) && !SvgUtils::renderSvgToPixmap(SvgUtils::loadAndModifySvg(svg, QColor(), QColor()),
                                                               QSize(16, 16))
                                       .isNull())
        return svg;
    return base.arg("png");
}

QPixmap ResUtils::getIconPixmap(const QString &name, int state) {
    const QString base = QStringLiteral(":/Icon/Icon/%1/%2.%3").arg(stateName(state), name);
    // The icons are compiled in and never change: each is rendered once (pixmaps are shared, GUI thread only).
    static QHash<QString, QPixmap> rendered;
    // The key still has its open ending, so the SVG and the PNG of one icon share an entry.
    const auto cached = rendered.constFind(base);
    if (cached != rendered.constEnd()) return *cached;
    QPixmap pixmap;
    const QString svg = base.arg("svg");
    if (QFileInfo::exists(svg))
        pixmap = SvgUtils::renderSvgToPixmap(SvgUtils::loadAndModifySvg(svg, QColor(), QColor()), QSize(128, 128));
    // Reached both when there is no SVG and when it fails to render.
    if (pixmap.isNull()) pixmap = QPixmap(base.arg("png"));
    // A null result is stored too, so a missing icon is looked up only once.
    rendered.insert(base, pixmap);
    return pixmap;
}

QPixmap ResUtils::getImagePixmap(const QString &name) {
    return QPixmap(QStringLiteral(":/Image/Image/%1.png").arg(name));
}

QString ResUtils::getGifPath(const QString &name) { return QStringLiteral(":/Gif/Gif/%1.gif").arg(name); }

// Stretches to the target without keeping proportions, then rounds all four corners. A null source
// comes straight back, so callers can test the result with isNull.
QPixmap ResUtils::getRoundPixmap(const QPixmap &source, const QSize &size, int radius) {
    if (source.isNull()) return source;
    const QSize s = squareIfNoHeight(size);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, s.width(), s.height()), radius, radius);
    return clipTo(source.scaled(s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), s, shape);
}

// Rounds only the two left corners by joining shapes. For 100x40 and radius 8, the rounded
// rectangle covers x 0 to 16, its right half from 8 to 16 is cut off, and a plain rectangle from 8
// to 100 takes its place.
QPixmap ResUtils::getLeftRoundPixmap(const QPixmap &source, const QSize &size, int radius) {
    if (source.isNull()) return source;
    const QSize s = squareIfNoHeight(size);
    QPainterPath corner;
    corner.addRoundedRect(QRectF(0, 0, 2 * radius, s.height()), radius, radius);
    QPainterPath rightHalf;
    rightHalf.addRect(QRectF(radius, 0, radius, s.height()));
    QPainterPath body;
    body.addRect(QRectF(radius, 0, s.width() - radius, s.height()));
    const QPainterPath shape = corner.subtracted(rightHalf).united(body);
    return clipTo(source.scaled(s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), s, shape);
}

// The same construction turned by a quarter: for 100x40 and radius 8, the rounded band covers y 0
// to 16, the part from 8 down is cut off, and a plain rectangle from 8 to 40 is joined on.
QPixmap ResUtils::getTopRoundPixmap(const QPixmap &source, const QSize &size, int radius) {
    if (source.isNull()) return source;
    const QSize s = squareIfNoHeight(size);
    QPainterPath corner;
    corner.addRoundedRect(QRectF(0, 0, s.width(), 2 * radius), radius, radius);
    QPainterPath lowerHalf;
    lowerHalf.addRect(QRectF(0, radius, s.width(), radius));
    QPainterPath body;
    body.addRect(QRectF(0, radius, s.width(), s.height() - radius));
    const QPainterPath shape = corner.subtracted(lowerHalf).united(body);
    return clipTo(source.scaled(s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), s, shape);
}

// Cuts out the area unscaled and clips it to an ellipse, since the corner radii are half the
// sides; a square area gives a circle. An empty area makes QPixmap::copy take the whole picture.
QPixmap ResUtils::cutDiagramRoundPixmap(const QPixmap &source, const QRect &area) {
    if (source.isNull()) {
        qWarning() << "空图片数据";
        return source;
    }
    const QPixmap part = source.copy(area);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, part.width(), part.height()), part.width() / 2, part.height() / 2);
    return clipTo(part, part.size(), shape);
}

// Looks at the start and end of the name only: "zh_TW" gives 3, "zh_CN" gives 1, "de_DE" gives 2.
int ResUtils::languageForLocale(const QString &localeName) {
    if (localeName.startsWith("zh")) {
        if (localeName.endsWith("TW") || localeName.endsWith("HK") || localeName.endsWith("MO")) return 3;
        return 1;
    }
    return 2;
}

int ResUtils::getLanguage() {
    const int stored = ConfigManager::instance()->getSystemLanguage();
    // Any stored value outside 1 to 3 counts as no choice and falls through to the system locale.
    if (stored >= 1 && stored <= 3) return stored;
    return languageForLocale(QLocale::system().name());
}

// An MD5 digest is 16 bytes whatever the length of the input, exactly the key size AES-128 needs.
static QByteArray passwordKey(const QString &keyMaterial) {
    return QCryptographicHash::hash(keyMaterial.toUtf8(), QCryptographicHash::Md5);
}

// Empty text is stored as an empty string, which decryptString also turns back into one. Five
// bytes of text fill one 16-byte block and come out as 24 Base64 characters.
QString ResUtils::encryptString(const QString &keyMaterial, const QString &text) {
    const QByteArray plain = text.toUtf8();
    if (plain.isEmpty()) return QString();
    QAESEncryption aes(QAESEncryption::AES_128, QAESEncryption::ECB, QAESEncryption::ZERO);
    return QString::fromLatin1(aes.encrypt(plain, passwordKey(keyMaterial)).toBase64());
}

QString ResUtils::decryptString(const QString &keyMaterial, const QString &stored) {
    const QByteArray text = stored.toUtf8();
    // One block already takes 24 Base64 characters, so anything below 20 can't be a complete
    // stored text.
    if (text.size() < 20) return QString();
    const QByteArray cipher = QByteArray::fromBase64(text);
    if (cipher.isEmpty() || cipher.size() % 16) return QString();
    QAESEncryption aes(QAESEncryption::AES_128, QAESEncryption::ECB, QAESEncryption::ZERO);
    QByteArray plain = aes.decrypt(cipher, passwordKey(keyMaterial));
    // Zero padding records no length, so the text ends at the first zero byte. Text that itself
    // contains a zero character would come back cut there.
    const int zero = plain.indexOf('\0');
    if (zero >= 0) plain.truncate(zero);
    return QString::fromUtf8(plain);
}

// Clears the released mark. A new object can be given the address of a freed one and would
// otherwise be reported as released.
void ResUtils::addLiveObject(const void *object) {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    releasedObjects().remove(object);
}

// The address is only stored and compared, never dereferenced, so it may outlive the object. It
// stays marked until addLiveObject names it again.
void ResUtils::removeLiveObject(const void *object) {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    releasedObjects().insert(object);
}

bool ResUtils::isLiveObject(const void *object) {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    return !releasedObjects().contains(object);
}

// Scans UTF-16 units and stops at the first match. Tab, line breaks and the zero character count
// as matches as well.
bool ResUtils::containsEmoji(const QString &text) {
    for (int i = 0; i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        if (c == 0x0000 || c == 0x0009 || c == 0x000A || c == 0x000D || c == 0x00A9 || c == 0x00AE || c == 0x203C ||
            c == 0x2049 || c == 0x24C2 || (c >= 0x2702 && c <= 0x27B0) || (c >= 0x2122 && c <= 0x3299))
            return true;
        // Characters above U+FFFF take two units, so the pair is judged at its second one. U+1F600
        // is D83D DE00 and matches; together the two ranges cover U+1F100 to U+1F7FF.
        if (i > 0) {
            const ushort high = text.at(i - 1).unicode();
            if ((high == 0xD83C && c >= 0xDD00 && c <= 0xDFFF) || (high == 0xD83D && c >= 0xDC00 && c <= 0xDFFF))
                return true;
        }
    }
    return false;
}
