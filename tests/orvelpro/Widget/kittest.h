#pragma once

// Shared by the control-kit tests: the program's high-DPI start, its style sheet, screenshots named by state and
// scale, pixel samples at physical coordinates and the interface language.
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QTranslator>
#include <QWidget>
#include <memory>

#include "Application.h"
#include "Utils/ResUtils.h"
#include "orvtest.h"

namespace kittest {

inline QString scaleText() {
    const QString s = qEnvironmentVariable("QT_SCALE_FACTOR");
    return s.isEmpty() ? QStringLiteral("1") : s;
}

inline QString shot(QWidget *widget, const QString &state) {
    return orvtest::shot(widget, state + "@" + scaleText() + "x");
}

// The widget as it paints itself over a transparent ground (what grab() gives without the window background),
// at physical pixels.
inline QImage image(QWidget *widget) {
    const qreal dpr = widget->devicePixelRatioF();
    QImage img(widget->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    widget->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img.convertToFormat(QImage::Format_ARGB32);
}

// The pixel under a logical point, sampled at its physical coordinates.
inline QColor at(const QImage &img, double x, double y) {
    const double dpr = img.devicePixelRatio();
    return img.pixelColor(int(x * dpr), int(y * dpr));
}

inline bool near(const QColor &a, const QColor &b, int tolerance = 8) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance && qAbs(a.alpha() - b.alpha()) <= tolerance;
}

// Installs the program's translation for "zh_CN", "en" or "zh_TW" (replacing the previous one).
inline void setLanguage(const QString &lang) {
    static std::unique_ptr<QTranslator> current;
    if (current) QCoreApplication::removeTranslator(current.get());
    current = std::make_unique<QTranslator>();
    if (current->load(":/Trans/Translation/language_" + lang + ".qm")) QCoreApplication::installTranslator(current.get());
}

inline const QStringList &languages() {
    static const QStringList all{"zh_CN", "en", "zh_TW"};
    return all;
}

// Whether the icon holds the named icon's normal picture (as IconButton::setIconNames loads it).
inline bool iconIs(const QIcon &icon, const QString &name) {
    const QImage want = ResUtils::getIconPixmap(name).toImage().convertToFormat(QImage::Format_ARGB32);
    return !want.isNull() && icon.pixmap(want.size()).toImage().convertToFormat(QImage::Format_ARGB32) == want;
}

}  // namespace kittest

// Like the program's main: high-DPI attributes before the application object, then its style and style sheet.
#define ORV_KIT_TEST_MAIN(TestClass)                 \
    int main(int argc, char **argv) {                \
        Application::prepare({});                    \
        /* the ratio is QT_SCALE_FACTOR alone, not */ \
        /* offscreen's 100 dpi over 96 */             \
        qputenv("QT_SCALE_FACTOR_ROUNDING_POLICY", "Round"); \
        QApplication app(argc, argv);                \
        orvtest::setIdentity();                      \
        Application::setupApplication();             \
        kittest::setLanguage("zh_CN");               \
        TestClass tc;                                \
        QTEST_SET_MAIN_SOURCE_PATH                   \
        return QTest::qExec(&tc, argc, argv);        \
    }
