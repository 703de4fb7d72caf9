#pragma once

#include <QObject>

// Where the windows ask whether the computer is on-line before they send a request. It answers on-line always: the
// client library notices lost links itself and reports them through the server status.
class NetworkManager : public QObject {
    Q_OBJECT
public:
    static NetworkManager *instance();
    bool isOnline() const;

signals:
    void sendNetOnlineStateChange(bool online);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    NetworkManager() = default;
};
