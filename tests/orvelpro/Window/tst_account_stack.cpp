// The managers in process over the real libraries and the fake cloud answering for account_basic.json: a sign-in
// typed into the sign-in window, two refusals shown, the device model judged against the script (the recorder's
// channels from the fake recorder on 127.0.0.2), licences looked up, the day's events, a device added into a new
// local group, the link lost and found again, a group changed at the cloud, sign-out with the link up
// and with it down, and a token the cloud no longer takes. The cases run in order on one signed-in program.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTranslator>

#include <atomic>

#include "Dialog/MsgTipToast.h"
#include "Info/DeviceInfo.h"
#include "Manager/AlarmEventManager.h"
#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/SdkManager.h"
#include "Manager/UserManager.h"
#include "Widget/BasicPushButton.h"
#include "Window/LoginWindow/AccountLoginWidget.h"
#include "Window/LoginWindow/LoginWindow.h"
#include "Window/MainObject.h"
#include "Window/MainWindow.h"
#include "ModalDriver.h"
#include "real_stack.h"
#include "orvtest.h"

namespace {
using realstack::clearToasts;
using realstack::Cloud;
using realstack::Recorder;
using realstack::toastTexts;
using realstack::writeDeployment;

// The user token the cloud gives on sign-in; the recorder checks the one the client sends it (32 characters, the
// length the SDK keeps).
const QString kToken = QStringLiteral("TokAccountStack-0123456789abcdef");

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

QStringList ids(const QList<DeviceInfo *> &devices) {
    QStringList out;
    for (DeviceInfo *d : devices) out << d->getDeviceId();
    out.sort();
    return out;
}

// The server statuses the bridge logged ("服务状态发生改变 <status> <code>"), from whichever thread logged them.
QMutex g_statusMutex;
QStringList g_statuses;
QtMessageHandler g_previousHandler = nullptr;

void recordStatus(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    static const QString marker = QString::fromUtf8("服务状态发生改变 ");
    if (text.startsWith(marker)) {
        QMutexLocker lock(&g_statusMutex);
        g_statuses << text.mid(marker.size()).trimmed();
    }
    if (g_previousHandler) g_previousHandler(type, context, text);
}

QStringList statusesSince(int first) {
    QMutexLocker lock(&g_statusMutex);
    return g_statuses.mid(first);
}

int statusCount() {
    QMutexLocker lock(&g_statusMutex);
    return g_statuses.size();
}

}  // namespace

// A program whose cloud can't be reached (run as a child: the library starts once a process). 0 when the sign-in
// window said so within 15 s.
int unreachableChild(const QStringList &args) {
    writeDeployment({{"SignHost", "localhost:1"}, {"TestSignHost", "localhost:1"}, {"CaFile", args.value(0)}});
    ConfigManager::instance()->setSystemLanguage(2);
    QTranslator translator;
    if (!translator.load(":/Trans/Translation/language_en.qm")) return 2;
    QCoreApplication::installTranslator(&translator);
    const QString expected = QCoreApplication::translate("LoginWindow", "login_text_server_unreachable");
    SdkManager::instance()->initSdk();
    int code = 1;
    {
        MainObject main;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000 && main.loginWindow() && main.loginWindow()->serverText() != expected)
            QTest::qWait(100);
        if (main.loginWindow() && main.loginWindow()->serverText() == expected) {
            orvtest::shot(main.loginWindow(), "unreachable");
            code = 0;
        } else {
            qWarning() << "server line" << (main.loginWindow() ? main.loginWindow()->serverText() : "no window")
                       << "expected" << expected;
        }
    }
    SdkManager::uninitSdk();
    return code;
}

class TestAccountStack : public QObject {
    Q_OBJECT
public:
    TestAccountStack() { orvtest::registerChild("unreachable", unreachableChild); }

private:
    Cloud m_cloud;
    Recorder m_recorder;
    QTranslator m_translator;
    MainObject *m_main = nullptr;
    QJsonObject m_account;

    LoginWindow *loginWindow() const { return m_main ? m_main->loginWindow() : nullptr; }

