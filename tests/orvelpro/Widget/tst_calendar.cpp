// The month calendar and the date field: the grid's first key and its 42 consecutive days (also in zones with
// daylight saving), the title, navigation, the painted today, selection, hover and triangles, key presses, the
// unset calendar, and the field's popup.
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <ctime>

#include "Dialog/BasePopup.h"
#include "Widget/CalenderKeyWidget.h"
#include "Widget/CalenderWidget.h"
#include "Widget/DateSelectEdit.h"
#include "Widget/IconButton.h"
#include "kittest.h"

namespace {

// Sets the zone of the whole process, so it outlives the call. An empty zone removes TZ, which
// falls back to the system's own zone. tzset() makes the C library read the variable again;
// without it a later local time could still be worked out in the old zone.
void setZone(const QByteArray &zone) {
    if (zone.isEmpty()) qunsetenv("TZ");
    else qputenv("TZ", zone);
    tzset();
}

// Finds a key by date instead of by index, so the tests do not depend on where the grid puts a
// day. It returns null for a day outside the shown grid, and the callers use the result unchecked:
// they must ask for days the shown month's grid holds.
CalenderKeyWidget *keyOf(CalenderWidget &c, const QDate &d) {
    for (CalenderKeyWidget *k : c.keys())
        if (k->date() == d) return k;
    return nullptr;
}

QImage keyImage(CalenderKeyWidget *k) { return kittest::image(k); }

// The centre pixel of the key's square and the pixel 1 px inside its left edge, at its vertical middle.
QColor centreOf(CalenderKeyWidget *k, const QImage &img) { return kittest::at(img, k->width() / 2.0, 3); }
// The square is as wide as the key's shorter side and centred in it. For a 46 x 40 key s is 40,
// its left edge is at (46 - 40) / 2 = 3, and the pixel read is at x 4, y 20.
QColor ringOf(CalenderKeyWidget *k, const QImage &img) {
    const int s = qMin(k->width(), k->height());
    return kittest::at(img, (k->width() - s) / 2 + 1, k->height() / 2.0);
}
// The triangle's inside: 4 px above the square's bottom, at its centre.
QColor triangleOf(CalenderKeyWidget *k, const QImage &img) {
    const int s = qMin(k->width(), k->height());
    // For a 46 x 40 key the square runs from x 3 to 43 and y 0 to 40: c is 3 + 20 = 23, b is 40,
    // and the point read is (23, 36.5).
    const int c = (k->width() - s) / 2 + s / 2;
    const int b = (k->height() - s) / 2 + s;
    return kittest::at(img, c, b - 3.5);
}

// True as soon as one pixel is not fully transparent. Whatever its colour, a painted pixel counts,
// so the result is false just for an image left wholly empty.
bool painted(const QImage &img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y).alpha() != 0) return true;
    return false;
}

// Both events go straight to w, even when releaseAt lies outside it. That is what a widget sees
// when the mouse was pressed on it and dragged away, since it keeps the mouse until the button
// goes up.
void release(QWidget *w, const QPoint &pressAt, const QPoint &releaseAt) {
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, pressAt);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, releaseAt);
}

}  // namespace

// Qt Test runs init and cleanup around each slot and each data row. They guard the two
// process-wide settings the slots change, the language and the zone, so that the slots can run
// alone or in any order.
class TestCalendar : public QObject {
    Q_OBJECT
private slots:
    void init() { kittest::setLanguage("zh_CN"); }
    // Runs after a failed row too, since a failing QCOMPARE merely returns from the slot. A zone
    // set by one row therefore does not reach the next one.
    void cleanup() { setZone(QByteArray()); }

