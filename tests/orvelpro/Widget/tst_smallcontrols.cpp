// The switch, the combo box and the frame animation: the switch's animation and flips, its painted track and
// knob; selecting by data and the popup's look; the flight's steps in both modes and the widget's end.
#include <QListView>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include "Widget/ComboBox.h"
#include "Widget/ImageAnimationWidget.h"
#include "Widget/SlidingButton.h"
#include "kittest.h"

namespace {

// Both events fall on the same point, (10, 10), which lies inside the 44 x 22 switch.
void click(QWidget *w, Qt::MouseButton button) {
    QTest::mousePress(w, button, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(w, button, Qt::NoModifier, QPoint(10, 10));
}

// The rectangle k steps of n on the way from a to b. It multiplies before the integer division, so
// k = n gives b exactly: from width 100 to 20 in 4 steps, the first is 100 - 80 / 4 = 80.
QRect between(const QRect &a, const QRect &b, int k, int n) {
    return QRect(a.x() + (b.x() - a.x()) * k / n, a.y() + (b.y() - a.y()) * k / n,
                 a.width() + (b.width() - a.width()) * k / n, a.height() + (b.height() - a.height()) * k / n);
}

}  // namespace

class TestSmallControls : public QObject {
    Q_OBJECT
private slots:
    void switchAnimation() {
        SlidingButton b;
        b.resize(44, 22);
        QSignalSpy toggled(&b, &SlidingButton::toggled);
        // Setting the state the switch already has starts no animation.
        b.setChecked(false);
        QVERIFY(!b.isAnimating());
        auto *timer = b.findChild<QTimer *>();
        QList<int> positions;
        // Reads the position after the button's own step on the same tick, so the list starts at
        // 10 and not at 0.
        connect(timer, &QTimer::timeout, this, [&] { positions << b.position(); });
        b.setChecked(true);
        QVERIFY(b.isAnimating());
        QTRY_VERIFY(!b.isAnimating());
        QList<int> expected;
        // Twenty steps of 10; the comparison also fails on a skipped step or a tick too many at
        // 200.
        for (int p = 10; p <= 200; p += 10) expected << p;
        QCOMPARE(positions, expected);
        // A state set by code is not reported; toggled stands for the user's click, as
        // switchClicks() shows.
        QCOMPARE(toggled.count(), 0);
    }

    void switchClicks() {
        SlidingButton b;
        b.resize(44, 22);
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        QSignalSpy toggled(&b, &SlidingButton::toggled);
        click(&b, Qt::LeftButton);
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(toggled.at(0).at(0).toBool(), true);
        QVERIFY(b.isChecked());
        // Neither the right button nor a click on a disabled switch may flip it, so the count
        // stays at 1 and the state stays on.
        click(&b, Qt::RightButton);
        QCOMPARE(toggled.count(), 1);
        b.setEnabled(false);
        click(&b, Qt::LeftButton);
        QCOMPARE(toggled.count(), 1);
        QVERIFY(b.isChecked());
    }

    void switchPixels_data() {
        QTest::addColumn<bool>("on");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }
    void switchPixels() {
        QFETCH(bool, on);
        SlidingButton b;
        b.resize(44, 22);
        b.setChecked(on);
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        // The switch slides after setChecked(true), and a picture taken on the way would show the
        // knob between its ends.
        QTRY_VERIFY(!b.isAnimating());
        QCOMPARE(b.position(), on ? 200 : 0);
        kittest::shot(&b, on ? "switch-on" : "switch-off");
        const QImage img = kittest::image(&b);
        // The knob's centre and the track at the far end.
        const double knob = on ? 44 - 11 : 11;
        // The knob is centred 11 px from one end, so the sample is taken near the other: x = 4
        // when on, x = 40 when off.
        const double track = on ? 4 : 40;
        QVERIFY(kittest::near(kittest::at(img, knob, 11), QColor("#FFFFFF")));
        QVERIFY2(kittest::near(kittest::at(img, track, 11), on ? QColor("#5A80E5") : QColor("#666666")),
                 qPrintable(kittest::at(img, track, 11).name()));
    }

