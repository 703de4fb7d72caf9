// Event pictures over the real libraries: the fake cloud gives each picture's address at the object store
// (fake_store_ranged.py over the test CA), which holds "f1" as a group of two ffmpeg JPEGs and has no "f2". An alarm
// task keeps both pictures, pixel for pixel; the picture manager's face ask keeps the first, answers a second ask
// from its cache without asking the cloud, and asks again after a failure. A strip of the face pictures is saved as
// a screenshot.
#include <QDir>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>

#include "Info/PictureDownInfo.h"
#include "Manager/PictureDownloadManager.h"
#include "Manager/SdkManager.h"
#include "media_stack.h"
#include "orvtest.h"
#include "real_stack.h"

namespace {

const QString kToken = QStringLiteral("TokPicturesE2E-0123456789abcdefg");
const QString kD1 = QStringLiteral("PICSE2E00000000D1");
const QDateTime kTime(QDate(2024, 5, 1), QTime(10, 0, 10));

QString work() { return QDir::homePath() + "/pictures"; }

bool ffmpeg(const QStringList &args) {
    QProcess p;
    p.start("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + args);
    p.waitForFinished(60000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool samePixels(const QPixmap &picture, const QString &jpeg) {
    const QImage want = QImage(jpeg).convertToFormat(QImage::Format_ARGB32);
    return !want.isNull() && picture.toImage().convertToFormat(QImage::Format_ARGB32) == want;
}

// The object store on loopback, serving the files of a folder by name.
class Store {
public:
    bool start(const QString &certs, const QString &objects) {
        const QString ready = work() + "/store-ready.json";
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start("python3", {orvtest::sourcePath("tests/peers/fake_store_ranged.py"), "--certs", certs,
                                    "--objects", objects, "--log", work() + "/store.jsonl", "--ready", ready,
                                    "--deadline", "250"});
        for (int i = 0; i < 200 && !QFile::exists(ready); ++i) QTest::qWait(50);
        m_port = QJsonDocument::fromJson(orvtest::readFile(ready).toUtf8()).object().value("tls_port").toInt();
        return m_port > 0;
    }
    int port() const { return m_port; }
    ~Store() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
    }

private:
    QProcess m_process;
    int m_port = 0;
};

}  // namespace

class TestPicturesStack : public QObject {
    Q_OBJECT

    realstack::Cloud m_cloud{280};
    Store m_store;

    int addressAsks(const QString &fileId) const {
        int n = 0;
        for (const QJsonObject &body : m_cloud.bodies("3618")) n += body.value("FileID").toString() == fileId;
        return n;
    }

private slots:
    void initTestCase() {
        const QString objects = work() + "/objects";
        QVERIFY(QDir().mkpath(objects));
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240", "-frames:v", "1", work() + "/a.jpg"}));
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "smptebars=s=320x240", "-frames:v", "1", work() + "/b.jpg"}));
        QFile a(work() + "/a.jpg"), b(work() + "/b.jpg");
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QByteArray first = a.readAll(), second = b.readAll();
        QVERIFY(QFile::copy(work() + "/a.jpg", objects + "/p1.jpg"));
        // The group layout: 0, one 32-bit header word per record, the count (big-endian 16 bits); then each record's
        // length (big-endian 32 bits) and its JPEG.
        auto bigEndian = [](quint32 v) {
            const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
            return QByteArray(bytes, 4);
        };
        orvtest::writeFile(objects + "/f1.jpg", QByteArray("\0\1\0\2", 4) + bigEndian(first.size()) + first +
                                                    bigEndian(second.size()) + second);
        QVERIFY(mediastack::signIn(m_cloud, kD1, kToken));
        QVERIFY(m_store.start(m_cloud.certFolder(), objects));
        const QString host = QString("localhost:%1").arg(m_store.port());
        QJsonObject cases;
        for (const QString &id : {"p1", "f1", "f2"})
            cases[id] = QJsonObject{{"Data", QJsonObject{{"path", id + ".jpg"}, {"Host", host}}}};
        QVERIFY(m_cloud.script({{"method", "3618"}, {"code", 0}, {"count", 0},
                                {"body", QJsonObject{{"by", "FileID"}, {"cases", cases}}}}));
    }

    void cleanupTestCase() {
        SdkManager::uninitSdk();
        m_cloud.stop();
    }

    // An alarm picture task keeps every JPEG of the file, each equal to its source: a plain JPEG and a group.
    void alarmPictures_data() {
        QTest::addColumn<QString>("fileId");
        QTest::addColumn<QStringList>("sources");
        QTest::newRow("one JPEG") << "p1" << QStringList{"a.jpg"};
        QTest::newRow("a group of two") << "f1" << QStringList{"a.jpg", "b.jpg"};
    }
    void alarmPictures() {
        QFETCH(QString, fileId);
        QFETCH(QStringList, sources);
        PictureDownInfo task(0);
        QSignalSpy finished(&task, &PictureDownInfo::sendDownFinished);
        QSignalSpy failed(&task, &PictureDownInfo::sendDownFailed);
        task.downAlarmPicture(kD1, fileId, kTime, true);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count() + failed.count(), 1, 30000);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toString(), fileId);
        const QList<QPixmap> pictures = task.getPixmapList();
        QCOMPARE(pictures.size(), sources.size());
        for (int i = 0; i < sources.size(); ++i) QVERIFY(samePixels(pictures[i], work() + "/" + sources[i]));
    }

    // The manager's face ask: one picture; the second ask is answered from the cache before the call returns,
    // without asking the cloud; a missing picture fails, and asking again asks the cloud again.
    void faceCacheAndFailure() {
        PictureDownloadManager *pictures = PictureDownloadManager::instance();
        QSignalSpy finished(pictures, &PictureDownloadManager::sendDownFinished);
        QSignalSpy failed(pictures, &PictureDownloadManager::sendDownFailed);
        const int asksBefore = addressAsks("f1");
        pictures->downFacePicture(kD1, "f1", kTime);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(pictures->getPictureList("f1").size(), 1);
        QVERIFY(samePixels(pictures->getPictureList("f1").at(0), work() + "/a.jpg"));
        const int asksAfterFirst = addressAsks("f1");
        QVERIFY(asksAfterFirst <= asksBefore + 1);
        pictures->downFacePicture(kD1, "f1", kTime);
        QCOMPARE(finished.count(), 2);
        QCOMPARE(finished.at(1).at(0).toString(), QString("f1"));
        QTest::qWait(1000);
        QCOMPARE(addressAsks("f1"), asksAfterFirst);

        pictures->downFacePicture(kD1, "f2", kTime);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 60000);
        QCOMPARE(failed.at(0).at(0).toString(), QString("f2"));
        const int asksF2 = addressAsks("f2");
        QVERIFY(asksF2 >= 1);
        pictures->downFacePicture(kD1, "f2", kTime);
        QTRY_VERIFY_WITH_TIMEOUT(addressAsks("f2") > asksF2, 30000);

        QWidget strip;
        auto *row = new QHBoxLayout(&strip);
        for (const QPixmap &p : pictures->getPictureList("f1")) {
            auto *label = new QLabel(&strip);
            label->setPixmap(p);
            row->addWidget(label);
        }
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        QVERIFY(!orvtest::shot(&strip, "face-strip").isEmpty());
    }
};

ORV_QTEST_MAIN(TestPicturesStack)
#include "pictures_e2e.moc"
