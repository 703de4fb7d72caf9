// The frameless window base: the hit test, the window's own edge resizing (as without a window manager), the modal
// shade, the maximised look and the drawn shadow.
#include <QDialog>
#include <QWindow>

#include "Widget/IconButton.h"
#include "Window/BaseWindow.h"
#include "orvtest.h"

// Checks a frameless window that finds its own edges, moves and resizes itself and paints its own
// shadow. The static hit test is called with plain sizes and points; the other tests build an
// 800x600 window, feed it mouse or window events or render it, and read back geometry, cursor,
// margin or pixel alpha. Tests that send events first wait until the window is exposed. The one
// thing the tests share is the static system-move switch, turned off before the first of them.
class TestBaseWindow : public QObject {
    Q_OBJECT
private slots:
    // The switch is static, so one call covers the windows of all tests. The resize and title
    // tests rely on the window working out drags from the mouse events it receives.
    void initTestCase() { BaseWindow::setSystemMoveAllowed(false); }

    // The codes follow Win32's WM_NCHITTEST: 10 left, 11 right, 12 top, 15 bottom, 13, 14, 16 and
    // 17 the corners, 1 the client area. The rows pin the limits: x = 3 is the left edge and 4 is
    // client, 796 (800 - 4) is the right edge and 795 is client. Corners reach deeper than edges:
    // (5, 5) is still top-left, (6, 6) is client.
    void hitTest_data() {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("code");
        const struct {
            int x, y, code;
        } rows[] = {{0, 0, 13},   {799, 0, 14},   {0, 599, 16},  {799, 599, 17}, {5, 5, 13},    {6, 6, 1},
                    {0, 300, 10}, {799, 300, 11}, {400, 0, 12},  {400, 599, 15}, {400, 300, 1}, {3, 300, 10},
                    {4, 300, 1},  {796, 300, 11}, {795, 300, 1}, {400, 3, 12},   {400, 4, 1}};
        for (const auto &r : rows)
            QTest::newRow(qPrintable(QString("%1,%2").arg(r.x).arg(r.y))) << QPoint(r.x, r.y) << r.code;
    }
    void hitTest() {
        QFETCH(QPoint, point);
        QFETCH(int, code);
        QCOMPARE(BaseWindow::hitTest(QSize(800, 600), point, false), code);
        QCOMPARE(BaseWindow::hitTest(QSize(800, 600), point, true), 1);  // maximised: client everywhere
    }

