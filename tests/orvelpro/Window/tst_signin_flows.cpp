// A new user's road through the sign-in window over the real libraries and the fake cloud, in process: a typed
// password sign-in, the remembered password after a sign-out from the account menu, the box unchecked again, another
// account after a sign-out, and a sign-in elsewhere ending the session. The cases run in order on one program.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QButtonGroup>
#include <QTranslator>

#include "Dialog/MsgTipDialog.h"
#include "Info/DeviceInfo.h"
#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/SdkManager.h"
#include "Widget/IconButton.h"
#include "Widget/TitleButton.h"
#include "Window/LoginWindow/AccountLoginWidget.h"
#include "Window/LoginWindow/LoginWindow.h"
#include "Window/LoginWindow/QrLoginWidget.h"
#include "Window/ConfigView.h"
#include "Window/MainObject.h"
#include "Window/MainWindow.h"
#include "Window/SettingWindow.h"
#include "ModalDriver.h"
#include "orvtest.h"
#include "real_stack.h"

namespace {
using realstack::LogLines;

// The user token the cloud gives on sign-in; the recorder checks the one the client sends it.
const QString kToken = QStringLiteral("TokSignInFlows-0123456789abcdefg");
const QString kPassword = QStringLiteral("Pw_2024ab");

QString fixture(const QString &name) { return orvtest::sourcePath("tests/fixtures/orvelpro/" + name); }

// A fresh process reading the stored settings: 0 when the settings page shows the marks given as
// "autostart,tips,hover,playState,playMode,fill" (each 1 or 0).
int settingsMarksChild(const QStringList &args) {
    const QStringList wanted = args.value(0).split(',');
    QTranslator english;  // the language the first process chose, as the program would load it
    if (english.load(":/Trans/Translation/language_en.qm")) QCoreApplication::installTranslator(&english);
    SettingWindow window;
    window.resize(1400, 900);
    window.show();
    QTest::qWaitForWindowExposed(&window);
    orvtest::shot(&window, "settings-after-restart-" + args.value(0));
    ConfigView *view = window.configView();
    QStringList shown;
    for (int row : {ConfigView::AutoStart, ConfigView::TipsSound, ConfigView::HoverTips, ConfigView::PlayState,
                    ConfigView::PlayMode, ConfigView::FillMode})
        shown << QString::number(view->group(row)->checkedId());
    if (shown == wanted) return 0;
    qWarning() << "settings page shows" << shown << "expected" << wanted;
    return 1;
}

QStringList modelIds() {
    QStringList out;
    for (DeviceInfo *d : DeviceManager::instance()->getDeviceList()) {
        out << d->getDeviceId();
        out << DeviceManager::instance()->getSubDeviceList(d->getDeviceId());
    }
    out.sort();
    return out;
}

// The text of the dialog or popup showing now, the message box's own label when it is one.
QString modalText(QWidget *modal) {
    auto *label = modal ? modal->findChild<QLabel *>("messageLabel") : nullptr;
    return label ? label->text() : QString();
}
}  // namespace

class TestSignInFlows : public QObject {
    Q_OBJECT
public:
    TestSignInFlows() { orvtest::registerChild("settingsMarks", settingsMarksChild); }

private:
    realstack::Cloud m_cloud;
    realstack::Recorder m_recorder;
    QTranslator m_translator;
    MainObject *m_main = nullptr;

    LoginWindow *loginWindow() const { return m_main ? m_main->loginWindow() : nullptr; }
    QLineEdit *edit(const char *name) const {
        return loginWindow() ? loginWindow()->findChild<QLineEdit *>(name) : nullptr;
    }
    IconButton *rememberBox() const {
        return loginWindow() ? loginWindow()->findChild<IconButton *>("rememberBox") : nullptr;
    }

    // The sign-in requests since the first `from`, as (Account, Password).
    QList<QPair<QString, QString>> signIns(int from = 0) const {
        QList<QPair<QString, QString>> out;
        for (const QJsonObject &b : m_cloud.bodies("4114").mid(from))
            out << qMakePair(b.value("Account").toString(), b.value("Password").toString());
        return out;
    }

    void pressReturn() { QVERIFY(realstack::pressReturn(loginWindow())); }
    void typeSignIn(const QString &account, const QString &password) {
        QVERIFY(realstack::typeSignIn(loginWindow(), account, password));
    }

