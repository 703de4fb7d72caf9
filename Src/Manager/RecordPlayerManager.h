#pragma once

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include "Player/VideoPlayer.h"

// Hands out the playback player of a device, so every window of the record playback page that shows one device
// shares one player and one stream; keeps the current device whose player the page's toolbar steers, and starts or
// seeks at the recorded segment that holds (or follows) a moment. Windows re-parent the players into their layouts;
// a player deleted with its window leaves the registry at once, so no stale pointer is handed out. GUI thread.
class RecordPlayerManager : public QObject {
    Q_OBJECT
public:
    static RecordPlayerManager *instance();

    // Null for an empty id; else the device's player, made on first use.
    VideoPlayer *getPlayer(const QString &deviceId);
    VideoPlayer *findPlayer(const QString &deviceId) const;
    VideoPlayer *setCurrentDevice(const QString &deviceId);
    QString currentDevice() const { return m_currentDevice; }
    void removePlayer(const QString &deviceId);
    bool stopPlay(const QString &deviceId);
    // Plays the day's segment that holds the moment from the moment, or the next segment from its start; with none
    // left reports state 10 (seekPlay stops the running play first).
    bool startPlay(const QString &deviceId, const QDateTime &time);
    bool seekPlay(const QString &deviceId, const QDateTime &time);

    // The current device's player; without one the setters do nothing and the getters return 1.
    void setPlaySpeed(double speed);
    void setNormalPlaybackSpeed(double speed);
    void setEventPlaybackSpeed(double speed);
    void setEventPlaying(bool playing);
    double getPlaySpeed() const;
    double getNormalPlaybackSpeed() const;
    double getEventPlaybackSpeed() const;

    int playerCount() const { return m_players.size(); }

signals:
    void sendDeviceStateChange(QString deviceId, bool isPlay);
    void sendTimeStamp(QString deviceId, long timeStamp);
    void sendPlayStateChange(QString deviceId, win::PlayStatus playState);

private:
    RecordPlayerManager() = default;
    VideoPlayer *currentPlayer() const { return findPlayer(m_currentDevice); }
    bool playAt(const QString &deviceId, const QDateTime &time, bool seek);

    win::PlayStreamType m_streamType = static_cast<win::PlayStreamType>(2);
    QString m_currentDevice;
    // Held as QObject: a player's destroyed() comes while it is half gone, when reading it as a VideoPlayer is
    // undefined; only live players are read through player().
    QMap<QString, QPointer<QObject>> m_players;
    static VideoPlayer *player(const QPointer<QObject> &held) { return static_cast<VideoPlayer *>(held.data()); }
};
