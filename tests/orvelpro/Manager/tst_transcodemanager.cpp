// The transcoding task and manager over the SDK double: one task per file, three at a time, the places freed by a
// finish, a failure or a removal, the order of the finish and removal signals, id reuse, and reports of tasks
// removed while they report.
#include <QSignalSpy>
#include <QThread>

#include "GuiThreadRecorder.h"
#include "Info/TransCodeInfo.h"
#include "Manager/TransCodeManager.h"
#include "media_tasks.h"
#include "orvtest.h"

namespace {

const char *kFormat = "NQ_FormatTfcardMediaListToMp4";

TransCodeManager *manager() { return TransCodeManager::instance(); }

// The request id of the conversion the task's file was handed to last.
uint32_t requestOf(int taskId) {
    const QString path = manager()->getTask(taskId)->getFilePath();
    const auto calls = nqd::calls(kFormat);
    for (size_t i = calls.size(); i-- > 0;)
        if (QString::fromStdString(calls[i].args.at(1)).contains(path)) return std::stoul(calls[i].args.at(0));
    return 0;
}

QStringList files(int count) {
    QStringList out;
    for (int i = 0; i < count; ++i) out << QString("/card/rec_%1.ps").arg(i, 3, 10, QChar('0'));
    return out;
}

// Task ids whose files went to the SDK, in call order.
QList<int> startedTasks() {
    QList<int> out;
    for (const nqd::Entry &e : nqd::calls(kFormat)) {
        for (int id : manager()->getTaskList())
            if (QString::fromStdString(e.args.at(1)).contains(manager()->getTask(id)->getFilePath())) out << id;
    }
    return out;
}

QList<int> ids(const QSignalSpy &spy) {
    QList<int> out;
    for (const QList<QVariant> &args : spy) out << args.at(0).toInt();
    return out;
}

}  // namespace

class TestTransCodeManager : public QObject {
    Q_OBJECT
private slots:
    void init() { media::freshDouble(); }
    void cleanup() {
        for (int id : manager()->getTaskList()) manager()->removeTask(id);
        media::settle();
    }

    // Five files start 100, 101, 102; the fourth place opens when one finishes, fails or is removed, 104 after the
    // next; a failed task keeps its row until it is removed.
    void aFreedPlaceStartsTheNextWaitingTask_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("finish") << "finish";
        QTest::newRow("failure") << "failure";
        QTest::newRow("removal") << "removal";
    }
    void aFreedPlaceStartsTheNextWaitingTask() {
        QFETCH(QString, how);
        QSignalSpy added(manager(), &TransCodeManager::sendAddTask);
        QSignalSpy failed(manager(), &TransCodeManager::sendTransFailed);
        GuiThreadRecorder recorder(manager());
        manager()->addTransTask(files(5), "/tmp/out");
        QCOMPARE(ids(added), (QList<int>{100, 101, 102, 103, 104}));
        QCOMPARE(int(nqd::calls(kFormat).size()), 3);
        const uint32_t req = requestOf(101);
        if (how == "finish") {
            nqd::downloads::fireProgress(req, 900, 900);
            nqd::downloads::fireFile(req, "/tmp/out/1_1.mp4", 0);
        } else if (how == "failure") {
            nqd::downloads::fireFile(req, nullptr, -1);
        } else {
            manager()->removeTask(101);
            QVERIFY(!nqd::downloads::converting(req));
        }
        media::settle();
        QCOMPARE(int(nqd::calls(kFormat).size()), 4);
        QCOMPARE(manager()->getTask(103)->isTransCoding(), true);
        QCOMPARE(manager()->getTask(101) != nullptr, how == "failure");
        if (how == "failure") {
            QCOMPARE(failed.size(), 1);
            QCOMPARE(failed.at(0), (QVariantList{101, "rec_001.ps"}));
            QVERIFY(manager()->getTask(101)->isTransFailed());
            manager()->removeTask(101);  // the failed row goes; no place was held by it
            QCOMPARE(int(nqd::calls(kFormat).size()), 4);
        }
        nqd::downloads::fireFile(requestOf(100), nullptr, -1);
        media::settle();
        QCOMPARE(int(nqd::calls(kFormat).size()), 5);
        QVERIFY(manager()->getTask(104)->isTransCoding());
        for (const GuiThreadRecorder::Emission &e : recorder.emissions()) QCOMPARE(recorder.offGuiThread(e.signal), 0);
        QCOMPARE(recorder.violations(), 0);
    }

    // The file name of the row and of the signals; the finish comes before the removal; the next id after all
    // are gone is 100 again.
    void finishSignalsAndIdReuse() {
        QSignalSpy order(manager(), &TransCodeManager::sendRemoveTask);
        QStringList events;
        const auto finish =
            connect(manager(), &TransCodeManager::sendTaskFinished, this,
                    [&](int id, const QString &info) { events << QString("finished %1 %2").arg(id).arg(info); });
        const auto remove = connect(manager(), &TransCodeManager::sendRemoveTask, this,
                                    [&](int id) { events << QString("removed %1").arg(id); });
        manager()->addTransTask({"/card/rec_001.ps"}, "/tmp/out");
        QCOMPARE(manager()->getTask(100)->getFileName(), QString("rec_001.ps"));
        const uint32_t req = requestOf(100);
        nqd::downloads::fireProgress(req, 50, 900);
        nqd::downloads::fireFile(req, "/tmp/out/1_1.mp4", 0);
        media::settle();
        disconnect(finish);
        disconnect(remove);
        QCOMPARE(events, (QStringList{"finished 100 rec_001.ps", "removed 100"}));
        QCOMPARE(manager()->getTaskCount(), 0);
        manager()->addTransTask({"/card/b.ps"}, "/tmp/out");
        QCOMPARE(manager()->getTaskList(), QList<int>{100});
    }

    // A second start of a running task gives false and no call; removing an unknown id does nothing.
    void secondStartAndUnknownRemoval() {
        TransCodeInfo task(1);
        task.setTransInfo("/card/a.data", "/tmp/out");
        QVERIFY(task.startTransCode());
        QVERIFY(!task.startTransCode());
        QCOMPARE(int(nqd::calls(kFormat).size()), 1);
        QSignalSpy removed(manager(), &TransCodeManager::sendRemoveTask);
        manager()->removeTask(4711);
        QVERIFY(removed.isEmpty());
    }

    // The double reports progress and results for a task while it is removed: nothing reaches a deleted task or
    // passes on for it, also when a new task takes its id (ASan sees a use after free, were one made).
    void reportsOfATaskRemovedWhileItReports() {
        QSignalSpy finished(manager(), &TransCodeManager::sendTaskFinished);
        QSignalSpy failed(manager(), &TransCodeManager::sendTransFailed);
        for (int round = 0; round < 1000; ++round) {
            manager()->addTransTask({"/card/x.ps"}, "/tmp/out");
            const uint32_t req = requestOf(100);
            QThread *reporter = QThread::create([req, round] {
                for (uint32_t done = 1; done <= 20; ++done) nqd::downloads::fireProgressHere(req, done, 20);
                nqd::downloads::fireFileHere(req, "/tmp/out/x.mp4", round % 2 ? 0 : -1);
            });
            reporter->start();
            manager()->removeTask(100);
            reporter->wait();
            delete reporter;
            media::settle();
            nqd::downloads::reset();
        }
        QVERIFY(finished.isEmpty());
        QVERIFY(failed.isEmpty());
        QCOMPARE(manager()->getTaskCount(), 0);
    }
};

ORV_QTEST_MAIN(TestTransCodeManager)
#include "tst_transcodemanager.moc"
