// The playback slider: ranges (one crossing midnight), bounding, the hover label's text and place, presses with
// and without a move, a zero width, and the painted bar, knob and marker.
#include <QLabel>
#include <QSignalSpy>

#include "Widget/TimeAxisSliderWidget.h"
#include "kittest.h"

namespace {

// The event is sent straight to the widget, so the test doesn't depend on where the real pointer
// is.
void enter(QWidget *w) {
    QEvent e(QEvent::Enter);
    QApplication::sendEvent(w, &e);
}

void leave(QWidget *w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

// y = 7 is the middle of the 14 px high slider. sendEvent() returns after the widget has handled
// the event, so the result can be read at once.
void move(QWidget *w, int x) {
    const QPoint at(x, 7);
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Sends no move first, so a test can press at another place than the last move.
void press(QWidget *w, int x, Qt::MouseButton button = Qt::LeftButton) {
    const QPoint at(x, 7);
    QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The label's text with the pointer at x.
QString labelAt(TimeAxisSliderWidget &s, int x) {
    move(&s, x);
    return s.hoverLabel()->text();
}

}  // namespace

class TestSlider : public QObject {
    Q_OBJECT
private slots:
    void ranges_data() {
        QTest::addColumn<QTime>("start");
        QTest::addColumn<QTime>("end");
        QTest::addColumn<int>("maximum");
        QTest::newRow("30 s") << QTime(10, 0) << QTime(10, 0, 30) << 30;
        // An end before the start counts as the next day: 15 s up to midnight and 15 s after it
        // make 30.
        QTest::newRow("across midnight") << QTime(23, 59, 45) << QTime(0, 0, 15) << 30;
        // The maximum is the distance between the two times in seconds: 23 * 3600 + 59 * 60 + 59 =
        // 86399.
        QTest::newRow("whole day") << QTime(0, 0) << QTime(23, 59, 59) << 86399;
    }
    void ranges() {
        QFETCH(QTime, start);
        QFETCH(QTime, end);
        QFETCH(int, maximum);
        TimeAxisSliderWidget s;
        s.resize(600, 14);
        s.setTimeRange(start, end);
        QCOMPARE(s.getMinimum(), 0);
        QCOMPARE(s.getMaximum(), maximum);
        QSignalSpy changed(&s, &TimeAxisSliderWidget::sendValueChange);
        // A value past the end is bounded before it is sent: 45 becomes 30 in the first row. The
        // knob's centre then lies on the right edge, at 600, while at value 0 it stays 7 px inside
        // the left one.
        s.setValue(maximum + 15);
        QCOMPARE(changed.last().at(0).toInt(), maximum);
        QCOMPARE(s.knobCentre(), 600);
        s.setValue(-5);
        QCOMPARE(changed.last().at(0).toInt(), 0);
        QCOMPARE(s.knobCentre(), 7);
    }

    void labels() {
        TimeAxisSliderWidget s;
        s.resize(600, 14);
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        enter(&s);
        QVERIFY(s.hoverLabel()->isVisible());
        s.setTimeRange(QTime(23, 59, 45), QTime(0, 0, 15));
        // x = 300 is half of 600 px, so 15 of the 30 seconds: 23:59:45 + 15 s wraps to 00:00:00.
        QCOMPARE(labelAt(s, 300), QString("00:00:00"));
        QSignalSpy changed(&s, &TimeAxisSliderWidget::sendValueChange);
        // A time is turned into seconds from the start, across midnight: 00:00:05 is 15 + 5 = 20,
        // and 23:59:50 is 5.
        s.setValue(QTime(0, 0, 5));
        QCOMPARE(changed.last().at(0).toInt(), 20);
        s.setValue(QTime(23, 59, 50));
        QCOMPARE(changed.last().at(0).toInt(), 5);

        s.setTimeRange(QTime(0, 0), QTime(23, 59, 59));
        QCOMPARE(labelAt(s, 0), QString("00:00:00"));
        // 599 * 86399 / 600 gives 86255 whole seconds, which is 23:57:35. The last pixel therefore
        // doesn't reach the end of the day.
        QCOMPARE(labelAt(s, 599), QString("23:57:35"));
        // Centred over the pointer, 4 px above the top edge.
        QCOMPARE(s.hoverLabel()->pos(), s.mapToGlobal(QPoint(599 - 28, -14 - 4)));
        // A range without length has no time to show, so the label's text is empty.
        s.setRange(5, 5);
        QCOMPARE(labelAt(s, 300), QString());
        leave(&s);
        QVERIFY(!s.hoverLabel()->isVisible());
        enter(&s);
        QVERIFY(s.hoverLabel()->isVisible());
        // The label is placed in global coordinates as a window of its own, so hiding the slider
        // has to hide it too.
        s.hide();
        QVERIFY(!s.hoverLabel()->isVisible());
    }

    void presses() {
        TimeAxisSliderWidget s;
        s.resize(600, 14);
        s.setRange(0, 100);
        QSignalSpy changed(&s, &TimeAxisSliderWidget::sendValueChange);
        QSignalSpy action(&s, &TimeAxisSliderWidget::sendValueAction);
        // Both signals write into one list, since two separate spies could not tell which signal
        // came first.
        QStringList order;
        connect(&s, &TimeAxisSliderWidget::sendValueChange, this, [&] { order << "change"; });
        connect(&s, &TimeAxisSliderWidget::sendValueAction, this, [&] { order << "action"; });
        enter(&s);
        move(&s, 150);
        // The move to 150 gives 150 * 100 / 600 = 25; the press's own 400 would have given 66.
        press(&s, 400);  // the last move's position counts
        QCOMPARE(order, (QStringList{"change", "action"}));
        QCOMPARE(changed.last().at(0).toInt(), 25);
        QCOMPARE(action.last().at(0).toInt(), 25);
        QCOMPARE(s.getValue(), 25);

        // A tap right after entering, without a move: the press's own position.
        leave(&s);
        enter(&s);
        // 300 * 100 / 600 = 50. A position kept from before the leave would give 25 again.
        press(&s, 300);
        QCOMPARE(action.last().at(0).toInt(), 50);
        QCOMPARE(s.getValue(), 50);

        action.clear();
        press(&s, 100, Qt::RightButton);
        QCOMPARE(action.count(), 0);
    }

    void zeroWidth() {
        TimeAxisSliderWidget s;
        s.resize(600, 14);
        s.setRange(0, 100);
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        enter(&s);
        move(&s, 300);
        // No start time was set, so the label counts from midnight: value 50 is 00:00:50.
        QCOMPARE(s.hoverLabel()->text(), QString("00:00:50"));
        QSignalSpy action(&s, &TimeAxisSliderWidget::sendValueAction);
        s.resize(0, 14);
        // The window system may apply the new size of a shown window later, so the pending resize
        // is delivered and the width is then polled.
        QCoreApplication::sendPostedEvents(&s, QEvent::Resize);
        QTRY_COMPARE(s.width(), 0);
        // No move was sent since the label read 00:00:50, so the resize alone has to empty it.
        QCOMPARE(s.hoverLabel()->text(), QString());
        press(&s, 0);
        // Without a width a position can't be turned into a value, so the press sends no action
        // and the value stays at 0.
        QCOMPARE(action.count(), 0);
        QCOMPARE(s.getValue(), 0);
        s.grab();  // paints at no width
    }

    void pixels() {
        TimeAxisSliderWidget s;
        s.resize(600, 14);
        s.setRange(0, 100);
        s.setValue(50);
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        kittest::shot(&s, "half");
        QImage img = kittest::image(&s);
        const QColor blue("#5A80E5"), rest("#F2F2F2");
        // Value 50 of 100 puts the knob at x = 300, so 150 lies on the played part and 450 on the
        // rest.
        QVERIFY(kittest::near(kittest::at(img, 150, 7), blue));
        QVERIFY(kittest::near(kittest::at(img, 450, 7), rest));
        QVERIFY(kittest::near(kittest::at(img, 300, 1), blue));     // the ring's top
        QVERIFY(kittest::near(kittest::at(img, 300, 7), rest));     // the knob's inside
        QCOMPARE(kittest::at(img, 450, 0.5).alpha(), 0);            // above the bar, beside the knob

        enter(&s);
        move(&s, 450);
        kittest::shot(&s, "hovered");
        img = kittest::image(&s);
        const QColor marker = kittest::at(img, 450, 7);
        // The same spot had the rest colour before the hover. Its lightness is 242, so the marker
        // must be darker than 232.
        QVERIFY(marker.lightness() < rest.lightness() - 10);
        // The label's own pixels, rendered (a translucent window shows black on a server without compositor).
        QImage label(s.hoverLabel()->size() * img.devicePixelRatio(), QImage::Format_ARGB32);
        label.setDevicePixelRatio(img.devicePixelRatio());
        // A new QImage has undefined pixels, and stray ones could pass for the white text.
        label.fill(Qt::transparent);
        s.hoverLabel()->render(&label);
        // Its text is white.
        bool white = false;
        // Both loops stop at the first match; going on would overwrite the result with that of a
        // later pixel.
        for (int y = 0; y < label.height() && !white; ++y)
            for (int x = 0; x < label.width() && !white; ++x)
                white = kittest::near(label.pixelColor(x, y), QColor("#FFFFFF"), 30);
        QVERIFY(white);
        // 450 * 100 / 600 = 75 seconds, or 00:01:15.
        QCOMPARE(s.hoverLabel()->text(), QString("00:01:15"));
    }
};

ORV_KIT_TEST_MAIN(TestSlider)
#include "tst_slider.moc"
