// The playback pane over the SDK double: a device with and without storage, the states the card acts on, closing
// while loading, the time-out's "Keep Playing", a name with markup, and which drops it takes.
#include <QDataStream>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTranslator>

#include <memory>
#include <thread>

#include "GuiThreadRecorder.h"
#include "Manager/RecordPlayerManager.h"
#include "Player/PlayModel.h"
#include "Widget/BasicPushButton.h"
#include "Widget/IconButton.h"
#include "Widget/PlayMask.h"
#include "Window/RecordWindow/RecordPlayCardWidget.h"
#include "Window/RecordWindow/RecordPlayView.h"
#include "nimbal_double_media.h"
#include "orvtest.h"
#include "record_answers.h"

namespace {

const QString kDev = "R1_1";  // a recorder's channel: it has a memory card
const QString kBare = "C1";   // no cloud package, no card

QByteArray playbackForm(const QString &id) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << id;
    return bytes;
}

QMimeData *itemData(const QByteArray &bytes) {
    auto *data = new QMimeData;
    data->setData("application/x-itemdata", bytes);
    return data;
}

}  // namespace

class TestRecordPlayView : public QObject {
    Q_OBJECT
    QTranslator m_english;
private slots:
    void initTestCase() {
        rec::pinTimeZone();
        QVERIFY(m_english.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_english);
    }
    void init() {
        rec::freshAccount();
        nqd::media::reset();
        for (const QString &id : {kDev, kBare}) nqd::media::setDevice(id.toStdString(), 0x3060000, 1, 1);
    }
    void cleanup() {
        for (const QString &id : {kDev, kBare}) RecordPlayerManager::instance()->removePlayer(id);
        RecordPlayVideoManager::destroyInstance();
    }

    // A device with a card: its player waits behind "no recording" until it plays; loading and playing states
    // switch the stack; closing while loading hands the player back and the pane says "add device".
    void playAndClose() {
        RecordPlayView view;
        view.resize(800, 450);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        RecordPlayCardWidget *card = view.card();
        QCOMPARE(card->mask()->getState(), int(PlayMaskNoDevice));
        QVERIFY(card->closeButton()->isHidden() && card->nameLabel()->isHidden());
        orvtest::shot(&view, "pane_no_device");

        QSignalSpy marks(RecordPlayerManager::instance(), &RecordPlayerManager::sendDeviceStateChange);
        view.setPlayDevice(kDev);
        QCOMPARE(card->deviceId(), kDev);
        QVERIFY(card->player());
        QCOMPARE(RecordPlayerManager::instance()->findPlayer(kDev), card->player());
        QCOMPARE(card->mask()->getState(), int(PlayMaskNoRecording));
        QCOMPARE(card->stack()->currentWidget(), card->mask());
        QVERIFY(card->closeButton()->isVisible() && card->nameLabel()->isVisible());
        QCOMPARE(card->closeButton()->pos(), QPoint(800 - 16 - 10, 8));
        QCOMPARE(card->nameLabel()->x(), 800 - card->nameLabel()->width() - 32);
        QFont twelve = card->nameLabel()->font();
        twelve.setPixelSize(12);
        QCOMPARE(card->nameLabel()->width(), QFontMetrics(twelve).boundingRect(card->nameLabel()->text()).width() + 4);
        QCOMPARE(marks.count(), 1);
        QCOMPARE(marks.last(), (QList<QVariant>{kDev, true}));
        view.setPlayDevice(kDev);  // the same device again: nothing
        QCOMPARE(marks.count(), 1);

        VideoPlayer *player = card->player();
        emit player->sendPlayStateChange(kDev, static_cast<win::PlayStatus>(1));
        QCOMPARE(card->mask()->getState(), int(PlayMaskLoadingLive));
        QCOMPARE(card->stack()->currentWidget(), card->mask());
        orvtest::shot(&view, "pane_loading");
        emit player->sendPlayStateChange(kDev, static_cast<win::PlayStatus>(6));  // the page's business
        QCOMPARE(card->mask()->getState(), int(PlayMaskLoadingLive));

        QSignalSpy closed(&view, &RecordPlayView::sendClosePlay);
        QTest::mouseClick(card->closeButton(), Qt::LeftButton);
        QCOMPARE(closed.count(), 1);  // the page decides; it closes through setPlayDevice("")
        view.setPlayDevice(QString());
        QCOMPARE(card->mask()->getState(), int(PlayMaskNoDevice));
        QVERIFY(!card->player());
        QVERIFY(!RecordPlayerManager::instance()->findPlayer(kDev));
        QCOMPARE(marks.last(), (QList<QVariant>{kDev, false}));
        QVERIFY(card->closeButton()->isHidden() && card->nameLabel()->isHidden());

        view.setPlayDevice(kDev);
        emit card->player()->sendPlayStateChange(kDev, static_cast<win::PlayStatus>(2));
        QCOMPARE(card->stack()->currentWidget(), card->player());
    }

