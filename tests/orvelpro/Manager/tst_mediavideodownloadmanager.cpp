// The download task and the download queue over the SDK double: titles, the three-at-a-time start rule, refused
// starts, removals, id reuse, reports of removed tasks, UTF-8 folders and the thinning of progress notices.
#include <QSignalSpy>
#include <QScopeGuard>
#include <QThread>

#include <atomic>

#include "GuiThreadRecorder.h"
#include "Info/MediaDownloadInfo.h"
#include "Manager/MediaVideoDownloadManager.h"
#include "media_tasks.h"
#include "orvtest.h"

namespace {

const char *kFormat = "yyyy-MM-dd HH:mm:ss";
const char *kOpener = "NQ_DownRecordStreamByTime";

// Range n of the day: 08:00 + 10 n minutes, five minutes long.
RecordVideoInfo range(int n, const QString &device = "C1") {
    RecordVideoInfo r;
    r.deviceId = device;
    r.playType = win::PlayStreamRecord;
    r.startTime = QDateTime(QDate(2024, 5, 1), QTime(8, 0)).addSecs(600 * n);
    r.endTime = r.startTime.addSecs(300);
    return r;
}

MediaVideoDownloadManager *manager() { return MediaVideoDownloadManager::instance(); }

// The play id the double gave the task's last start: with no scripted id, opens count 1, 2, ... after a reset.
uint32_t playIdOf(int taskId) {
    const QString start = manager()->getTask(taskId)->getStartTime().toString(kFormat);
    const auto calls = nqd::calls(kOpener);
    for (size_t i = calls.size(); i-- > 0;)
        if (media::arg(calls[i], 2) == start) return uint32_t(i + 1);
    return 0;
}

QList<int> ids(const QSignalSpy &spy) {
    QList<int> out;
    for (const QList<QVariant> &args : spy) out << args.at(0).toInt();
    return out;
}

void addRanges(int count, int first = 0) {
    for (int n = first; n < first + count; ++n) manager()->addDownloadItem("C1", range(n), "/tmp/out");
}

}  // namespace

class TestMediaVideoDownloadManager : public QObject {
    Q_OBJECT
private slots:
    void init() {
        media::freshDouble();
        QCOMPARE(manager()->getTaskCount(), 0);
    }
    void cleanup() {
        for (MediaDownloadInfo *task : manager()->getTaskList()) manager()->removeTask(task->getId());
        media::settle();
    }

    // The task alone: its title, and a second start while one runs gives false and no second call.
    void taskTitleAndSecondStart() {
        MediaDownloadInfo task(7, "C1", win::PlayStreamRecord);
        const QDateTime from(QDate(2024, 5, 1), QTime(8, 0)), to(QDate(2024, 5, 1), QTime(8, 30));
        task.setDownloadInfo(from, to, "/tmp/out");
        QCOMPARE(task.getTitle(), QString("2024-05-01 08:00:00~2024-05-01 08:30:00"));
        QVERIFY(task.startDownload());
        QVERIFY(!task.startDownload());
        QCOMPARE(int(nqd::calls(kOpener).size()), 1);
        QCOMPARE(media::arg(nqd::calls(kOpener).front(), 2), QString("2024-05-01 08:00:00"));
        QCOMPARE(media::arg(nqd::calls(kOpener).front(), 3), QString("2024-05-01 08:30:00"));
    }

