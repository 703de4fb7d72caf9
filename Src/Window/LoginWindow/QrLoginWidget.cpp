/*
 * Shows a sign-in QR code and follows the exchange behind it. A request goes to QrLoginNetUtils,
 * whose signals then drive the page: a URL is drawn as the code, a scan covers it with a mask, and
 * a token is passed to SdkManager for the sign-in. A failure or a timeout shows the mask with a
 * refresh button, which starts the round again. The code and the mask are two layers of one stack,
 * and the scanned and expired overlays share the mask, so showing one hides the other; m_state
 * records how far the round has got.
 */
#include "Window/LoginWindow/QrLoginWidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Dialog/TipToastTool.h"
#include "Manager/SdkManager.h"
#include "Utils/GuiThread.h"
#include "Utils/QRcodeEncode.h"
#include "Utils/QrLoginNetUtils.h"
#include "Utils/ResUtils.h"
#include "Widget/BasicPushButton.h"
#include "Widget/IconLabel.h"
#include "Window/LoginWindow/LoginPageParts.h"

namespace {
// Builds a hidden block with an icon above the given items, centred by a stretch at each end. The
// items may come without a parent: the overlay becomes their parent and deletes them with itself,
// as the given parent does with the overlay.
QWidget *makeOverlay(QWidget *parent, const QString &icon, const QList<QWidget *> &items) {
    auto *overlay = new QWidget(parent);
    overlay->setFixedSize(215, 215);
    auto *layout = new QVBoxLayout(overlay);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    auto *iconLabel = new IconLabel(icon, overlay);
    iconLabel->setFixedSize(42, 42);
    layout->addWidget(iconLabel, 0, Qt::AlignCenter);
    for (QWidget *item : items) {
        item->setParent(overlay);
        layout->addWidget(item, 0, Qt::AlignCenter);
    }
    layout->addStretch();
    overlay->hide();
    return overlay;
}
}  // namespace

QrLoginWidget::QrLoginWidget(QWidget *parent) : QWidget(parent), m_netUtils(new QrLoginNetUtils) {
    setObjectName("QrLoginWidget");
    m_accountLoginBtn = new BasicPushButton(this);
    m_accountLoginBtn->setText(tr("btn_text_account_login"));
    m_registerBtn = new BasicPushButton(this);
    m_registerBtn->setText(tr("btn_text_free_registration"), 3);
    m_titleLabel = LoginPageParts::makeTitle(tr("article_title_log_in_scanning"), this);
    // setFixedHeight() sets the minimum and the maximum together; dropping the minimum to 0
    // afterwards leaves the title free of any height limit.
    m_titleLabel->setFixedHeight(QWIDGETSIZE_MAX);
    m_titleLabel->setMinimumHeight(0);
    m_qrLabel = new QLabel;
    m_qrLabel->setObjectName("qrLabel");
    m_qrLabel->setStyleSheet("QLabel{border:none}");
    m_codeStack = new QStackedWidget(this);
    m_codeStack->setFixedSize(215, 215);
    auto *qrFrame = new QFrame;
    qrFrame->setStyleSheet(
        "QFrame{border-style:solid;border-width:1px;border-color:#DDDDDD;"
        "background-color:#FFFFFF;border-radius:10px}");
    auto *frameLayout = new QHBoxLayout(qrFrame);
    frameLayout->setContentsMargins(12, 12, 12, 12);
    frameLayout->addWidget(m_qrLabel);
    auto *mask = new QLabel;
    mask->setFixedSize(215, 215);
    mask->setPixmap(ResUtils::getImagePixmap("qr_mask").scaled(215, 215, Qt::IgnoreAspectRatio));
    // The order matters: onQueryUrl selects the code by index 0 and showOverlay the mask by index
    // 1.
    m_codeStack->addWidget(qrFrame);
    m_codeStack->addWidget(mask);
    auto *scannedText = new QLabel(tr("toast_scan_successful"));
    scannedText->setStyleSheet("QLabel{color:#666666}");
    // Both overlays are children of the mask, so they lie over its picture and can be seen only
    // while the mask is the current layer.
    m_scannedOverlay = makeOverlay(mask, "login_finished", {scannedText});
    m_expiredText = new QLabel(tr("article_title_qr_code_invalid"));
    m_expiredText->setFixedHeight(22);
    m_expiredText->setStyleSheet("QLabel{color:#666666}");
    m_refreshBtn = new BasicPushButton;
    m_refreshBtn->setObjectName("refreshButton");
    m_refreshBtn->setText(tr("btn_text_click_refresh"), 5);
    m_expiredOverlay = makeOverlay(mask, "login_warning", {m_expiredText, m_refreshBtn});

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(46, 46, 46, 46);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_titleLabel, 1, Qt::AlignCenter);
    auto *phone = new QLabel(tr("article_title_phone_scan"), this);
    phone->setStyleSheet("QLabel{font:bold;font-size:18px;}");
    layout->addWidget(phone, 0, Qt::AlignCenter);
    auto *scan = new QLabel(tr("text_scan_qr_code"), this);
    scan->setStyleSheet("QLabel{font-size:12px;color:#999999}");
    layout->addWidget(scan, 0, Qt::AlignCenter);
    layout->addSpacing(30);
    layout->addWidget(m_codeStack, 0, Qt::AlignCenter);
    layout->addSpacing(50);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(0);
    row->addStretch();
    row->addWidget(m_accountLoginBtn);
    row->addSpacing(67);
    row->addWidget(m_registerBtn);
    row->addStretch();
    layout->addLayout(row);

    connect(m_accountLoginBtn, &QPushButton::clicked, this, &QrLoginWidget::sendAccountLogin);
    connect(m_registerBtn, &QPushButton::clicked, this, &QrLoginWidget::sendRegister);
    connect(m_refreshBtn, &QPushButton::clicked, this, &QrLoginWidget::onRefreshQr);
    // The whole answer side of the exchange comes in through these five signals; a request returns
    // nothing that this page reads.
    connect(m_netUtils, &QrLoginNetUtils::sendRequestFailed, this, &QrLoginWidget::onRequestFailed);
    connect(m_netUtils, &QrLoginNetUtils::sendQueryUrl, this, &QrLoginWidget::onQueryUrl);
    connect(m_netUtils, &QrLoginNetUtils::sendLogging, this, &QrLoginWidget::onLogging);
    connect(m_netUtils, &QrLoginNetUtils::sendToken, this, &QrLoginWidget::onToken);
    connect(m_netUtils, &QrLoginNetUtils::sendQueryTimeOut, this, &QrLoginWidget::onQueryTimeOut);
}

