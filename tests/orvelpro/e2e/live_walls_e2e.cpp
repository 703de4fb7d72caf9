// The live page's walls end to end, in process over the real libraries: the fake cloud with 25 cameras D01 to D25
// in group "Wall", a fake device per camera on 127.0.0.2 to 127.0.0.26 streaming its own moving picture (a box of
// its own colour over the top-left quarter) at 1280x720 on stream 0 and at 640x360 on the small stream; signed in
// through the sign-in window, the main window on a 1920x1080 virtual screen, the group row's own drag payload
// dropped on pane 0 (the driver's drop stands in for an X drag: there is no window manager), and each wall judged
// from the devices' logs and from whole-screen shots.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QTranslator>

#include <algorithm>
#include <memory>
#include <vector>

#include "DragRecorder.h"
#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/SdkManager.h"
#include "Player/PlayGL.h"
#include "Player/VideoPlayer.h"
#include "Widget/BasicLabel.h"
#include "Widget/IconButton.h"
#include "Widget/DeviceTree/BaseLevelItemWidget.h"
#include "Widget/DeviceTree/DeviceTreeWidget.h"
#include "Window/LoginWindow/LoginWindow.h"
#include "Window/MainObject.h"
#include "Window/MainWindow.h"
#include "Window/ReviewWindow/PlayCardDragData.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"
#include "Window/ReviewWindow/ReviewRecordToolbarWidget.h"
#include "Window/ReviewWindow/ReviewPlayView.h"
#include "Window/ReviewWindow/ReviewSidebarView.h"
#include "Window/ReviewWindow/ReviewToolBarsView.h"
#include "Window/ReviewWindow/ReviewWindow.h"
#include "Widget/MenuWidget.h"
#include "real_stack.h"
#include "screen_judge.h"

using namespace screenjudge;

namespace {
const QString kToken = QStringLiteral("TokLiveWalls-0123456789abcdefg");
const QString kAccount = QStringLiteral("walls@e2e.test");
const QString kPassword = QStringLiteral("PW-walls-7713");
constexpr int kDevices = 25;
// D03's name as D03 itself reports it once linked: a path that leaves any folder, and characters no file name takes.
const QString kHostileName = QStringLiteral("../../x/evil:*?");

// Device ids of 16 characters: a device's first key is its id's first 16.
QString wallId(int k) { return QString("LIVEWALLE2E000D%1").arg(k + 1, 2, 10, QChar('0')); }
QString wallName(int k) { return QString("D%1").arg(k + 1, 2, 10, QChar('0')); }
// Well apart, so a pane's box tells its device.
QColor wallColour(int k) {
    return QColor::fromHsv((k * 360 / 25 * 7) % 360, k % 2 ? 255 : 160, k % 3 == 0 ? 255 : k % 3 == 1 ? 200 : 140);
}
QString work() { return QDir::homePath() + "/work"; }
QString signedIn() { return work() + "/signed-in"; }
QString movingFile(int k, const QString &size) { return work() + QString("/moving%1-%2.h264").arg(k).arg(size); }

// MOVINGk at both sizes, made a few at a time.
bool makeMovingPictures() {
    QStringList sizes{"1280x720", "640x360"};
    std::vector<std::unique_ptr<QProcess>> running;
    bool ok = true;
    auto reap = [&](size_t keep) {
        while (running.size() > keep) {
            QProcess *p = running.front().get();
            p->waitForFinished(120000);
            ok = ok && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
            running.erase(running.begin());
        }
    };
    for (int k = 0; k < kDevices; ++k)
        for (const QString &size : sizes) {
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::ForwardedChannels);
            const QString filter =
                QString("testsrc2=s=%1:r=25,drawbox=w=iw/2:h=ih/2:t=fill:c=%2").arg(size, wallColour(k).name());
            p->start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", filter, "-t", "8",
                                "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-g",
                                "25", "-f", "h264", movingFile(k, size)});
            running.push_back(std::move(p));
            reap(6);
        }
    reap(0);
    return ok;
}

// One stream the device was asked for: when, its channel and its stream number as the device saw them.
struct Opened {
    double time;
    int channel;
    int stream;
};