    // From now on the cloud answers for the account as changed: every script set again.
    void rescript(const QJsonObject &account) {
        m_account = account;
        const QString file = QDir::homePath() + "/account_now.json";
        orvtest::writeFile(file, QJsonDocument(account).toJson());
        QVERIFY(m_cloud.script({{"method", "*"}, {"clear", true}}));
        QVERIFY(m_cloud.scriptAccount(file, kToken));
    }
    void addDeviceToScript(QJsonObject &account, const QString &groupId, const QString &deviceId,
                           const QString &name) {
        QJsonArray groups = account["groups"].toArray();
        int at = -1;
        for (int i = 0; i < groups.size(); ++i)
            if (groups[i].toObject()["id"].toString() == groupId) at = i;
        QJsonObject group = at >= 0 ? groups[at].toObject()
                                    : QJsonObject{{"id", groupId}, {"owner", "U"}, {"members", QJsonArray{"U"}}};
        QJsonArray ids = group["devices"].toArray();
        ids.append(deviceId);
        group["devices"] = ids;
        if (at >= 0)
            groups[at] = group;
        else
            groups.append(group);
        account["groups"] = groups;
        QJsonObject devices = account["devices"].toObject();
        devices[deviceId] = QJsonObject{{"Device", QJsonObject{{"DevName", name}, {"DevType", 0}}},
                                        {"Camera", QJsonObject{{"StreamCount", 1}}}};
        account["devices"] = devices;
    }

    // Types the account and the password into the sign-in window's fields and presses the sign-in button.
    void typeSignIn(const QString &password) {
        LoginWindow *window = loginWindow();
        QVERIFY(window);
        auto *account = window->findChild<QLineEdit *>("accountEdit");
        auto *pwd = window->findChild<QLineEdit *>("passwordEdit");
        QVERIFY(account && pwd);
        account->clear();
        pwd->clear();
        QTest::keyClicks(account, m_account["user"].toObject()["account"].toString());
        QTest::keyClicks(pwd, password);
        QTest::mouseClick(window->accountPage()->loginButton(), Qt::LeftButton);
    }

private slots:
    void initTestCase() {
        g_previousHandler = qInstallMessageHandler(recordStatus);
        QVERIFY(m_cloud.start());
        const QString accountFile = orvtest::sourcePath("tests/fixtures/orvelpro/account_basic.json");
        m_account = QJsonDocument::fromJson(orvtest::readFile(accountFile).toUtf8()).object();
        // The two refusals come first, then the account answers every request.
        QVERIFY(m_cloud.script({{"method", "4114"}, {"code", 2207}}));
        QVERIFY(m_cloud.script({{"method", "4114"}, {"code", 4001}}));
        QVERIFY(m_cloud.scriptAccount(accountFile, kToken));
        writeDeployment({{"SignHost", m_cloud.host()}, {"TestSignHost", m_cloud.host()}, {"CaFile", m_cloud.caFile()}});
        // English, as the program loads it for SystemLanguage 2: the texts below are the ones a user reads.
        ConfigManager::instance()->setSystemLanguage(2);
        QVERIFY(m_translator.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_translator);
        SdkManager::instance()->initSdk();
        m_main = new MainObject;
        QVERIFY(loginWindow());
        QVERIFY(QTest::qWaitForWindowExposed(loginWindow()));
    }

    void cleanupTestCase() {
        delete m_main;
        m_main = nullptr;
        SdkManager::uninitSdk();
        m_recorder.stop();
        m_cloud.stop();
    }

