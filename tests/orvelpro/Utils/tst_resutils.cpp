// Palette, icon lookup over test icons, rounded and elliptic crops by sampled pixels, and the language choice.
#include <QImage>

#include "Manager/ConfigManager.h"
#include "Utils/ResUtils.h"
#include "orvtest.h"

namespace {

// Checks ResUtils by its results: colours by number, icon paths and sizes, crops judged by single
// pixels, and the language number. Crops start from a one-coloured opaque pixmap, so a sampled
// alpha of 0 means cut away and 255 means kept. The locale cases each run in a child process with
// its own environment, and the child hands the language back as its exit code.
QPixmap solid(int w, int h, const QColor &c) {
    QPixmap p(w, h);
    p.fill(c);
    return p;
}

int alphaAt(const QPixmap &p, int x, int y) { return p.toImage().pixelColor(x, y).alpha(); }

}  // namespace

class TestResUtils : public QObject {
    Q_OBJECT
public:
    TestResUtils() {
        orvtest::registerChild("language", [](const QStringList &) { return ResUtils::getLanguage(); });
    }

private slots:
    void palette() {
        QVERIFY(!ResUtils::getColor(0).isValid());
        // Colour and opacity are compared apart, because QColor stores alpha as an integer and 0.5
        // comes back only approximately.
        QCOMPARE(ResUtils::getColor(3, 0.5).rgb(), QColor("#5A80E5").rgb());
        QVERIFY(qAbs(ResUtils::getColor(3, 0.5).alphaF() - 0.5) < 0.01);
        QCOMPARE(ResUtils::getColor(3, 1.0).alpha(), 255);
        // An opacity of 0 gives the opaque colour, not a transparent one.
        QCOMPARE(ResUtils::getColor(3, 0).alpha(), 255);
        // Numbers outside the palette fall back to #333333, whereas 0 above gives an invalid
        // colour.
        QCOMPARE(ResUtils::getColor(99), QColor("#333333"));
        QCOMPARE(ResUtils::getColor(-1), QColor("#333333"));
        QCOMPARE(ResUtils::getColor(20), QColor("#F48800"));
    }

    void iconLookup() {
        QCOMPARE(ResUtils::getIconPath("tst_svg_only", 0), QString(":/Icon/Icon/Normal/tst_svg_only.svg"));
        // The SVG is drawn at 128 by 128, while a PNG keeps its own size, here 20 by 10.
        QCOMPARE(ResUtils::getIconPixmap("tst_svg_only", 0).size(), QSize(128, 128));
        QCOMPARE(ResUtils::getIconPath("tst_png_only", 1), QString(":/Icon/Icon/Hover/tst_png_only.png"));
        QCOMPARE(ResUtils::getIconPixmap("tst_png_only", 1).size(), QSize(20, 10));
        // A damaged SVG falls back to the PNG of the same name.
        QCOMPARE(ResUtils::getIconPath("tst_broken", 0), QString(":/Icon/Icon/Normal/tst_broken.png"));
        QCOMPARE(ResUtils::getIconPixmap("tst_broken", 0).size(), QSize(20, 10));
        QVERIFY(ResUtils::getIconPixmap("tst_svg_only", 2).isNull());
        QCOMPARE(ResUtils::getIconPath("nothing", 0), QString(":/Icon/Icon/Normal/nothing.png"));
        // State 7 has no folder name, which leaves the double slash, and with no file found the
        // path ends in .png.
        QCOMPARE(ResUtils::getIconPath("tst_svg_only", 7), QString(":/Icon/Icon//tst_svg_only.png"));
        QVERIFY(!ResUtils::getIconPixmap("app_logo", 0).isNull());
    }

