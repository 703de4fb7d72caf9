// The time pickers: a number wheel's arrows, wheel and rows; the three wheels inside a range; the time field's
// start from the clock, its range, its popup and its format.
#include <QSignalSpy>
#include <QTimer>

#include "Dialog/BasePopup.h"
#include "Widget/IconButton.h"
#include "Widget/NumberScrollSelectBox.h"
#include "Widget/ScrollCanvasWidget.h"
#include "Widget/TimeSelectEdit.h"
#include "Widget/TimerSelectWidget.h"
#include "kittest.h"

namespace {

// Sends a wheel turn at the widget's middle. The angle uses Qt's unit, in which 120 is one notch
// of a common mouse wheel; the pixel delta is left empty, so the angle alone counts.
void wheel(QWidget *w, QPoint angle) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(at, w->mapToGlobal(at.toPoint()), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(w, &e);
}

using Range = QPair<int, int>;
Range rangeOf(NumberScrollSelectBox *b) { return qMakePair(b->minimum(), b->maximum()); }

}  // namespace

class TestTimePickers : public QObject {
    Q_OBJECT
private slots:
    void numberBox() {
        NumberScrollSelectBox b;
        b.setRange(0, 23);
        b.setValue(23);
        QSignalSpy changed(&b, &NumberScrollSelectBox::sendCurDataChange);
        // A negative angle asks for the next higher number. At the top of the range the value
        // stays 23, yet the attempt is still reported, and so is the click on the arrow: two
        // signals, both with 23.
        wheel(&b, QPoint(0, -120));
        QCOMPARE(b.getValue(), 23);
        b.downButton()->click();
        QCOMPARE(b.getValue(), 23);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).toInt(), 23);
        QCOMPARE(changed.at(1).at(0).toInt(), 23);
        // Five rows for the 96 px canvas, of which the middle three show: 22, 23 and nothing below.
        QCOMPARE(b.canvas()->texts(), (QStringList{"21", "22", "23", "", ""}));
        b.setValue(0);
        changed.clear();
        // The up arrow leads to the lower number, the one drawn above. At the bottom of the range
        // it too reports the unchanged value.
        b.upButton()->click();
        QCOMPARE(b.getValue(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), 0);

        // A horizontal scroll does nothing; eight touchpad deltas of 15 make one notch.
        b.setValue(10);
        changed.clear();
        wheel(&b, QPoint(120, 0));
        QCOMPARE(changed.count(), 0);
        // Small deltas add up: seven of 15 make 105, short of a notch, and the eighth reaches 120
        // and takes one step from 10 to 9.
        for (int i = 0; i < 7; ++i) wheel(&b, QPoint(0, 15));
        QCOMPARE(changed.count(), 0);
        wheel(&b, QPoint(0, 15));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(b.getValue(), 9);
        wheel(&b, QPoint(0, -120));
        QCOMPARE(b.getValue(), 10);

        changed.clear();
        // A new range pulls the value in, 10 up to 12 and later 20 down to 5, and setValue()
        // bounds 40 to 20. None of these calls sends a signal, unlike the arrows and the wheel.
        b.setRange(12, 20);
        QCOMPARE(b.getValue(), 12);
        b.setValue(40);
        QCOMPARE(b.getValue(), 20);
        b.setRange(0, 5);
        QCOMPARE(b.getValue(), 5);
        QCOMPARE(changed.count(), 0);
        b.resize(60, 130);
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        kittest::shot(&b, "number-box");
    }

    // The ranges of the minute and second wheels depend on the time shown: a limit applies to a
    // wheel only while the wheels before it stand on that limit.
    void ranges_data() {
        QTest::addColumn<QTime>("minimum");
        QTest::addColumn<QTime>("maximum");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QTime>("shown");
        QTest::addColumn<Range>("hours");
        QTest::addColumn<Range>("minutes");
        QTest::addColumn<Range>("seconds");
        // An invalid time as a limit means no limit.
        const QTime none;
        QTest::newRow("no range") << none << none << QTime(10, 20, 30) << QTime(10, 20, 30) << Range(0, 23)
                                  << Range(0, 59) << Range(0, 59);
        QTest::newRow("whole day") << QTime(0, 0) << QTime(23, 59, 59) << QTime(10, 20, 30) << QTime(10, 20, 30)
                                   << Range(0, 23) << Range(0, 59) << Range(0, 59);
        // Hour 8 is the lowest, so the minutes start at 30; minute 45 is already above that limit,
        // so the seconds are free.
        QTest::newRow("08:45 in range") << QTime(8, 30, 15) << QTime(9, 10) << QTime(8, 45) << QTime(8, 45)
                                        << Range(8, 9) << Range(30, 59) << Range(0, 59);
        // Hour and minute both stand on the minimum, so the seconds start at 15.
        QTest::newRow("at 8:30") << QTime(8, 30, 15) << QTime(9, 10) << QTime(8, 30, 20) << QTime(8, 30, 20)
                                 << Range(8, 9) << Range(30, 59) << Range(15, 59);
        QTest::newRow("at 9") << QTime(8, 30, 15) << QTime(9, 10) << QTime(9, 5) << QTime(9, 5) << Range(8, 9)
                              << Range(0, 10) << Range(0, 59);
        // The maximum is 9:10:00, so at 9:10 the second wheel is left with the single number 0.
        QTest::newRow("at 9:10") << QTime(8, 30, 15) << QTime(9, 10) << QTime(9, 10) << QTime(9, 10) << Range(8, 9)
                                 << Range(0, 10) << Range(0, 0);
        QTest::newRow("raised to the minimum") << QTime(23, 0) << QTime(23, 59, 59) << QTime(0, 0) << QTime(23, 0)
                                               << Range(23, 23) << Range(0, 59) << Range(0, 59);
        QTest::newRow("23:59:59 no range") << none << none << QTime(23, 59, 59) << QTime(23, 59, 59) << Range(0, 23)
                                           << Range(0, 59) << Range(0, 59);
        QTest::newRow("fixed noon") << QTime(12, 0) << QTime(12, 0) << QTime(8, 0) << QTime(12, 0) << Range(12, 12)
                                    << Range(0, 0) << Range(0, 0);
        // A maximum before the minimum is not read as crossing midnight: it is ignored, the range
        // runs from 22:00 to the end of the day, and 5:00 is raised to 22:00.
        QTest::newRow("minimum after maximum") << QTime(22, 0) << QTime(1, 0) << QTime(5, 0) << QTime(22, 0)
                                               << Range(22, 23) << Range(0, 59) << Range(0, 59);
    }
    void ranges() {
        QFETCH(QTime, minimum);
        QFETCH(QTime, maximum);
        QFETCH(QTime, time);
        QFETCH(QTime, shown);
        QFETCH(Range, hours);
        QFETCH(Range, minutes);
        QFETCH(Range, seconds);
        TimerSelectWidget w;
        // The range goes in first, so that setTime() has limits to bound the time by.
        w.setTimeRange(minimum, maximum);
        w.setTime(time);
        QCOMPARE(w.getTime(), shown);
        QCOMPARE(rangeOf(w.hourBox()), hours);
        QCOMPARE(rangeOf(w.minuteBox()), minutes);
        QCOMPARE(rangeOf(w.secondBox()), seconds);
        // Every wheel within its range, and no arrow steps past the ends of the day.
        for (NumberScrollSelectBox *b : {w.hourBox(), w.minuteBox(), w.secondBox()}) {
            QVERIFY(b->getValue() >= b->minimum() && b->getValue() <= b->maximum());
            // Three clicks are enough to push against the end of a short range: the hour wheel of
            // the noon row, 12 to 12, has to stay where it is.
            for (int i = 0; i < 3; ++i) b->downButton()->click();
            QVERIFY(b->getValue() <= b->maximum() && b->getValue() <= 59);
        }
        // QTime is invalid for an hour of 24 or a minute of 60, so this catches a wheel that ran
        // past its end.
        QVERIFY(w.getTime().isValid());
    }

    void narrowingByWheel() {
        TimerSelectWidget w;
        w.setTimeRange(QTime(8, 30, 15), QTime(9, 10));
        w.setTime(QTime(8, 45));
        // The change runs down the wheels: hour 9 limits the minutes to 0 to 10, so 45 drops to
        // 10, and at 9:10 only second 0 is left.
        w.hourBox()->downButton()->click();  // hour 9
        QCOMPARE(rangeOf(w.minuteBox()), Range(0, 10));
        QCOMPARE(w.getTime(), QTime(9, 10));
        QCOMPARE(rangeOf(w.secondBox()), Range(0, 0));
        // Back at hour 8 the minutes start at 30, so 10 is raised to 30; that is the minimum's
        // minute, so the second goes from 0 up to 15. The earlier 8:45 is not restored.
        w.hourBox()->upButton()->click();  // hour 8
        QCOMPARE(rangeOf(w.minuteBox()), Range(30, 59));
        QCOMPARE(w.getTime(), QTime(8, 30, 15));
        QCOMPARE(rangeOf(w.secondBox()), Range(15, 59));
    }

    // Run once as it stands and once from a test entry under faketime with ORV_EXPECT_CLOCK set.
    void fieldStartsAtTheClock() {
        // Read before the field is built, so the field's start can only be the same or slightly
        // later; 2 s are allowed for that.
        const QTime before = QTime::currentTime();
        TimeSelectEdit e;
        const QByteArray expected = qgetenv("ORV_EXPECT_CLOCK");
        if (!expected.isEmpty()) {
            QCOMPARE(e.getText(), QString::fromLatin1(expected));
        } else {
            QVERIFY(qAbs(before.secsTo(e.getTime())) <= 2);
            QCOMPARE(e.getText(), e.getTime().toString("HH:mm:ss"));
        }
    }

    void fieldTimeAndRange() {
        TimeSelectEdit e;
        QSignalSpy changed(&e, &TimeSelectEdit::sendCurTimeChange);
        e.setTimeRange(QTime(8, 0), QTime(9, 0));
        // The field starts at the clock's time, so setting the range may or may not have moved it
        // and sent a signal, depending on the hour of the run.
        changed.clear();
        e.setTime(QTime(12, 0));  // not bounded
        QCOMPARE(e.getText(), QString("12:00:00"));
        QCOMPARE(changed.count(), 1);
        changed.clear();
        e.setTimeRange(QTime(11, 0), QTime(13, 0));  // around it
        // 12:00 lies inside 11:00 to 13:00, so nothing changes and nothing is sent.
        QCOMPARE(changed.count(), 0);
        e.setTimeRange(QTime(8, 30, 15), QTime(9, 10));  // beside it
        QCOMPARE(changed.count(), 1);
        // setTimeRange() does bound the time, unlike setTime(): 12:00 drops to the maximum, 9:10,
        // with one signal.
        QCOMPARE(changed.at(0).at(0).toTime(), QTime(9, 10));
        QCOMPARE(e.getText(), QString("09:10:00"));
        changed.clear();
        e.setTimeFormat("HH:mm");
        QCOMPARE(e.getText(), QString("09:10"));
        // The format changes the text alone; the time is the same, so no signal follows.
        QCOMPARE(changed.count(), 0);

        // Hour 25 makes an invalid QTime. The field accepts it, shows an empty text and passes the
        // invalid time on in its signal.
        e.setTime(QTime(25, 0));
        QCOMPARE(e.getText(), QString());
        QCOMPARE(changed.count(), 1);
        QVERIFY(!changed.at(0).at(0).toTime().isValid());
        e.timerWidget()->setTime(e.getTime());
        // The wheels can't show an invalid time and fall back to the minimum, or to 0:00 once the
        // range is removed.
        QCOMPARE(e.timerWidget()->getTime(), QTime(8, 30, 15));
        e.setTimeRange(QTime(), QTime());
        e.timerWidget()->setTime(e.getTime());
        QCOMPARE(e.timerWidget()->getTime(), QTime(0, 0));
    }

    // The popup is modal: each step is queued before the opening press.
    void fieldPopup() {
        TimeSelectEdit e;
        e.resize(200, 36);
        e.setTimeRange(QTime(8, 30, 15), QTime(9, 10));
        e.setTime(QTime(8, 45));
        e.show();
        QVERIFY(QTest::qWaitForWindowExposed(&e));
        kittest::shot(&e, "time-field");
        QSignalSpy changed(&e, &TimeSelectEdit::sendCurTimeChange);
        bool ran = false;
        // The press below returns only after the popup has closed. The flag is set on the last
        // line, so a wait that fails in here leaves it false and the test notices.
        QTimer::singleShot(0, &e, [&] {
            QTRY_VERIFY(e.popup()->isVisible());
            kittest::shot(e.popup(), "time-popup");
            QTest::keyClick(e.popup(), Qt::Key_Escape);
            ran = true;
        });
        QTest::mousePress(&e, Qt::LeftButton, Qt::NoModifier, QPoint(30, 18));
        QVERIFY(ran);
        // Closing with Escape sends the time once, even though no wheel was moved.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toTime(), QTime(8, 45));

        // Untouched, the popup still bounds a time set outside the range.
        e.setTime(QTime(7, 0));
        changed.clear();
        QTimer::singleShot(0, &e, [&] {
            QTRY_VERIFY(e.popup()->isVisible());
            // The wheels opened at 8:30:15, the 7:00 raised to the minimum. One step makes the
            // minute 31 and the second stays at 15, which gives 8:31:15.
            e.timerWidget()->minuteBox()->downButton()->click();
            e.popup()->hide();
        });
        // The icon opens the same modal popup as a press on the field, so this call too returns
        // after the queued hide().
        e.tailIcon()->click();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(e.getTime(), QTime(8, 31, 15));
        QCOMPARE(e.getText(), QString("08:31:15"));
    }
};

ORV_KIT_TEST_MAIN(TestTimePickers)
#include "tst_timepickers.moc"
