// The compiled translations load from the resources, and a translated message follows the language.
#include <QTranslator>

#include "Manager/ConfigManager.h"
#include "Manager/UserManager.h"
#include "orvtest.h"

class TestTranslations : public QObject {
    Q_OBJECT
public:
    TestTranslations() {
        orvtest::registerChild("message", [](const QStringList &args) {
            QTranslator translator;
            const bool loaded = translator.load(args.at(0));
            QCoreApplication::installTranslator(&translator);
            QString message;
            UserManager::checkUserName("", message);
            printf("%s", message.toUtf8().constData());
            return loaded ? 0 : 3;
        });
    }

private slots:
    void eachTranslationLoadsAndTranslates_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh_CN") << ":/Trans/Translation/language_zh_CN.qm" << QString::fromUtf8("用户名不能为空");
        QTest::newRow("en") << ":/Trans/Translation/language_en.qm" << "Username can not be empty";
        QTest::newRow("zh_TW") << ":/Trans/Translation/language_zh_TW.qm" << QString::fromUtf8("用戶名不能為空");
    }
    void eachTranslationLoadsAndTranslates() {
        QFETCH(QString, file);
        QFETCH(QString, text);
        QByteArray out;
        QCOMPARE(orvtest::runChild("message", {file}, QProcessEnvironment::systemEnvironment(), 20000, &out), 0);
        QCOMPARE(QString::fromUtf8(out), text);
    }
};

ORV_QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