    // The first key is the Sunday before the 1st. 1 March 2024 is a Friday, day 5 of the week, and
    // five days back is 25 February.
    void grid_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("month");
        QTest::addColumn<QDate>("firstKey");
        QTest::newRow("2024-03") << QByteArray() << QDate(2024, 3, 15) << QDate(2024, 2, 25);
        // 1 September 2024 is itself a Sunday, day 7, so the grid goes back a full week to 25
        // August instead of opening with the 1st.
        QTest::newRow("2024-09 begins on a Sunday") << QByteArray() << QDate(2024, 9, 1) << QDate(2024, 8, 25);
        QTest::newRow("2026-02") << QByteArray() << QDate(2026, 2, 10) << QDate(2026, 1, 25);
        // 31 March 2024 has 23 hours in Berlin and 27 October, in the next row, has 25. A grid
        // that stepped by 24 hours of local time could double or skip a day there.
        QTest::newRow("Berlin 2024-03") << QByteArray("Europe/Berlin") << QDate(2024, 3, 31) << QDate(2024, 2, 25);
        QTest::newRow("Berlin 2024-10") << QByteArray("Europe/Berlin") << QDate(2024, 10, 27) << QDate(2024, 9, 29);
        // In Sao Paulo the clocks went from 00:00 to 01:00 on 4 November 2018, so that day has no
        // midnight. Dates made from a local midnight would break on it.
        QTest::newRow("Sao Paulo 2018-11") << QByteArray("America/Sao_Paulo") << QDate(2018, 11, 4)
                                           << QDate(2018, 10, 28);
    }
    void grid() {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, month);
        QFETCH(QDate, firstKey);
        // Must come before the calendar is built and filled, so that the dates are worked out
        // under the row's zone.
        setZone(zone);
        CalenderWidget c;
        c.setSelectDate(month);
        QCOMPARE(c.keys().size(), 42);
        QCOMPARE(c.keys().first()->date(), firstKey);
        // Each key is compared with the first date plus its index, not with its neighbour, so one
        // slip fails at the key where it happens. The size check above keeps the index in range.
        for (int i = 1; i < 42; ++i) QCOMPARE(c.keys().at(i)->date(), firstKey.addDays(i));
        QCOMPARE(c.keys().first()->date().dayOfWeek(), 7);
    }

    void title() {
        CalenderWidget c;
        c.setSelectDate(QDate(2024, 3, 15));
        QCOMPARE(c.titleLabel()->text(), QString::fromUtf8("2024年3月"));
        // The calendar that checks the English title is built after the switch. Whether an open
        // calendar follows a change of language is not asked here.
        kittest::setLanguage("en");
        CalenderWidget e;
        e.setSelectDate(QDate(2024, 3, 15));
        QCOMPARE(e.titleLabel()->text(), QString("2024-3"));
    }

    // A step keeps the day of the month where the new month has it and otherwise takes that
    // month's last day: 31 January 2024 goes to 29 February, and 29 February 2024 plus a year to
    // 28 February 2025.
    void navigation_data() {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<int>("button");  // 0 previous year, 1 previous month, 2 next month, 3 next year
        QTest::addColumn<QDate>("shown");
        QTest::newRow("next month, leap") << QDate(2024, 1, 31) << 2 << QDate(2024, 2, 29);
        QTest::newRow("next month") << QDate(2023, 1, 31) << 2 << QDate(2023, 2, 28);
        QTest::newRow("next year from 29 Feb") << QDate(2024, 2, 29) << 3 << QDate(2025, 2, 28);
        QTest::newRow("previous month") << QDate(2024, 3, 31) << 1 << QDate(2024, 2, 29);
        QTest::newRow("previous year") << QDate(2024, 3, 15) << 0 << QDate(2023, 3, 15);
    }
    void navigation() {
        QFETCH(QDate, from);
        QFETCH(int, button);
        QFETCH(QDate, shown);
        CalenderWidget c;
        c.setSelectDate(from);
        // The spies are attached after setSelectDate, so the counts below hold what the navigation
        // itself emits and nothing from the setup.
        QSignalSpy selected(&c, &CalenderWidget::sendSelectDate);
        QSignalSpy changed(&c, &CalenderWidget::sendCurrentDateChange);
        switch (button) {
        case 0: c.onPreYearBtnClicked(); break;
        case 1: c.onPreMonthBtnClicked(); break;
        case 2: c.onNextMonthBtnClicked(); break;
        default: c.onNextYearBtnClicked(); break;
        }
        QCOMPARE(c.getShowDate(), shown);
        // The calendar keeps two dates. The buttons move the shown one; the selected one stays at
        // the start date and no signal goes out, so leafing through months does not count as
        // picking a day.
        QCOMPARE(c.getSelectDate(), from);
        QCOMPARE(selected.count() + changed.count(), 0);
        const QDate first(shown.year(), shown.month(), 1);
        // The same rule as in the grid test, worked out from the shown month: 1 February 2024 is a
        // Thursday, day 4, so the first key is 28 January.
        QCOMPARE(c.keys().first()->date(), first.addDays(-first.dayOfWeek()));
    }

    // Today is whatever the clock says; the other days are placed around it.
    void painting() {
        const QDate today = QDate::currentDate();
        // The offsets keep the four days distinct and in today's month, whatever the date: up to
        // the 14th the farthest is 14 + 10 = 24, from the 15th on it is 15 - 10 = 5. Otherwise a
        // day could fall into the grey part of the grid.
        const QDate other = today.day() <= 14 ? today.addDays(5) : today.addDays(-5);
        const QDate plain = today.day() <= 14 ? today.addDays(9) : today.addDays(-9);
        const QDate recordOnly = today.day() <= 14 ? today.addDays(10) : today.addDays(-10);
        CalenderWidget c;
        c.setFixedSize(324, 340);
        c.setSelectDate(other);
        // The sets overlap on purpose. plain is both a record and an event day, and its triangle
        // must take the event colour; other and recordOnly are record days alone and get the blue
        // one.
        c.setRecordCalender({today, other, plain, recordOnly});
        c.setEventCalender({today, plain});
        c.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c));
        kittest::shot(&c, "month");

        const QColor blue("#5A80E5");
        CalenderKeyWidget *t = keyOf(c, today);
        QImage img = keyImage(t);
        QVERIFY(kittest::near(centreOf(t, img), blue));
        // Today's key is filled blue, so a blue or orange triangle would be lost or clash on it.
        // It is white here although today is in both sets.
        QVERIFY2(kittest::near(triangleOf(t, img), QColor("#FFFFFF")), qPrintable(triangleOf(t, img).name()));

        CalenderKeyWidget *sel = keyOf(c, other);
        img = keyImage(sel);
        QVERIFY(kittest::near(ringOf(sel, img), blue));
        // The selected day gets a ring and no fill: the pixel 3 px below the key's top, on its
        // middle line, stays transparent while the one at the ring is blue.
        QCOMPARE(centreOf(sel, img).alpha(), 0);
        QVERIFY(kittest::near(triangleOf(sel, img), blue));

        CalenderKeyWidget *ev = keyOf(c, plain);
        img = keyImage(ev);
        QCOMPARE(ringOf(ev, img).alpha(), 0);
        QVERIFY(kittest::near(triangleOf(ev, img), QColor("#FD7A50")));

        QVERIFY(kittest::near(triangleOf(keyOf(c, recordOnly), keyImage(keyOf(c, recordOnly))), blue));

        // Hover rings a key; leaving takes the ring away.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(ev, &enter);
        QVERIFY(kittest::near(ringOf(ev, keyImage(ev)), blue));
        kittest::shot(&c, "hovered");
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(ev, &leave);
        QCOMPARE(ringOf(ev, keyImage(ev)).alpha(), 0);

        // A day of another month is grey.
        CalenderKeyWidget *outside = c.keys().last();
        QVERIFY(outside->date().month() != c.getShowDate().month());
        const QImage o = keyImage(outside);
        // The digits cover few pixels and their place depends on the font, so the key is searched
        // for one grey pixel instead of being read at a fixed point.
        bool grey = false;
        for (int y = 0; y < o.height() && !grey; ++y)
            for (int x = 0; x < o.width() && !grey; ++x)
                grey = kittest::near(o.pixelColor(x, y), QColor("#666666"), 3);
        QVERIFY(grey);
    }

    // Run from a test entry under faketime '2024-03-15 12:00:00' (ORV_EXPECT_TODAY set): today is an event and
    // record day, its triangle white all the same; the selected 20th and the record-only 3rd as in the page.
    void fakedToday() {
        const QByteArray expected = qgetenv("ORV_EXPECT_TODAY");
        if (expected.isEmpty()) QSKIP("runs under faketime only");
        // Makes sure the faked clock has reached the program before the fixed March 2024 dates
        // below are used; with another month shown, keyOf would find no key for them.
        QCOMPARE(QDate::currentDate(), QDate::fromString(QString::fromLatin1(expected), "yyyy-MM-dd"));
        const QDate today = QDate::currentDate();
        CalenderWidget c;
        c.setFixedSize(324, 340);
        c.setSelectDate(today.addDays(5));
        c.setRecordCalender({QDate(2024, 3, 3), QDate(2024, 3, 10), today});
        c.setEventCalender({QDate(2024, 3, 10), today});
        c.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c));
        kittest::shot(&c, "today-2024-03-15");
        CalenderKeyWidget *t = keyOf(c, today);
        const QImage img = keyImage(t);
        QVERIFY(kittest::near(centreOf(t, img), QColor("#5A80E5")));
        QVERIFY(kittest::near(triangleOf(t, img), QColor("#FFFFFF")));
        CalenderKeyWidget *sel = keyOf(c, QDate(2024, 3, 20));
        QVERIFY(kittest::near(ringOf(sel, keyImage(sel)), QColor("#5A80E5")));
        CalenderKeyWidget *ev = keyOf(c, QDate(2024, 3, 10));
        QVERIFY(kittest::near(triangleOf(ev, keyImage(ev)), QColor("#FD7A50")));
        CalenderKeyWidget *rec = keyOf(c, QDate(2024, 3, 3));
        QVERIFY(kittest::near(triangleOf(rec, keyImage(rec)), QColor("#5A80E5")));
    }

    void keyPresses() {
        CalenderWidget c;
        c.setFixedSize(324, 340);
        c.setSelectDate(QDate(2024, 3, 15));
        c.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c));
        QSignalSpy selected(&c, &CalenderWidget::sendSelectDate);
        QSignalSpy changed(&c, &CalenderWidget::sendCurrentDateChange);
        // The spies count signals but cannot tell which came first. Both slots write to this one
        // list, which fixes the order, change before select, and also shows a signal sent twice.
        QStringList order;
        connect(&c, &CalenderWidget::sendCurrentDateChange, this, [&] { order << "change"; });
        connect(&c, &CalenderWidget::sendSelectDate, this, [&] { order << "select"; });

        CalenderKeyWidget *k20 = keyOf(c, QDate(2024, 3, 20));
        const QPoint mid = k20->rect().center();
        release(k20, mid, QPoint(-5, -5));  // released outside the pressed key
        QCOMPARE(selected.count() + changed.count(), 0);
        release(keyOf(c, QDate(2024, 3, 15)), mid, mid);  // the selected day
        QCOMPARE(selected.count() + changed.count(), 0);
        release(k20, mid, mid);
        QCOMPARE(order, (QStringList{"change", "select"}));
        QCOMPARE(changed.at(0).at(0).toDate(), QDate(2024, 3, 20));
        QCOMPARE(selected.at(0).at(0).toDate(), QDate(2024, 3, 20));
        QCOMPARE(c.getSelectDate(), QDate(2024, 3, 20));

        // A day of the next month shown in the grid moves the calendar there.
        release(c.keys().last(), mid, mid);
        // The grid of March 2024 begins on 25 February, and its last key is 41 days later: 6
        // April. The press both selects that day and brings up its month.
        QCOMPARE(c.getShowDate(), QDate(2024, 4, 6));
    }

    // A calendar that was given no date still has its keys, but they hold invalid dates, paint
    // nothing and ignore presses. Stepping a month from an invalid date leaves it invalid instead
    // of landing on some real month.
    void unsetCalendar() {
        CalenderWidget c;
        c.setFixedSize(324, 340);
        c.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c));
        QCOMPARE(c.titleLabel()->text(), QString());
        QSignalSpy selected(&c, &CalenderWidget::sendSelectDate);
        for (CalenderKeyWidget *k : c.keys()) {
            QVERIFY(!k->date().isValid());
            QVERIFY(!painted(keyImage(k)));
        }
        release(c.keys().at(10), QPoint(5, 5), QPoint(5, 5));
        QCOMPARE(selected.count(), 0);
        c.onNextMonthBtnClicked();
        QVERIFY(!c.getShowDate().isValid());
        kittest::shot(&c, "unset");
    }

    // Setting the date from code emits the change signal once per real change, and clearing it
    // counts as one. The select signal stays silent throughout, since it stands for a day picked
    // in the popup.
    void dateFieldSetDate() {
        DateSelectEdit d;
        QSignalSpy changed(&d, &DateSelectEdit::sendCurrentDateChange);
        QSignalSpy selected(&d, &DateSelectEdit::sendSelectDate);
        d.setDate(QDate(2024, 3, 15));
        QCOMPARE(d.getText(), QString("2024-03-15"));
        QCOMPARE(changed.count(), 1);
        d.setDate(QDate(2024, 3, 15));
        QCOMPARE(changed.count(), 1);
        d.setDate(QDate());
        QCOMPARE(d.getText(), QString());
        QCOMPARE(changed.count(), 2);
        QVERIFY(!changed.at(1).at(0).toDate().isValid());
        QVERIFY(!d.getDate().isValid());
        QCOMPARE(selected.count(), 0);
    }

    // The popup is modal: each step is queued before the opening press.
    void dateFieldPopup() {
        DateSelectEdit d;
        d.resize(220, 36);
        d.setDate(QDate(2024, 3, 15));
        d.getCalenderWidget()->setRecordCalender({QDate(2024, 3, 3), QDate(2024, 3, 10), QDate(2024, 3, 15)});
        d.getCalenderWidget()->setEventCalender({QDate(2024, 3, 10)});
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QSignalSpy changed(&d, &DateSelectEdit::sendCurrentDateChange);
        QSignalSpy selected(&d, &DateSelectEdit::sendSelectDate);
        CalenderWidget *c = d.getCalenderWidget();
        const QPoint mid(8, 8);

        // A failing check inside the lambda returns from the lambda alone, and the test would go
        // on. ran is set as its last step, so the check after the press shows whether the steps
        // got to the end.
        bool ran = false;
        // The press below does not return until the popup has closed. The timer fires in the event
        // loop the popup runs meanwhile, which is the one chance to act on it while it is open.
        QTimer::singleShot(0, &d, [&] {
            QTRY_VERIFY(d.popup()->isVisible());
            QVERIFY(d.tailIcon()->isChecked());
            // Below the field, or where the screen leaves room (the offscreen screen is small at ratio 2).
            const QRect anchor(d.mapToGlobal(QPoint(0, 0)), d.size());
            QCOMPARE(d.popup()->pos(),
                     BasePopup::placeBelow(anchor, d.popup()->size(), d.screen()->availableGeometry()));
            // QRect's bottom is its last row, so for a field 36 high bottomLeft is at row 35 and
            // the popup starts at row 40, leaving four free rows between them.
            if (d.screen()->availableGeometry().height() > 500)
                QCOMPARE(d.popup()->pos(), anchor.bottomLeft() + QPoint(0, 5));
            kittest::shot(d.popup(), "date-popup");
            release(keyOf(*c, QDate(2024, 3, 15)), mid, mid);  // the selected day: stays open
            QVERIFY(d.popup()->isVisible());
            // Picking another day closes the popup, which ends its loop and lets the blocked
            // mousePress return.
            release(keyOf(*c, QDate(2024, 3, 20)), mid, mid);
            ran = true;
        });
        QTest::mousePress(&d, Qt::LeftButton, Qt::NoModifier, QPoint(30, 18));
        QVERIFY(ran);
        QVERIFY(!d.popup()->isVisible());
        QVERIFY(!d.tailIcon()->isChecked());
        QCOMPARE(d.getDate(), QDate(2024, 3, 20));
        QCOMPARE(d.getText(), QString("2024-03-20"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toDate(), QDate(2024, 3, 20));

        // The hide button and Escape close it without a change.
        for (int way = 0; way < 2; ++way) {
            ran = false;
            QTimer::singleShot(0, &d, [&] {
                QTRY_VERIFY(d.popup()->isVisible());
                if (way == 0) c->hideButton()->click();
                else QTest::keyClick(d.popup(), Qt::Key_Escape);
                ran = true;
            });
            QTest::mousePress(&d, Qt::LeftButton, Qt::NoModifier, QPoint(30, 18));
            QVERIFY(ran);
            QVERIFY(!d.popup()->isVisible());
            QCOMPARE(d.getDate(), QDate(2024, 3, 20));
            QCOMPARE(changed.count(), 1);
            QCOMPARE(selected.count(), 1);
        }
        kittest::shot(&d, "date-field");
    }
};

ORV_KIT_TEST_MAIN(TestCalendar)
#include "tst_calendar.moc"
