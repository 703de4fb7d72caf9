#pragma once

#include <QObject>
#include <QString>

// The signed-in account as the client library holds it (read anew on every question, never copied), the account
// and password handed between sign-in pages, and the checks of typed user names and passwords. GUI thread only.
class UserManager : public QObject {
    Q_OBJECT
public:
    // Results of checkUserName and checkPassword; the pages compare these, not bare numbers.
    enum CheckResult {
        CheckOk = 0,
        CheckEmpty = 1,
        CheckLength = 2,
        CheckSpaces = 3,
        CheckCharacters = 4,
        CheckEmoji = 5,
        CheckNumbersLetters = 6,
    };
    static constexpr int kUserNameMaxLength = 30;
    static constexpr int kPasswordMinLength = 6;
    static constexpr int kPasswordMaxLength = 30;

    static UserManager *instance();

    void setAccount(const QString &account);
    QString getAccount() const;
    void setPassword(const QString &password);
    QString getPassword() const;

    // A token is held and the account record has a user id; otherwise logs "token为空".
    bool isLogin();
    QString getUserId();
    // The first non-empty of e-mail, mobile number, linked account id and user id.
    QString getOwnerAccount();
    // The card's nickname, else the owner account.
    QString getOwnerNickName();
    // Writes the nickname (UTF-8) into the card; sendUserInfoChange once when the library took it.
    bool setOwnerNickName(const QString &name);

    static QString ownerAccountOf(const QString &email, const QString &mobile, const QString &linkedId,
                                  const QString &userId);
    static int checkUserName(const QString &name, QString &message);
    static int checkPassword(const QString &password, QString &message);

signals:
    void sendUserInfoChange();

private:
    UserManager() = default;
    QString m_account;
    QString m_password;
};
