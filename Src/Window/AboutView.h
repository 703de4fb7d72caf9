#pragma once

#include <QFrame>

class BasicPushButton;

// The about page of the settings: logo, name and version, the user agreement of the current language and the
// maker's web site. A link whose address the deployment does not name is disabled.
class AboutView : public QFrame {
    Q_OBJECT
public:
    explicit AboutView(QWidget *parent = nullptr);
    // The agreement page of a language (1 Simplified Chinese, 2 English, 3 Traditional Chinese); "" without a host.
    static QString agreementUrl(int language);
    BasicPushButton *privacyButton() const { return m_privacyBtn; }
    BasicPushButton *webSiteButton() const { return m_webSiteBtn; }
    static QString versionText();

public slots:
    void onAgreedBtnClicked();
    void onPolicyBtnClicked();
    void onServerBtnClicked();

private:
    BasicPushButton *m_privacyBtn;
    BasicPushButton *m_webSiteBtn;
};
