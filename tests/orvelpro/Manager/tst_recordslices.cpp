// The list rules of a device's day: one table of the rules' own examples (merge, combine, clip, at-or-after), a
// property run over random days, the slice conversion and a day with a clock change.
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <random>
#include <vector>

#include <time.h>

#include "Manager/RecordPlayVideoManager.h"
#include "Manager/RecordSliceRules.h"
#include "orvtest.h"

namespace {

// The day that at() assumes and that describe() takes for granted. A segment that leaves it is
// marked in the text, so a wrong date fails a comparison that otherwise shows only times.
const QDate kDay(2024, 5, 1);

// Give each field two digits: a time that does not parse is not reported here, as QDateTime puts a
// valid date with an invalid time at midnight.
QDateTime at(const QString &hms, const QDate &day = kDay) {
    return QDateTime(day, QTime::fromString(hms, "HH:mm:ss"));
}

// "d 10:00:00-10:10:00, c 10:10:01-10:20:00 #7": d a device record, c a cloud record; "#n" an event of type n.
QList<RecordVideoInfo> segments(const QString &text) {
    QList<RecordVideoInfo> out;
    // The times hold no dash, so the single dash parts start from end. The event part is optional,
    // and the anchors reject leftover text instead of dropping it.
    static const QRegularExpression item(R"(^\s*([dc])\s+(\S+)-(\S+)(?:\s+#(\d+))?\s*$)");
    for (const QString &part : text.split(',', Qt::SkipEmptyParts)) {
        const auto m = item.match(part);
        // A typing error in a table row ends the program here. Skipping the part would test a
        // shorter list than the row shows.
        if (!m.hasMatch()) qFatal("bad segment text: %s", qPrintable(part));
        RecordVideoInfo s;
        s.deviceId = "D1";
        s.playType = m.captured(1) == "d" ? win::PlayStreamRecord : win::PlayStreamCloud;
        s.startTime = at(m.captured(2));
        s.endTime = at(m.captured(3));
        if (!m.captured(4).isEmpty()) {
            s.eventType = m.captured(4).toInt();
            s.eventFlag = 1;
        }
        out << s;
    }
    return out;
}

// The reverse of segments(): a list on kDay with the id D1 comes back as the text it was read
// from. Anything that text cannot express, such as another source, day or id, adds a mark and so
// makes the comparison fail.
QString describe(const QList<RecordVideoInfo> &list) {
    QStringList parts;
    for (const RecordVideoInfo &s : list) {
        QString part = QString("%1 %2-%3")
                           .arg(s.playType == win::PlayStreamRecord ? "d" : s.playType == win::PlayStreamCloud ? "c" : "?")
                           .arg(s.startTime.toString("HH:mm:ss"), s.endTime.toString("HH:mm:ss"));
        if (s.startTime.date() != kDay || s.endTime.date() != kDay) part += " (another day)";
        if (s.eventFlag) part += QString(" #%1").arg(s.eventType);
        if (s.deviceId != "D1") part += " (id " + s.deviceId + ")";
        parts << part;
    }
    return parts.join(", ");
}

// The C library may keep the zone it read earlier, so tzset() has to follow the change of TZ
// before local times are computed.
void pinZone(const char *zone) {
    qputenv("TZ", zone);
    tzset();
}

// ---- the property run's judge: seconds of a two-hour window, a segment covering start .. end inclusive ----

// Local QDateTime arithmetic asks the C library's time zone each time, which costs microseconds: the run takes its
// times from a table made once and measures them on the rules' own epoch scale.
constexpr int kWindow_s = 7200;
// The index is the second of the window: 0 is 10:00:00 and 7200 is 12:00:00, both included, which
// makes 7201 entries. The table is built at the first call, so the zone must be pinned by then.
const std::vector<QDateTime> &windowSeconds() {
    static const std::vector<QDateTime> table = [] {
        std::vector<QDateTime> t;
        for (int i = 0; i <= kWindow_s; ++i) t.push_back(at("10:00:00").addSecs(i));
        return t;
    }();
    return table;
}
const QDateTime &windowStart() { return windowSeconds().front(); }
// Measures from the start of the window. Times before it give negative numbers and times after it
// exceed kWindow_s; cover() cuts both off.
int secondOf(const QDateTime &t) {
    static const qint64 base = RecordSliceRules::epochSeconds(windowStart());
    return int(RecordSliceRules::epochSeconds(t) - base);
}

// Turns a list into one mark per second, so that lists cut up differently compare equal when they
// cover the same seconds. A playType of 0 takes both sources.
std::vector<char> cover(const QList<RecordVideoInfo> &list, int playType = 0) {
    std::vector<char> seconds(kWindow_s + 1, 0);
    for (const RecordVideoInfo &s : list) {
        if (playType != 0 && s.playType != playType) continue;
        // The end second counts: 10:00:00-10:00:02 marks 0, 1 and 2. A segment that ends before it
        // starts marks nothing.
        for (int i = std::max(0, secondOf(s.startTime)); i <= std::min(kWindow_s, secondOf(s.endTime)); ++i)
            seconds[size_t(i)] = 1;
    }
    return seconds;
}

// Sorted by start, each start after the previous end.
QString orderFault(const QList<RecordVideoInfo> &list) {
    // An equal start and end is a fault too, since both ends are inclusive and that second would
    // belong to two segments. Lists of no or one segment pass.
    for (int i = 1; i < list.size(); ++i)
        if (!(list[i].startTime > list[i - 1].endTime)) return QString("segment %1 starts at or before %2's end").arg(i).arg(i - 1);
    return QString();
}

}  // namespace

