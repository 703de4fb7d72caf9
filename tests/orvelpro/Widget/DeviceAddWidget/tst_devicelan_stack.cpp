// The local-network page over the real libraries inside a network namespace of the test's own (veth 10.99.0.5/24 to
// 10.99.0.2 and .3): the fake cloud on its loopback, two fake devices the account doesn't hold and one it holds. The
// page lists the two new ones, adds both into a typed new group, and, with no device left, finds nothing.
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTranslator>

#include "Dialog/MsgTipToast.h"
#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/SdkManager.h"
#include "Widget/BasicPushButton.h"
#include "Widget/DeviceAddWidget/DeviceAddItemCard.h"
#include "Widget/DeviceAddWidget/DeviceLANAddSearchTimeoutWidget.h"
#include "Widget/DeviceAddWidget/DeviceLANAddWidget.h"
#include "Widget/DeviceAddWidget/DeviceLANSearchShow.h"
#include "Window/MainObject.h"
#include "Window/MainWindow.h"
#include "orvtest.h"
#include "real_stack.h"

namespace {
const QString kToken = QStringLiteral("TokDeviceLanStack-0123456789abcd");

QString fixture() { return orvtest::sourcePath("tests/fixtures/orvelpro/account_deviceadd.json"); }

// A fake device of the current protocol on an address of the namespace's LAN.
class LanDevice {
public:
    // An unbound device answers with no group.
    bool start(const QString &deviceId, const QString &host, const QString &groupId = QString()) {
        const QString folder = QDir::homePath() + "/peers/" + deviceId;
        QDir().mkpath(folder);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start("python3", {orvtest::sourcePath("tests/peers/fake_device.py"), "--netns", "--host", host,
                                    "--sdk-host", "10.99.0.5", "--did", deviceId, "--gid", groupId, "--token",
                                    kToken, "--log", folder + "/log.jsonl", "--deadline", "120"});
        return m_process.waitForStarted(5000);
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(2000);
    }
    ~LanDevice() { stop(); }

private:
    QProcess m_process;
};

// The cards' id and address lines, and apart their names (numbered in the order the devices answered).
QStringList cardTexts(DeviceLANSearchShow *show) {
    QStringList out;
    for (DeviceAddItemCard *card : show->cards()) out << card->idLabel()->text() + "|" + card->ipLabel()->text();
    out.sort();
    return out;
}
QStringList cardNames(DeviceLANSearchShow *show) {
    QStringList out;
    for (DeviceAddItemCard *card : show->cards()) out << card->nameLabel()->text();
    out.sort();
    return out;
}
}  // namespace

