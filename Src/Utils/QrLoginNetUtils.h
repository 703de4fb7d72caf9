#pragma once

#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTimer;

// The QR sign-in exchange with the cloud's web service over HTTPS: asks for a login link (the QR code's text), polls
// its status every 500 ms until the phone confirms, and trades the confirmation code for an access token and the
// user's id. Everything runs on the GUI thread.
class QrLoginNetUtils : public QObject {
    Q_OBJECT
public:
    explicit QrLoginNetUtils(QObject *parent = nullptr);
    // Asks for a new login link; a running poll goes on until the answer restarts it.
    void requestQrData();
    int pollCount() const { return m_pollCount; }
    bool isPolling() const;
    // The https address of a path on the chosen host (the test host while test servers are selected).
    static QString hostUrl(const QString &path);
    // The QR text of a login link.
    static QString qrText(const QString &loginHref);
    static const int kPollIntervalMs = 500;
    // Tests shorten the poll interval (0 or less restores 500 ms).
    static void setPollIntervalForTest(int ms);
    static const int kMaxPolls = 100;

signals:
    void sendRequestFailed(QString msg);
    void sendQueryUrl(QString url);
    void sendLogging();
    void sendToken(QString token, QString userId);
    void sendQueryTimeOut();

public slots:
    void onQrDataRequestFinished(QNetworkReply *reply);
    void onQueryRequestFinished(QNetworkReply *reply);
    void onTokenRequestFinished(QNetworkReply *reply);
    void onTimeOut();

private:
    QNetworkRequest jsonRequest(const QString &url) const;

    QNetworkAccessManager *m_qrDataManager;
    QNetworkAccessManager *m_queryManager;
    QNetworkAccessManager *m_tokenManager;
    QString m_loginHref;
    QString m_queryHref;
    QTimer *m_pollTimer;
    int m_pollCount = 0;
};