    // An unreachable cloud: the sign-in window says so, in the user's language.
    void unreachableCloud() {
        const QString root = QDir::homePath() + "/unreachable";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const QString folder = root + "/" + var;
            QDir().mkpath(folder);
            env.insert(var, folder);
        }
        QByteArray output;
        const int code = orvtest::runChild("unreachable", {m_cloud.caFile()}, env, 60000, &output);
        QVERIFY2(code == 0, output.right(3000).constData());
    }

    // The cloud refuses the sign-in; the window stays and says why.
    void refusedSignIn_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("2207") << 2207 << "The verification code is wrong or has expired";
        // No text of its own: the code is shown.
        QTest::newRow("4001") << 4001
                              << QCoreApplication::translate("AccountLoginWidget", "toast_login_failed").arg(4001);
    }
    void refusedSignIn() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QVERIFY(code == 2207 || text.contains(QString::number(code)));
        clearToasts();
        QSignalSpy failed(SdkManager::instance(), &SdkManager::sendLoginFailed);
        typeSignIn(m_account["user"].toObject()["password"].toString());
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 15000);
        QCOMPARE(failed.first().at(0).toInt(), code);
        QTRY_VERIFY2(toastTexts().contains(text), qPrintable(toastTexts().join('|')));
        QVERIFY(loginWindow() && !m_main->mainWindow());
        orvtest::shot(loginWindow(), QString("refused-%1").arg(code));
        for (QWidget *w : QApplication::allWidgets())
            if (auto *toast = qobject_cast<MsgTipToast *>(w))
                if (toast->text() == text) orvtest::shot(toast, QString("refused-%1-toast").arg(code));
    }

    // After the sign-in and the group update the model is the script's camera devices.
    void signInBuildsTheModel() {
        clearToasts();
        const QString password = m_account["user"].toObject()["password"].toString();
        typeSignIn(password);
        QTRY_VERIFY_WITH_TIMEOUT(m_main->mainWindow(), 15000);
        const QJsonObject body = m_cloud.lastBody("4114");
        QCOMPARE(body.value("AccountType").toString(), QString("1"));
        QCOMPARE(body.value("Account").toString(), QString("a@b.c"));
        QTRY_VERIFY_WITH_TIMEOUT(m_cloud.methods().mid(m_cloud.methods().lastIndexOf("4114")).contains("4116"), 10000);
        DeviceManager *devices = DeviceManager::instance();
        const QStringList expected{"C1", "C2", "R1"};
        QTRY_COMPARE_WITH_TIMEOUT(ids(devices->getDeviceList()), expected, 20000);
        // The account's group is loaded now: the recorder announces itself and the client links to it.
        QVERIFY(m_recorder.start(orvtest::sourcePath("tests/fixtures/orvelpro/account_basic.json"), "R1", "g1", "127.0.0.2", kToken));
        // C1 is in two groups and listed once; the lamp is no camera.
        QCOMPARE(devices->getDeviceList().size(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(devices->getDeviceName("C1"), QString("Front door"), 10000);
        QTRY_COMPARE(devices->getDeviceName("C2"), QString("Garden"));
        QTRY_COMPARE(devices->getDeviceName("R1"), QString("Recorder"));
        QVERIFY2(devices->isOwnerDevice("C1"), qPrintable(devices->getDeviceInfo("C1")->getOwnerUserId()));
        QVERIFY(devices->isOwnerDevice("R1"));
        QVERIFY(!devices->isOwnerDevice("C2"));
        QTRY_COMPARE_WITH_TIMEOUT(devices->getDeviceInfo("C2")->getOwnerName(), QString("Neighbour"), 10000);
        QTRY_COMPARE(devices->getDeviceInfo("C1")->getOwnerName(), QString("Owner"));
        // The recorder's channels, as the recorder itself reported them; in the default group they stand for it.
        const QStringList channels{"R1_1", "R1_2", "R1_3", "R1_4"};
        QTRY_COMPARE_WITH_TIMEOUT(sorted(devices->getSubDeviceList("R1")), channels, 30000);
        QVERIFY(devices->getDeviceInfo("R1_2") && devices->getDeviceInfo("R1_2")->isSubDevice());
        // Named as the recorder names its channels.
        QTRY_COMPARE_WITH_TIMEOUT(devices->getDeviceName("R1_3"), QString("Recorder 3"), 15000);
        const QList<GroupInfo> groups = GroupManager::instance()->getGroupList();
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first().Id, 1000);
        QCOMPARE(groups.first().Name, QString("Default Grouping"));
        QCOMPARE(sorted(devices->getGroupDeviceIdList(1000)), QStringList({"C1", "C2"}) + channels);
        QVERIFY(!QFile::exists(ConfigManager::instance()->getGroupDataFile()));
        QVERIFY(!QFile::exists(ConfigManager::instance()->getDeviceDataFile()));
        // The password went to the cloud and nowhere else in the clear.
        QVERIFY(QProcess::execute("grep", {"-rqF", password, QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")),
                                           QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"))}) == 1);
        orvtest::shot(m_main->mainWindow(), "main-window");
    }

    // A licence is looked up at the cloud: one it doesn't know names nothing, one of the user's own devices is
    // refused before any add.
    void licenceLookUp_data() {
        QTest::addColumn<QString>("licence");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown") << "LIC-NONE" << -1 << "LIC-NONE" << QString::fromUtf8("未找到设备对应的设备");
        QTest::newRow("own") << "LIC-C1" << -2 << "C1" << QString::fromUtf8("该设备已在列表中");
    }
    void licenceLookUp() {
        QFETCH(QString, licence);
        QFETCH(int, code);
        QFETCH(QString, deviceId);
        QFETCH(QString, text);
        const int adds = m_cloud.methods().count("3724");
        QSignalSpy result(SdkManager::instance(), &SdkManager::sendDeviceLicenseAddResult);
        SdkManager::instance()->addDeviceByLicense(licence);
        QTRY_COMPARE_WITH_TIMEOUT(result.count(), 1, 10000);
        QCOMPARE(result.first().at(0).toInt(), code);
        QCOMPARE(result.first().at(1).toString(), deviceId);
        QCOMPARE(result.first().at(2).toString(), text);
        QCOMPARE(m_cloud.lastBody("3768").value("CTEI").toString(), licence);
        QCOMPARE(m_cloud.methods().count("3724"), adds);
    }

    // The day's cloud events of the account's devices, converted: the face event names its first face.
    void eventsOfTheDay() {
        AlarmEventManager *events = AlarmEventManager::instance();
        events->requestEventList(QDate(2026, 12, 17));
        QTRY_COMPARE_WITH_TIMEOUT(events->getEventList({"C1"}).size(), 2, 15000);
        QMap<QString, EventInfo *> byId;
        for (EventInfo *event : events->getEventList({"C1"})) byId.insert(event->eventId, event);
        QVERIFY(byId.contains("E1") && byId.contains("E2"));
        QCOMPARE(byId["E1"]->eventType, 100000);
        QCOMPARE(byId["E1"]->startTime, QDateTime(QDate(2026, 12, 17), QTime(8, 0)));
        QCOMPARE(byId["E2"]->eventType, 100002);
        QCOMPARE(byId["E2"]->faceFileId, QString("F1"));
        QCOMPARE(byId["E2"]->personName, QString("Ann"));
        // Every channel of the recorder was asked for too, and has none.
        QVERIFY(events->getEventList({"C2", "R1_1", "R1_4"}).isEmpty());
    }

    // A device added into a group made for it: the choice waits until the device arrives, then is kept.
    void addIntoNewGroup() {
        QVERIFY(m_main->mainWindow());
        GroupInfo garage;
        garage.Name = QString::fromUtf8("车库");
        QVERIFY(GroupManager::instance()->addGroup(garage));
        QCOMPARE(garage.Id, 1001);
        // From now on the account has a group g9 holding C9, a camera; the cloud makes g9 for the add.
        QJsonObject account = m_account;
        addDeviceToScript(account, "g9", "C9", "Garage");
        rescript(account);
        QVERIFY(m_cloud.script({{"method", "371C"}, {"code", 0}, {"body", QJsonObject{{"GID", "g9"}, {"GToken", "gt9"}}}}));
        QVERIFY(m_cloud.script({{"method", "3724"}, {"code", 0}, {"body", QJsonObject{{"DToken", "dt9"}}}}));

        DeviceManager *model = DeviceManager::instance();
        QSignalSpy added(SdkManager::instance(), &SdkManager::sendDeviceAddResult);
        SdkManager::instance()->addDevice("C9", "");
        QVERIFY(!model->switchGroup("C9", 1001));
        QCOMPARE(model->pendingGroups().value("C9"), 1001);
        QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, 15000);
        QCOMPARE(added.first().at(0).toInt(), 0);
        const QStringList sent = m_cloud.methods();
        QVERIFY(sent.contains("371C"));
        QCOMPARE(m_cloud.lastBody("3724").value("DID").toString(), QString("C9"));
        QTRY_VERIFY_WITH_TIMEOUT(model->getDeviceInfo("C9"), 20000);
        QCOMPARE(model->getDeviceInfo("C9")->getGroupId(), 1001);
        QVERIFY(model->pendingGroups().isEmpty());
        // Written a moment later, the device in its group and the group by its name.
        const QString deviceData = ConfigManager::instance()->getDeviceDataFile();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(deviceData), 3000);
        QProcess jq;
        jq.start("jq", {"-r", ".DeviceIdList[]|select(.DeviceId==\"C9\").GroupId", deviceData});
        QVERIFY(jq.waitForFinished(5000));
        QCOMPARE(jq.readAllStandardOutput().trimmed(), QByteArray("1001"));
        jq.start("jq", {"-r", ".groupList[].Name", ConfigManager::instance()->getGroupDataFile()});
        QVERIFY(jq.waitForFinished(5000));
        QVERIFY(QString::fromUtf8(jq.readAllStandardOutput()).split('\n').contains(QString::fromUtf8("车库")));
    }

    // The link lost and found again keeps the window and the model; a group the cloud changed is read again.
    void linkLossAndRecovery() {
        QVERIFY(m_main->mainWindow());
        SdkManager *sdk = SdkManager::instance();
        QTRY_VERIFY_WITH_TIMEOUT(sdk->isLogin(), 10000);
        MainWindow *window = m_main->mainWindow();
        DeviceManager *model = DeviceManager::instance();
        QPointer<DeviceInfo> c1 = model->getDeviceInfo("C1");
        QVERIFY(c1);
        QSignalSpy removed(model, &DeviceManager::sendRemovedDevice);
        QSignalSpy finished(sdk, &SdkManager::sendThirdLoginFinished);
        QSignalSpy logout(sdk, &SdkManager::sendThirdLogout);
        const int first = statusCount();

        m_cloud.control({{"link", "stop"}});
        QTRY_VERIFY_WITH_TIMEOUT(statusesSince(first).contains("1 0"), 15000);
        QCOMPARE(statusesSince(first).mid(0, 2), (QStringList{"0 0", "1 0"}));
        QVERIFY(!sdk->isLogin());
        QTest::qWait(500);
        QCOMPARE(m_main->mainWindow(), window);
        QVERIFY(c1);
        QCOMPARE(removed.count(), 0);

        const int down = statusCount();
        m_cloud.control({{"link", "start"}});
        QTRY_VERIFY_WITH_TIMEOUT(statusesSince(down).contains("4 0"), 30000);
        QStringList up = statusesSince(down);
        up.removeAll("1 0");  // reconnecting attempts before the link came back
        QCOMPARE(up, (QStringList{"2 0", "4 0"}));
        QVERIFY(sdk->isLogin());
        QTest::qWait(500);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(logout.count(), 0);
        QCOMPARE(m_main->mainWindow(), window);
        QVERIFY(c1);
        QCOMPARE(removed.count(), 0);

        // C3 joins g1 at the cloud, which tells the client that g1 changed.
        QJsonObject account = m_account;
        addDeviceToScript(account, "g1", "C3", "Side gate");
        rescript(account);
        QSignalSpy groupUpdates(sdk, &SdkManager::sendGroupUpdate);
        // The library's first group-change call starts the debounce; the update follows it by about a second.
        QElapsedTimer clock;
        clock.start();
        std::atomic<qint64> firstChange{-1};
        qint64 updateAt = -1;
        const auto changed = connect(sdk, &SdkManager::sendUserGroupUpdate, this, [&] {
            qint64 none = -1;
            firstChange.compare_exchange_strong(none, clock.elapsed());
        }, Qt::DirectConnection);
        const auto updated = connect(sdk, &SdkManager::sendGroupUpdate, this, [&] {
            if (updateAt < 0) updateAt = clock.elapsed();
        });
        QSignalSpy addedDevices(model, &DeviceManager::sendAddedDevice);
        // Whether C3 was in the model at each count change: the update counts the devices, and so does C3 joining
        // when its camera item comes after the update.
        QList<bool> counts;
        const auto counted = connect(model, &DeviceManager::sendDeviceNumChange, this,
                                     [&] { counts << (model->getDeviceInfo("C3") != nullptr); });
        QVERIFY(m_cloud.control({{"push", QJsonObject{{"class", "0x37"}, {"cmd", "0x3C"},
                                                        {"body", QJsonObject{{"GID", "g1"}, {"Item", 1}}}}}})
                    .value("ok").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(addedDevices.count(), 1, 20000);
        QTest::qWait(1500);
        disconnect(changed);
        disconnect(updated);
        QCOMPARE(groupUpdates.count(), 1);
        QVERIFY(firstChange.load() >= 0);
        const qint64 delay = updateAt - firstChange.load();
        QVERIFY2(delay >= 900 && delay <= 1100, qPrintable(QString::number(delay)));
        QCOMPARE(addedDevices.first().at(0).toString(), QString("C3"));
        QCOMPARE(addedDevices.first().at(1).toInt(), 1000);
        disconnect(counted);
        QVERIFY(!counts.isEmpty() && counts.size() <= 2);
        QVERIFY2(counts.last(), "the last count change came before C3 joined");
        QCOMPARE(removed.count(), 0);
    }

    // Sign-out, once with the link up and once with it down, each within 5.1 s.
    void signOut_data() {
        QTest::addColumn<bool>("linkDown");
        QTest::newRow("link up") << false;
        QTest::newRow("link down") << true;
    }
    void signOut() {
        QFETCH(bool, linkDown);
        SdkManager *sdk = SdkManager::instance();
        if (!m_main->mainWindow()) {
            if (linkDown) m_cloud.control({{"link", "start"}});
            typeSignIn(m_account["user"].toObject()["password"].toString());
            QTRY_VERIFY_WITH_TIMEOUT(m_main->mainWindow(), 15000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(sdk->isLogin(), 15000);
        if (linkDown) {
            m_cloud.control({{"link", "stop"}});
            QTRY_VERIFY_WITH_TIMEOUT(!sdk->isLogin(), 15000);
        }
        const int before = m_cloud.methods().count("4118");
        QSignalSpy logout(sdk, &SdkManager::sendLogout);
        QElapsedTimer clock;
        clock.start();
        sdk->logout();
        QCOMPARE(logout.count(), 1);  // the sign-out waits for its answer or its time-out
        QVERIFY2(clock.elapsed() <= 5100, qPrintable(QString::number(clock.elapsed())));
        if (!linkDown) QTRY_COMPARE_WITH_TIMEOUT(m_cloud.methods().count("4118"), before + 1, 5000);
        QTRY_VERIFY(loginWindow());
        QVERIFY(!m_main->mainWindow());
    }

    // A token the cloud no longer takes signs out without a new sign-in.
    void invalidToken() {
        SdkManager *sdk = SdkManager::instance();
        m_cloud.control({{"link", "start"}});
        // A sign-in before the link is back is refused by the library.
        QTRY_COMPARE_WITH_TIMEOUT(sdk->lastServerStatus(), 2, 20000);
        typeSignIn(m_account["user"].toObject()["password"].toString());
        QTRY_VERIFY_WITH_TIMEOUT(m_main->mainWindow() && sdk->isLogin(), 20000);
        QSignalSpy logout(sdk, &SdkManager::sendThirdLogout);
        QSignalSpy finished(sdk, &SdkManager::sendThirdLoginFinished);
        // The main window tells the user before it signs out.
        orvtest::onModal([](QWidget *dialog) { dialog->close(); }, 10000);
        QVERIFY(m_cloud.control({{"push", "token_invalid"}}).value("ok").toBool());
        QTRY_COMPARE_WITH_TIMEOUT(logout.count(), 1, 10000);
        QTest::qWait(1000);
        QCOMPARE(finished.count(), 0);
    }
};

ORV_QTEST_MAIN(TestAccountStack)
#include "tst_account_stack.moc"
