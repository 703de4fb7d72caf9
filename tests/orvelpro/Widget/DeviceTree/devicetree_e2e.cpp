// The device tree and the preset panel end to end: signed in through the sign-in window over the real libraries
// against the fake cloud, cameras A and B as fake devices on loopback addresses answering device commands, recorder
// R1 as a fake recorder. The tree is built as the live page builds it and driven by QTest events on its real rows;
// what reached the devices is read from their logs with jq. The cases run in order on one signed-in process.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QMenu>
#include <QSignalSpy>
#include <QTranslator>
#include <QVBoxLayout>

#include <memory>

#include "Dialog/TipToastTool.h"
#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/SdkManager.h"
#include "ModalDriver.h"
#include "Widget/BasicLabel.h"
#include "Widget/ComboBox.h"
#include "Widget/DeviceTree/DeviceTreeWidget.h"
#include "Widget/DeviceTree/TopLevelItemWidget.h"
#include "Widget/DeviceTree/TreeReviewDeviceItemWidget.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"
#include "Widget/LineEditFrame.h"
#include "Widget/MenuWidget.h"
#include "Widget/PresetPoint/CruiseCardWidget.h"
#include "Widget/PresetPoint/CruiseEditPopup.h"
#include "Widget/PresetPoint/CruiseEditPresetCardWidget.h"
#include "Widget/PresetPoint/PresetCardWidget.h"
#include "Widget/PresetPoint/PresetPointWidget.h"
#include "Widget/SlidingButton.h"
#include "Window/MainObject.h"
#include "orvtest.h"
#include "real_stack.h"

