// The signed-in account read through the class library over the SDK test double's owner records.
#include <QSignalSpy>
#include <nimbal_double.h>

#include "Manager/ConfigManager.h"
#include "Manager/UserManager.h"
#include "orvtest.h"

// Drives the shared UserManager against the SDK double, checking that a nickname change is
// journalled and signalled once, and that the data folder is named after the current user id.
class TestUserManagerDouble : public QObject {
    Q_OBJECT
private slots:
    void nicknameChangeReachesTheSdkOnce() {
        nqd::reset();
        QSignalSpy spy(UserManager::instance(), &UserManager::sendUserInfoChange);
        QVERIFY(UserManager::instance()->setOwnerNickName(QString::fromUtf8("小明")));
        QCOMPARE(spy.count(), 1);
        QVERIFY(nqd::journalText().find("小明") != std::string::npos);
        // From here the double answers -1, so the setter must return false and the signal count
        // must stay at 1.
        nqd::scriptResult("NQ_SetOwnerVCardInfo", -1);
        QVERIFY(!UserManager::instance()->setOwnerNickName("refused"));
        QCOMPARE(spy.count(), 1);
    }

    void dataPathFollowsTheSignedInUser() {
        const QString id = UserManager::instance()->getUserId();
        // The id is read at run time, so this holds signed in or not: an empty id gives
        // "/data/temp/".
        QCOMPARE(ConfigManager::instance()->getDataPath().endsWith("/data/" + (id.isEmpty() ? "temp" : id) + "/"),
                 true);
    }
};

ORV_QTEST_MAIN(TestUserManagerDouble)
#include "tst_usermanager_double.moc"
