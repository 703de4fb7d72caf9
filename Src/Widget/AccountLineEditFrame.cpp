/*
 * Joins a text field and an area-code button into one account string. Each text change decides
 * whether the button shows, and that visibility alone decides whether getAccount adds a code.
 */
#include "Widget/AccountLineEditFrame.h"

#include <QHBoxLayout>
#include <QRegularExpression>

#include "Utils/ResUtils.h"
#include "Widget/AreaCodeButton.h"

AccountLineEditFrame::AccountLineEditFrame(QWidget *parent) : LineEditFrame(parent) {
    m_areaCodeBtn = new AreaCodeButton(this);
    m_areaCodeBtn->setFixedSize(58, 36);
    m_areaCodeBtn->setIconSpacing(6);
    m_areaCodeBtn->hide();
    m_layout->addWidget(m_areaCodeBtn);
    // This first code stays until the user picks another or setAccount receives an account with
    // its own code.
    switch (ResUtils::getLanguage()) {
    case 1: m_areaCodeBtn->setAreaCode(QStringLiteral("+86")); break;
    case 3: m_areaCodeBtn->setAreaCode(QStringLiteral("+886")); break;
    default: m_areaCodeBtn->setAreaCode(QStringLiteral("+44")); break;
    }
    connect(this, &LineEditFrame::sendTextChanged, this, &AccountLineEditFrame::onTextChanged);
}

void AccountLineEditFrame::onTextChanged(const QString &text) {
    // The trimmed text, the same one getAccount sends: a number pasted with a blank keeps its code.
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]+$"));
    // The pattern needs at least one digit, so empty text hides the button.
    m_areaCodeBtn->setVisible(digitsOnly.match(text.trimmed()).hasMatch());
}

QString AccountLineEditFrame::getAreaCode() const {
    // isHidden reports the explicit hide or show, while isVisible would also be false whenever the
    // window itself isn't shown, and the code would be lost.
    if (m_areaCodeBtn->isHidden()) return QString();
    return m_areaCodeBtn->getCurrentData().toString() + QLatin1Char('-');
}

QString AccountLineEditFrame::getAccount() const { return getAreaCode() + getText().trimmed(); }

void AccountLineEditFrame::setAccount(const QString &account) {
    // The hyphen must follow 1 to 4 leading digits, so "a-b@c" is not split. The dot option lets
    // the rest contain line breaks.
    static const QRegularExpression withCode(QStringLiteral("^([0-9]{1,4})-(.*)$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = withCode.match(account);
    if (m.hasMatch()) {
        m_areaCodeBtn->setAreaCode(m.captured(1));
        setText(m.captured(2));
    } else {
        setText(account);
    }
}
