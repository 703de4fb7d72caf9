// The live page's PTZ panel end to end, in process over the real libraries: the fake cloud with D01 (pan-tilt, two
// lenses of 2.8 and 8.4 mm) and D02 (neither), a fake device for each on 127.0.0.2 and 127.0.0.3 whose answers to
// the pan-tilt commands are scripted, and the object store the cloud's upload addresses point at. Signed in through
// the sign-in window; the pad, the zoom bar and the preset add driven with QTest events on the panel the sidebar
// shows, and judged from the devices' logs and the store's.
#include <QFileInfo>
#include <QJsonArray>
#include <QMenu>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTranslator>

#include <memory>
#include <vector>

#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/SdkManager.h"
#include "Widget/IconButton.h"
#include "Widget/LineEditFrame.h"
#include "Dialog/MsgTipToast.h"
#include "Widget/PresetPoint/PTZButton.h"
#include "Widget/PresetPoint/PresetPointWidget.h"
#include "Window/LoginWindow/LoginWindow.h"
#include "Window/MainObject.h"
#include "Window/MainWindow.h"
#include "Window/ReviewWindow/PtzOperationWidget.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"
#include "Window/ReviewWindow/ReviewPlayView.h"
#include "Window/ReviewWindow/ReviewSidebarView.h"
#include "Window/ReviewWindow/ReviewWindow.h"
#include "ModalDriver.h"
#include "real_stack.h"

namespace {
const QString kToken = QStringLiteral("TokLivePtz-0123456789abcdefghij");
const QString kAccount = QStringLiteral("ptz@e2e.test");
const QString kPassword = QStringLiteral("PW-ptz-5521");
constexpr int kDevices = 2;
constexpr int kLeftCell = 3;
constexpr int kCentre = 9;
// The moves' answers in turn: the first move and its stop taken, the next move refused for a cruise under way.
constexpr int kCruiseRunning = 1145;

QString ptzId(int k) { return QString("LIVEPTZE2E000D%1").arg(k + 1, 2, 10, QChar('0')); }
QString ptzName(int k) { return QString("D%1").arg(k + 1, 2, 10, QChar('0')); }
QString work() { return QDir::homePath() + "/work"; }
QString signedIn() { return work() + "/signed-in"; }
QString movingFile(const QString &size) { return work() + QString("/moving-%1.h264").arg(size); }

bool makeMovingPictures() {
    for (const QString &size : {QString("1280x720"), QString("640x360")})
        if (QProcess::execute("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                         QString("testsrc2=s=%1:r=25").arg(size), "-t", "8", "-pix_fmt", "yuv420p",
                                         "-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-g", "25", "-f",
                                         "h264", movingFile(size)}) != 0)
            return false;
    return true;
}

// A fake camera on its own loopback address, announcing itself once the program has signed in.
class Camera : public realstack::LiveCamera {
public:
    bool start(int k, const QString &accountFile, const QJsonArray &commands) {
        const QString script = QDir::homePath() + "/peers/" + ptzId(k) + "/commands.json";
        QDir().mkpath(QFileInfo(script).path());
        orvtest::writeFile(script, QJsonDocument(commands).toJson());
        return LiveCamera::start({k, ptzId(k), "gptz", kToken, accountFile, movingFile("1280x720"),
                                  movingFile("640x360"), signedIn(), 400, {"--commands", script}});
    }

    // The bodies of the commands of this METHOD the device took, in order.
    QList<QJsonObject> commands(const QString &method) const {
        QList<QJsonObject> out;
        for (const QJsonObject &r : realstack::jsonLines(log()))
            if (r.value("recv").toString() == method && r.contains("message"))
                out << r.value("message").toObject().value("BODY").toObject();
        return out;
    }
    // The METHOD of every command taken, in order.
    QStringList methods() const {
        QStringList out;
        for (const QJsonObject &r : realstack::jsonLines(log()))
            if (r.contains("message")) out << r.value("recv").toString();
        return out;
    }
    // Of the 3428 commands, the moves (PTZControl) and the stops (PTZType 3).
    QList<QJsonObject> moves() const {
        QList<QJsonObject> out;
        for (const QJsonObject &b : commands("3428"))
            if (b.contains("PTZControl")) out << b;
        return out;
    }
    int stops() const {
        int n = 0;
        for (const QJsonObject &b : commands("3428")) n += b.value("PTZType").toVariant().toInt() == 3;
        return n;
    }
};

