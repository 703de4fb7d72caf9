// The dialog base and the message box: size against the reference screen, centring on every show, dragging, the
// exec() results by button and key, the buttons' look, and the warning box.
#include <QLabel>
#include <QScreen>

#include "../Widget/kittest.h"
#include "Dialog/BaseDialog.h"
#include "Dialog/MsgTipDialog.h"
#include "ModalDriver.h"
#include "Widget/BasicPushButton.h"

namespace {

// Qt's available geometry leaves out space reserved for panels and the like, so sizes and
// positions here are measured against that rectangle, not the full screen.
QRect avail() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// Integer division drops an odd half pixel, and the tests compare exact positions, so the dialog
// has to round the same way. On an area 1280 wide starting at x = 0, a 590 wide dialog lands at x
// = (1280 - 590) / 2 = 345.
QPoint centredPos(const QWidget &w) {
    const QRect a = avail();
    return QPoint(a.x() + (a.width() - w.width()) / 2, a.y() + (a.height() - w.height()) / 2);
}

// A left-button drag on target from local point `from` by `delta`, as the window system delivers it.
void drag(QWidget *target, const QPoint &from, const QPoint &delta) {
    // Taken once, before the press: if the target moves with its window during the drag, mapping
    // the point again would count that movement twice.
    const QPoint global = target->mapToGlobal(from);
    QMouseEvent press(QEvent::MouseButtonPress, from, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // Qt reports a move with no causing button but the left one still held; the release below is
    // the reverse, caused by the left button with none held any more.
    QMouseEvent move(QEvent::MouseMove, from + delta, global + delta, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, from + delta, global + delta, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// Overrides the OK handler without calling the base one, so nothing accepts the dialog and exec()
// goes on; the counter shows how often the handler was reached.
class PickyDialog : public BaseDialog {
public:
    using BaseDialog::BaseDialog;
    int okClicks = 0;
    void onOkBtnClicked() override { ++okClicks; }
};

}  // namespace

class TestBaseDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kittest::setLanguage("en"); }

    void sizeIsClampedToNinetyPercentOfTheScreen() {
        const QRect a = avail();
        BaseDialog dialog("Title");
        // Each axis is limited on its own and the product is cut to an int. On a 1280 x 720 area
        // the limit is 1152 x 648: the default 590 x 280 stays as it is, while 1230 x 700 below
        // becomes 1152 x 648.
        QCOMPARE(dialog.size(), QSize(qMin(590, int(a.width() * 0.9)), qMin(280, int(a.height() * 0.9))));
        dialog.setDialogSize(1230, 700);
        QCOMPARE(dialog.size(), QSize(qMin(1230, int(a.width() * 0.9)), qMin(700, int(a.height() * 0.9))));
        // Going small again after a limited size shows that the earlier limit does not stick. It
        // needs a screen on which 300 x 200 is under the ninety percent.
        dialog.setDialogSize(300, 200);
        QCOMPARE(dialog.size(), QSize(300, 200));
        QCOMPARE(dialog.windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint), Qt::Dialog | Qt::FramelessWindowHint);
        QCOMPARE(dialog.windowTitle(), QString("Vistel Pro"));
    }

    void centredOnEveryShowAndDraggedByFreeAreas() {
        BaseDialog dialog("Drag me");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.pos(), centredPos(dialog));
        QVERIFY(!kittest::shot(&dialog, "bare").isEmpty());

