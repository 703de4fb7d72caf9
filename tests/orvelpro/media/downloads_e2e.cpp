// The download manager over the real libraries: signed in at the fake cloud, the fake device D1 lists five one-minute
// record slices of DAY (10:00, 10:02, ... 10:08) of a 1280x720 25-fps H.264 source with sound, and the record data
// manager holds the day. Five 30-s event clips run three at a time (inotifywait never sees more than three ".tmp"
// files), each finish starting the next; the MP4s are judged by ffprobe and ffmpeg; progress reaches the GUI thread
// at least once a second without falling; a range over the whole day makes one task of five files.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTableWidget>

#include "Info/EventInfo.h"
#include "Info/MediaDownloadInfo.h"
#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/MediaVideoDownloadManager.h"
#include "Manager/RecordPlayVideoManager.h"
#include "Manager/SdkManager.h"
#include "Info/DeviceInfo.h"
#include "orvtest.h"
#include "media_stack.h"
#include "real_stack.h"

namespace {

const QString kToken = QStringLiteral("TokDownloadsE2E-0123456789abcdef");
const QString kD1 = QStringLiteral("DOWNE2E00000000D1");
const QDate kDay(2024, 5, 1);

MediaVideoDownloadManager *manager() { return MediaVideoDownloadManager::instance(); }
QString work() { return QDir::homePath() + "/downloads"; }

QString run(const QString &program, const QStringList &args, int timeoutMs = 60000, QString *errors = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    if (errors) *errors = QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool ffmpeg(const QStringList &args) {
    QString errors;
    run("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + args, 120000, &errors);
    if (!errors.isEmpty()) qWarning() << "ffmpeg:" << errors;
    return errors.isEmpty();
}

QDateTime at(int hour, int minute, int second) { return QDateTime(kDay, QTime(hour, minute, second)); }

// The files named below a folder that are ".tmp" at once, watched through inotifywait's events.
class TmpWatch {
public:
    bool start(const QString &folder) {
        m_process.start("inotifywait", {"-m", "-q", "-e", "create,moved_from,moved_to,delete", "--format", "%e %f",
                                        folder});
        if (!m_process.waitForStarted(5000)) return false;
        // inotifywait says nothing once it watches: give it a moment to set the watch.
        QTest::qWait(300);
        return true;
    }
    void poll() {
        while (m_process.canReadLine()) {
            const QStringList parts = QString::fromUtf8(m_process.readLine()).trimmed().split(' ');
            if (parts.size() < 2 || !parts[1].endsWith(".tmp")) continue;
            if (parts[0].startsWith("CREATE") || parts[0].startsWith("MOVED_TO")) m_open.insert(parts[1]);
            else m_open.remove(parts[1]);
            m_most = qMax(m_most, int(m_open.size()));
            ++m_seen;
        }
    }
    int most() const { return m_most; }
    int seen() const { return m_seen; }
    ~TmpWatch() {
        m_process.kill();
        m_process.waitForFinished(2000);
    }

private:
    QProcess m_process;
    QSet<QString> m_open;
    int m_most = 0, m_seen = 0;
};

// The test's window over the manager: one row per task (id, title, progress, total) from getTaskList, refreshed on
// the manager's signals; Delete removes the selected task.
class TaskTable : public QTableWidget {
public:
    TaskTable() : QTableWidget(0, 4) {
        setHorizontalHeaderLabels({"id", "title", "progress", "total"});
        horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode(QAbstractItemView::SingleSelection);
        MediaVideoDownloadManager *m = manager();
        for (auto signal : {&MediaVideoDownloadManager::sendAddDownloadTask, &MediaVideoDownloadManager::sendStartTask,
                            &MediaVideoDownloadManager::sendRemoveTask,
                            &MediaVideoDownloadManager::sendDownloadProgressChange})
            connect(m, signal, this, [this] { refresh(); });
        connect(m, &MediaVideoDownloadManager::sendDownloadFinished, this, [this] { refresh(); });
        resize(700, 300);
    }
    void refresh() {
        const int selected = selectedId();
        const QList<MediaDownloadInfo *> tasks = manager()->getTaskList();
        setRowCount(tasks.size());
        for (int row = 0; row < tasks.size(); ++row) {
            MediaDownloadInfo *t = tasks[row];
            const QStringList cells{QString::number(t->getId()), t->getTitle(),
                                    QString::number(t->getDownLoadProgress()), QString::number(t->getDownLoadTotal())};
            for (int c = 0; c < cells.size(); ++c) {
                if (!item(row, c)) setItem(row, c, new QTableWidgetItem);
                item(row, c)->setText(cells[c]);
            }
            if (t->getId() == selected) selectRow(row);
        }
    }
    int selectedId() const {
        const QList<QTableWidgetItem *> chosen = selectedItems();
        return chosen.isEmpty() ? -1 : item(chosen.first()->row(), 0)->text().toInt();
    }
    // The centre of the row of a task, on the screen.
    QPoint rowCentre(int id) const {
        for (int row = 0; row < rowCount(); ++row)
            if (item(row, 0)->text().toInt() == id)
                return viewport()->mapToGlobal(visualItemRect(item(row, 1)).center());
        return {};
    }

protected:
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Delete && selectedId() >= 0) {
            manager()->removeTask(selectedId());
            return;
        }
        QTableWidget::keyPressEvent(event);
    }
};

}  // namespace

