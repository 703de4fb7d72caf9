// Settings, folders, the remembered password and the autostart entry, judged from outside where a tool exists
// (a second process, openssl, desktop-file-validate).
#include <QDirIterator>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "Manager/ConfigManager.h"
#include "OrvelProDeploy.h"
#include "Utils/QAESEncryption.h"
#include "Utils/ResUtils.h"
#include "orvtest.h"

namespace {

ConfigManager *cfg() { return ConfigManager::instance(); }

// Hidden files and subfolders are included, so a stray dot-file shows up too. A folder that does
// not exist gives an empty list, which is what the fresh-installation check compares with.
QStringList filesUnder(const QString &dir) {
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    return files;
}

// Returns standard output only, so a script whose error text matters has to add 2>&1 itself. The
// call blocks until bash ends, for at most 20 seconds. The exit code is handed over only when the
// caller passes a pointer.
QString shell(const QString &script, int *code = nullptr) {
    QProcess p;
    p.start("bash", {"-c", script});
    p.waitForFinished(20000);
    if (code) *code = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QFileDevice::Permissions ownerOnly() { return QFileDevice::ReadOwner | QFileDevice::WriteOwner; }
// For a file with mode 0600 this leaves exactly ownerOnly(). A 0644 file would still carry the
// group and other read bits, and the comparison would fail.
QFileDevice::Permissions modeOf(const QString &path) {
    // Qt reports the owner bits twice (as owner and as user); compare owner, group and other only.
    return QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

// Mixes ASCII with two Chinese characters, so 18 characters take 22 bytes in UTF-8 and a mix-up of
// characters and bytes becomes visible.
const char kPassword[] = "Ab_12中文xyz_0987654";

}  // namespace

class TestConfigManager : public QObject {
    Q_OBJECT
public:
    TestConfigManager() {
        // Registered in the constructor, so the "read" role exists before a check asks for it. The
        // child reads through the same getters but starts without this process's memory, so it can
        // only see what has reached the disk.
        orvtest::registerChild("read", [](const QStringList &args) {
            // What a second process reads under that key.
            QString out = cfg()->getValue(args.first()).toString();
            // QVariant has no text form for a QRect, so the four numbers are joined by hand.
            // QRect(10, 20, 800, 600) becomes "10,20,800,600", the form the data row expects.
            if (args.first() == "WindowRect") {
                const QRect r = cfg()->getWindowRect();
                out = QString("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
            }
            printf("%s", out.toUtf8().constData());
            return 0;
        });
    }

private slots:
    // Qt Test calls this before every check and every data row, so a setting stored by one of them
    // cannot serve as the default of the next.
    void init() { orvtest::clearHome(); }

    void freshInstallationReadsDefaultsAndWritesNothing() {
        QCOMPARE(cfg()->getHoverTipsState(), true);
        QCOMPARE(cfg()->getPlayMode(), true);
        QCOMPARE(cfg()->getPlayStatus(), false);
        QCOMPARE(cfg()->getPwdState(), false);
        QCOMPARE(cfg()->getTipsSoundState(), true);
        QCOMPARE(cfg()->getReviewSplitScreenMode(), 9);
        QCOMPARE(cfg()->getSystemLanguage(), 0);
        QCOMPARE(cfg()->getVideoFillMode(), 0);
        QCOMPARE(cfg()->getVideoTourInterval(), 15);
        QCOMPARE(cfg()->getWindowType(), 1);
        QVERIFY(cfg()->getWindowRect().isNull());
        QCOMPARE(cfg()->getServerType(), false);
        QCOMPARE(cfg()->getUserAccount(), QString());
        QCOMPARE(cfg()->getUserPwd(), QString());
        // Worked out through Qt as well, since the download folder depends on the user's
        // environment and cannot be written here as a fixed path.
        const QString download = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QCOMPARE(cfg()->getRecordDownloadPath(), download);
        QCOMPARE(cfg()->getScreenShotPath(), download);
        QCOMPARE(cfg()->getTransCodingPath(), download);
        QCOMPARE(cfg()->isAutoStart(), false);
        // Has to stay the last line: a getter that stored its default while reading would leave a
        // file behind, and only a listing made after all the getters can show it.
        QCOMPARE(filesUnder(qEnvironmentVariable("XDG_CONFIG_HOME")), QStringList());
    }

    // Each value differs from the default checked in
    // freshInstallationReadsDefaultsAndWritesNothing, for example 30 against 15 for
    // VideoTourInterval and 0 against 1 for WindowType. A setter that stores nothing therefore
    // cannot pass by luck.
    void eachSetterIsOnDiskForASecondProcess_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("HoverTipsState") << "HoverTipsState" << "false";
        QTest::newRow("PlayMode") << "PlayMode" << "false";
        QTest::newRow("PlayStatus") << "PlayStatus" << "true";
        QTest::newRow("PwdState") << "PwdState" << "true";
        QTest::newRow("TipsSoundState") << "TipsSoundState" << "false";
        QTest::newRow("ReviewSplitScreenMode") << "ReviewSplitScreenMode" << "16";
        QTest::newRow("SystemLanguage") << "SystemLanguage" << "2";
        QTest::newRow("VideoFillMode") << "VideoFillMode" << "1";
        QTest::newRow("VideoTourInterval") << "VideoTourInterval" << "30";
        QTest::newRow("WindowType") << "WindowType" << "0";
        // The Chinese folder name also tests the encoding on the way into the file, back out of it
        // and through the child's output.
        QTest::newRow("RecordDownloadPath") << "RecordDownloadPath" << "/srv/videos/中文";
        QTest::newRow("ScreenShotPath") << "ScreenShotPath" << "/srv/shots";
        QTest::newRow("TransCodingPath") << "TransCodingPath" << "/srv/mp4";
        QTest::newRow("WindowRect") << "WindowRect" << "10,20,800,600";
    }
    void eachSetterIsOnDiskForASecondProcess() {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // Keyed by the same names as the data rows, and static so that the map is built once for
        // all rows. A new row needs an entry here with the same value as its expected text.
        static const QMap<QString, std::function<void()>> setters = {
            {"HoverTipsState", [] { cfg()->setHoverTipsState(false); }},
            {"PlayMode", [] { cfg()->setPlayMode(false); }},
            {"PlayStatus", [] { cfg()->setPlayStatus(true); }},
            {"PwdState", [] { cfg()->setPwdState(true); }},
            {"TipsSoundState", [] { cfg()->setTipsSoundState(false); }},
            {"ReviewSplitScreenMode", [] { cfg()->setReviewSplitScreenMode(16); }},
            {"SystemLanguage", [] { cfg()->setSystemLanguage(2); }},
            {"VideoFillMode", [] { cfg()->setVideoFillMode(1); }},
            {"VideoTourInterval", [] { cfg()->setVideoTourInterval(30); }},
            {"WindowType", [] { cfg()->setWindowType(0); }},
            {"RecordDownloadPath", [] { cfg()->setRecordDownloadPath("/srv/videos/中文"); }},
            {"ScreenShotPath", [] { cfg()->setScreenShotPath("/srv/shots"); }},
            {"TransCodingPath", [] { cfg()->setTransCodingPath("/srv/mp4"); }},
            {"WindowRect", [] { cfg()->setWindowRect(QRect(10, 20, 800, 600)); }},
        };
        // On a const map, operator[] gives an empty std::function for an unknown key, and calling
        // that throws std::bad_function_call.
        setters[key]();
        QByteArray out;
        // The child gets this process's environment and so resolves the same home and XDG folders.
        // Exit code 0 is what the "read" handler returns.
        QCOMPARE(orvtest::runChild("read", {key}, QProcessEnvironment::systemEnvironment(), 20000, &out), 0);
        // Only the end of the output is compared, so text printed before the handler's own does no
        // harm.
        QVERIFY2(QString::fromUtf8(out).endsWith(expected), out.constData());
        QVERIFY(QFileInfo::exists(cfg()->getAppConfigPath() + "/system/config.ini"));
    }

    // An empty path stands for "no folder chosen". The getter must not hand it on as it is, so it
    // falls back to the download folder just as on a fresh installation.
    void emptyFolderKeyGivesTheDownloadFolderAgain() {
        cfg()->setScreenShotPath("/srv/shots");
        QCOMPARE(cfg()->getScreenShotPath(), QString("/srv/shots"));
        cfg()->setScreenShotPath(QString());
        QCOMPARE(cfg()->getScreenShotPath(), QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    }

    // The getters differ in their ending: getAppConfigPath() has no slash at the end, while the
    // SDK and data folders have one. Code that appends a file name depends on this, such as the
    // "/system/config.ini" appended in the setter check.
    void foldersExistOnceAskedAndEndAsDocumented() {
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Tamsa/OrvelPro";
        QCOMPARE(cfg()->getAppConfigPath(), config);
        QCOMPARE(cfg()->getSdkPath(), config + "/sdk/");
        QCOMPARE(cfg()->getSdkDocumentsPath(), qEnvironmentVariable("HOME") + "/Documents/OrvelPro/sdk/");
        const QString data = qEnvironmentVariable("XDG_DATA_HOME") + "/Tamsa/OrvelPro";
        QCOMPARE(cfg()->getDataPath(), data + "/data/temp/");
        QCOMPARE(cfg()->getGroupDataFile(), data + "/data/temp/group.data");
        // Nothing here creates a folder; calling the getter is what must bring it into being. The
        // list is built before the loop body runs, so every folder has to exist by the first
        // isDir().
        for (const QString &dir : {cfg()->getSdkPath(), cfg()->getSdkDocumentsPath(), cfg()->getDataPath(),
                                   cfg()->getTempPath(), cfg()->getAppDataPath()})
            QVERIFY2(QFileInfo(dir).isDir(), qPrintable(dir));
    }

    // A user id becomes a folder name, so ids such as ".." or "../../etc" must not lead out of the
    // parent folder. The rows of 64 and 65 characters sit on both sides of the length limit.
    void userIdNamesAFolderOnlyWhenPlain_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("kept");
        QTest::newRow("plain") << "u_1234-ABCD" << true;
        QTest::newRow("64 characters") << QString(64, 'a') << true;
        QTest::newRow("65 characters") << QString(65, 'a') << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("slash") << "../../etc" << false;
        // Chinese characters are letters in Unicode, so this row shows that "plain" does not mean
        // just any letter.
        QTest::newRow("chinese") << "用户" << false;
    }
    void userIdNamesAFolderOnlyWhenPlain() {
        QFETCH(QString, id);
        QFETCH(bool, kept);
        // Must come before the call. Qt Test also fails the check if the announced warning never
        // arrives, so this demands the message as well as hiding it.
        if (!kept) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("MD5"));
        const QString folder = ConfigManager::userFolderName(id);
        if (kept) {
            QCOMPARE(folder, id);
        } else {
            // The replacement is the MD5 of the UTF-8 bytes as 32 hex digits. It depends on
            // nothing but the id, so the same user gets the same folder at every start.
            QCOMPARE(folder,
                     QString(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Md5).toHex()));
        }
    }

