// The tour-pane picker: the split-layout rule the live wall shares, the cards it lays out by it, the choice that never
// survives a rebuild, and its look.
#include <QGridLayout>
#include <QPushButton>

#include "Utils/SplitLayout.h"
#include "Widget/VideoTour/TourWindowCardWidget.h"
#include "Widget/VideoTour/TourWindowSelectionWidget.h"
#include "orvtest.h"

// Needed for a list of cells to be used as a test data column and fetched again. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(SplitLayout::Cell)

namespace {
using Cell = SplitLayout::Cell;
// Cells are compared as text, so a failure prints readable positions. The large pane of the 8
// split reads "(0,0 3x3)": row, column, then row span and column span.
QString show(const Cell &c) {
    return QString("(%1,%2 %3x%4)").arg(c.row).arg(c.column).arg(c.rowSpan).arg(c.columnSpan);
}
QString show(const QList<Cell> &cells) {
    QStringList out;
    for (const Cell &c : cells) out << show(c);
    return out.join(' ');
}
// Fills row by row: with side 2, pane 3 gets row 3 / 2 = 1 and column 3 % 2 = 1.
QList<Cell> square(int side) {
    QList<Cell> out;
    for (int i = 0; i < side * side; ++i) out << Cell{i / side, i % side, 1, 1};
    return out;
}
// Finds a card by its "index" property, so the tests don't depend on the order of the child
// objects. Returns null for a pane that the current split doesn't have.
TourWindowCardWidget *card(TourWindowSelectionWidget &w, int index) {
    for (auto *c : w.findChildren<TourWindowCardWidget *>())
        if (c->property("index").toInt() == index) return c;
    return nullptr;
}
}  // namespace

class TestTourWindow : public QObject {
    Q_OBJECT
private slots:
    void splitLayoutCells_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<Cell>>("cells");
        QTest::newRow("1") << 1 << square(1);
        QTest::newRow("4") << 4 << square(2);
        // Eight panes use a 4 by 4 grid. Pane 0 takes 3 by 3 cells and the other seven go down the
        // right column and then leftwards along the bottom, so pane 4 is in the corner (3,3) and
        // pane 7 at (3,0).
        QTest::newRow("8") << 8 << QList<Cell>{{0, 0, 3, 3}, {0, 3, 1, 1}, {1, 3, 1, 1}, {2, 3, 1, 1},
                                               {3, 3, 1, 1}, {3, 2, 1, 1}, {3, 1, 1, 1}, {3, 0, 1, 1}};
        QTest::newRow("9") << 9 << square(3);
        QTest::newRow("16") << 16 << square(4);
        QTest::newRow("25") << 25 << square(5);
    }
    void splitLayoutCells() {
        QFETCH(int, count);
        QFETCH(QList<Cell>, cells);
        QList<Cell> got;
        for (int i = 0; i < count; ++i) got << SplitLayout::cell(i, count);
        QCOMPARE(show(got), show(cells));
    }

    // The cards sit where the rule puts them; a rebuild, even to the same count, leaves only pane 0 checked.
    void cardsFollowTheRuleAndRebuildsResetTheChoice() {
        TourWindowSelectionWidget w;
        w.resize(314, 184);
        // Zero panes is a valid state with no cards and no choice. Pane 0 is checked only once
        // there is a card for it.
        w.setSplitNum(0);
        QCOMPARE(w.gridLayout()->count(), 0);
        QVERIFY(w.getSelectedIndexList().isEmpty());
        w.setSplitNum(1);
        QCOMPARE(w.getSelectedIndexList(), QList<int>{0});
        // The counts go down as well as up. The children are counted right after each change, so
        // the old cards have to be gone at once and not at some later turn of the event loop.
        for (int n : {8, 4, 9, 16, 25}) {
            w.setSplitNum(n);
            QCOMPARE(w.findChildren<TourWindowCardWidget *>().size(), n);
            QCOMPARE(w.gridLayout()->count(), n);
            for (int i = 0; i < n; ++i) {
                int row, column, rowSpan, columnSpan;
                w.gridLayout()->getItemPosition(w.gridLayout()->indexOf(card(w, i)), &row, &column, &rowSpan,
                                                &columnSpan);
                QCOMPARE(show(Cell{row, column, rowSpan, columnSpan}), show(SplitLayout::cell(i, n)));
            }
            QCOMPARE(w.getSelectedIndexList(), QList<int>{0});
        }
        w.setSplitNum(8);
        QTest::mouseClick(card(w, 5), Qt::LeftButton);
        QTest::mouseClick(card(w, 2), Qt::LeftButton);
        QTest::mouseClick(card(w, 0), Qt::LeftButton);  // every card may be unchecked
        // The indexes come back in ascending order although pane 5 was clicked before pane 2.
        QCOMPARE(w.getSelectedIndexList(), (QList<int>{2, 5}));
        w.setSplitNum(8);
        QCOMPARE(w.getSelectedIndexList(), QList<int>{0});
    }

    // At the tour dialog's 314 by 184: 1-px #BBBBBB lines between white free cards and #D9D9D9 chosen ones.
    void looksLikeTheWallInMiniature() {
        for (int n : {1, 8, 25}) {
            TourWindowSelectionWidget w;
            w.setFixedSize(314, 184);
            w.setSplitNum(n);
            // Pane 0 is checked from the start, so this gives a second chosen card away from the
            // first.
            if (n == 8) card(w, 3)->setChecked(true);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            const QImage image = w.grab().toImage();
            orvtest::shot(&w, QString("panes_%1").arg(n));
            const QRect first = card(w, 0)->geometry();
            QCOMPARE(image.pixelColor(first.center()), QColor("#D9D9D9"));
            // A single pane has no neighbour, so there is no card 1 and no line to measure.
            if (n == 1) continue;
            const QRect second = card(w, 1)->geometry();
            // QRect::right() is the last column inside the rectangle, so one more has to be taken
            // off to get the width of the gap.
            QCOMPARE(second.left() - first.right() - 1, 1);  // one pixel of frame between neighbours
            // The height comes from the second card because the first spans three rows in the 8
            // split. At that height the pixel lies between the two cards in both layouts.
            QCOMPARE(image.pixelColor(first.right() + 1, second.center().y()), QColor("#BBBBBB"));
            QCOMPARE(image.pixelColor(second.center()), QColor("#FFFFFF"));
            if (n == 8) QCOMPARE(image.pixelColor(card(w, 3)->geometry().center()), QColor("#D9D9D9"));
        }
    }
};

ORV_QTEST_MAIN(TestTourWindow)
#include "tst_tourwindow.moc"
