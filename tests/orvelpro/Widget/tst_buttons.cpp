// Push buttons: fills, text colours, hover mask, badge, the size rule, icons and their states, the title tab, the
// pulsing call button, clicks, and borders and icons at the three scale factors.
#include <QSignalSpy>
#include <QtMath>

#include "Widget/BasicPushButton.h"
#include "Widget/IconButton.h"
#include "Widget/TitleButton.h"
#include "Widget/VideoTourSiteButton.h"
#include "Widget/VoiceCallToolButton.h"
#include "kittest.h"

namespace {

// The most opaque pixel that differs from the background: the core of a glyph.
QColor glyphColor(const QImage &img, const QColor &background) {
    QColor best;
    // Starts below any real score, so the first pixel is taken even if it equals the background.
    // An image too small to have an inner area gives an invalid colour.
    int bestScore = -1;
    // Inside the border and the rounded corners.
    const int inset = int(6 * img.devicePixelRatio());
    for (int y = inset; y < img.height() - inset; ++y)
        for (int x = inset; x < img.width() - inset; ++x) {
            // On a transparent ground, a solid #333333 pixel scores 4 * 255 + 153 = 1173, while an
            // edge pixel of the same colour at alpha 64 scores 256 + 38 = 294. On an opaque fill
            // the alpha term is 0 and colour alone decides.
            const QColor c = img.pixelColor(x, y);
            // Colour differences count by coverage, so a faint edge pixel never wins.
            const int score = 4 * qAbs(c.alpha() - background.alpha()) +
                              (qAbs(c.red() - background.red()) + qAbs(c.green() - background.green()) +
                               qAbs(c.blue() - background.blue())) * c.alpha() / 255;
            // The strict comparison keeps the first of several equal pixels.
            if (score > bestScore) bestScore = score, best = c;
        }
    return best;
}

// Sends the event straight to the widget, so hover can be tested without a pointer or a shown
// window. sendEvent returns after the widget has handled it, so the next line already sees the new
// state and the event can live on the stack.
void sendEnter(QWidget *w) {
    QEvent e(QEvent::Enter);
    QApplication::sendEvent(w, &e);
}

void sendLeave(QWidget *w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

}  // namespace

// Most tests render the button into an image and sample single pixels at logical coordinates, so
// the same checks hold at each scale factor. Only the click test calls show().
class TestButtons : public QObject {
    Q_OBJECT
private slots:
    void fillAndTextColours_data() {
        QTest::addColumn<int>("setup");  // 0 border only, 1 fill 3, 2 fill 3 disabled, 3 no fill disabled
        QTest::addColumn<QColor>("centre");
        QTest::addColumn<QColor>("text");
        QTest::newRow("new with border") << 0 << QColor(0, 0, 0, 0) << QColor("#333333");
        QTest::newRow("fill 3") << 1 << QColor("#5A80E5") << QColor("#FFFFFF");
        QTest::newRow("fill disabled") << 2 << QColor("#999999") << QColor("#FFFFFF");
        QTest::newRow("no fill disabled") << 3 << QColor(0, 0, 0, 0) << QColor("#999999");
        // Setup 4 gives the fill an invalid text colour. Disabling then greys the fill but leaves
        // the text at #333333, whereas fill 3 brings white text with it.
        QTest::newRow("fill disabled keeps text") << 4 << QColor("#999999") << QColor("#333333");
    }
    void fillAndTextColours() {
        QFETCH(int, setup);
        QFETCH(QColor, centre);
        QFETCH(QColor, text);
        BasicPushButton b;
        // Without this, setting the large text below could enlarge the button and move the sample
        // points.
        b.setAutoSize(false);
        b.resize(120, 60);
        b.setBorder(13, 1);
        if (setup == 1 || setup == 2) b.setBackgroundColor(3);
        if (setup == 4) b.setBackgroundColor(QColor("#5A80E5"), QColor());
        if (setup >= 2) b.setEnabled(false);
        // Taken before any text is set, so the point at (10, 30) shows the bare fill.
        QImage blank = kittest::image(&b);
        QVERIFY2(kittest::near(kittest::at(blank, 10, 30), centre), qPrintable(kittest::at(blank, 10, 30).name(QColor::HexArgb)));
        // Large bold letters have strokes wide enough to hold fully covered pixels, which
        // glyphColor needs to find the true text colour.
        b.setFontPixelSize(40);
        b.setFontBold(true);
        b.setText("WW");
        kittest::shot(&b, QString("basic-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
        const QImage img = kittest::image(&b);
        const QColor g = glyphColor(img, centre);
        // Rebuilding the colour from rgb() drops its alpha, so only the hue of the text is
        // compared.
        QVERIFY2(kittest::near(QColor(g.rgb()), text, 12), qPrintable(g.name(QColor::HexArgb)));
    }

    void checkedTextColourSurvivesASingleFill() {
        BasicPushButton b;
        b.setCheckable(true);
        b.setTextColor(QColor("#111111"), QColor("#00AA00"));
        // A fill given alone also changes the normal text to white, but must leave the checked
        // text colour set just before it.
        b.setBackgroundColor(QColor("#5A80E5"));
        b.setAutoSize(false);
        b.resize(120, 60);
        b.setFontPixelSize(40);
        b.setFontBold(true);
        b.setText("WW", 0, 0);
        b.setChecked(true);
        QVERIFY(kittest::near(QColor(glyphColor(kittest::image(&b), QColor("#5A80E5")).rgb()), QColor("#00AA00"), 12));
        b.setChecked(false);
        QVERIFY(kittest::near(QColor(glyphColor(kittest::image(&b), QColor("#5A80E5")).rgb()), QColor("#FFFFFF"), 12));
    }

    void hoverLaysTheMaskInsideTheBorderButNotOnIconButtons() {
        BasicPushButton b;
        b.setAutoSize(false);
        b.resize(100, 40);
        b.setBackgroundColor(QColor("#FFFFFF"));
        sendEnter(&b);
        QVERIFY(b.isHovered());
        QColor masked("#FFFFFF");
        // The mask takes 6% off each channel: 255 * 0.94 = 239.7, cut to 239. The tolerance of 3
        // below is narrow enough to tell this from plain white.
        masked = QColor(int(255 * 0.94), int(255 * 0.94), int(255 * 0.94));
        QVERIFY2(kittest::near(kittest::at(kittest::image(&b), 50, 20), masked, 3),
                 qPrintable(kittest::at(kittest::image(&b), 50, 20).name()));
        kittest::shot(&b, "basic-hovered");
        sendLeave(&b);
        QVERIFY(kittest::near(kittest::at(kittest::image(&b), 50, 20), QColor("#FFFFFF"), 1));

        IconButton icon("kit_inset");
        icon.resize(20, 20);
        QVERIFY(kittest::near(kittest::at(kittest::image(&icon), 10, 10), QColor("#FFFFFF")));
        sendEnter(&icon);
        // An icon button shows hover by changing its picture. White turns to pure green here,
        // which a mask that only darkens could not do.
        QVERIFY(kittest::near(kittest::at(kittest::image(&icon), 10, 10), QColor("#00FF00")));
        kittest::shot(&icon, "icon-hovered");
    }

    void badge_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("add");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << false << false << "";
        QTest::newRow("-3") << -3 << false << false << "";
        QTest::newRow("7") << 7 << false << true << "7";
        // 99 is the last number shown as it is; adding one makes 100, which reads "99+".
        QTest::newRow("99 plus one") << 99 << true << true << "99+";
        QTest::newRow("100") << 100 << false << true << "99+";
    }
    void badge() {
        QFETCH(int, number);
        QFETCH(bool, add);
        QFETCH(bool, shown);
        QFETCH(QString, text);
        BasicPushButton b;
        b.setAutoSize(false);
        b.resize(80, 40);
        b.setBadgeNumber(number);
        if (add) b.addBadgeNumber();
        // A null rectangle stands for no badge, as with zero and negative numbers.
        QCOMPARE(!b.badgeRect().isNull(), shown);
        if (!shown) return;
        QFont f;
        f.setPixelSize(12);
        const QFontMetrics fm(f);
        // The circle must hold the text in both directions. If the font is 14 px high and an 8 is
        // 7 px wide, "7" gives max(14, 8) + 2 = 16 and "99+" gives max(14, 24) + 2 = 26.
        const int d = qMax(fm.height(), (fm.horizontalAdvance('8') + 1) * text.size()) + 2;
        QCOMPARE(b.badgeRect(), QRect(80 - d, 0, d, d));
        // The circle's top, above the text.
        QVERIFY(kittest::near(kittest::at(kittest::image(&b), 80 - d / 2.0, 2.5), QColor("#E54C3D"), 40));
        kittest::shot(&b, "badge-" + text);
        b.setText("Label");
        // With text, the badge moves to the text's upper right. It keeps at least its own width
        // from the right edge and may not rise above the top: for the 16 px badge and a 14 px
        // font, 13 - 16 is negative, so y is 0.
        const int x = 80 - qMax(b.effectivePadding(), d);
        QCOMPARE(b.badgeRect(), QRect(x, qMax(0, (40 - fm.height()) / 2 - d), d, d));
        kittest::shot(&b, "badge-with-text-" + text);
    }

    void sizeRule_data() {
        // How far the text with 6 px of padding on each side exceeds the button's width; a
        // negative value leaves room to spare.
        QTest::addColumn<int>("excess");
        QTest::addColumn<int>("padding");
        QTest::addColumn<bool>("tip");
        QTest::newRow("fits") << -3 << 6 << false;
        QTest::newRow("exact") << 0 << 6 << false;
        QTest::newRow("5 px over") << 5 << 4 << false;
        QTest::newRow("8 px over") << 8 << 2 << false;
        QTest::newRow("9 px over") << 9 << 2 << true;
    }
    // Half the excess, in whole pixels, comes off the padding on each side: 5 over gives 6 - 2 = 4
    // and 8 over gives 6 - 4 = 2. Padding stops at 2, so at 9 over the text no longer fits and the
    // full text becomes the tool tip.
    void sizeRule() {
        QFETCH(int, excess);
        QFETCH(int, padding);
        QFETCH(bool, tip);
        BasicPushButton b;
        b.setAutoSize(false);
        const QString text = "Something to say";
        const int needed = QFontMetrics(b.font()).horizontalAdvance(text) + 12;
        b.resize(needed - excess, 30);
        b.setText(text);
        QCOMPARE(b.width(), needed - excess);
        QCOMPARE(b.effectivePadding(), padding);
        QCOMPARE(b.toolTip(), tip ? text : QString());
    }

    void autoSizeOnlyGrows() {
        BasicPushButton b;
        b.resize(400, 80);
        b.setText("Hi");
        // A button already larger than its text keeps its size.
        QCOMPARE(b.size(), QSize(400, 80));
        BasicPushButton small;
        small.resize(10, 5);
        small.setText("A longer text");
        const QFontMetrics fm(small.font());
        // A button that is too small grows to the text plus 6 px on each side, and 3 px above and
        // below.
        QCOMPARE(small.width(), fm.horizontalAdvance("A longer text") + 12);
        QCOMPARE(small.height(), fm.height() + 6);
    }

    void iconButtonCheckedPicture() {
        IconButton none;
        none.setIconNames("kit_inset", "no_such_picture");
        // A checked picture that cannot be found leaves the button uncheckable. With one that
        // exists, setIconNames makes it checkable by itself, as the second button shows.
        QVERIFY(!none.isCheckable());
        IconButton b;
        b.setIconNames("kit_inset", "kit_checked");
        QVERIFY(b.isCheckable());
        b.resize(20, 20);
        QVERIFY(kittest::near(kittest::at(kittest::image(&b), 10, 10), QColor("#FFFFFF")));
        b.setChecked(true);
        QVERIFY(kittest::near(kittest::at(kittest::image(&b), 10, 10), QColor("#FF0000")));
        kittest::shot(&b, "icon-checked");
    }

    void iconPlacement_data() {
        QTest::addColumn<QSize>("iconSize");
        QTest::addColumn<QRect>("box");
        // Centring a 16x16 icon in 60x40 puts it at (60 - 16) / 2 = 22 and (40 - 16) / 2 = 12.
        QTest::newRow("16x16 centred") << QSize(16, 16) << QRect(22, 12, 16, 16);
        QTest::newRow("0x0 fills less 1 px") << QSize(0, 0) << QRect(1, 1, 58, 38);
        // An invalid size is treated like 0x0: the picture fills the button except for 1 px on
        // each side, which leaves 58x38.
        QTest::newRow("unset fills less 1 px") << QSize(-1, -1) << QRect(1, 1, 58, 38);
    }
    void iconPlacement() {
        QFETCH(QSize, iconSize);
        QFETCH(QRect, box);
        IconButton b("kit_checked");
        b.setAutoSize(false);
        b.resize(60, 40);
        b.setIconSize(iconSize);
        const QImage img = kittest::image(&b);
        auto red = [&](double x, double y) { return kittest::near(kittest::at(img, x, y), QColor("#FF0000"), 30); };
        QVERIFY(red(box.left() + 0.5, box.top() + 0.5));
        // QRect::right() is the last column inside, 37 for the centred icon, so 37.5 samples
        // within that column and 38.5 below samples the first one outside. The half pixels keep
        // the points off the boundaries when scaled.
        QVERIFY(red(box.right() + 0.5, box.bottom() + 0.5));
        QVERIFY(!red(box.left() - 0.5, box.center().y()));
        QVERIFY(!red(box.right() + 1.5, box.center().y()));
    }

    void titleButtonFills() {
        TitleButton b("Live");
        b.resize(100, 40);
        QCOMPARE(kittest::at(kittest::image(&b), 1, 1).alpha(), 0);
        sendEnter(&b);
        QVERIFY(kittest::near(kittest::at(kittest::image(&b), 1, 1), QColor("#E7E8EC")));
        kittest::shot(&b, "title-hovered");
        // Enter was sent and no leave has followed, so the checked fill must win over the hover
        // fill.
        b.setChecked(true);
        const QImage img = kittest::image(&b);
        QVERIFY(kittest::near(kittest::at(img, 0, 0), QColor("#5A80E5"), 2));  // square corner
        kittest::shot(&b, "title-checked");
    }

    void tourSiteButtonDrawsPictureOnTheRight() {
        VideoTourSiteButton b;
        b.setIconNames("kit_checked", QString());
        b.setIconSize(16, 16);
        b.setBorder(QColor("#0000FF"), 1);
        b.setAutoSize(false);
        b.resize(160, 40);
        b.setText("Gate");
        const QImage img = kittest::image(&b);
        // The picture sits in a square at the right end, as wide as the button is high: x from 120
        // to 159, with its middle at 140.
        QVERIFY(kittest::near(kittest::at(img, 140, 20), QColor("#FF0000"), 30));
        const QColor line = kittest::at(img, 119, 20);  // the separator at x = W - H - 1
        QVERIFY2(line.blue() > 200 && line.red() < 60 && line.alpha() > 100, qPrintable(line.name(QColor::HexArgb)));
        kittest::shot(&b, "tour-site");
    }

    void voiceCallPulsesAndFreezes() {
        VoiceCallToolButton b;
        b.setBackgroundColor(QColor("#E54C3D"));
        b.resize(60, 60);
        QCOMPARE(kittest::at(kittest::image(&b), 30, 30).alpha(), 255);
        b.startAnimation();
        QTRY_COMPARE_WITH_TIMEOUT(b.phase(), 0.2, 300);
        // The phase is the share of opacity taken away, so 0.2 leaves an alpha of 0.8.
        QVERIFY(qAbs(kittest::at(kittest::image(&b), 30, 30).alphaF() - 0.8) < 0.02);
        kittest::shot(&b, "voice-call-dim");
        QTRY_COMPARE_WITH_TIMEOUT(b.phase(), 0.0, 300);
        b.stopAnimation();
        // A timer still running would have time to change the phase here; it must stay at 0.
        QTest::qWait(250);
        QCOMPARE(b.phase(), 0.0);
        QVERIFY(!b.isAnimating());
    }

    void clicksArriveOncePerLeftClick() {
        BasicPushButton b;
        b.setCheckable(true);
        b.resize(60, 30);
        b.show();
        QSignalSpy clicked(&b, &QAbstractButton::clicked);
        QSignalSpy toggled(&b, &QAbstractButton::toggled);
        QTest::mouseClick(&b, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(toggled.count(), 1);
        // The right button must do nothing, so both counts stay at 1.
        QTest::mouseClick(&b, Qt::RightButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(toggled.count(), 1);
    }

    // A 1-px border covers DPR physical pixels, rounded up; an icon in a 16x16 box is drawn from 16 x DPR pixels.
    void highDpiBorderAndIcon() {
        const double dpr = qApp->devicePixelRatio();
        BasicPushButton b;
        b.setAutoSize(false);
        b.setRadius(0);
        b.resize(40, 20);
        b.setBorder(QColor("#000000"), 1);
        const QImage img = kittest::image(&b);
        const int row = img.height() / 2;
        // Counts opaque pixels inward from the left edge. The button has no fill, so the run ends
        // where the border does.
        int covered = 0;
        while (covered < img.width() && img.pixelColor(covered, row).alpha() > 20) ++covered;
        // At a ratio of 1.5 a 1-px border must cover 2 whole pixels.
        QCOMPARE(covered, int(qCeil(dpr)));
        kittest::shot(&b, "border-1px");

        IconButton icon("kit_inset");
        icon.setIconSize(16, 16);
        icon.resize(16, 16);
        const QImage pic = kittest::image(&icon);
        QCOMPARE(pic.width(), int(qRound(16 * dpr)));
        int inset = 0;
        while (inset < pic.width() && qGray(pic.pixel(inset, pic.height() / 2)) < 64) ++inset;
        // The picture has a dark edge 1 logical px wide around a light middle. At 1.5 the image is
        // 24 px wide: column 0 is fully dark, column 1 may be a blend, and column 2 must already
        // be light.
        QCOMPARE(inset, int(qFloor(dpr)));
        QVERIFY(qGray(pic.pixel(int(qCeil(dpr)), pic.height() / 2)) > 192);
    }
};

// The macro supplies main(), which sets the application up before the buttons are created.
ORV_KIT_TEST_MAIN(TestButtons)
#include "tst_buttons.moc"
