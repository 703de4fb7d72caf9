// The preset and cruise panel over devices filled into the SDK double: the cards and the cruise card a PTZ record
// gives, what each click sends to the device (read from the double's journal), the toasts the answers become on
// the GUI thread, and late answers after the panel is gone.
#include <QAbstractButton>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtTest>

#include "../../Dialog/dialog_helpers.h"
#include "../../Manager/media_tasks.h"
#include "../DeviceTree/account_fixture.h"
#include "../kittest.h"
#include "Dialog/MsgTipToast.h"
#include "Info/DeviceInfo.h"
#include "Dialog/TipToastTool.h"
#include "GuiThreadRecorder.h"
#include "Manager/SdkManager.h"
#include "ModalDriver.h"
#include "Widget/BasicPushButton.h"
#include "Widget/ComboBox.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"
#include "Widget/LineEditFrame.h"
#include "Widget/PresetPoint/CruiseCardWidget.h"
#include "Widget/PresetPoint/CruiseEditPopup.h"
#include "Widget/PresetPoint/CruiseEditPresetCardWidget.h"
#include "Widget/PresetPoint/PresetCardWidget.h"
#include "Widget/PresetPoint/PresetPointWidget.h"
#include "Widget/SlidingButton.h"

#include <nimbal_double_policies.h>

namespace {
// Presets 1 "Door", 2 "Yard" (the watch point), 4 "Gate"; cruise 1 over 1 and 2, closed.
QString ptzRecord(const QString &presets = R"([{"ucUsed":1,"PresetId":1,"Name":"Door","PicID":"p1"},
        {"ucUsed":1,"PresetId":2,"Name":"Yard","PicID":"p2"},{"ucUsed":1,"PresetId":4,"Name":"Gate","PicID":"p4"}])",
                  const QString &cruises = R"([{"ucUsed":1,"CruiseID":1,"OpenFlag":0,
        "struPointList":[{"uiUsed":1,"PresetID":1},{"uiUsed":1,"PresetID":2}]}])",
                  int cruiseAbility = 1) {
    // The one-argument arg() fills %1 first; the two-argument form then fills %2 and %3 in a
    // single pass, so a percent sign and digit inside the preset text is not taken for a place
    // marker. The top-level PresetID is what makes preset 2 the watch point.
    return QString(R"({"SetPresetAbility":1,"CruiseAbility":%1,"PresetID":2,"struPresetList":%2,"struCruiseList":%3})")
        .arg(cruiseAbility)
        .arg(presets, cruises);
}