// Checks the rules in two ways: a table of exact results, and random input judged second by second
// with cover(). The clock change runs in a child process, because the time zone belongs to the
// whole process and this one keeps tables built in its own.
class TestRecordSlices : public QObject {
    Q_OBJECT
public:
    TestRecordSlices() {
        orvtest::registerChild("clock-change", [](const QStringList &) {
            // Europe/Berlin on 2024-03-31: 02:00 becomes 03:00.
            const QDate day(2024, 3, 31);
            const QByteArray slice = "2024-03-31 01:59:00";
            RecordVideoInfo s;
            int faults = 0;
            // A failed check is printed and counted but does not stop the run, so one child run
            // shows all the faults.
            auto expect = [&](bool ok, const char *what) {
                if (!ok) {
                    ++faults;
                    fprintf(stderr, "clock change: %s\n", what);
                }
            };
            expect(RecordSliceRules::segmentFromSlice("D1", win::PlayStreamRecord, slice.constData(), 32, 120, &s),
                   "the slice reads");
            // The first 60 seconds reach the change, where the clock jumps to 03:00:00, and the
            // other 60 reach 03:01:00. Adding to the clock reading would give 02:01:00, which that
            // day does not have.
            expect(s.endTime == QDateTime(day, QTime(3, 1)), "01:59:00 + 120 s ends at 03:01:00");
            expect(s.endTime.toString("HH:mm:ss") == "03:01:00", "the end reads 03:01:00");
            // 01:59:59 and 03:00:00 are one second apart: they join, and clipping and look-ups count real seconds.
            RecordVideoInfo a = s, b = s;
            a.endTime = QDateTime(day, QTime(1, 59, 59));
            b.startTime = QDateTime(day, QTime(3, 0));
            b.endTime = QDateTime(day, QTime(3, 10));
            // The later segment goes in first, so the merge has to sort by real time as well as
            // join across the missing hour.
            const QList<RecordVideoInfo> merged = RecordSliceRules::merge({b, a});
            expect(merged.size() == 1 && merged[0].startTime == QDateTime(day, QTime(1, 59)) &&
                       merged[0].endTime == QDateTime(day, QTime(3, 10)),
                   "01:59:00-01:59:59 and 03:00:00-03:10:00 merge into one");
            expect(RecordSliceRules::addSeconds(a.endTime, 1) == b.startTime, "01:59:59 + 1 s is 03:00:00");
            expect(RecordSliceRules::epochSeconds(b.startTime) - RecordSliceRules::epochSeconds(a.endTime) == 1,
                   "one second between them");
            // The clock skips from 02:00 to 03:00, so no instant has this reading. The parser has
            // to refuse it and not move it to a neighbouring time.
            expect(!RecordSliceRules::parseLocalTime("2024-03-31 02:30:00", 32).isValid(), "02:30 does not exist");
            return faults == 0 ? 0 : 1;
        });
    }

private slots:
    // Runs before the other slots, so the cached window and its base second are built in this
    // zone. It has no clock change on the days used here, so clock differences equal real seconds.
    void initTestCase() { pinZone("Asia/Shanghai"); }

