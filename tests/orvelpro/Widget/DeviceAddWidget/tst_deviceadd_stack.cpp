// The device-adding dialog over the real libraries and the fake cloud (account_deviceadd.json), signed in through the
// sign-in window: a licence workbook picked on the licence page with a new group typed, each code looked up at the
// cloud in row order, the answers shown, and the added devices kept in the new group in the stored files.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTranslator>

#include "Dialog/DeviceAddDialog.h"
#include "Dialog/MsgTipToast.h"
#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/SdkManager.h"
#include "Utils/FileDialogs.h"
#include "Widget/BasicPushButton.h"
#include "Widget/PushTabBar.h"
#include "Widget/DeviceAddWidget/DeviceAddManuallyWidget.h"
#include "Window/MainObject.h"
#include "Window/MainWindow.h"
#include "orvtest.h"
#include "real_stack.h"

namespace {
const QString kToken = QStringLiteral("TokDeviceAddStack-0123456789abcd");
const QStringList kAdded{"L0000", "L0004", "L0005", "L0007", "L0008", "L0009"};

QString fixture() { return orvtest::sourcePath("tests/fixtures/orvelpro/account_deviceadd.json"); }

using realstack::jq;
using realstack::sortedToasts;
}  // namespace

class TestDeviceAddStack : public QObject {
    Q_OBJECT

private:
    realstack::Cloud m_cloud;
    QTranslator m_translator;
    MainObject *m_main = nullptr;
    QTemporaryDir m_fixtures;

private slots:
    void initTestCase() {
        QVERIFY(m_fixtures.isValid());
        QCOMPARE(QProcess::execute("/usr/bin/python3", {orvtest::sourcePath("tests/fixtures/orvelpro/make_xlsx.py"),
                                                         m_fixtures.path()}),
                 0);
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

    // codes.xlsx (LIC0000 to LIC0009, A5 empty) picked through the file dialog with "Warehouse" typed as a new group.
    void licenceImport() {
        // From now on the cloud lists the free devices in the user's group, as it does once they are added.
        QVERIFY(m_cloud.rescriptForAdds(realstack::accountWithCameras(fixture(), kAdded, "Cam "), kToken, "g1"));

        DeviceAddDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(dialog.tabBar()->buttonGroup()->button(1), Qt::LeftButton);
        auto *page = qobject_cast<DeviceAddManuallyWidget *>(dialog.pageStack()->currentWidget());
        QVERIFY(page);
        orvtest::shot(&dialog, "licence-page");
        page->groupBox()->setCurrentIndex(0);
        page->groupBox()->setEditText("Warehouse");
        orvtest::shot(&dialog, "licence-page-new-group");
        const int lookupsBefore = m_cloud.bodies("3768").size();
        FileDialogs::setScript({{m_fixtures.filePath("codes.xlsx")}});
        QTest::mouseClick(page->fileButton(), Qt::LeftButton);

        QStringList expected;
        for (const QString &id : kAdded) expected << QString("Device added successfully (%1)").arg(id);
        expected << QString::fromUtf8("未找到设备对应的设备") << QString::fromUtf8("该设备已在列表中")
                 << "The device has been bound by account (Bob)";
        expected.sort();
        QTRY_COMPARE_WITH_TIMEOUT(sortedToasts(page), expected, 30000);
        orvtest::shot(&dialog, "licence-import-toasts");
        QStringList looked;
        for (const QJsonObject &b : m_cloud.bodies("3768").mid(lookupsBefore)) looked << b.value("CTEI").toString();
        QCOMPARE(looked, (QStringList{"LIC0000", "LIC0001", "LIC0002", "LIC0004", "LIC0005", "LIC0006", "LIC0007",
                                      "LIC0008", "LIC0009"}));

        // One new group, every added device in it once the model has it, written to the files.
        const QString groupFile = ConfigManager::instance()->getGroupDataFile();
        QTRY_COMPARE_WITH_TIMEOUT(jq("[.groupList[]|select(.Name==\"Warehouse\")|.Id]|map(tostring)|join(\",\")",
                                     groupFile, true),
                                  QString("1001"), 5000);
        DeviceManager *model = DeviceManager::instance();
        for (const QString &id : kAdded) {
            QTRY_VERIFY2_WITH_TIMEOUT(model->getDeviceInfo(id), qPrintable(id), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(model->getDeviceInfo(id)->getGroupId(), 1001, 5000);
        }
        QCOMPARE(model->getDeviceInfo("K1")->getGroupId(), 1000);
        QTRY_COMPARE_WITH_TIMEOUT(
            jq("[.DeviceIdList[]|select(.GroupId==1001)|.DeviceId]|sort|join(\" \")",
               ConfigManager::instance()->getDeviceDataFile(), true),
            kAdded.join(' '), 5000);
        FileDialogs::clearScript();
    }
};

ORV_QTEST_MAIN(TestDeviceAddStack)
#include "tst_deviceadd_stack.moc"
