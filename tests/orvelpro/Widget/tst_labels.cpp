// Labels and lines, the small overlays and the page base: backgrounds, pictures and their corners, the legend
// square, the separator, the recording light's blinking and the talk badge's width.
#include <QLabel>

#include "Widget/BaseContentWindow.h"
#include "Widget/BasicLabel.h"
#include "Widget/IconLabel.h"
#include "Widget/LineFrame.h"
#include "Widget/RecordStatusLightWidget.h"
#include "Widget/RecordTypeLabel.h"
#include "Widget/TalkingWidget.h"
#include "kittest.h"

namespace {

QPixmap solid(int w, int h, const QColor &c) {
    QPixmap p(w, h);
    // A new QPixmap holds undefined pixels until it is filled, so the fill is needed for the
    // colour checks to mean anything.
    p.fill(c);
    return p;
}

// Writes down each hook as it arrives, with the device id in the entry, so one list shows which
// hooks ran, in which order and with what argument.
class HookPage : public BaseContentWindow {
public:
    QStringList calls;
    void onShowPage() override { calls << "show"; }
    void onHidePage() override { calls << "hide"; }
    void updatePage() override { calls << "update"; }
    void setDeviceId(const QString &id) override { calls << "device " + id; }
};

}  // namespace

// There is no init here: a slot that depends on the language sets it itself. The slots draw small
// widgets and read single pixels, mostly on unshown widgets; those that need show events, such as
// the blinking light, show them.
class TestLabels : public QObject {
    Q_OBJECT
private slots:
    void disabledBasicLabelIsGreyOnGrey() {
        BasicLabel l("WW");
        l.resize(80, 40);
        // Large bold letters cover a good part of the label, so text drawn in another colour than
        // the background would surely hit some pixels. The loop then accepts one colour for the
        // whole image.
        l.setFont(30, true);
        l.setEnabled(false);
        const QImage img = kittest::image(&l);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) QCOMPARE(QColor(img.pixel(x, y)).name(), QString("#999999"));
        kittest::shot(&l, "basic-label-disabled");
    }

    void negativeRadiusMakesAnEllipse() {
        BasicLabel l;
        l.resize(40, 40);
        l.setBackgroundColor(QColor("#5A80E5"));
        // A negative radius selects the ellipse instead of a corner size. In a 40 x 40 label that
        // is a circle: the corner pixel stays transparent and the middle is filled.
        l.setRadius(-1);
        const QImage img = kittest::image(&l);
        QCOMPARE(kittest::at(img, 0, 0).alpha(), 0);
        QVERIFY(kittest::near(kittest::at(img, 20, 20), QColor("#5A80E5")));
        kittest::shot(&l, "basic-label-ellipse");
    }

    void iconLabelKeepsAndClearsItsPicture() {
        IconLabel l;
        l.resize(20, 20);
        l.setPixmap(solid(20, 20, Qt::red));
        // A null pixmap is ignored and the red picture stays. Emptying the label takes clearIcon.
        l.setPixmap(QPixmap());
        QVERIFY(!l.isIconNull());
        QVERIFY(kittest::near(kittest::at(kittest::image(&l), 10, 10), QColor(Qt::red)));
        l.clearIcon();
        QVERIFY(l.isIconNull());
        QCOMPARE(kittest::at(kittest::image(&l), 10, 10).alpha(), 0);  // at the next paint
        l.setIconSize(8, 8);
        // A name without a picture must leave the icon size at 8 x 8 and not shrink it to that of
        // an empty picture.
        l.setIconName("no_such_icon");
        QCOMPARE(l.iconSize(), QSize(8, 8));
    }

    void roundedCorners_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("rounded");  // corners TL TR BL BR, 1 = cut
        QTest::newRow("0 all") << 0 << "1111";
        QTest::newRow("1 left") << 1 << "1010";
        QTest::newRow("2 top") << 2 << "1100";
        QTest::newRow("7 none") << 7 << "0000";
    }
    void roundedCorners() {
        QFETCH(int, mode);
        QFETCH(QString, rounded);
        IconLabel l;
        l.resize(40, 40);
        l.setPixmap(solid(40, 40, Qt::red), 6, mode);
        const QImage img = kittest::image(&l);
        // The points lie inside the outermost logical pixel at each corner: 0.2 in the first, 39.6
        // in the last of the 40. A radius of 6 cuts that pixel away, and a square corner keeps it.
        const QPointF corners[] = {{0.2, 0.2}, {39.6, 0.2}, {0.2, 39.6}, {39.6, 39.6}};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(kittest::at(img, corners[i].x(), corners[i].y()).alpha() == 0, rounded[i] == '1');
        QCOMPARE(kittest::at(img, 20, 20).alpha(), 255);
        kittest::shot(&l, QString("icon-label-mode-%1").arg(mode));
    }

    void recordTypeLabelSquare() {
        RecordTypeLabel plain("Event");
        plain.resize(200, 30);
        RecordTypeLabel l("Event");
        l.resize(200, 30);
        l.setTypeColor(QColor("#F48800"));
        QCOMPARE(l.squareSize(), QSize(14, 14));
        l.setTypeColor(QColor("#F48800"), QSize(0, 0));
        QCOMPARE(l.squareSize(), QSize(14, 14));
        // A size with one side at zero counts as empty as well, so 0 x 9 gives the usual 14 x 14
        // and not a flat mark.
        l.setTypeColor(QColor("#F48800"), QSize(0, 9));
        QCOMPARE(l.squareSize(), QSize(14, 14));
        const QImage img = kittest::image(&l);
        // The square takes the first 14 px and is centred in the height of 30, from y 8 to 22, so
        // (7, 15) is its middle. x 16 is just past it and must stay clear.
        QVERIFY(kittest::near(kittest::at(img, 7, 15), QColor("#F48800")));
        QVERIFY(kittest::near(kittest::at(img, 16, 15), QColor(0, 0, 0, 0)));
        QVERIFY(!kittest::near(QColor(kittest::image(&plain).pixel(7, 15)), QColor("#F48800"), 60));
        kittest::shot(&l, "record-type");
        RecordTypeLabel narrow("A long legend text");
        narrow.resize(10, 4);
        narrow.show();  // the resize reaches an unshown label only when it shows
        const QFontMetrics fm(narrow.font());
        // The label was sized 10 x 4, too small for its content. On showing it grows to the text's
        // width plus 6 and 14, and to the font's height plus 2.
        QCOMPARE(narrow.width(), 6 + fm.horizontalAdvance("A long legend text") + 14);
        QCOMPARE(narrow.height(), fm.height() + 2);
    }

    void lineFrames() {
        QWidget host;
        auto *v = new LineFrame(Qt::Vertical, &host);
        auto *h = new LineFrame(Qt::Horizontal, &host);
        // The long side is set freely while the other is passed back as it was, and must still be
        // 1 afterwards.
        v->resize(v->width(), 30);
        h->resize(30, h->height());
        QCOMPARE(v->width(), 1);
        QCOMPARE(h->height(), 1);
        QVERIFY(v->styleSheet().contains("#bbbbbb"));
        QVERIFY(kittest::near(kittest::at(kittest::image(h), 10, 0), QColor("#bbbbbb")));
    }

    void recordLightBlinksOnlyWhileVisible() {
        QWidget host;
        host.resize(60, 60);
        host.setStyleSheet("background:#202020");
        auto *light = new RecordStatusLightWidget(&host);
        light->setGeometry(20, 20, 12, 12);
        QVERIFY(!light->isBlinking());  // never shown
        host.show();
        // Showing the host is enough to start the blinking, as a child gets its show event with
        // its parent. Hiding the light stops it in the same way.
        QVERIFY(light->isBlinking());
        QVERIFY(kittest::near(kittest::at(kittest::image(light), 6, 6), QColor("#00FF29")));
        QTRY_COMPARE_WITH_TIMEOUT(light->opacity(), 0.0, 800);
        QCOMPARE(kittest::at(kittest::image(light), 6, 6).alpha(), 0);
        kittest::shot(&host, "light-off");
        light->hide();
        QVERIFY(!light->isBlinking());
        QCOMPARE(light->opacity(), 0.0);  // keeps its phase
        light->show();
        QVERIFY(light->isBlinking());
        QTRY_COMPARE_WITH_TIMEOUT(light->opacity(), 1.0, 800);
        kittest::shot(&host, "light-on");
        light->stop();
        // The light was fully lit when it was stopped. Had the blinking gone on, its opacity
        // should have moved during this wait.
        QTest::qWait(600);
        QCOMPARE(light->opacity(), 1.0);
    }

    void talkingBadgeFitsItsText_data() {
        QTest::addColumn<QString>("lang");
        for (const QString &lang : kittest::languages()) QTest::newRow(qPrintable(lang)) << lang;
    }
    void talkingBadgeFitsItsText() {
        QFETCH(QString, lang);
        kittest::setLanguage(lang);
        TalkingWidget w;
        const QString text = QCoreApplication::translate("TalkingWidget", "text_intercom");
        QCOMPARE(w.textLabel()->text(), text);
        // translate() returns the key itself when it finds no text, so this check shows that the
        // language really has one.
        QVERIFY(text != "text_intercom");
        const int needed = w.textLabel()->fontMetrics().horizontalAdvance(text) + 40;
        // The badge is the text plus 40, but at least 84 wide: a text of 30 gives 84, one of 60
        // gives 100.
        QCOMPARE(w.width(), qMax(84, needed));
        QCOMPARE(w.height(), 36);
        kittest::shot(&w, "talking-" + lang);
        kittest::setLanguage("zh_CN");
    }

    void pageBasePaintsOnlyItsColourAndForwardsHooks() {
        QWidget parent;
        parent.resize(50, 50);
        parent.setStyleSheet("background:#FF0000");
        auto *page = new HookPage;
        page->setParent(&parent);
        page->resize(50, 50);
        parent.show();
        // Without a colour of its own the page paints nothing, and the parent's red shows through.
        QVERIFY(kittest::near(kittest::at(parent.grab().toImage(), 25, 25), QColor("#FF0000")));
        page->setBackgroundColor(QColor("#F2F2F2"));
        const QImage img = kittest::image(page);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) QCOMPARE(img.pixel(x, y), QColor("#F2F2F2").rgba());
        // The hooks are called through the base pointer, so the list fills only if they are
        // virtual in the base and reach the page's own versions.
        BaseContentWindow *base = page;
        base->onHidePage();
        base->onShowPage();
        base->updatePage();
        base->setDeviceId("D1");
        QCOMPARE(page->calls, QStringList({"hide", "show", "update", "device D1"}));
    }
};

ORV_KIT_TEST_MAIN(TestLabels)
#include "tst_labels.moc"