    // Without cloud or card the pane says so and never shows the player; a name with markup shows as typed.
    void noStorageAndPlainName() {
        std::string error;
        nqd::setDeviceInfo(kBare.toStdString(), R"({"DevName":"<b>Hall</b>"})", &error);
        DeviceManager::release();
        DeviceManager::instance();
        RecordPlayCardWidget card;
        card.resize(800, 450);
        card.setPlayDevice(kBare);
        QCOMPARE(card.mask()->getState(), int(PlayMaskNoTfCard));
        QCOMPARE(card.mask()->statusLabel()->text(),
                 QString("The device does not have a TF card, please open the cloud service"));
        QCOMPARE(card.stack()->currentWidget(), card.mask());
        QCOMPARE(card.nameLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(card.nameLabel()->text(), QString("<b>Hall</b>"));
        orvtest::shot(&card, "pane_no_storage");
    }

    // A time-out stops the player and offers "Keep Playing", whose click asks the page to start again; the
    // button goes with the next state.
    void timeoutKeepsPlaying() {
        RecordPlayCardWidget card;
        card.resize(800, 450);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QSignalSpy start(&card, &RecordPlayCardWidget::sendStartPlay);
        emit card.mask()->sendBtnClicked(false);  // no player: nothing
        card.setPlayDevice(kDev);
        emit card.player()->sendPlayStateChange(kDev, static_cast<win::PlayStatus>(11));
        QCOMPARE(card.mask()->getState(), int(PlayMaskFourGFlowTip));
        QVERIFY(card.mask()->actionButton()->isVisible());
        QCOMPARE(card.mask()->actionButton()->fullText(), QString("Keep Playing"));
        orvtest::shot(&card, "pane_timeout");
        QTest::mouseClick(card.mask()->actionButton(), Qt::LeftButton);
        QCOMPARE(start.count(), 1);
        card.setMaskState(PlayMaskNoRecording);
        QVERIFY(card.mask()->actionButton()->isHidden());
        emit card.mask()->sendBtnClicked(false);  // not in the time-out state: nothing
        QCOMPARE(start.count(), 1);
    }

    // States the library reports on its own threads reach the card, and the registry's relay, on the GUI thread.
    void statesFromLibraryThreads() {
        RecordPlayCardWidget card;
        card.setPlayDevice(kDev);
        GuiThreadRecorder cardRecorder(&card);
        GuiThreadRecorder registryRecorder(RecordPlayerManager::instance());
        QSignalSpy relayed(RecordPlayerManager::instance(), &RecordPlayerManager::sendPlayStateChange);
        PlayModel *model = card.player()->model();
        std::thread library([model] { model->playStateChange(static_cast<win::PlayStatus>(1)); });
        library.join();
        QTRY_COMPARE(card.mask()->getState(), int(PlayMaskLoadingLive));
        QTRY_COMPARE(relayed.count(), 1);
        QCOMPARE(registryRecorder.offGuiThread("sendPlayStateChange"), 0);
        QCOMPARE(cardRecorder.violations(), 0);
    }

    // Drops: only this program's drags in the playback tree's form naming a known device.
    void drops() {
        QByteArray live;
        {
            QDataStream out(&live, QIODevice::WriteOnly);
            out << 1 << kDev << QPixmap(4, 4);
        }
        QByteArray trailing = playbackForm(kDev);
        trailing.append('\0');
        const struct {
            const char *name;
            QByteArray bytes;
            bool fromThisProcess;
            QString expected;
        } rows[] = {
            {"playback form", playbackForm(kDev), true, kDev},
            {"from another program", playbackForm(kDev), false, QString()},
            {"the live tree's form", live, true, QString()},
            {"trailing bytes", trailing, true, QString()},
            {"an unknown device", playbackForm("ZZ9"), true, QString()},
            {"an empty id", playbackForm(QString()), true, QString()},
            {"cut short", playbackForm(kDev).left(6), true, QString()},
        };
        for (const auto &row : rows) {
            std::unique_ptr<QMimeData> data(itemData(row.bytes));
            QVERIFY2(RecordPlayView::droppedDeviceId(data.get(), row.fromThisProcess) == row.expected, row.name);
        }
        QMimeData text;
        text.setText(kDev);
        QVERIFY(RecordPlayView::droppedDeviceId(&text, true).isEmpty());

        // Synthetic events carry no drag source, as a foreign program's drag does: refused at enter and at drop.
        RecordPlayView view;
        QSignalSpy dropped(&view, &RecordPlayView::sendDropsPlay);
        std::unique_ptr<QMimeData> data(itemData(playbackForm(kDev)));
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &enter);
        QVERIFY(!enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &drop);
        QVERIFY(!drop.isAccepted());
        QVERIFY(dropped.isEmpty());
    }
};

ORV_QTEST_MAIN(TestRecordPlayView)
#include "tst_recordplayview.moc"
