// The record data manager and the playback player registry over the real libraries: signed in at the fake cloud,
// whose media and event stores hold D1's cloud slices and events, and the fake device D1 with a usable memory card
// listing its record days and slices. DAY = 2024-05-01: device slices 10:00 and 10:30 (600 s each), cloud slices
// from 09:59 to 10:20, cloud events at 10:02, 10:31 and 11:00. Local times in Asia/Shanghai.
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTableWidget>

#include <ctime>
#include <memory>

#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/RecordPlayVideoManager.h"
#include "Manager/RecordPlaybackConstants.h"
#include "Manager/RecordPlayerManager.h"
#include "Manager/SdkManager.h"
#include "Player/PlayGL.h"
#include "Player/VideoPlayer.h"
#include "media_stack.h"
#include "orvtest.h"
#include "real_stack.h"
#include "screen_judge.h"

namespace {

const QString kToken = QStringLiteral("TokRecordDataE2E-0123456789abcdef");
const QString kD1 = QStringLiteral("RECE2E000000000D1");
const QDate kDay(2024, 5, 1);

RecordPlayVideoManager *records() { return RecordPlayVideoManager::instance(); }
RecordPlayerManager *registry() { return RecordPlayerManager::instance(); }
QString work() { return QDir::homePath() + "/recorddata"; }
QString deviceLog() { return work() + "/d1/log.jsonl"; }
QString commandsFile() { return work() + "/d1/commands.json"; }
QDateTime at(const QDate &day, int h, int m, int s) { return QDateTime(day, QTime(h, m, s)); }
QString text(const QDateTime &t) { return t.toString("yyyy-MM-dd HH:mm:ss"); }

QString describe(const QList<RecordVideoInfo> &list) {
    QStringList parts;
    for (const RecordVideoInfo &s : list) {
        const char *source = s.playType == win::PlayStreamRecord ? "d" : s.playType == win::PlayStreamCloud ? "c" : "m";
        parts << QString("%1 %2-%3").arg(source).arg(s.startTime.toString("HH:mm:ss"), s.endTime.toString("HH:mm:ss"));
        if (s.eventFlag) parts.last() += QString(" %1").arg(s.eventType);
    }
    return parts.join(", ");
}

// Event segments come in the library's order (newest first); the test judges them oldest first.
QString sortedEvents(QList<RecordVideoInfo> list) {
    std::sort(list.begin(), list.end(),
              [](const RecordVideoInfo &a, const RecordVideoInfo &b) { return a.startTime < b.startTime; });
    return describe(list);
}

// ImageMagick's PSNR, in dB, of the pane's picture on the screen against a reference picture of the video's size,
// both cut above the pane's size label (bottom left); -1 when a step failed.
double psnrOfPane(VideoPlayer *player, const QString &reference, const QString &name) {
    PlayGL *view = player->getMainView();
    const QString shot = screenjudge::screenShot("recorddata-screen-" + name);
    if (!view || shot.isEmpty()) return -1;
    const QRect shown = view->displayRect();
    const QRect top(0, 0, shown.width(), shown.height() * 3 / 4);
    const QRect onScreen(view->mapToGlobal(shown.topLeft()), top.size());
    const QString a = work() + "/" + name + "-pane.png", b = work() + "/" + name + "-ref.png";
    if (!screenjudge::run("convert", {shot, "-crop", screenjudge::geometry(onScreen), "+repage", a}) ||
        !screenjudge::run("convert", {reference, "-resize", QString("%1x%2!").arg(shown.width()).arg(shown.height()),
                                      "-crop", screenjudge::geometry(top), "+repage", b}))
        return -1;
    QByteArray said;
    QProcess compare;
    compare.start("compare", {"-metric", "PSNR", a, b, "null:"});
    compare.waitForFinished(60000);
    said = compare.readAllStandardError().trimmed();
    if (said.startsWith("inf")) return 1e9;
    bool ok = false;
    const double value = QString::fromLocal8Bit(said).section(' ', 0, 0).toDouble(&ok);
    return ok ? value : -1;
}

// A picture of one colour (nothing drawn yet).
bool isPlain(const QImage &picture) {
    if (picture.isNull()) return true;
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); y += 7)
        for (int x = 0; x < picture.width(); x += 7)
            if (picture.pixel(x, y) != first) return false;
    return true;
}

