// The record time axis on its own: geometry and painting judged by the pixels of rendered pictures, the mapping
// between x and time at its edges, the pages, steps across midnight, the play line following the pages, the event
// look-ups, and a day with a clock change.
#include <QProcessEnvironment>
#include <QSignalSpy>

#include <time.h>

#include "Window/RecordWindow/RecordTimeAxisWidget.h"
#include "orvtest.h"

namespace {

const QDate kDay(2024, 5, 1);
QDateTime at(const QString &hms, const QDate &day = kDay) { return QDateTime(day, QTime::fromString(hms, "HH:mm:ss")); }

RecordVideoInfo segment(const QDateTime &from, const QDateTime &to, int kind = 0) {
    RecordVideoInfo s;
    s.deviceId = "D1";
    s.playType = win::PlayStreamCloud;
    s.eventFlag = kind;
    s.startTime = from;
    s.endTime = to;
    return s;
}

// A 1000 x 58 axis on a white ground, showing kDay.
struct Axis {
    RecordTimeAxisWidget widget;
    Axis() {
        widget.resize(1000, 58);
        widget.setAutoFillBackground(true);
        QPalette palette = widget.palette();
        palette.setColor(QPalette::Window, Qt::white);
        widget.setPalette(palette);
        widget.setCurrentShowData(kDay);
    }
    QImage render() { return widget.grab().toImage(); }
};

QString colourAt(const QImage &image, int x, int y) { return image.pixelColor(x, y).name(QColor::HexRgb).toUpper(); }

void mouse(QWidget *w, QEvent::Type type, int x, int y) {
    QMouseEvent event(type, QPointF(x, y), Qt::LeftButton, type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}
void pressAndRelease(QWidget *w, int x, int y = 50) {
    mouse(w, QEvent::MouseButtonPress, x, y);
    mouse(w, QEvent::MouseButtonRelease, x, y);
}

}  // namespace

class TestRecordTimeAxis : public QObject {
    Q_OBJECT
public:
    TestRecordTimeAxis() {
        orvtest::registerChild("clock-change", [](const QStringList &) {
            // Europe/Berlin, 2024-03-31: 02:00 becomes 03:00. The axis keeps the wall clock's time of day.
            const QDate day(2024, 3, 31);
            Axis axis;
            axis.widget.setCurrentShowData(day);
            axis.widget.setVideoSliceList({segment(QDateTime(day, QTime(1, 0)), QDateTime(day, QTime(4, 0)))}, {});
            const QImage image = axis.render();
            orvtest::shot(&axis.widget, "time_axis_clock_change");
            int faults = 0;
            auto expect = [&](bool ok, const char *what) {
                if (!ok) {
                    ++faults;
                    fprintf(stderr, "clock change: %s\n", what);
                }
            };
            expect(colourAt(image, axis.widget.xOfTime(QTime(3, 30)), 50) == "#5A80E5", "03:30 is drawn");
            expect(colourAt(image, axis.widget.xOfTime(QTime(1, 30)), 50) == "#5A80E5", "01:30 is drawn");
            expect(colourAt(image, axis.widget.xOfTime(QTime(4, 30)), 50) == "#F4F7FF", "04:30 is not");
            QSignalSpy seek(&axis.widget, &RecordTimeAxisWidget::sendSeekPlayTime);
            pressAndRelease(&axis.widget, axis.widget.xOfTime(QTime(3, 30)));
            expect(seek.count() == 1 && seek.last().at(0).toDateTime() == QDateTime(day, QTime(3, 30)), "seeks 03:30");
            // A release in the skipped hour seeks as far past the change as it lies past 02:00.
            pressAndRelease(&axis.widget, axis.widget.xOfTime(QTime(2, 30)));
            expect(seek.count() == 2 && seek.last().at(0).toDateTime() == QDateTime(day, QTime(3, 30)),
                   "02:30 seeks 03:30");
            return faults == 0 ? 0 : 1;
        });
    }

private slots:
    void initTestCase() {
        qputenv("TZ", "Asia/Shanghai");
        tzset();
    }

