// The pan-tilt pad: its regions at the panel's size, which region a point hits, what press and release report, and
// the colours it paints.
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

#include "../kittest.h"
#include "Widget/PresetPoint/PTZButton.h"

namespace {
// Delivers the event synchronously, so its effect can be checked on the next line. The held
// buttons follow Qt's rule of giving the state after the event: a press includes its own button, a
// release no longer does.
void send(QWidget *w, QEvent::Type type, const QPoint &pos, Qt::MouseButton button = Qt::NoButton) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}
void moveTo(QWidget *w, const QPoint &pos) { send(w, QEvent::MouseMove, pos); }
void press(QWidget *w, const QPoint &pos) { send(w, QEvent::MouseButtonPress, pos, Qt::LeftButton); }
void release(QWidget *w, const QPoint &pos) { send(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton); }

// Pixels in the logical box that are none of the pad's own fills.
int markedPixels(const QImage &img, const QRect &box) {
    // Both fills are matched with a tolerance of 2. The pressed fill #F3F8FF and the white corners
    // are not among them and would count as marks, so callers need a box inside the disc with
    // nothing pressed.
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = kittest::at(img, x, y);
            if (!kittest::near(c, QColor("#EAF2FE"), 2) && !kittest::near(c, QColor("#DAE2EE"), 2)) ++n;
        }
    return n;
}
}  // namespace