// The test's window: the combined segments of a day (source, start, end; one row each) beside the registry's player
// of the device. A double-clicked row plays from its start + 5 s.
class SegmentWindow : public QWidget {
public:
    SegmentWindow(const QString &deviceId, const QDate &day) : m_deviceId(deviceId) {
        auto *layout = new QHBoxLayout(this);
        m_table = new QTableWidget(0, 3);
        m_table->setHorizontalHeaderLabels({"source", "start", "end"});
        m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_table->setFixedWidth(320);
        for (const RecordVideoInfo &s : records()->getRecordVideoList(deviceId, day)) {
            const int row = m_table->rowCount();
            m_table->insertRow(row);
            m_table->setItem(row, 0, new QTableWidgetItem(s.playType == win::PlayStreamCloud ? "cloud" : "device"));
            m_table->setItem(row, 1, new QTableWidgetItem(s.startTime.toString("HH:mm:ss")));
            m_table->setItem(row, 2, new QTableWidgetItem(s.endTime.toString("HH:mm:ss")));
            m_starts << s.startTime;
        }
        layout->addWidget(m_table);
        m_player = registry()->setCurrentDevice(deviceId);
        if (m_player) {
            m_player->setFixedSize(640, 360);
            layout->addWidget(m_player);
        }
        connect(m_table, &QTableWidget::cellDoubleClicked, this,
                [this](int row, int) { registry()->startPlay(m_deviceId, m_starts.value(row).addSecs(5)); });
    }
    VideoPlayer *player() const { return m_player; }
    int rows() const { return m_table->rowCount(); }
    // Double-clicks the row starting at the time text with xdotool, as a person does; false without such a row.
    bool doubleClickRow(const QString &start) {
        for (int row = 0; row < m_table->rowCount(); ++row) {
            if (m_table->item(row, 1)->text() != start) continue;
            const QPoint centre = m_table->viewport()->mapToGlobal(m_table->visualItemRect(m_table->item(row, 1)).center());
            return QProcess::execute("xdotool", {"mousemove", QString::number(centre.x()), QString::number(centre.y()),
                                                 "click", "--repeat", "2", "--delay", "80", "1"}) == 0;
        }
        return false;
    }

private:
    QString m_deviceId;
    QTableWidget *m_table = nullptr;
    VideoPlayer *m_player = nullptr;
    QList<QDateTime> m_starts;
};

// The mean difference of two pictures of one size, over their colour channels (0 to 255).
double meanDifference(const QImage &a, const QImage &b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar *p = x.constScanLine(row), *q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i) sum += qAbs(int(p[i]) - int(q[i]));
    }
    return sum / (double(x.width()) * x.height() * 3);
}

QString days(const QSet<QDate> &set) {
    QList<QDate> sorted = set.values();
    std::sort(sorted.begin(), sorted.end());
    QStringList out;
    for (const QDate &d : sorted) out << d.toString("yyyy-MM-dd");
    return out.join(' ');
}

// The requests of one METHOD the fake device received.
int deviceRequests(const QString &method) {
    return realstack::jq(QString("select(.recv == \"%1\") | .recv").arg(method), deviceLog(), true)
        .split('\n', Qt::SkipEmptyParts)
        .size();
}

// The device's answers: its record days, the given slices for whichever day is asked, a usable memory card.
void writeDeviceCommands(const QList<QPair<QDateTime, int>> &slices) {
    QJsonArray files;
    for (const auto &s : slices) files.append(QJsonObject{{"SrcTime", text(s.first)}, {"Duration", s.second}});
    const QJsonArray commands{
        QJsonObject{{"method", "347A"}, {"body", QJsonObject{{"Dates", QJsonArray{"2024-04-30", "2024-05-01"}}}}},
        QJsonObject{{"method", "347C"}, {"body", QJsonObject{{"Files", files}}}},
        QJsonObject{{"method", "344E"},
                    {"body", QJsonObject{{"StorageAbility", 1}, {"TotalSize", 64000}, {"FreeSize", 32000},
                                         {"CardStatus", 0}}}}};
    const QString temporary = commandsFile() + ".new";
    orvtest::writeFile(temporary, QJsonDocument(commands).toJson());
    QFile::remove(commandsFile());
    QFile::rename(temporary, commandsFile());  // the device reads a whole file, never half of one
}

}  // namespace

class TestRecordDataStack : public QObject {
    Q_OBJECT

    realstack::Cloud m_cloud{560};
    QProcess m_device, m_store;