namespace {
const QString kToken = QStringLiteral("TokTreeE2E-0123456789abcdefghij");
// Device ids of 16 characters or more: a device's first key is its id's first 16.
const QString kA = QStringLiteral("TREEE2E000000000A");
const QString kB = QStringLiteral("TREEE2E000000000B");
const QString kO = QStringLiteral("TREEE2E000000000O");
const QString kS = QStringLiteral("TREEE2E000000000S");
const QString kR1 = QStringLiteral("TREEE2E00000000R1");
const int kDefault = GroupManager::getDefaultGroupId();

using realstack::jq;

QString peerFolder(const QString &did) { return QDir::homePath() + "/peers/" + did; }

// B's pan-tilt record as the device reports it: presets 1 "Door", 2 "Yard", 4 "Gate", the watch point 2 after 30 s,
// cruise 1 over 1 and 2, closed.
QJsonObject presetSetting() {
    auto preset = [](int id, const char *name) {
        return QJsonObject{{"PresetId", id},
                           {"Name", name},
                           {"PicID", QString("pic%1").arg(id)},
                           {"Point", QJsonObject{{"X", 0}, {"Y", 0}, {"Z", 1.0}, {"FocalLen", 1.0}}}};
    };
    return QJsonObject{
        {"Sign", "1"},
        {"SetPresetAbility", 1},
        {"CruiseAbility", 1},
        {"PreSets", QJsonArray{preset(1, "Door"), preset(2, "Yard"), preset(4, "Gate")}},
        {"Cruises", QJsonArray{QJsonObject{{"CruiseID", 1},
                                           {"OpenFlag", 0},
                                           {"PresetPoints", QJsonArray{QJsonObject{{"PresetID", 1}},
                                                                       QJsonObject{{"PresetID", 2}}}}}}},
        {"WatchPoint", QJsonObject{{"PresetID", 2}, {"WatchTime", 30}}}};
}

// A mains-powered camera of a known type: commands go to it over its own link, not through the cloud.
QJsonObject camera(const QString &name, const QJsonObject &more = {}) {
    QJsonObject device{{"Device", QJsonObject{{"DevName", name}, {"DevType", 1}, {"AwakeAbility", 0}}},
                       {"Camera", QJsonObject{{"StreamCount", 1}}}};
    for (auto it = more.begin(); it != more.end(); ++it) device[it.key()] = it.value();
    return device;
}

// A fake camera on its own loopback address answering device commands as its script says.
class Camera {
public:
    bool start(const QString &did, const QString &host, const QJsonArray &commands = {}) {
        m_folder = peerFolder(did);
        QDir().mkpath(m_folder);
        QFile::remove(log());
        const QString script = m_folder + "/commands.json";
        orvtest::writeFile(script, QJsonDocument(commands).toJson());
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start("python3", {orvtest::sourcePath("tests/peers/fake_device.py"), "--host", host, "--did", did,
                                    "--gid", "g1", "--token", kToken, "--log", log(), "--deadline", "280",
                                    "--commands", script});
        return m_process.waitForStarted(5000);
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(2000);
    }
    ~Camera() { stop(); }
    QString log() const { return m_folder + "/log.jsonl"; }
    // The program linked to the device (the device answered its link request).
    bool linked() const {
        for (int i = 0; i < 300; ++i) {
            if (!jq("select(.sent==\"3115\")", log()).isEmpty()) return true;
            QTest::qWait(50);
        }
        return false;
    }
    // The BODYs of the commands of one METHOD the device received, compact JSON a line.
    QStringList bodies(const QString &method) const {
        const QString out = jq(QString("select(.recv==\"%1\")|.message.BODY").arg(method), log());
        return out.isEmpty() ? QStringList() : out.split('\n');
    }

private:
    QProcess m_process;
    QString m_folder;
};

QStringList childNames(DeviceTreeWidget *tree, QTreeWidgetItem *item) {
    QStringList names;
    for (int i = 0; item && i < item->childCount(); ++i) {
        const QString id = item->child(i)->data(0, Qt::UserRole).toString();
        TreeDeviceItemWidget *row = tree->deviceWidget(id);
        names << (row ? row->nameLabel()->text() : id);
    }
    return names;
}

QString countText(DeviceTreeWidget *tree, int groupId) {
    auto *top = qobject_cast<TopLevelItemWidget *>(tree->groupWidget(groupId));
    return top ? top->countLabel()->text() : QString();
}

// The group each device of the device file is stored in.
QString storedGroup(const QString &did) {
    return jq(QString(".DeviceIdList[]|select(.DeviceId==\"%1\")|.GroupId").arg(did),
              ConfigManager::instance()->getDeviceDataFile(), true);
}

QAction *actionWithData(QMenu *menu, int data) {
    for (QAction *a : menu->actions())
        if (a->data().toInt() == data) return a;
    return nullptr;
}

// The PTZ panel's stand-in host the popups cover.
struct Host {
    QWidget widget;
    PresetPointWidget *panel;
    explicit Host(const QString &device) {
        widget.setObjectName("PtzOperationWidget");
        auto *layout = new QVBoxLayout(&widget);
        layout->setContentsMargins(0, 0, 0, 0);
        panel = new PresetPointWidget(&widget);
        layout->addWidget(panel);
        widget.resize(360, 560);
        widget.move(400, 40);
        widget.show();
        if (!QTest::qWaitForWindowExposed(&widget)) qWarning() << "the panel host never showed";
        panel->setDeviceId(device);
        QApplication::processEvents();
    }
    PresetCardWidget *card(int presetId) const {
        for (PresetCardWidget *c : panel->presetCards())
            if (c->presetId() == presetId) return c;
        return nullptr;
    }
    QRect grownRect() const {
        return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size()).adjusted(-4, -4, 4, 4);
    }
};