class TestDeviceLanStack : public QObject {
    Q_OBJECT

private:
    realstack::Cloud m_cloud;
    QTranslator m_translator;
    MainObject *m_main = nullptr;

private slots:
    void initTestCase() {
        if (qgetenv("ORV_IN_NETNS") != "1") QSKIP("runs inside the namespace its wrapper makes");
        for (const char *address : {"10.99.0.3/24", "10.99.0.4/24"})
            QCOMPARE(QProcess::execute("ip", {"addr", "add", address, "dev", "v1"}), 0);
        QVERIFY(m_cloud.start());
        QVERIFY(m_cloud.scriptAccount(fixture(), kToken));
        m_cloud.pointAtIt();
        ConfigManager::instance()->setSystemLanguage(2);
        QVERIFY(m_translator.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_translator);
        SdkManager::instance()->initSdk();
        m_main = new MainObject;
        QVERIFY(QTest::qWaitForWindowExposed(m_main->loginWindow()));
        QVERIFY(realstack::typeSignIn(m_main->loginWindow(), "add@orvel.test", "PW-adding-4310"));
        QTRY_VERIFY_WITH_TIMEOUT(m_main->mainWindow() && SdkManager::instance()->isLogin(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(DeviceManager::instance()->getDeviceInfo("K1"), 20000);
    }

    void cleanupTestCase() {
        delete m_main;
        m_main = nullptr;
        SdkManager::uninitSdk();
        m_cloud.stop();
    }

    // Two devices the account doesn't hold are listed once each within 3 s; the one it holds never is.
    void searchAndAddAll() {
        DeviceLANAddWidget page;
        page.resize(1280, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(page.stack()->currentIndex(), 0);
        orvtest::shot(&page, "lan-searching");
        // Each announces itself until the library links to it and hears its answer.
        LanDevice l1, l2, k1;
        QVERIFY(l1.start("L1", "10.99.0.2"));
        QVERIFY(l2.start("L2", "10.99.0.3"));
        QVERIFY(k1.start("K1", "10.99.0.4", "g1"));
        QTRY_COMPARE_WITH_TIMEOUT(page.stack()->currentIndex(), 2, 3000);
        DeviceLANSearchShow *show = page.resultPage();
        QTRY_COMPARE_WITH_TIMEOUT(show->cards().size(), 2, 3000);
        QTest::qWait(2500);  // the second search: still two, L1 once
        QCOMPARE(cardTexts(show), (QStringList{"Device ID:L1|IP Address: 10.99.0.2", "Device ID:L2|IP Address: 10.99.0.3"}));
        QCOMPARE(cardNames(show), (QStringList{"Device Name: Device 1", "Device Name: Device 2"}));
        QCOMPARE(show->foundLabel()->text(), QString("Found 2 devices"));
        orvtest::shot(&page, "lan-results");

        // Added into a new group "Lab": from now on the cloud lists both in the user's group.
        QVERIFY(m_cloud.rescriptForAdds(realstack::accountWithCameras(fixture(), {"L1", "L2"}, "Lab "), kToken, "g1"));
        const int creates = m_cloud.methods().count("371C");
        const int adds = m_cloud.methods().count("3724");
        show->groupBox()->setCurrentIndex(0);
        show->groupBox()->setEditText("Lab");
        QTest::mouseClick(show->addAllButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(realstack::sortedToasts(show),
                                  (QStringList{"Device added successfully (L1)", "Device added successfully (L2)"}), 15000);
        QCOMPARE(m_cloud.methods().count("371C") - creates, 2);
        QStringList added;
        for (const QJsonObject &b : m_cloud.bodies("3724").mid(adds)) added << b.value("DID").toString();
        added.sort();
        QCOMPARE(added, (QStringList{"L1", "L2"}));
        QCOMPARE(show->cards().size(), 0);
        QCOMPARE(show->foundLabel()->text(), QString("Found 2 devices"));
        orvtest::shot(&page, "lan-added");
        int labs = 0, labId = -1;
        for (const GroupInfo &g : GroupManager::instance()->getGroupList())
            if (g.Name == "Lab") ++labs, labId = g.Id;
        QCOMPARE(labs, 1);
        DeviceManager *model = DeviceManager::instance();
        // The fake devices answer no configuration requests: once they are gone the library reads the devices'
        // items from the cloud, and the model takes them then.
        l1.stop();
        l2.stop();
        for (const QString &id : {"L1", "L2"}) {
            QTRY_VERIFY2_WITH_TIMEOUT(model->getDeviceInfo(id), qPrintable(id), 60000);
            QTRY_COMPARE_WITH_TIMEOUT(model->getDeviceInfo(id)->getGroupId(), labId, 5000);
        }
    }

    // No device answers: the nothing-found page after 6000 ms; searching again goes back to the spinner.
    void nothingFound() {
        DeviceLANAddWidget page;
        page.resize(1280, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTest::qWait(5500);
        QCOMPARE(page.stack()->currentIndex(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(page.stack()->currentIndex(), 1, 2000);
        orvtest::shot(&page, "lan-nothing-found");
        QCOMPARE(page.timeoutPage()->searchAgainButton()->text(), QString("Correct connection, try again"));
        QTest::mouseClick(page.timeoutPage()->searchAgainButton(), Qt::LeftButton);
        QCOMPARE(page.stack()->currentIndex(), 0);
    }
};

ORV_QTEST_MAIN(TestDeviceLanStack)
#include "tst_devicelan_stack.moc"