    bool startDevice() {
        QDir().mkpath(work() + "/d1");
        writeDeviceCommands({{at(kDay, 10, 0, 0), 600}, {at(kDay, 10, 30, 0), 600}});
        m_device.setProcessChannelMode(QProcess::ForwardedChannels);
        m_device.start("python3", {orvtest::sourcePath("tests/peers/fake_device.py"), "--host", "127.0.0.2", "--did",
                                   kD1, "--gid", "g1", "--token", kToken, "--log", deviceLog(), "--deadline", "540",
                                   "--stream-video", work() + "/still.h264", "--video-enc", "2", "--record-seconds",
                                   "20", "--commands", commandsFile()});
        return m_device.waitForStarted(5000);
    }

    bool storeCloud() {
        auto event = [](const QString &eid, const QString &time, int type) {
            return QJsonObject{{"Eid", eid}, {"Time", time}, {"EventID", type}, {"AIIoTType", 0}};
        };
        const QJsonObject events{
            {"did", kD1},
            {"events", QJsonArray{event("e1", "2024-05-01 10:02:00", 100000), event("e2", "2024-05-01 10:31:00", 100001),
                                  event("e3", "2024-05-01 11:00:00", 100000)}}};
        // The cloud's span 09:59:00-10:20:00 in slices of at most 600 s: the library reads a longer cloud slice as a
        // 30-s clip.
        auto slice = [](const QString &start, int seconds, const QString &file) {
            return QJsonObject{{"StartTime", start}, {"Duration", seconds}, {"FileID", file}};
        };
        const QJsonObject media{
            {"did", kD1},
            {"slices", QJsonArray{slice("2024-05-01 09:59:00", 600, "F1"), slice("2024-05-01 10:09:00", 600, "F2"),
                                  slice("2024-05-01 10:19:00", 60, "F3"), slice("2024-05-02 08:00:00", 60, "F4")}}};
        return m_cloud.control({{"event_days", events}}).value("ok").toBool() &&
               m_cloud.control({{"cloud_media", media}}).value("ok").toBool() && storeSlice();
    }

    // F1's object at the object store (a 20-s 320x240 slice) and its descriptor at the cloud.
    bool storeSlice() {
        const QString slice = work() + "/slice", objects = work() + "/objects";
        QDir().mkpath(objects + "/obj");
        // STILL2: smptehdbars, the same picture in every frame; its reference from the slice's own source.
        if (QProcess::execute("python3", {orvtest::sourcePath("tests/sdk/cloudmedia/make_slices.py"), "slice", slice,
                                          "20", "0", "smptehdbars"}) != 0 ||
            !QFile::copy(slice + "/object", objects + "/obj/slice1") ||
            !screenjudge::ffmpeg({"-i", slice + "/source.h264", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                  "yuv420p", slice + "/still2.yuv"}) ||
            !screenjudge::run("python3", {orvtest::sourcePath("tests/tools/yuv_ref.py"), slice + "/still2.yuv", "320",
                                          "240", "0", work() + "/still2.ref.ppm"}))
            return false;
        const QString ready = work() + "/store-ready.json";
        m_store.setProcessChannelMode(QProcess::ForwardedChannels);
        m_store.start("python3", {orvtest::sourcePath("tests/peers/fake_store_ranged.py"), "--certs",
                                  m_cloud.certFolder(), "--objects", objects, "--log", storeLog(), "--ready", ready,
                                  "--deadline", "280"});
        for (int i = 0; i < 200 && !QFile::exists(ready); ++i) QTest::qWait(50);
        const int port = QJsonDocument::fromJson(orvtest::readFile(ready).toUtf8()).object().value("tls_port").toInt();
        if (port <= 0) return false;
        const QJsonObject description = QJsonDocument::fromJson(orvtest::readFile(slice + "/des.json").toUtf8()).object();
        const QJsonObject data{{"Path", "obj/slice1"}, {"Host", QString("localhost:%1").arg(port)},
                               {"x-amz-content-sha256", "sha-e2e"}, {"Authorization", "AWS4 auth-e2e"},
                               {"X-Amz-Date", "date-e2e"}};
        const QJsonObject files{{"F1", QJsonObject{{"Description", description}, {"Data", data},
                                                   {"EncInfo", QJsonObject{{"EncType", 1}, {"EncKey", "key-e2e"},
                                                                           {"EncLoad", "load-e2e"}}}}}};
        return m_cloud.control({{"cloud_media", QJsonObject{{"files", files}}}}).value("ok").toBool();
    }
    QString storeLog() const { return work() + "/store.jsonl"; }

