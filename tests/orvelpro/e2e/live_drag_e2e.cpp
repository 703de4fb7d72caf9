// The live page's drags end to end under a real window manager (openbox on the virtual X server), in process over
// the real libraries: the fake cloud with D07 and D09, a fake device for each streaming its own moving picture (a
// box of its own colour over the top-left quarter). Real pointer input from xdotool drags D07's row from the device
// list onto pane 2 and pane 2 onto pane 0 through the X server's drag and drop; a double-click on D09's row fills
// the selected free pane. Judged from the devices' logs and whole-screen shots. Skipped (77) where openbox or
// xdotool is missing (optional packages).
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTranslator>

#include <memory>
#include <vector>

#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/SdkManager.h"
#include "Player/PlayGL.h"
#include "Player/VideoPlayer.h"
#include "Widget/BasicLabel.h"
#include "Widget/IconLabel.h"
#include "Widget/DeviceTree/DeviceTreeWidget.h"
#include "Widget/DeviceTree/TreeReviewDeviceItemWidget.h"
#include "Window/LoginWindow/LoginWindow.h"
#include "Window/MainObject.h"
#include "Window/MainWindow.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"
#include "Window/ReviewWindow/ReviewPlayView.h"
#include "Window/ReviewWindow/ReviewSidebarView.h"
#include "Window/ReviewWindow/ReviewWindow.h"
#include "real_stack.h"
#include "screen_judge.h"

using namespace screenjudge;

namespace {
const QString kToken = QStringLiteral("TokLiveDrag-0123456789abcdefghi");
const QString kAccount = QStringLiteral("drag@e2e.test");
const QString kPassword = QStringLiteral("PW-drag-4410");
// D07 and D09, with boxes of colours well apart.
const QStringList kNames{"D07", "D09"};
const QList<QColor> kColours{QColor(230, 40, 40), QColor(40, 60, 230)};

QString dragId(int k) { return "LIVEDRAGE2E00" + kNames[k]; }
QString work() { return QDir::homePath() + "/work"; }
QString signedIn() { return work() + "/signed-in"; }
QString movingFile(int k, const QString &size) { return work() + QString("/moving%1-%2.h264").arg(k).arg(size); }

bool makeMovingPictures() {
    for (int k = 0; k < kNames.size(); ++k)
        for (const QString &size : {QString("1280x720"), QString("640x360")})
            if (!ffmpeg({"-y", "-f", "lavfi", "-i",
                         QString("testsrc2=s=%1:r=25,drawbox=w=iw/2:h=ih/2:t=fill:c=%2").arg(size, kColours[k].name()),
                         "-t", "8", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-g",
                         "25", "-f", "h264", movingFile(k, size)}))
                return false;
    return true;
}

// A fake camera on its own loopback address, announcing itself once the program has signed in.
class Camera : public realstack::LiveCamera {
public:
    bool start(int k, const QString &accountFile) {
        return LiveCamera::start({k, dragId(k), "gdrag", kToken, accountFile, movingFile(k, "1280x720"),
                                  movingFile(k, "640x360"), signedIn(), 400, {}});
    }
    // How many streams the device was asked for.
    int streamsAsked() const { return received("2110"); }
};

// Real pointer input, run on its own while the program's event loop (and the drag's own loop) goes on.
class Pointer {
public:
    // A left-button drag between two screen points in ten steps, as a hand moves.
    void drag(const QPoint &from, const QPoint &to) {
        QStringList steps{QString("xdotool mousemove %1 %2 mousedown 1").arg(from.x()).arg(from.y()), "sleep 0.4"};
        for (int i = 1; i <= 10; ++i)
            steps << QString("xdotool mousemove %1 %2")
                         .arg(from.x() + (to.x() - from.x()) * i / 10)
                         .arg(from.y() + (to.y() - from.y()) * i / 10)
                  << "sleep 0.08";
        steps << "sleep 0.4" << "xdotool mouseup 1";
        run(steps);
    }
    void doubleClick(const QPoint &at) {
        run({QString("xdotool mousemove %1 %2").arg(at.x()).arg(at.y()), "sleep 0.3",
             "xdotool click --repeat 2 --delay 80 1"});
    }
    bool done() const { return m_process.state() == QProcess::NotRunning; }
    ~Pointer() { m_process.waitForFinished(5000); }

private:
    void run(const QStringList &steps) {
        m_process.waitForFinished(5000);
        m_process.start("sh", {"-c", steps.join(" && ")});
        m_process.waitForStarted(5000);
    }
    QProcess m_process;
};

QRect screenRect(ReviewPlayCardWidget *card) {
    PlayGL *view = card->player() ? card->player()->getMainView() : nullptr;
    if (!view) return {};
    const QRect r = view->displayRect();
    return QRect(view->mapToGlobal(r.topLeft()), r.size());
}
QPoint centreOf(QWidget *w) { return w->mapToGlobal(w->rect().center()); }
}  // namespace

