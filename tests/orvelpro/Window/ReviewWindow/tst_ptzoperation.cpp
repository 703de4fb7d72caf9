// The live page's PTZ panel over a pane of the SDK double: what the panel shows for the device, what the pad, the
// zoom bar and the preset add send (read from the double's journal), the answers fired on the double's threads and
// handled on the GUI thread, and answers that arrive after the panel is gone.
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QTranslator>

#include <cmath>

#include "../../Dialog/dialog_helpers.h"
#include "../../Manager/media_tasks.h"
#include "Dialog/MsgTipToast.h"
#include "Dialog/TipToastTool.h"
#include "Info/DeviceInfo.h"
#include "GuiThreadRecorder.h"
#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "ModalDriver.h"
#include "Player/VideoPlayer.h"
#include "Widget/IconButton.h"
#include "Widget/LineEditFrame.h"
#include "Widget/PresetPoint/PTZButton.h"
#include "Widget/PresetPoint/PresetPointWidget.h"
#include "Window/ReviewWindow/PtzOperationWidget.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"
#include "double_stack.h"
#include "orvtest.h"

#include <nimbal_double_policies.h>

namespace {
const QString kPatrol = "Intelligent patrol in progress. Please continue after the patrol ends or is disabled.";

QString lens(int id, double focal, double min, double max) {
    return QString(R"({"uiUsed":1,"LenID":%1,"LenFocalLenth":%2,"MinLenFocalLenth":%3,"MaxLenFocalLenth":%4})")
        .arg(id)
        .arg(focal, 0, 'g', 17)
        .arg(min, 0, 'g', 17)
        .arg(max, 0, 'g', 17);
}

// Camera 0 of C1 with these lenses, lens `current` active.
void setLenses(const QStringList &lenses, int current = 1) {
    std::string error;
    const QString camera =
        QString(R"({"StreamCount":2,"CurrentLenID":%1,"struLensList":[%2]})").arg(current).arg(lenses.join(","));
    QVERIFY2(nqd::setCamera("C1", 0, camera.toStdString(), &error), error.c_str());
}

void setPresets(const QString &record) {
    std::string error;
    QVERIFY2(nqd::setPtzPresetInfo("C1", record.toStdString(), &error), error.c_str());
}

const char *kPresets = R"({"SetPresetAbility":1,"CruiseAbility":1,"struPresetList":[
    {"ucUsed":1,"PresetId":1,"Name":"Door"},{"ucUsed":1,"PresetId":2,"Name":"Yard"}],
    "struCruiseList":[{"ucUsed":1,"CruiseID":1,"OpenFlag":%1,
    "struPointList":[{"uiUsed":1,"PresetID":1},{"uiUsed":1,"PresetID":2}]}]})";

// A device command's answer on the command thread, as the SDK delivers it.
void answerOnCommand(int id, int code) {
    nqd::fireOn("command", [&] { orvel::handlers::OnCommonAnswer(static_cast<uint32_t>(id), code); });
}

// The end of a picture upload on the cloud upload thread: 0 with the file id, else the failure.
void uploadEnd(int id, int code, const char *fileId) {
    nqd::fireOn("cloud upload", [&] { orvel::handlers::OnTextAnswerB(static_cast<uint32_t>(id), code, fileId); });
}

int count(const std::string &function) { return int(nqd::calls(function).size()); }

QStringList toastTexts(QWidget *over) {
    QStringList out;
    for (MsgTipToast *t : over->findChildren<MsgTipToast *>()) out << t->text();
    return out;
}

// A pane of C1 playing live (not shown: the panel steers it without drawing it) and the panel bound to it.
struct Host {
    ReviewPlayCardWidget card;
    PtzOperationWidget panel;
    explicit Host(bool bind = true) {
        card.setPlayDevice("C1");
        card.onPlayStateChange("C1", win::PlayStatus(2));
        panel.resize(360, 760);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        if (bind) panel.setPlayCard(&card);
    }
    float viewZoom() const { return card.getPlayer()->getMainViewZoomScale(); }
};
}  // namespace