    void roundedPixmaps() {
        const QPixmap left = ResUtils::getLeftRoundPixmap(solid(100, 40, Qt::red), QSize(50, 50), 8);
        QCOMPARE(left.size(), QSize(50, 50));
        // The corner arc has its centre at (8, 8) and radius 8. The middle of pixel (0, 0) is
        // about 10.6 away from it, so the pixel is cut.
        QCOMPARE(alphaAt(left, 0, 0), 0);    // rounded left corners
        QCOMPARE(alphaAt(left, 0, 49), 0);
        QCOMPARE(alphaAt(left, 49, 0), 255);  // square right corners
        QCOMPARE(alphaAt(left, 49, 49), 255);
        QCOMPARE(alphaAt(left, 25, 25), 255);
        const QPixmap top = ResUtils::getTopRoundPixmap(solid(10, 10, Qt::red), QSize(40, 40), 8);
        QCOMPARE(alphaAt(top, 0, 0), 0);
        QCOMPARE(alphaAt(top, 39, 0), 0);
        QCOMPARE(alphaAt(top, 0, 39), 255);
        // A height of 0 makes the result square on the width: 60 by 0 becomes 60 by 60.
        const QPixmap square = ResUtils::getRoundPixmap(solid(10, 10, Qt::red), QSize(60, 0), 10);
        QCOMPARE(square.size(), QSize(60, 60));
        QCOMPARE(alphaAt(square, 0, 0), 0);
        QCOMPARE(alphaAt(square, 30, 30), 255);
        QVERIFY(ResUtils::getRoundPixmap(QPixmap(), QSize(10, 10), 2).isNull());

        const QPixmap ellipse = ResUtils::cutDiagramRoundPixmap(solid(200, 200, Qt::blue), QRect(10, 10, 100, 60));
        QCOMPARE(ellipse.size(), QSize(100, 60));
        QCOMPARE(alphaAt(ellipse, 50, 30), 255);
        // The ellipse has its centre at (50, 30) and half axes 50 and 30. For (2, 2) the sum is
        // (48/50)² + (28/30)², about 1.79, so it lies outside. For (50, 1) it is (29/30)², about
        // 0.93, so it lies inside.
        QCOMPARE(alphaAt(ellipse, 2, 2), 0);
        QCOMPARE(alphaAt(ellipse, 97, 57), 0);
        QCOMPARE(alphaAt(ellipse, 50, 1), 255);
        // Must come before the call that warns; the test also fails if this exact message is not
        // logged.
        QTest::ignoreMessage(QtWarningMsg, "空图片数据");
        QVERIFY(ResUtils::cutDiagramRoundPixmap(QPixmap(), QRect(0, 0, 4, 4)).isNull());
    }

    void languageFollowsTheSystemLocale_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("language");
        QTest::newRow("zh_HK") << "zh_HK.UTF-8" << 3;
        QTest::newRow("zh_TW") << "zh_TW.UTF-8" << 3;
        QTest::newRow("zh_SG") << "zh_SG.UTF-8" << 1;
        QTest::newRow("zh_CN") << "zh_CN.UTF-8" << 1;
        QTest::newRow("en_US") << "en_US.UTF-8" << 2;
        QTest::newRow("ja_JP") << "ja_JP.UTF-8" << 2;
    }
    void languageFollowsTheSystemLocale() {
        QFETCH(QString, lang);
        QFETCH(int, language);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL and LC_MESSAGES take precedence over LANG, so one inherited from the machine
        // would hide the row's value.
        env.remove("LC_ALL");
        env.remove("LC_MESSAGES");
        env.insert("LANG", lang);
        QCOMPARE(orvtest::runChild("language", {}, env), language);
    }

    void storedLanguageWins() {
        ConfigManager::instance()->setSystemLanguage(2);
        QCOMPARE(ResUtils::getLanguage(), 2);
        ConfigManager::instance()->setSystemLanguage(0);
        // languageForLocale takes the locale name itself, so this case needs no child process.
        QCOMPARE(ResUtils::languageForLocale("zh_MO"), 3);
    }
};

ORV_QTEST_MAIN(TestResUtils)
#include "tst_resutils.moc"