class TestDownloadsStack : public QObject {
    Q_OBJECT

    realstack::Cloud m_cloud{560};
    QProcess m_device;

    bool startDevice() {
        const QString folder = work() + "/d1";
        QDir().mkpath(folder);
        QJsonArray files;
        for (int k = 0; k < 5; ++k)
            files.append(QJsonObject{{"SrcTime", at(10, 2 * k, 0).toString("yyyy-MM-dd hh:mm:ss")}, {"Duration", 60}});
        const QJsonArray commands{
            QJsonObject{{"method", "347C"}, {"body", QJsonObject{{"Files", files}}}},
            QJsonObject{{"method", "344E"},
                        {"body", QJsonObject{{"StorageAbility", 1}, {"TotalSize", 64000}, {"FreeSize", 32000},
                                             {"CardStatus", 0}}}}};
        orvtest::writeFile(folder + "/commands.json", QJsonDocument(commands).toJson());
        m_device.setProcessChannelMode(QProcess::ForwardedChannels);
        // A record stream is the source over and over for 40 s of stamps, sent about four times faster than real
        // time: a 30-s clip ends by its end time, not by the stream's end.
        m_device.start("python3", {orvtest::sourcePath("tests/peers/fake_device.py"), "--host", "127.0.0.2", "--did",
                                   kD1, "--gid", "g1", "--token", kToken, "--log", folder + "/log.jsonl", "--deadline",
                                   "540", "--stream-video", work() + "/hd.h264", "--video-enc", "2", "--stream-audio",
                                   work() + "/tone.al", "--audio-enc", "2", "--audio-block", "320", "--record-seconds",
                                   "40", "--frame-gap", "0.01", "--stream-delay", "0.2", "--commands",
                                   folder + "/commands.json"});
        return m_device.waitForStarted(5000);
    }

    // The day's record slices in the record data manager, asked again until the device's answer is in.
    bool dayCached() {
        RecordPlayVideoManager *records = RecordPlayVideoManager::instance();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            if (DeviceInfo *d = DeviceManager::instance()->getDeviceInfo(kD1)) {
                if (d->isOnline() && d->hasNoStorage()) d->requestTFCardInfo();
                if (!d->hasNoStorage()) records->updateRecordVideo(kD1, QDateTime(kDay, QTime(0, 0)));
            }
            QTest::qWait(2000);
            if (records->getRecordVideoList(kD1, kDay).size() == 5) return true;
        }
        qWarning() << "record slices of the day:" << records->getRecordVideoList(kD1, kDay).size();
        return false;
    }

    // The MP4 of a clip: h264 1280x720 with 750 +- 25 frames, and nothing said by ffprobe or a full decode.
    void judgeClip(const QString &file) {
        QString errors;
        const QString stream = run("ffprobe", {"-v", "error", "-select_streams", "v", "-count_packets",
                                               "-show_entries", "stream=codec_name,width,height,nb_read_packets",
                                               "-of", "csv=p=0", file}, 60000, &errors);
        QVERIFY2(errors.isEmpty(), qPrintable(file + ": " + errors));
        const QStringList parts = stream.split(',');
        QCOMPARE(parts.size(), 4);
        QCOMPARE(parts.mid(0, 3), (QStringList{"h264", "1280", "720"}));
        QVERIFY2(qAbs(parts[3].toInt() - 750) <= 25, qPrintable(file + ": " + parts[3] + " frames"));
        qInfo() << file << stream;
        run("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-f", "null", "-"}, 120000, &errors);
        QVERIFY2(errors.isEmpty(), qPrintable(file + ": " + errors));
    }