class TestPtzOperation : public QObject {
    Q_OBJECT
    QTranslator m_english;

private slots:
    void initTestCase() {
        QVERIFY(m_english.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_english);
        TipToastTool::instance();
    }
    void init() {
        orvtest::clearHome();
        nqd::clearDevices();
        stack::loadBasicAccount();
        GroupManager::release();
        DeviceManager::release();
        DeviceManager::instance()->onDeviceStateChange("C1", 1);
        DeviceManager::instance()->onDeviceStateChange("C2", 1);
        std::string error;
        QVERIFY2(nqd::setSplitCam("C1", 0, R"({"SupportPtz":1,"PTZMode":1})", &error), error.c_str());
        setLenses({lens(1, 2.8, 2.8, 2.8), lens(2, 8.4, 8.4, 8.4)});
        setPresets(QString(kPresets).arg(0));
        for (DeviceInfo *d : DeviceManager::instance()->getDeviceList()) d->updateDevice();
        media::freshDouble();
    }
    void cleanup() {
        DeviceManager::release();
        GroupManager::release();
    }

    // What the device has decides what the panel shows; no pan-tilt, or no pane, asks the sidebar to close it.
    void bindingShowsWhatTheDeviceHas_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("lenses");
        QTest::addColumn<bool>("presets");
        QTest::addColumn<bool>("zoomBar");
        QTest::addColumn<bool>("closes");
        QTest::newRow("two lenses and presets")
            << "C1" << QStringList{lens(1, 2.8, 2.8, 2.8), lens(2, 8.4, 8.4, 8.4)} << true << true << false;
        QTest::newRow("one zoom lens") << "C1" << QStringList{lens(1, 4, 2.8, 12)} << false << true << false;
        QTest::newRow("one fixed lens") << "C1" << QStringList{lens(1, 4, 4, 4)} << true << false << false;
        QTest::newRow("no lens") << "C1" << QStringList{} << false << false << false;
        QTest::newRow("no pan-tilt") << "C2" << QStringList{} << true << false << true;
    }
    void bindingShowsWhatTheDeviceHas() {
        QFETCH(QString, device);
        QFETCH(QStringList, lenses);
        QFETCH(bool, presets);
        QFETCH(bool, zoomBar);
        QFETCH(bool, closes);
        setLenses(lenses);
        if (!presets) setPresets(R"({"SetPresetAbility":0})");
        Host host(false);
        QCOMPARE(host.panel.objectName(), QString("PtzOperationWidget"));
        if (device != "C1") {
            host.card.removePlay();
            host.card.setPlayDevice(device);
        }
        QSignalSpy closed(&host.panel, &PtzOperationWidget::sendClosePtz);
        host.panel.setPlayCard(&host.card);
        QCOMPARE(closed.size(), closes ? 1 : 0);
        QCOMPARE(host.panel.zoomBar()->isVisible(), zoomBar);
        QCOMPARE(host.panel.zoomTitle()->isVisible(), zoomBar);
        QCOMPARE(host.panel.presetPanel()->isVisible(), presets && !closes);
        QCOMPARE(host.panel.presetPanel()->deviceId(), presets && !closes ? device : QString());
        for (QObject *owner : {static_cast<QObject *>(&host.panel), static_cast<QObject *>(host.panel.zoomBar())})
            for (QLabel *label : owner->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
                QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(host.panel.zoomTitle()->text(), QString("Optical Zoom Control"));
        QApplication::processEvents();  // the preset grid's layout
        if (!closes) orvtest::shot(&host.panel, QString(QTest::currentDataTag()).replace(' ', '_'));

        // Unbinding closes; the panel then sends nothing.
        host.panel.setPlayCard(nullptr);
        QCOMPARE(closed.size(), closes ? 2 : 1);
        QVERIFY(!host.panel.presetPanel()->isVisible());
        host.panel.setPlayCard(nullptr);
        QCOMPARE(closed.size(), closes ? 2 : 1);
        host.panel.onPTZBtnPressed(3);
        QCOMPARE(count("NQ_StartPeerPtz"), 0);
        // The close button asks the same.
        host.panel.closeButton()->click();
        QCOMPARE(closed.size(), closes ? 3 : 2);
    }

    // Each cell of the pad: the four edge cells move (step 360, speed 1) and the release after the answer stops
    // once; the corners and the centre cell send nothing and no stop.
    void padCells_data() {
        QTest::addColumn<int>("region");
        QTest::addColumn<int>("direction");
        QTest::newRow("top") << 1 << 1;
        QTest::newRow("bottom") << 7 << 2;
        QTest::newRow("left") << 3 << 3;
        QTest::newRow("right") << 5 << 4;
        for (int corner : {0, 2, 6, 8}) QTest::newRow(qPrintable(QString("corner %1").arg(corner))) << corner << 0;
        QTest::newRow("centre cell") << 4 << 0;
    }
    void padCells() {
        QFETCH(int, region);
        QFETCH(int, direction);
        Host host;
        GuiThreadRecorder recorder(&host.panel);
        emit host.panel.directionPad()->sendPressed(region);
        if (direction == 0) {
            QCOMPARE(count("NQ_StartPeerPtz"), 0);
            emit host.panel.directionPad()->sendReleased(region);
            QCOMPARE(count("NQ_StopPtzOption"), 0);
            QCOMPARE(count("NQ_SetPtzSelfCheck"), 0);
            return;
        }
        QCOMPARE(stack::calls("NQ_StartPeerPtz").size(), 1);
        QVERIFY2(stack::calls("NQ_StartPeerPtz").first().endsWith(QString(",\"C1\",%1,360,1)").arg(direction)),
                 qPrintable(stack::calls("NQ_StartPeerPtz").first()));
        answerOnCommand(stack::requestId("NQ_StartPeerPtz"), 0);
        QTRY_VERIFY(host.panel.isAccepted());
        emit host.panel.directionPad()->sendReleased(region);
        QCOMPARE(count("NQ_StopPtzOption"), 1);
        QVERIFY(stack::calls("NQ_StopPtzOption").first().endsWith(",\"C1\")"));
        // A second release stops nothing more.
        emit host.panel.directionPad()->sendReleased(region);
        QCOMPARE(count("NQ_StopPtzOption"), 1);
        QCOMPARE(recorder.violations(), 0);
    }

    // 1145 means a cruise runs on the device: the patrol toast, and the release sends no stop. A move answered
    // only after the release gets its stop then, so the camera does not run on.
    void answersOfAMove() {
        Host host;
        GuiThreadRecorder recorder(&host.panel);
        host.panel.onPTZBtnPressed(3);
        answerOnCommand(stack::requestId("NQ_StartPeerPtz"), 1145);
        QTRY_COMPARE(dialogtest::lastToast(&host.panel), kPatrol);
        QVERIFY(!host.panel.isAccepted());
        host.panel.onPTXBtnReleased(3);
        QCOMPARE(count("NQ_StopPtzOption"), 0);
        orvtest::shot(&host.panel, "patrol_toast");

        host.panel.onPTZBtnPressed(5);
        host.panel.onPTXBtnReleased(5);
        QCOMPARE(count("NQ_StopPtzOption"), 0);
        answerOnCommand(stack::requestId("NQ_StartPeerPtz"), 0);
        QTRY_COMPARE(count("NQ_StopPtzOption"), 1);
        host.panel.onPTXBtnReleased(5);
        QCOMPARE(count("NQ_StopPtzOption"), 1);

        // Answered late with 1145: nothing to stop.
        host.panel.onPTZBtnPressed(1);
        host.panel.onPTXBtnReleased(1);
        answerOnCommand(stack::requestId("NQ_StartPeerPtz"), 1145);
        QTRY_VERIFY(!host.panel.isAccepted() && dialogtest::lastToast(&host.panel) == kPatrol);
        QTest::qWait(50);
        QCOMPARE(count("NQ_StopPtzOption"), 1);
        QCOMPARE(recorder.violations(), 0);
    }

    // The centre runs the self-check and never sends a stop; 1145 toasts.
    void centreRunsTheSelfCheck() {
        Host host;
        host.panel.onPTZBtnPressed(9);
        QCOMPARE(stack::calls("NQ_SetPtzSelfCheck").size(), 1);
        QCOMPARE(count("NQ_StartPeerPtz"), 0);
        answerOnCommand(stack::requestId("NQ_SetPtzSelfCheck"), 0);
        QTRY_VERIFY(host.panel.isAccepted());
        host.panel.onPTXBtnReleased(9);
        QCOMPARE(count("NQ_StopPtzOption"), 0);
        host.panel.onPTZBtnPressed(9);
        answerOnCommand(stack::requestId("NQ_SetPtzSelfCheck"), 1145);
        QTRY_COMPARE(dialogtest::lastToast(&host.panel), kPatrol);
        host.panel.onPTXBtnReleased(9);
        QCOMPARE(count("NQ_StopPtzOption"), 0);
    }

    // While a scheduled cruise covers now, a press only toasts and its release sends no stop.
    void cruiseInProgressOnlyToasts() {
        setPresets(QString(kPresets).arg(1));
        std::string error;
        QVERIFY2(nqd::setTimerPolicies("C1", R"([{"uiUsed":1,"OpenFlag":1,"Week":127,"StartTime":0,"EndTime":86399,
            "PolicyID":100600,"struActionList":[]}])",
                                       &error),
                 error.c_str());
        Host host;
        QVERIFY(host.panel.presetPanel()->isCruiseInProgress());
        for (int region : {3, 9}) {
            host.panel.onPTZBtnPressed(region);
            QCOMPARE(dialogtest::lastToast(&host.panel), kPatrol);
            host.panel.onPTXBtnReleased(region);
        }
        QCOMPARE(count("NQ_StartPeerPtz"), 0);
        QCOMPARE(count("NQ_SetPtzSelfCheck"), 0);
        QCOMPARE(count("NQ_StopPtzOption"), 0);
    }

    // A pane in a tour, stopped, or without a player is not steered: pad and zoom send nothing.
    void touringOrStoppedPanesIgnorePadAndZoom_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("touring") << "tour";
        QTest::newRow("offline") << "offline";
        QTest::newRow("emptied") << "empty";
    }
    void touringOrStoppedPanesIgnorePadAndZoom() {
        QFETCH(QString, state);
        Host host;
        QVERIFY(host.panel.isUsable());
        if (state == "tour") host.card.setTourMode();
        if (state == "offline") host.card.setOnlineState(0);
        if (state == "empty") host.card.removePlay();
        QVERIFY(!host.panel.isUsable());
        for (int region : {3, 9}) {
            host.panel.onPTZBtnPressed(region);
            host.panel.onPTXBtnReleased(region);
        }
        host.panel.onFocalEnlargeBtnPressed();
        QVERIFY(!host.panel.isZooming());
        host.panel.onFocalEnlargeBtnReleased();
        host.panel.onFocalLessenBtnPressed();
        host.panel.onFocalLessenBtnReleased();
        for (const char *fn : {"NQ_StartPeerPtz", "NQ_SetPtzSelfCheck", "NQ_StopPtzOption", "NQ_SwitchPeerCamLen",
                               "NQ_SetLenFocalLenth"})
            QVERIFY2(count(fn) == 0, fn);
        QCOMPARE(host.panel.currentZoom(), 1.0);
    }

    // Two lenses whose focal lengths give the threshold 3.0 (8.4 / 2.8 is 3.0000000000000004 in doubles): zoom-in
    // steps the picture 1.2, 1.4, ... until the sum passes the threshold, then switches to the long lens and shows
    // the picture at 1.0; back at 1.0 zoom-out switches to the short lens and shows it at the threshold.
    void twoLensZoom_data() {
        QTest::addColumn<double>("shortFocal");
        QTest::addColumn<double>("longFocal");
        QTest::newRow("2.8 and 8.4 mm") << 2.8 << 8.4;
        QTest::newRow("4 and 12 mm") << 4.0 << 12.0;
    }
    void twoLensZoom() {
        QFETCH(double, shortFocal);
        QFETCH(double, longFocal);
        // Listed long lens first: the panel goes by focal length, not by list order.
        setLenses({lens(7, longFocal, longFocal, longFocal), lens(3, shortFocal, shortFocal, shortFocal)}, 3);
        Host host;
        GuiThreadRecorder recorder(&host.panel);
        host.panel.onFocalEnlargeBtnPressed();
        QVERIFY(host.panel.isZooming());
        QCOMPARE(host.panel.switchThreshold(), longFocal / shortFocal);
        QCOMPARE(host.panel.currentLensIndex(), 0);
        double expected = 1.0;
        QList<double> steps;
        for (int i = 0; i < 10; ++i) {
            if (i > 0) host.panel.stepZoom();
            expected += 0.2;
            steps << host.panel.currentZoom();
            QVERIFY(host.panel.currentZoom() == expected);
            QVERIFY(qFuzzyCompare(host.viewZoom(), float(expected)));
        }
        // Exactly: the switch comes from the double sum landing just above 3.0.
        QVERIFY(steps.first() == 1.2);
        QVERIFY2(steps.last() == 3.0000000000000004, qPrintable(QString::number(steps.last(), 'g', 17)));
        QCOMPARE(count("NQ_SwitchPeerCamLen"), 0);
        host.panel.stepZoom();
        QCOMPARE(stack::calls("NQ_SwitchPeerCamLen").size(), 1);
        QVERIFY2(stack::calls("NQ_SwitchPeerCamLen").first().endsWith(",\"C1\",7)"),
                 qPrintable(stack::calls("NQ_SwitchPeerCamLen").first()));
        QVERIFY(host.panel.isSwitching());
        QCOMPARE(host.panel.currentLensIndex(), 1);
        QCOMPARE(host.panel.currentZoom(), 1.0);
        // While the switch runs the steps wait, and the picture keeps its zoom until the answer.
        host.panel.stepZoom();
        QCOMPARE(count("NQ_SwitchPeerCamLen"), 1);
        QVERIFY(qFuzzyCompare(host.viewZoom(), 3.0f));
        answerOnCommand(stack::requestId("NQ_SwitchPeerCamLen"), 0);
        QTRY_VERIFY(!host.panel.isSwitching());
        QVERIFY(!host.panel.switchTimer()->isActive());
        QCOMPARE(host.viewZoom(), 1.0f);
        host.panel.onFocalEnlargeBtnReleased();
        QVERIFY(!host.panel.isZooming());
        QCOMPARE(count("NQ_SetLenFocalLenth"), 0);

        // The device now reports the long lens; zooming out at 1.0 switches back and shows the threshold.
        setLenses({lens(7, longFocal, longFocal, longFocal), lens(3, shortFocal, shortFocal, shortFocal)}, 7);
        host.panel.onFocalLessenBtnPressed();
        QCOMPARE(host.panel.currentLensIndex(), 0);
        QCOMPARE(stack::calls("NQ_SwitchPeerCamLen").size(), 2);
        QVERIFY(stack::calls("NQ_SwitchPeerCamLen").last().endsWith(",\"C1\",3)"));
        answerOnCommand(stack::requestId("NQ_SwitchPeerCamLen"), 5);  // whatever the code
        QTRY_VERIFY(!host.panel.isSwitching());
        QVERIFY(qFuzzyCompare(host.viewZoom(), float(longFocal / shortFocal)));
        host.panel.onFocalLessenBtnReleased();
        QCOMPARE(recorder.violations(), 0);
        orvtest::shot(&host.panel, QString("two_lens_%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    }

    // The step timer drives the zoom while the button is held.
    void holdingZoomInSteps() {
        Host host;
        emit host.panel.enlargeButton()->pressed();
        QTRY_VERIFY(host.panel.currentZoom() > 1.5);
        emit host.panel.enlargeButton()->released();
        const double held = host.panel.currentZoom();
        QTest::qWait(250);
        QCOMPARE(host.panel.currentZoom(), held);
    }

    // A switch that is never answered ends after 3000 ms and shows the picture at the zoom reached; its late
    // answer then leaves a later switch alone.
    void unansweredSwitchEnds() {
        setLenses({lens(1, 4, 4, 4), lens(2, 12, 12, 12)});
        Host host;
        host.card.getPlayer()->setZoomScale(3.0);
        host.panel.onFocalEnlargeBtnPressed();
        QVERIFY(host.panel.isSwitching());
        const int first = stack::requestId("NQ_SwitchPeerCamLen");
        QTimer *timer = host.panel.switchTimer();
        QVERIFY(timer && timer->isActive() && timer->isSingleShot());
        QCOMPARE(timer->interval(), 3000);
        host.panel.onFocalEnlargeBtnReleased();
        QVERIFY(host.panel.isSwitching());
        host.panel.onSwitchLensTimeout();
        QVERIFY(!host.panel.isSwitching());
        QCOMPARE(host.viewZoom(), 1.0f);

        setLenses({lens(1, 4, 4, 4), lens(2, 12, 12, 12)}, 2);
        host.panel.onFocalLessenBtnPressed();
        QVERIFY(host.panel.isSwitching());
        answerOnCommand(first, 0);
        QTest::qWait(50);
        QVERIFY(host.panel.isSwitching());
        answerOnCommand(stack::requestId("NQ_SwitchPeerCamLen"), 0);
        QTRY_VERIFY(!host.panel.isSwitching());
        QVERIFY(qFuzzyCompare(host.viewZoom(), 3.0f));
    }

    // One zoom lens zooms optically: a start while held, a stop on release.
    void singleZoomLensZoomsOptically() {
        setLenses({lens(1, 4, 2.8, 12)});
        Host host;
        host.panel.onFocalEnlargeBtnPressed();
        host.panel.onFocalEnlargeBtnReleased();
        host.panel.onFocalLessenBtnPressed();
        host.panel.onFocalLessenBtnReleased();
        // (request, device, camera, lens, start 1 / stop 0, direction, value)
        QStringList tails;
        for (const nqd::Entry &e : nqd::calls("NQ_SetLenFocalLenth"))
            tails << QString::fromStdString(e.args.at(4) + "," + e.args.at(5));
        QCOMPARE(tails, (QStringList{"1,1", "0,1", "1,2", "0,1"}));
        QVERIFY(!host.panel.isZooming());
        QCOMPARE(host.viewZoom(), 1.0f);
    }

    // Adding a preset: the pane's picture goes to a private JPEG in the user's cache folder, is uploaded, then the
    // preset is added; the answer becomes the toasts and the file goes. Nothing lands in the shared temporary
    // folder, where a planted link would have been written through.
    void addingAPreset_data() {
        QTest::addColumn<int>("uploadCode");
        QTest::addColumn<int>("addCode");
        QTest::addColumn<QStringList>("toasts");
        QTest::newRow("saved") << 0 << 0 << QStringList{"Saved Successfully"};
        QTest::newRow("timed out") << 0 << -1001 << QStringList{"Response Timeout", "Save Failed"};
        QTest::newRow("refused") << 0 << 5 << QStringList{"Save Failed"};
        QTest::newRow("upload failed") << 7 << 0 << QStringList{"Save Failed"};
    }
    void addingAPreset() {
        QFETCH(int, uploadCode);
        QFETCH(int, addCode);
        QFETCH(QStringList, toasts);
        const QString victim = QDir(ConfigManager::instance()->getAppDataPath()).filePath("victim.txt");
        orvtest::writeFile(victim, "keep");
        const qint64 now_s = QDateTime::currentSecsSinceEpoch();
        for (qint64 slot : {now_s / 16, now_s / 16 + 1})
            QFile::link(victim, QDir(ConfigManager::instance()->getTempPath()).filePath(QString("%1.jpg").arg(slot)));

        Host host;
        GuiThreadRecorder recorder(&host.panel);
        const QSize pictureSize = host.card.grabPicture().size();
        orvtest::onModal([](QWidget *popup) {
            popup->findChild<LineEditFrame *>("presetNameEdit")->getLineEdit()->setText("Door");
            orvtest::shot(popup, "preset_name");
            popup->findChild<QAbstractButton *>("confirmBtn")->click();
        });
        emit host.panel.presetPanel()->sendAddPresetPoint();
        QCOMPARE(count("NQ_UploadPtzJpgToServer"), 1);
        const nqd::Entry upload = nqd::calls("NQ_UploadPtzJpgToServer").at(0);
        const QString path =
            QJsonDocument::fromJson(QByteArray::fromStdString("[" + upload.args.at(2) + "]")).array().at(0).toString();
        QCOMPARE(path, host.panel.pendingPictureFile());
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(ConfigManager::instance()->getCachePath()).absolutePath());
        QVERIFY2(path.endsWith(".jpg"), qPrintable(path));
        QCOMPARE(QFileInfo(path).permissions(),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), pictureSize);
        QCOMPARE(orvtest::readFile(victim), QString("keep"));

        uploadEnd(stack::requestId("NQ_UploadPtzJpgToServer"), uploadCode, uploadCode == 0 ? "pic-9" : nullptr);
        if (uploadCode == 0) {
            QCOMPARE(stack::calls("NQ_AddPeerPtzPresetPoint").size(), 1);
            QVERIFY2(stack::calls("NQ_AddPeerPtzPresetPoint").first().endsWith(",\"C1\",3,\"Door\",\"pic-9\")"),
                     qPrintable(stack::calls("NQ_AddPeerPtzPresetPoint").first()));
            QVERIFY(QFile::exists(path));
            answerOnCommand(stack::requestId("NQ_AddPeerPtzPresetPoint"), addCode);
        }
        QTRY_COMPARE(toastTexts(&host.panel), toasts);
        if (uploadCode != 0) QCOMPARE(count("NQ_AddPeerPtzPresetPoint"), 0);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(host.panel.pendingPictureFile(), QString());
        QCOMPARE(orvtest::readFile(victim), QString("keep"));
        QCOMPARE(recorder.violations(), 0);
    }

    // Cancelled, or without a name: nothing is written or sent.
    void cancellingThePresetName() {
        Host host;
        orvtest::clickInModal("cancelBtn");
        host.panel.onAddPresetBtnClicked();
        QCOMPARE(count("NQ_UploadPtzJpgToServer"), 0);
        QVERIFY(QDir(ConfigManager::instance()->getCachePath()).entryList(QDir::Files).isEmpty());
    }

    // Answers after the panel is gone touch nothing: one dropped by the library, one already queued to the GUI
    // thread; a preset add's file goes with the panel. (Under ASan a read of the panel would be reported.)
    void answersAfterThePanelIsGone() {
        ReviewPlayCardWidget card;
        card.setPlayDevice("C1");
        card.onPlayStateChange("C1", win::PlayStatus(2));
        auto *panel = new PtzOperationWidget;
        panel->setPlayCard(&card);
        panel->onPTZBtnPressed(3);
        const int move = stack::requestId("NQ_StartPeerPtz");
        panel->onPTZBtnPressed(9);
        const int check = stack::requestId("NQ_SetPtzSelfCheck");
        card.getPlayer()->setZoomScale(3.5);
        panel->onFocalEnlargeBtnPressed();
        const int lensSwitch = stack::requestId("NQ_SwitchPeerCamLen");
        QVERIFY(lensSwitch > 0);
        answerOnCommand(check, 1145);  // queued, not yet run
        delete panel;
        answerOnCommand(move, 0);
        answerOnCommand(lensSwitch, 0);
        QTest::qWait(50);
        QCOMPARE(count("NQ_StopPtzOption"), 0);
        for (QWidget *w : QApplication::allWidgets())
            if (auto *t = qobject_cast<MsgTipToast *>(w)) QVERIFY(t->text() != kPatrol);

        auto *adding = new PtzOperationWidget;
        adding->resize(360, 760);
        adding->setPlayCard(&card);
        orvtest::onModal([](QWidget *popup) {
            popup->findChild<LineEditFrame *>("presetNameEdit")->getLineEdit()->setText("Gate");
            popup->findChild<QAbstractButton *>("confirmBtn")->click();
        });
        adding->onAddPresetBtnClicked();
        const QString path = adding->pendingPictureFile();
        QVERIFY(QFile::exists(path));
        const int upload = stack::requestId("NQ_UploadPtzJpgToServer");
        delete adding;
        QVERIFY(!QFile::exists(path));
        uploadEnd(upload, 0, "pic-late");
        QTest::qWait(50);
        QCOMPARE(count("NQ_AddPeerPtzPresetPoint"), 0);
    }

    // The pane going away closes the panel instead of leaving it on a dead pointer.
    void paneGoneClosesThePanel() {
        PtzOperationWidget panel;
        QSignalSpy closed(&panel, &PtzOperationWidget::sendClosePtz);
        auto *card = new ReviewPlayCardWidget;
        card->setPlayDevice("C1");
        card->onPlayStateChange("C1", win::PlayStatus(2));
        panel.setPlayCard(card);
        QCOMPARE(closed.size(), 0);
        delete card;
        QCOMPARE(closed.size(), 1);
        QVERIFY(!panel.playCard());
        panel.onPTZBtnPressed(3);
        panel.onFocalEnlargeBtnPressed();
        QCOMPARE(count("NQ_StartPeerPtz"), 0);
    }
};

ORV_QTEST_MAIN(TestPtzOperation)
#include "tst_ptzoperation.moc"
