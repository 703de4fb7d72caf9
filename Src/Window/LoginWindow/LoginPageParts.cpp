/*
 * Builds the sign-in pages' common widgets and gives their common answers, as free functions that
 * keep no state. Each maker hands its widget to the given parent, which deletes it under Qt's
 * ownership rules; the caller only places it in a layout. The other functions work on the widgets
 * passed in or return a value for the page to act on.
 */
#include "Window/LoginWindow/LoginPageParts.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>

#include "Dialog/TipToastTool.h"
#include "Manager/NetworkManager.h"
#include "Manager/UserManager.h"
#include "Utils/ResUtils.h"
#include "Widget/AccountLineEditFrame.h"
#include "Widget/CheckCodeLineEdit.h"
#include "Widget/BasicPushButton.h"
#include "Widget/LineEditFrame.h"

namespace LoginPageParts {

QLabel *makeTitle(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName("titleLabel");
    label->setAlignment(Qt::AlignCenter);
    label->setFixedHeight(100);
    label->setStyleSheet(QStringLiteral("QLabel{font:bold;font-size:32px;color:%1}").arg(ResUtils::getColor(3).name()));
    return label;
}

QLabel *makeErrorLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    // The fixed height holds the line's room while it is empty, so the fields below don't jump
    // when an error appears.
    label->setFixedHeight(12);
    label->setStyleSheet("QLabel{padding-left:10px;font-size:12px;color:#FF2C2C}");
    return label;
}

QLabel *makeSmallLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setStyleSheet("QLabel{font-size:14px}");
    return label;
}

void setupField(LineEditFrame *field, const QString &headIcon, const QString &placeholder) {
    field->setFixedHeight(48);
    field->setHeadIcon(headIcon);
    field->setBorderStyle(2);
    field->getLineEdit()->setPlaceholderText(placeholder);
}

BasicPushButton *makeMainButton(const QString &text, QWidget *parent) {
    auto *button = new BasicPushButton(parent);
    button->setText(text);
    button->setFixedSize(360, 52);
    button->setBackgroundColor(3);
    button->setTextColor(QColor(Qt::white));
    button->setFontPixelSize(18);
    return button;
}

BasicPushButton *makeLink(const QString &text, QWidget *parent) {
    auto *link = new BasicPushButton(parent);
    link->setText(text, 3);
    link->setFixedSize(10, 10);
    link->setFontPixelSize(14);
    link->setContentsMargins(0, 0, 0, 0);
    link->setAutoSize(true);
    return link;
}

void pressOnEnter(BasicPushButton *button, QWidget *page) {
    // Qt tells the main Return key from the keypad's Enter, so each needs its own shortcut.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(QKeySequence(key), page);
        // Fires only while the focus is in the page or one of its children, which keeps the same
        // keys on several pages of one window from clashing.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, button, &BasicPushButton::click);
    }
}

QString accountToSend(const AccountLineEditFrame *field) { return field->getAreaCode() + field->getText().trimmed(); }

QString passwordProblem(const QString &password) {
    QString message;
    // checkPassword writes its reason into message; the text is passed on only when the result
    // isn't CheckOk.
    return UserManager::checkPassword(password, message) == UserManager::CheckOk ? QString() : message;
}

void onCodeSent(CheckCodeLineEdit *codeField, QWidget *page) {
    // Free functions have no tr() of their own, so the context is named here. A key not found
    // under "tips_text" would be shown as it is.
    TipToastTool::showTip(QCoreApplication::translate("tips_text", "toast_verification_request_successful"), page);
    codeField->startCountDown();
}

void onCodeRefused(int code, const QString &msg, QLabel *accountError, QWidget *page) {
    // The unknown account is reported under its field only, without a toast, and msg is dropped.
    if (code == 2004) {
        accountError->setText(QCoreApplication::translate("tips_text", "validate_text_account_not_exist"));
        return;
    }
    toastOr(msg, QCoreApplication::translate("tips_text", "toast_captcha_request_failed"), page);
}

void toastOr(const QString &msg, const QString &fallback, QWidget *page) {
    TipToastTool::showTip(msg.isEmpty() ? fallback : msg, page);
}

bool refuseOffline(QWidget *page) {
    // True means the caller should stop before sending its request; online, nothing is shown.
    if (NetworkManager::instance()->isOnline()) return false;
    TipToastTool::showTip(QCoreApplication::translate("tips_text", "toast_network_failed"), page);
    return true;
}

}  // namespace LoginPageParts