    void rules_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");  // combine: the cloud list; clip: "from-to"; find: the moment
        QTest::addColumn<QString>("expected");
        // Merging one source.
        QTest::newRow("merge empty") << "merge" << "" << "" << "";
        // The end lies before the start on purpose: a lone segment passes through unchanged,
        // neither swapped nor dropped.
        QTest::newRow("merge one") << "merge" << "d 10:05:00-10:00:00" << "" << "d 10:05:00-10:00:00";
        // Ends are inclusive, so 10:05:00 and 10:05:01 are neighbouring seconds with nothing
        // missing between them. In the next row 10:05:02 leaves 10:05:01 uncovered, and the two
        // stay apart.
        QTest::newRow("merge one second apart")
            << "merge" << "d 10:00:00-10:05:00, d 10:05:01-10:07:00" << "" << "d 10:00:00-10:07:00";
        QTest::newRow("merge two seconds apart") << "merge" << "d 10:00:00-10:05:00, d 10:05:02-10:07:00" << ""
                                                 << "d 10:00:00-10:05:00, d 10:05:02-10:07:00";
        // A joined run ends at the latest end seen, not at the end of its last member: 10:04:00
        // must not shorten 10:05:00.
        QTest::newRow("merge inside") << "merge" << "d 10:00:00-10:05:00, d 10:03:00-10:04:00" << ""
                                      << "d 10:00:00-10:05:00";
        QTest::newRow("merge unsorted") << "merge" << "d 10:05:01-10:07:00, d 10:00:00-10:05:00" << ""
                                        << "d 10:00:00-10:07:00";
        // This row and the next hold the same two segments in both orders; the result may not
        // depend on how equal starts are sorted.
        QTest::newRow("merge equal starts, longer last")
            << "merge" << "d 10:00:00-10:05:00, d 10:00:00-10:08:00" << "" << "d 10:00:00-10:08:00";
        QTest::newRow("merge equal starts, longer first")
            << "merge" << "d 10:00:00-10:08:00, d 10:00:00-10:05:00" << "" << "d 10:00:00-10:08:00";
        // First means earliest, not first in the input. Sorted, the types are 100000, 100001 and
        // 5; the run takes its type from the segment at 10:00:00 and its end, 10:01:00, from the
        // second one.
        QTest::newRow("merge keeps the first of a run")
            << "merge" << "c 10:00:31-10:01:00 #100001, c 10:00:00-10:00:30 #100000, c 10:00:40-10:00:50 #5" << ""
            << "c 10:00:00-10:01:00 #100000";
        // Combining the device and the cloud list of a day.
        QTest::newRow("combine equal starts, cloud inside")
            << "combine" << "d 10:00:00-10:10:00" << "c 10:00:00-10:00:30" << "d 10:00:00-10:10:00";
        // The device wins where both recorded. The cloud segment is split around it, ending one
        // second before 10:00:00 and going on one second after 10:10:00, so no second is shown
        // twice.
        QTest::newRow("combine device inside cloud")
            << "combine" << "d 10:00:00-10:10:00" << "c 09:59:00-10:20:00"
            << "c 09:59:00-09:59:59, d 10:00:00-10:10:00, c 10:10:01-10:20:00";
        // A remainder would have to start at 10:10:01, after the cloud's own end at 10:10:00, so
        // none may appear.
        QTest::newRow("combine cloud ends with the device")
            << "combine" << "d 10:00:00-10:10:00" << "c 10:05:00-10:10:00" << "d 10:00:00-10:10:00";
        QTest::newRow("combine cloud goes on") << "combine" << "d 10:00:00-10:10:00" << "c 10:05:00-10:15:00"
                                               << "d 10:00:00-10:10:00, c 10:10:01-10:15:00";
        QTest::newRow("combine device only") << "combine" << "d 10:00:00-10:10:00" << "" << "d 10:00:00-10:10:00";
        QTest::newRow("combine cloud only") << "combine" << "" << "c 10:00:00-10:10:00" << "c 10:00:00-10:10:00";
        QTest::newRow("combine the example day")
            << "combine" << "d 10:00:00-10:10:00, d 10:30:00-10:40:00" << "c 09:59:00-10:20:00"
            << "c 09:59:00-09:59:59, d 10:00:00-10:10:00, c 10:10:01-10:20:00, d 10:30:00-10:40:00";
        // The one-second cloud segment lies wholly inside the device's and disappears. The second
        // one shares only 10:10:00, which goes to the device, and starts a second later.
        QTest::newRow("combine cloud starting right at the device")
            << "combine" << "d 10:00:00-10:10:00" << "c 10:00:00-10:00:00, c 10:10:00-10:12:00"
            << "d 10:00:00-10:10:00, c 10:10:01-10:12:00";
        // One cloud segment can leave several pieces: before, between and after the device
        // segments.
        QTest::newRow("combine cloud through two device segments")
            << "combine" << "d 10:00:00-10:10:00, d 10:20:00-10:30:00" << "c 09:00:00-11:00:00"
            << "c 09:00:00-09:59:59, d 10:00:00-10:10:00, c 10:10:01-10:19:59, d 10:20:00-10:30:00, "
               "c 10:30:01-11:00:00";
        // Clipping a day to a range.
        QTest::newRow("clip across sources")
            << "clip" << "d 10:00:00-10:10:00, c 10:10:01-10:20:00, d 10:30:00-10:40:00" << "10:05:00-10:35:00"
            << "d 10:05:00-10:10:00, c 10:10:01-10:20:00, d 10:30:00-10:35:00";
        // With a single source the result is one segment from the first start to the last end, and
        // the gap from 10:10:00 to 10:30:00 is not shown. The row above, with both sources, keeps
        // its segments apart.
        QTest::newRow("clip one source spans its gaps")
            << "clip" << "d 10:00:00-10:10:00, d 10:30:00-10:40:00" << "00:00:00-23:59:59" << "d 10:00:00-10:40:00";
        // The range begins on the segment's last second. Touching there yields nothing, not a
        // segment of no length.
        QTest::newRow("clip outside") << "clip" << "d 10:00:00-10:10:00" << "10:10:00-10:20:00" << "";
        // The segment at or after a moment.
        QTest::newRow("find inside") << "find" << "d 10:00:00-10:10:00, c 10:30:00-10:40:00" << "10:05:00"
                                     << "d 10:05:00-10:10:00";
        QTest::newRow("find in a gap") << "find" << "d 10:00:00-10:10:00, c 10:30:00-10:40:00" << "10:25:00"
                                       << "c 10:30:00-10:40:00";
        // A segment counts only while its end is later than the moment. At 10:10:00 the first has
        // nothing left to play, so the next one is returned from its own start.
        QTest::newRow("find at an end") << "find" << "d 10:00:00-10:10:00, c 10:30:00-10:40:00" << "10:10:00"
                                        << "c 10:30:00-10:40:00";
        QTest::newRow("find before the first") << "find" << "d 10:00:00-10:10:00" << "09:00:00"
                                               << "d 10:00:00-10:10:00";
        QTest::newRow("find at the last end") << "find" << "d 10:00:00-10:10:00" << "10:10:00" << "none";
        QTest::newRow("find after the last") << "find" << "d 10:00:00-10:10:00" << "10:45:00" << "none";
        QTest::newRow("find in nothing") << "find" << "" << "10:00:00" << "none";
    }
    // Runs one row as text in and text out. The last branch takes any other operation as a find,
    // so a new operation needs a branch of its own before it.
    void rules() {
        QFETCH(QString, op);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, expected);
        QString got;
        if (op == "merge") {
            // Merging goes through the manager's function here, while propertyRun() calls
            // RecordSliceRules::merge, so both entries are exercised.
            got = describe(RecordPlayVideoManager::mergeVideoSlices(segments(a)));
        } else if (op == "combine") {
            got = describe(RecordSliceRules::combine(segments(a), segments(b)));
        } else if (op == "clip") {
            const QStringList range = b.split('-');
            got = describe(RecordSliceRules::clip(segments(a), at(range[0]), at(range[1])));
        } else {
            RecordVideoInfo out;
            got = RecordSliceRules::findAtOrAfter(segments(a), at(b), &out) ? describe({out}) : QString("none");
        }
        QCOMPARE(got, expected);
    }

    // Random days of both sources: what the rules promise, whatever the input.
    void propertyRun() {
        // The fixed seed repeats the same days with the same standard library, so the run number
        // in a failure message leads back to its input.
        std::mt19937 random(20240501);
        std::uniform_int_distribution<int> count(0, 50), start(0, kWindow_s - 1), length(0, 400), source(1, 2);
        for (int run = 0; run < 10000; ++run) {
            QList<RecordVideoInfo> device, cloud;
            for (int n = count(random); n > 0; --n) {
                RecordVideoInfo s;
                s.deviceId = "D1";
                s.playType = win::PlayStreamType(source(random));
                const int from = start(random);
                s.startTime = windowSeconds()[size_t(from)];
                // Capped at the last table entry: a start of 7100 with a length of 400 ends at
                // 7200, not 7500. No segment leaves the window, so cover() sees all of each one.
                s.endTime = windowSeconds()[size_t(std::min(kWindow_s, from + length(random)))];
                (s.playType == win::PlayStreamRecord ? device : cloud) << s;
            }
            // Taken from the raw lists before any rule has touched them; these marks are the
            // expected answer for everything below.
            const auto inDevice = cover(device), inCloud = cover(cloud);
            const QList<RecordVideoInfo> d = RecordSliceRules::merge(device), c = RecordSliceRules::merge(cloud);
            const QList<RecordVideoInfo> both = RecordSliceRules::combine(d, c);
            for (const auto &list : {d, c, both}) {
                const QString fault = orderFault(list);
                if (!fault.isEmpty()) QFAIL(qPrintable(QString("run %1: %2: %3").arg(run).arg(fault, describe(list))));
            }
            // Merging may change how the seconds are divided, but not which seconds are covered.
            if (cover(d) != inDevice || cover(c) != inCloud)
                QFAIL(qPrintable(QString("run %1: merging changed the seconds").arg(run)));
            const auto shown = cover(both), shownDevice = cover(both, win::PlayStreamRecord),
                       shownCloud = cover(both, win::PlayStreamCloud);
            QString fault;
            for (size_t k = 0; k <= size_t(kWindow_s) && fault.isEmpty(); ++k) {
                // A second is shown exactly when some source has it, and as the device's exactly
                // when the device has it. As orderFault() has already ruled out overlaps, a second
                // that both recorded can appear only as the device's.
                if (shown[k] != (inDevice[k] || inCloud[k])) fault = shown[k] ? "invented" : "lost";
                else if (shownDevice[k] != inDevice[k]) fault = "device second not shown as device";
                else if (shownCloud[k] && !inCloud[k]) fault = "cloud second without a cloud recording";
                if (!fault.isEmpty()) fault += QString(" at second %1 of %2").arg(k).arg(describe(both));
            }
            QVERIFY2(fault.isEmpty(), qPrintable(QString("run %1: %2").arg(run).arg(fault)));
            // The range is up to 2000 seconds long and may be a single moment, when the length
            // drawn is 0.
            const int f = start(random), t = std::min(kWindow_s, f + length(random) * 5);
            const QDateTime from = windowSeconds()[size_t(f)], to = windowSeconds()[size_t(t)];
            for (const RecordVideoInfo &r : RecordSliceRules::clip(both, from, to)) {
                // Checks only that the pieces stay inside the range and are not reversed. That no
                // recording gets lost in clipping is left to the table rows.
                if (r.startTime >= from && r.endTime <= to && r.startTime <= r.endTime) continue;
                QFAIL(qPrintable(QString("run %1: range %2 passes %3-%4")
                                     .arg(run)
                                     .arg(describe({r}), from.toString("HH:mm:ss"), to.toString("HH:mm:ss"))));
            }
        }
    }

    void slicesAndTexts() {
        RecordVideoInfo s;
        const char good[32] = "2024-05-01 10:00:00";
        QVERIFY(RecordSliceRules::segmentFromSlice("D1", win::PlayStreamCloud, good, sizeof good, 600, &s));
        QCOMPARE(describe({s}), QString("c 10:00:00-10:10:00"));
        QCOMPARE(s.eventFlag, 0);
        // A slice of a day's last seconds ends on the next day, as its length says.
        const char late[32] = "2024-05-01 23:59:00";
        QVERIFY(RecordSliceRules::segmentFromSlice("D1", win::PlayStreamCloud, late, sizeof late, 120, &s));
        // The end is start plus length and is not cut at midnight: 23:59:00 plus 120 seconds is
        // 00:01:00 of the next day.
        QCOMPARE(s.endTime, QDateTime(kDay.addDays(1), QTime(0, 1)));
        // Each text breaks the fixed form in one way, among them a wrong separator, missing
        // seconds, a one-digit month, a date that does not exist, a sign in place of a digit and a
        // trailing blank.
        for (const char *bad : {"2024-05-01T10:00:00", "2024-05-01 10:00", "2024-5-01 10:00:00", "2024-05-01 25:00:00",
                                "2024-02-30 10:00:00", "-024-05-01 10:00:00", "2024-05-01 10:00:00 ", ""}) {
            RecordVideoInfo untouched;
            QVERIFY2(!RecordSliceRules::segmentFromSlice("D1", win::PlayStreamCloud, bad, strlen(bad) + 1, 60, &untouched), bad);
            // A refused slice must leave the output alone; the object is new in each round, so an
            // id set by an earlier text cannot hide a fault.
            QVERIFY(untouched.deviceId.isEmpty());
        }
        // A start text that fills its field without a terminating byte is read no further than the field.
        const char unterminated[19] = {'2', '0', '2', '4', '-', '0', '5', '-', '0', '1', ' ',
                                       '1', '0', ':', '0', '0', ':', '0', '0'};
        QVERIFY(RecordSliceRules::segmentFromSlice("D1", win::PlayStreamCloud, unterminated, sizeof unterminated, 1, &s));
        QCOMPARE(RecordSliceRules::parseDay("2024-05-01", 16), kDay);
        QVERIFY(!RecordSliceRules::parseDay("2024-05-1", 16).isValid());
        QVERIFY(!RecordSliceRules::parseDay("2024/05/01", 16).isValid());
        // The key is the id followed by two digits each for year, month and day: 2024-03-05
        // becomes 240305.
        QCOMPARE(RecordSliceRules::dayKey("A1", QDate(2024, 3, 5)), QString("A1240305"));
    }

    // The copied environment already holds the zone pinned for this process, so TZ has to be
    // replaced for the child. The child returns 0 only when none of its checks failed.
    void aDayWithAClockChange() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TZ", "Europe/Berlin");
        QByteArray out;
        QCOMPARE(orvtest::runChild("clock-change", {}, env, 20000, &out), 0);
        Q_UNUSED(out);
    }
};

ORV_QTEST_MAIN(TestRecordSlices)
#include "tst_recordslices.moc"