    // The memory card's state read once the device is on line: the device worker asks nothing without it.
    bool cardKnown() {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            DeviceInfo *d = DeviceManager::instance()->getDeviceInfo(kD1);
            if (d && d->isOnline() && !d->hasNoStorage() && DeviceManager::instance()->isTFCardAvailable(kD1))
                return true;
            if (d && d->isOnline()) d->requestTFCardInfo();
            QTest::qWait(1000);
        }
        return false;
    }

    int cloudRequests(const QString &method) { return m_cloud.bodies(method).size(); }

private slots:
    void initTestCase() {
        qputenv("TZ", "Asia/Shanghai");
        tzset();
        QVERIFY(QDir().mkpath(work()));
        // STILL: one smptebars picture held for 2 s, and the picture the views show for it (the reference).
        const QString still = work() + "/still";
        QVERIFY(screenjudge::ffmpeg({"-f", "lavfi", "-i", "smptebars=s=640x360", "-frames:v", "1", still + ".png"}));
        QVERIFY(screenjudge::ffmpeg({"-loop", "1", "-i", still + ".png", "-t", "2", "-r", "25", "-pix_fmt", "yuv420p",
                                     "-c:v", "libx264", "-bf", "0", "-g", "25", "-f", "h264", still + ".h264"}));
        QVERIFY(screenjudge::ffmpeg({"-i", still + ".h264", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                                     still + ".yuv"}));
        QVERIFY(screenjudge::run("python3", {orvtest::sourcePath("tests/tools/yuv_ref.py"), still + ".yuv", "640",
                                             "360", "0", still + ".ref.ppm"}));
        QVERIFY(mediastack::signIn(m_cloud, kD1, kToken));
        QVERIFY(storeCloud());
        QTRY_VERIFY_WITH_TIMEOUT(DeviceManager::instance()->getDeviceInfo(kD1), 20000);
        QVERIFY(startDevice());
        QVERIFY(cardKnown());
    }

    void cleanupTestCase() {
        records()->setVideoAutoUpdateState(false);
        registry()->removePlayer(kD1);
        SdkManager::uninitSdk();
        for (QProcess *peer : {&m_device, &m_store}) {
            peer->terminate();
            if (!peer->waitForFinished(5000)) peer->kill();
        }
        m_cloud.stop();
    }

    // Calendars and the combined day: empty at first, filled by the announcements, each source asked once; reading
    // everything again asks nothing.
    void calendarsAndCombinedDay() {
        QSignalSpy calendar(records(), &RecordPlayVideoManager::sendRecordCalenderUpdate);
        QSignalSpy eventCalendar(records(), &RecordPlayVideoManager::sendEventCalenderUpdate);
        QSignalSpy day(records(), &RecordPlayVideoManager::sendRecordVideoUpdate);
        QSignalSpy eventDay(records(), &RecordPlayVideoManager::sendEventVideoUpdate);
        const QDate from(2024, 4, 1), to(2024, 5, 31);

        QCOMPARE(days(records()->getRecordCalender(kD1, from, to)), QString());
        QCOMPARE(days(records()->getEventCalender(kD1, from, to)), QString());
        QTRY_COMPARE_WITH_TIMEOUT(days(records()->getRecordCalender(kD1, from, to)),
                                  QString("2024-04-30 2024-05-01 2024-05-02"), 20000);
        QVERIFY(calendar.count() >= 1 && calendar.last().at(0).toString() == kD1);
        QTRY_COMPARE_WITH_TIMEOUT(days(records()->getEventCalender(kD1, from, to)), QString("2024-05-01"), 20000);
        QVERIFY(eventCalendar.count() >= 1);

        QCOMPARE(describe(records()->getRecordVideoList(kD1, kDay)), QString());
        const QString combined = "c 09:59:00-09:59:59, d 10:00:00-10:10:00, c 10:10:01-10:20:00, d 10:30:00-10:40:00";
        QTRY_COMPARE_WITH_TIMEOUT(describe(records()->getRecordVideoList(kD1, kDay)), combined, 20000);
        QVERIFY(day.count() >= 1 && day.last().at(1).toDate() == kDay);

        const int clip = DeviceManager::instance()->useShortEventClip(kD1) ? 15 : 30;
        auto clipOf = [clip](int h, int m, int type) {
            const QTime t(h, m);
            return QString("c %1-%2 %3").arg(t.toString("HH:mm:ss"), t.addSecs(clip).toString("HH:mm:ss")).arg(type);
        };
        const QString events = QStringList{clipOf(10, 2, 100000), clipOf(10, 31, 100001), clipOf(11, 0, 100000)}.join(", ");
        records()->getEventVideoList(kD1, kDay, -1);
        QTRY_COMPARE_WITH_TIMEOUT(sortedEvents(records()->getEventVideoList(kD1, kDay, -1)), events, 20000);
        QVERIFY(eventDay.count() >= 1);

        // Once per source, and nothing more for reading it all again.
        QTest::qWait(500);
        const QList<int> asked{deviceRequests("347A"), cloudRequests("3614"), deviceRequests("347C"),
                               cloudRequests("3616"), cloudRequests("3516")};
        QCOMPARE(asked, (QList<int>{1, 1, 1, 1, 1}));
        records()->getRecordCalender(kD1, from, to);
        records()->getEventCalender(kD1, from, to);
        QCOMPARE(describe(records()->getRecordVideoList(kD1, kDay)), combined);
        QCOMPARE(sortedEvents(records()->getEventVideoList(kD1, kDay, -1)), events);
        QTest::qWait(1000);
        QCOMPARE((QList<int>{deviceRequests("347A"), cloudRequests("3614"), deviceRequests("347C"),
                             cloudRequests("3616"), cloudRequests("3516")}),
                 asked);
    }

    // As a person uses it: the test window lists the combined day beside the current device's player; a
    // double-clicked row plays from its start + 5 s (device: the record stream asked at 10:00:05; cloud: the slice's
    // object fetched from the store), each pane judged against its source's reference by PSNR; a moment in a gap
    // opens the next segment at its start; past the day's last segment seekPlay stops the player and says 10.
    void asAPersonUsesIt() {
        auto owned = std::make_unique<SegmentWindow>(kD1, kDay);
        SegmentWindow &window = *owned;
        VideoPlayer *player = window.player();
        QVERIFY(player);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.rows(), 4);
        QSignalSpy state(registry(), &RecordPlayerManager::sendPlayStateChange);
        auto playsAsked = [] {
            return realstack::jq("select(.recv == \"2112\") | .body | tostring", deviceLog(), true)
                .split('\n', Qt::SkipEmptyParts);
        };
        auto gets = [this] {
            return realstack::jq("select(.event == \"get\") | .path", storeLog(), true).split('\n', Qt::SkipEmptyParts);
        };

        int before = playsAsked().size();
        QVERIFY(window.doubleClickRow("10:00:00"));
        QTRY_VERIFY_WITH_TIMEOUT(playsAsked().size() > before, 20000);
        QVERIFY2(playsAsked().last().contains("2024-05-01 10:00:05"), qPrintable(playsAsked().last()));
        QImage bars;
        QTRY_VERIFY_WITH_TIMEOUT(!isPlain(bars = player->grab().toImage()), 20000);
        QTest::qWait(1000);
        orvtest::shot(&window, "recorddata-device-100005");
        const double db = psnrOfPane(player, work() + "/still.ref.ppm", "device-100005");
        qInfo() << "device record PSNR" << db << "dB";
        QVERIFY2(db >= 35, qPrintable(QString("PSNR %1 dB").arg(db)));
        QVERIFY(registry()->stopPlay(kD1));

        const int devicePlays = deviceRequests("2112");
        QVERIFY(window.doubleClickRow("09:59:00"));
        QTRY_VERIFY_WITH_TIMEOUT(gets().contains("obj/slice1"), 20000);
        QVERIFY(!m_cloud.bodies("3618").isEmpty());
        QCOMPARE(m_cloud.bodies("3618").first().value("FileID").toString(), QString("F1"));  // then the next ones
        QCOMPARE(deviceRequests("2112"), devicePlays);
        QImage shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown = player->grab().toImage()).size() == bars.size() &&
                                     meanDifference(shown, bars) > 20, 20000);
        QTest::qWait(1000);
        orvtest::shot(&window, "recorddata-cloud-095905");
        const double cloudDb = psnrOfPane(player, work() + "/still2.ref.ppm", "cloud-095905");
        qInfo() << "cloud record PSNR" << cloudDb << "dB";
        QVERIFY2(cloudDb >= 35, qPrintable(QString("PSNR %1 dB").arg(cloudDb)));
        QVERIFY(registry()->stopPlay(kD1));

        before = playsAsked().size();
        QVERIFY(registry()->startPlay(kD1, at(kDay, 10, 25, 0)));
        QTRY_VERIFY_WITH_TIMEOUT(playsAsked().size() > before, 20000);
        QVERIFY2(playsAsked().last().contains("2024-05-01 10:30:00"), qPrintable(playsAsked().last()));
        QTest::qWait(1500);
        orvtest::shot(&window, "recorddata-device-103000");

        const int stops = deviceRequests("211E");
        state.clear();
        QVERIFY(!registry()->seekPlay(kD1, at(kDay, 10, 45, 0)));
        QVERIFY(state.count() >= 1);
        QCOMPARE(state.last().at(0).toString(), kD1);
        QCOMPARE(state.last().at(1).toInt(), RecordPlayback::kPlayStateNoRecording);
        QTRY_VERIFY_WITH_TIMEOUT(deviceRequests("211E") > stops, 10000);  // the device's stream stopped
        orvtest::shot(&window, "recorddata-no-recording");

        // The window deletes the player it holds: the registry lets it go, and the next use makes a new one.
        const QPointer<VideoPlayer> held(player);
        owned.reset();
        QVERIFY(held.isNull());
        QCOMPARE(registry()->playerCount(), 0);
        registry()->setPlaySpeed(2);
        QVERIFY(registry()->getPlayer(kD1));
        QCOMPARE(registry()->playerCount(), 1);
    }

    // Today is asked again at each refresh: the device lists one slice of today, then a second; the refresh brings
    // it while the old list stays readable, and reads between refreshes ask nothing.
    void todayRefreshed() {
        const QDate today = QDate::currentDate();
        const QDateTime first = at(today, 0, 0, 10), second = at(today, 0, 2, 0);
        if (QDateTime::currentDateTime() < second.addSecs(70)) QSKIP("today's slices would lie ahead of now");
        writeDeviceCommands({{first, 60}});
        RecordPlayback::setIntervalsForTest(2000, 2000);
        QSignalSpy day(records(), &RecordPlayVideoManager::sendRecordVideoUpdate);
        auto deviceOfToday = [today] {
            QStringList out;
            for (const RecordVideoInfo &s : records()->getRecordVideoList(kD1, today))
                if (s.playType == win::PlayStreamRecord) out << s.startTime.toString("HH:mm:ss");
            return out.join(' ');
        };
        records()->setVideoAutoUpdateState(true);
        QTRY_COMPARE_WITH_TIMEOUT(deviceOfToday(), QString("00:00:10"), 20000);

        // Between refreshes a read of today asks nothing (the next refresh is about 2 s away).
        auto askedOfToday = [this] {
            return QList<int>{deviceRequests("347C"), cloudRequests("3616"), cloudRequests("3516")};
        };
        const QList<int> asked = askedOfToday();
        deviceOfToday();
        records()->getEventVideoList(kD1, today, -1);
        records()->updateRecordVideo(kD1, QDateTime(today, QTime(0, 0)));
        records()->updateEventVideo(kD1, QDateTime(today, QTime(0, 0)));
        QTest::qWait(300);
        QCOMPARE(askedOfToday(), asked);

        writeDeviceCommands({{first, 60}, {second, 60}});
        day.clear();
        QElapsedTimer clock;
        clock.start();
        bool oldListShown = true;
        while (clock.elapsed() < 2 * 2000 + 3000 && deviceOfToday() != "00:00:10 00:02:00") {
            oldListShown = oldListShown && deviceOfToday().startsWith("00:00:10");
            QTest::qWait(50);
        }
        records()->setVideoAutoUpdateState(false);
        QVERIFY(oldListShown);
        QCOMPARE(deviceOfToday(), QString("00:00:10 00:02:00"));
        bool announced = false;
        for (const QList<QVariant> &args : day)
            announced = announced || (args.at(0).toString() == kD1 && args.at(1).toDate() == today);
        QVERIFY(announced);
        // The past day was not asked again by the refreshes.
        QCOMPARE(describe(records()->getRecordVideoList(kD1, kDay)).count("d "), 2);
        RecordPlayback::setIntervalsForTest(180000, 2000);
    }
};

ORV_QTEST_MAIN(TestRecordDataStack)
#include "recorddata_e2e.moc"
