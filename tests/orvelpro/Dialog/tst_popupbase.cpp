// The popup base as a caller runs it: a click outside or Escape ends it with 0, execAt is never pulled back onto
// the screen, and the card is drawn inset with its shadow in the transparent margin.
#include <QScreen>

#include "../Widget/kittest.h"
#include "Dialog/BasePopup.h"
#include "ModalDriver.h"

class TestPopupBase : public QObject {
    Q_OBJECT
private slots:
    void outsideClickAndEscapeGiveZero() {
        QWidget anchor;
        anchor.setGeometry(100, 100, 160, 30);
        anchor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anchor));
        int chosen = 7;
        BasePopup popup(&anchor);
        popup.setPopupSize(220, 160);
        // The caller takes the popup's value only on 1.
        connect(&popup, &QDialog::accepted, &popup, [&chosen] { chosen = 42; });
        QPoint shownAt;
        orvtest::onModal([&](QWidget *modal) {
            shownAt = modal->pos();
            kittest::shot(modal, "below-anchor");
        });
        orvtest::clickOutsideModal(QPoint(700, 550));
        QCOMPARE(popup.execBelow(&anchor), 0);
        QCOMPARE(shownAt, anchor.mapToGlobal(QPoint(0, anchor.height() + 4)));
        orvtest::keyInModal(Qt::Key_Escape);
        QCOMPARE(popup.execBelow(&anchor, 1), 0);
        QCOMPARE(chosen, 7);

        // An anchor at the bottom: the popup sits on its top edge.
        const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
        anchor.move(100, a.bottom() - 40);
        QVERIFY(QTest::qWaitForWindowExposed(&anchor));
        orvtest::onModal([&](QWidget *modal) {
            shownAt = modal->pos();
            kittest::shot(modal, "above-anchor");
            modal->hide();
        });
        QCOMPARE(popup.execBelow(&anchor), 0);
        QCOMPARE(shownAt.y() + popup.height(), anchor.mapToGlobal(QPoint(0, 0)).y());
    }

    void execAtIsNotPulledBack() {
        const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
        BasePopup popup;
        popup.setPopupSize(200, 150);
        const QPoint corner(a.right() - 50, a.bottom() - 30);
        QPoint shownAt;
        orvtest::onModal([&](QWidget *modal) {
            shownAt = modal->pos();
            modal->hide();
        });
        popup.execAt(corner);
        QCOMPARE(shownAt, corner);
    }

    void cardInsetWithItsShadow() {
        BasePopup popup;
        popup.setPopupSize(200, 120);
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        const QImage img = kittest::image(&popup);
        const int mid = popup.height() / 2;
        const QColor card = kittest::at(img, 20, mid);
        QVERIFY2(kittest::near(card, QColor("#FFFFFF")), qPrintable(card.name(QColor::HexArgb)));
        // The margin holds the drawn shadow: some darkness, far from opaque; its outer edge is clear.
        const QColor shadow = kittest::at(img, 3, mid);
        QVERIFY2(shadow.alpha() > 0 && shadow.alpha() < 128, qPrintable(shadow.name(QColor::HexArgb)));
        QCOMPARE(kittest::at(img, 0, 0).alpha(), 0);
    }
};

ORV_KIT_TEST_MAIN(TestPopupBase)
#include "tst_popupbase.moc"
