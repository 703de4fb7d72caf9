// The account dialog over the SDK test double's owner record: the nickname checked, trimmed and stored, each
// refusal shown as toast and error label, a library refusal keeping the old name, Enter and a click elsewhere
// ending the edit, and account texts shown as plain characters.
#include <QLabel>
#include <QLineEdit>
#include <cstring>
#include <nimbal_double.h>
#include <nimbal_double_stores.h>

#include "../Widget/kittest.h"
#include "Dialog/AccountInfoDialog.h"
#include "Dialog/MsgTipToast.h"
#include "Dialog/TipToastTool.h"
#include "ModalDriver.h"
#include "dialog_helpers.h"
#include "Widget/LineEditFrame.h"

namespace {

using dialogtest::lastToast;

// Resets the double before filling it, so a card stored by an earlier row doesn't count for this
// one. Call it before building the dialog and before scripting any result. The record starts
// zeroed and each bounded copy leaves the last byte alone, so a text that is too long is cut but
// still terminated.
void signIn(const char *email, const char *nick) {
    nqd::reset();
    stru_NQ_OWNER_ACCOUNT_INF owner{};
    std::strcpy(owner.acUserId, "UID");
    std::strncpy(owner.accoutemail, email, sizeof(owner.accoutemail) - 1);
    std::strncpy(owner.struVCard.acNickName, nick, sizeof(owner.struVCard.acNickName) - 1);
    nqd::setOwnerAccountRaw(owner);
    nqd::setUserToken("token");
}

// Gives the nickname of the last card handed to the library. The marker tells "nothing was stored"
// apart from an empty name that was stored.
QString storedNick() {
    stru_NQ_USER_VCARD card{};
    return nqd::lastSetOwnerCard(&card) ? QString::fromUtf8(card.acNickName) : QStringLiteral("<not stored>");
}

// Shows and activates a widget for the focus and key checks. It holds a plain pointer and owns
// nothing, so declare it after the dialog it shows.
struct Shown {
    explicit Shown(QWidget *w) : widget(w) {
        w->show();
        w->activateWindow();
        // Where no window manager activates the window, Qt is told directly that it is active;
        // without that, focus and key clicks could miss the edit.
        if (!QTest::qWaitForWindowActive(w) || !w->isActiveWindow()) QApplication::setActiveWindow(w);
    }
    QWidget *widget;
};

}  // namespace

