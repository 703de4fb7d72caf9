/*
 * Answers questions about the signed-in account by asking a fresh WUser each time, and judges
 * typed names and passwords. One of two sets of account methods is compiled, depending on whether
 * the client library's types are present; the second reports nobody signed in. The two checks run
 * their tests in a fixed order, and the first that fails fills message and decides the result. On
 * CheckOk message keeps whatever the caller had in it.
 */
#include "Manager/UserManager.h"

#include <QDebug>
#include <QRegularExpression>

#include "Utils/GuiThread.h"
#include "Utils/ResUtils.h"

#if defined(ORV_HAVE_WUser) && defined(ORV_HAVE_win_UserInfo) && defined(ORV_HAVE_win_UserVcardInfo)
// One missing type switches the whole set of account methods, so a method added to one branch
// needs its twin in the other.
#define ORV_USER_ACCOUNTS 1
#include <WUser.h>
#endif

UserManager *UserManager::instance() {
    static UserManager *manager = new UserManager;
    return manager;
}

// These two strings are apart from the library's account: setting them signs nobody in, and
// isLogin does not look at them.
void UserManager::setAccount(const QString &account) { m_account = account; }
QString UserManager::getAccount() const { return m_account; }
void UserManager::setPassword(const QString &password) { m_password = password; }
QString UserManager::getPassword() const { return m_password; }

QString UserManager::ownerAccountOf(const QString &email, const QString &mobile, const QString &linkedId,
                                    const QString &userId) {
    for (const QString *text : {&email, &mobile, &linkedId, &userId})
        if (!text->isEmpty()) return *text;
    return QString();
}

#ifdef ORV_USER_ACCOUNTS
bool UserManager::isLogin() {
    ORV_ASSERT_GUI_THREAD();
    if (WUser().isLogin() && !getUserId().isEmpty()) return true;
    qInfo() << "token为空";
    return false;
}

QString UserManager::getUserId() {
    return QString::fromStdString(WUser().getOwnerAccountInfo().userId);
}

QString UserManager::getOwnerAccount() {
    const win::UserInfo info = WUser().getOwnerAccountInfo();
    return ownerAccountOf(QString::fromStdString(info.email), QString::fromStdString(info.mobile),
                          QString::fromStdString(info.thirdId), QString::fromStdString(info.userId));
}

QString UserManager::getOwnerNickName() {
    const QString nick = QString::fromStdString(WUser().getOwnerVCardInfo().nickname);
    return nick.isEmpty() ? getOwnerAccount() : nick;
}

bool UserManager::setOwnerNickName(const QString &name) {
    ORV_ASSERT_GUI_THREAD();
    // The whole card is read, changed in one field and written back, so its other fields keep
    // their values.
    win::UserVcardInfo card = WUser().getOwnerVCardInfo();
    card.nickname = name.toStdString();
    const bool ok = WUser().setOwnerVCardInfo(card);
    if (ok) emit sendUserInfoChange();
    return ok;
}
#else
// Until the client library's account class lands nobody is ever signed in.
bool UserManager::isLogin() {
    ORV_ASSERT_GUI_THREAD();
    qInfo() << "token为空";
    return false;
}
QString UserManager::getUserId() { return QString(); }
QString UserManager::getOwnerAccount() { return QString(); }
QString UserManager::getOwnerNickName() { return QString(); }
bool UserManager::setOwnerNickName(const QString &) {
    ORV_ASSERT_GUI_THREAD();
    return false;
}
#endif

int UserManager::checkUserName(const QString &name, QString &message) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    // One listed character anywhere is enough to refuse the name: "a.b" gives CheckCharacters,
    // while "a_b" passes. The full-width marks are why the pattern is decoded from UTF-8.
    static const QRegularExpression special(QString::fromUtf8(
        "[`~!#$%^&*()+=|{}':;',\\[\\].<>/?~！#￥%……&*（）——+|{}【】‘；：”“’。，、？｛｝]+"));
    if (name.isEmpty()) {
        message = tr("validate_toast_username_empty");
        return CheckEmpty;
    }
    // Size counts UTF-16 units, so an emoji outside the basic plane counts as two: sixteen of them
    // give 32, over the limit of 30, and the answer is CheckLength, not CheckEmoji.
    if (name.size() > kUserNameMaxLength) {
        message = tr("validate_text_username_length").arg(kUserNameMaxLength);
        return CheckLength;
    }
    if (spaces.match(name).hasMatch()) {
        message = tr("validate_text_username_spaces");
        return CheckSpaces;
    }
    if (special.match(name).hasMatch()) {
        message = tr("validate_text_username_special_characters");
        return CheckCharacters;
    }
    if (ResUtils::containsEmoji(name)) {
        message = tr("validate_text_username_emoji");
        return CheckEmoji;
    }
    return CheckOk;
}

int UserManager::checkPassword(const QString &password, QString &message) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    static const QRegularExpression other(QStringLiteral("[^0-9a-zA-Z_]"));
    static const QRegularExpression digits(QStringLiteral("([0-9]+)"));
    static const QRegularExpression letters(QStringLiteral("([a-zA-Z])"));
    if (password.isEmpty()) {
        message = tr("toast_password_blank");
        return CheckEmpty;
    }
    if (password.size() < kPasswordMinLength || password.size() > kPasswordMaxLength) {
        message = tr("validate_text_password_length").arg(kPasswordMinLength).arg(kPasswordMaxLength);
        return CheckLength;
    }
    // Has to come before the next test, whose pattern also matches a space: "abc 123" would
    // otherwise give CheckCharacters.
    if (spaces.match(password).hasMatch()) {
        message = tr("validate_text_password_spaces");
        return CheckSpaces;
    }
    if (other.match(password).hasMatch()) {
        message = tr("validate_text_password_alphanumeric_underscore");
        return CheckCharacters;
    }
    // Only digits, ASCII letters and underscores get this far, and the underscore counts as
    // neither: "abc_def" is refused, "abc_123" passes.
    if (!digits.match(password).hasMatch() || !letters.match(password).hasMatch()) {
        message = tr("validate_text_password_numbers_letters");
        return CheckNumbersLetters;
    }
    return CheckOk;
}
