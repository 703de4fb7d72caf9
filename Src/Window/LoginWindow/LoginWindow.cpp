/*
 * Builds the frameless sign-in window and routes between its four pages: each page asks for
 * another one by a signal, and the slots here switch the stack and prepare the page that opens.
 * The end of the window's work is announced through sendClosed, with true after a sign-in and
 * false after a close by the user. A repeating timer compares the link times kept by SdkManager
 * with the window's own start and shows or hides the server line on the account page. Having no
 * native frame, the window also handles its own dragging and paints its own soft outline.
 */
#include "Window/LoginWindow/LoginWindow.h"

#include <QDebug>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtMath>

#include "Dialog/TipToastTool.h"
#include "Manager/NetworkManager.h"
#include "Manager/SdkManager.h"
#include "Manager/UserManager.h"
#include "Utils/GuiThread.h"
#include "Widget/IconButton.h"
#include "Window/LoginWindow/AccountLoginWidget.h"
#include "Window/LoginWindow/QrLoginWidget.h"
#include "Window/LoginWindow/UserRegisterWidget.h"
#include "Window/LoginWindow/UserRetrievePwdWidget.h"

namespace {
// How long the server may stay unreached, after the start or a lost link, before the window says so.
constexpr qint64 kServerWaitMs = 10000;
// Shared by the whole process, not kept per window; false makes mousePressEvent always take the
// manual drag path.
bool g_systemMoveAllowed = true;
}  // namespace

void LoginWindow::setSystemMoveAllowed(bool allowed) { g_systemMoveAllowed = allowed; }