class TestPtzButton : public QObject {
    Q_OBJECT
private:
    PTZButton *m_pad = nullptr;

private slots:
    // Each test, and each data row, gets a new pad, so hover and pressed state start afresh.
    void init() {
        m_pad = new PTZButton;
        // Three cells of 66 px and a margin of 2 px on either side give 202. The expected
        // rectangles and points below hold for this size only.
        m_pad->setFixedSize(202, 202);
        m_pad->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pad));
    }
    void cleanup() { delete m_pad; }

    void regionsAtThePanelSize() {
        const QList<PTZButton::Region> regions = m_pad->regions();
        QCOMPARE(regions.size(), 10);
        for (int i = 0; i < 9; ++i) {
            // Ids run row by row from the top left, so id 5 is the right cell of the middle row,
            // at x 134 and y 68.
            QCOMPARE(regions[i].id, i);
            QCOMPARE(regions[i].rect, QRect(2 + (i % 3) * 66, 2 + (i / 3) * 66, 66, 66));
        }
        QCOMPARE(regions[9].id, 9);
        // The circle covers 54 to 146 on both axes and so reaches over the middle cell, which
        // covers 68 to 133, into its neighbours. Points in that overlap belong to the circle.
        QCOMPARE(regions[9].rect, QRect(54, 54, 93, 93));
    }

    void hitRegions_data() {
        // The first point puts the hover on a different region, so the expected value has to come
        // from the second move. The margin row is the exception, because there the old value is
        // meant to stay.
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<int>("hover");
        QTest::newRow("centre cell is the circle") << QPoint(101, 20) << QPoint(101, 101) << 9;
        // (70, 70) lies about 44 px from the centre and the circle's radius is about 46, so even
        // the corner of the middle cell counts as the circle.
        QTest::newRow("centre cell's corner") << QPoint(101, 20) << QPoint(70, 70) << 9;
        QTest::newRow("top cell outside the circle") << QPoint(101, 101) << QPoint(101, 20) << 1;
        // x 140 is in the right cell, which starts at 134, but only 39 px from the centre, so the
        // circle wins.
        QTest::newRow("right cell inside the circle") << QPoint(101, 20) << QPoint(140, 101) << 9;
        QTest::newRow("bottom-right cell") << QPoint(101, 101) << QPoint(160, 160) << 8;
        QTest::newRow("white corner") << QPoint(101, 101) << QPoint(3, 3) << -1;
        // The right cell ends at x 199. A point at 200 is in no region yet still on the disc, and
        // the hover from (170, 101) stays at 5.
        QTest::newRow("margin strip keeps the last") << QPoint(170, 101) << QPoint(200, 101) << 5;
    }
    void hitRegions() {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(int, hover);
        moveTo(m_pad, from);
        moveTo(m_pad, to);
        QCOMPARE(m_pad->hoverRegion(), hover);
    }

    void pressAndRelease() {
        QSignalSpy pressed(m_pad, &PTZButton::sendPressed);
        QSignalSpy released(m_pad, &PTZButton::sendReleased);
        moveTo(m_pad, QPoint(101, 101));
        press(m_pad, QPoint(101, 101));
        QCOMPARE(pressed.size(), 1);
        QCOMPARE(pressed.at(0).at(0).toInt(), 9);
        QCOMPARE(m_pad->pressedRegion(), 9);
        release(m_pad, QPoint(101, 101));
        // The release reports the region that was pressed and only then resets it to -1.
        QCOMPARE(released.at(0).at(0).toInt(), 9);
        QCOMPARE(m_pad->pressedRegion(), -1);

        // Outside the disc: no press, and the release reports -1.
        moveTo(m_pad, QPoint(3, 3));
        press(m_pad, QPoint(3, 3));
        QCOMPARE(pressed.size(), 1);
        release(m_pad, QPoint(3, 3));
        QCOMPARE(released.size(), 2);
        QCOMPARE(released.at(1).at(0).toInt(), -1);

        // Leaving the widget forgets the hover.
        moveTo(m_pad, QPoint(101, 20));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(m_pad, &leave);
        QCOMPARE(m_pad->hoverRegion(), -1);
    }

    void paintedColours() {
        // Pressed wins over hover, in the top cell; the other cells idle; the corners white.
        moveTo(m_pad, QPoint(80, 12));
        press(m_pad, QPoint(80, 12));
        QImage img = kittest::image(m_pad);
        QVERIFY(kittest::near(kittest::at(img, 80, 12), QColor("#F3F8FF"), 1));
        QVERIFY(kittest::near(kittest::at(img, 80, 190), QColor("#EAF2FE"), 1));
        QVERIFY(kittest::near(kittest::at(img, 3, 3), QColor("#FFFFFF"), 1));
        QVERIFY(kittest::near(kittest::at(img, 198, 198), QColor("#FFFFFF"), 1));
        kittest::shot(m_pad, "pressed");
        release(m_pad, QPoint(80, 12));
        // The earlier image is a snapshot, so the pad is rendered again. The pointer has not moved
        // since the release, and the cell now shows the hover colour.
        img = kittest::image(m_pad);
        QVERIFY(kittest::near(kittest::at(img, 80, 12), QColor("#DAE2EE"), 1));
        kittest::shot(m_pad, "hover");

        // The four arrows are drawn 75 px from the centre; the diagonals have no mark.
        moveTo(m_pad, QPoint(3, 3));
        img = kittest::image(m_pad);
        // 202 * 3 * 0.125 is 75.75, cut to 75, so the right arrow is looked for around (176, 101).
        const int r = int(202 * 3 * 0.125);
        for (const QPoint &at : {QPoint(101 + r, 101), QPoint(101, 101 - r), QPoint(101 - r, 101), QPoint(101, 101 + r)})
            QVERIFY2(markedPixels(img, QRect(at - QPoint(6, 6), QSize(12, 12))) > 10, qPrintable(QString::number(at.x())));
        // The same distance along a diagonal is 53 px on each axis, for example (154, 48). The box
        // around it lies wholly on the disc, so even one marked pixel would be a drawing.
        const int d = int(0.70710679 * r);
        for (const QPoint &at : {QPoint(101 + d, 101 - d), QPoint(101 - d, 101 - d), QPoint(101 - d, 101 + d),
                                 QPoint(101 + d, 101 + d)})
            QCOMPARE(markedPixels(img, QRect(at - QPoint(6, 6), QSize(12, 12))), 0);
    }
};

ORV_KIT_TEST_MAIN(TestPtzButton)
#include "tst_ptzbutton.moc"