    // Writing a settings file anew can bring new permissions with it, so the mode is read again
    // after each of the four setters and not just after the first.
    void storeIsOwnerOnlyAfterEveryWriteAndNoRegistryNamedFile() {
        cfg()->setUserAccount("someone@example.com");
        QCOMPARE(modeOf(cfg()->getRegistryFile()), ownerOnly());
        QCOMPARE(cfg()->getRegistryFile(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/Tamsa/OrvelPro.conf");
        cfg()->setServerType(true);
        QCOMPARE(modeOf(cfg()->getRegistryFile()), ownerOnly());
        cfg()->setUserPwd("abc123");
        QCOMPARE(modeOf(cfg()->getRegistryFile()), ownerOnly());
        cfg()->setPwdState(false);
        QCOMPARE(modeOf(cfg()->getRegistryFile()), ownerOnly());
        // On Linux, QSettings takes a Windows registry path for an ordinary file name, so one left
        // in use would show up as a file with HKEY in its path.
        for (const QString &f : filesUnder(qEnvironmentVariable("XDG_CONFIG_HOME")))
            QVERIFY2(!f.contains("HKEY"), qPrintable(f));
        QCOMPARE(cfg()->getServerType(), true);
        QCOMPARE(cfg()->getUserAccount(), QString("someone@example.com"));
    }

    // The stored password is taken out with sed and deciphered with openssl, so a mistake made
    // alike in the program's own encrypting and decrypting cannot hide here.
    void rememberedPasswordIsStoredOnlyUnderTheInstallationKey() {
        cfg()->setUserPwd(QString::fromUtf8(kPassword));
        const QString r = cfg()->getRegistryFile();
        const QString keyFile = cfg()->getPwdKeyFile();
        QCOMPARE(modeOf(keyFile), ownerOnly());
        // A folder needs the execute bit to be entered, so the key's folder has mode 0700 where
        // the file in it has 0600.
        QCOMPARE(modeOf(QFileInfo(keyFile).path()), ownerOnly() | QFileDevice::ExeOwner);
        const QString stored = shell(QString("sed -n 's/^UserPwd=//p' '%1'").arg(r)).trimmed();
        // The 22 bytes of kPassword are padded to two AES blocks, 32 bytes, and Base64 turns 32
        // bytes into 44 characters.
        QCOMPARE(stored.size(), 44);
        // The AES-128 key is the MD5 of the key text, given to openssl as 32 hex digits. The
        // padding is zero bytes, which openssl does not know how to remove, hence -nopad and the
        // final tr that deletes them.
        const QString decipher =
            "printf %s '%1' | base64 -d | openssl enc -d -aes-128-ecb -nopad -K $(printf %s \"%2\" | md5sum | "
            "cut -c1-32) | tr -d '\\0'";
        // arg() with two strings fills both places in one pass, so a percent sign in the first
        // text cannot be taken for a place to fill.
        QCOMPARE(shell(decipher.arg(stored, orvtest::readFile(keyFile))), QString::fromUtf8(kPassword));
        // The same steps with the application key must fail, which shows that the stored text
        // depends on the key file of this installation.
        QVERIFY(shell(decipher.arg(stored, cfg()->getAppKey())) != QString::fromUtf8(kPassword));
        int found = 0;
        // With -F the password is searched for as plain text, not as a pattern. grep exits with 0
        // for a match and 2 for an error, so comparing with 1 also rules out a search that could
        // not run.
        shell(QString("grep -rqF '%1' \"$XDG_CONFIG_HOME\"").arg(QString::fromUtf8(kPassword)), &found);
        QCOMPARE(found, 1);  // grep's "nothing found"
        QCOMPARE(cfg()->getUserPwd(), QString::fromUtf8(kPassword));
    }

    void rememberedPasswordRules() {
        // 16 bytes: one block, 24 characters.
        const QString sixteen = ResUtils::encryptString("0123456789abcdef", "abcdefghijklmnop");
        // A full block gets no padding block on top. With one, the 32 bytes would give 44
        // characters instead of 24.
        QCOMPARE(sixteen.size(), 24);
        QCOMPARE(ResUtils::decryptString("0123456789abcdef", sixteen), QString("abcdefghijklmnop"));
        QCOMPARE(ResUtils::encryptString("0123456789abcdef", ""), QString());
        QCOMPARE(ResUtils::decryptString("0123456789abcdef", ""), QString());
        // 19 characters of valid Base64 read as nothing.
        QCOMPARE(ResUtils::decryptString("0123456789abcdef", sixteen.left(19)), QString());

        cfg()->setUserPwd("abc123");
        const QString before = cfg()->getRegistryValue("UserPwd").toString();
        // Text with an asterisk in it is taken for a mask and not for a new password, even with a
        // single one in the middle. Otherwise saving a form that shows the mask would overwrite
        // the real password with asterisks.
        cfg()->setUserPwd("******");
        cfg()->setUserPwd("ab*c");
        QCOMPARE(cfg()->getRegistryValue("UserPwd").toString(), before);
        QCOMPARE(cfg()->getMaskedUserPwd(), QString("******"));
        // The mask has one asterisk for each character, six for "abc123", and only that exact mask
        // is turned back into the password. Five or seven asterisks come back unchanged, like any
        // typed text.
        QCOMPARE(cfg()->resolveMaskedPassword("******"), QString("abc123"));
        QCOMPARE(cfg()->resolveMaskedPassword("*******"), QString("*******"));
        QCOMPARE(cfg()->resolveMaskedPassword("*****"), QString("*****"));
        QCOMPARE(cfg()->resolveMaskedPassword(""), QString(""));
        QCOMPARE(cfg()->resolveMaskedPassword("typed1"), QString("typed1"));

        // The encrypted text stays in the store and only its key goes. The key has already been
        // used above, so the empty answer also shows that no copy of it is kept in memory.
        QFile::remove(cfg()->getPwdKeyFile());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("密码密钥文件不存在"));
        QCOMPARE(cfg()->getUserPwd(), QString());

        cfg()->setPwdState(false);
        // Read through a separate QSettings object, so the entry has to be gone from the file
        // itself and not merely hidden by the getter.
        QVERIFY(!QSettings(cfg()->getRegistryFile(), QSettings::IniFormat).contains("UserPwd"));
        QCOMPARE(cfg()->getMaskedUserPwd(), QString());
    }

    // Compares with the standard's example vectors, because encrypting and decrypting again would
    // also succeed with a wrong but reversible cipher.
    void aesMeetsFips197() {
        QAESEncryption aes(QAESEncryption::AES_128, QAESEncryption::ECB, QAESEncryption::ZERO);
        const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        const QByteArray block = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        const QByteArray cipher = aes.encrypt(block, key);
        QCOMPARE(cipher.toHex(), QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a"));
        // The block ends in ff, so removing zero padding takes nothing away from it. Data that
        // itself ends in zero bytes would not come back whole under this padding.
        QCOMPARE(aes.decrypt(cipher, key), block);
        QAESEncryption aes256(QAESEncryption::AES_256, QAESEncryption::ECB);
        const QByteArray key256 =
            QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
        QCOMPARE(aes256.encrypt(block, key256).toHex(), QByteArray("8ea2b7ca516745bfeafc49904b496089"));
    }

    void autostartEntryIsValidAndNamesThisProgram() {
        cfg()->setAutoStart(true);
        const QString file = qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/OrvelPro.desktop";
        QCOMPARE(cfg()->getAutoStartFile(), file);
        int code = -1;
        const QString report = shell(QString("desktop-file-validate '%1' 2>&1").arg(file), &code);
        // The validator can print warnings and still exit with 0, so the report must be empty too.
        // That is why the script sends the error output along.
        QVERIFY2(code == 0 && report.trimmed().isEmpty(), qPrintable(report));
        // The line breaks on both sides make this a whole line: the path in quotes, the argument
        // outside them.
        QVERIFY(orvtest::readFile(file).contains(
            "\nExec=\"" + QCoreApplication::applicationFilePath() + "\" -a\n"));
        QVERIFY(cfg()->isAutoStart());

        // Blanks and quotes in the path survive the Desktop Entry rules, and the validator accepts them.
        const QString odd = "/opt/Orvel Pro/bin/orvel\"pro$x";
        // Two rounds of escaping apply. Quoting in Exec puts a backslash before the quote and the
        // dollar sign, and the rule for string values then doubles each backslash. In the file the
        // quote stands after two backslashes, and so does the dollar sign; the blank needs only
        // the surrounding quotes.
        QCOMPARE(ConfigManager::autoStartExec(odd), QString("\"/opt/Orvel Pro/bin/orvel\\\\\"pro\\\\$x\" -a"));
        orvtest::writeFile(file, ("[Desktop Entry]\nType=Application\nName=OrvelPro\nExec=" +
                                  ConfigManager::autoStartExec(odd) + "\n")
                                     .toUtf8());
        const QString oddReport = shell(QString("desktop-file-validate '%1' 2>&1").arg(file), &code);
        QVERIFY2(code == 0 && oddReport.trimmed().isEmpty(), qPrintable(oddReport));
        QVERIFY(!cfg()->isAutoStart());  // another path

        orvtest::writeFile(file, ("[Desktop Entry]\nType=Application\nName=OrvelPro\nExec=\"" +
                                  QCoreApplication::applicationFilePath() + "\"\n")
                                     .toUtf8());
        QVERIFY(!cfg()->isAutoStart());  // without " -a"

        cfg()->setAutoStart(false);
        QVERIFY(!QFileInfo::exists(file));
        cfg()->setAutoStart(false);  // nothing to remove: nothing happens
        QVERIFY(!QFileInfo::exists(file));
    }

    void malformedDeploymentValuesAreIgnored() {
        // Asking for the path already creates the ConfigManager, so the file is written after it
        // exists. The values must therefore be read when they are asked for and not at
        // construction.
        orvtest::writeFile(cfg()->getDeploymentFile(),
                           "AppKey=0123456789abcdef\nAppId=12345\nSignHost=127.0.0.5:8443\nTestSignHost=bad host\n");
        QCOMPARE(cfg()->getAppKey(), QString("0123456789abcdef"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("部署设置无效.*AppId"));
        // Each entry is judged by itself: the refused AppId falls back to the built-in value,
        // while AppKey and SignHost from the same file are taken.
        QCOMPARE(cfg()->getAppId(), QString(ORVELPRO_APP_ID));
        QCOMPARE(cfg()->getSignHost(), QString("127.0.0.5:8443"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("部署设置无效.*TestSignHost"));
        QVERIFY(cfg()->getTestSignHost() != "bad host");
    }
};

ORV_QTEST_MAIN(TestConfigManager)
#include "tst_configmanager.moc"
