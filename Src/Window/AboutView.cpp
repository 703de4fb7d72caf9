/*
 * Lays out the about page in a centred column and opens its two links in the system's browser.
 * Both addresses come from ConfigManager: the constructor reads them to enable or disable the
 * links, and the click slots read them again before opening. The agreement address is put together
 * from host and language, while the web site is used as configured.
 */
#include "Window/AboutView.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "Manager/ConfigManager.h"
#include "Utils/ResUtils.h"
#include "Widget/BasicPushButton.h"
#include "Widget/IconLabel.h"

namespace {
BasicPushButton *makeLink(const QString &text, QWidget *parent) {
    auto *link = new BasicPushButton(parent);
    link->setText(text, 3);
    link->setFontPixelSize(20);
    link->setMaskColor(QColor("#000000"), 0);
    return link;
}

// Created without a parent: the caller must pass the row to addLayout, which takes it over.
QHBoxLayout *centredRow(int spacing) {
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->setAlignment(Qt::AlignCenter);
    return row;
}
}  // namespace

QString AboutView::versionText() { return QStringLiteral("v2.3.5.4"); }

AboutView::AboutView(QWidget *parent) : QFrame(parent) {
    setObjectName("AboutView");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->setAlignment(Qt::AlignCenter);
    // The stretches 5, 1 and 4 share out the spare height: of 100 spare pixels, 50 go above the
    // logo, 10 below the name and 40 to the bottom.
    layout->addStretch(5);
    auto *logo = new IconLabel("app_logo", this);
    logo->setFixedSize(192, 192);
    layout->addWidget(logo, 0, Qt::AlignCenter);
    QHBoxLayout *nameRow = centredRow(6);
    auto *name = new QLabel(tr("article_title_vistel_cloud_platform"), this);
    QFont font = name->font();
    font.setWeight(75);
    font.setPixelSize(20);
    name->setFont(font);
    name->setStyleSheet("QLabel{color:#000000;}");
    auto *version = new QLabel(versionText(), this);
    version->setObjectName("versionLabel");
    version->setStyleSheet("QLabel{color:#999999;}");
    nameRow->addWidget(name);
    nameRow->addWidget(version);
    layout->addLayout(nameRow);
    layout->addStretch(1);
    QHBoxLayout *privacyRow = centredRow(6);
    m_privacyBtn = makeLink(tr("btn_link_text_vistel_privacy_policy"), this);
    m_privacyBtn->setEnabled(!ConfigManager::instance()->getAgreementHost().isEmpty());
    privacyRow->addWidget(m_privacyBtn);
    layout->addLayout(privacyRow);
    QHBoxLayout *partnerRow = centredRow(6);
    auto *partner = new QLabel(tr("text_brenmar_communication"), this);
    partner->setStyleSheet("QLabel{color:#666666;}");
    const QString site = ConfigManager::instance()->getWebSite();
    // The configured address itself serves as the link's text, so an empty one leaves a blank,
    // disabled button.
    m_webSiteBtn = makeLink(site, this);
    m_webSiteBtn->setEnabled(!site.isEmpty());
    partnerRow->addWidget(partner);
    partnerRow->addWidget(m_webSiteBtn);
    layout->addLayout(partnerRow);
    layout->addStretch(4);
    connect(m_privacyBtn, &QPushButton::clicked, this, &AboutView::onPolicyBtnClicked);
    connect(m_webSiteBtn, &QPushButton::clicked, this, &AboutView::onServerBtnClicked);
}

QString AboutView::agreementUrl(int language) {
    const QString host = ConfigManager::instance()->getAgreementHost();
    if (host.isEmpty()) return QString();
    // The default for language 1 and for any value other than 2 and 3, so an unknown language
    // still gets a page.
    const char *path = "/wap/agreement/windows.html";
    if (language == 2)
        path = "/wap/agreement/windwosEN.html";
    else if (language == 3)
        path = "/wap/agreement/windwosZH-TW.html";
    // The scheme is added here, so the configured host must come without one, and without a
    // trailing slash, as the path begins with its own.
    return QStringLiteral("https://") + host + QLatin1String(path);
}

void AboutView::onAgreedBtnClicked() {}

void AboutView::onPolicyBtnClicked() {
    // The language is read at the click, so a change made while the page is open takes effect. The
    // empty check covers a host that is not set.
    const QString url = agreementUrl(ResUtils::getLanguage());
    if (!url.isEmpty()) QDesktopServices::openUrl(QUrl(url));
}

void AboutView::onServerBtnClicked() {
    const QString site = ConfigManager::instance()->getWebSite();
    // Opened as configured with nothing put before it, so unlike the agreement host this value has
    // to carry its own scheme.
    if (!site.isEmpty()) QDesktopServices::openUrl(QUrl(site));
}