    // The side opposite the dragged edge stays put. Top-left by (-10, -20) moves that corner to
    // (90, 80), so the size grows to 810x620. A delta across the edge's direction has no effect,
    // like the 30 sideways in the top row.
    void edgeResize_data() {
        QTest::addColumn<QPoint>("press");  // local, on the 4-pixel margin
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<QRect>("expected");  // from (100, 100, 800, 600)
        QTest::newRow("1 top-left") << QPoint(1, 1) << QPoint(-10, -20) << QRect(90, 80, 810, 620);
        QTest::newRow("2 top") << QPoint(400, 1) << QPoint(30, -20) << QRect(100, 80, 800, 620);
        QTest::newRow("3 top-right") << QPoint(798, 1) << QPoint(10, 20) << QRect(100, 120, 810, 580);
        QTest::newRow("4 right") << QPoint(798, 300) << QPoint(40, 50) << QRect(100, 100, 840, 600);
        QTest::newRow("5 bottom-right") << QPoint(798, 598) << QPoint(50, 30) << QRect(100, 100, 850, 630);
        QTest::newRow("6 bottom") << QPoint(400, 598) << QPoint(50, 30) << QRect(100, 100, 800, 630);
        QTest::newRow("7 bottom-left") << QPoint(1, 598) << QPoint(20, 30) << QRect(120, 100, 780, 630);
        QTest::newRow("8 left") << QPoint(1, 300) << QPoint(-25, 9) << QRect(75, 100, 825, 600);
        // The left edge would land at 600 with the right side at 900, leaving a width of 300 under
        // the minimum of 600. The starting rectangle is expected, so the drag is refused and not
        // clamped to the minimum width.
        QTest::newRow("left past the minimum") << QPoint(1, 300) << QPoint(500, 0) << QRect(100, 100, 800, 600);
    }
    void edgeResize() {
        QFETCH(QPoint, press);
        QFETCH(QPoint, delta);
        QFETCH(QRect, expected);
        BaseWindow window;
        window.setMinimumSize(600, 400);
        window.setGeometry(100, 100, 800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect start = window.geometry();
        const QPoint from = window.mapToGlobal(press);
        QMouseEvent down(QEvent::MouseButtonPress, press, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &down);
        QVERIFY(window.resizeEdge() != 0);
        // The edge follows the mouse by the delta, measured from where it was pressed.
        QPoint to = from + delta;
        // The press lies a pixel or two inside the window, but the edge lands where the mouse is.
        // Coordinates the edge follows are therefore rebuilt from the edge itself: with from +
        // delta the top-left row would end at x = 91, not 90. The other coordinate keeps from +
        // delta.
        const int edge = window.resizeEdge();
        // QRect::right() is left + width - 1, here 899, hence the + 1: a delta of 40 puts the
        // mouse at 940 and gives a width of 840. The bottom works the same way.
        if (edge == BaseWindow::Right || edge == BaseWindow::TopRight || edge == BaseWindow::BottomRight)
            to.rx() = start.right() + 1 + delta.x();
        if (edge == BaseWindow::Bottom || edge == BaseWindow::BottomLeft || edge == BaseWindow::BottomRight)
            to.ry() = start.bottom() + 1 + delta.y();
        if (edge == BaseWindow::Left || edge == BaseWindow::TopLeft || edge == BaseWindow::BottomLeft)
            to.rx() = start.left() + delta.x();
        if (edge == BaseWindow::Top || edge == BaseWindow::TopLeft || edge == BaseWindow::TopRight)
            to.ry() = start.top() + delta.y();
        // A move has no button of its own; the held left button is passed in the buttons argument.
        QMouseEvent move(QEvent::MouseMove, window.mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &move);
        QMouseEvent up(QEvent::MouseButtonRelease, window.mapFromGlobal(to), to, Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(&window, &up);
        QCOMPARE(window.geometry(), expected);
        QCOMPARE(window.resizeEdge(), 0);
    }

    void titleDragMovesWithoutWindowManager() {
        BaseWindow window;
        window.setGeometry(100, 100, 800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A point in the title, left of its middle. It must hit as client (1), or the press would
        // start an edge resize instead of a move.
        const QPoint local = window.titleWidget()->mapTo(&window, QPoint(window.titleWidget()->width() / 2 - 60, 40));
        QCOMPARE(window.hitTest(local), 1);
        QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, local);
        QMouseEvent move(QEvent::MouseMove, local + QPoint(100, 60), window.mapToGlobal(local) + QPoint(100, 60),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &move);
        // The start (100, 100) plus the mouse's way of (100, 60).
        QCOMPARE(window.pos(), QPoint(200, 160));
    }

    // Hovering: the edge's resize cursor shows on the margin only. The content's widgets keep plain moves to
    // themselves, so moving on into them must bring the arrow back there, or the resize cursor stays over the whole
    // content (and a real press there clicks, it never resizes).
    void hoverCursorStaysOnTheMargin() {
        BaseWindow window;
        window.setGeometry(100, 100, 800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Moves go through the native window handle so that Qt picks the widget under the mouse;
        // events sent straight to the window would bypass its children.
        QWindow *handle = window.windowHandle();
        const struct {
            QPoint margin;
            Qt::CursorShape shape;
            QPoint inside;
        } rows[] = {{{1, 300}, Qt::SizeHorCursor, {40, 300}},
                    {{798, 598}, Qt::SizeFDiagCursor, {760, 560}},
                    {{400, 1}, Qt::SizeVerCursor, {400, 40}}};
        for (const auto &r : rows) {
            QTest::mouseMove(handle, r.margin);
            QTRY_COMPARE(window.cursor().shape(), r.shape);
            QTest::mouseMove(handle, r.inside);
            // The arrow is looked for on the child under the mouse, since that widget's cursor is
            // the one shown there. No button is pressed, so no resize edge may be set.
            QWidget *under = window.childAt(r.inside);
            QVERIFY(under);
            QTRY_COMPARE(under->cursor().shape(), Qt::ArrowCursor);
            QCOMPARE(window.resizeEdge(), 0);
        }
    }

    void modalShadeAndMaximisedLook() {
        BaseWindow window;
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.modalShade()->isHidden());
        // Qt sends this event to a window when a modal one blocks it. Sending it by hand tests the
        // shade without opening a dialog.
        QEvent blocked(QEvent::WindowBlocked);
        QApplication::sendEvent(&window, &blocked);
        QVERIFY(window.modalShade()->isVisible());
        // The shade covers the content but not the shadow margin: 800 - 2 * 4 by 600 - 2 * 4,
        // starting at (4, 4).
        QCOMPARE(window.modalShade()->geometry(), QRect(4, 4, 792, 592));
        orvtest::shot(&window, "blocked");
        QEvent unblocked(QEvent::WindowUnblocked);
        QApplication::sendEvent(&window, &unblocked);
        QVERIFY(window.modalShade()->isHidden());
        QCOMPARE(window.maxIconName(), QString("title_maximize"));
        QCOMPARE(window.contentMargin(), 4);
        // The change of state may arrive later through the event loop, so the icon is polled first
        // and the margin read after it.
        window.showMaximized();
        QTRY_COMPARE(window.maxIconName(), QString("title_normal"));
        QCOMPARE(window.contentMargin(), 0);
        QCOMPARE(window.hitTest(QPoint(0, 0)), 1);
        orvtest::shot(&window, "maximised");
        window.showNormal();
        QTRY_COMPARE(window.contentMargin(), 4);
        orvtest::shot(&window, "normal");
    }

    void shadowRings() {
        BaseWindow window;
        window.resize(800, 600);
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        // Starting from full transparency, the alpha read back is what the window itself painted.
        image.fill(Qt::transparent);
        // The window's own painting only: the children cover the inner rings.
        window.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        const int expected[] = {150, 90, 65, 46};
        for (int k = 0; k < 4; ++k) {
            // The insets run 6, 5, 4, 3 from the inside out, with alpha falling from 150 to 46.
            // Each ring is sampled halfway along the left and top sides, away from the corners.
            const int inset = 4 + 2 - k;
            QCOMPARE(qAlpha(image.pixel(inset, 300)), expected[k]);
            QCOMPARE(qAlpha(image.pixel(400, inset)), expected[k]);
        }
        QCOMPARE(qAlpha(image.pixel(1, 300)), 0);
    }
};

ORV_QTEST_MAIN(TestBaseWindow)
#include "tst_basewindow.moc"