LoginWindow::LoginWindow(QWidget *parent) : QWidget(parent) {
    setObjectName("LoginWindow");
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    // The rounded corners and the faint outline need a see-through background; without it the
    // strip around the white frame would be an opaque rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(tr("app_name_vistel_pro"));

    m_closeBtn = new IconButton(this);
    m_closeBtn->setObjectName("closeButton");
    m_closeBtn->setIconNames("login_close", QString());
    m_closeBtn->setFixedSize(26, 26);
    m_closeBtn->setIconSize(20, 20);
    m_closeBtn->setFocusPolicy(Qt::NoFocus);
    m_closeBtn->setToolTip(tr("btn_text_quit"));
    m_pageStack = new QStackedWidget(this);
    m_accountPage = new AccountLoginWidget(this);
    m_qrPage = new QrLoginWidget(this);
    m_registerPage = new UserRegisterWidget(this);
    m_retrievePage = new UserRetrievePwdWidget(this);
    // The order of these four calls must match the Page enum, because currentPage() returns the
    // bare stack index.
    m_pageStack->addWidget(m_accountPage);
    m_pageStack->addWidget(m_qrPage);
    m_pageStack->addWidget(m_registerPage);
    m_pageStack->addWidget(m_retrievePage);

    auto *layout = new QVBoxLayout(this);
    // The margin leaves a strip of 3 pixels around the white frame, where the outermost outlines
    // of paintEvent stay visible.
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(0);
    auto *mainWidget = new QFrame(this);
    mainWidget->setObjectName("MainWidget");
    mainWidget->setStyleSheet(
        "QFrame#MainWidget{border-style:solid;border-width:0px;border-color:rgba(0, 0, 0, 0.2);"
        "border-radius:20px;background:#FFFFFF}");
    layout->addWidget(mainWidget);
    auto *row = new QHBoxLayout(mainWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(0);
    column->addWidget(m_closeBtn, 0, Qt::AlignRight);
    column->addWidget(m_pageStack, 1);
    row->addLayout(column);

    connect(m_closeBtn, &QPushButton::clicked, this, &LoginWindow::onCloseBtnClicked);
    connect(NetworkManager::instance(), &NetworkManager::sendNetOnlineStateChange, this,
            &LoginWindow::onNetStateChange);
    connect(m_accountPage, &AccountLoginWidget::sendQrLogin, this, &LoginWindow::onQrLogin);
    connect(m_accountPage, &AccountLoginWidget::sendRegister, this, &LoginWindow::onRegister);
    connect(m_accountPage, &AccountLoginWidget::sendRetPwd, this, &LoginWindow::onRetPwd);
    connect(m_accountPage, &AccountLoginWidget::sendClosed, this, &LoginWindow::sendClosed);
    connect(m_qrPage, &QrLoginWidget::sendAccountLogin, this, &LoginWindow::onAccountLogin);
    connect(m_qrPage, &QrLoginWidget::sendRegister, this, &LoginWindow::onRegister);
    connect(m_registerPage, &UserRegisterWidget::sendAccountLogin, this, &LoginWindow::onAccountLogin);
    connect(m_retrievePage, &UserRetrievePwdWidget::sendAccountLogin, this, &LoginWindow::onAccountLogin);
    m_accountPage->loadAccount();
    setFixedSize(480, 657);
    // The handler connected above runs only when a state change is signalled, so a network that is
    // already down has to be checked for here.
    if (!NetworkManager::instance()->isOnline()) TipToastTool::showTip(tr("toast_network_request_failed"), this);

    // Must be set before the first checkServer(): left at 0, the wait would be counted from the
    // zero of the monotonic clock and could look long over.
    m_startMs = SdkManager::monotonicMs();
    auto *serverTimer = new QTimer(this);
    connect(serverTimer, &QTimer::timeout, this, &LoginWindow::checkServer);
    serverTimer->start(500);
    // Puts the server line in its proper state at once instead of after the first tick.
    checkServer();
}

int LoginWindow::currentPage() const { return m_pageStack->currentIndex(); }

QString LoginWindow::serverText() const {
    QLabel *label = m_accountPage->serverLabel();
    // isHidden() is true only after an explicit hide, so the text is still reported while another
    // page is on top or the window itself is not shown yet.
    return label->isHidden() ? QString() : label->text();
}

void LoginWindow::checkServer() {
    SdkManager *sdk = SdkManager::instance();
    // The wait restarts with each lost link. With a start at 1000 and a loss at 50000, since is
    // 50000: the line appears on the first check from 60000 on, unless the link came up at 50000
    // or later. A link that came up at 2000 belongs to the time before the loss and does not
    // count.
    const qint64 since = qMax(m_startMs, sdk->lastLinkLostMs());
    const bool reached = sdk->lastServerStatus() >= 2 || sdk->lastLinkUpMs() >= since;
    const bool late = SdkManager::monotonicMs() - since >= kServerWaitMs;
    QLabel *label = m_accountPage->serverLabel();
    if (!reached && late) {
        label->setText(tr("login_text_server_unreachable"));
        label->show();
    } else {
        label->clear();
        label->hide();
    }
}

// Only announces the wish to close; the window neither hides nor closes itself here.
void LoginWindow::onCloseBtnClicked() { emit sendClosed(false); }

void LoginWindow::onLoginFinished() {
    ORV_ASSERT_GUI_THREAD();
    qInfo() << "登录成功";
    // The account page is told only when it is the page in front, so a sign-in made from the QR or
    // registration page does not run its handler. The password in UserManager is blanked after
    // that handler and before sendClosed(true) goes out.
    if (m_pageStack->currentWidget() == m_accountPage) m_accountPage->onLoginFinished();
    UserManager::instance()->setPassword(QString());
    emit sendClosed(true);
}

void LoginWindow::onNetStateChange(bool online) {
    ORV_ASSERT_GUI_THREAD();
    // SdkManager gets the new state before the user is told of it.
    SdkManager::setNetStatus(online);
    TipToastTool::showTip(online ? tr("toast_network_restored") : tr("toast_network_disconnected"), this);
}

void LoginWindow::onQrLogin() {
    m_pageStack->setCurrentWidget(m_qrPage);
    m_qrPage->startQrLogin();
}

void LoginWindow::onAccountLogin() {
    m_pageStack->setCurrentWidget(m_accountPage);
    // Loads the account again on each return, so that an account stored by the password retrieval
    // page just before it asked for this page is picked up.
    m_accountPage->loadAccount();
}

void LoginWindow::onRegister() { m_pageStack->setCurrentWidget(m_registerPage); }

void LoginWindow::onRetPwd() {
    // Emptied before it is shown, so entries from an earlier visit never appear.
    m_retrievePage->resetPage();
    m_pageStack->setCurrentWidget(m_retrievePage);
}

void LoginWindow::closeEvent(QCloseEvent *event) {
    // Closed by the window manager (not by the program): the same as the close button.
    if (event->spontaneous()) emit sendClosed(false);
    // The base class accepts the event, so the window really closes. A close() called by the
    // program is not spontaneous and therefore sends no sendClosed from here.
    QWidget::closeEvent(event);
}

void LoginWindow::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        // The window manager drags when it can; otherwise the window follows the mouse itself.
        if (g_systemMoveAllowed && windowHandle() && windowHandle()->startSystemMove()) {
            // The window manager moves the window from now on; with the flag left on,
            // mouseMoveEvent would move it as well.
            m_mousePressed = false;
        } else {
            m_mousePressed = true;
            m_lastMousePos = event->globalPos();
        }
    }
    QWidget::mousePressEvent(event);
}

void LoginWindow::mouseMoveEvent(QMouseEvent *event) {
    if (m_mousePressed) {
        // Moves by the step since the last event: with the window at (300, 200), the last position
        // (100, 100) and the mouse now at (108, 95), it goes to (308, 195). The last position must
        // then be renewed, or the same step would be added again.
        move(pos() + event->globalPos() - m_lastMousePos);
        m_lastMousePos = event->globalPos();
    }
    QWidget::mouseMoveEvent(event);
}

void LoginWindow::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) m_mousePressed = false;
    QWidget::mouseReleaseEvent(event);
}

void LoginWindow::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Draws five nested outlines from the inside out, each fainter than the one before: i = 0 has
    // inset 5 and alpha 150, i = 1 has inset 4 and alpha 82, i = 4 has inset 1 and alpha 15. The
    // child frame is painted later and covers the inner ones along the straight edges.
    for (int i = 0; i < 5; ++i) {
        const int alpha = qBound(1, int(150 - 30 * qSqrt(5.0 * i)), 225);
        painter.setPen(QColor(150, 150, 150, alpha));
        const int inset = m_shadowWidth - i;
        // The extra half pixel puts the one-pixel pen on pixel centres, so antialiasing does not
        // smear a straight edge over two rows.
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset + 0.5, inset + 0.5, -inset - 0.5, -inset - 0.5), 22, 22);
    }
    QWidget::paintEvent(event);
}