// A fake camera on its own loopback address, announcing itself once the program has signed in.
class Camera : public realstack::LiveCamera {
public:
    bool start(int k, const QString &accountFile, const QString &ownName = QString()) {
        const Setup setup{k, wallId(k), "gwall", kToken, accountFile, movingFile(k, "1280x720"),
                          movingFile(k, "640x360"), signedIn(), 450, {}};
        if (ownName.isEmpty()) return LiveCamera::start(setup);
        // The device reports a name of its own in its answer.
        return LiveCamera::start(setup, [&](QJsonObject &own) {
            QJsonObject device = own["Device"].toObject();
            device["DevName"] = ownName;
            own["Device"] = device;
        });
    }

    // The streams asked for, in order, and the channels closed since.
    QList<Opened> opened() const {
        QList<Opened> out;
        for (const QJsonObject &r : records("2110"))
            out << Opened{r.value("time").toDouble(), number(r, "ChannelID"), number(r, "StreamID")};
        return out;
    }
    // The stream numbers of the streams it serves now.
    QList<int> serving() const {
        QSet<int> closed;
        for (const QJsonObject &r : records("211E")) closed.insert(number(r, "ChannelID"));
        QList<int> out;
        for (const Opened &o : opened())
            if (!closed.contains(o.channel)) out << o.stream;
        return out;
    }

private:
    static int number(const QJsonObject &record, const char *key) {
        return record.value("body").toObject().value(key).toVariant().toInt();
    }
};

QString tool(const QStringList &args) {
    QByteArray out;
    const QString program = args.value(0);
    run(program, args.mid(1), &out);
    return QString::fromUtf8(out).trimmed();
}

// The files under a folder changed after the marker, with one of the suffixes.
QStringList newFiles(const QString &folder, const QString &marker, const QStringList &suffixes) {
    QStringList out;
    for (const QString &line : tool({"find", folder, "-type", "f", "-newer", marker}).split('\n'))
        for (const QString &suffix : suffixes)
            if (!line.isEmpty() && line.endsWith(suffix)) out << QDir::cleanPath(line);
    return out;
}

QString streamsText(const QList<int> &streams) {
    QStringList out;
    for (int s : streams) out << QString::number(s);
    return "[" + out.join(',') + "]";
}

// The area of the screen a pane's view shows its picture in.
QRect screenRect(ReviewPlayCardWidget *card) {
    PlayGL *view = card->player() ? card->player()->getMainView() : nullptr;
    if (!view) return {};
    const QRect r = view->displayRect();
    return QRect(view->mapToGlobal(r.topLeft()), r.size());
}

// A press and a move past the start distance on a row: the row starts its drag.
void dragFrom(QWidget *row) {
    const QPoint start(20, 10);
    QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, start);
    QMouseEvent move(QEvent::MouseMove, start + QPoint(QApplication::startDragDistance() + 2, 0), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &move);
    QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier, start);
}
}  // namespace

class LiveWallsE2E : public QObject {
    Q_OBJECT

    realstack::Cloud m_cloud{470};
    std::vector<std::unique_ptr<Camera>> m_cameras;
    MainObject *m_main = nullptr;
    std::unique_ptr<QMimeData> m_groupDrag;
    QTranslator m_english;

    ReviewWindow *page() const {
        MainWindow *w = m_main ? m_main->mainWindow() : nullptr;
        return w ? qobject_cast<ReviewWindow *>(w->page(MainWindow::ReviewTab)) : nullptr;
    }
    ReviewPlayView *wall() const { return page()->playView(); }
    ReviewPlayCardWidget *pane(int index) const { return wall()->cardByIndex(index); }

    // The split chosen in the bottom bar's split menu.
    void chooseSplit(int panes) {
        QAction *chosen = nullptr;
        for (QAction *a : page()->toolBars()->splitMenu()->actions())
            if (a->data().toInt() == panes) chosen = a;
        QVERIFY2(chosen, qPrintable(QString("no split %1 in the menu").arg(panes)));
        chosen->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(wall()->getSortedCards().size(), panes, 5000);
    }

