/*
 * Lays out a fixed-size sign-in form, hands its input to SdkManager and shows the refusal that
 * comes back by signal. Apart from that, a timer compares SdkManager's link times with the
 * window's start to decide whether the server line shows. A finished sign-in doesn't close the
 * window here; it sets a flag that closeEvent passes on.
 */
#include "Window/LoginWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Manager/SdkManager.h"
#include "Utils/ResUtils.h"

namespace {
// How long the server may stay unreached, after the start or a lost link, before the window says so.
constexpr qint64 kServerWaitMs = 10000;
}

LoginWindow::LoginWindow(QWidget *parent) : QWidget(parent) {
    setObjectName("LoginWindow");
    setWindowTitle(tr("login_window_title"));
    setFixedSize(880, 560);
    auto *layout = new QVBoxLayout(this);
    // Leaves a column 400 pixels wide for the form: 880 less 240 on either side.
    layout->setContentsMargins(240, 40, 240, 40);
    auto *logo = new QLabel(this);
    logo->setPixmap(ResUtils::getIconPixmap("app_logo").scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignCenter);
    auto *title = new QLabel(tr("login_window_title"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size:28px; color:%1;").arg(ResUtils::getColor(1).name()));
    m_status = new QLabel(tr("login_text_status_placeholder"), this);
    m_status->setObjectName("statusLabel");
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setStyleSheet(QStringLiteral("font-size:16px; color:%1;").arg(ResUtils::getColor(4).name()));
    m_account = new QLineEdit(this);
    m_account->setObjectName("accountEdit");
    m_account->setPlaceholderText(tr("login_placeholder_account"));
    m_password = new QLineEdit(this);
    m_password->setObjectName("passwordEdit");
    m_password->setPlaceholderText(tr("login_placeholder_password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_signIn = new QPushButton(tr("login_button_sign_in"), this);
    m_signIn->setObjectName("signInButton");
    m_signIn->setDefault(true);
    m_error = new QLabel(this);
    m_error->setObjectName("errorLabel");
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color:#E02020;"));
    m_server = new QLabel(this);
    m_server->setObjectName("serverLabel");
    m_server->setAlignment(Qt::AlignCenter);
    m_server->setStyleSheet(QStringLiteral("color:#E02020;"));
    layout->addStretch(1);
    layout->addWidget(logo);
    layout->addSpacing(12);
    layout->addWidget(title);
    layout->addSpacing(8);
    layout->addWidget(m_status);
    layout->addSpacing(16);
    layout->addWidget(m_account);
    layout->addWidget(m_password);
    layout->addWidget(m_signIn);
    layout->addWidget(m_error);
    layout->addWidget(m_server);
    layout->addStretch(2);

    SdkManager *sdk = SdkManager::instance();
    connect(m_signIn, &QPushButton::clicked, this, &LoginWindow::onSignIn);
    // Return in either field is connected by hand, because Qt gives a default button its Enter key
    // handling in a QDialog, and this is a plain QWidget.
    connect(m_password, &QLineEdit::returnPressed, this, &LoginWindow::onSignIn);
    connect(m_account, &QLineEdit::returnPressed, this, &LoginWindow::onSignIn);
    connect(sdk, &SdkManager::sendLoginFailed, this, &LoginWindow::onLoginFailed);
    connect(sdk, &SdkManager::sendLoginFinished, this, [this] {
        m_loginFinished = true;
        m_error->clear();
    });
    // Has to be set before the first checkServer call below; with the initial 0 the wait would
    // count from the clock's zero and could be over at once.
    m_startMs = SdkManager::monotonicMs();
    auto *serverTimer = new QTimer(this);
    connect(serverTimer, &QTimer::timeout, this, &LoginWindow::checkServer);
    // Polled, because the wait runs out by the passing of time alone, with no signal to mark it.
    serverTimer->start(500);
    checkServer();
}

QString LoginWindow::statusText() const { return m_status->text(); }
QString LoginWindow::errorText() const { return m_error->text(); }
// isHidden asks for the label's own state; isVisible would also be false whenever the window
// itself isn't shown.
QString LoginWindow::serverText() const { return m_server->isHidden() ? QString() : m_server->text(); }

void LoginWindow::onSignIn() {
    const QString account = m_account->text().trimmed();
    // An incomplete form sends nothing and leaves the last refusal standing. Only the account is
    // trimmed; blanks in the password are sent as typed.
    if (account.isEmpty() || m_password->text().isEmpty()) return;
    m_error->clear();
    SdkManager::instance()->userLogin(account, m_password->text());
}

void LoginWindow::onLoginFailed(int code, const QString &message) {
    // The text "Refused" with code 7 reads "Refused (7)"; without a text the bare "7" is shown.
    m_error->setText(message.isEmpty() ? QString::number(code) : QStringLiteral("%1 (%2)").arg(message).arg(code));
}

void LoginWindow::checkServer() {
    SdkManager *sdk = SdkManager::instance();
    // The wait restarts with each lost link. Started at 1000 and lost at 50000, since is 50000 and
    // the line may show from 60000 on.
    const qint64 since = qMax(m_startMs, sdk->lastLinkLostMs());
    // A link that came up before the last loss doesn't count as reached; it must be at least as
    // recent as since, unless the status alone already says so.
    const bool reached = sdk->lastServerStatus() >= 2 || sdk->lastLinkUpMs() >= since;
    const bool late = SdkManager::monotonicMs() - since >= kServerWaitMs;
    if (!reached && late) {
        m_server->setText(tr("login_text_server_unreachable"));
        m_server->show();
    } else {
        m_server->clear();
        m_server->hide();
    }
}

void LoginWindow::closeEvent(QCloseEvent *event) {
    // The flag is still false if the user closes the window before a sign-in has finished, which
    // lets the receiver tell the two cases apart.
    emit sendClose(m_loginFinished);
    event->accept();
}