    // Five ranges: 100 to 104, three start; the finish of 101 ends it and starts 103; a sixth is only queued.
    void threeRunAndAFinishStartsTheNext() {
        QSignalSpy added(manager(), &MediaVideoDownloadManager::sendAddDownloadTask);
        QSignalSpy started(manager(), &MediaVideoDownloadManager::sendStartTask);
        QSignalSpy finished(manager(), &MediaVideoDownloadManager::sendDownloadFinished);
        QSignalSpy removed(manager(), &MediaVideoDownloadManager::sendRemoveTask);
        GuiThreadRecorder recorder(manager());
        addRanges(5);
        QCOMPARE(ids(added), (QList<int>{100, 101, 102, 103, 104}));
        QCOMPARE(ids(started), (QList<int>{100, 101, 102}));
        QCOMPARE(int(nqd::calls(kOpener).size()), 3);

        nqd::downloads::fireProgress(playIdOf(101), 300000, 300000);
        media::settle();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0), (QVariantList{101, "2024-05-01 08:10:00~2024-05-01 08:15:00"}));
        QCOMPARE(ids(removed), QList<int>{101});
        QCOMPARE(ids(started), (QList<int>{100, 101, 102, 103}));
        QVERIFY(manager()->getTask(101) == nullptr);
        QCOMPARE(nqd::calls("NQ_StopStream").size(), size_t(1));

        started.clear();
        addRanges(1, 5);
        QCOMPARE(added.last().at(0).toInt(), 105);
        QVERIFY(started.isEmpty());
        QVERIFY(!recorder.emissions().isEmpty());
        for (const GuiThreadRecorder::Emission &e : recorder.emissions()) QCOMPARE(recorder.offGuiThread(e.signal), 0);
        QCOMPARE(recorder.violations(), 0);
    }

    // A refused start stays queued and is tried again at the next finish, addition and removal.
    void aRefusedStartIsTriedAgain() {
        QSignalSpy started(manager(), &MediaVideoDownloadManager::sendStartTask);
        addRanges(3);
        const uint32_t first = playIdOf(100);
        nqd::media::scriptPlayId(kOpener, 0);  // the SDK refuses from now on
        addRanges(1, 3);                       // 103 waits: three run
        QCOMPARE(int(nqd::calls(kOpener).size()), 3);
        nqd::downloads::fireProgress(first, 10, 10);
        media::settle();  // 100 finished: 103 is tried and refused
        QCOMPARE(int(nqd::calls(kOpener).size()), 4);
        QVERIFY(!manager()->getTask(103)->isDownloading());
        addRanges(1, 4);  // the addition tries 103, then 104: each refusal leaves the free place free
        QCOMPARE(int(nqd::calls(kOpener).size()), 6);
        nqd::media::scriptPlayId(kOpener, 900);
        manager()->removeTask(555);  // an unknown id: announced, and pending tasks start
        QCOMPARE(ids(started), (QList<int>{100, 101, 102, 103}));
        QVERIFY(manager()->getTask(104)->isDownloading() == false);
    }

    // Removal: of a running task stops its stream and lets the next start; of an unknown id still announces it
    // and starts pending tasks; emptying the queue makes the next task 100 again.
    void removalsAndIdReuse() {
        QSignalSpy started(manager(), &MediaVideoDownloadManager::sendStartTask);
        QSignalSpy removed(manager(), &MediaVideoDownloadManager::sendRemoveTask);
        addRanges(4);
        QVERIFY(manager()->removeTask(101));
        QCOMPARE(nqd::calls("NQ_StopStream").size(), size_t(1));
        QCOMPARE(ids(started), (QList<int>{100, 101, 102, 103}));
        QVERIFY(manager()->removeTask(999));
        QCOMPARE(ids(removed), (QList<int>{101, 999}));
        for (int id : {100, 102, 103}) manager()->removeTask(id);
        media::settle();
        QCOMPARE(manager()->getTaskCount(), 0);
        addRanges(1, 7);
        QCOMPARE(manager()->getTaskList().first()->getId(), 100);
    }

    // A finish and a file that were queued before their task was removed end nothing, also when the id has been
    // given to a new task by then.
    void aReportOfARemovedTaskEndsNothingEvenWhenItsIdIsReused() {
        addRanges(1);
        const uint32_t play = playIdOf(100);
        nqd::downloads::fireFile(play, "/tmp/out/20240501_080000.mp4", 0);
        nqd::downloads::fireProgress(play, 300000, 300000);  // queued, not yet delivered
        manager()->removeTask(100);
        addRanges(1, 3);  // the new task takes id 100
        QSignalSpy finished(manager(), &MediaVideoDownloadManager::sendDownloadFinished);
        QSignalSpy files(manager(), &MediaVideoDownloadManager::sendDownloadFileFinished);
        QSignalSpy removed(manager(), &MediaVideoDownloadManager::sendRemoveTask);
        media::settle();
        QVERIFY(finished.isEmpty());
        QVERIFY(files.isEmpty());
        QVERIFY(removed.isEmpty());
        QVERIFY(manager()->getTask(100) != nullptr);
        QCOMPARE(manager()->getTask(100)->getStartTime(), range(3).startTime);
    }

    // A folder with letters beyond ASCII reaches the SDK as UTF-8 and comes back in the file signal.
    void aUtf8FolderGoesOutAndComesBack() {
        const QString folder = QString::fromUtf8("/tmp/录像 Überwachung");
        QSignalSpy files(manager(), &MediaVideoDownloadManager::sendDownloadFileFinished);
        manager()->addDownloadItem("C1", range(0), folder);
        const nqd::Entry call = nqd::calls(kOpener).back();
        QCOMPARE(call.args.at(4), ("\"" + folder.toUtf8() + "\"").toStdString());
        const QByteArray file = (folder + "/20240501_080000.mp4").toUtf8();
        nqd::downloads::fireFile(playIdOf(100), file.constData(), 0);
        media::settle();
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.at(0).at(0).toString(), folder + "/20240501_080000.mp4");
    }

    // Progress notices: the first at once, then at most one per 40 ms; one held back is paid before the file and
    // the finish, or by the trailing timer, so the last value always arrives.
    void progressIsThinnedAndTheLastValueArrives() {
        media::ManualClock clock;
        QSignalSpy progress(manager(), &MediaVideoDownloadManager::sendDownloadProgressChange);
        QSignalSpy files(manager(), &MediaVideoDownloadManager::sendDownloadFileFinished);
        addRanges(1);
        const uint32_t play = playIdOf(100);
        MediaDownloadInfo *task = manager()->getTask(100);
        int lastSeen = -1;
        const QMetaObject::Connection reading =
            connect(manager(), &MediaVideoDownloadManager::sendDownloadProgressChange, this,
                    [&](int) { lastSeen = task->getDownLoadProgress(); });
        auto disconnectReading = qScopeGuard([&] { disconnect(reading); });
        for (uint32_t done = 1; done <= 200; ++done) nqd::downloads::fireProgress(play, done, 300000);
        media::settle();
        QCOMPARE(progress.size(), 1);
        QCOMPARE(lastSeen, 200);  // the receiver reads the value current when the notice arrives
        clock.now_ms += 40;
        nqd::downloads::fireProgress(play, 250, 300000);
        media::settle();
        QCOMPARE(progress.size(), 2);
        QCOMPARE(lastSeen, 250);
        // Held back, then paid right before the file.
        nqd::downloads::fireProgress(play, 260, 300000);
        nqd::downloads::fireFile(play, "/tmp/out/a.mp4", 0);
        media::settle();
        QCOMPARE(progress.size(), 3);
        QCOMPARE(lastSeen, 260);
        QCOMPARE(files.size(), 1);
        // Held back with nothing after it: the trailing timer pays it.
        nqd::downloads::fireProgress(play, 270, 300000);
        media::settle();
        QCOMPARE(progress.size(), 3);
        QTRY_COMPARE(progress.size(), 4);
        QCOMPARE(lastSeen, 270);
    }

    // A task destroyed while the double reports for it: its destructor stops the download first, so no report
    // reaches the half-destroyed object (ASan would see the use after free).
    void aTaskDestroyedWhileItReports() {
        for (int round = 0; round < 300; ++round) {
            auto *task = new MediaDownloadInfo(1, "C1", win::PlayStreamRecord);
            task->setDownloadInfo(range(0).startTime, range(0).endTime, "/tmp/out");
            QVERIFY(task->startDownload());
            const uint32_t play = uint32_t(nqd::calls(kOpener).size());
            QVERIFY(nqd::media::isOpen(play));
            QThread *reporter = QThread::create([play] {
                for (uint32_t done = 1; done <= 20; ++done) nqd::downloads::fireProgressHere(play, done, 20);
                nqd::downloads::fireFileHere(play, "/tmp/out/a.mp4", 0);
            });
            reporter->start();
            delete task;
            reporter->wait();
            delete reporter;
            media::settle();
        }
    }

    // The list read from another thread while tasks come and go.
    void readsFromAnotherThreadWhileTasksComeAndGo() {
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0};
        QThread *reader = QThread::create([&] {
            while (!stop) {
                const int count = manager()->getTaskList().size();
                reads += count >= 0 && manager()->getTaskCount() >= 0;
            }
        });
        reader->start();
        for (int round = 0; round < 200; ++round) {
            addRanges(2, round % 50);
            for (MediaDownloadInfo *task : manager()->getTaskList()) manager()->removeTask(task->getId());
            media::settle();
        }
        stop = true;
        reader->wait();
        delete reader;
        QVERIFY(reads > 0);
        QCOMPARE(manager()->getTaskCount(), 0);
    }
};

ORV_QTEST_MAIN(TestMediaVideoDownloadManager)
#include "tst_mediavideodownloadmanager.moc"
