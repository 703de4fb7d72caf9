// The transcoding manager over the real libraries: card recordings the card generator writes (320x180 H.264 with
// AAC), converted by the SDK's media task into MP4 files judged by ffprobe and ffmpeg. Five inputs, one of them
// missing, run three at a time; the missing one fails with its name and keeps its row; a ten-minute file reports its
// progress to the GUI thread at least once a second.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

#include "GuiThreadRecorder.h"
#include "Info/TransCodeInfo.h"
#include "Manager/ConfigManager.h"
#include "Manager/SdkManager.h"
#include "Manager/TransCodeManager.h"
#include "orvtest.h"
#include "real_stack.h"

namespace {

TransCodeManager *manager() { return TransCodeManager::instance(); }

QString run(const QString &program, const QStringList &args, int timeoutMs, int *code = nullptr,
            QString *errors = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    if (code) *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (errors) *errors = QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A card of files of the given length written by the generator; the paths of its recordings, in file order.
QStringList makeCard(const QString &dir, int files, int seconds, const QList<int> &psFiles) {
    QStringList args{orvtest::sourcePath("tests/tools/cardgen/card_gen.py"), "--out", dir, "--src",
                     realstack::buildDir() + "/cardgen-src", "--files", QString::number(files), "--seconds",
                     QString::number(seconds), "--size", "320x180", "--audio", "aac", "--gop", "25"};
    for (int n : psFiles) args << "--ps" << QString::number(n);
    int code = 0;
    QString errors;
    run("python3", args, 240000, &code, &errors);
    if (code != 0) qWarning() << "card generator:" << errors;
    QStringList out;
    const QString day = dir + "/0/2026-12-01/";
    for (int n = 1; n <= files; ++n) out << day + QString::number(n) + (psFiles.contains(n) ? ".ps" : ".data");
    return out;
}

// Tasks of the manager the library is converting now.
int runningTasks() {
    int n = 0;
    for (int id : manager()->getTaskList()) {
        TransCodeInfo *t = manager()->getTask(id);
        n += t->isTransCoding() && !t->isTransFinished();
    }
    return n;
}

}  // namespace

class TestTranscodeStack : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        realstack::writeDeployment({{"SignHost", "localhost:1"}, {"TestSignHost", "localhost:1"}});
        SdkManager::instance()->initSdk();
        m_work = QDir::homePath() + "/transcode";
        QVERIFY(QDir().mkpath(m_work + "/in"));
        const QStringList four = makeCard(m_work + "/card4", 4, 60, {2, 3});
        const QStringList names{"a.data", "b.ps", "c.ps", "d.data"};
        for (int i = 0; i < 4; ++i) QVERIFY(QFile::rename(four[i], m_work + "/in/" + names[i]));
        const QStringList one = makeCard(m_work + "/card1", 1, 600, {1});
        QVERIFY(QFile::rename(one[0], m_work + "/in/long.ps"));
    }
    void cleanup() {
        for (int id : manager()->getTaskList()) manager()->removeTask(id);
    }
    void cleanupTestCase() { SdkManager::uninitSdk(); }

    // Five inputs, three at a time: the missing one fails with its name, keeps its row and frees its place; every
    // other becomes a clean MP4 of its 60 s with its sound; each finish comes before its removal.
    void fiveFiles() {
        const QString in = m_work + "/in/", out = m_work + "/out";
        QVERIFY(QDir().mkpath(out));
        QStringList events;
        // The context of every connection here: they end with the case, also when a check returns early.
        QObject scope;
        auto record = [&events](const QString &what) { return [&events, what](int id) {
                events << what + " " + QString::number(id); }; };
        connect(manager(), &TransCodeManager::sendAddTask, &scope, record("add"));
        connect(manager(), &TransCodeManager::sendRemoveTask, &scope, record("remove"));
        connect(manager(), &TransCodeManager::sendTaskFinished, &scope,
                [&events](int id, const QString &name) { events << QString("finished %1 %2").arg(id).arg(name); });
        bool nextStartedOnFailure = false;
        connect(manager(), &TransCodeManager::sendTransFailed, &scope, [&](int id, const QString &name) {
            events << QString("failed %1 %2").arg(id).arg(name);
            // Looked at once the manager has handled the failure.
            QMetaObject::invokeMethod(&scope, [&] {
                TransCodeInfo *next = manager()->getTask(103);
                nextStartedOnFailure = next && (next->isTransCoding() || next->isTransFinished());
            }, Qt::QueuedConnection);
        });
        int most = 0;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, &scope, [&most] { most = qMax(most, runningTasks()); });
        sampler.start(5);
        GuiThreadRecorder recorder(manager());

        manager()->addTransTask({in + "a.data", in + "b.ps", in + "missing.data", in + "c.ps", in + "d.data"}, out);
        QCOMPARE(manager()->getTaskList(), (QList<int>{100, 101, 102, 103, 104}));
        QCOMPARE(runningTasks(), 3);
        QVERIFY(manager()->getTask(100)->isTransCoding() && manager()->getTask(102)->isTransCoding());
        QVERIFY(!manager()->getTask(103)->isTransCoding());

        QTRY_VERIFY_WITH_TIMEOUT(events.contains("failed 102 missing.data"), 30000);
        // The failed task stays listed, and its place went to the next waiting one.
        QVERIFY(manager()->getTaskList().contains(102));
        QTRY_VERIFY(nextStartedOnFailure);
        QTRY_VERIFY_WITH_TIMEOUT(manager()->getTaskList() == QList<int>{102}, 240000);
        sampler.stop();
        QCOMPARE(most, 3);
        QCOMPARE(recorder.violations(), 0);
        QCOMPARE(recorder.offGuiThread("sendTaskFinished"), 0);
        for (auto [id, name] : {std::pair{100, "a.data"}, {101, "b.ps"}, {103, "c.ps"}, {104, "d.data"}}) {
            const int finished = events.indexOf(QString("finished %1 %2").arg(id).arg(name));
            QVERIFY2(finished >= 0, qPrintable(events.join(", ")));
            QVERIFY2(finished < events.indexOf(QString("remove %1").arg(id)), qPrintable(events.join(", ")));
        }
        QVERIFY(!events.contains("remove 102"));
        // 103 started when 102 failed, before any finish.
        int firstFinish = 0;
        while (firstFinish < events.size() && !events[firstFinish].startsWith("finished ")) ++firstFinish;
        QVERIFY2(events.indexOf("failed 102 missing.data") < firstFinish, qPrintable(events.join(", ")));
        manager()->removeTask(102);
        QVERIFY(manager()->getTaskList().isEmpty());

        const QStringList mp4s = QDir(out).entryList({"*.mp4"}, QDir::Files);
        QCOMPARE(mp4s.size(), 4);
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 4);
        for (const QString &name : mp4s) {
            const QString file = out + "/" + name;
            const QString streams = run("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name",
                                                    "-of", "csv=p=0", file}, 30000);
            QCOMPARE(streams.split('\n'), (QStringList{"h264", "aac"}));
            const int frames = run("ffprobe", {"-v", "error", "-select_streams", "v", "-count_packets",
                                               "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", file},
                                   60000).toInt();
            QVERIFY2(qAbs(frames - 1500) <= 25, qPrintable(QString("%1: %2 frames").arg(name).arg(frames)));
            QString errors;
            run("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-f", "null", "-"}, 60000, nullptr, &errors);
            QVERIFY2(errors.isEmpty(), qPrintable(name + ": " + errors));
        }
    }

    // A ten-minute file: progress reaches a receiver on the GUI thread at least once a second until it finishes.
    void longFileProgress() {
        const QString out = m_work + "/out-long";
        QVERIFY(QDir().mkpath(out));
        QElapsedTimer clock;
        QList<qint64> at;
        QList<int> done;
        int offGui = 0;
        QObject scope;
        connect(manager(), &TransCodeManager::sendTaskProgressChange, &scope, [&](int id) {
                offGui += QThread::currentThread() != qApp->thread();
                at << clock.elapsed();
                done << manager()->getTask(id)->getTransProgress();
            });
        QSignalSpy finished(manager(), &TransCodeManager::sendTaskFinished);
        clock.start();
        manager()->addTransTask({m_work + "/in/long.ps"}, out);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 240000);
        const qint64 end = clock.elapsed();
        QCOMPARE(offGui, 0);
        QVERIFY(!at.isEmpty());
        qint64 last = 0;
        for (qint64 t : at) {
            QVERIFY2(t - last <= 1000, qPrintable(QString("no progress from %1 to %2 ms").arg(last).arg(t)));
            last = t;
        }
        QVERIFY2(end - last <= 1000, qPrintable(QString("last progress at %1 ms, finished at %2").arg(last).arg(end)));
        for (int i = 1; i < done.size(); ++i)
            QVERIFY2(done[i] >= done[i - 1], qPrintable(QString("progress %1 after %2").arg(done[i]).arg(done[i - 1])));
        qInfo() << "long.ps:" << at.size() << "progress notices in" << end << "ms";
        const int frames = run("ffprobe", {"-v", "error", "-select_streams", "v", "-count_packets", "-show_entries",
                                           "stream=nb_read_packets", "-of", "csv=p=0",
                                           out + "/" + QDir(out).entryList({"*.mp4"}).value(0)}, 60000).toInt();
        QVERIFY2(qAbs(frames - 15000) <= 25, qPrintable(QString::number(frames)));
    }

private:
    QString m_work;
};

ORV_QTEST_MAIN(TestTranscodeStack)
#include "transcode_e2e.moc"