private slots:
    void initTestCase() {
        QVERIFY(QDir().mkpath(work()));
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=25", "-t", "4", "-pix_fmt", "yuv420p", "-c:v",
                        "libx264", "-preset", "ultrafast", "-bf", "0", "-g", "25", "-f", "h264", work() + "/hd.h264"}));
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=f=1000:r=8000", "-t", "50", "-f", "alaw", work() + "/tone.al"}));
        QVERIFY(mediastack::signIn(m_cloud, kD1, kToken));
        // The device announces itself once the program lists it from the cloud's records (a link made before the
        // library has the group is refused).
        QTRY_VERIFY_WITH_TIMEOUT(DeviceManager::instance()->getDeviceInfo(kD1), 20000);
        QVERIFY(startDevice());
        QTRY_VERIFY_WITH_TIMEOUT(DeviceManager::instance()->getDeviceInfo(kD1) &&
                                     DeviceManager::instance()->getDeviceInfo(kD1)->isOnline(), 30000);
        QVERIFY(dayCached());
    }

    void cleanupTestCase() {
        for (MediaDownloadInfo *t : manager()->getTaskList()) manager()->removeTask(t->getId());
        SdkManager::uninitSdk();
        m_device.terminate();
        if (!m_device.waitForFinished(5000)) m_device.kill();
        m_cloud.stop();
    }

    // Five event clips, three at a time, each finish starting the next; five clean MP4s and no ".tmp" left.
    void fiveClips() {
        const QString out = work() + "/out";
        QVERIFY(QDir().mkpath(out));
        TmpWatch watch;
        QVERIFY(watch.start(out));
        QObject scope;  // the connections' context: they end with the case
        QList<int> started, finishedIds;
        QStringList titles;
        QMap<int, QList<QPair<int, int>>> progress;  // (done, total) as each notice found them
        QMap<int, QList<qint64>> progressAt;
        QElapsedTimer clock;
        clock.start();
        int offGui = 0;
        QStringList order;  // "start N" and "finish N" as they came
        connect(manager(), &MediaVideoDownloadManager::sendStartTask, &scope, [&](int id) {
            started << id;
            order << QString("start %1").arg(id);
        });
        connect(manager(), &MediaVideoDownloadManager::sendDownloadFinished, &scope, [&](int id, const QString &t) {
            finishedIds << id;
            titles << t;
            order << QString("finish %1").arg(id);
        });
        connect(manager(), &MediaVideoDownloadManager::sendDownloadProgressChange, &scope, [&](int id) {
            offGui += QThread::currentThread() != qApp->thread();
            if (MediaDownloadInfo *t = manager()->getTask(id)) {
                progress[id] << qMakePair(t->getDownLoadProgress(), t->getDownLoadTotal());
                progressAt[id] << clock.elapsed();
            }
        });
        QList<EventInfo> events;
        for (int k = 0; k < 5; ++k) {
            EventInfo e;
            e.deviceId = kD1;
            e.startTime = at(10, 2 * k, 10);
            e.endTime = at(10, 2 * k, 40);
            e.clipSeconds = 30;
            events << e;
        }
        manager()->addDownloadList(events, out);
        QCOMPARE(manager()->getTaskCount(), 5);
        QCOMPARE(started, (QList<int>{100, 101, 102}));
        QElapsedTimer wait;
        wait.start();
        while (finishedIds.size() < 5 && wait.elapsed() < 240000) {
            QTest::qWait(20);
            watch.poll();
        }
        QTest::qWait(500);
        watch.poll();
        QCOMPARE(offGui, 0);
        QCOMPARE(finishedIds.size(), 5);
        QCOMPARE(started, (QList<int>{100, 101, 102, 103, 104}));
        // The starts after the first three follow a finish. The manager counts what the library still downloads,
        // so a task whose download ended before its finish notice reached the GUI thread frees its place already
        // (the ".tmp" files show no more than three at once either way).
        const int firstFinish = order.indexOf(QRegularExpression("finish .*"));  // an exact match of an entry
        QVERIFY2(firstFinish >= 0 && firstFinish < order.indexOf("start 103"), qPrintable(order.join(", ")));
        qInfo() << "order" << order;
        QVERIFY(watch.seen() >= 10);
        QVERIFY2(watch.most() <= 3, qPrintable(QString::number(watch.most())));
        qInfo() << "\".tmp\" events" << watch.seen() << "most at once" << watch.most();
        QCOMPARE(titles.value(finishedIds.indexOf(100)), QString("2024-05-01 10:00:10~2024-05-01 10:00:40"));
        QCOMPARE(manager()->getTaskCount(), 0);

        QCOMPARE(QDir(out).entryList({"*.tmp"}, QDir::Files), QStringList());
        const QStringList mp4s = QDir(out).entryList({"*.mp4"}, QDir::Files, QDir::Name);
        QCOMPARE(mp4s.size(), 5);
        for (const QString &name : mp4s) judgeClip(out + "/" + name);

        for (auto it = progress.cbegin(); it != progress.cend(); ++it) {
            const QList<QPair<int, int>> values = it.value();
            QVERIFY(!values.isEmpty());
            QVERIFY2(values.last().first == values.last().second && values.last().second > 0,
                     qPrintable(QString("task %1 ended at %2 of %3").arg(it.key()).arg(values.last().first)
                                    .arg(values.last().second)));
            for (int i = 1; i < values.size(); ++i) QVERIFY(values[i].first >= values[i - 1].first);
            const QList<qint64> times = progressAt.value(it.key());
            for (int i = 1; i < times.size(); ++i)
                QVERIFY2(times[i] - times[i - 1] <= 1000,
                         qPrintable(QString("task %1: no progress for %2 ms").arg(it.key()).arg(times[i] - times[i - 1])));
        }
    }

    // The whole morning as one range: one task, which reports five files and one finish.
    void generalRange() {
        const QString out = work() + "/out-general";
        QVERIFY(QDir().mkpath(out));
        QSignalSpy files(manager(), &MediaVideoDownloadManager::sendDownloadFileFinished);
        QSignalSpy finished(manager(), &MediaVideoDownloadManager::sendDownloadFinished);
        QSignalSpy added(manager(), &MediaVideoDownloadManager::sendAddDownloadTask);
        manager()->addDownloadGeneral(kD1, at(10, 0, 0), at(10, 10, 0), out);
        QCOMPARE(added.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 240000);
        QTest::qWait(1000);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(files.count(), 5);
        QCOMPARE(QDir(out).entryList({"*.mp4"}, QDir::Files).size(), 5);
    }

    // As a person uses it: the task window lists the tasks; task 101 is clicked while it runs and Delete pressed
    // (xdotool on the virtual screen): it is removed, the device hears its stream stopped, and 103 starts.
    void deleteARunningTask() {
        const QString out = work() + "/out-delete";
        QVERIFY(QDir().mkpath(out));
        QObject scope;
        QList<int> started, removed;
        connect(manager(), &MediaVideoDownloadManager::sendStartTask, &scope, [&](int id) { started << id; });
        connect(manager(), &MediaVideoDownloadManager::sendRemoveTask, &scope, [&](int id) { removed << id; });
        TaskTable table;
        table.move(0, 0);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QList<EventInfo> events;
        for (int k = 0; k < 5; ++k) {
            EventInfo e;
            e.deviceId = kD1;
            e.startTime = at(10, 2 * k, 10);
            e.endTime = at(10, 2 * k, 40);
            events << e;
        }
        manager()->addDownloadList(events, out);
        table.refresh();
        QCOMPARE(table.rowCount(), 5);
        // Running with a few seconds done (progress counts milliseconds of the clip).
        QTRY_VERIFY_WITH_TIMEOUT(manager()->getTask(101) && manager()->getTask(101)->getDownLoadProgress() > 3000,
                                 30000);
        table.refresh();
        QVERIFY(!orvtest::shot(&table, "tasks-before").isEmpty());
        const QPoint centre = table.rowCentre(101);
        QVERIFY(!centre.isNull());
        const int stopsBefore = orvtest::readFile(work() + "/d1/log.jsonl").count("\"211E\"");
        QCOMPARE(QProcess::execute("xdotool", {"mousemove", QString::number(centre.x()), QString::number(centre.y()),
                                               "click", "1"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(table.selectedId(), 101, 5000);
        QVERIFY(manager()->getTask(101) &&
                manager()->getTask(101)->getDownLoadProgress() < manager()->getTask(101)->getDownLoadTotal());
        QCOMPARE(QProcess::execute("xdotool", {"key", "Delete"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(removed.contains(101), 5000);
        QVERIFY(!manager()->getTask(101));
        QTRY_VERIFY_WITH_TIMEOUT(started.contains(103), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(orvtest::readFile(work() + "/d1/log.jsonl").count("\"211E\"") > stopsBefore, 5000);
        table.refresh();
        QVERIFY(!orvtest::shot(&table, "tasks-after").isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(manager()->getTaskCount(), 0, 120000);
        // The others are whole; what the removed one had written is the library's to keep or not.
        QCOMPARE(QDir(out).entryList({"*.tmp"}, QDir::Files), QStringList());
        for (const QString &name : {"20240501_100010.mp4", "20240501_100410.mp4", "20240501_100610.mp4",
                                    "20240501_100810.mp4"})
            judgeClip(out + "/" + name);
    }
};

ORV_QTEST_MAIN(TestDownloadsStack)
#include "downloads_e2e.moc"
