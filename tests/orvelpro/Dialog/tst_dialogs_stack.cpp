// The sharing, account and group dialogs over the real libraries and the fake cloud (account_dialogs.json), signed
// in through the sign-in window as a user would: recipients looked up at the cloud and a group shared with them, the
// nickname changed and uploaded with the owner's card, and a local group made and edited on the real model.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTranslator>

#include "Dialog/AccountInfoDialog.h"
#include "Dialog/DeviceSharingDialog.h"
#include "Dialog/GroupDetailedDialog.h"
#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/SdkManager.h"
#include "Widget/BaseListWidget.h"
#include "Widget/DeviceTree/DeviceSelectItemWidget.h"
#include "Widget/DeviceTree/DeviceSelectListWidget.h"
#include "Widget/LineEditFrame.h"
#include "Widget/SearchLineEdit.h"
#include "Window/MainObject.h"
#include "Window/MainWindow.h"
#include "ModalDriver.h"
#include "dialog_helpers.h"
#include "orvtest.h"
#include "real_stack.h"

namespace {
const QString kToken = QStringLiteral("TokDialogsStack-0123456789abcdef");

using realstack::jq;

QAbstractButton *deviceButton(DeviceSelectListWidget *list, const QString &id) {
    for (DeviceSelectItemWidget *block : list->blocks())
        for (QAbstractButton *b : block->deviceButtons())
            if (b->property("deviceId").toString() == id) return b;
    return nullptr;
}

// The group each device of the device file is stored in, "D1:1001 D2:1000".
QString storedGroups() {
    return jq("[.DeviceIdList[]|select(.DeviceId==\"D1\" or .DeviceId==\"D2\")|\"\\(.DeviceId):\\(.GroupId)\"]|sort|join(\" \")",
              ConfigManager::instance()->getDeviceDataFile(), true);
}
}  // namespace