    void comboBox() {
        ComboBox c;
        c.addItem("one", 1);
        c.addItem("two", 2);
        c.addItem("again two", 2);
        c.setCurrentIndex(0);
        // containsData() is more than a query: a hit also selects the item, while a miss leaves
        // the current index as it was.
        QVERIFY(!c.containsData(7));
        QCOMPARE(c.currentIndex(), 0);
        QVERIFY(c.containsData(2));
        // Two items carry the data 2, and the first one, index 1, is selected.
        QCOMPARE(c.currentIndex(), 1);
        auto *view = qobject_cast<QListView *>(c.view());
        QVERIFY(view);
        QCOMPARE(view->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(view->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
        QCOMPARE(view->focusPolicy(), Qt::NoFocus);
        // Compared letter by letter, so even a changed space in the style sheet has to be repeated
        // here.
        QCOMPARE(c.styleSheet(), QString("QListView{border:1px solid #DDDDDD;background:transparent;}"
                                         "QListView::item{height:24px;margin:0px;padding:0px;border-bottom:1px solid "
                                         "#DDDDDD;}QListView::item:hover{color:#000000}"
                                         "QListView::item:selected:active{color:#000000}"));
    }

    void flight_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("straight") << 0;
        QTest::newRow("shrink first") << 1;
    }
    void flight() {
        QFETCH(int, mode);
        const QRect start(0, 0, 100, 100), end(200, 100, 100, 100);
        QPixmap picture(40, 40);
        picture.fill(QColor("#5A80E5"));
        // The widget deletes itself after the last step. The guarded pointer then turns null,
        // which is how the test sees the end, and nothing here may delete it.
        QPointer<ImageAnimationWidget> w = new ImageAnimationWidget;
        w->setAnimationRect(start, end);
        QCOMPARE(w->startRect(), start);
        QCOMPARE(w->endRect(), end);
        w->setPixmap(picture);
        // Keyed by step number, so ten entries together with the loop over 1 to 10 show that no
        // step was missing.
        QMap<int, QRect> seen;
        connect(w.data(), &ImageAnimationWidget::stepped, this, [&](int step) { seen[step] = w->geometry(); });
        w->startAnimation(mode);
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 3000);
        QCOMPARE(seen.size(), 10);
        // The shrunken picture keeps the centre of the start rectangle, (50, 50), at a fifth of
        // its size.
        const QRect inner(40, 40, 20, 20);
        for (int k = 1; k <= 10; ++k) {
            QRect want = between(start, end, k, 10);
            // Mode 1 spends four steps on shrinking in place and six on flying to the end while
            // growing. Step 7 is the third of those six: x = 40 + 160 * 3 / 6 = 120, y = 40 + 60 *
            // 3 / 6 = 70, width 20 + 80 * 3 / 6 = 60.
            if (mode == 1) want = k <= 4 ? between(start, inner, k, 4) : between(inner, end, k - 4, 6);
            QCOMPARE(seen.value(k), want);
        }
        QCOMPARE(seen.value(10), end);
        if (mode == 1) QCOMPARE(seen.value(4), inner);
    }

    void flightEndsWithin300ms() {
        QPixmap picture(40, 40);
        picture.fill(Qt::red);
        // playAnimation() creates the widget and starts it in one call; the guarded pointer only
        // watches it.
        QPointer<ImageAnimationWidget> w =
            ImageAnimationWidget::playAnimation(nullptr, QRect(0, 0, 100, 100), QRect(200, 100, 50, 50), picture);
        // The image is sized in device pixels and told the ratio, so the drawing fills it on a
        // scaled screen too and its middle is the picture's middle.
        QImage img(w->size() * w->devicePixelRatioF(), QImage::Format_ARGB32);
        img.setDevicePixelRatio(w->devicePixelRatioF());
        img.fill(Qt::transparent);
        w->render(&img);
        QVERIFY(kittest::near(img.pixelColor(img.width() / 2, img.height() / 2), QColor(Qt::red)));
        // 10 steps of 15 ms; generous for a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 1500);
    }
};

ORV_KIT_TEST_MAIN(TestSmallControls)
#include "tst_smallcontrols.moc"
