#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include "Player/VideoPlayer.h"

// Hands out the live player of a device, so every pane of the live wall that shows one device shares one player and
// one stream, and carries the signals through which the device tree, the wall and the tour tell each other which
// device is added, selected or touring. Windows re-parent the players into their layouts; a player deleted with
// its window leaves the registry at once, so no stale pointer is handed out.
class ReviewPlayerManager : public QObject {
    Q_OBJECT
public:
    static ReviewPlayerManager *instance();

    VideoPlayer *getPlayer(const QString &deviceId);
    void removePlay(const QString &deviceId);
    // The players held now (tests and the shutdown path).
    int playerCount() const { return m_players.size(); }

signals:
    void sendAddedPlayDevice(QString deviceId);
    void sendAddPlayDevice(QString deviceId);
    void sendDeviceViewSelected(QString deviceId);
    void sendDeviceItemSelected(QString deviceId);
    void sendDeviceTourState(QString deviceId, bool state);

private:
    ReviewPlayerManager() = default;

    // Held as QObject: a player's destroyed() comes while it is half gone, when reading it as a VideoPlayer is
    // undefined; only live players are read through player().
    QMap<QString, QPointer<QObject>> m_players;
    static VideoPlayer *player(const QPointer<QObject> &held) { return static_cast<VideoPlayer *>(held.data()); }
};
