// The download details over the download queue of the SDK double: what a row reads before and while its task
// downloads, rows that follow the manager's removals, a row's close, Cancel All, the title-bar close that leaves the
// tasks running, and the open button's folder URL.
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>

#include "../Widget/kittest.h"
#include "Dialog/DownloadDetailsDialog.h"
#include "Dialog/DownloadDetailsItemWidget.h"
#include "Info/MediaDownloadInfo.h"
#include "Info/RecordVideoInfo.h"
#include "Manager/MediaVideoDownloadManager.h"
#include "Widget/BaseListWidget.h"
#include "Widget/IconButton.h"
#include "UrlCapture.h"
#include "media_tasks.h"
#include "orvtest.h"

namespace {

const char *kOpener = "NQ_DownRecordStreamByTime";

MediaVideoDownloadManager *manager() { return MediaVideoDownloadManager::instance(); }

// Task n: 08:00 + 10 n minutes of 2024-05-01, one minute long.
void addTask(int n, const QString &folder = "/tmp/out") {
    RecordVideoInfo r;
    r.deviceId = "C1";
    r.playType = win::PlayStreamRecord;
    r.startTime = QDateTime(QDate(2024, 5, 1), QTime(8, 0)).addSecs(600 * n);
    r.endTime = r.startTime.addSecs(60);
    manager()->addDownloadItem("C1", r, folder);
}

// The play id the double gave task n's start (opens count 1, 2, ... after a reset).
uint32_t playIdOf(int taskId) {
    const QString start = manager()->getTask(taskId)->getStartTime().toString("yyyy-MM-dd HH:mm:ss");
    const auto calls = nqd::calls(kOpener);
    for (size_t i = calls.size(); i-- > 0;)
        if (media::arg(calls[i], 2) == start) return uint32_t(i + 1);
    return 0;
}

QString itemText(const char *key) { return QCoreApplication::translate("DownloadDetailsItemWidget", key); }

QList<int> rowIds(const DownloadDetailsDialog &d) {
    QList<int> ids;
    for (const QVariant &key : d.taskList()->getItemDataList()) ids << key.toInt();
    return ids;
}

}  // namespace

class TestDownloadDetails : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kittest::setLanguage("en"); }
    void init() {
        media::freshDouble();
        QCOMPARE(manager()->getTaskCount(), 0);
    }
    void cleanup() {
        for (MediaDownloadInfo *task : manager()->getTaskList()) manager()->removeTask(task->getId());
        media::settle();
    }

    // Four tasks: three start, the fourth waits. A started task without a report yet has no total (the library
    // ends a download at its first report whose progress reaches the total, so a report of an unknown total ends it):
    // its bar has a maximum of 100. A known total is the bar's maximum in ms; a row refreshes on its own notice.
    void rowsReadTheirProgress() {
        media::ManualClock clock;
        for (int n = 0; n < 4; ++n) addTask(n);
        DownloadDetailsDialog d;
        QCOMPARE(rowIds(d), (QList<int>{100, 101, 102, 103}));
        DownloadDetailsItemWidget *waiting = d.row(103);
        QCOMPARE(waiting->statusLabel()->text(), itemText("btn_text_waiting_download"));
        QCOMPARE(waiting->progressBar()->value(), 0);

        nqd::downloads::fireProgress(playIdOf(100), 20000, 60000);
        media::settle();
        QVERIFY(d.row(100));
        QCOMPARE(d.row(100)->statusLabel()->text(), QString("Downloaded 20(s)/Total 60(s)"));
        QCOMPARE(d.row(100)->progressBar()->maximum(), 60000);
        QCOMPARE(d.row(100)->progressBar()->value(), 20000);
        QCOMPARE(d.row(101)->statusLabel()->text(), QString("Downloaded 0(s)/total (unknown)"));
        QCOMPARE(d.row(101)->progressBar()->maximum(), 100);
        QCOMPARE(waiting->statusLabel()->text(), itemText("btn_text_waiting_download"));
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        orvtest::shot(&d, "download_details_rows");

        clock.now_ms += 100;
        nqd::downloads::fireProgress(playIdOf(100), 40000, 60000);
        media::settle();
        QVERIFY(d.row(100));
        QCOMPARE(d.row(100)->progressBar()->value(), 40000);

        // A finished task leaves the manager and so the list; the waiting one starts.
        nqd::downloads::fireProgress(playIdOf(100), 60000, 60000);
        media::settle();
        QCOMPARE(rowIds(d), (QList<int>{101, 102, 103}));
        QVERIFY(d.row(101));

        // A notice for a task the manager no longer holds leaves its row as it was.
        const QString before = d.row(101)->statusLabel()->text();
        QVERIFY(manager()->getTask(999) == nullptr);
        d.onDownloadProgressChange(999);
        QCOMPARE(d.row(101)->statusLabel()->text(), before);
    }

    void closingARowRemovesItsTask() {
        addTask(0);
        addTask(1);
        DownloadDetailsDialog d;
        QTest::mouseClick(d.row(100)->closeButton(), Qt::LeftButton);
        QTRY_COMPARE(rowIds(d), QList<int>{101});
        QVERIFY(manager()->getTask(100) == nullptr);
        QVERIFY(manager()->getTask(101) != nullptr);
    }

    void cancelAllRemovesEveryTaskAndRejects() {
        for (int n = 0; n < 3; ++n) addTask(n);
        DownloadDetailsDialog d;
        QSignalSpy rejected(&d, &QDialog::rejected);
        QTest::mouseClick(d.findChild<QWidget *>("cancelBtn"), Qt::LeftButton);
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(manager()->getTaskCount(), 0);
        QVERIFY(rowIds(d).isEmpty());
    }

    void titleBarCloseLeavesTheTasksRunning() {
        for (int n = 0; n < 3; ++n) addTask(n);
        DownloadDetailsDialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTest::mouseClick(d.findChild<QWidget *>("closeBtn"), Qt::LeftButton);
        QTRY_VERIFY(!d.isVisible());
        QCOMPARE(manager()->getTaskCount(), 3);
    }

    void openButtonHandsOverTheSaveFolder() {
        addTask(0, "/tmp/saved videos");
        DownloadDetailsDialog d;
        UrlCapture capture;
        QTest::mouseClick(d.row(100)->openButton(), Qt::LeftButton);
        QCOMPARE(capture.urls(), QList<QUrl>{QUrl::fromLocalFile("/tmp/saved videos")});
    }
};

ORV_QTEST_MAIN(TestDownloadDetails)
#include "tst_downloaddetails.moc"
