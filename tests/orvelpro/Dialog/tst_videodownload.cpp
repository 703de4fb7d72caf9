// The time-span download dialog over the record data of the SDK double: the pickers' limits from the day's
// recordings, the two-hour end range that never leaves the day, and the folder chosen through the file-dialog seam.
#include <QLineEdit>
#include <QSignalSpy>

#include "../Widget/kittest.h"
#include "Dialog/GeneralVideoDownloadDialog.h"
#include "Manager/ConfigManager.h"
#include "Manager/RecordPlayVideoManager.h"
#include "Utils/FileDialogs.h"
#include "Widget/LineEditFrame.h"
#include "Widget/TimeSelectEdit.h"
#include "Widget/TimerSelectWidget.h"
#include "orvtest.h"
// moc misreads the raw-string fixtures of these headers and would place the test class in their namespace.
#ifndef Q_MOC_RUN
#include "record_answers.h"
#endif

namespace {

const QDate kDay(2024, 5, 1);
// The recordings are cached under this id and day, and the dialogs are opened with the same pair;
// a mismatch would leave the pickers without limits.
const QString kDev = "R1_1";

// Caches the device's recordings of the day: "hh:mm:ss seconds" items.
void cacheDay(const QStringList &items) {
    RecordPlayVideoManager *pm = RecordPlayVideoManager::instance();
    // The request has to go out first, because the answer below is given to the latest request
    // made for this device.
    pm->getRecordVideoList(kDev, kDay);
    std::string slices = "[";
    for (const QString &item : items) {
        const QStringList f = item.split(' ');
        // An item "09:00:00 600" is a recording from 09:00:00 to 09:10:00. The string starts as a
        // lone "[", so a size above 1 means an item is already there and a comma is needed.
        slices += (slices.size() > 1 ? "," : "") + rec::slice(kDay, qPrintable(f[0]), f[1].toUInt());
    }
    slices += "]";
    rec::answerSlices(rec::lastRequestFor("NQ_GetPeerRecordSliceList", kDev), slices);
    // Lets the answer be taken in before the caller builds the dialog, which reads its limits from
    // the cached list.
    rec::settle();
}

// Puts both limits into one string, so a single comparison checks the pair. Invalid times format
// as empty text and would give just "-".
QString range(TimeSelectEdit *edit) {
    const TimerSelectWidget *w = edit->timerWidget();
    return w->minimumTime().toString("HH:mm:ss") + "-" + w->maximumTime().toString("HH:mm:ss");
}

}  // namespace

