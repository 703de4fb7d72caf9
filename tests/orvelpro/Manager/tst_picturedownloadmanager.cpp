// The event picture task and the face picture cache over the SDK double: the pictures kept by type, undecodable
// blocks, refusals (also one answered by asking again from inside it), a task destroyed while an answer decodes, and
// the cache's immediate, repeated and failed requests.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <thread>

#include "Info/PictureDownInfo.h"
#include "Manager/PictureDownloadManager.h"
#include "media_tasks.h"
#include "orvtest.h"
#include "record_answers.h"

namespace {
using media::group;
using media::jpeg;

bool samePixels(const QPixmap &pixmap, const QByteArray &jpegBytes) {
    QImage expected;
    expected.loadFromData(jpegBytes, "JPEG");
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32) == expected.convertToFormat(QImage::Format_RGB32);
}

// The request id of the last picture request of that export.
uint32_t lastRequest(const char *function) { return std::stoul(nqd::calls(function).back().args.at(0)); }

}  // namespace

class TestPictureDownloadManager : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString writeFile(const QString &name, const QByteArray &bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return QString();
        return path;
    }
    void answer(uint32_t request, const QString &path) {
        nqd::downloads::fireFile(request, path.toUtf8().constData(), 0, "cloud");
    }

private slots:
    void init() { media::freshDouble(); }
    void cleanup() { media::settle(); }

    // What an answer keeps, by task type and blocks.
    void answersKeepPicturesByType_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<QByteArray>>("blocks");
        QTest::addColumn<QList<int>>("kept");  // indexes of the blocks kept
        QTest::addColumn<int>("warnings");
        const QList<QByteArray> three{jpeg(Qt::red), jpeg(Qt::green, 48, 32), jpeg(Qt::blue, 16, 16)};
        const QList<QByteArray> badFirst{QByteArray("not a picture at all"), jpeg(Qt::yellow)};
        QTest::newRow("three blocks, type 0") << 0 << three << QList<int>{0, 1, 2} << 0;
        QTest::newRow("three blocks, type 1") << 1 << three << QList<int>{0} << 0;
        QTest::newRow("bad then good, type 1") << 1 << badFirst << QList<int>{1} << 1;
        QTest::newRow("nothing decodes") << 0 << QList<QByteArray>{QByteArray("xx")} << QList<int>{} << 1;
    }
    void answersKeepPicturesByType() {
        QFETCH(int, type);
        QFETCH(QList<QByteArray>, blocks);
        QFETCH(QList<int>, kept);
        QFETCH(int, warnings);
        PictureDownInfo task(type);
        QVERIFY(task.getPixmap().isNull());
        QSignalSpy finished(&task, &PictureDownInfo::sendDownFinished);
        task.downAlarmPicture("C1", "f1", QDateTime(QDate(2024, 5, 1), QTime(10, 0)), true);
        QCOMPARE(media::arg(nqd::calls("NQ_DownOneCloudFaceFile").back(), 3), QString("2024-05-01 10:00:00"));
        rec::LogCapture log;
        answer(lastRequest("NQ_DownOneCloudFaceFile"), writeFile("g.bin", group(blocks)));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toString(), QString("f1"));
        QCOMPARE(log.lines().filter("解析图片数据失败").size(), warnings);
        const QList<QPixmap> pictures = task.getPixmapList();
        QCOMPARE(pictures.size(), kept.size());
        for (int i = 0; i < kept.size(); ++i)
            QVERIFY2(samePixels(pictures[i], blocks[kept[i]]), qPrintable(QString::number(i)));
    }

    // A refusal emits the failure with the new file id before the call returns; a receiver that asks again from
    // inside it, on the same thread, does not deadlock.
    void aRefusalFailsInsideTheCall() {
        nqd::scriptResult("NQ_DownOneCloudPtzJpgFile", -1);
        PictureDownInfo task(1);
        QStringList failures;
        connect(
            &task, &PictureDownInfo::sendDownFailed, &task,
            [&](const QString &id) {
                failures << id;
                if (failures.size() == 1) task.downPtzPicture("C1", "again");
            },
            Qt::DirectConnection);
        task.downPtzPicture("C1", "preset-1");
        QCOMPARE(failures, (QStringList{"preset-1", "again"}));
        QCOMPARE(task.getFileId(), QString("again"));
    }

    // Destroying a task while an answer decodes waits for it, and nothing is emitted after the destructor.
    void destroyingWhileAnAnswerDecodesWaitsForIt() {
        const QString path = writeFile("one.bin", group({jpeg(Qt::red)}));
        for (int round = 0; round < 20; ++round) {
            auto *task = new PictureDownInfo(0);
            std::atomic<bool> inside{false}, left{false}, destroyed{false}, lateEmit{false};
            connect(
                task, &PictureDownInfo::sendDownFinished, task,
                [&](const QString &) {
                    if (destroyed) lateEmit = true;
                    inside = true;
                    QThread::msleep(30);
                    left = true;
                },
                Qt::DirectConnection);
            task->downAlarmPicture("C1", "f1", QDateTime(QDate(2024, 5, 1), QTime(10, 0)), false);
            const uint32_t request = lastRequest("NQ_DownOneCloudJpgFile");
            std::thread answering([&] { answer(request, path); });
            while (!inside) QThread::yieldCurrentThread();
            delete task;
            destroyed = true;
            QVERIFY(left);  // the destructor returned only after the answer had run whole
            answering.join();
            QVERIFY(!lateEmit);
        }
    }

    // The cache: a cached id answers at once; a second ask while the first runs gets an immediate finished and one
    // more on completion; a failure lets the id start anew; an unknown id has no pictures.
    void theCacheAnswersFromWhatItHolds() {
        PictureDownloadManager *pm = PictureDownloadManager::instance();
        QSignalSpy finished(pm, &PictureDownloadManager::sendDownFinished);
        QSignalSpy failed(pm, &PictureDownloadManager::sendDownFailed);
        const QDateTime t(QDate(2024, 5, 1), QTime(10, 0));
        const QByteArray face = jpeg(Qt::cyan);
        pm->downFacePicture("C1", "c1", t);
        pm->downFacePicture("C1", "c1", t);  // while the first runs
        QCOMPARE(finished.size(), 1);
        QVERIFY(pm->getPictureList("c1").isEmpty());
        QCOMPARE(int(nqd::calls("NQ_DownOneCloudFaceFile").size()), 1);
        answer(lastRequest("NQ_DownOneCloudFaceFile"), writeFile("c1.bin", group({face, jpeg(Qt::red)})));
        media::settle();
        QCOMPARE(finished.size(), 2);
        QCOMPARE(pm->getPictureList("c1").size(), 1);
        QVERIFY(samePixels(pm->getPictureList("c1").first(), face));
        pm->downFacePicture("C1", "c1", t);  // cached
        QCOMPARE(finished.size(), 3);
        QCOMPARE(finished.last().at(0).toString(), QString("c1"));
        QCOMPARE(int(nqd::calls("NQ_DownOneCloudFaceFile").size()), 1);

        pm->downFacePicture("C1", "c2", t);
        nqd::downloads::fireFile(lastRequest("NQ_DownOneCloudFaceFile"), nullptr, 404, "cloud");
        media::settle();
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QString("c2"));
        QVERIFY(pm->findTask("c2") == nullptr);
        pm->downFacePicture("C1", "c2", t);
        QCOMPARE(int(nqd::calls("NQ_DownOneCloudFaceFile").size()), 3);
        QVERIFY(pm->findTask("c2") != nullptr);

        nqd::scriptResult("NQ_DownOneCloudFaceFile", -1);
        pm->downFacePicture("C1", "c3", t);  // refused: announced once the failure arrives queued
        media::settle();
        QCOMPARE(failed.size(), 2);
        QVERIFY(pm->findTask("c3") == nullptr);
        QVERIFY(pm->getPictureList("unknown").isEmpty());
    }
};

ORV_QTEST_MAIN(TestPictureDownloadManager)
#include "tst_picturedownloadmanager.moc"