class LiveDragE2E : public QObject {
    Q_OBJECT

    realstack::Cloud m_cloud{400};
    std::vector<std::unique_ptr<Camera>> m_cameras;
    QProcess m_windowManager;
    MainObject *m_main = nullptr;
    Pointer m_pointer;
    QTranslator m_english;

    ReviewWindow *page() const {
        MainWindow *w = m_main ? m_main->mainWindow() : nullptr;
        return w ? qobject_cast<ReviewWindow *>(w->page(MainWindow::ReviewTab)) : nullptr;
    }
    ReviewPlayView *wall() const { return page()->playView(); }
    ReviewPlayCardWidget *pane(int index) const { return wall()->cardByIndex(index); }

    TreeReviewDeviceItemWidget *row(const QString &name) const {
        for (auto *r : page()->sidebar()->deviceTree()->findChildren<TreeReviewDeviceItemWidget *>())
            if (r->nameLabel() && r->nameLabel()->text() == name && r->isVisible()) return r;
        return nullptr;
    }

    // The pane shows camera k, moving: the box of its colour nearest of the two, two shots a second apart differ.
    void judgePane(int index, int k, const QString &name) {
        QTRY_VERIFY_WITH_TIMEOUT(pane(index)->isPlaying() && !screenRect(pane(index)).isEmpty(), 10000);
        QTest::qWait(1500);
        const QString first = screenShot(name);
        QTest::qWait(1000);
        const QString second = screenShot(name + "-1s");
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        const QRect area = screenRect(pane(index));
        const QRect box(area.x() + area.width() / 16, area.y() + area.height() / 8, area.width() * 3 / 8,
                        area.height() * 5 / 16);
        const QColor seen = meanColour(first, box);
        const int nearest = distance(seen, shownColour(kColours[0])) <= distance(seen, shownColour(kColours[1])) ? 0 : 1;
        QVERIFY2(nearest == k, qPrintable(QString("%1: pane %2 shows %3").arg(name).arg(index).arg(seen.name())));
        QVERIFY2(meanDifference(first, second, area) > 1.0 / 255, qPrintable(name + ": still"));
    }

private slots:
    void initTestCase() {
        for (const char *tool : {"openbox", "xdotool"})
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                qInfo("skipped: %s not installed (scripts/debian-packages-optional.txt)", tool);
                ::exit(77);
            }
        m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_windowManager.start("openbox", {"--sm-disable"});
        QVERIFY(m_windowManager.waitForStarted(5000));
        realstack::LogLines::install();
        QDir().mkpath(work());
        QVERIFY(makeMovingPictures());

