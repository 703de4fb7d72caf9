// The playback strategy dialog's speed positions, the full-screen frame's exit hint and the picture popup's size,
// close button and click-outside close.
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <cmath>
#include <limits>

#include "../Widget/kittest.h"
#include "Dialog/FullDialog.h"
#include "Dialog/ImageShowDialog.h"
#include "Dialog/PlaybackStrategyDialog.h"
#include "ModalDriver.h"
#include "orvtest.h"

class TestViewDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kittest::setLanguage("en"); }

    void strategySpeedPositions_data() {
        QTest::addColumn<double>("speed");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("read");
        QTest::newRow("8") << 8.0 << 2 << "X4" << 4.0;
        QTest::newRow("4") << 4.0 << 2 << "X4" << 4.0;
        QTest::newRow("3") << 3.0 << 1 << "X2" << 2.0;
        QTest::newRow("2") << 2.0 << 1 << "X2" << 2.0;
        QTest::newRow("1") << 1.0 << 0 << "X1" << 1.0;
        QTest::newRow("0.5") << 0.5 << 0 << "X1" << 1.0;
        QTest::newRow("0.25") << 0.25 << 0 << "X1" << 1.0;
        // log2 of these is -inf or NaN: converting it to int would be undefined.
        QTest::newRow("0") << 0.0 << 0 << "X1" << 1.0;
        QTest::newRow("-1") << -1.0 << 0 << "X1" << 1.0;
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0 << "X1" << 1.0;
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << 2 << "X4" << 4.0;
    }
    // Set before the dialog is shown: the sliders and their labels follow at once, the getters read back 2^v.
    void strategySpeedPositions() {
        QFETCH(double, speed);
        QFETCH(int, position);
        QFETCH(QString, label);
        QFETCH(double, read);
        PlaybackStrategyDialog d;
        // Start away from the expected position, so the label must change to pass.
        d.setGeneralSpeed(position == 2 ? 1 : 4);
        d.setEventSpeed(position == 2 ? 1 : 4);
        d.setGeneralSpeed(speed);
        d.setEventSpeed(speed);
        QCOMPARE(d.findChild<QSlider *>("generalSlider")->value(), position);
        QCOMPARE(d.findChild<QSlider *>("eventSlider")->value(), position);
        QCOMPARE(d.findChild<QLabel *>("generalValueLabel")->text(), label);
        QCOMPARE(d.findChild<QLabel *>("eventValueLabel")->text(), label);
        QCOMPARE(d.getGeneralSpeed(), read);
        QCOMPARE(d.getEventSpeed(), read);
    }

    void strategyStartsAtOneAndKeepsTheSkipFlag() {
        PlaybackStrategyDialog d;
        QCOMPARE(d.size(), QSize(340, 454));
        QCOMPARE(d.getGeneralSpeed(), 1.0);
        QCOMPARE(d.findChild<QLabel *>("eventValueLabel")->text(), QString("X1"));
        QVERIFY(!d.isSkipChecked());
        d.setSkipChecked(true);
        QVERIFY(d.isSkipChecked());
        d.setGeneralSpeed(2);
        d.setEventSpeed(4);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        orvtest::shot(&d, "playback_strategy");
    }

    // The hint sits centred at y 50 after every resize and hides 2 s after the last one.
    void fullDialogHintHidesAfterTheLastResize() {
        QWidget host;
        auto *hosted = new QLabel("hosted");
        FullDialog d(&host);
        QCOMPARE(d.size(), QSize(590, 280));
        d.setWidget(hosted);
        QCOMPARE(hosted->parentWidget(), &d);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QLabel *hint = d.hintLabel();
        QCOMPARE(hint->text(), QString("Press Esc to Exit"));
        d.resize(800, 500);
        QTRY_VERIFY(hint->isVisible());
        QCOMPARE(hint->pos(), QPoint((800 - hint->width()) / 2, 50));
        orvtest::shot(&d, "full_dialog_hint");
        QTest::qWait(1500);
        d.resize(700, 400);  // restarts the count
        QTest::qWait(1000);
        QVERIFY2(hint->isVisible(), "the hint hid 2 s after the first resize, not the last");
        QCOMPARE(hint->pos(), QPoint((700 - hint->width()) / 2, 50));
        QTRY_VERIFY_WITH_TIMEOUT(!hint->isVisible(), 2000);
    }

    // Without a window manager, shown maximised still covers the screen's free area.
    void fullDialogShownMaximisedCoversTheScreen() {
        FullDialog d;
        d.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTRY_COMPARE(d.geometry(), QGuiApplication::primaryScreen()->availableGeometry());
    }

    // A picture larger than the screen is capped at the screen's size; the close button keeps 10 px insets, and a
    // click outside the popup closes it.
    void imageShowCapsAtTheScreenAndClosesOnAClickOutside_data() {
        QTest::addColumn<QSize>("picture");
        const QSize screen = QGuiApplication::primaryScreen()->size();
        QTest::newRow("small") << QSize(320, 180);
        QTest::newRow("larger than the screen") << screen + QSize(400, 300);
    }
    void imageShowCapsAtTheScreenAndClosesOnAClickOutside() {
        QFETCH(QSize, picture);
        const QSize screen = QGuiApplication::primaryScreen()->size();
        QPixmap pixmap(picture);
        pixmap.fill(Qt::darkCyan);
        QSize shown;
        QPoint closePos;
        bool closeVisible = false;
        orvtest::onModal([&](QWidget *w) {
            shown = w->size();
            QWidget *close = w->findChild<QWidget *>("closeBtn");
            closePos = close->pos();
            closeVisible = close->isVisible();
            orvtest::shot(w, QString("image_show_%1x%2").arg(picture.width()).arg(picture.height()));
            QTest::mouseClick(close, Qt::LeftButton);
        });
        ImageShowDialog::showImage(pixmap);
        QCOMPARE(shown, picture.boundedTo(screen));
        QVERIFY(closeVisible);
        QCOMPARE(closePos, QPoint(shown.width() - 16 - 10, 10));

        orvtest::clickOutsideModal(QPoint(screen.width() - 1, screen.height() - 1));
        QPixmap small(100, 80);
        small.fill(Qt::red);
        ImageShowDialog::showImage(small);  // returns once the click outside closed it
    }
};

ORV_QTEST_MAIN(TestViewDialogs)
#include "tst_viewdialogs.moc"