    // Group "Wall"'s row as the list shows it, and the payload of its own drag.
    void takeGroupDrag() {
        DeviceTreeWidget *tree = page()->sidebar()->deviceTree();
        QVERIFY(tree);
        BaseLevelItemWidget *row = nullptr;
        auto findRow = [&] {
            for (BaseLevelItemWidget *r : tree->findChildren<BaseLevelItemWidget *>())
                if (r->nameLabel() && r->nameLabel()->text() == "Wall" && r->isVisible()) row = r;
            return row != nullptr;
        };
        QElapsedTimer clock;
        clock.start();
        while (!findRow() && clock.elapsed() < 20000) QTest::qWait(100);
        if (!row)
            for (BaseLevelItemWidget *r : tree->findChildren<BaseLevelItemWidget *>())
                qInfo() << "group row" << (r->nameLabel() ? r->nameLabel()->text() : QString()) << r->isVisible();
        QVERIFY(row);
        orvtest::DragRecorder drags;
        dragFrom(row);
        QCOMPARE(drags.drags.size(), 1);
        m_groupDrag = std::make_unique<QMimeData>();
        for (auto it = drags.drags[0].formats.begin(); it != drags.drags[0].formats.end(); ++it)
            m_groupDrag->setData(it.key(), it.value());
        QVERIFY(m_groupDrag->hasFormat("application/x-itemdata"));
    }