        // findChildren() follows the order of the object tree, so the first label is the title
        // only as long as no other label comes before it.
        auto *title = dialog.findChildren<QLabel *>().first();
        QCOMPARE(title->text(), QString("Drag me"));
        // Each start point is in the target's own coordinates, not the dialog's; `moves` says
        // whether the window should follow the drag.
        const struct {
            QWidget *target;
            QPoint from;
            bool moves;
        } cases[] = {
            {&dialog, QPoint(300, 150), true},                                     // empty content area
            {&dialog, QPoint(200, 30), true},                                      // the title bar
            {title, QPoint(2, 2), true},                                           // a label
            {dialog.findChild<QWidget *>("okBtn"), QPoint(10, 10), false},         // a button takes its press
            {dialog.findChild<QWidget *>("closeBtn"), QPoint(5, 5), false},
        };
        for (const auto &c : cases) {
            QVERIFY(c.target);
            // Read anew for each case, because the dialog stays where the previous drag left it.
            const QPoint before = dialog.pos();
            drag(c.target, c.from, QPoint(-37, 21));
            QCOMPARE(dialog.pos(), c.moves ? before + QPoint(-37, 21) : before);
        }
        // Three of the five cases move the window, so it now stands 111 pixels left of and 63
        // below the centre. Without this offset the second show would prove nothing.
        QVERIFY(dialog.pos() != centredPos(dialog));
        dialog.hide();
        dialog.show();
        QCOMPARE(dialog.pos(), centredPos(dialog));
    }

    void referenceScreenFromTheParentOrTheCursor() {
        // A parent far to the upper left: its centre is raised to (0, 0), still on a screen.
        QWidget parent;
        // The centre of this rectangle is near (-800, -600), negative on both axes, so both
        // coordinates have to be raised.
        parent.setGeometry(-900, -700, 200, 200);
        parent.show();
        BaseDialog child("child", &parent);
        QCOMPARE(child.referenceArea(), avail());
        child.show();
        QCOMPARE(child.pos(), centredPos(child));
        BaseDialog orphan("orphan");
        // screenAt() returns null for a point outside every screen, so this line relies on the
        // cursor being on one.
        QCOMPARE(orphan.referenceArea(), QGuiApplication::screenAt(QCursor::pos())->availableGeometry());
    }

    // A row names either a button or a key: an empty button name selects the key, and key 0 is
    // just a filler. The results are QDialog's codes, 1 for accepted and 0 for rejected.
    void execResultByButtonAndKey_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::newRow("close button") << "closeBtn" << 0 << 0;
        QTest::newRow("Cancel") << "cancelBtn" << 0 << 0;
        QTest::newRow("Escape") << "" << int(Qt::Key_Escape) << 0;
        QTest::newRow("OK") << "okBtn" << 0 << 1;
        QTest::newRow("Enter") << "" << int(Qt::Key_Return) << 1;
        QTest::newRow("keypad Enter") << "" << int(Qt::Key_Enter) << 1;
    }
    void execResultByButtonAndKey() {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(int, result);
        BaseDialog dialog("exec");
        // The input has to be arranged before exec(), which runs its own event loop and returns
        // only once the dialog is finished.
        if (button.isEmpty())
            orvtest::keyInModal(key);
        else
            orvtest::clickInModal(button);
        QCOMPARE(dialog.exec(), result);
    }

    void aDialogThatRefusesStaysOpenOnOkAndEnter() {
        PickyDialog dialog("picky");
        bool openAfterOk = false, openAfterEnter = false;
        // The states are stored in locals and checked after exec(), since a failing QVERIFY inside
        // the lambda would leave only the lambda and not the test.
        orvtest::onModal([&](QWidget *modal) {
            QTest::mouseClick(modal->findChild<QWidget *>("okBtn"), Qt::LeftButton);
            openAfterOk = modal->isVisible();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            openAfterEnter = modal->isVisible();
            // OK and Enter are both refused here, so Escape is what ends exec(), with result 0.
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        QCOMPARE(dialog.exec(), 0);
        QVERIFY(openAfterOk);
        QVERIFY(openAfterEnter);
        // One call from the mouse click and one from Enter: the key goes through the same
        // overridable handler as the button.
        QCOMPARE(dialog.okClicks, 2);
    }

    void buttonsLookAndFocus() {
        BaseDialog dialog("look");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *ok = dialog.findChild<BasicPushButton *>("okBtn");
        auto *cancel = dialog.findChild<BasicPushButton *>("cancelBtn");
        QWidget *close = dialog.findChild<QWidget *>("closeBtn");
        QCOMPARE(ok->size(), QSize(90, 42));
        QCOMPARE(cancel->size(), QSize(90, 42));
        QCOMPARE(close->size(), QSize(22, 22));
        QCOMPARE(close->focusPolicy(), Qt::NoFocus);
        // The dialog's own focus child: under an X server without window manager the window need not be active.
        QCOMPARE(dialog.focusWidget(), ok);
        QCOMPARE(cancel->text(), QString("Closure"));
        QCOMPARE(ok->text(), QString("Confirm"));

        // grab() renders in device pixels, so the coordinates below match widget coordinates at a
        // device pixel ratio of 1.
        const QImage shot = dialog.grab().toImage();
        const QImage okImg = ok->grab().toImage();
        const QImage cancelImg = cancel->grab().toImage();
        // Five pixels in from the left at half the height of 42: this samples the fill, clear of
        // the corners and the centred text.
        QVERIFY(kittest::near(okImg.pixelColor(5, 21), QColor("#5A80E5")));
        bool white = false;
        // Where the glyphs fall depends on the font, so the middle of the button is searched until
        // one nearly white pixel turns up.
        for (int x = 20; x < 70 && !white; ++x)
            for (int y = 12; y < 30 && !white; ++y) white = kittest::near(okImg.pixelColor(x, y), QColor("#FFFFFF"), 30);
        QVERIFY2(white, "OK has white text");
        QVERIFY(kittest::near(cancelImg.pixelColor(5, 21), QColor("#FFFFFF")));
        // The middle of the top edge (90 / 2 = 45), away from the corners, so this is the border
        // colour.
        QVERIFY(kittest::near(cancelImg.pixelColor(45, 0), QColor("#AAAAAA"), 20));
        // Its text is drawn in #666666, not lost white on white.
        int darkest = 255;
        // Red alone is enough for a grey. Text in #666666 reaches 102, under the bound of 128,
        // which leaves room for antialiasing; the border's #AAAAAA is 170 and could not pass for
        // text.
        for (int x = 10; x < 80; ++x)
            for (int y = 10; y < 32; ++y) darkest = qMin(darkest, cancelImg.pixelColor(x, y).red());
        QVERIFY2(darkest <= 0x80, QByteArray::number(darkest));
        // The bars are #F2F2F2.
        QVERIFY(kittest::near(shot.pixelColor(5, 5), QColor("#F2F2F2")));
        QVERIFY(kittest::near(shot.pixelColor(5, dialog.height() - 5), QColor("#F2F2F2")));
    }

    void warningBox_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::newRow("close button") << "closeBtn" << 0 << 0;
        QTest::newRow("Cancel") << "cancelBtn" << 0 << 0;
        QTest::newRow("Escape") << "" << int(Qt::Key_Escape) << 0;
        QTest::newRow("Confirm") << "okBtn" << 0 << 1;
        QTest::newRow("Enter") << "" << int(Qt::Key_Return) << 1;
    }
    void warningBox() {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(int, result);
        QString cancelText;
        QSize size;
        // warning() is static and hands back only the result, so the box's text and size have to
        // be read here, while it is still open.
        orvtest::onModal([&](QWidget *modal) {
            cancelText = modal->findChild<QPushButton *>("cancelBtn")->text();
            size = modal->size();
            // Limited to one row so that the screenshot is taken once.
            if (QTest::currentDataTag() == QByteArray("Confirm")) kittest::shot(modal, "warning");
            if (button.isEmpty())
                QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
            else
                QTest::mouseClick(modal->findChild<QWidget *>(button), Qt::LeftButton);
        });
        QCOMPARE(MsgTipDialog::warning("Are you sure you want to delete it?"), result);
        // The base dialog labels the same button "Closure"; the message box puts its own text
        // there.
        QCOMPARE(cancelText, QString("Cancel"));
        QCOMPARE(size, QSize(590, 280));
    }

    void warningBoxIsFixedEvenWhereTheBaseWouldClamp() {
        MsgTipDialog box("A message that is long enough to wrap over more than one line of the box, "
                         "so the label's word wrap is seen in the screenshot.");
        // Equal minimum and maximum make the size fixed. On an area 600 wide the base would limit
        // the width to 540, while the box keeps its 590.
        QCOMPARE(box.minimumSize(), QSize(590, 280));
        QCOMPARE(box.maximumSize(), QSize(590, 280));
        QCOMPARE(box.findChild<QLabel *>("messageLabel")->wordWrap(), true);
        QCOMPARE(box.findChildren<QLabel *>().first()->text(), QString("Warning"));
    }
};

ORV_KIT_TEST_MAIN(TestBaseDialog)
#include "tst_basedialog.moc"