// The object store on loopback over the test CA's "localhost" certificate.
class Store {
public:
    bool start(const QString &certs) {
        m_folder = QDir::homePath() + "/peers/fake_store";
        QDir().mkpath(m_folder);
        const QString ready = m_folder + "/ready.json";
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start("python3", {orvtest::sourcePath("tests/peers/fake_store.py"), "--cert", certs + "/server.pem",
                                    "--key", certs + "/server.key", "--folder", m_folder + "/objects", "--log",
                                    m_folder + "/log.jsonl", "--deadline", "400", "--ready-file", ready});
        for (int i = 0; i < 200 && !QFile::exists(ready); ++i) QTest::qWait(50);
        m_port = QJsonDocument::fromJson(orvtest::readFile(ready).toUtf8()).object().value("port").toInt();
        return m_port > 0;
    }
    ~Store() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
    }
    int port() const { return m_port; }
    // The files the store keeps for the bodies it took.
    QStringList stored() const {
        QStringList out;
        for (const QJsonObject &r : realstack::jsonLines(m_folder + "/log.jsonl"))
            if (r.value("event").toString() == "stored") out << m_folder + "/objects/" + r.value("file").toString();
        return out;
    }

private:
    QProcess m_process;
    QString m_folder;
    int m_port = 0;
};

QString tool(const QStringList &args) {
    QProcess p;
    p.start(args.value(0), args.mid(1));
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool toastShown(const char *key) {
    const QString text = QCoreApplication::translate("tips_text", key);
    for (QWidget *w : QApplication::allWidgets())
        if (auto *t = qobject_cast<MsgTipToast *>(w))
            if (t->text() == text) return true;
    return false;
}
}  // namespace

class LivePtzE2E : public QObject {
    Q_OBJECT

    realstack::Cloud m_cloud{400};
    Store m_store;
    std::vector<std::unique_ptr<Camera>> m_cameras;
    MainObject *m_main = nullptr;
    QTranslator m_english;

    ReviewWindow *page() const {
        MainWindow *w = m_main ? m_main->mainWindow() : nullptr;
        return w ? qobject_cast<ReviewWindow *>(w->page(MainWindow::ReviewTab)) : nullptr;
    }
    ReviewPlayView *wall() const { return page()->playView(); }
    ReviewPlayCardWidget *pane(int index) const { return wall()->cardByIndex(index); }
    PtzOperationWidget *panel() const { return qobject_cast<PtzOperationWidget *>(page()->sidebar()->ptzWidget()); }

    // A press and a release on a region of the panel's pad, the release once `until` holds.
    void holdCell(int region, const std::function<bool()> &until) {
        PTZButton *pad = panel()->directionPad();
        QPoint at;
        for (const PTZButton::Region &r : pad->regions())
            if (r.id == region) at = r.rect.center();
        QVERIFY2(!at.isNull(), qPrintable(QString("no region %1").arg(region)));
        // The pad tracks the region under the pointer from its moves.
        QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(pad, &move);
        QTest::mousePress(pad, Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(pad->pressedRegion(), region);
        QTRY_VERIFY_WITH_TIMEOUT(until(), 10000);
        QTest::mouseRelease(pad, Qt::LeftButton, Qt::NoModifier, at);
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
                camera["SupportPtz"] = 1;
                camera["Sensor"] = QJsonObject{
                    {"MaxLenCount", 2},
                    {"CurrentLenID", 0},
                    {"DefaultLenId", 0},
                    {"Lens", QJsonArray{QJsonObject{{"LenID", 0}, {"LensType", 0}, {"LenFocalLenth", 2.8}},
                                        QJsonObject{{"LenID", 1}, {"LensType", 1}, {"LenFocalLenth", 8.4}}}}};
            }
            devices[ptzId(k)] =
                QJsonObject{{"Device", QJsonObject{{"DevName", ptzName(k)}, {"DevType", 0}}}, {"Camera", camera}};
            ids.append(ptzId(k));
        }
        const QJsonObject account{
            {"user", QJsonObject{{"id", "UP"}, {"account", kAccount}, {"password", kPassword}}},
            {"owners", QJsonArray{QJsonObject{{"id", "UP"}, {"nickname", "Owner"}}}},
            {"groups", QJsonArray{QJsonObject{{"id", "gptz"}, {"name", "Wall"}, {"owner", "UP"},
                                              {"members", QJsonArray{"UP"}}, {"devices", ids}}}},
            {"devices", devices}};
        const QString file = work() + "/account.json";
        orvtest::writeFile(file, QJsonDocument(account).toJson());
        QVERIFY(m_cloud.start());
        QVERIFY(m_store.start(m_cloud.certFolder()));
        QVERIFY(m_cloud.scriptAccount(file, kToken));
        // Upload addresses on the store, and every upload's report taken.
        QVERIFY(m_cloud.script(
            {{"method", "3610"}, {"code", 0}, {"count", 0},
             {"body", QJsonObject{{"Date", "today"},
                                  {"Files", QJsonObject{{"each", QJsonObject{
                                                {"URL", QString("https://localhost:%1/bkt/{did}/obj{n}?sig=s&exp=1")
                                                            .arg(m_store.port())},
                                                {"FileID", "FID-{did}-{n}"},
                                                {"Bucket", "bkt"},
                                                {"Path", "{did}/obj{n}"}}}}}}}}));
        QVERIFY(m_cloud.script({{"method", "3612"}, {"code", 0}, {"count", 0}}));
        m_cloud.pointAtIt();
        const QJsonArray moves{QJsonObject{{"method", "3428"}, {"codes", QJsonArray{0, 0, kCruiseRunning}}}};
        for (int k = 0; k < kDevices; ++k) {
            m_cameras.push_back(std::make_unique<Camera>());
            QVERIFY(m_cameras.back()->start(k, file, k == 0 ? moves : QJsonArray()));
        }