    // Every pane of the wall shows its own device, moving: the box of its colour in a shot, two shots a second
    // apart differing over the pane.
    void judgePanes(int panes, const QString &name) {
        for (int k = 0; k < panes; ++k)
            QTRY_VERIFY2_WITH_TIMEOUT(pane(k)->isPlaying() && !screenRect(pane(k)).isEmpty(),
                                      qPrintable(QString("pane %1").arg(k)), 5000);
        QTest::qWait(1500);
        const QString first = screenShot(name);
        QTest::qWait(1000);
        const QString second = screenShot(name + "-1s");
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        for (int k = 0; k < panes; ++k) {
            const QRect area = screenRect(pane(k));
            const QRect box(area.x() + area.width() / 16, area.y() + area.height() / 8, area.width() * 3 / 8,
                            area.height() * 5 / 16);
            const QColor seen = meanColour(first, box);
            int nearest = 0;
            for (int j = 1; j < kDevices; ++j)
                if (distance(seen, shownColour(wallColour(j))) < distance(seen, shownColour(wallColour(nearest))))
                    nearest = j;
            QVERIFY2(nearest == k,
                     qPrintable(QString("%1: pane %2 shows %3 (nearest %4)").arg(name).arg(k).arg(seen.name())
                                    .arg(nearest)));
            const double mad = meanDifference(first, second, area);
            QVERIFY2(mad > 1.0 / 255, qPrintable(QString("%1: pane %2 still (%3)").arg(name).arg(k).arg(mad)));
        }
    }

private slots:
    void initTestCase() {
        realstack::LogLines::install();
        QDir().mkpath(work());
        QVERIFY(makeMovingPictures());

        QJsonObject devices;
        QJsonArray ids;
        for (int k = 0; k < kDevices; ++k) {
            QJsonObject camera{{"StreamCount", 2}};
            if (k == 0) {
                // D01: pan-tilt and two lenses.
                camera["SupportPtz"] = 1;
                camera["Sensor"] = QJsonObject{
                    {"MaxLenCount", 2},
                    {"CurrentLenID", 0},
                    {"DefaultLenId", 0},
                    {"Lens", QJsonArray{QJsonObject{{"LenID", 0}, {"LensType", 0}, {"LenFocalLenth", 2.8}},
                                        QJsonObject{{"LenID", 1}, {"LensType", 1}, {"LenFocalLenth", 8.4}}}}};
            }
            devices[wallId(k)] =
                QJsonObject{{"Device", QJsonObject{{"DevName", wallName(k)}, {"DevType", 0}}}, {"Camera", camera}};
            ids.append(wallId(k));
        }
        const QJsonObject account{
            {"user", QJsonObject{{"id", "UW"}, {"account", kAccount}, {"password", kPassword}}},
            {"owners", QJsonArray{QJsonObject{{"id", "UW"}, {"nickname", "Owner"}}}},
            {"groups", QJsonArray{QJsonObject{
                           {"id", "gwall"}, {"name", "Wall"}, {"owner", "UW"}, {"members", QJsonArray{"UW"}},
                           {"devices", ids}}}},
            {"devices", devices}};
        const QString file = work() + "/account.json";
        orvtest::writeFile(file, QJsonDocument(account).toJson());
        QVERIFY(m_cloud.start());
        QVERIFY(m_cloud.scriptAccount(file, kToken));
        m_cloud.pointAtIt();
        for (int k = 0; k < kDevices; ++k) {
            m_cameras.push_back(std::make_unique<Camera>());
            QVERIFY(m_cameras.back()->start(k, file, k == 2 ? kHostileName : QString()));
        }

        ConfigManager::instance()->setVideoFillMode(1);
        // English texts in the shots.
        ConfigManager::instance()->setSystemLanguage(2);
        QVERIFY(m_english.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_english);
        SdkManager::instance()->initSdk();
        m_main = new MainObject;
        QVERIFY(m_main->loginWindow());
        QVERIFY(QTest::qWaitForWindowExposed(m_main->loginWindow()));
        QVERIFY(realstack::typeSignIn(m_main->loginWindow(), kAccount, kPassword));
        QTRY_VERIFY_WITH_TIMEOUT(m_main->mainWindow() && m_main->mainWindow()->isVisible() && page(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(SdkManager::instance()->isLogin(), 15000);
        m_main->mainWindow()->setGeometry(0, 0, 1920, 1080);
        // The devices announce themselves once the program has asked the cloud about every one of them: a link
        // made before the library knows a device is never played over.
        QTRY_VERIFY_WITH_TIMEOUT(m_cloud.methods().count("3772") >= kDevices, 30000);
        QTest::qWait(1000);
        orvtest::writeFile(signedIn(), "1");
        // The list's groups are the program's own: group "Wall" made and the 25 cameras moved into it, as the
        // group dialogs do.
        QTRY_COMPARE_WITH_TIMEOUT(DeviceManager::instance()->getDeviceList().size(), kDevices, 20000);
        const int group = GroupManager::instance()->findOrAddGroup("Wall");
        QVERIFY(group >= 0);
        QStringList cameras;
        for (int k = 0; k < kDevices; ++k) cameras << wallId(k);
        DeviceManager::instance()->switchGroup(cameras, group);
        QTRY_COMPARE_WITH_TIMEOUT(DeviceManager::instance()->getGroupDeviceIdList(group), cameras, 5000);
        takeGroupDrag();
    }

    void cleanupTestCase() {
        delete m_main;
        m_main = nullptr;
        SdkManager::uninitSdk();
        for (auto &c : m_cameras) c->stop();
        m_cloud.stop();
    }

    // For each split chosen in the bar, group "Wall" dropped on pane 0 fills the panes in order; each device is
    // asked for its stream and, on 9 panes or more, then for the small one in pane order about 20 ms apart, and in
    // the end serves that one stream alone; every pane shows its own device, moving.
    void walls() {
        QVERIFY(page());
        int before = 1;
        for (int panes : {1, 4, 9, 16, 25}) {
            chooseSplit(panes);
            const QPoint target = pane(0)->mapTo(wall(), pane(0)->rect().center());
            QVERIFY(wall()->dropMime(m_groupDrag.get(), target));
            for (int k = 0; k < panes; ++k)
                QTRY_COMPARE_WITH_TIMEOUT(pane(k)->deviceId(), wallId(k), 5000);
            const int stream = panes > 4 ? 1 : 0;
            for (int k = 0; k < panes; ++k)
                QTRY_VERIFY2_WITH_TIMEOUT(m_cameras[k]->serving() == QList<int>{stream},
                                          qPrintable(QString("%1 panes: %2 serves streams %3")
                                                         .arg(panes)
                                                         .arg(wallName(k))
                                                         .arg(streamsText(m_cameras[k]->serving()))),
                                          20000);
            for (int k = panes; k < kDevices; ++k)
                QVERIFY2(m_cameras[k]->serving().isEmpty(), qPrintable(QString("D%1 streams unasked").arg(k + 1)));
            if (panes > 4) {
                // The switches of the panes the drop filled, in pane order: the last small-stream request of each
                // pane's device. The panes there before the split change switch together, their delays having run
                // out while the wall was rebuilt.
                QList<double> times;
                for (int k = 0; k < panes; ++k) {
                    double last = 0;
                    for (const Opened &o : m_cameras[k]->opened())
                        if (o.stream == 1) last = o.time;
                    times << last;
                }
                QStringList shown;
                for (double t : times) shown << QString::number((t - times[0]) * 1000, 'f', 1);
                qInfo().noquote() << panes << "panes: small-stream requests at (ms)" << shown.join(' ');
                // Each request reaches its device over that device's own link, sent by the library's own threads:
                // arrivals up to one stagger step (20 ms) apart are no order.
                for (int k = before + 1; k < panes; ++k)
                    QVERIFY2(times[k] >= times[k - 1] - 0.025,
                             qPrintable(QString("%1 panes: pane %2 switched before pane %3").arg(panes).arg(k).arg(k - 1)));
            }
            judgePanes(panes, QString("wall-%1").arg(panes));
            before = panes;
        }
    }

    // 25 -> 4: the streams of panes 4 to 24 are closed at their devices; panes 0 to 3 keep their players, which
    // switch back to stream 0.
    void fewerPanes() {
        QCOMPARE(wall()->getSortedCards().size(), 25);
        QList<VideoPlayer *> kept;
        for (int k = 0; k < 4; ++k) kept << pane(k)->player();
        chooseSplit(4);
        for (int k = 0; k < 4; ++k) {
            QCOMPARE(pane(k)->player(), kept[k]);
            QTRY_VERIFY2_WITH_TIMEOUT(m_cameras[k]->serving() == QList<int>{0}, qPrintable(wallName(k)), 20000);
        }
        for (int k = 4; k < kDevices; ++k)
            QTRY_VERIFY2_WITH_TIMEOUT(m_cameras[k]->serving().isEmpty(), qPrintable(wallName(k)), 20000);
        judgePanes(4, "wall-25-to-4");
    }

    // D04's snapshot is named D04_yyyyMMddhhmmss.png. On D03's pane (pane 0 of 4), whose device names itself
    // "../../x/evil:*?": the snapshot tool writes a PNG of the pane's picture and 10 s of recording an MP4 of its
    // main stream, each inside its own folder under the name_yyyyMMddhhmmss form, and no file of that name appears
    // anywhere else in the home folder.
    void snapshotAndRecording() {
        QCOMPARE(wall()->getSortedCards().size(), 4);
        IconButton *snapshot = page()->toolBars()->toolButton(ReviewToolBarsView::ScreenshotTool);
        IconButton *record = page()->toolBars()->toolButton(ReviewToolBarsView::RecordTool);
        QVERIFY(snapshot && record);
        const QString shots = QDir::cleanPath(ConfigManager::instance()->getScreenShotPath());
        // An ordinary name as it stands: D04's pane.
        QTest::mouseClick(pane(3), Qt::LeftButton, Qt::NoModifier, pane(3)->rect().center());
        QTRY_COMPARE_WITH_TIMEOUT(page()->currentCard(), pane(3), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(snapshot->isEnabled(), 5000);
        snapshot->click();
        auto ordinary = [&] {
            return QDir(shots).entryList({"D04_*.png"}, QDir::Files);
        };
        QTRY_COMPARE_WITH_TIMEOUT(ordinary().size(), 1, 5000);
        QVERIFY2(QRegularExpression("^D04_\\d{14}\\.png$").match(ordinary().first()).hasMatch(),
                 qPrintable(ordinary().first()));

        QTRY_COMPARE_WITH_TIMEOUT(pane(2)->nameLabel()->text(), kHostileName, 20000);
        QCOMPARE(pane(2)->nameLabel()->textFormat(), Qt::PlainText);
        // Pane 2 dragged onto pane 0: they trade places.
        std::unique_ptr<QMimeData> swap(PlayCardDragData::mime(2));
        QVERIFY(wall()->dropMime(swap.get(), pane(0)->mapTo(wall(), pane(0)->rect().center())));
        QTRY_COMPARE_WITH_TIMEOUT(pane(0)->deviceId(), wallId(2), 5000);
        QTest::mouseClick(pane(0), Qt::LeftButton, Qt::NoModifier, pane(0)->rect().center());
        QTRY_COMPARE_WITH_TIMEOUT(page()->currentCard(), pane(0), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(pane(0)->isPlaying() && !screenRect(pane(0)).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_cameras[2]->serving() == QList<int>{0}, 10000);
        QTest::qWait(1000);

        const QString home = QDir::homePath();
        const QString marker = home + "/marker";
        orvtest::writeFile(marker, "");
        QTest::qWait(1100);  // find -newer compares whole seconds on some file systems
        QVERIFY(snapshot->isEnabled() && record->isEnabled());
        snapshot->click();
        QTRY_COMPARE_WITH_TIMEOUT(newFiles(home, marker, {".png"}).size(), 1, 5000);
        const QString png = newFiles(home, marker, {".png"}).first();
        record->click();
        QTRY_VERIFY_WITH_TIMEOUT(pane(0)->player()->isRecording(), 5000);
        QTest::qWait(10000);
        auto *recording = pane(0)->findChild<ReviewRecordToolbarWidget *>();
        QVERIFY(recording && recording->powerButton());
        recording->powerButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!pane(0)->player()->isRecording(), 5000);
        const QString videos = QDir::cleanPath(ConfigManager::instance()->getRecordDownloadPath());
        QTRY_COMPARE_WITH_TIMEOUT(newFiles(home, marker, {".mp4"}).size(), 1, 10000);
        const QString mp4 = newFiles(home, marker, {".mp4"}).first();
        orvtest::shot(m_main->mainWindow(), "snapshot-and-recording");

        // Inside their folders, in the name_yyyyMMddhhmmss form.
        QCOMPARE(QFileInfo(png).absolutePath(), shots);
        QCOMPARE(QFileInfo(mp4).absolutePath(), videos);
        const QRegularExpression form("^[^/]+_\\d{14}\\.(png|mp4)$");
        QVERIFY2(form.match(QFileInfo(png).fileName()).hasMatch(), qPrintable(png));
        QVERIFY2(form.match(QFileInfo(mp4).fileName()).hasMatch(), qPrintable(mp4));
        for (const QString &found : tool({"find", home, "-name", "*evil*"}).split('\n', Qt::SkipEmptyParts))
            QVERIFY2(found == png || found == mp4, qPrintable("outside its folder: " + found));
        QVERIFY(!QFileInfo::exists(home + "/x") && !QFileInfo::exists(QFileInfo(shots).dir().absolutePath() + "/x"));

        // The tools read copies: ImageMagick takes "name:" for a format and expands "*" and "?".
        const QString pngCopy = work() + "/snapshot.png", mp4Copy = work() + "/recording.mp4";
        QVERIFY(QFile::copy(png, pngCopy) && QFile::copy(mp4, mp4Copy));
        // The picture: a PNG of the pane's size, not black.
        const QStringList picture = tool({"identify", "-format", "%m %w %h %[fx:mean]", pngCopy}).split(' ');
        QCOMPARE(picture.value(0), QString("PNG"));
        QCOMPARE(QSize(picture.value(1).toInt(), picture.value(2).toInt()), pane(0)->stack()->size());
        QVERIFY2(picture.value(3).toDouble() > 0.05, qPrintable(picture.join(' ')));
        // The recording: the main stream's H.264 at 1280x720, 10 s long, decoding without a word.
        QCOMPARE(tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                       "stream=codec_name,width,height", "-of", "csv=p=0", mp4Copy}),
                 QString("h264,1280,720"));
        const double seconds =
            tool({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", mp4Copy}).toDouble();
        QVERIFY2(qAbs(seconds - 10) <= 1.5, qPrintable(QString::number(seconds)));
        QCOMPARE(tool({"ffmpeg", "-v", "error", "-i", mp4Copy, "-f", "null", "-"}), QString());
    }
};

QTEST_MAIN(LiveWallsE2E)
#include "live_walls_e2e.moc"
