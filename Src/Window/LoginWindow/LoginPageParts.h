#pragma once

#include <QString>

class QLabel;
class QWidget;
class BasicPushButton;
class AccountLineEditFrame;
class CheckCodeLineEdit;
class LineEditFrame;

// What the sign-in pages share: the bold 32-pixel title, the 48-pixel fields with a head icon and a bottom line, the
// red error line under each field, the wide main button and the small link; the account they send, the password
// rules and the answers to a verification-code request.
namespace LoginPageParts {
QLabel *makeTitle(const QString &text, QWidget *parent);
QLabel *makeErrorLabel(QWidget *parent);
QLabel *makeSmallLabel(const QString &text, QWidget *parent);
void setupField(LineEditFrame *field, const QString &headIcon, const QString &placeholder);
BasicPushButton *makeMainButton(const QString &text, QWidget *parent);
BasicPushButton *makeLink(const QString &text, QWidget *parent);
// Return and the keypad's Enter press the button while its page shows.
void pressOnEnter(BasicPushButton *button, QWidget *page);

// What the pages send as the account: the area code and "-" while the area-code button shows, then the trimmed
// account text.
QString accountToSend(const AccountLineEditFrame *field);
// The problem with a new password, "" when there is none.
QString passwordProblem(const QString &password);
// The answers to a verification-code request, the same on both pages: success toasts and starts the countdown;
// an unknown account marks the account field; anything else toasts the library's text or the fallback.
void onCodeSent(CheckCodeLineEdit *codeField, QWidget *page);
void onCodeRefused(int code, const QString &msg, QLabel *accountError, QWidget *page);
// A toast of the library's text, or of the fallback when it gave none.
void toastOr(const QString &msg, const QString &fallback, QWidget *page);
// The network is down: toasts so and answers true.
bool refuseOffline(QWidget *page);
}  // namespace LoginPageParts