class TestAccountInfo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        kittest::setLanguage("en");
        TipToastTool::instance();
    }

    // The error column also picks the branch in nickname(): empty means the name must be stored,
    // anything else is the exact text expected in both the toast and the error label.
    void nickname_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");  // empty: accepted and stored as `stored`
        QTest::addColumn<QString>("stored");
        QTest::newRow("trimmed") << "  NightOwl  "
                                 << ""
                                 << "NightOwl";
        // Together with the 31-character row this pins the limit: 30 is still stored, 31 is
        // refused.
        QTest::newRow("30 characters") << QString(30, 'n') << "" << QString(30, 'n');
        QTest::newRow("spaces only") << "    "
                                     << "Username can not be empty"
                                     << "";
        QTest::newRow("31 characters") << QString(31, 'n') << "Username length cannot exceed 30 characters"
                                       << "";
        // Spaces at the ends are trimmed, as the first row shows, so only a space between
        // characters reaches this rule.
        QTest::newRow("inner space") << "a b"
                                     << "Username cannot have spaces"
                                     << "";
        QTest::newRow("special character") << "a#b"
                                           << "Username cannot have special characters"
                                           << "";
        // The four bytes are one character beyond the 16-bit range, so the QString holds 5 + 2 = 7
        // units, far below the length limit; the refusal can only come from the emoji rule.
        QTest::newRow("emoji") << QString::fromUtf8("smile\xF0\x9F\x98\x80") << "Username cannot have emoji symbols"
                               << "";
    }
    void nickname() {
        QFETCH(QString, typed);
        QFETCH(QString, error);
        QFETCH(QString, stored);
        signIn("a@b.c", "Old");
        AccountInfoDialog dialog;
        Shown shown(&dialog);
        auto *label = dialog.findChild<QLabel *>("nickNameLabel");
        auto *edit = dialog.findChild<LineEditFrame *>("nickNameEdit");
        auto *errorLabel = dialog.findChild<QLabel *>("errorLabel");
        QCOMPARE(label->text(), QString("Old"));
        QTest::mouseClick(dialog.findChild<QWidget *>("editBtn"), Qt::LeftButton);
        QVERIFY(edit->isVisible());
        // The old name must be selected when the edit opens, since the insert below relies on
        // replacing it; otherwise "Old" would stay in the text.
        QCOMPARE(edit->getLineEdit()->selectedText(), QString("Old"));
        // Typed over the selected old name (insert: key clicks can't carry an emoji).
        edit->getLineEdit()->insert(typed);
        QTest::keyClick(edit->getLineEdit(), Qt::Key_Return);
        if (error.isEmpty()) {
            QCOMPARE(storedNick(), stored);
            QCOMPARE(label->text(), stored);
            QVERIFY(!edit->isVisible());
            QVERIFY(label->isVisible());
            QCOMPARE(lastToast(&dialog), QString("Nickname changed successfully"));
            QCOMPARE(errorLabel->text(), QString());
        } else {
            // A refusal by the dialog's own rules must come before the library call, so no card at
            // all is recorded.
            QCOMPARE(storedNick(), QString("<not stored>"));
            QCOMPARE(lastToast(&dialog), error);
            QCOMPARE(errorLabel->text(), error);
            QVERIFY(errorLabel->isVisible());
            QVERIFY(edit->isVisible());
            // After a refusal the edit stays open with the focus in it, so the user can correct
            // the name at once.
            QCOMPARE(dialog.focusWidget(), edit->getLineEdit());
            QCOMPARE(label->text(), QString("Old"));
            if (QTest::currentDataTag() == QByteArray("inner space")) kittest::shot(&dialog, "error-label");
        }
    }

    void libraryRefusalKeepsTheOldName() {
        signIn("a@b.c", "Old");
        // Scripted after signIn(), which resets the double. The name itself is valid, so the
        // refusal comes from the library and not from the dialog's rules.
        nqd::scriptResult("NQ_SetOwnerVCardInfo", -1);
        AccountInfoDialog dialog;
        Shown shown(&dialog);
        QTest::mouseClick(dialog.findChild<QWidget *>("editBtn"), Qt::LeftButton);
        auto *edit = dialog.findChild<LineEditFrame *>("nickNameEdit");
        QTest::keyClicks(edit->getLineEdit(), "Refused");
        QTest::keyClick(edit->getLineEdit(), Qt::Key_Return);
        QCOMPARE(lastToast(&dialog), QString("Failed to modify nickname"));
        QCOMPARE(dialog.findChild<QLabel *>("nickNameLabel")->text(), QString("Old"));
        // Unlike a name the dialog refuses, one the library refuses closes the edit again.
        QVERIFY(!edit->isVisible());
    }

    // exec() blocks, so the steps run in a callback registered beforehand. It only records what it
    // sees: a QVERIFY inside the lambda would leave just the lambda, so the checks follow once
    // exec() has returned.
    void enterAndAClickElsewhereEndTheEditNotTheDialog() {
        signIn("a@b.c", "Old");
        AccountInfoDialog dialog;
        QCOMPARE(dialog.size(), QSize(590, 405));
        QCOMPARE(dialog.findChildren<QLabel *>().first()->text(), QString("Account Information"));
        bool openAfterEnter = false;
        QString afterEnter, afterClick;
        orvtest::onModal([&](QWidget *modal) {
            kittest::shot(modal, "viewing");
            QTest::mouseClick(modal->findChild<QWidget *>("editBtn"), Qt::LeftButton);
            auto *edit = modal->findChild<LineEditFrame *>("nickNameEdit");
            kittest::shot(modal, "editing");
            QTest::keyClicks(edit->getLineEdit(), "First");
            QTest::keyClick(edit->getLineEdit(), Qt::Key_Return);
            // Return in a line edit can also trigger a dialog's default button, so the dialog must
            // be seen to be still open here.
            openAfterEnter = modal->isVisible();
            afterEnter = storedNick();
            // Again, ended by a click on empty space of the dialog.
            QTest::mouseClick(modal->findChild<QWidget *>("editBtn"), Qt::LeftButton);
            QTest::keyClicks(edit->getLineEdit(), "Second");
            QWidget *content = modal->findChild<QWidget *>("avatarLabel")->parentWidget();
            QTest::mouseClick(content, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
            // Reads the latest stored card, so "Second" here proves the click stored again after
            // "First".
            afterClick = storedNick();
            // Escape rejects the dialog, which gives exec() its result 0; without it the test
            // would never get past exec().
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        QCOMPARE(dialog.exec(), 0);
        QVERIFY(openAfterEnter);
        QCOMPARE(afterEnter, QString("First"));
        QCOMPARE(afterClick, QString("Second"));
    }

    // The format checks carry this test: text() returns the string as it was set, whether or not
    // the label would render it as markup.
    void accountTextsArePlainCharacters() {
        signIn("<b>Ann</b><img src=x>", "<a href=\"x\">me</a>");
        AccountInfoDialog dialog;
        auto *account = dialog.findChild<QLabel *>("accountLabel");
        auto *nick = dialog.findChild<QLabel *>("nickNameLabel");
        QCOMPARE(account->textFormat(), Qt::PlainText);
        QCOMPARE(nick->textFormat(), Qt::PlainText);
        QCOMPARE(account->text(), QString("Login Account:<b>Ann</b><img src=x>"));
        QCOMPARE(nick->text(), QString("<a href=\"x\">me</a>"));
    }
};

ORV_KIT_TEST_MAIN(TestAccountInfo)
#include "tst_accountinfo.moc"