// Numbers the presets from 1 in list order, so {"a","b"} becomes ids 1 and 2. Each name is escaped
// by writing it as a one-element JSON array and cutting off the brackets: ["a"] loses its first
// and last character and leaves "a" with its quotes. An empty list gives [].
QString presetList(const QStringList &names) {
    QStringList items;
    for (int i = 0; i < names.size(); ++i)
        items << QString(R"({"ucUsed":1,"PresetId":%1,"Name":%2})")
                     .arg(i + 1)
                     .arg(QString::fromUtf8(QJsonDocument(QJsonArray{names[i]}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
    return "[" + items.join(",") + "]";
}

// Splices points and actions in as raw JSON, so both must already be arrays. The action list
// decides the linger time the card shows; with the default [] the card reads "None".
QString cruise(const QString &points, int open, const QString &actions = "[]") {
    return QString(R"([{"ucUsed":1,"CruiseID":1,"OpenFlag":%1,"struPointList":%2,"struActionList":%3}])")
        .arg(open)
        .arg(points, actions);
}

// The linger time travels as JSON inside a JSON string, so the inner object is escaped the same
// way as the names in presetList. The length field is one more than the inner text: {"DWell":"15"}
// has 14 characters and is sent as 15.
QString lingerActions(int seconds) {
    const QString out = QString("{\"DWell\":\"%1\"}").arg(seconds);
    return QString(R"([{"uiUsed":1,"AIIoTType":1032,"AIIoTID":0,"uiOutPutLen":%1,"OutPut":%2}])")
        .arg(out.size() + 1)
        .arg(QString::fromUtf8(QJsonDocument(QJsonArray{out}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
}

// One enabled cruise period over the whole of every day.
const char *kAllDay = R"([{"uiUsed":1,"OpenFlag":1,"Week":127,"StartTime":0,"EndTime":86399,"PolicyID":100600,
    "struActionList":[]}])";

// A failed QVERIFY2 here marks the test as failed but returns only from this helper, so the caller
// runs on. Filling the record does not redraw a panel that already exists; that takes
// sendDevicePtzConfigChange for the same device.
void setPtz(const QString &device, const QString &record) {
    std::string error;
    QVERIFY2(nqd::setPtzPresetInfo(device.toStdString(), record.toStdString(), &error), error.c_str());
}

// Plays the device's answer to a command. The id has to be the one the command was journalled
// with, or the panel cannot match the answer to its request. In these tests 0 is success, 1145
// means a cruise is running, and other codes count as failure.
void answerOnCommand(int id, int code) {
    nqd::fireOn("command", [&] { orvel::handlers::OnCommonAnswer(static_cast<uint32_t>(id), code); });
}

// The JSON record a journal entry carries as its argument.
QJsonObject recordArg(const std::string &function, int call = -1, size_t arg = 2) {
    const auto list = nqd::calls(function);
    if (list.empty()) return {};
    const auto &entry = call < 0 ? list.back() : list.at(size_t(call));
    return entry.args.size() > arg ? QJsonDocument::fromJson(QByteArray::fromStdString(entry.args[arg])).object()
                                   : QJsonObject();
}

// Collects the toasts still alive anywhere below the widget, in child order. Tests that compare
// the whole list therefore also prove that no extra toast appeared.
QStringList toasts(QWidget *over) {
    QStringList out;
    for (MsgTipToast *t : over->findChildren<MsgTipToast *>()) out << t->text();
    return out;
}

// Keeps the order of the points, since the order is the route the camera takes, and does not look
// at uiUsed.
QList<int> pathOf(const QJsonObject &cruiseRecord) {
    QList<int> out;
    for (const QJsonValue &p : cruiseRecord["struPointList"].toArray()) out << p.toObject()["PresetID"].toInt();
    return out;
}

// The PTZ panel stand-in the popups cover.
struct Host {
    // Owns the panel through Qt's parent-child link. A test may delete the panel early, because a
    // deleted child takes itself off its parent's list and is not deleted twice.
    QWidget widget;
    PresetPointWidget *panel;
    // The window is placed, shown and exposed before the device is set, so the cards are built
    // into a panel that has its real size. The position away from the origin lets a popup placed
    // in local instead of global coordinates show up as wrong.
    explicit Host(const QString &device) {
        widget.setObjectName("PtzOperationWidget");
        auto *layout = new QVBoxLayout(&widget);
        layout->setContentsMargins(0, 0, 0, 0);
        panel = new PresetPointWidget(&widget);
        layout->addWidget(panel);
        widget.resize(360, 560);
        widget.move(40, 20);
        widget.show();
        QTest::qWaitForWindowExposed(&widget);
        panel->setDeviceId(device);
        QApplication::processEvents();  // the grid's layout
    }
    // Looks a card up by the device's preset id, not by its place: in the default record id 4 is
    // the third card. Returns null for an id without a card, and most callers use the result
    // unchecked, so they must ask for ids in the record.
    PresetCardWidget *card(int presetId) const {
        for (PresetCardWidget *c : panel->presetCards())
            if (c->presetId() == presetId) return c;
        return nullptr;
    }
};
}  // namespace

// QtTest runs the private slots as tests, with init() before and cleanup() after each one and each
// data row. A slot ending in _data supplies the rows for the test of the same name.
class TestPresetPoint : public QObject {
    Q_OBJECT
private slots:
    // The expected toasts and labels are English, so the language is set before any panel is
    // built. The toast tool is created here on the GUI thread, ahead of the first answer.
    void initTestCase() {
        kittest::setLanguage("en");
        TipToastTool::instance();
    }
    // The order matters: the devices must exist before their PTZ records are filled, and
    // updateDevice() runs once the records are in place. The double is freshened last, so calls
    // made during this set-up do not count in a test. B belongs to the account, while N does not.
    void init() {
        fixture::loadAccount({{"B", "Cam B"}, {"N", "Theirs", 0, "O"}});
        setPtz("B", ptzRecord());
        setPtz("N", ptzRecord());
        for (DeviceInfo *d : DeviceManager::instance()->getDeviceList()) d->updateDevice();  // owners
        media::freshDouble();
    }
    // Runs after the test's Host has been destroyed, so no panel is left using the managers when
    // they are released. The next init() loads the account anew.
    void cleanup() {
        DeviceManager::release();
        GroupManager::release();
    }

    void panelOfTheRecord() {
        Host host("B");
        PresetPointWidget *panel = host.panel;
        QCOMPARE(panel->presetCards().size(), 3);
        QVERIFY(panel->addCard());
        // Two columns in list order, the add card after the last preset.
        QCOMPARE(host.card(1)->y(), host.card(2)->y());
        // With ids 1, 2 and 4 the first row holds Door and Yard, and the second holds Gate and the
        // add card. Gate therefore shares Door's x and the add card shares Gate's y.
        QCOMPARE(host.card(4)->x(), host.card(1)->x());
        QVERIFY(host.card(4)->y() > host.card(1)->y());
        QCOMPARE(panel->addCard()->y(), host.card(4)->y());
        QCOMPARE(host.card(1)->nameLabel()->text(), QString("Door"));
        // Preset 2 is marked as the watch point twice, by the name's colour and by the checked
        // icon; preset 1 is tested for the absence of both.
        QVERIFY(host.card(2)->nameLabel()->styleSheet().contains("#2478FA"));
        QVERIFY(kittest::iconIs(host.card(2)->watchButton()->normalIcon(), "btn_preset_guard_checked"));
        QVERIFY(!host.card(1)->nameLabel()->styleSheet().contains("#2478FA"));
        QVERIFY(kittest::iconIs(host.card(1)->watchButton()->normalIcon(), "btn_preset_guard"));
        QVERIFY(!host.card(1)->editButton()->isHidden());
        QVERIFY(!host.card(1)->deleteButton()->isHidden());
        QVERIFY(!panel->clearButton()->isHidden());
        CruiseCardWidget *cruiseCard = panel->cruiseCard();
        QVERIFY(!cruiseCard->isHidden());
        QVERIFY(!cruiseCard->editButton()->isHidden());
        QCOMPARE(cruiseCard->pathLabel()->text(), QString("Door->Yard"));
        // The default cruise has no action list, which reads as "None". A device with no cruise at
        // all shows "15S" instead, as a row of panelTable pins down.
        QCOMPARE(cruiseCard->lingerLabel()->text(), QString("None"));
        QVERIFY(!cruiseCard->openSwitch()->isChecked());
        QVERIFY(!panel->isCruiseInProgress());
        kittest::shot(&host.widget, "panel");
    }

    void picturesArriveInTheCards() {
        QTemporaryDir dir;
        Host host("B");
        // Asked once each, the placeholder shown meanwhile, also when the panel shows again.
        QVERIFY(!host.card(1)->pictureLabel()->isIconNull());
        // Hiding and showing happens before any picture has arrived, the moment when a second
        // round of requests would be most likely. Three calls for three presets shows that pending
        // requests are not repeated.
        host.widget.hide();
        host.widget.show();
        const auto asked = nqd::calls("NQ_DownOneCloudPtzJpgFile");
        QCOMPARE(asked.size(), size_t(3));
        const QMap<QString, QColor> colours{{"p1", QColor(200, 40, 40)}, {"p2", QColor(40, 200, 40)},
                                            {"p4", QColor(40, 40, 200)}};
        // Each request is matched to its picture by the id in its arguments, so the test does not
        // depend on the order in which the cards ask. Argument 0 is the request id the finished
        // download is reported under.
        for (const nqd::Entry &e : asked) {
            const QString args = QString::fromStdString(e.args.size() > 2 ? e.args[1] + "," + e.args[2] : "");
            QVERIFY2(args.contains("B"), qPrintable(args));
            QString picture;
            for (const QString &id : colours.keys())
                if (args.contains(id)) picture = id;
            QVERIFY2(!picture.isEmpty(), qPrintable(args));
            const QString path = dir.filePath(picture + ".bin");
            orvtest::writeFile(path, media::group({media::jpeg(colours[picture], 64, 48)}));
            nqd::downloads::fireFile(uint32_t(std::stoul(e.args.at(0))), path.toUtf8().constData(), 0, "cloud");
        }
        media::settle();
        for (const auto &[presetId, picture] : {std::pair<int, QString>{1, "p1"}, {2, "p2"}, {4, "p4"}}) {
            const QImage shown = host.card(presetId)->pictureLabel()->iconPixmap().toImage();
            QVERIFY2(!shown.isNull(), qPrintable(picture));
            // JPEG is lossy, so the colour is compared with a tolerance of 12, and at the centre,
            // away from scaled edges. A distinct colour per picture shows that each one reached
            // its own card.
            QVERIFY2(kittest::near(shown.pixelColor(shown.width() / 2, shown.height() / 2), colours[picture], 12),
                     qPrintable(picture));
        }
        kittest::shot(&host.widget, "panel_pictures");
    }

    void notTheOwner() {
        Host host("N");
        PresetPointWidget *panel = host.panel;
        QVERIFY(!panel->isOwner());
        QCOMPARE(panel->presetCards().size(), 3);
        QVERIFY(!panel->addCard());
        QVERIFY(panel->clearButton()->isHidden());
        QVERIFY(panel->cruiseCard()->editButton()->isHidden());
        for (PresetCardWidget *c : panel->presetCards()) {
            QVERIFY(c->editButton()->isHidden());
            QVERIFY(c->deleteButton()->isHidden());
        }
        // Building the panel makes calls of its own, such as the picture requests, so the journal
        // is emptied first. What it holds afterwards can only come from the clicks.
        nqd::reset();
        // Both branches of the watch button are tried: card 1 would open the time popup and card
        // 2, the watch point, would ask before removing it. For someone else's device neither may
        // open a window or send a command.
        host.card(1)->watchButton()->click();
        host.card(2)->watchButton()->click();
        QVERIFY(!orvtest::activeModal());
        QVERIFY(nqd::journal().empty());
        kittest::shot(&host.widget, "not_owner");
    }

    // The first two columns are the input and the rest is what the panel should show. Where the
    // cruise card is hidden, path, pathTip, linger and open are not read. An empty pathTip means
    // the tool tip is left unchecked.
    void panelTable_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("timers");
        QTest::addColumn<int>("cards");
        QTest::addColumn<bool>("addCard");
        QTest::addColumn<bool>("cruiseCard");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("pathTip");
        QTest::addColumn<QString>("linger");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("inProgress");
        const QString six = presetList({"a", "b", "c", "d", "e", "f"});
        const QString four = presetList({"A", "B", "C", "D"});
        const QString points12 = R"([{"uiUsed":1,"PresetID":1},{"uiUsed":1,"PresetID":2}])";
        const QString points1234 = R"([{"uiUsed":1,"PresetID":1},{"uiUsed":1,"PresetID":2},
                                       {"uiUsed":1,"PresetID":3},{"uiUsed":1,"PresetID":4}])";
        // Six presets is the limit: the add card goes away here, while the rows with fewer presets
        // keep it.
        QTest::newRow("six presets, no add card")
            << ptzRecord(six, cruise(points12, 0)) << "[]" << 6 << false << true << "a->b" << "" << "None" << false
            << false;
        // A path of more than two names is cut to the first and last with an ellipsis between, and
        // the full path moves to the tool tip. Two names are shown whole.
        QTest::newRow("four names shortened, linger 15S")
            << ptzRecord(four, cruise(points1234, 0, lingerActions(15))) << "[]" << 4 << true << true
            << QString::fromUtf8("A->…->D") << "A->B->C->D" << "15S" << false << false;
        // Preset 9 is not among ids 1 to 4, so the path reads "None" and the switch is off
        // although OpenFlag is 1. The period still counts as in progress, so card clicks are held
        // back.
        QTest::newRow("path of no existing preset")
            << ptzRecord(four, cruise(R"([{"uiUsed":1,"PresetID":9}])", 1)) << kAllDay << 4 << true << true << "None"
            << "" << "None" << false << true;
        // OpenFlag alone does not turn the switch on; there must be an enabled period as well. The
        // next row adds one and the switch goes on.
        QTest::newRow("open without an enabled period")
            << ptzRecord(four, cruise(points12, 1)) << "[]" << 4 << true << true << "A->B" << "" << "None" << false
            << false;
        QTest::newRow("a period covering now")
            << ptzRecord(four, cruise(points12, 1)) << kAllDay << 4 << true << true << "A->B" << "" << "None" << true
            << true;
        // Monday is bit 0 of the week mask: every day but today.
        const int notToday = 127 & ~(1 << (QDate::currentDate().dayOfWeek() - 1));
        // On a Wednesday dayOfWeek() is 3, so bit 2 is cleared and 127 becomes 123. The switch
        // stays on, because a period exists, but nothing is in progress today. The replacement is
        // sound only while "127" occurs once in kAllDay.
        QTest::newRow("a period on other weekdays")
            << ptzRecord(four, cruise(points12, 1)) << QString(kAllDay).replace("127", QString::number(notToday)) << 4
            << true << true << "A->B" << "" << "None" << true << false;
        // CruiseAbility 0 outweighs an open cruise with an all-day period: the card is hidden and
        // no cruise counts as running, so a card click still turns the camera.
        QTest::newRow("no cruise support") << ptzRecord(four, cruise(points12, 1), 0) << kAllDay << 4 << true << false
                                           << "" << "" << "" << false << false;
        QTest::newRow("no presets") << ptzRecord("[]", cruise(points12, 1)) << kAllDay << 0 << true << false << ""
                                    << "" << "" << false << false;
        QTest::newRow("no cruise: the default") << ptzRecord(four, "[]") << "[]" << 4 << true << true << "None" << ""
                                                << "15S" << false << false;
        // Three names are already enough for the ellipsis. The tags must come through as typed in
        // both the label and the tool tip.
        QTest::newRow("names are plain text")
            << ptzRecord(presetList({"<b>a</b>", "b", "<i>c</i>"}),
                         cruise(R"([{"uiUsed":1,"PresetID":1},{"uiUsed":1,"PresetID":2},{"uiUsed":1,"PresetID":3}])", 0))
            << "[]" << 3 << true << true << QString::fromUtf8("<b>a</b>->…-><i>c</i>")
            << "<b>a</b>->b-><i>c</i>" << "None" << false << false;
    }
    void panelTable() {
        QFETCH(QString, record);
        QFETCH(QString, timers);
        QFETCH(int, cards);
        QFETCH(bool, addCard);
        QFETCH(bool, cruiseCard);
        QFETCH(QString, path);
        QFETCH(QString, pathTip);
        QFETCH(QString, linger);
        QFETCH(bool, open);
        QFETCH(bool, inProgress);
        // Record and periods go in before the Host is built, because the panel reads them when its
        // device is set.
        setPtz("B", record);
        std::string error;
        QVERIFY2(nqd::setTimerPolicies("B", timers.toStdString(), &error), error.c_str());
        Host host("B");
        PresetPointWidget *panel = host.panel;
        QCOMPARE(panel->presetCards().size(), cards);
        QCOMPARE(panel->addCard() != nullptr, addCard);
        QCOMPARE(!panel->cruiseCard()->isHidden(), cruiseCard);
        QCOMPARE(panel->isCruiseInProgress(), inProgress);
        for (PresetCardWidget *c : panel->presetCards()) QCOMPARE(c->nameLabel()->textFormat(), Qt::PlainText);
        if (cruiseCard) {
            QCOMPARE(panel->cruiseCard()->pathLabel()->text(), path);
            QCOMPARE(panel->cruiseCard()->pathLabel()->textFormat(), Qt::PlainText);
            // The tool tip reads as its names, whatever markup they hold.
            QTextDocument tip;
            tip.setHtml(panel->cruiseCard()->pathLabel()->toolTip());
            // Unescaped names would lose their tags in setHtml() and "<b>a</b>" would come back as
            // "a", so comparing the plain text shows whether they were escaped.
            QCOMPARE(pathTip.isEmpty() ? QString() : tip.toPlainText(), pathTip);
            QCOMPARE(panel->cruiseCard()->lingerLabel()->text(), linger);
            QCOMPARE(panel->cruiseCard()->openSwitch()->isChecked(), open);
        }
        // While a period covers now, a card click only says so.
        if (cards > 0) {
            // The journal is emptied so that the count covers this one click: one turn command
            // when no cruise is in progress, none when one is. The row without presets has no card
            // to click and skips this.
            nqd::reset();
            panel->presetCards().first()->click();
            QCOMPARE(nqd::calls("NQ_TurnPeerPtzToPresetPoint").size(), inProgress ? size_t(0) : size_t(1));
            QCOMPARE(dialogtest::lastToast(panel),
                     inProgress ? QString("Intelligent patrol in progress. Please continue after the patrol ends or is "
                                          "disabled.")
                                : QString::fromUtf8("Turning to the waypoint…"));
        }
    }

    void addButtonIgnoredAtSix() {
        setPtz("B", ptzRecord(presetList({"a", "b", "c", "d", "e"})));
        Host host("B");
        QSignalSpy asked(host.panel, &PresetPointWidget::sendAddPresetPoint);
        auto *add = host.panel->addCard()->findChild<QAbstractButton *>("presetAddBtn");
        add->click();
        QCOMPARE(asked.size(), 1);
        // The device meanwhile has six: the same button asks nothing.
        setPtz("B", ptzRecord(presetList({"a", "b", "c", "d", "e", "f"})));
        // No change signal was sent, so the old add card is still on screen. The count must
        // therefore be taken from the device at the moment of the click, not from the cards.
        add->click();
        QCOMPARE(asked.size(), 1);
    }

    // Success adds nothing to the "Turning" toast, 1145 has a message of its own, and 5 serves as
    // an example of the other codes, which share a general failure text.
    void turningToAPreset_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("toast");
        QTest::newRow("done") << 0 << "";
        QTest::newRow("cruise running") << 1145
                                        << "Intelligent patrol in progress. Please continue after the patrol ends or is "
                                           "disabled.";
        QTest::newRow("refused") << 5 << "Operation Failed";
    }
    void turningToAPreset() {
        QFETCH(int, code);
        QFETCH(QString, toast);
        Host host("B");
        GuiThreadRecorder recorder(host.panel);
        host.card(4)->click();
        // The card is highlighted at the click, before the device has answered.
        QVERIFY(host.card(4)->isHighlighted());
        QCOMPARE(stack::calls("NQ_TurnPeerPtzToPresetPoint").size(), 1);
        QVERIFY(stack::calls("NQ_TurnPeerPtzToPresetPoint").first().endsWith(",\"B\",4)"));
        QCOMPARE(toasts(host.panel), QStringList{QString::fromUtf8("Turning to the waypoint…")});
        answerOnCommand(stack::requestId("NQ_TurnPeerPtzToPresetPoint"), code);
        // A fixed wait, because on success nothing is meant to change and a QTRY comparison would
        // pass at once, before an unwanted toast had time to appear.
        QTest::qWait(50);
        QStringList expected{QString::fromUtf8("Turning to the waypoint…")};
        if (!toast.isEmpty()) expected << toast;
        QCOMPARE(toasts(host.panel), expected);
        for (MsgTipToast *t : host.panel->findChildren<MsgTipToast *>()) QCOMPARE(t->thread(), qApp->thread());
        QCOMPARE(recorder.violations(), 0);
    }

    void deletingAPreset() {
        Host host("B");
        // Declined: nothing goes out.
        orvtest::clickInModal("cancelBtn");
        host.card(1)->deleteButton()->click();
        QVERIFY(nqd::calls("NQ_DeletePeerPtzPresetPoint").empty());
        orvtest::clickInModal("okBtn");
        host.card(1)->deleteButton()->click();
        QCOMPARE(stack::calls("NQ_DeletePeerPtzPresetPoint").size(), 1);
        QVERIFY(stack::calls("NQ_DeletePeerPtzPresetPoint").first().endsWith(",\"B\",1)"));
        answerOnCommand(stack::requestId("NQ_DeletePeerPtzPresetPoint"), 0);
        QTRY_COMPARE(dialogtest::lastToast(host.panel), QString("Removed Successfully"));
        orvtest::clickInModal("okBtn");
        // The second delete has a request of its own, so requestId() has to yield the latest
        // call's id. Answering the first id again would leave this request open.
        host.card(2)->deleteButton()->click();
        answerOnCommand(stack::requestId("NQ_DeletePeerPtzPresetPoint"), 3);
        QTRY_COMPARE(dialogtest::lastToast(host.panel), QString("Remove Failed"));
    }

    void clearingAll() {
        Host host("B");
        orvtest::clickInModal("okBtn");
        host.panel->clearButton()->click();
        // One confirmation covers the whole list, and the deletes go out one per preset in list
        // order with the device's ids 1, 2 and 4.
        const QStringList deletes = stack::calls("NQ_DeletePeerPtzPresetPoint");
        QCOMPARE(deletes.size(), 3);
        QVERIFY(deletes[0].endsWith(",\"B\",1)"));
        QVERIFY(deletes[1].endsWith(",\"B\",2)"));
        QVERIFY(deletes[2].endsWith(",\"B\",4)"));
        // Each delete is answered under its own id, taken from argument 0. Unlike a single delete,
        // clearing reports no success toast; the wait gives one the time to show up.
        for (const auto &e : nqd::calls("NQ_DeletePeerPtzPresetPoint")) answerOnCommand(std::stoi(e.args[0]), 0);
        QTest::qWait(50);
        QVERIFY(toasts(host.panel).isEmpty());
    }

    void renamingInThePopup() {
        Host host("B");
        QRect popupGeometry;
        QString shownName;
        // The popup exists only while the click runs, so its geometry and text are copied out here
        // and compared once the click has returned.
        orvtest::onModal([&](QWidget *popup) {
            popupGeometry = popup->geometry();
            auto *edit = popup->findChild<LineEditFrame *>("presetNameEdit");
            shownName = edit->getText();
            kittest::shot(popup, "name_popup");
            // The blanks around the name must be trimmed, as the command below is expected to
            // carry "Gar".
            edit->getLineEdit()->setText("  Gar  ");
            popup->findChild<QAbstractButton *>("confirmBtn")->click();
        });
        host.card(4)->editButton()->click();
        QCOMPARE(shownName, QString("Gate"));
        // The popup reaches four pixels past the host on each side: a 360 by 560 host gives a
        // popup of 368 by 568, shifted by four up and left.
        QCOMPARE(popupGeometry, QRect(host.widget.mapToGlobal(QPoint(0, 0)), host.widget.size()).adjusted(-4, -4, 4, 4));
        const QStringList names = stack::calls("NQ_SetPeerPtzPresetPointName");
        QCOMPARE(names.size(), 1);
        QVERIFY2(names.first().contains(",\"B\",4,\"Gar\""), qPrintable(names.first()));
        answerOnCommand(stack::requestId("NQ_SetPeerPtzPresetPointName"), 0);
        QTRY_COMPARE(dialogtest::lastToast(host.panel), QString("Saved Successfully"));
        // Cancelled: nothing more goes out.
        orvtest::clickInModal("cancelBtn");
        host.card(4)->editButton()->click();
        QCOMPARE(stack::calls("NQ_SetPeerPtzPresetPointName").size(), 1);
    }

    void watchPoint() {
        Host host("B");
        QString preset;
        orvtest::onModal([&](QWidget *popup) {
            auto *box = popup->findChild<QComboBox *>("watchTimeBox");
            preset = box->currentText();
            kittest::shot(popup, "watch_popup");
            // Index and text are only the popup's view; what goes to the device is the plain
            // number, so "40s" must arrive as 40.
            box->setCurrentIndex(box->findText("40s"));
            popup->findChild<QAbstractButton *>("confirmBtn")->click();
        });
        host.card(1)->watchButton()->click();
        QCOMPARE(preset, QString("30s"));
        QCOMPARE(stack::calls("NQ_SetPeerPtzWatchPoint").size(), 1);
        QVERIFY(stack::calls("NQ_SetPeerPtzWatchPoint").first().endsWith(",\"B\",1,40)"));
        answerOnCommand(stack::requestId("NQ_SetPeerPtzWatchPoint"), 2);
        QTRY_COMPARE(dialogtest::lastToast(host.panel), QString("Save Failed"));
        // The watch point itself: removing it is confirmed first.
        orvtest::clickInModal("okBtn");
        // Preset 2 is still the watch point, since the attempt to move it to preset 1 was answered
        // with a failure and the record never changed.
        host.card(2)->watchButton()->click();
        QCOMPARE(stack::calls("NQ_DeletePeerPtzWatchPoint").size(), 1);
        answerOnCommand(stack::requestId("NQ_DeletePeerPtzWatchPoint"), 0);
        QTRY_COMPARE(dialogtest::lastToast(host.panel), QString("Removed Successfully"));
    }

    void switchingTheCruiseOn() {
        Host host("B");
        QTest::mouseClick(host.panel->cruiseCard()->openSwitch(), Qt::LeftButton);
        QVERIFY(host.panel->cruiseCard()->openSwitch()->isChecked());
        // Switching on sends two things, a timer policy that starts and stops the cruise and the
        // cruise itself with OpenFlag 1. The policy uses the same PolicyID as kAllDay.
        const QJsonObject timer = recordArg("NQ_SetTimerPolicy");
        QCOMPARE(timer["PolicyID"].toInt(), 100600);
        QCOMPARE(timer["Week"].toInt(), 127);
        QCOMPARE(timer["OpenFlag"].toInt(), 1);
        // Set when the test runs under a known clock; the exact times can then be compared. From
        // 71999 (19:59:59) four hours, or 14400 seconds, end exactly at 86399, the last second of
        // the day.
        const QString clock = qEnvironmentVariable("ORV_EXPECT_CLOCK");
        if (!clock.isEmpty()) {
            QCOMPARE(QTime::currentTime().toString("hh:mm:ss"), clock);
            QCOMPARE(timer["StartTime"].toInt(), 71999);
            QCOMPARE(timer["EndTime"].toInt(), 86399);
        } else {
            // With a free clock only the rule is checked: four hours, cut at the end of the day. A
            // start at 36000 (10:00) must end at 50400, and one at 79200 (22:00) at 86399.
            QVERIFY(timer["EndTime"].toInt() - timer["StartTime"].toInt() == 14400 ||
                    timer["EndTime"].toInt() == 86399);
        }
        const QJsonArray actions = timer["struActionList"].toArray();
        QCOMPARE(actions.size(), 1);
        // OutPut is a JSON text within the record. It is parsed before comparing, so the order of
        // its keys does not matter, but its values must be strings, not numbers.
        QCOMPARE(QJsonDocument::fromJson(actions[0].toObject()["OutPut"].toString().toUtf8()).object(),
                 (QJsonObject{{"CtrlType", "2"}, {"CruiseId", "1"}, {"DelayTime", "600"}}));
        QCOMPARE(nqd::calls("NQ_AddPeerPtzCruise").size(), size_t(1));
        const QJsonObject sent = recordArg("NQ_AddPeerPtzCruise");
        QCOMPARE(sent["OpenFlag"].toInt(), 1);
        QCOMPARE(pathOf(sent), (QList<int>{1, 2}));
        // No answer: the time-out, then the failure.
        QTRY_COMPARE_WITH_TIMEOUT(toasts(host.panel), (QStringList{"Response Timeout", "Save Failed"}), 7000);
    }

    void editingTheCruise() {
        Host host("B");
        QList<int> opened;
        QList<int> badges;
        orvtest::onModal([&](QWidget *w) {
            auto *popup = qobject_cast<CruiseEditPopup *>(w);
            QVERIFY(popup);
            for (int id : popup->getSelectedPresetIds()) opened << id;
            auto card = [popup](int id) {
                for (CruiseEditPresetCardWidget *c : popup->cards())
                    if (c->getPresetId() == id) return c;
                // The cast gives both returns the same pointer type, which the lambda's deduced
                // return type requires.
                return static_cast<CruiseEditPresetCardWidget *>(nullptr);
            };
            // The badges are read in card order before any click: presets 1 and 2 are first and
            // second on the path, and preset 4 has 0 because it is not on it.
            for (CruiseEditPresetCardWidget *c : popup->cards()) badges << c->order();
            // A click toggles a preset and a newly chosen one goes to the end. From 1,2 the clicks
            // give 2, then an empty path, then 2, then 2,1 and finally 2,1,4, which is the order
            // sent.
            card(1)->click();
            card(2)->click();
            card(2)->click();
            card(1)->click();
            card(4)->click();
            popup->lingerBox()->setCurrentIndex(popup->lingerBox()->findText("45S"));
            kittest::shot(popup, "cruise_popup");
            popup->findChild<QAbstractButton *>("confirmBtn")->click();
        });
        host.panel->cruiseCard()->editButton()->click();
        QCOMPARE(opened, (QList<int>{1, 2}));
        QCOMPARE(badges, (QList<int>{1, 2, 0}));
        QCOMPARE(nqd::calls("NQ_AddPeerPtzCruise").size(), size_t(1));
        const QJsonObject sent = recordArg("NQ_AddPeerPtzCruise");
        QCOMPARE(pathOf(sent), (QList<int>{2, 1, 4}));
        const QJsonArray actions = sent["struActionList"].toArray();
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions[0].toObject()["AIIoTType"].toInt(), 1032);
        QCOMPARE(actions[0].toObject()["OutPut"].toString(), QString("{\"DWell\":\"45\"}"));
        answerOnCommand(stack::requestId("NQ_AddPeerPtzCruise"), 0);
        QTRY_COMPARE(dialogtest::lastToast(host.panel), QString("Saved Successfully"));
    }

    void configChangeRefreshes() {
        Host host("B");
        setPtz("B", ptzRecord(presetList({"a"})));
        // The record of B has already changed, yet a signal for N leaves the three cards alone.
        // The signal for B rebuilds them before emit returns, so no waiting is needed.
        emit SdkManager::instance()->sendDevicePtzConfigChange("N");
        QCOMPARE(host.panel->presetCards().size(), 3);
        emit SdkManager::instance()->sendDevicePtzConfigChange("B");
        QCOMPARE(host.panel->presetCards().size(), 1);
        // An empty id detaches the panel from its device: the cards go and ownership is dropped.
        host.panel->setDeviceId("");
        QCOMPARE(host.panel->presetCards().size(), 0);
        QVERIFY(!host.panel->isOwner());
    }

    // A configuration change while a card's popup or question runs rebuilds the cards only once the click is over.
    void configChangeDuringAPopup() {
        Host host("B");
        // The guarded pointer turns null when the card is destroyed, so the test can tell exactly
        // when the rebuild takes place.
        QPointer<PresetCardWidget> gate = host.card(4);
        orvtest::onModal([&](QWidget *popup) {
            setPtz("B", ptzRecord(presetList({"a", "b"})));
            emit SdkManager::instance()->sendDevicePtzConfigChange("B");
            // The card's click handler is still on the stack below the popup. Destroying the card
            // now would let the handler go on with a dead object, so the card must outlive the
            // signal.
            QVERIFY(gate);
            popup->findChild<LineEditFrame *>("presetNameEdit")->getLineEdit()->setText("Gar");
            popup->findChild<QAbstractButton *>("confirmBtn")->click();
        });
        gate->editButton()->click();
        QVERIFY(gate);
        QCOMPARE(stack::calls("NQ_SetPeerPtzPresetPointName").size(), 1);
        // The postponed rebuild comes from the event loop, hence the waiting comparison. Only then
        // are there two cards, and the old card for preset 4 is gone.
        QTRY_COMPARE(host.panel->presetCards().size(), 2);
        QVERIFY(!gate);

        orvtest::onModal([&](QWidget *box) {
            emit SdkManager::instance()->sendDevicePtzConfigChange("B");
            box->findChild<QAbstractButton *>("okBtn")->click();
        });
        // The same holds for the yes-or-no question. The record has not changed since, so there
        // are two cards before and after; what counts is that the delete goes out once after the
        // signal arrived mid-question.
        host.card(1)->deleteButton()->click();
        QCOMPARE(stack::calls("NQ_DeletePeerPtzPresetPoint").size(), 1);
        QTRY_COMPARE(host.panel->presetCards().size(), 2);
    }

    void lateAnswers() {
        // An answer after the panel is gone is dropped.
        {
            Host host("B");
            host.card(4)->click();
            const int id = stack::requestId("NQ_TurnPeerPtzToPresetPoint");
            // From here host.panel dangles, so only host.widget is used. The id was read
            // beforehand and the answer arrives for a panel that no longer exists.
            delete host.panel;
            answerOnCommand(id, 1145);
            QTest::qWait(50);
            QVERIFY(host.widget.findChildren<MsgTipToast *>().isEmpty());
        }
        // One handled while the panel lives but shown after it went: its toast is dropped too.
        {
            Host host("B");
            host.card(4)->click();
            const int id = stack::requestId("NQ_TurnPeerPtzToPresetPoint");
            answerOnCommand(id, 1145);
            // No events are processed between the answer and the delete, so a toast queued by the
            // answer is still waiting when the panel goes.
            delete host.panel;
            QTest::qWait(50);
            // The search covers the whole application, because a toast outliving its panel could
            // not be found below the panel any more.
            for (QWidget *w : QApplication::allWidgets())
                if (auto *t = qobject_cast<MsgTipToast *>(w))
                    QVERIFY(!t->text().startsWith("Intelligent patrol"));
        }
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output is included after it; without
// it the test's meta-object would not link.
ORV_QTEST_MAIN(TestPresetPoint)
#include "tst_presetpoint.moc"
