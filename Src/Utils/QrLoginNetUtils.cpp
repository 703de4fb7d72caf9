/*
 * Runs the QR login as a chain of asynchronous requests: fetch the links, show the code, poll its
 * status, then exchange the confirmed code for a token. Each step has its own network manager, so
 * a reply reaches the right handler without being tagged. The poll timer doubles as the state:
 * while it is active a confirmation is still awaited, and a late reply that finds it stopped can
 * neither start a second exchange nor report a timeout. Results and failures leave through
 * signals.
 */
#include "Utils/QrLoginNetUtils.h"

#include <QDebug>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include "Manager/ConfigManager.h"
#include "Utils/JsonUtils.h"

namespace {
// Shared by all objects and read when polling starts, so a change does not affect a timer already
// running.
int g_pollIntervalMs = QrLoginNetUtils::kPollIntervalMs;

QString errorName(QNetworkReply *reply) {
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error()));
}
}  // namespace

QrLoginNetUtils::QrLoginNetUtils(QObject *parent)
    : QObject(parent),
      m_qrDataManager(new QNetworkAccessManager(this)),
      m_queryManager(new QNetworkAccessManager(this)),
      m_tokenManager(new QNetworkAccessManager(this)),
      m_pollTimer(new QTimer(this)) {
    connect(m_qrDataManager, &QNetworkAccessManager::finished, this, &QrLoginNetUtils::onQrDataRequestFinished);
    connect(m_queryManager, &QNetworkAccessManager::finished, this, &QrLoginNetUtils::onQueryRequestFinished);
    connect(m_tokenManager, &QNetworkAccessManager::finished, this, &QrLoginNetUtils::onTokenRequestFinished);
    connect(m_pollTimer, &QTimer::timeout, this, &QrLoginNetUtils::onTimeOut);
}

void QrLoginNetUtils::setPollIntervalForTest(int ms) { g_pollIntervalMs = ms > 0 ? ms : kPollIntervalMs; }

// A non-zero server type selects the test host. The path must bring its own leading slash, since
// the parts are simply joined.
QString QrLoginNetUtils::hostUrl(const QString &path) {
    ConfigManager *config = ConfigManager::instance();
    const QString host = config->getServerType() ? config->getTestWebHost() : config->getWebHost();
    return QStringLiteral("https://") + host + path;
}

QString QrLoginNetUtils::qrText(const QString &loginHref) {
    return QStringLiteral("auth=") + loginHref + QStringLiteral("&flag=50");
}

bool QrLoginNetUtils::isPolling() const { return m_pollTimer->isActive(); }

QNetworkRequest QrLoginNetUtils::jsonRequest(const QString &url) const {
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // A deployment's own certificate authority joins the system's (the peer is always verified).
    const QString caFile = ConfigManager::instance()->getCaFile();
    if (!caFile.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // setCaCertificates() replaces the whole list, so the default authorities are taken first
        // and the file's certificates appended to them.
        QList<QSslCertificate> cas = ssl.caCertificates();
        cas << QSslCertificate::fromPath(caFile);
        ssl.setCaCertificates(cas);
        request.setSslConfiguration(ssl);
    }
    return request;
}

void QrLoginNetUtils::requestQrData() {
    m_qrDataManager->post(jsonRequest(hostUrl("/oauth/qrlogin")), JsonUtils::getQrLoginBody().toUtf8());
}

void QrLoginNetUtils::onQrDataRequestFinished(QNetworkReply *reply) {
    // The manager leaves the reply to its receiver, and it must not be deleted directly inside
    // this slot; deleteLater() also covers the early returns, as in the other handlers.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qWarning() << "请求登录二维码失败:" << errorName(reply)
                   << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        emit sendRequestFailed(tr("toast_network_failed"));
        return;
    }
    const QrLoginReply links = JsonUtils::parseQrLoginReply(QString::fromUtf8(reply->readAll()));
    // The answer's body may carry a token: only its links are logged.
    qInfo() << "qrData"
            << "mLoginHref:" << links.loginHref << "mQueryHref:" << links.queryHref;
    // Without the query link there is nothing to poll, so the attempt ends before a code is shown
    // or the timer starts.
    if (links.queryHref.isEmpty()) {
        emit sendRequestFailed(tr("article_title_qr_code_request_failed"));
        return;
    }
    m_loginHref = links.loginHref;
    m_queryHref = links.queryHref;
    emit sendQueryUrl(qrText(m_loginHref));
    // The count belongs to one QR code, so a newly fetched one gets the full number of polls.
    m_pollCount = 0;
    m_pollTimer->start(g_pollIntervalMs);
}

// The timer does not wait for the previous answer, so several polls may be in flight and their
// replies may arrive after the timer has stopped.
void QrLoginNetUtils::onTimeOut() { m_queryManager->post(jsonRequest(m_queryHref), QByteArray()); }

void QrLoginNetUtils::onQueryRequestFinished(QNetworkReply *reply) {
    reply->deleteLater();
    // Counts replies and not requests sent, failed ones included.
    ++m_pollCount;
    if (reply->error() != QNetworkReply::NoError) {
        qWarning() << "请求扫码状态失败:" << errorName(reply);
        // Only a failure on reply 3, 6, 9 and so on is announced, so a lost connection does not
        // raise a message at every poll. Polling continues either way.
        if (m_pollCount % 3 == 0) emit sendRequestFailed(tr("toast_network_failed"));
        return;
    }
    const QString body = QString::fromUtf8(reply->readAll());
    qInfo() << "qr login req url" << reply->url().toString();
    QString code;
    // Both conditions are needed to count as confirmed; otherwise the reply falls through to the
    // limit check below.
    if (JsonUtils::getQrLoginCode(body, code) == 0 && !code.isEmpty()) {
        if (!m_pollTimer->isActive()) return;  // a second confirmation from a poll already on its way
        qInfo() << "qr login status res data:";
        // Stopped before the exchange is posted, so the check above turns away further
        // confirmations and the code is sent once.
        m_pollTimer->stop();
        emit sendLogging();
        m_tokenManager->post(jsonRequest(hostUrl("/oauth/access_token")), JsonUtils::getAccessTokenBody(code).toUtf8());
        return;
    }
    // The comparison is strict: reply number kMaxPolls may still pass, and the next unconfirmed
    // one ends the wait. The timer check keeps late replies from announcing the timeout again.
    if (m_pollCount > kMaxPolls && m_pollTimer->isActive()) {
        qInfo() << "请求登录状态超时";
        m_pollTimer->stop();
        emit sendQueryTimeOut();
        qInfo() << "qr login req url " << reply->url().toString() << "qr login status res body:" << body;
    }
}

void QrLoginNetUtils::onTokenRequestFinished(QNetworkReply *reply) {
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qWarning() << "获取token失败:" << errorName(reply);
        emit sendRequestFailed(tr("toast_network_failed"));
        return;
    }
    // Last step of the chain: the log line names only the openid, while the access token is handed
    // on through the signal.
    const LoginTokenInfo info = JsonUtils::getTokenInfo(QString::fromUtf8(reply->readAll()));
    qInfo() << "request user token" << info.openid;
    emit sendToken(info.access_token, info.openid);
}
