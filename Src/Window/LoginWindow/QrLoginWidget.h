#pragma once

#include <QWidget>

class QLabel;
class QStackedWidget;
class BasicPushButton;
class QrLoginNetUtils;

// Page 1 of the sign-in window: the QR code the phone app scans, with the scanned, expired and failed states over a
// mask and a refresh. The exchange itself is QrLoginNetUtils's.
class QrLoginWidget : public QWidget {
    Q_OBJECT
public:
    enum State { Requesting, ShowingCode, Scanned, Expired, Failed };

    explicit QrLoginWidget(QWidget *parent = nullptr);
    ~QrLoginWidget() override;
    // Asks for a new code; each opening of the page does.
    void startQrLogin();
    QrLoginNetUtils *netUtils() const { return m_netUtils; }
    State state() const { return m_state; }
    QLabel *qrLabel() const { return m_qrLabel; }
    QString expiredText() const;

signals:
    void sendAccountLogin();
    void sendRegister();

public slots:
    void onRequestFailed(QString msg);
    void onQueryUrl(QString url);
    void onLogging();
    void onToken(QString token, QString userId);
    void onQueryTimeOut();
    void onRefreshQr();

private:
    void showOverlay(QWidget *overlay);
    void showExpired(const QString &text, State state);

    BasicPushButton *m_accountLoginBtn;
    BasicPushButton *m_registerBtn;
    QLabel *m_titleLabel;
    QLabel *m_qrLabel;
    QStackedWidget *m_codeStack;
    QWidget *m_scannedOverlay;
    QWidget *m_expiredOverlay;
    QLabel *m_expiredText;
    BasicPushButton *m_refreshBtn;
    QrLoginNetUtils *m_netUtils;
    State m_state = Requesting;
};