    // The account menu's "Sign out", confirmed in the message box: the sign-in window comes back.
    void signOutByMenu() {
        MainWindow *window = m_main->mainWindow();
        QVERIFY(window);
        auto *avatar = window->findChild<QPushButton *>("avatarButton");
        QVERIFY(avatar && avatar->menu());
        QString question;
        orvtest::onModal([&question](QWidget *popup) {
            auto *menu = qobject_cast<QMenu *>(popup);
            QVERIFY(menu);
            for (QAction *action : menu->actions()) {
                if (action->data().toInt() != 2) continue;
                // The confirmation opens from the menu's own trigger.
                orvtest::onModal([&question](QWidget *dialog) {
                    question = modalText(dialog);
                    QTest::mouseClick(dialog->findChild<QWidget *>("okBtn"), Qt::LeftButton);
                }, 10000);
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
            QFAIL("the account menu has no sign-out");
        }, 10000);
        QTest::mouseClick(avatar, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(loginWindow() && loginWindow()->isVisible() && !m_main->mainWindow(), 10000);
        QCOMPARE(question, QCoreApplication::translate("MainWindow", "modal_text_after_logging_out"));
    }

    void waitForMainWindow() {
        // Shown at once, its contents built a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(m_main->mainWindow() && m_main->mainWindow()->isVisible() &&
                                     m_main->mainWindow()->findChild<QPushButton *>("avatarButton"),
                                 15000);
        QTRY_VERIFY_WITH_TIMEOUT(SdkManager::instance()->isLogin(), 15000);
    }

private slots:
    void initTestCase() {
        LogLines::install();
        QVERIFY(m_cloud.start());
        QVERIFY(m_cloud.scriptAccount(fixture("account_signin_u1.json"), kToken));
        m_cloud.pointAtIt();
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

    // Typed account and password, Return: one sign-in request carrying them as typed, the log's two lines in order
    // within 5 s, a wide main window, and the account's devices with the recorder's channels in the model.
    void passwordSignIn() {
        const int firstLine = LogLines::count();
        QElapsedTimer clock;
        clock.start();
        typeSignIn("u1@orvel.test", kPassword);
        QTRY_VERIFY_WITH_TIMEOUT(LogLines::since(firstLine).contains(QString::fromUtf8("开始加载主界面")), 5000);
        QVERIFY2(clock.elapsed() <= 5000, qPrintable(QString::number(clock.elapsed())));
        const QStringList lines = LogLines::since(firstLine);
        const int success = lines.indexOf(QString::fromUtf8("登录成功"));
        QVERIFY(success >= 0);
        QVERIFY(success < lines.indexOf(QString::fromUtf8("开始加载主界面")));
        waitForMainWindow();
        QVERIFY2(m_main->mainWindow()->width() >= 1180, qPrintable(QString::number(m_main->mainWindow()->width())));
        QCOMPARE(signIns(), (QList<QPair<QString, QString>>{{"u1@orvel.test", kPassword}}));

        // The recorder of the home group announces itself once the account is loaded.
        QVERIFY(m_recorder.start(fixture("account_signin_u1.json"), "N1", "g2", "127.0.0.2", kToken));
        const QStringList expected{"C1", "C2", "N1", "N1_1", "N1_2"};
        QTRY_COMPARE_WITH_TIMEOUT(modelIds(), expected, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(DeviceManager::instance()->getDeviceName("N1"), QString("Home recorder"), 10000);
        orvtest::shot(m_main->mainWindow(), "main-window");
        // Typed, sent, and kept nowhere in the clear.
        QVERIFY(QProcess::execute("grep", {"-rqF", kPassword, QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")),
                                           QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"))}) == 1);
    }

    // Remembered: after a sign-out the field holds nine "*", Return sends the stored password; unchecked, the next
    // sign-in removes it from the settings file.
    void rememberedPassword() {
        signOutByMenu();
        QCOMPARE(m_cloud.methods().count("4118"), 1);
        QVERIFY(rememberBox());
        QVERIFY(!rememberBox()->isChecked());
        QCOMPARE(edit("passwordEdit")->text(), QString());  // not kept
        QTest::mouseClick(rememberBox(), Qt::LeftButton);
        QVERIFY(rememberBox()->isChecked());
        const int before = signIns().size();
        typeSignIn("u1@orvel.test", kPassword);
        waitForMainWindow();
        QCOMPARE(signIns(before), (QList<QPair<QString, QString>>{{"u1@orvel.test", kPassword}}));
        ConfigManager *config = ConfigManager::instance();
        {
            // The account and the password in the per-user store, the box's state with the other settings.
            QSettings registry(config->getRegistryFile(), QSettings::IniFormat);
            QCOMPARE(registry.value("UserAccount").toString(), QString("u1@orvel.test"));
            QVERIFY(registry.contains("UserPwd"));
            QSettings settings(config->getSettingsFile(), QSettings::IniFormat);
            QCOMPARE(settings.value("PwdState").toString(), QString("true"));
        }

        signOutByMenu();
        QCOMPARE(edit("passwordEdit")->text(), QString(9, '*'));
        QCOMPARE(edit("accountEdit")->text(), QString("u1@orvel.test"));
        orvtest::shot(loginWindow(), "remembered-password");
        const int masked = signIns().size();
        pressReturn();
        waitForMainWindow();
        QCOMPARE(signIns(masked), (QList<QPair<QString, QString>>{{"u1@orvel.test", kPassword}}));

        // The box unchecked: the user no longer wants it kept.
        signOutByMenu();
        QVERIFY(rememberBox()->isChecked());
        QTest::mouseClick(rememberBox(), Qt::LeftButton);
        pressReturn();
        waitForMainWindow();
        QSettings settings(config->getSettingsFile(), QSettings::IniFormat);
        QCOMPARE(settings.value("PwdState").toString(), QString("false"));
        QSettings registry(config->getRegistryFile(), QSettings::IniFormat);
        QVERIFY(registry.contains("UserAccount"));
        QVERIFY(!registry.contains("UserPwd"));
    }

    // Another account after a sign-out: the same process, one sign-out request, fresh models holding only the
    // second account's devices; a sign-in elsewhere shows its message and brings the sign-in window back.
    void anotherAccountThenSignedInElsewhere() {
        const DeviceManager *oldDevices = DeviceManager::instance();
        const GroupManager *oldGroups = GroupManager::instance();
        const int signOuts = m_cloud.methods().count("4118");
        signOutByMenu();
        QCOMPARE(m_cloud.methods().count("4118"), signOuts + 1);
        QVERIFY(m_cloud.script({{"method", "*"}, {"clear", true}}));
        QVERIFY(m_cloud.scriptAccount(fixture("account_signin_u2.json"), kToken));
        typeSignIn("u2@orvel.test", "Pw_2024cd");
        waitForMainWindow();
        QTRY_COMPARE_WITH_TIMEOUT(modelIds(), QStringList{"S1"}, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(DeviceManager::instance()->getDeviceName("S1"), QString("Counter"), 10000);
        QVERIFY(DeviceManager::instance() != oldDevices);
        QVERIFY(GroupManager::instance() != oldGroups);
        QCOMPARE(GroupManager::instance()->getGroupList().size(), 1);
        orvtest::shot(m_main->mainWindow(), "second-account");

        QString text;
        orvtest::onModal([&text](QWidget *dialog) {
            text = modalText(dialog);
            orvtest::shot(dialog, "signed-in-elsewhere");
            QTest::mouseClick(dialog->findChild<QWidget *>("okBtn"), Qt::LeftButton);
        }, 10000);
        QVERIFY(m_cloud.control({{"push", "token_invalid"}}).value("ok").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(loginWindow() && loginWindow()->isVisible() && !m_main->mainWindow(), 15000);
        QCOMPARE(text, QCoreApplication::translate("MainWindow", "toast_account_has_logged"));
        orvtest::shot(loginWindow(), "after-signed-in-elsewhere");
    }

    // The QR page: the picture names the login link the web service served, polls go every 500 ms, the scripted
    // empty polls, then the confirmation, the token exchange and a token sign-in with the QR token. Each opening
    // of the page asks for a code of its own.
    void qrSignIn() {
        QVERIFY(loginWindow() && !m_main->mainWindow());
        const QString folder = QDir::homePath() + "/peers/fake_qr_server";
        QDir().mkpath(folder);
        const QString log = folder + "/log.jsonl", ready = folder + "/ready.json";
        const QString qrToken = QStringLiteral("QrTokenSignInFlows-0123456789abc");
        QProcess peer;
        peer.setProcessChannelMode(QProcess::ForwardedChannels);
        peer.start("python3", {orvtest::sourcePath("tests/peers/fake_qr_server.py"), "--cert",
                               m_cloud.certFolder() + "/server.pem", "--key", m_cloud.certFolder() + "/server.key",
                               "--log", log, "--ready-file", ready, "--empty-polls", "3", "--token", qrToken,
                               "--openid", "U2", "--deadline", "120"});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 15000);
        const int port = QJsonDocument::fromJson(orvtest::readFile(ready).toUtf8()).object().value("port").toInt();
        m_cloud.pointAtIt({{"WebHost", QString("localhost:%1").arg(port)}});
        const auto requests = [&log](const QString &prefix) {
            QList<QJsonObject> out;
            for (const QString &line : orvtest::readFile(log).split('\n', Qt::SkipEmptyParts)) {
                const QJsonObject r = QJsonDocument::fromJson(line.toUtf8()).object();
                if (r.value("target").toString().startsWith(prefix)) out << r;
            }
            return out;
        };

        QWidget *qrButton = loginWindow()->findChild<QWidget *>("qrButton");
        QVERIFY(qrButton);
        QTest::mouseClick(qrButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(requests("/oauth/qrlogin").size(), 1, 10000);
        loginWindow()->onAccountLogin();
        QTest::mouseClick(qrButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(requests("/oauth/qrlogin").size(), 2, 10000);

        // The code shown (read from the page's shot) becomes the second one's login link.
        const auto shownCode = [this] {
            QProcess zbar;
            zbar.start("zbarimg", {"--raw", "-q", orvtest::shot(loginWindow(), "qr-code")});
            zbar.waitForFinished(15000);
            return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
        };
        QTRY_COMPARE_WITH_TIMEOUT(shownCode(), QString("auth=https://localhost:%1/qr/login/2&flag=50").arg(port), 5000);

        const int tokensBefore = m_cloud.control({{"stats", true}}).value("stats").toObject().value("tokens")
                                     .toArray().size();
        const QString scanned = QCoreApplication::translate("QrLoginWidget", "toast_scan_successful");
        const auto scannedShown = [&] {
            for (QLabel *label : loginWindow()->qrPage()->findChildren<QLabel *>())
                if (label->text() == scanned && label->isVisible()) return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!m_main->mainWindow() && scannedShown(), 10000);
        orvtest::shot(loginWindow(), "qr-scanned");
        QTRY_COMPARE_WITH_TIMEOUT(requests("/oauth/access_token").size(), 1, 5000);
        QElapsedTimer clock;
        clock.start();
        waitForMainWindow();
        QVERIFY2(clock.elapsed() <= 3000, qPrintable(QString::number(clock.elapsed())));
        const QJsonArray tokens = m_cloud.control({{"stats", true}}).value("stats").toObject().value("tokens").toArray();
        QVERIFY(tokens.size() > tokensBefore);
        QCOMPARE(tokens.last().toString(), qrToken);

        // The second code's polls: three empty ones and the confirming one, 500 ms apart.
        const QList<QJsonObject> polls = requests("/qr/query/2");
        QVERIFY2(polls.size() >= 4, qPrintable(QString::number(polls.size())));
        for (int i = 1; i < 4; ++i) {
            const double gap = polls[i].value("t").toDouble() - polls[i - 1].value("t").toDouble();
            QVERIFY2(gap >= 0.4 && gap <= 0.6, qPrintable(QString::number(gap)));
        }
        peer.terminate();
        peer.waitForFinished(5000);
    }

    // Chosen on the main window's settings tab, kept in config.ini, and shown again by a fresh process; autostart
    // writes a valid entry starting the program minimised and removes it again.
    void settingsSurviveARestart() {
        waitForMainWindow();
        MainWindow *window = m_main->mainWindow();
        QTest::mouseClick(window->tabButton(4), Qt::LeftButton);
        auto *view = window->findChild<ConfigView *>();
        QVERIFY(view && view->isVisible());
        const auto choose = [view](int row, int id) {
            QTest::mouseClick(view->group(row)->button(id), Qt::LeftButton);
        };
        choose(ConfigView::TipsSound, 0);
        choose(ConfigView::HoverTips, 0);
        choose(ConfigView::PlayState, 1);
        choose(ConfigView::FillMode, 0);
        choose(ConfigView::PlayMode, 0);
        choose(ConfigView::AutoStart, 1);
        orvtest::shot(window, "settings-chosen");
        const QString settings = orvtest::readFile(ConfigManager::instance()->getSettingsFile());
        for (const char *line : {"TipsSoundState=false", "HoverTipsState=false", "PlayStatus=true", "VideoFillMode=0",
                                 "PlayMode=false"})
            QVERIFY2(settings.contains(line), line);
        const QString entry = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/autostart/OrvelPro.desktop";
        QVERIFY(QFile::exists(entry));
        QCOMPARE(QProcess::execute("desktop-file-validate", {entry}), 0);
        QString exec;
        for (const QString &line : orvtest::readFile(entry).split('\n'))
            if (line.startsWith("Exec=")) exec = line;
        QVERIFY2(exec.endsWith(" -a"), qPrintable(exec));
        QByteArray output;
        QCOMPARE(orvtest::runChild("settingsMarks", {"1,0,0,1,0,0"}, QProcessEnvironment::systemEnvironment(), 30000,
                                   &output),
                 0);

        choose(ConfigView::AutoStart, 0);
        QVERIFY(!QFile::exists(entry));
        QVERIFY2(orvtest::runChild("settingsMarks", {"0,0,0,1,0,0"}, QProcessEnvironment::systemEnvironment(), 30000,
                                   &output) == 0,
                 output.right(2000).constData());
    }
};

ORV_QTEST_MAIN(TestSignInFlows)
#include "tst_signin_flows.moc"