    // The rendered pictures: the axis from x 10 to 970, bars, the play line, the empty bar, the pages.
    void render() {
        Axis axis;
        QCOMPARE(axis.widget.axisLength(), 960);
        axis.widget.setVideoSliceList({segment(at("10:00:00"), at("11:00:00"))},
                                      {segment(at("10:30:00"), at("10:31:00"), 1)});
        axis.widget.setCurrentTime(at("12:00:00"));
        QImage image = axis.render();
        QVERIFY(!orvtest::shot(&axis.widget, "time_axis_render_24h").isEmpty());
        QCOMPARE(colourAt(image, 415, 50), QString("#5A80E5"));
        QCOMPARE(colourAt(image, 430, 50), QString("#FD7A50"));
        QCOMPARE(colourAt(image, 490, 50), QString("#7F6142"));
        QCOMPARE(colourAt(image, 600, 50), QString("#F4F7FF"));
        QCOMPARE(colourAt(image, 971, 50), QString("#FFFFFF"));  // the blank right of the axis
        QCOMPARE(axis.widget.xOfTime(QTime(12, 0)), 490);
        axis.widget.setTimeType(120);
        QCOMPARE(axis.widget.pageStart(), QTime(12, 0));
        QCOMPARE(axis.widget.xOfTime(QTime(12, 30)), 250);
        image = axis.render();
        QVERIFY(!orvtest::shot(&axis.widget, "time_axis_render_2h").isEmpty());
        QCOMPARE(colourAt(image, 10, 50), QString("#7F6142"));  // the play line at the page's start
        QCOMPARE(colourAt(image, 250, 50), QString("#F4F7FF"));
    }

    void labels_data() {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("play");
        QTest::addColumn<QString>("expected");
        QTest::newRow("24 h") << 1440 << "12:00:00"
                              << "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24";
        QTest::newRow("12 h, second page") << 720 << "18:00:00" << "12 13 14 15 16 17 18 19 20 21 22 23 24";
        QTest::newRow("30 min") << 30 << "12:40:00" << "12:30 12:35 12:40 12:45 12:50 12:55 13:00";
        QTest::newRow("1 h, last page") << 60 << "23:10:00" << "23:00 23:10 23:20 23:30 23:40 23:50 24:00";
        QTest::newRow("6 h, first page") << 360 << "01:00:00" << "0 0:30 1:00 1:30 2:00 2:30 3:00 3:30 4:00 4:30 5:00 5:30 6:00";
    }
    void labels() {
        QFETCH(int, minutes);
        QFETCH(QString, play);
        QFETCH(QString, expected);
        Axis axis;
        axis.widget.setCurrentTime(at(play));
        axis.widget.setTimeType(minutes);
        QCOMPARE(axis.widget.labelTexts().join(' '), expected);
    }

    // Segments across midnight, touching segments, empty lists and the boxes at the right edge.
    void segmentEdges() {
        Axis axis;
        axis.widget.setCurrentTime(at("23:30:00"));
        axis.widget.setTimeType(60);
        // 23:50 to 00:10 of the next day: drawn to 23:59:59; the same with an end before the start.
        axis.widget.setVideoSliceList({segment(at("23:50:00"), at("00:10:00", kDay.addDays(1)))},
                                      {segment(at("23:55:00"), at("00:05:00"), 1)});
        QImage image = axis.render();
        orvtest::shot(&axis.widget, "time_axis_midnight");
        QCOMPARE(colourAt(image, axis.widget.xOfTime(QTime(23, 52)), 50), QString("#5A80E5"));
        QCOMPARE(colourAt(image, 969, 50), QString("#FD7A50"));
        QCOMPARE(colourAt(image, axis.widget.xOfTime(QTime(23, 45)), 50), QString("#F4F7FF"));

        // Touching segments of one list: one ends at x 120 where the next starts; that one draws from 121.
        Axis touching;
        touching.widget.setVideoSliceList({segment(at("02:00:00"), at("02:45:00")), segment(at("02:45:00"), at("03:30:00"), 1)}, {});
        QCOMPARE(touching.widget.xOfTime(QTime(2, 45)), 120);
        image = touching.render();
        QCOMPARE(colourAt(image, 120, 50), QString("#5A80E5"));
        QCOMPARE(colourAt(image, 121, 50), QString("#FD7A50"));

        // Nothing to show: the ruler, the labels and the empty bar.
        Axis empty;
        image = empty.render();
        orvtest::shot(&empty.widget, "time_axis_empty");
        for (int x : {10, 415, 969}) QCOMPARE(colourAt(image, x, 50), QString("#F4F7FF"));
        QCOMPARE(colourAt(image, 490, 2), QString("#FFFFFF"));  // no play line

        // Near the right edge the play box keeps its left side at width - 70.
        Axis edge;
        edge.widget.setCurrentTime(at("23:59:30"));
        image = edge.render();
        orvtest::shot(&edge.widget, "time_axis_right_box");
        QCOMPARE(colourAt(image, 929, 2), QString("#FFFFFF"));
        QVERIFY(colourAt(image, 931, 2) != "#FFFFFF");
        QVERIFY(colourAt(image, 999, 2) != "#FFFFFF");
    }

