// The transcoding task list over the SDK double: rows for the tasks there at opening and for those added later,
// rounded percentages and the bar, the failure mark, and the rows that finished or stopped tasks leave.
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTranslator>

#include "Info/TransCodeInfo.h"
#include "Manager/TransCodeManager.h"
#include "Widget/BaseListWidget.h"
#include "Widget/IconButton.h"
#include "Window/TranscodeDetailItemWidget.h"
#include "Window/TranscodeDetailsWidget.h"
#include "media_tasks.h"
#include "orvtest.h"

namespace {
const char *kFormat = "NQ_FormatTfcardMediaListToMp4";
TransCodeManager *manager() { return TransCodeManager::instance(); }

uint32_t requestOf(int taskId) {
    const QString path = manager()->getTask(taskId)->getFilePath();
    const auto calls = nqd::calls(kFormat);
    for (size_t i = calls.size(); i-- > 0;)
        if (QString::fromStdString(calls[i].args.at(1)).contains(path)) return std::stoul(calls[i].args.at(0));
    return 0;
}

QList<int> rowIds(const TranscodeDetailsWidget &dialog) {
    QList<int> out;
    for (const QVariant &key : dialog.listWidget()->getItemDataList()) out << key.toInt();
    return out;
}
}  // namespace

class TestTranscodeDetails : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(m_translator.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_translator);
    }
    void init() { media::freshDouble(); }
    void cleanup() {
        for (int id : manager()->getTaskList()) manager()->removeTask(id);
        media::settle();
    }

    void emptyList() {
        TranscodeDetailsWidget dialog;
        QCOMPARE(dialog.listWidget()->count(), 0);
        orvtest::shot(&dialog, "transcode_empty");
    }

    void progressText_data() {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("barValue");
        QTest::addColumn<int>("barMaximum");
        QTest::newRow("total 0: nothing yet") << 0 << 0 << QString() << 0 << 100;
        QTest::newRow("1 of 3") << 1 << 3 << "33%" << 1 << 3;
        QTest::newRow("2 of 3 rounds up") << 2 << 3 << "67%" << 2 << 3;
        QTest::newRow("done") << 900 << 900 << "100%" << 900 << 900;
    }
    void progressText() {
        QFETCH(int, done);
        QFETCH(int, total);
        manager()->addTransTask({"/card/a.ps"}, "/tmp/out");
        TranscodeDetailsWidget dialog;
        QCOMPARE(rowIds(dialog), QList<int>{100});
        if (total > 0) nqd::downloads::fireProgress(requestOf(100), done, total);
        media::settle();
        TranscodeDetailItemWidget *row = dialog.row(100);
        QVERIFY(row);
        QCOMPARE(row->fileNameLabel()->text(), QString("a.ps"));
        QTEST(row->statusLabel()->text(), "status");
        QTEST(row->progressBar()->value(), "barValue");
        QTEST(row->progressBar()->maximum(), "barMaximum");
    }

    // Finished rows go with the count signal; a stopped row goes with its task and without it; a failed row stays
    // marked in red; a task added while the list is open gets its row at the end.
    void rowsLeaveAndStay() {
        manager()->addTransTask({"/card/a.ps", "/card/b.ps", "/card/c.ps"}, "/tmp/out");
        TranscodeDetailsWidget dialog;
        QSignalSpy count(&dialog, &TranscodeDetailsWidget::sendItemNumChange);
        QCOMPARE(rowIds(dialog), (QList<int>{100, 101, 102}));

        const uint32_t first = requestOf(100);
        nqd::downloads::fireProgress(first, 900, 900);
        nqd::downloads::fireFile(first, "/tmp/out/a.mp4", 0);
        media::settle();
        QCOMPARE(rowIds(dialog), (QList<int>{101, 102}));
        QCOMPARE(count.size(), 1);

        // The stop button's own click removes its row: the row is freed only after the click has returned.
        QPointer<TranscodeDetailItemWidget> stopped = dialog.row(101);
        stopped->stopButton()->click();
        QCOMPARE(rowIds(dialog), QList<int>{102});
        QVERIFY(!manager()->getTask(101));
        QCOMPARE(count.size(), 1);
        media::settle();
        QVERIFY(stopped.isNull());

        nqd::downloads::fireFile(requestOf(102), nullptr, -1);
        media::settle();
        TranscodeDetailItemWidget *failed = dialog.row(102);
        QVERIFY(failed);
        QCOMPARE(failed->statusLabel()->text(), QString("Transcoding failed"));
        QVERIFY(failed->statusLabel()->styleSheet().contains("#FF0707"));
        orvtest::shot(&dialog, "transcode_failed");

        manager()->addTransTask({"/card/d.ps"}, "/tmp/out");
        QCOMPARE(rowIds(dialog).last(), manager()->getTaskList().last());
        QCOMPARE(count.size(), 2);
    }

private:
    QTranslator m_translator;
};

ORV_QTEST_MAIN(TestTranscodeDetails)
#include "tst_transcodedetails.moc"
