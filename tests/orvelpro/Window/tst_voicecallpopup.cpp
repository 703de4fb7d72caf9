// The voice-call popup over the SDK double: one card per calling device, newest on top; refusing by the ring
// timer and ending by the card's own button (the device is told each time, the card leaves while its own slot
// runs); one call taken at a time; mute and intercom states; and the main window opening it for call events.
#include <QLabel>
#include <QTranslator>

#include <nimbal_double_media.h>

#include "Dialog/MsgTipToast.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Player/VideoPlayer.h"
#include "Widget/BaseListWidget.h"
#include "Widget/IconButton.h"
#include "Widget/VoiceCallToolButton.h"
#include "Window/MainWindow.h"
#include "Window/VoiceCallItemWidget.h"
#include "Window/VoiceCallPopup.h"
#include "double_stack.h"
#include "orvtest.h"

namespace {
const char *kCallStatus = "NQ_SetAcceptDevCallStatus";

QStringList callStatuses() {
    QStringList out;
    for (const auto &e : nqd::calls(kCallStatus))
        out << QString::fromStdString(e.args.at(1) + " " + e.args.at(2));
    return out;
}

QStringList toastTexts() {
    QStringList out;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *t = qobject_cast<MsgTipToast *>(w)) out << t->text();
    return out;
}

QString rowKey(VoiceCallPopup &popup, int row) { return popup.listWidget()->item(row)->data(Qt::UserRole).toString(); }
}  // namespace

class TestVoiceCallPopup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(m_translator.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_translator);
    }
    void init() {
        orvtest::clearHome();
        nqd::reset();
        nqd::media::reset();
        nqd::clearDevices();
        stack::loadBasicAccount();
        nqd::media::setDevice("C1", 0x3060000, 1, 1);
        nqd::media::setDevice("C2", 0x3060001, 1, 1);
        GroupManager::release();
        DeviceManager::release();
        for (QWidget *w : QApplication::allWidgets())
            if (qobject_cast<MsgTipToast *>(w)) delete w;
    }

    void cardsAndRinging() {
        VoiceCallPopup popup;
        popup.addVoiceCall("C1");
        QVERIFY(popup.isVisible());
        popup.addVoiceCall("C2");
        popup.addVoiceCall("C1");  // a repeated call adds nothing
        QCOMPARE(popup.callCount(), 2);
        QCOMPARE(rowKey(popup, 0), QString("C2"));
        QCOMPARE(popup.height(), 2 * 278 + 4);
        VoiceCallItemWidget *card = popup.callItem("C1");
        QCOMPARE(card->nameLabel()->text(), DeviceManager::instance()->getDeviceName("C1"));
        QCOMPARE(card->nameLabel()->textFormat(), Qt::PlainText);
        QVERIFY(card->ringTimer()->isActive());
        QCOMPARE(card->ringTimer()->interval(), 15000);
        orvtest::shot(&popup, "two_calls");

        // Unanswered: refused at the device, the card goes (freed after its timer's emission), the popup hides
        // with the last one.
        QPointer<VoiceCallItemWidget> first = card;
        card->onTimeout();
        QCOMPARE(callStatuses(), QStringList{"\"C1\" 0"});
        QCOMPARE(popup.callCount(), 1);
        QVERIFY(!first.isNull());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
        popup.callItem("C2")->closeButton()->click();
        QCOMPARE(callStatuses(), (QStringList{"\"C1\" 0", "\"C2\" 0"}));
        QCOMPARE(popup.callCount(), 0);
        QVERIFY(!popup.isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void oneCallAtATime() {
        VoiceCallPopup popup;
        popup.resize(418, 600);
        popup.addVoiceCall("C1");
        popup.addVoiceCall("C2");
        popup.callItem("C1")->acceptButton()->click();
        QCOMPARE(popup.currentCall(), QString("C1"));
        VoiceCallItemWidget *active = popup.callItem("C1");
        QVERIFY(active->player());
        QVERIFY(!active->ringTimer()->isActive());
        QVERIFY(active->acceptButton()->isHidden());
        QVERIFY(!active->voiceButton()->isHidden());
        QVERIFY(!active->talkButton()->isHidden());
        QCOMPARE(callStatuses(), QStringList{"\"C1\" 1"});
        // Without a microphone the intercom shows closed; video and sound go on.
        if (toastTexts().contains(
                "Failed to open the intercom (please check if the microphone is plugged in correctly)"))
            QVERIFY(active->talkButton()->isChecked());
        QVERIFY(active->player()->isSoundOpen());

        // Mute twice: the sound and the tool tip come back.
        active->voiceButton()->click();
        QCOMPARE(active->voiceButton()->toolTip(), QString("Unmute"));
        active->voiceButton()->click();
        QCOMPARE(active->voiceButton()->toolTip(), QString("Mute"));
        QVERIFY(active->player()->isSoundOpen());

        // A second call taken meanwhile: a toast, and it stays without its timer.
        VoiceCallItemWidget *waiting = popup.callItem("C2");
        waiting->acceptButton()->click();
        QVERIFY(toastTexts().contains("Please end the current call first"));
        QCOMPARE(popup.currentCall(), QString("C1"));
        QVERIFY(!waiting->ringTimer()->isActive());
        QVERIFY(!waiting->player());
        orvtest::shot(&popup, "active_and_waiting");

        // Ending the active call frees the place for the other.
        active->closeButton()->click();
        QCOMPARE(popup.currentCall(), QString());
        QCOMPARE(callStatuses(), (QStringList{"\"C1\" 1", "\"C1\" 0"}));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        waiting->acceptButton()->click();
        QCOMPARE(popup.currentCall(), QString("C2"));
        QVERIFY(waiting->player());
        waiting->closeButton()->click();
        QVERIFY(!popup.isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void fromTheMainWindow() {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.isReady());
        window.onPopupTimeout();
        VoiceCallPopup *popup = window.voiceCallPopup();
        QVERIFY(popup);
        win::DeviceEventInfo e;
        e.eid = "x";
        e.createTime = "2026-12-17 09:30:00";
        e.eventId = 100000;
        window.onDeviceEventNotice("C1", e);
        QVERIFY(!popup->isVisible());
        e.eventId = 103401;
        window.onDeviceEventNotice("C1", e);
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->width(), 418);
        QCOMPARE(popup->pos(), QPoint(window.width() - popup->width() - 20, window.height() - popup->height() - 60));
        popup->callItem("C1")->closeButton()->click();
        QVERIFY(!popup->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    QTranslator m_translator;
};

ORV_QTEST_MAIN(TestVoiceCallPopup)
#include "tst_voicecallpopup.moc"