    // The mapping at the edges, releases, pages and the play line that follows them.
    void behaviour() {
        Axis axis;
        QSignalSpy seek(&axis.widget, &RecordTimeAxisWidget::sendSeekPlayTime);
        QSignalSpy page(&axis.widget, &RecordTimeAxisWidget::sendCurPageIndexChange);
        pressAndRelease(&axis.widget, 490);
        QCOMPARE(seek.last().at(0).toDateTime(), at("12:00:00"));
        QCOMPARE(axis.widget.textAtX(970), QString("23:59:59"));
        QCOMPARE(axis.widget.textAtX(10), QString("00:00:00"));
        pressAndRelease(&axis.widget, 970);
        QCOMPARE(seek.last().at(0).toDateTime(), at("23:59:58"));
        // Pressed on the ruler, released beyond the axis: the right end.
        mouse(&axis.widget, QEvent::MouseButtonPress, 960, 50);
        mouse(&axis.widget, QEvent::MouseButtonRelease, 995, 50);
        QCOMPARE(seek.last().at(0).toDateTime(), at("23:59:58"));
        QCOMPARE(axis.widget.cursorX(), 970);
        // A press below the ruler or beside the axis is no press.
        pressAndRelease(&axis.widget, 300, 56);
        pressAndRelease(&axis.widget, 995);
        QCOMPARE(seek.count(), 3);

        // Pages: none before the first, none after the last, one signal for each change.
        QVERIFY(!axis.widget.hasPreviousPage() && !axis.widget.hasNextPage());
        axis.widget.setCurrentTime(at("00:10:00"));
        axis.widget.setTimeType(120);
        QCOMPARE(axis.widget.pageIndex(), 0);
        QCOMPARE(page.count(), 1);
        axis.widget.previousPage();
        QCOMPARE(axis.widget.pageIndex(), 0);
        for (int i = 0; i < 15; ++i) axis.widget.nextPage();
        QCOMPARE(axis.widget.pageIndex(), 11);
        QCOMPARE(axis.widget.pageStart(), QTime(22, 0));
        QCOMPARE(page.count(), 12);
        QVERIFY(axis.widget.hasPreviousPage() && !axis.widget.hasNextPage());

        // The view follows the play line across pages while the user watches its page, not otherwise.
        axis.widget.setCurrentTime(at("01:59:50"));  // on page 0; the user looks at page 11
        QCOMPARE(axis.widget.pageIndex(), 11);
        axis.widget.setCurrentTime(at("02:00:10"));
        QCOMPARE(axis.widget.pageIndex(), 11);
        axis.widget.setTimeType(120);  // back to the play page
        QCOMPARE(axis.widget.pageIndex(), 1);
        axis.widget.setCurrentTime(at("04:00:00"));
        QCOMPARE(axis.widget.pageIndex(), 2);
        QCOMPARE(axis.widget.cursorX(), 10);

        // A play time on another day: no line, no page change.
        page.clear();
        axis.widget.setCurrentTime(at("23:00:00", kDay.addDays(1)));
        QCOMPARE(axis.widget.cursorX(), -1);
        QCOMPARE(axis.widget.pageIndex(), 2);
        QCOMPARE(page.count(), 0);
        const QImage image = axis.render();
        QCOMPARE(colourAt(image, axis.widget.xOfTime(QTime(4, 30)), 2), QString("#FFFFFF"));
    }