        QJsonObject devices;
        QJsonArray ids;
        for (int k = 0; k < kNames.size(); ++k) {
            devices[dragId(k)] = QJsonObject{{"Device", QJsonObject{{"DevName", kNames[k]}, {"DevType", 0}}},
                                             {"Camera", QJsonObject{{"StreamCount", 2}}}};
            ids.append(dragId(k));
        }
        const QJsonObject account{
            {"user", QJsonObject{{"id", "UD"}, {"account", kAccount}, {"password", kPassword}}},
            {"owners", QJsonArray{QJsonObject{{"id", "UD"}, {"nickname", "Owner"}}}},
            {"groups", QJsonArray{QJsonObject{{"id", "gdrag"}, {"name", "Wall"}, {"owner", "UD"},
                                              {"members", QJsonArray{"UD"}}, {"devices", ids}}}},
            {"devices", devices}};
        const QString file = work() + "/account.json";
        orvtest::writeFile(file, QJsonDocument(account).toJson());
        QVERIFY(m_cloud.start());
        QVERIFY(m_cloud.scriptAccount(file, kToken));
        m_cloud.pointAtIt();
        for (int k = 0; k < kNames.size(); ++k) {
            m_cameras.push_back(std::make_unique<Camera>());
            QVERIFY(m_cameras.back()->start(k, file));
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
        QVERIFY(QTest::qWaitForWindowExposed(m_main->mainWindow()));
        QTRY_VERIFY_WITH_TIMEOUT(m_cloud.methods().count("3772") >= kNames.size(), 30000);
        QTest::qWait(1000);
        orvtest::writeFile(signedIn(), "1");
        QTRY_COMPARE_WITH_TIMEOUT(DeviceManager::instance()->getDeviceList().size(), kNames.size(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(row("D07") && row("D09"), 20000);
        // A row drags only once its camera can play (linked and online).
        for (int k = 0; k < kNames.size(); ++k)
            QTRY_VERIFY_WITH_TIMEOUT(DeviceManager::instance()->isCanPlay(dragId(k)), 20000);
        wall()->onSplitModeChange(SplitScreen4);
        QTRY_COMPARE_WITH_TIMEOUT(wall()->getSortedCards().size(), 4, 5000);
        for (int i = 0; i < 4; ++i) QVERIFY(pane(i)->deviceId().isEmpty());
        // The pointer aims at the panes where the 2 x 2 grid has laid them out.
        QTRY_VERIFY_WITH_TIMEOUT(pane(1)->x() > wall()->width() / 3 && pane(2)->x() == pane(0)->x() &&
                                     pane(2)->y() > wall()->height() / 3,
                                 5000);
        // The window manager's activation: real input reaches the window.
        m_main->mainWindow()->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(m_main->mainWindow()->isActiveWindow(), 5000);
    }

    void cleanupTestCase() {
        delete m_main;
        m_main = nullptr;
        SdkManager::uninitSdk();
        for (auto &c : m_cameras) c->stop();
        m_cloud.stop();
        m_windowManager.terminate();
        m_windowManager.waitForFinished(5000);
    }

    // D07's row dragged by the pointer onto pane 2: the pane opens D07's stream and shows it, and the row shows its
    // play mark.
    void rowDraggedOntoPane() {
        TreeReviewDeviceItemWidget *d07 = row("D07");
        QVERIFY(d07 && !d07->playIcon()->isVisible());
        m_pointer.drag(centreOf(d07), centreOf(pane(2)));
        QTRY_VERIFY_WITH_TIMEOUT(m_pointer.done(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(pane(2)->deviceId(), dragId(0), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(m_cameras[0]->streamsAsked() >= 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(row("D07")->playIcon()->isVisible(), 5000);
        judgePane(2, 0, "drag-row-onto-pane-2");
    }

    // A double-click on D09's row fills the selected pane, a free one.
    void doubleClickFillsTheSelectedPane() {
        ReviewPlayCardWidget *selected = page()->currentCard();
        QVERIFY(selected && selected->deviceId().isEmpty());
        const int index = wall()->getSortedCards().indexOf(selected);
        QVERIFY(index >= 0);
        m_pointer.doubleClick(centreOf(row("D09")));
        QTRY_VERIFY_WITH_TIMEOUT(m_pointer.done(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(pane(index)->deviceId(), dragId(1), 5000);
        judgePane(index, 1, "double-click-row");
    }

    // Pane 2 dragged by the pointer onto pane 0: the two trade places, pane 0 showing D07.
    void paneDraggedOntoPane() {
        const QString before0 = pane(0)->deviceId();
        m_pointer.drag(centreOf(pane(2)), centreOf(pane(0)));
        QTRY_VERIFY_WITH_TIMEOUT(m_pointer.done(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(pane(0)->deviceId(), dragId(0), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(pane(2)->deviceId(), before0, 5000);
        judgePane(0, 0, "drag-pane-2-onto-pane-0");
    }
};

QTEST_MAIN(LiveDragE2E)
#include "live_drag_e2e.moc"