// Typed as a user types: key by key, characters beyond ASCII as the text of their key events.
void typeText(QWidget *w, const QString &text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(w, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// The PresetIDs of a cruise's PresetPoints, in order.
QStringList presetIds(const QJsonObject &cruise) {
    QStringList ids;
    for (const QJsonValue &p : cruise["PresetPoints"].toArray()) ids << p.toObject()["PresetID"].toVariant().toString();
    return ids;
}

QStringList toastsOver(QWidget *w) {
    QStringList out;
    for (MsgTipToast *t : w->findChildren<MsgTipToast *>()) out << t->text();
    return out;
}
}  // namespace

class DeviceTreeE2E : public QObject {
    Q_OBJECT

    realstack::Cloud m_cloud;
    realstack::Recorder m_recorder;
    Camera m_a, m_b;
    QTranslator m_translator;
    MainObject *m_main = nullptr;
    std::unique_ptr<DeviceTreeWidget> m_tree;

private slots:
    void initTestCase() {
        realstack::LogLines::install();
        // Under a faked clock only this process is faked: the peers it starts keep the real one.
        if (!qEnvironmentVariable("ORV_EXPECT_CLOCK").isEmpty()) {
            qunsetenv("LD_PRELOAD");
            qunsetenv("FAKETIME");
        }
        QVERIFY(m_cloud.start());
        QJsonObject devices{{kB, camera("B", {{"items", QJsonObject{{"PresetSetting", presetSetting()}}}})},
                            {kA, camera("A")},
                            {kO, camera("O", {{"presence", 2}})},
                            {kS, camera("S", {{"items", QJsonObject{{"PresetSetting", presetSetting()}}}})}};
        QJsonObject r1{{"Device", QJsonObject{{"DevName", "R1"}, {"DevType", 4}}},
                       {"Camera", QJsonObject{{"StreamCount", 0}}},
                       {"channels", QJsonArray{1, 2, 10}}};
        devices[kR1] = r1;
        const QJsonObject account{
            {"user", QJsonObject{{"id", "U"}, {"account", "tree@e2e.test"}, {"password", "PW-tree-4242"}}},
            {"owners", QJsonArray{QJsonObject{{"id", "U"}, {"nickname", "Owner"}},
                                  QJsonObject{{"id", "V"}, {"nickname", "Ann"}}}},
            {"groups", QJsonArray{QJsonObject{{"id", "g1"},
                                              {"owner", "U"},
                                              {"members", QJsonArray{"U"}},
                                              {"devices", QJsonArray{kB, kA, kR1, kO}}},
                                  QJsonObject{{"id", "g2"},
                                              {"owner", "V"},
                                              {"members", QJsonArray{"V", "U"}},
                                              {"devices", QJsonArray{kS}}}}},
            {"devices", devices}};
        const QString file = QDir::homePath() + "/account_tree.json";
        orvtest::writeFile(file, QJsonDocument(account).toJson());
        QVERIFY(m_cloud.scriptAccount(file, kToken));
        m_cloud.pointAtIt();
        ConfigManager::instance()->setSystemLanguage(2);
        QVERIFY(m_translator.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_translator);
        SdkManager::instance()->initSdk();
        m_main = new MainObject;
        QVERIFY(m_main->loginWindow());
        QVERIFY(QTest::qWaitForWindowExposed(m_main->loginWindow()));
        QVERIFY(realstack::typeSignIn(m_main->loginWindow(), "tree@e2e.test", "PW-tree-4242"));
        QTRY_VERIFY_WITH_TIMEOUT(m_main->mainWindow() && SdkManager::instance()->isLogin(), 20000);
        DeviceManager *model = DeviceManager::instance();
        for (const QString &id : {kA, kB, kO, kS, kR1})
            QTRY_VERIFY2_WITH_TIMEOUT(model->getDeviceInfo(id), qPrintable(id), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(model->isOwnerDevice(kA) && model->isOwnerDevice(kB), 10000);
        // The devices announce themselves once the account is loaded: a link made before would be refused.
        // B comes on the network only for its panel: until then the cloud alone says whether it is on-line.
        QVERIFY(m_a.start(kA, "127.0.0.2"));
        QVERIFY(m_recorder.start(file, kR1, "g1", "127.0.0.4", kToken));
        QVERIFY(m_a.linked());
        QTRY_VERIFY_WITH_TIMEOUT(model->getDeviceInfo(kR1)->getSubDeviceIdList().size() == 3, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(model->getDeviceInfo(kS)->getOwnerName(), QString("Ann"), 20000);
    }

    void cleanupTestCase() {
        m_tree.reset();
        delete m_main;
        m_main = nullptr;
        SdkManager::uninitSdk();
        m_a.stop();
        m_b.stop();
        m_recorder.stop();
        m_cloud.stop();
    }

    // The default group's rows in tree order, the recorder open with its channels by number; the shared camera
    // names its owner; the off-line one shows so, and a status pushed by the cloud reaches the row.
    void treeOfTheAccount() {
        m_tree.reset(new DeviceTreeWidget(ReviewTree));
        for (const GroupInfo &g : GroupManager::instance()->getGroupList()) m_tree->addGroup(g);
        m_tree->onGroupExpandedChange(kDefault, true);
        m_tree->resize(340, 720);
        m_tree->move(20, 20);
        m_tree->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_tree.get()));
        QTreeWidgetItem *def = m_tree->findGroupItem(kDefault);
        QVERIFY(def && def->isExpanded());
        QCOMPARE(childNames(m_tree.get(), def), (QStringList{"R1", "A", "B", "O", "S"}));
        QTreeWidgetItem *r1 = m_tree->findDeviceItem(kR1);
        QVERIFY(r1->isExpanded());
        QTRY_COMPARE_WITH_TIMEOUT(childNames(m_tree.get(), r1), (QStringList{"R1 1", "R1 10", "R1 2"}), 10000);
        TreeDeviceItemWidget *s = m_tree->deviceWidget(kS);
        QVERIFY(s->isShared() && !s->sharedIcon()->isHidden());
        QCOMPARE(s->sharedIcon()->toolTip(), QString("From a device shared by Ann"));
        TreeDeviceItemWidget *o = m_tree->deviceWidget(kO);
        QVERIFY(!o->isOnline());
        const QString onlineIcon = m_tree->deviceWidget(kA)->statusIconName();
        QTRY_VERIFY_WITH_TIMEOUT(m_tree->deviceWidget(kB)->isOnline(), 10000);
        QVERIFY(o->statusIconName() != onlineIcon);
        orvtest::shot(m_tree.get(), "tree-list");

        // The library holds an off-line presence back for 10 s (a link may still come back); from its report on
        // the row follows within 2 s.
        QSignalSpy reported(SdkManager::instance(), &SdkManager::sendDeviceStatueChange);
        const QJsonObject notice{{"DID", kB}, {"GID", "g1"}, {"Presence", 2}};
        QVERIFY(m_cloud
                    .control({{"push", QJsonObject{{"class", 0x37},
                                                   {"cmd", 0x3E},
                                                   {"body", QJsonObject{{"StatusNotices", QJsonArray{notice}}}}}}})
                    .value("ok")
                    .toBool());
        auto offlineReported = [&] {
            for (const QList<QVariant> &r : reported)
                if (r.at(0).toString() == kB && r.at(1).toInt() == 2) return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(offlineReported(), 15000);
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(!m_tree->deviceWidget(kB)->isOnline(), 2000);
        QCOMPARE(m_tree->deviceWidget(kB)->statusIconName(), o->statusIconName());
        qInfo() << "off-line status shown" << clock.elapsed() << "ms after the report";

        m_tree->setViewMode(1);
        orvtest::shot(m_tree.get(), "tree-cards");
        m_tree->setViewMode(0);
        m_tree->setCheckBoxVisible(true);
        orvtest::shot(m_tree.get(), "tree-check-mode");
        m_tree->setCheckBoxVisible(false);
    }

    // A right press opens the device menu; Rename edits in place and Return sends the name to the device, whose
    // answer renames the row. A name too long keeps its last 30 characters.
    void renameInPlace() {
        QVERIFY(m_tree);
        auto *a = qobject_cast<TreeReviewDeviceItemWidget *>(m_tree->deviceWidget(kA));
        QVERIFY(a);
        bool renameEnabled = false, playbackEnabled = false;
        orvtest::onModal([&](QWidget *w) {
            auto *menu = qobject_cast<QMenu *>(w);
            QVERIFY(menu);
            orvtest::shot(menu, "device-menu");
            renameEnabled = actionWithData(menu, 21)->isEnabled();
            playbackEnabled = actionWithData(menu, 23)->isEnabled();
            QAction *rename = actionWithData(menu, 21);
            const QRect r = menu->actionGeometry(rename);
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, r.center());
        });
        QTest::mousePress(a, Qt::RightButton, Qt::NoModifier, QPoint(30, 15));
        QTest::mouseRelease(a, Qt::RightButton, Qt::NoModifier, QPoint(30, 15));
        QVERIFY(renameEnabled && playbackEnabled);
        QTRY_VERIFY(a->nameEditor() && !a->nameEditor()->isHidden());
        QLineEdit *edit = a->nameEditor()->getLineEdit();
        edit->selectAll();
        typeText(edit, QString::fromUtf8("Garage 门口"));
        orvtest::shot(m_tree.get(), "rename-editor");
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_a.bodies("3466").size(), 1, 10000);
        QCOMPARE(jq("select(.recv==\"3466\")|.message.BODY.DevName", m_a.log(), true),
                 QString::fromUtf8("Garage 门口"));
        QTRY_COMPARE_WITH_TIMEOUT(a->nameLabel()->text(), QString::fromUtf8("Garage 门口"), 10000);
        orvtest::shot(m_tree.get(), "renamed-row");

        // The shared camera's menu: no renaming, no sharing.
        auto *s = qobject_cast<TreeReviewDeviceItemWidget *>(m_tree->deviceWidget(kS));
        std::unique_ptr<MenuWidget> menu(s->buildDeviceMenu());
        QVERIFY(!actionWithData(menu.get(), 21)->isEnabled());
        QVERIFY(actionWithData(menu.get(), 23)->isEnabled());
        QVERIFY(!actionWithData(menu.get(), 24)->isEnabled());

        const QString longName = QString("0123456789abcdefghijklmnopqrstuvwxy");
        QCOMPARE(longName.size(), 35);
        a->onEditBtnClicked();
        edit = a->nameEditor()->getLineEdit();
        edit->selectAll();
        QTest::keyClicks(edit, longName);
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_a.bodies("3466").size(), 2, 10000);
        QCOMPARE(jq("select(.recv==\"3466\")|.message.BODY.DevName", m_a.log(), true).split('\n').last(),
                 longName.right(30));
        QTRY_COMPARE_WITH_TIMEOUT(a->nameLabel()->text(), longName.right(30), 10000);
    }

    // Move to Group: the row leaves the default group for the one made beforehand, both counts follow, and the
    // device file holds the new group a second later.
    void moveGroup() {
        QVERIFY(m_tree);
        const int garage = GroupManager::instance()->findOrAddGroup("Garage");
        QVERIFY(garage > 1000);
        QTRY_VERIFY(m_tree->findGroupItem(garage));
        const QString defaultCount = countText(m_tree.get(), kDefault);
        const QString garageCount = countText(m_tree.get(), garage);
        QCOMPARE(garageCount, QString("0"));
        auto *a = qobject_cast<TreeReviewDeviceItemWidget *>(m_tree->deviceWidget(kA));
        const QString name = a->nameLabel()->text();
        orvtest::onModal([&](QWidget *w) {
            auto *menu = qobject_cast<QMenu *>(w);
            QVERIFY(menu);
            QAction *move = actionWithData(menu, 0);
            QVERIFY(move && move->menu());
            QAction *target = actionWithData(move->menu(), garage);
            QVERIFY(target);
            // The submenu's own command, as a click on it would trigger it.
            target->trigger();
            menu->close();
        });
        QTest::mousePress(a, Qt::RightButton, Qt::NoModifier, QPoint(30, 15));
        QTest::mouseRelease(a, Qt::RightButton, Qt::NoModifier, QPoint(30, 15));
        // The row is made anew in its new group.
        QTRY_VERIFY(m_tree->findDeviceItem(kA) && m_tree->findDeviceItem(kA)->parent() == m_tree->findGroupItem(garage));
        QVERIFY(!childNames(m_tree.get(), m_tree->findGroupItem(kDefault)).contains(name));
        QTRY_COMPARE(countText(m_tree.get(), garage), QString("1"));
        QCOMPARE(countText(m_tree.get(), kDefault), QString::number(defaultCount.toInt() - 1));
        QTest::qWait(1000);
        QTRY_COMPARE_WITH_TIMEOUT(storedGroup(kA), QString::number(garage), 2000);
    }

    // B's preset and cruise panel: what each click sends to the device (its log, read with jq) and the toasts its
    // answers become.
    void presetPanel() {
        // B back on-line, now on the network, answering as its script says.
        const QJsonObject notice{{"DID", kB}, {"GID", "g1"}, {"Presence", 1}};
        QVERIFY(m_cloud
                    .control({{"push", QJsonObject{{"class", 0x37},
                                                   {"cmd", 0x3E},
                                                   {"body", QJsonObject{{"StatusNotices", QJsonArray{notice}}}}}}})
                    .value("ok")
                    .toBool());
        const QJsonArray script{QJsonObject{{"method", "3428"}, {"code", 1145}, {"times", 1}},
                                QJsonObject{{"method", "3436"}, {"drop", true}, {"times", 1}},
                                QJsonObject{{"method", "3424"}, {"drop", true}, {"times", 1}},
                                // Refused, so the record keeps Yard as the watch point for the next step.
                                QJsonObject{{"method", "3426"}, {"code", 1}, {"times", 1}}};
        QVERIFY(m_b.start(kB, "127.0.0.3", script));
        QVERIFY(m_b.linked());
        QTRY_VERIFY_WITH_TIMEOUT(DeviceManager::instance()->getDeviceInfo(kB)->isOnline(), 10000);

        Host host(kB);
        PresetPointWidget *panel = host.panel;
        QTRY_COMPARE_WITH_TIMEOUT(panel->presetCards().size(), 3, 10000);
        QVERIFY(panel->addCard());
        QCOMPARE(host.card(1)->y(), host.card(2)->y());
        QVERIFY(host.card(4)->y() > host.card(1)->y());
        QCOMPARE(host.card(4)->nameLabel()->text(), QString("Gate"));
        QVERIFY(host.card(2)->nameLabel()->styleSheet().contains("#2478FA"));
        QVERIFY(!host.card(1)->nameLabel()->styleSheet().contains("#2478FA"));
        QCOMPARE(panel->cruiseCard()->pathLabel()->text(), QString("Door->Yard"));
        QVERIFY(!panel->cruiseCard()->openSwitch()->isChecked());
        orvtest::shot(&host.widget, "panel");

        // Turning to a preset: a cruise running refuses it, then it is done.
        host.card(4)->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_b.bodies("3428").size(), 1, 10000);
        QCOMPARE(QJsonDocument::fromJson(m_b.bodies("3428").first().toUtf8()).object(),
                 (QJsonObject{{"PTZType", "1"}, {"PresetID", "4"}}));
        const QString patrol =
            "Intelligent patrol in progress. Please continue after the patrol ends or is disabled.";
        QTRY_VERIFY_WITH_TIMEOUT(toastsOver(&host.widget).contains(patrol), 10000);
        QVERIFY(toastsOver(&host.widget).contains(QString::fromUtf8("Turning to the waypoint…")));
        realstack::clearToasts();
        host.card(4)->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_b.bodies("3428").size(), 2, 10000);
        QTest::qWait(500);
        QCOMPARE(toastsOver(&host.widget), QStringList{QString::fromUtf8("Turning to the waypoint…")});
        realstack::clearToasts();

        // The cruise switched on: its schedule, then the cruise; the device silent, the time-out.
        QTest::mouseClick(panel->cruiseCard()->openSwitch(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_b.bodies("3436").size(), 1, 10000);
        const QJsonObject timer = QJsonDocument::fromJson(m_b.bodies("3436").first().toUtf8()).object();
        QCOMPARE(timer["PolicyID"].toString(), QString("100600"));
        QCOMPARE(timer["Week"].toString(), QString("127"));
        const int start = timer["StartTime"].toString().toInt(), end = timer["EndTime"].toString().toInt();
        QVERIFY2(end - start == 14400 || end == 86399, qPrintable(QString("%1-%2").arg(start).arg(end)));
        // Under a clock past 20:00 the four hours would pass midnight: the period is the day's last four.
        if (!qEnvironmentVariable("ORV_EXPECT_CLOCK").isEmpty()) {
            QVERIFY(QTime::currentTime() >= QTime::fromString(qEnvironmentVariable("ORV_EXPECT_CLOCK"), "hh:mm:ss"));
            QCOMPARE(start, 71999);
            QCOMPARE(end, 86399);
        }
        const QJsonArray timerActions = timer["Action"].toArray();
        QCOMPARE(timerActions.size(), 1);
        QCOMPARE(timerActions[0].toObject()["Output"].toObject(),
                 (QJsonObject{{"CtrlType", "2"}, {"CruiseId", "1"}, {"DelayTime", "600"}}));
        QTRY_COMPARE_WITH_TIMEOUT(m_b.bodies("3424").size(), 1, 10000);
        const QJsonObject opened = QJsonDocument::fromJson(m_b.bodies("3424").first().toUtf8()).object();
        QCOMPARE(opened["OpenFlag"].toString(), QString("1"));
        QCOMPARE(presetIds(opened), (QStringList{"1", "2"}));
        QTRY_COMPARE_WITH_TIMEOUT(toastsOver(&host.widget), (QStringList{"Response Timeout", "Save Failed"}), 8000);
        realstack::clearToasts();

        // The cruise editor: Door and Yard checked; unchecked, then Yard, Door, Gate at 45 s.
        QList<int> openedWith;
        orvtest::onModal([&](QWidget *w) {
            auto *popup = qobject_cast<CruiseEditPopup *>(w);
            QVERIFY(popup);
            for (int id : popup->getSelectedPresetIds()) openedWith << id;
            auto card = [popup](int id) {
                for (CruiseEditPresetCardWidget *c : popup->cards())
                    if (c->getPresetId() == id) return c;
                return static_cast<CruiseEditPresetCardWidget *>(nullptr);
            };
            for (int id : {1, 2, 2, 1, 4}) QTest::mouseClick(card(id), Qt::LeftButton);
            popup->lingerBox()->setCurrentIndex(popup->lingerBox()->findText("45S"));
            orvtest::shot(popup, "cruise-editor");
            QTest::mouseClick(popup->findChild<QAbstractButton *>("confirmBtn"), Qt::LeftButton);
        });
        QTest::mouseClick(panel->cruiseCard()->editButton(), Qt::LeftButton);
        QCOMPARE(openedWith, (QList<int>{1, 2}));
        QTRY_COMPARE_WITH_TIMEOUT(m_b.bodies("3424").size(), 2, 10000);
        const QJsonObject edited = QJsonDocument::fromJson(m_b.bodies("3424").last().toUtf8()).object();
        QCOMPARE(presetIds(edited), (QStringList{"2", "1", "4"}));
        const QJsonArray actions = edited["Action"].toArray();
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions[0].toObject()["AIIoTType"].toString(), QString("1032"));
        QCOMPARE(actions[0].toObject()["OutPut"].toObject(), (QJsonObject{{"DWell", "45"}}));
        QTRY_VERIFY_WITH_TIMEOUT(toastsOver(&host.widget).contains("Saved Successfully"), 10000);
        realstack::clearToasts();

        // Renaming Gate in its popup over the host.
        QRect popupGeometry;
        orvtest::onModal([&](QWidget *popup) {
            popupGeometry = popup->geometry();
            auto *edit = popup->findChild<LineEditFrame *>("presetNameEdit");
            edit->getLineEdit()->selectAll();
            QTest::keyClicks(edit->getLineEdit(), "  Gar  ");
            orvtest::shot(popup, "name-popup");
            QTest::mouseClick(popup->findChild<QAbstractButton *>("confirmBtn"), Qt::LeftButton);
        });
        QTest::mouseClick(host.card(4)->editButton(), Qt::LeftButton);
        QCOMPARE(popupGeometry, host.grownRect());
        QTRY_COMPARE_WITH_TIMEOUT(m_b.bodies("3422").size(), 1, 10000);
        QCOMPARE(QJsonDocument::fromJson(m_b.bodies("3422").first().toUtf8()).object()["Name"].toString(),
                 QString("Gar"));

        // The watch point: Door at 40 s from the popup preset to 30 s; Yard's removed once confirmed.
        QString preset;
        orvtest::onModal([&](QWidget *popup) {
            auto *box = popup->findChild<QComboBox *>("watchTimeBox");
            preset = box->currentText();
            orvtest::shot(popup, "watch-popup");
            box->setCurrentIndex(box->findText("40s"));
            QTest::mouseClick(popup->findChild<QAbstractButton *>("confirmBtn"), Qt::LeftButton);
        });
        QTest::mouseClick(host.card(1)->watchButton(), Qt::LeftButton);
        QCOMPARE(preset, QString("30s"));
        QTRY_COMPARE_WITH_TIMEOUT(m_b.bodies("3426").size(), 1, 10000);
        const QJsonObject watch = QJsonDocument::fromJson(m_b.bodies("3426").first().toUtf8()).object();
        QCOMPARE(watch["PresetID"].toString(), QString("1"));
        QCOMPARE(watch["WatchTime"].toString(), QString("40"));
        QTRY_VERIFY_WITH_TIMEOUT(toastsOver(&host.widget).contains("Save Failed"), 10000);
        QTRY_VERIFY(host.card(2));
        orvtest::clickInModal("okBtn");
        QTest::mouseClick(host.card(2)->watchButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_b.bodies("3426").size(), 2, 10000);
        QCOMPARE(QJsonDocument::fromJson(m_b.bodies("3426").last().toUtf8()).object()["SetCmd"].toString(),
                 QString("2"));
        realstack::clearToasts();

        // Deleting Door, confirmed.
        QTRY_VERIFY(host.card(1));
        orvtest::clickInModal("okBtn");
        QTest::mouseClick(host.card(1)->deleteButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_b.bodies("3422").size(), 2, 10000);
        const QJsonObject removed = QJsonDocument::fromJson(m_b.bodies("3422").last().toUtf8()).object();
        QCOMPARE(removed["SetCmd"].toString(), QString("2"));
        QCOMPARE(removed["PresetID"].toString(), QString("1"));
        QTRY_VERIFY_WITH_TIMEOUT(toastsOver(&host.widget).contains("Removed Successfully"), 10000);

        // Another account's camera: the cards only.
        Host theirs(kS);
        QTRY_COMPARE_WITH_TIMEOUT(theirs.panel->presetCards().size(), 3, 10000);
        QVERIFY(!theirs.panel->isOwner());
        QVERIFY(!theirs.panel->addCard());
        for (PresetCardWidget *c : theirs.panel->presetCards()) QVERIFY(c->editButton()->isHidden());
        orvtest::shot(&theirs.widget, "panel-not-owner");
    }
};

ORV_QTEST_MAIN(DeviceTreeE2E)
#include "devicetree_e2e.moc"