    // A step across midnight on the shown day shows the new day, announcing it before the seek.
    void stepAcrossMidnight() {
        Axis axis;
        QStringList order;
        connect(&axis.widget, &RecordTimeAxisWidget::sendPlayDateChange, &axis.widget,
                [&](const QDate &d) { order << "day " + d.toString("MM-dd"); });
        connect(&axis.widget, &RecordTimeAxisWidget::sendSeekPlayTime, &axis.widget,
                [&](const QDateTime &t) { order << "seek " + t.toString("MM-dd HH:mm:ss"); });
        axis.widget.setTimeType(60);
        axis.widget.setCurrentTime(at("00:00:10"));
        axis.widget.stepCurrentTime(-30);
        QCOMPARE(order, (QStringList{"day 04-30", "seek 04-30 23:59:40"}));
        QCOMPARE(axis.widget.showDate(), kDay.addDays(-1));
        QCOMPARE(axis.widget.pageStart(), QTime(23, 0));
        axis.widget.stepCurrentTime(30);
        QCOMPARE(order.mid(2), (QStringList{"day 05-01", "seek 05-01 00:00:10"}));
        QCOMPARE(axis.widget.pageStart(), QTime(0, 0));
        // Within the day: only the seek.
        axis.widget.stepCurrentTime(30);
        QCOMPARE(order.mid(4), QStringList{"seek 05-01 00:00:40"});
        // No play time yet: nothing to step.
        Axis fresh;
        QSignalSpy seek(&fresh.widget, &RecordTimeAxisWidget::sendSeekPlayTime);
        fresh.widget.stepCurrentTime(30);
        QCOMPARE(seek.count(), 0);
    }

    void eventLookups_data() {
        QTest::addColumn<QString>("play");
        QTest::addColumn<QString>("next");  // "" for none
        QTest::addColumn<bool>("inEvent");
        QTest::newRow("inside") << "10:02:10" << "10:02:10" << true;
        QTest::newRow("at the start") << "10:02:00" << "10:02:00" << true;
        QTest::newRow("7 s before") << "10:01:53" << "10:02:01" << true;
        QTest::newRow("8 s before") << "10:01:52" << "10:02:01" << false;
        QTest::newRow("at the end") << "10:02:30" << "10:31:01" << true;
        QTest::newRow("just after") << "10:02:31" << "10:31:01" << false;
        QTest::newRow("in a gap") << "10:20:00" << "10:31:01" << false;
        QTest::newRow("after the last") << "11:05:00" << "" << false;
    }
    void eventLookups() {
        QFETCH(QString, play);
        QFETCH(QString, next);
        QFETCH(bool, inEvent);
        Axis axis;
        axis.widget.setVideoSliceList({}, {segment(at("10:02:00"), at("10:02:30"), 1), segment(at("10:31:00"), at("10:31:30"), 1),
                                           segment(at("11:00:00"), at("11:00:30"), 1)});
        axis.widget.setCurrentTime(at(play));
        QCOMPARE(axis.widget.getNextEventTime(), next.isEmpty() ? QDateTime() : at(next));
        QCOMPARE(axis.widget.isInEventVideo(), inEvent);
    }

    // Overlapping events (a long one holding short ones) and an unsorted list answer as the walk over the list in
    // its order does, at every 5 s of the span.
    void eventLookupsMatchTheWalk() {
        const QList<RecordVideoInfo> sorted{segment(at("10:00:00"), at("10:40:00"), 1), segment(at("10:05:00"), at("10:06:00"), 1),
                                            segment(at("10:39:00"), at("10:50:00"), 1), segment(at("10:52:00"), at("10:52:30"), 1)};
        const QList<RecordVideoInfo> unsorted{sorted[3], sorted[0], sorted[2]};
        for (const QList<RecordVideoInfo> &events : {sorted, unsorted}) {
            Axis axis;
            axis.widget.setVideoSliceList({}, events);
            for (QDateTime t = at("09:59:00"); t <= at("10:54:00"); t = t.addSecs(5)) {
                axis.widget.setCurrentTime(t);
                QDateTime next;
                for (const RecordVideoInfo &s : events) {
                    if (s.startTime <= t && t < s.endTime) { next = t; break; }
                    if (s.startTime > t) { next = s.startTime.addSecs(1); break; }
                }
                bool inEvent = false;
                for (const RecordVideoInfo &s : events) {
                    if (s.startTime <= t.addSecs(7) && t <= s.endTime) { inEvent = true; break; }
                    if (s.startTime > t) break;
                }
                QCOMPARE(axis.widget.getNextEventTime(), next);
                QCOMPARE(axis.widget.isInEventVideo(), inEvent);
            }
        }
    }

    void aDayWithAClockChange() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TZ", "Europe/Berlin");
        QCOMPARE(orvtest::runChild("clock-change", {}, env), 0);
    }
};

ORV_QTEST_MAIN(TestRecordTimeAxis)
#include "tst_recordtimeaxis.moc"