class TestVideoDownload : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The expected values are wall-clock times on a fixed day, so they hold only in a fixed
        // time zone.
        rec::pinTimeZone();
        kittest::setLanguage("en");
    }
    void init() { rec::freshAccount(); }
    void cleanup() {
        FileDialogs::clearScript();
        // Drops the cached recordings along with the manager. The test without recordings relies
        // on finding nothing for the same device and day.
        RecordPlayVideoManager::destroyInstance();
    }

    // What the dialog opens with, and what a new start does to the end range (an empty "then" keeps the start).
    void limits_data() {
        QTest::addColumn<QStringList>("slices");
        QTest::addColumn<QString>("endBefore");
        QTest::addColumn<QString>("then");
        QTest::addColumn<QString>("startRange");
        QTest::addColumn<QString>("endRange");
        QTest::addColumn<QString>("endTime");
        // The last recording would end at 01:00 the next day, so the day's end, 23:59:59, cuts it
        // off and the start may go up to one second before that. From a start of 09:00:00 the end
        // may lie between one second and two hours later, and it opens one hour later.
        QTest::newRow("last past midnight") << QStringList{"09:00:00 600", "23:00:00 7200"} << ""
                                            << ""
                                            << "09:00:00-23:59:58"
                                            << "09:00:01-11:00:00"
                                            << "10:00:00";
        // One hour after 23:00:00 is already midnight, so both the opening end time and the upper
        // limit stop at 23:59:59.
        QTest::newRow("first at 23:00, past midnight") << QStringList{"23:00:00 7200"} << ""
                                                       << ""
                                                       << "23:00:00-23:59:58"
                                                       << "23:00:01-23:59:59"
                                                       << "23:59:59";
        // 36000 s from 08:00:00 end at 18:00:00, hence a latest start of 17:59:59. A start of
        // 10:00:00 allows an end up to 12:00:00, and 13:00:00 is brought back to that.
        QTest::newRow("start 10:00 pulls an end of 13:00 back") << QStringList{"08:00:00 36000"} << "13:00:00"
                                                                << "10:00:00"
                                                                << "08:00:00-17:59:59"
                                                                << "10:00:01-12:00:00"
                                                                << "12:00:00";
        // One second after 23:59:59 would wrap to 00:00:00, so the end range shrinks to the single
        // value 23:59:59 and start and end become equal.
        QTest::newRow("start 23:59:59 stays within the day") << QStringList{"08:00:00 57599"} << ""
                                                             << "23:59:59"
                                                             << "08:00:00-23:59:58"
                                                             << "23:59:59-23:59:59"
                                                             << "23:59:59";
    }
    void limits() {
        QFETCH(QStringList, slices);
        QFETCH(QString, endBefore);
        QFETCH(QString, then);
        QFETCH(QString, startRange);
        QFETCH(QString, endRange);
        QFETCH(QString, endTime);
        cacheDay(slices);
        GeneralVideoDownloadDialog d(kDev, kDay);
        QCOMPARE(range(d.startEdit()), startRange);
        // The end is set before the start, because it is the change of the start that recomputes
        // the end range and pulls the end into it.
        if (!endBefore.isEmpty()) d.endEdit()->setTime(QTime::fromString(endBefore, "HH:mm:ss"));
        if (!then.isEmpty()) d.startEdit()->setTime(QTime::fromString(then, "HH:mm:ss"));
        QCOMPARE(range(d.endEdit()), endRange);
        QCOMPARE(d.endEdit()->getTime().toString("HH:mm:ss"), endTime);
        // The end has to lie after the start, except for a start in the day's last second, where
        // no later time is left.
        QVERIFY(d.getEndDateTime() > d.getStartDateTime() || d.getStartDateTime().time() == QTime(23, 59, 59));
        QCOMPARE(d.getStartDateTime().date(), kDay);
        QCOMPARE(d.getEndDateTime().date(), kDay);
        QVERIFY(d.getStartDateTime().secsTo(d.getEndDateTime()) <= 7200);
    }

    void opensAtTheFirstRecordingAndAnHourLater() {
        cacheDay({"08:30:00 600", "09:00:00 7200"});
        GeneralVideoDownloadDialog d(kDev, kDay);
        QCOMPARE(d.getStartDateTime(), QDateTime(kDay, QTime(8, 30)));
        // The hour counts from the start time, not from the recording's end: the first recording
        // stops at 08:40, yet the end opens at 09:30.
        QCOMPARE(d.getEndDateTime(), QDateTime(kDay, QTime(9, 30)));
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        orvtest::shot(&d, "time_span_download");
    }

    // Nothing cached: no limits at all, rather than invalid ones.
    void noRecordingLeavesThePickersUnbounded() {
        GeneralVideoDownloadDialog d(kDev, kDay);
        QVERIFY(!d.startEdit()->timerWidget()->minimumTime().isValid());
        QVERIFY(!d.startEdit()->timerWidget()->maximumTime().isValid());
        QVERIFY(!d.endEdit()->timerWidget()->minimumTime().isValid());
    }

    void folderChosenReplacesTheFieldOnly() {
        ConfigManager::instance()->setRecordDownloadPath("/tmp/records");
        GeneralVideoDownloadDialog d(kDev, kDay);
        auto *path = d.findChild<LineEditFrame *>("pathEdit");
        QCOMPARE(d.getFilePath(), QString("/tmp/records"));
        QVERIFY(path->getLineEdit()->isReadOnly());
        // Two answers for two clicks: a folder, then an empty answer, which stands for a cancelled
        // chooser.
        FileDialogs::setScript({{"/tmp/chosen"}, {}});
        emit path->sendIconClicked();
        QCOMPARE(d.getFilePath(), QString("/tmp/chosen"));
        QCOMPARE(FileDialogs::requests().size(), 1);
        QCOMPARE(FileDialogs::requests().at(0).kind, QString("existingDirectory"));
        // The chooser opened in the folder the field showed before the click.
        QCOMPARE(FileDialogs::requests().at(0).dir, QString("/tmp/records"));
        emit path->sendIconClicked();  // cancelled: the field stays
        QCOMPARE(d.getFilePath(), QString("/tmp/chosen"));
        // Choosing a folder here holds for this download only; the configured path stays as it
        // was.
        QCOMPARE(ConfigManager::instance()->getRecordDownloadPath(), QString("/tmp/records"));
    }
};

ORV_QTEST_MAIN(TestVideoDownload)
#include "tst_videodownload.moc"