// The exchange has no parent (it is the page's own); it goes with the page.
QrLoginWidget::~QrLoginWidget() { delete m_netUtils; }

// Holds the request-failed text as well as the expired one and is not cleared when a new code
// arrives, so it describes the present only while state() is Expired or Failed.
QString QrLoginWidget::expiredText() const { return m_expiredText->text(); }

// Only the state changes at once. The layer on view stays as it was until onQueryUrl brings a code
// or a failure brings the overlay.
void QrLoginWidget::startQrLogin() {
    m_state = Requesting;
    m_netUtils->requestQrData();
}

// The message that comes with the failure is not used; the user sees fixed texts, once as a toast
// and once on the mask, where the refresh button offers another try.
void QrLoginWidget::onRequestFailed(QString) {
    ORV_ASSERT_GUI_THREAD();
    TipToastTool::showTip(tr("toast_network_failed"), this);
    showExpired(tr("article_title_qr_code_request_failed"), Failed);
}

void QrLoginWidget::onQueryUrl(QString url) {
    ORV_ASSERT_GUI_THREAD();
    // Brings the code layer back to the front, which also takes away an overlay left from an
    // earlier round.
    m_codeStack->setCurrentIndex(0);
    // The fallback for a label without any area is the room inside the frame: 215 less a margin of
    // 12 and a border of 1 on both sides gives 189.
    const QSize size = m_qrLabel->size().isEmpty() ? QSize(189, 189) : m_qrLabel->size();
    QPixmap pixmap(size);
    // A new QPixmap has undefined content, so it is cleared before the encoder gets it.
    pixmap.fill(Qt::transparent);
    QRcodeEncode::instance()->encode(url, pixmap, 10);
    // Keeps the picture at the label's size; this changes nothing when the encoder has left the
    // size of the pixmap alone.
    m_qrLabel->setPixmap(pixmap.scaled(size, Qt::IgnoreAspectRatio));
    m_qrLabel->show();
    m_state = ShowingCode;
}

// The code has been scanned but nobody is signed in yet; that step waits for onToken.
void QrLoginWidget::onLogging() {
    ORV_ASSERT_GUI_THREAD();
    showOverlay(m_scannedOverlay);
    m_state = Scanned;
}

// Starts the sign-in and leaves the state and the overlay as they are. The result is not handled
// on this page.
void QrLoginWidget::onToken(QString token, QString userId) {
    ORV_ASSERT_GUI_THREAD();
    SdkManager::loginByQrcode(token, userId);
}

void QrLoginWidget::onQueryTimeOut() {
    ORV_ASSERT_GUI_THREAD();
    showExpired(tr("article_title_qr_code_invalid"), Expired);
}

// The same request as startQrLogin. The expired overlay remains in view until the new URL arrives
// and onQueryUrl switches the layer.
void QrLoginWidget::onRefreshQr() {
    m_state = Requesting;
    m_netUtils->requestQrData();
}

// A timeout and a failed request share one overlay and differ only in the text and in the recorded
// state.
void QrLoginWidget::showExpired(const QString &text, State state) {
    m_expiredText->setText(text);
    showOverlay(m_expiredOverlay);
    m_state = state;
}

// Expects one of the two overlays built in the constructor, as the other one is found by
// comparison with m_scannedOverlay.
void QrLoginWidget::showOverlay(QWidget *overlay) {
    m_codeStack->setCurrentIndex(1);
    (overlay == m_scannedOverlay ? m_expiredOverlay : m_scannedOverlay)->hide();
    overlay->show();
    // Centres the overlay on the stack. Both are fixed at 215 by 215, so this gives (0, 0); the
    // formula would matter only if one of the sizes changed.
    overlay->move((m_codeStack->width() - overlay->width()) / 2, (m_codeStack->height() - overlay->height()) / 2);
}
