// The preset add of the PTZ panel beside a pane that shows a picture (OpenGL): the uploaded JPEG is the picture the
// pane shows, at the grabbed size, and it is gone once the add is answered.
#include <QHBoxLayout>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTranslator>

#include "../../Player/player_frames.h"
#include "Dialog/TipToastTool.h"
#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "ModalDriver.h"
#include "Player/PlayGL.h"
#include "Player/VideoPlayer.h"
#include "Widget/LineEditFrame.h"
#include "Widget/PresetPoint/PresetPointWidget.h"
#include "Window/ReviewWindow/PtzOperationWidget.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"
#include "double_stack.h"
#include "orvtest.h"

#include <nimbal_double_policies.h>

// Drives one preset add from start to finish against the SDK double. The setup fills one device,
// C1, with PTZ and preset abilities; the test then feeds a single solid frame to the play card and
// hands that card to the panel. Emitting the panel's add signal opens the name dialog, and the
// resulting upload call carries the path of a local JPEG. That file is compared with a grab taken
// beforehand, then the upload and the add are answered in that order, after which the file must
// vanish.
class TestPtzOperationPicture : public QObject {
    Q_OBJECT
    QTranslator m_english;

private slots:
    void initTestCase() {
        QVERIFY(m_english.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_english);
        TipToastTool::instance();
        orvtest::clearHome();
        nqd::clearDevices();
        stack::loadBasicAccount();
        GroupManager::release();
        DeviceManager::release();
        DeviceManager::instance()->onDeviceStateChange("C1", 1);
        std::string error;
        QVERIFY2(nqd::setSplitCam("C1", 0, R"({"SupportPtz":1,"PTZMode":1})", &error), error.c_str());
        QVERIFY2(nqd::setPtzPresetInfo("C1", R"({"SetPresetAbility":1,"struPresetList":[]})", &error), error.c_str());
        // Runs after both replies are set in the double, so the update of each device can find
        // them.
        for (DeviceInfo *d : DeviceManager::instance()->getDeviceList()) d->updateDevice();
    }

    void uploadedPictureIsTheGrabbedOne() {
        // Lives on the stack and owns the layout, card and panel, so leaving the test early
        // through a failed check still deletes them.
        QWidget host;
        auto *row = new QHBoxLayout(&host);
        auto *card = new ReviewPlayCardWidget(&host);
        card->setFixedSize(640, 360);
        auto *panel = new PtzOperationWidget(&host);
        panel->setFixedSize(360, 760);
        row->addWidget(card);
        row->addWidget(panel);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        card->setPlayDevice("C1");
        card->onPlayStateChange("C1", win::PlayStatus(2));
        panel->setPlayCard(card);
        // A red 320 x 180 picture (BT.601 limited range).
        const int w = 320, h = 180, c = (w / 2) * (h / 2);
        // Full-size luma takes 320 * 180 = 57600 bytes, each chroma plane 160 * 90 = 14400. With Y
        // 81, U 90, V 240, red comes to about 1.164 * 65 + 1.596 * 112 = 254, green and blue to
        // about 0.
        card->getPlayer()->getMainView()->onRefreshYuv(
            playertest::yuvFrame(w, h, QByteArray(w * h, char(81)), QByteArray(c, char(90)), QByteArray(c, char(240))),
            0);
        QTRY_VERIFY(card->grabPicture().width() > 100);
        const QImage grabbed = card->grabPicture().toImage();
        orvtest::shot(&host, "pane_and_panel");

        // Has to be registered before the signal below, because the dialog opens and closes inside
        // that emit.
        orvtest::onModal([](QWidget *popup) {
            popup->findChild<LineEditFrame *>("presetNameEdit")->getLineEdit()->setText("Door");
            orvtest::shot(popup, "preset_name_with_picture");
            popup->findChild<QAbstractButton *>("confirmBtn")->click();
        });
        emit panel->presetPanel()->sendAddPresetPoint();
        const auto uploads = nqd::calls("NQ_UploadPtzJpgToServer");
        QCOMPARE(uploads.size(), size_t(1));
        // The recorded argument is a JSON string literal; the brackets make it an array, which
        // QJsonDocument can parse as a top-level value.
        const QString path = QJsonDocument::fromJson(QByteArray::fromStdString("[" + uploads[0].args.at(2) + "]"))
                                 .array()
                                 .at(0)
                                 .toString();
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        const QImage sent = reader.read();
        QCOMPARE(sent.size(), grabbed.size());
        const QColor centre = sent.pixelColor(sent.width() / 2, sent.height() / 2);
        // JPEG is lossy, so the centre is held to wide bounds rather than to exact red.
        QVERIFY2(centre.red() > 180 && centre.green() < 80 && centre.blue() < 80, qPrintable(centre.name()));

        nqd::fireOn("cloud upload", [&] {
            orvel::handlers::OnTextAnswerB(static_cast<uint32_t>(stack::requestId("NQ_UploadPtzJpgToServer")), 0, "p");
        });
        // The request id comes from the recorded add call, so that call must exist by now.
        nqd::fireOn("command", [&] {
            orvel::handlers::OnCommonAnswer(static_cast<uint32_t>(stack::requestId("NQ_AddPeerPtzPresetPoint")), 0);
        });
        // Polls, since the removal may need further event loop turns.
        QTRY_VERIFY(!QFile::exists(path));
    }
};

ORV_QTEST_MAIN(TestPtzOperationPicture)
#include "tst_ptzoperation_picture.moc"
