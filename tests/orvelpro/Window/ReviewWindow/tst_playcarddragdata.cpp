// The live pane's drag payload: its bytes, the refusals of the checked reader (other programs, damaged, padded or
// out-of-wall payloads) and the drag picture.
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>

#include "Window/ReviewWindow/PlayCardDragData.h"
#include "orvtest.h"

class TestPlayCardDragData : public QObject {
    Q_OBJECT
private slots:
    void payloadIsFourBytesBigEndian() {
        QCOMPARE(PlayCardDragData::encode(7), QByteArray("\x00\x00\x00\x07", 4));
        QCOMPARE(PlayCardDragData::encode(258), QByteArray("\x00\x00\x01\x02", 4));
        QScopedPointer<QMimeData> mime(PlayCardDragData::mime(3));
        QCOMPARE(mime->formats(), QStringList{"application/x-viewdata"});
    }

    void decodeChecksBytesAndRange_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("panes");
        QTest::addColumn<int>("index");
        QTest::newRow("first") << PlayCardDragData::encode(0) << 9 << 0;
        QTest::newRow("last") << PlayCardDragData::encode(8) << 9 << 8;
        QTest::newRow("minus one") << PlayCardDragData::encode(-1) << 9 << -1;
        QTest::newRow("past the wall") << PlayCardDragData::encode(9) << 9 << -1;
        QTest::newRow("truncated") << QByteArray("\x00\x00\x01", 3) << 9 << -1;
        QTest::newRow("empty") << QByteArray() << 9 << -1;
        QTest::newRow("padded") << PlayCardDragData::encode(1) + QByteArray(1, '\0') << 9 << -1;
    }
    void decodeChecksBytesAndRange() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, panes);
        QFETCH(int, index);
        QCOMPARE(PlayCardDragData::decode(bytes, panes), index);
    }

    // A drop with no source in this process (another program's) is refused whatever it carries.
    void readTakesOnlyOurOwnDrops() {
        QWidget source;
        QMimeData ours;
        ours.setData(PlayCardDragData::mimeType(), PlayCardDragData::encode(2));
        QMimeData other;
        other.setData("application/x-itemdata", PlayCardDragData::encode(2));
        const auto drop = [](QMimeData *mime) {
            return QDropEvent(QPointF(1, 1), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        };
        QDropEvent foreign = drop(&ours);
        QCOMPARE(PlayCardDragData::read(&foreign, 4), -1);
        QCOMPARE(PlayCardDragData::read(nullptr, 4), -1);
        // QDropEvent::source() is the drag's source widget only during a real drag; the offscreen platform never
        // starts one, so the in-process case is covered by the wall's drops through the drag hook.
        Q_UNUSED(source);
        QDropEvent wrongType = drop(&other);
        QCOMPARE(PlayCardDragData::read(&wrongType, 4), -1);
    }

    // Wider than the limit: scaled to the limit's width, height truncated; drawn at alpha 200.
    void dragPictureIsScaledAndTranslucent() {
        QPixmap pane(640, 361);
        pane.fill(Qt::red);
        const QPixmap drag = PlayCardDragData::dragPicture(pane, 280);
        QCOMPARE(drag.size(), QSize(280, 157));
        const QColor centre = drag.toImage().pixelColor(140, 78);
        QVERIFY2(qAbs(centre.alpha() - 200) <= 1, qPrintable(QString::number(centre.alpha())));
        QPixmap small(200, 100);
        small.fill(Qt::blue);
        QCOMPARE(PlayCardDragData::dragPicture(small, 280).size(), QSize(200, 100));
        QCOMPARE(PlayCardDragData::dragPicture(pane, 500).size(), QSize(500, 282));
    }
};

QTEST_MAIN(TestPlayCardDragData)
#include "tst_playcarddragdata.moc"
