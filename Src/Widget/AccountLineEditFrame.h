#pragma once

#include "Widget/LineEditFrame.h"

class AreaCodeButton;

// Account or phone-number entry: while the trimmed text is digits only, an area-code button stands at the end and
// the account goes out as "<code>-<number>".
class AccountLineEditFrame : public LineEditFrame {
    Q_OBJECT
public:
    explicit AccountLineEditFrame(QWidget *parent = nullptr);

    // The trimmed text, prefixed by "<code>-" while the area-code button is shown.
    QString getAccount() const;
    // "<code>-" while the button is shown, else "".
    QString getAreaCode() const;
    // "852-61234567" (1 to 4 digits, "-", the rest) selects the code and shows the rest; any other text, e-mail
    // addresses with hyphens among them, is taken whole and the code stays.
    void setAccount(const QString &account);
    AreaCodeButton *areaCodeButton() const { return m_areaCodeBtn; }

private slots:
    void onTextChanged(const QString &text);

private:
    AreaCodeButton *m_areaCodeBtn = nullptr;
};
