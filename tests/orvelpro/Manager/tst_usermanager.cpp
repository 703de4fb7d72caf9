// The checks of typed user names and passwords, and the owner-account chain.
#include "Manager/UserManager.h"
#include "orvtest.h"

// Feeds typed names and passwords to UserManager's static checks, one table row per input, and
// compares the returned code with the expected one. The remaining tests cover the fallback between
// account fields and what the shared instance answers while nobody is signed in.
class TestUserManager : public QObject {
    Q_OBJECT
private slots:
    void checkUserName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("result");
        // 30 and 31 straddle the upper limit: the thirtieth character still passes, one more gives
        // CheckLength.
        QTest::newRow("30 characters") << QString(30, 'a') << int(UserManager::CheckOk);
        QTest::newRow("31 characters") << QString(31, 'a') << int(UserManager::CheckLength);
        QTest::newRow("empty") << "" << int(UserManager::CheckEmpty);
        QTest::newRow("a blank") << "john smith" << int(UserManager::CheckSpaces);
        QTest::newRow("a dot") << "j.s" << int(UserManager::CheckCharacters);
        QTest::newRow("allowed punctuation") << "js@x-y_z1" << int(UserManager::CheckOk);
        QTest::newRow("chinese") << QString::fromUtf8("张三") << int(UserManager::CheckOk);
        QTest::newRow("ideographic full stop") << QString::fromUtf8("张三\u3002") << int(UserManager::CheckCharacters);
        QTest::newRow("full-width bracket") << QString::fromUtf8("名【1】") << int(UserManager::CheckCharacters);
        // These four bytes are one code point, which QString holds as two surrogates; it must come
        // back as CheckEmoji, not CheckCharacters.
        QTest::newRow("emoji") << QString::fromUtf8("sam\xF0\x9F\x98\x80") << int(UserManager::CheckEmoji);
    }
    void checkUserName() {
        QFETCH(QString, name);
        QFETCH(int, result);
        QString message = "untouched";
        QCOMPARE(UserManager::checkUserName(name, message), result);
        // The message is written only on refusal; an accepted name leaves the caller's text alone.
        if (result == UserManager::CheckOk)
            QCOMPARE(message, QString("untouched"));
        else
            QVERIFY(message != "untouched");
    }

    void checkPassword_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("result");
        QTest::newRow("six letters") << "abcdef" << int(UserManager::CheckNumbersLetters);
        QTest::newRow("six digits") << "123456" << int(UserManager::CheckNumbersLetters);
        QTest::newRow("letters and digits") << "abc123" << int(UserManager::CheckOk);
        QTest::newRow("with a blank") << "abc 123" << int(UserManager::CheckSpaces);
        QTest::newRow("with a hyphen") << "abc-123" << int(UserManager::CheckCharacters);
        // 2 + 29 = 31 characters, and hyphens are refused too, so this row also fixes the order:
        // length is reported before characters.
        QTest::newRow("31 characters") << QString("a1") + QString(29, '-') << int(UserManager::CheckLength);
        QTest::newRow("empty") << "" << int(UserManager::CheckEmpty);
        // Letters and digits are both present, so only length can fail; with abc123 accepted, six
        // is the minimum.
        QTest::newRow("five") << "ab12c" << int(UserManager::CheckLength);
    }
    void checkPassword() {
        QFETCH(QString, password);
        QFETCH(int, result);
        QString message;
        QCOMPARE(UserManager::checkPassword(password, message), result);
    }

    void ownerAccountChain() {
        // The first non-empty argument from the left wins: the empty one yields to the number,
        // ahead of wx1 and u1.
        QCOMPARE(UserManager::ownerAccountOf("", "13800000000", "wx1", "u1"), QString("13800000000"));
        QCOMPARE(UserManager::ownerAccountOf("a@b.c", "13800000000", "wx1", "u1"), QString("a@b.c"));
        QCOMPARE(UserManager::ownerAccountOf("", "", "", "u1"), QString("u1"));
        QCOMPARE(UserManager::ownerAccountOf("", "", "", ""), QString());
    }

    void signedOutAsksLogTheMissingToken() {
        // Has to precede the calls: QTest fails the test if the announced line is never logged.
        QTest::ignoreMessage(QtInfoMsg, "token为空");
        QVERIFY(!UserManager::instance()->isLogin());
        QCOMPARE(UserManager::instance()->getUserId(), QString());
    }
};

ORV_QTEST_MAIN(TestUserManager)
#include "tst_usermanager.moc"
