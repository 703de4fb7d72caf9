// initSdk and uninitSdk as the SDK sees them, through the class library over the SDK test double.
#include <nimbal_double.h>

#include "Manager/ConfigManager.h"
#include "Manager/SdkManager.h"
#include "orvtest.h"

#include <QDir>
#include <QFile>

namespace {
// Names keep journal order, so a test can filter them or compare positions with indexOf.
QStringList functions() {
    QStringList names;
    for (const nqd::Entry &e : nqd::journal()) names << QString::fromStdString(e.function);
    return names;
}
// Reads the first recorded call of the function, so it suits a call made once since the last
// reset. At least one call must be in the journal, because at(0) has nothing to return otherwise.
QString arg(const std::string &function, int index) {
    return QString::fromStdString(nqd::calls(function).at(0).args.at(size_t(index)));
}
}  // namespace

// Each test clears the journal, drives the real SdkManager and then reads back which calls reached
// the double. The manager is a singleton while the journal is global, so the reset is what
// separates one run from the next.
class TestSdkManagerDouble : public QObject {
    Q_OBJECT
private slots:
    void initSdkCallsTheSdkInOrder() {
        nqd::reset();
        ConfigManager *config = ConfigManager::instance();
        SdkManager::instance()->initSdk();
        QStringList wanted{"NQ_Init", "NQ_SetAuthInfo", "NQ_SetAppVersion", "NQ_SetNetStatus", "NQ_SetLocalLanguage",
                           "NQ_SetLocalSignAddr", "NQ_Start"};
        QStringList seen;
        // Other SDK calls may lie between the wanted ones without failing the test, but a wanted
        // call made twice, missing or out of order makes the lists differ.
        for (const QString &f : functions())
            if (wanted.contains(f)) seen << f;
        QVERIFY2(seen == wanted, nqd::journalText().c_str());
        // The journal writes text arguments with their quotes and numbers bare, hence the added
        // quotes here and the plain 2 for the net status below.
        QCOMPARE(arg("NQ_Init", 0), "\"" + config->getSdkPath() + "\"");
        QCOMPARE(arg("NQ_Init", 1), "\"" + config->getSdkDocumentsPath() + "\"");
        QCOMPARE(arg("NQ_SetAuthInfo", 0), "\"" + config->getAppKey() + "\"");
        QCOMPARE(arg("NQ_SetAuthInfo", 1), "\"" + config->getAppId() + "\"");
        QCOMPARE(arg("NQ_SetAppVersion", 0), QString("\"2.3.5.4\""));
        QCOMPARE(arg("NQ_SetNetStatus", 0), QString("2"));
        QCOMPARE(arg("NQ_SetLocalSignAddr", 0), "\"" + config->getSignHost() + "\"");
        nqd::reset();
        SdkManager::uninitSdk();
        QCOMPARE(functions().filter("NQ_Stop").size(), 1);
    }

    // A CaFile setting reaches the library after the sign-in host and the monitors' setters, before the start.
    void caFileBeforeStart() {
        nqd::reset();
        ConfigManager *config = ConfigManager::instance();
        const QString ca = QDir(QDir::homePath()).filePath("test-ca.pem");
        orvtest::writeFile(ca, "-----BEGIN CERTIFICATE-----\n");
        orvtest::writeFile(config->getDeploymentFile(), QStringLiteral("[General]\nCaFile=%1\n").arg(ca).toUtf8());
        SdkManager::instance()->initSdk();
        const QStringList all = functions();
        // indexOf gives -1 for a call that was not made. With host at 0 or above, the chain host <
        // caAt < start also proves that the other two calls exist.
        const int host = all.indexOf("NQ_SetLocalSignAddr"), caAt = all.indexOf("NQ_SetCaFile"),
                  start = all.indexOf("NQ_Start");
        QVERIFY2(host >= 0 && host < caAt && caAt < start, nqd::journalText().c_str());
        QCOMPARE(arg("NQ_SetCaFile", 0), "\"" + ca + "\"");
        // With the settings file gone, a second initSdk must not repeat the CA call, so the
        // earlier path may not be carried over from the first run.
        QFile::remove(config->getDeploymentFile());
        nqd::reset();
        SdkManager::instance()->initSdk();
        QVERIFY(!functions().contains("NQ_SetCaFile"));
    }
};

ORV_QTEST_MAIN(TestSdkManagerDouble)
#include "tst_sdkmanager_double.moc"