class TestDialogsStack : public QObject {
    Q_OBJECT

private:
    realstack::Cloud m_cloud;
    QTranslator m_translator;
    MainObject *m_main = nullptr;

private slots:
    void initTestCase() {
        QVERIFY(m_cloud.start());
        QVERIFY(m_cloud.scriptAccount(orvtest::sourcePath("tests/fixtures/orvelpro/account_dialogs.json"), kToken));
        m_cloud.pointAtIt();
        ConfigManager::instance()->setSystemLanguage(2);
        QVERIFY(m_translator.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_translator);
        SdkManager::instance()->initSdk();
        m_main = new MainObject;
        QVERIFY(m_main->loginWindow());
        QVERIFY(QTest::qWaitForWindowExposed(m_main->loginWindow()));
        QVERIFY(realstack::typeSignIn(m_main->loginWindow(), "a@b.c", "PW-dialogs-4420"));
        QTRY_VERIFY_WITH_TIMEOUT(m_main->mainWindow() && SdkManager::instance()->isLogin(), 20000);
        DeviceManager *model = DeviceManager::instance();
        QTRY_VERIFY_WITH_TIMEOUT(model->getDeviceInfo("D1") && model->getDeviceInfo("D2"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(model->isOwnerDevice("D1") && model->isOwnerDevice("D2"), 10000);
    }

    void cleanupTestCase() {
        delete m_main;
        m_main = nullptr;
        SdkManager::uninitSdk();
        m_cloud.stop();
    }

    // Recipients looked up at the cloud, refused or listed; Share sends one member request per device and
    // recipient, device by device, and the cloud's group record then lists both.
    void sharingAGroup() {
        DeviceSharingDialog dialog;
        dialog.setShareGroup(1000);
        QCOMPARE(dialog.getShareDeviceList(), (QStringList{"D1", "D2"}));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        orvtest::shot(&dialog, "sharing-empty");
        auto *list = dialog.findChild<BaseListWidget *>("accountList");
        QLineEdit *search = dialog.findChild<SearchLineEdit *>("searchEdit")->getLineEdit();
        const struct {
            const char *account, *toast;
            int rows;
        } steps[] = {
            {"x@y.z", "Account information for (x@y.z) not found", 0},
            {"a@b.c", "The device cannot be shared with myself", 0},
            {"b@c.d", nullptr, 1},
            {"c@d.e", nullptr, 2},
            {"b@c.d", "Duplicate lookup (b@c.d)", 2},
        };
        for (const auto &s : steps) {
            const int toasts = dialogtest::toastCount(&dialog);
            search->clear();
            QTest::keyClicks(search, s.account);
            QTest::keyClick(search, Qt::Key_Return);
            if (s.toast) {
                QTRY_COMPARE_WITH_TIMEOUT(dialogtest::toastCount(&dialog), toasts + 1, 10000);
                QCOMPARE(dialogtest::lastToast(&dialog), QString(s.toast));
                if (s.rows == 0 && QString(s.account) == "x@y.z") orvtest::shot(&dialog, "sharing-not-found");
            } else {
                QTRY_COMPARE_WITH_TIMEOUT(list->count(), s.rows, 10000);
            }
            QCOMPARE(list->count(), s.rows);
        }
        QCOMPARE(list->getItemDataList(), (QList<QVariant>{"U3", "U4"}));
        orvtest::shot(&dialog, "sharing-two-recipients");

        QSignalSpy results(SdkManager::instance(), &SdkManager::sendShearDeviceResult);
        const int sentBefore = m_cloud.bodies("3720").size();
        dialog.hide();
        orvtest::clickInModal("okBtn");
        QCOMPARE(dialog.exec(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_cloud.bodies("3720").size(), sentBefore + 4, 15000);
        QStringList sent;
        for (const QJsonObject &b : m_cloud.bodies("3720").mid(sentBefore))
            sent << b.value("GID").toString() + "," + b.value("UID").toString() + "," + b.value("RoleID").toString();
        QCOMPARE(sent, (QStringList{"g1,U3,3", "g1,U4,3", "g1,U3,3", "g1,U4,3"}));
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 4, 15000);
        for (const QList<QVariant> &r : results) QCOMPARE(r.at(0).toInt(), 0);
        const QJsonObject records = m_cloud.control({{"collected", "3720"}}).value("collected").toObject();
        QCOMPARE(records.value("g1").toArray(), (QJsonArray{"U3", "U4"}));
    }

    // The nickname edited and ended by a click on empty space: shown trimmed and uploaded with the owner's card;
    // one with a space is refused and sends nothing.
    void nickname() {
        AccountInfoDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        orvtest::shot(&dialog, "account-viewing");
        auto *label = dialog.findChild<QLabel *>("nickNameLabel");
        auto *edit = dialog.findChild<LineEditFrame *>("nickNameEdit");
        QWidget *content = dialog.findChild<QWidget *>("avatarLabel")->parentWidget();
        // The owner's card is downloaded once after the sign-in; the task may upload its language right after.
        QTRY_VERIFY_WITH_TIMEOUT(m_cloud.methods().contains("3322"), 30000);
        QTest::qWait(3000);
        const int uploads = m_cloud.bodies("3320").size();
        QTest::mouseClick(dialog.findChild<QWidget *>("editBtn"), Qt::LeftButton);
        edit->getLineEdit()->selectAll();
        QTest::keyClicks(edit->getLineEdit(), "  NightOwl  ");
        orvtest::shot(&dialog, "account-editing");
        QTest::mouseClick(content, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(label->text(), QString("NightOwl"));
        QCOMPARE(dialogtest::lastToast(&dialog), QString("Nickname changed successfully"));
        // Uploaded by the configuration task on its next pass.
        QTRY_COMPARE_WITH_TIMEOUT(m_cloud.bodies("3320").size(), uploads + 1, 30000);
        QCOMPARE(m_cloud.lastBody("3320").value("Name").toString(), QString("NightOwl"));

        QTest::mouseClick(dialog.findChild<QWidget *>("editBtn"), Qt::LeftButton);
        edit->getLineEdit()->selectAll();
        QTest::keyClicks(edit->getLineEdit(), "Night Owl");
        QTest::mouseClick(content, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(dialog.findChild<QLabel *>("errorLabel")->text(), QString("Username cannot have spaces"));
        orvtest::shot(&dialog, "account-error");
        QTest::qWait(6000);  // longer than the configuration task's pass
        QCOMPARE(m_cloud.bodies("3320").size(), uploads + 1);
        QCOMPARE(label->text(), QString("NightOwl"));
    }

    // A group made with D2 checked, then edited to hold D1 instead: the group and device files follow, and the
    // unchecked device moves before the checked one.
    void groupOnTheRealModel() {
        DeviceManager *model = DeviceManager::instance();
        const QString groupFile = ConfigManager::instance()->getGroupDataFile();
        {
            GroupDetailedDialog create(-1);
            create.findChild<LineEditFrame *>("nameEdit")->setText("Garage");
            auto *list = create.findChild<DeviceSelectListWidget *>("deviceList");
            deviceButton(list, "D2")->click();
            orvtest::onModal([&](QWidget *modal) {
                orvtest::shot(modal, "group-creating");
                QTest::mouseClick(modal->findChild<QWidget *>("okBtn"), Qt::LeftButton);
            });
            QCOMPARE(create.exec(), 1);
            QCOMPARE(create.getGroupId(), 1001);
        }
        QTRY_COMPARE_WITH_TIMEOUT(jq(".groupList[]|select(.Id==1001)|{Id,Name}", groupFile),
                                  QString("{\"Id\":1001,\"Name\":\"Garage\"}"), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(storedGroups(), QString("D1:1000 D2:1001"), 3000);

        QSignalSpy switched(model, &DeviceManager::sendSwitchedGroup);
        {
            GroupDetailedDialog edit(1001);
            auto *list = edit.findChild<DeviceSelectListWidget *>("deviceList");
            deviceButton(list, "D2")->click();  // unchecked
            deviceButton(list, "D1")->click();  // checked
            orvtest::onModal([&](QWidget *modal) {
                orvtest::shot(modal, "group-editing");
                QTest::mouseClick(modal->findChild<QWidget *>("okBtn"), Qt::LeftButton);
            });
            QCOMPARE(edit.exec(), 1);
        }
        QCOMPARE(switched.count(), 2);
        QCOMPARE(switched.at(0).at(0).toString(), QString("D2"));
        QCOMPARE(switched.at(1).at(0).toString(), QString("D1"));
        QTRY_COMPARE_WITH_TIMEOUT(storedGroups(), QString("D1:1001 D2:1000"), 3000);
    }
};

ORV_QTEST_MAIN(TestDialogsStack)
#include "tst_dialogs_stack.moc"