        ConfigManager::instance()->setVideoFillMode(1);
        ConfigManager::instance()->setSystemLanguage(2);
        QVERIFY(m_english.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_english);
        SdkManager::instance()->initSdk();
        m_main = new MainObject;
        QVERIFY(QTest::qWaitForWindowExposed(m_main->loginWindow()));
        QVERIFY(realstack::typeSignIn(m_main->loginWindow(), kAccount, kPassword));
        QTRY_VERIFY_WITH_TIMEOUT(m_main->mainWindow() && m_main->mainWindow()->isVisible() && page(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(SdkManager::instance()->isLogin(), 15000);
        m_main->mainWindow()->setGeometry(0, 0, 1920, 1080);
        QTRY_VERIFY_WITH_TIMEOUT(m_cloud.methods().count("3772") >= kDevices, 30000);
        QTest::qWait(1000);
        orvtest::writeFile(signedIn(), "1");
        QTRY_COMPARE_WITH_TIMEOUT(DeviceManager::instance()->getDeviceList().size(), kDevices, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(SdkManager::instance()->isSupportPtz(ptzId(0)), 20000);

        // D01 in pane 0 and D02 in pane 1 of four.
        wall()->onSplitModeChange(SplitScreen4);
        QTRY_COMPARE_WITH_TIMEOUT(wall()->getSortedCards().size(), 4, 5000);
        for (int k = 0; k < kDevices; ++k) {
            wall()->onAddPlayDevice(ptzId(k));
            QTRY_COMPARE_WITH_TIMEOUT(pane(k)->deviceId(), ptzId(k), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(pane(k)->isPlaying(), 15000);
        }
    }

    void cleanupTestCase() {
        for (auto &c : m_cameras) qInfo().noquote() << "commands taken:" << c->methods().join(' ');
        delete m_main;
        m_main = nullptr;
        SdkManager::uninitSdk();
        for (auto &c : m_cameras) c->stop();
        m_cloud.stop();
    }

    // Right-click D01's pane, "PTZ": the sidebar shows D01's panel.
    void panelFromTheMenu() {
        orvtest::onModal([](QWidget *popup) {
            auto *menu = qobject_cast<QMenu *>(popup);
            QVERIFY(menu);
            for (QAction *a : menu->actions())
                if (a->data().toInt() == 8) menu->setActiveAction(a);
            QVERIFY(menu->activeAction() && menu->activeAction()->isEnabled());
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QTest::mouseClick(pane(0), Qt::RightButton, Qt::NoModifier, pane(0)->rect().center());
        QTRY_VERIFY_WITH_TIMEOUT(page()->sidebar()->isPtzShown(), 5000);
        QCOMPARE(page()->sidebar()->ptzCard(), pane(0));
        QVERIFY(panel() && panel()->playCard() == pane(0));
        QTest::qWait(500);
        orvtest::shot(m_main->mainWindow(), "ptz-panel");
    }

    // Holding the left cell moves left until stopped at speed 1; the release after the answer sends one stop. A
    // move refused for a cruise under way toasts, and its release sends no stop. The centre sends the self-check,
    // never a stop.
    void padMovesAndStops() {
        Camera &d01 = *m_cameras[0];
        holdCell(kLeftCell, [&] { return d01.moves().size() == 1 && panel()->isAccepted(); });
        const QJsonObject move = d01.moves().value(0);
        QCOMPARE(move.value("PTZControl").toVariant().toInt(), 3);
        QCOMPARE(move.value("Step").toVariant().toInt(), 360);
        QCOMPARE(move.value("Speed").toVariant().toInt(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(d01.stops(), 1, 5000);

        holdCell(kLeftCell, [&] { return d01.moves().size() == 2 && toastShown("tips_text_intelligent_patrol_in_progress"); });
        QTest::qWait(1500);
        QCOMPARE(d01.stops(), 1);

        holdCell(kCentre, [&] { return d01.commands("3448").size() == 1; });
        QTest::qWait(1500);
        QCOMPARE(d01.commands("3448").size(), 1);
        QCOMPARE(d01.stops(), 1);
        QCOMPARE(d01.moves().size(), 2);
    }

    // Holding zoom-in on the two-lens camera steps the picture's zoom up to the lenses' ratio, then switches to
    // the long lens once.
    void zoomInSwitchesLens() {
        Camera &d01 = *m_cameras[0];
        IconButton *enlarge = panel()->enlargeButton();
        QTest::mousePress(enlarge, Qt::LeftButton, Qt::NoModifier, enlarge->rect().center());
        QCOMPARE(panel()->switchThreshold(), 3.0);
        QTRY_VERIFY_WITH_TIMEOUT(panel()->currentZoom() > 1.5, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(d01.commands("3450").size(), 1, 10000);
        QTest::qWait(1000);
        QTest::mouseRelease(enlarge, Qt::LeftButton, Qt::NoModifier, enlarge->rect().center());
        QTRY_VERIFY_WITH_TIMEOUT(!panel()->isSwitching(), 5000);
        QTest::qWait(500);
        QCOMPARE(d01.commands("3450").size(), 1);
        QCOMPARE(d01.commands("3450").value(0).value("LenID").toVariant().toInt(), 1);
        QCOMPARE(panel()->currentLensIndex(), 1);
    }

    // Adding preset "Door": the pane's picture goes to the store as a JPEG of the grabbed picture's size, then the
    // preset is added at the device, and the picture file is gone.
    void presetAddUploadsThePicture() {
        Camera &d01 = *m_cameras[0];
        const QSize grabbed = pane(0)->grabPicture().size();
        QVERIFY(!grabbed.isEmpty());
        QString pending;
        orvtest::onModal([](QWidget *popup) {
            popup->findChild<LineEditFrame *>("presetNameEdit")->getLineEdit()->setText("Door");
            popup->findChild<QAbstractButton *>("confirmBtn")->click();
        });
        emit panel()->presetPanel()->sendAddPresetPoint();
        pending = panel()->pendingPictureFile();
        QVERIFY(!pending.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_store.stored().size(), 1, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(d01.commands("3422").size(), 1, 15000);
        const QJsonObject added = d01.commands("3422").value(0);
        QCOMPARE(added.value("Name").toString(), QString("Door"));
        QCOMPARE(added.value("PicID").toString(), QString("FID-%1-0").arg(ptzId(0)));
        const QStringList seen = tool({"identify", "-format", "%m %w %h", m_store.stored().value(0)}).split(' ');
        QCOMPARE(seen.value(0), QString("JPEG"));
        QCOMPARE(QSize(seen.value(1).toInt(), seen.value(2).toInt()), grabbed);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(pending), 10000);
        QVERIFY(panel()->pendingPictureFile().isEmpty());
    }

    // Selecting D02's pane, which has no pan-tilt, closes the panel.
    void paneWithoutPanTiltClosesIt() {
        QVERIFY(page()->sidebar()->isPtzShown());
        QTest::mouseClick(pane(1), Qt::LeftButton, Qt::NoModifier, pane(1)->rect().center());
        QTRY_VERIFY_WITH_TIMEOUT(!page()->sidebar()->isPtzShown(), 5000);
        orvtest::shot(m_main->mainWindow(), "ptz-closed");
    }
};

ORV_QTEST_MAIN(LivePtzE2E)
#include "live_ptz_e2e.moc"
