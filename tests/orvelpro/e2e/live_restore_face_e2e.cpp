// The live page end to end over the real libraries: the fake cloud with the 25 cameras of group "Wall", the
// object store serving the face pictures, fake devices streaming moving pictures on loopback addresses, the
// program's own main window signed in through its sign-in window on a 1920x1080 virtual screen.
//  - The face strip: a face event pushed by the cloud adds its row with the cloud's picture; a motion event adds
//    nothing. The device list in check mode removes a camera at the cloud and counts one fewer.
//  - Remembered panes: with the setting on, three cameras in panes 0, 2 and 5 of 9 are written at a confirmed exit;
//    a fresh process of the program opens those three streams in the same panes about 2 s after its main window
//    shows.
// The cases run in order on one signed-in process; the next start is a child process of this test.
#include <QApplication>
#include <QButtonGroup>
#include <QStackedWidget>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QSignalSpy>
#include <QTranslator>

#include <memory>

#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/SdkManager.h"
#include "ModalDriver.h"
#include "WClient.h"
#include "Widget/BaseListWidget.h"
#include "Widget/DeviceTree/DeviceTreeWidget.h"
#include "Widget/DeviceTree/TreeDeviceItemWidget.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"
#include "Widget/MenuWidget.h"
#include "Widget/TitleButton.h"
#include "Window/ConfigView.h"
#include "Window/MainObject.h"
#include "Window/MainWindow.h"
#include "Window/ReviewWindow/ReviewDeviceListWidget.h"
#include "Window/ReviewWindow/ReviewFaceAlarmWidget.h"
#include "Window/ReviewWindow/ReviewFaceCaptureItemWidget.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"
#include "Window/ReviewWindow/ReviewPlayView.h"
#include "Window/ReviewWindow/ReviewSidebarView.h"
#include "Window/ReviewWindow/ReviewToolBarsView.h"
#include "Window/ReviewWindow/ReviewWindow.h"
#include "orvtest.h"
#include "real_stack.h"

