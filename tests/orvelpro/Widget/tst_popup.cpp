// The popup base the pickers open: where execBelow places it against the available screen area, the size clamp,
// the content widget's ownership and the modal run ended by hide or Escape.
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "Dialog/BasePopup.h"
#include "kittest.h"

class TestPopup : public QObject {
    Q_OBJECT
private slots:
    // The popup goes 4 px under the anchor when it fits: 100 + 36 + 4 = 140 in the first row.
    void placement_data() {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QPoint>("pos");
        // Available area (0, 0, 1920, 1040), popup 200 x 300.
        QTest::newRow("below") << QRect(100, 100, 150, 36) << QPoint(100, 140);
        // Below, the popup would end at 940 + 300 = 1240, past 1040, so it goes above without a
        // gap: 900 - 300 = 600.
        QTest::newRow("above, touching") << QRect(100, 900, 150, 36) << QPoint(100, 600);
        // Neither side has room, so the popup ends 4 px above the bottom: 1040 - 300 - 4 = 736.
        QTest::newRow("pinned to the bottom") << QRect(100, 200, 150, 900) << QPoint(100, 736);
        // 1850 + 200 passes the right edge, so x becomes 1920 - 200 = 1720.
        QTest::newRow("shifted left") << QRect(1850, 100, 60, 36) << QPoint(1720, 140);
        // The anchor's corner is raised before the offset is added: 0 + 36 + 4 = 40, not -20 + 40
        // = 20.
        QTest::newRow("negative raised to 0") << QRect(-50, -20, 60, 36) << QPoint(0, 40);
    }
    void placement() {
        QFETCH(QRect, anchor);
        QFETCH(QPoint, pos);
        QCOMPARE(BasePopup::placeBelow(anchor, QSize(200, 300), QRect(0, 0, 1920, 1040)), pos);
    }

    void sizeClamp() {
        BasePopup p;
        p.setPopupSize(4000, 4000);
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(p.size(), QSize(avail.width() - 20, avail.height() - 20));
    }

    void modalRun() {
        QWidget anchor;
        anchor.resize(100, 30);
        anchor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anchor));
        BasePopup p(&anchor);
        QPointer<QWidget> content = new QWidget;
        content->setFixedSize(120, 80);
        p.setContentWidget(content);
        // execBelow() blocks until the popup closes, so the closing step is queued first and runs
        // inside the modal loop.
        QTimer::singleShot(0, &p, [&] { p.hide(); });
        QCOMPARE(p.execBelow(&anchor), 0);
        QTimer::singleShot(0, &p, [&] { QTest::keyClick(&p, Qt::Key_Escape); });
        QCOMPARE(p.execBelow(&anchor), 0);
        QTimer::singleShot(0, &p, [&] { p.onOkBtnClicked(); });
        QCOMPARE(p.execBelow(&anchor), 1);
        QVERIFY(!content.isNull());
        // The content now sits inside the popup and is deleted with it; three runs have not
        // destroyed it.
        QCOMPARE(content->window(), &p);
    }
};

ORV_KIT_TEST_MAIN(TestPopup)
#include "tst_popup.moc"