namespace {
using realstack::LogLines;

const QString kToken = QStringLiteral("TokLiveRestore-0123456789abcde");
const QString kAccount = QStringLiteral("wall@e2e.test");
const QString kPassword = QStringLiteral("PW-wall-7310");
// Device ids of 16 characters or more: a device's first key is its id's first 16.
QString wallId(int n) { return QString("LIVERESTORE0000D%1").arg(n, 2, 10, QChar('0')); }
QString wallName(int n) { return QString("D%1").arg(n, 2, 10, QChar('0')); }
// The panes the remembered cameras D01, D02, D03 take on the 9-pane wall.
const QList<int> kPanes{0, 2, 5};

QString work() { return QDir::homePath() + "/work"; }
// The file the fake devices wait for before announcing themselves: a device that links before the program has
// loaded the account's devices never plays over that link.
QString announceFile() { return work() + "/announce"; }
// Where the next start writes when its main window showed (ms since the epoch).
QString shownFile() { return work() + "/shown-at"; }

bool ffmpeg(const QStringList &args) {
    return QProcess::execute("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args) == 0;
}

// A fake device on its own loopback address streaming MOVING, the small stream at 640x360.
class Device {
public:
    bool start(int n) {
        stop();
        m_folder = QDir::homePath() + "/peers/" + wallId(n);
        QDir().mkpath(m_folder);
        QFile::remove(m_folder + "/log.jsonl");
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start("python3", {orvtest::sourcePath("tests/peers/fake_device.py"), "--host",
                                    QString("127.0.0.%1").arg(n + 1), "--did", wallId(n), "--gid", "g1", "--token",
                                    kToken, "--log", m_folder + "/log.jsonl", "--deadline", "400", "--announce-when",
                                    announceFile(), "--stream-video", work() + "/moving.h264", "--stream-video-99",
                                    work() + "/moving99.h264", "--video-enc", "2", "--frame-gap", "0.04"});
        return m_process.waitForStarted(5000);
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(2000);
    }
    ~Device() { stop(); }
    // The times (s since the epoch) the device received a live stream's opening (2110).
    QList<double> streamOpenings() const {
        QList<double> out;
        for (const QString &line : orvtest::readFile(m_folder + "/log.jsonl").split('\n', Qt::SkipEmptyParts)) {
            const QJsonObject r = QJsonDocument::fromJson(line.toUtf8()).object();
            if (r.value("recv").toString() == "2110") out << r.value("time").toDouble();
        }
        return out;
    }

private:
    QProcess m_process;
    QString m_folder;
};

QJsonObject account() {
    QJsonObject devices;
    QJsonArray members;
    for (int n = 1; n <= 25; ++n) {
        devices[wallId(n)] = QJsonObject{{"Device", QJsonObject{{"DevName", wallName(n)}, {"DevType", 0}}},
                                         {"Camera", QJsonObject{{"StreamCount", 2}}}};
        members.append(wallId(n));
    }
    return QJsonObject{
        {"user", QJsonObject{{"id", "U"}, {"account", kAccount}, {"password", kPassword}}},
        {"owners", QJsonArray{QJsonObject{{"id", "U"}, {"nickname", "Owner"}}}},
        {"groups", QJsonArray{QJsonObject{
                       {"id", "g1"}, {"name", "Wall"}, {"owner", "U"}, {"members", QJsonArray{"U"}}, {"devices", members}}}},
        {"devices", devices}};
}

QString accountFile() { return work() + "/account.json"; }

ReviewWindow *reviewWindow(MainWindow *main) { return main ? main->findChild<ReviewWindow *>() : nullptr; }

// The wall's panes as the device ids they play ("" for an empty one), in pane order.
QStringList paneDevices(ReviewWindow *page) {
    QStringList out;
    if (!page) return out;
    for (ReviewPlayCardWidget *card : page->playView()->getSortedCards()) out << card->getDeviceId();
    return out;
}

QStringList rememberedPanes() {
    QStringList panes;
    for (int i = 0; i < 9; ++i) panes << QString();
    for (int i = 0; i < kPanes.size(); ++i) panes[kPanes[i]] = wallId(i + 1);
    return panes;
}

// A camera's row, its group opened as a user opens it when its rows are not made yet; scrolled into view.
TreeDeviceItemWidget *deviceRow(DeviceTreeWidget *tree, const QString &id) {
    QTreeWidgetItem *item = tree->findDeviceItem(id);
    if (!item) return nullptr;
    if (item->parent() && !item->parent()->isExpanded()) tree->expandItem(item->parent());
    tree->scrollToItem(item);
    QCoreApplication::processEvents();
    return tree->deviceWidget(id);
}

// Signs in through the program's sign-in window; the main window once it shows with its live page.
MainWindow *signIn(MainObject *main) {
    if (!realstack::typeSignIn(main->loginWindow(), kAccount, kPassword)) return nullptr;
    if (!QTest::qWaitFor([main] { return main->mainWindow() && main->mainWindow()->isVisible(); }, 20000))
        return nullptr;
    return main->mainWindow();
}

// The pane shows its player's pictures: it turns from its mask to the player at the first picture, and at the
// first one after its switch to the small stream (the player's own status reads "playing" during the switch).
bool picturesShown(ReviewPlayCardWidget *card) {
    return card && card->getPlayer() && card->stack()->currentWidget() == card->getPlayer();
}

bool modelHas(const QStringList &ids) {
    for (const QString &id : ids)
        if (!DeviceManager::instance()->getDeviceInfo(id)) return false;
    return true;
}

bool startSdk() {
    const int first = LogLines::count();
    SdkManager::instance()->initSdk();
    // The library takes a sign-in once its link to the cloud is up (server status 2).
    return QTest::qWaitFor(
        [first] {
            return !LogLines::since(first).filter(QString::fromUtf8("服务状态发生改变 2")).isEmpty();
        },
        20000);
}

// The next start: a fresh process, signed in by what the first one stored; its wall restores the remembered panes by itself. 0 when panes 0, 2
// and 5 play D01, D02 and D03, and nothing else plays.
int nextStartChild(const QStringList &) {
    LogLines::install();
    QTranslator english;
    if (english.load(":/Trans/Translation/language_en.qm")) QCoreApplication::installTranslator(&english);
    if (!startSdk()) {
        qWarning() << "the library did not link to the cloud";
        return 1;
    }
    auto *main = new MainObject;
    // The stored sign-in opens the main window by itself.
    MainWindow *window = nullptr;
    if (QTest::qWaitFor([main] { return main->mainWindow() && main->mainWindow()->isVisible(); }, 20000))
        window = main->mainWindow();
    if (!window) {
        qWarning() << "the main window did not show";
        return 2;
    }
    orvtest::writeFile(shownFile(), QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
    ReviewWindow *page = nullptr;
    if (!QTest::qWaitFor([&] { return (page = reviewWindow(window)) != nullptr; }, 15000)) return 2;
    QStringList ids;
    for (int n = 1; n <= 3; ++n) ids << wallId(n);
    if (!QTest::qWaitFor([&ids] { return modelHas(ids); }, 20000)) {
        qWarning() << "the account's cameras are not in the model";
        return 3;
    }
    orvtest::writeFile(announceFile(), "go");
    const bool restored = QTest::qWaitFor([page] { return paneDevices(page) == rememberedPanes(); }, 15000);
    if (!restored) {
        qWarning() << "panes" << paneDevices(page) << "expected" << rememberedPanes();
        return 4;
    }
    // Until the three have shown pictures for a moment.
    const bool playing = QTest::qWaitFor(
        [page] {
            for (int i : kPanes)
                if (!picturesShown(page->playView()->cardByIndex(i))) return false;
            return true;
        },
        20000);
    QTest::qWait(1500);
    orvtest::shot(window, "next-start");
    const int split = page->playView()->splitMode();
    delete main;
    SdkManager::uninitSdk();
    if (!playing) {
        qWarning() << "not every remembered pane plays";
        return 5;
    }
    return split == 9 ? 0 : 6;
}
}  // namespace

class LiveRestoreFaceE2E : public QObject {
    Q_OBJECT
public:
    LiveRestoreFaceE2E() { orvtest::registerChild("nextStart", nextStartChild); }

private:
    realstack::Cloud m_cloud{470};
    QProcess m_store;
    int m_storePort = 0;
    QTranslator m_translator;
    MainObject *m_main = nullptr;
    Device m_devices[3];
    bool m_sdkDestroyed = false;

    MainWindow *mainWindow() const { return m_main ? m_main->mainWindow() : nullptr; }
    ReviewWindow *page() const { return reviewWindow(mainWindow()); }

    bool startStore() {
        const QString folder = QDir::homePath() + "/peers/fake_store";
        QDir().mkpath(folder + "/objects/faces");
        const QString ready = folder + "/ready.json";
        m_store.setProcessChannelMode(QProcess::ForwardedChannels);
        m_store.start("python3", {orvtest::sourcePath("tests/peers/fake_store_ranged.py"), "--certs",
                                  m_cloud.certFolder(), "--objects", folder + "/objects", "--log", folder + "/log.jsonl",
                                  "--ready", ready, "--deadline", "460"});
        if (!QTest::qWaitFor([&ready] { return QFile::exists(ready); }, 15000)) return false;
        m_storePort = QJsonDocument::fromJson(orvtest::readFile(ready).toUtf8()).object().value("tls_port").toInt();
        return m_storePort > 0;
    }

    // A notice the cloud pushes over the user's link: its acknowledgement (3747) seen.
    bool pushEvent(int seqId, const QString &did, const QJsonObject &eventInfo) {
        const QJsonObject push{{"class", 0x37}, {"cmd", 0x46}, {"seqid", seqId},
                               {"body", QJsonObject{{"GID", "g1"}, {"DID", did}, {"EventInfo", eventInfo}}}};
        return m_cloud.control({{"push", push}}).value("ok").toBool();
    }

private slots:
    void initTestCase() {
        LogLines::install();
        QDir().mkpath(work());
        QFile::remove(announceFile());
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=25", "-t", "20", "-pix_fmt", "yuv420p", "-c:v",
                        "libx264", "-bf", "0", "-g", "25", "-f", "h264", work() + "/moving.h264"}));
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=25", "-t", "20", "-pix_fmt", "yuv420p", "-c:v",
                        "libx264", "-bf", "0", "-g", "25", "-f", "h264", work() + "/moving99.h264"}));
        QVERIFY(m_cloud.start());
        QVERIFY(startStore());
        orvtest::writeFile(accountFile(), QJsonDocument(account()).toJson());
        QVERIFY(m_cloud.scriptAccount(accountFile(), kToken));
        m_cloud.pointAtIt();
        ConfigManager::instance()->setSystemLanguage(2);
        QVERIFY(m_translator.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_translator);
        QVERIFY(startSdk());
        m_main = new MainObject;
        QVERIFY(m_main->loginWindow());
        QVERIFY(QTest::qWaitForWindowExposed(m_main->loginWindow()));
        QVERIFY(signIn(m_main));
        // Shown at once, its pages built a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(page(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(SdkManager::instance()->isLogin(), 15000);
        QStringList all;
        for (int n = 1; n <= 25; ++n) all << wallId(n);
        // Cameras whose camera item comes after the device list join the model one by one; the list counts each.
        QTRY_VERIFY_WITH_TIMEOUT(modelHas(all), 30000);
        auto *list = qobject_cast<ReviewDeviceListWidget *>(page()->sidebar()->deviceListWidget());
        QVERIFY(list);
        QTRY_COMPARE_WITH_TIMEOUT(list->countLabel()->text(), QString("25"), 2000);
    }

    void cleanupTestCase() {
        delete m_main;
        m_main = nullptr;
        if (!m_sdkDestroyed) SdkManager::uninitSdk();
        for (Device &d : m_devices) d.stop();
        m_store.terminate();
        m_store.waitForFinished(5000);
        m_cloud.stop();
    }

    // D04's face event of Ann: the top row "Ann" with the picture the cloud's address served, "1 item"; a motion
    // event of the same camera reaches the program and adds nothing.
    void faceCapture() {
        QImage face(160, 160, QImage::Format_RGB32);
        face.fill(QColor(200, 120, 40));
        QVERIFY(face.save(QDir::homePath() + "/peers/fake_store/objects/faces/F1.jpg", "JPEG"));
        QVERIFY(m_cloud.script({{"method", "3618"},
                                {"code", 0},
                                {"count", 0},
                                {"body", QJsonObject{{"Data", QJsonObject{{"Host", QString("localhost:%1")
                                                                                          .arg(m_storePort)},
                                                                      {"path", "faces/F1.jpg"}}}}}}));
        ReviewSidebarView *sidebar = page()->sidebar();
        QTest::mouseClick(sidebar->tabButton(ReviewSidebarView::FaceCaptureTab), Qt::LeftButton);
        auto *strip = qobject_cast<ReviewFaceAlarmWidget *>(sidebar->faceCaptureWidget());
        QVERIFY(strip && strip->isVisible());
        QCOMPARE(strip->listWidget()->count(), 0);

        QSignalSpy notices(SdkManager::instance(), &SdkManager::sendDeviceEventNotice);
        const QString now = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
        QVERIFY(pushEvent(701, wallId(4),
                          QJsonObject{{"AIIoTType", 0},
                                      {"EventID", 100002},
                                      {"Time", now},
                                      {"CloudEid", "face-1"},
                                      {"Ext", QJsonObject{{"Faces", QJsonArray{QJsonObject{
                                                                        {"FaceFileID", "F1"}, {"AILabelName", "Ann"}}}}}}}));
        QTRY_COMPARE_WITH_TIMEOUT(strip->listWidget()->count(), 1, 10000);
        ReviewFaceCaptureItemWidget *row = strip->rowAt(0);
        QVERIFY(row);
        QCOMPARE(row->nameLabel()->text(), QString("Ann"));
        QCOMPARE(row->eventInfo().deviceId, wallId(4));
        QCOMPARE(strip->countLabel()->text(), QString("1 item"));
        QTRY_VERIFY_WITH_TIMEOUT(!row->pictureLabel()->isIconNull(), 15000);
        // The picture shown is the one the store served (the face box's own colour, whatever its scaling).
        const QImage shown = row->pictureLabel()->iconPixmap().toImage();
        const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        QVERIFY2(qAbs(middle.red() - 200) < 12 && qAbs(middle.green() - 120) < 12 && qAbs(middle.blue() - 40) < 12,
                 qPrintable(middle.name()));
        QVERIFY(!m_cloud.bodies("3618").isEmpty());
        QCOMPARE(m_cloud.lastBody("3618").value("FileID").toString(), QString("F1"));
        orvtest::shot(mainWindow(), "face-capture");

        const int before = notices.count();
        QVERIFY(pushEvent(702, wallId(4),
                          QJsonObject{{"AIIoTType", 0}, {"EventID", 1}, {"Time", now}, {"CloudEid", "motion-1"}}));
        QTRY_VERIFY_WITH_TIMEOUT(notices.count() > before, 10000);
        QTest::qWait(500);
        QCOMPARE(strip->listWidget()->count(), 1);
        QCOMPARE(strip->countLabel()->text(), QString("1 item"));
    }

    // Check mode: D25 checked and its removal confirmed sends 3726 for it; the list counts one camera fewer.
    void checkModeRemoval() {
        ReviewSidebarView *sidebar = page()->sidebar();
        QTest::mouseClick(sidebar->tabButton(ReviewSidebarView::DeviceListTab), Qt::LeftButton);
        auto *list = qobject_cast<ReviewDeviceListWidget *>(sidebar->deviceListWidget());
        QVERIFY(list && list->isVisible());
        QCOMPARE(list->countLabel()->text(), QString("25"));
        QVERIFY(m_cloud.script({{"method", "3726"}, {"code", 0}, {"count", 0}}));
        QTest::mouseClick(list->removeButton(), Qt::LeftButton);
        QVERIFY(list->checkBar()->isVisible());
        DeviceTreeWidget *tree = list->tree();
        TreeDeviceItemWidget *row = deviceRow(tree, wallId(25));
        QVERIFY(row);
        QTest::mouseClick(row->checkBox(), Qt::LeftButton);
        QCOMPARE(tree->getCheckedDeviceList(), QStringList{wallId(25)});
        orvtest::clickInModal("okBtn", 10000);
        QTest::mouseClick(list->deleteButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_cloud.bodies("3726").size(), 1, 10000);
        const QJsonObject removal = m_cloud.lastBody("3726");
        QCOMPARE(removal.value("DID").toString(), wallId(25));
        QCOMPARE(removal.value("GID").toString(), QString("g1"));
        QTRY_COMPARE_WITH_TIMEOUT(list->countLabel()->text(), QString("24"), 15000);
        QVERIFY(!DeviceManager::instance()->getDeviceInfo(wallId(25)));
        orvtest::shot(mainWindow(), "device-removed");
    }

    // "Remember Playback Status" chosen on the settings tab, a 9-pane wall with D01, D02, D03 in panes 0, 2, 5,
    // the exit confirmed: playWindow.data holds the nine panes with the three cameras at their panes.
    void rememberedPanesAtExit() {
        MainWindow *window = mainWindow();
        QTest::mouseClick(window->tabButton(4), Qt::LeftButton);
        auto *settings = window->findChild<ConfigView *>();
        QVERIFY(settings && settings->isVisible());
        QTest::mouseClick(settings->group(ConfigView::PlayState)->button(1), Qt::LeftButton);
        QVERIFY(ConfigManager::instance()->getPlayStatus());
        QTest::mouseClick(window->tabButton(0), Qt::LeftButton);
        ReviewWindow *live = page();
        QVERIFY(live->isVisible());
        for (QAction *a : live->toolBars()->splitMenu()->actions())
            if (a->data().toInt() == 9) a->trigger();
        QTRY_COMPARE(live->playView()->getSortedCards().size(), 9);

        for (int i = 0; i < 3; ++i) QVERIFY(m_devices[i].start(i + 1));
        orvtest::writeFile(announceFile(), "go");
        DeviceTreeWidget *tree = qobject_cast<ReviewDeviceListWidget *>(live->sidebar()->deviceListWidget())->tree();
        for (int i = 0; i < 3; ++i) {
            ReviewPlayCardWidget *card = live->playView()->cardByIndex(kPanes[i]);
            QTest::mouseClick(card, Qt::LeftButton);
            QTRY_COMPARE(live->playView()->selectedCard(), card);
            // A row plays once its camera is on line.
            QTRY_VERIFY_WITH_TIMEOUT(DeviceManager::instance()->isCanPlay(wallId(i + 1)), 20000);
            TreeDeviceItemWidget *row = deviceRow(tree, wallId(i + 1));
            QVERIFY(row);
            QTest::mouseDClick(row, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(card->getDeviceId(), wallId(i + 1), 5000);
        }
        QCOMPARE(paneDevices(live), rememberedPanes());
        for (int i = 0; i < 3; ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(!m_devices[i].streamOpenings().isEmpty(), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(picturesShown(live->playView()->cardByIndex(kPanes[i])), 20000);
        }
        orvtest::shot(window, "remembered-panes");

        const QString file = ConfigManager::instance()->getPlayWindowDataFile();
        QFile::remove(file);
        orvtest::onModal([](QWidget *dialog) { QTest::mouseClick(dialog->findChild<QWidget *>("okBtn"), Qt::LeftButton); },
                         10000);
        window->onCloseBtnClicked(false);
        QCOMPARE(realstack::jq(".ReviewPlayWindow|length", file), QString("9"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(realstack::jq(QString(".ReviewPlayWindow[]|select(.WindowId==%1)|.DeviceId").arg(kPanes[i]), file,
                                   true),
                     wallId(i + 1));
        QCOMPARE(realstack::jq("[.ReviewPlayWindow[]|select(.DeviceId!=\"\")|.WindowId]", file), QString("[0,2,5]"));
    }

    // The next start, a process of its own: the same three streams open at the devices about 2 s after its main
    // window shows, in the same panes.
    void rememberedPanesAtNextStart() {
        delete m_main;
        m_main = nullptr;
        // As the program's own exit ends its library: the next start takes the fixed local ports.
        SdkManager::uninitSdk();
        WClient().destroy();
        m_sdkDestroyed = true;
        QFile::remove(announceFile());
        QFile::remove(shownFile());
        for (int i = 0; i < 3; ++i) QVERIFY(m_devices[i].start(i + 1));
        QByteArray output;
        const int code =
            orvtest::runChild("nextStart", {}, QProcessEnvironment::systemEnvironment(), 120000, &output);
        QVERIFY2(code == 0, qPrintable(QString("the next start ended with %1").arg(code)));
        const double shownAt = orvtest::readFile(shownFile()).toDouble() / 1000;
        QVERIFY(shownAt > 0);
        for (int i = 0; i < 3; ++i) {
            const QList<double> openings = m_devices[i].streamOpenings();
            QVERIFY2(!openings.isEmpty(), qPrintable(wallId(i + 1)));
            const double after = openings.first() - shownAt;
            qInfo() << wallName(i + 1) << "stream opened" << after << "s after the main window showed";
            QVERIFY2(after >= 1.5 && after <= 4.5, qPrintable(QString("%1: %2 s").arg(wallName(i + 1)).arg(after)));
        }
    }
};

ORV_QTEST_MAIN(LiveRestoreFaceE2E)
#include "live_restore_face_e2e.moc"
