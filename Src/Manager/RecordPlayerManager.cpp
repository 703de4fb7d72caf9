/*
 * Keeps one player per device id and turns a requested moment into a recorded segment before a
 * player starts or seeks. Only getPlayer creates players, directly or through setCurrentDevice;
 * startPlay and seekPlay return false without one, so one of those calls comes first. The segment
 * comes from RecordPlayVideoManager, and its start and source go to the player. The players' state
 * and time signals are passed on as the registry's own.
 */
#include "Manager/RecordPlayerManager.h"

#include <QtDebug>

#include "Manager/RecordPlayVideoManager.h"
#include "Manager/RecordPlaybackConstants.h"
#include "Utils/GuiThread.h"

RecordPlayerManager *RecordPlayerManager::instance() {
    static RecordPlayerManager *manager = new RecordPlayerManager;
    return manager;
}

VideoPlayer *RecordPlayerManager::getPlayer(const QString &deviceId) {
    ORV_ASSERT_GUI_THREAD();
    if (deviceId.isEmpty()) return nullptr;
    if (VideoPlayer *player = findPlayer(deviceId)) return player;
    auto *player = new VideoPlayer(deviceId, m_streamType, nullptr);
    m_players.insert(deviceId, player);
    connect(player, &VideoPlayer::sendPlayStateChange, this, &RecordPlayerManager::sendPlayStateChange);
    connect(player, &VideoPlayer::sendTimeStamp, this, &RecordPlayerManager::sendTimeStamp);
    // A window deleted with the player inside takes it along: drop the entry by id, reading nothing of the
    // half-destroyed player.
    connect(player, &QObject::destroyed, this, [this, deviceId, identity = static_cast<QObject *>(player)](QObject *) {
        // By now the id may belong to a newer player, made after removePlayer took the old entry
        // out. The entry goes only if its pointer is already cleared or still holds this object's
        // address, which is compared but not followed.
        auto found = m_players.find(deviceId);
        if (found != m_players.end() && (found.value().isNull() || found.value().data() == identity))
            m_players.erase(found);
    });
    return player;
}

VideoPlayer *RecordPlayerManager::findPlayer(const QString &deviceId) const {
    if (deviceId.isEmpty()) return nullptr;
    // A deleted player has cleared its QPointer, so it looks the same as an unknown id: null.
    return player(m_players.value(deviceId));
}

VideoPlayer *RecordPlayerManager::setCurrentDevice(const QString &deviceId) {
    // An empty id is stored too; it leaves no current player until the next call.
    m_currentDevice = deviceId;
    return getPlayer(deviceId);
}

void RecordPlayerManager::removePlayer(const QString &deviceId) {
    ORV_ASSERT_GUI_THREAD();
    // Taken out of the map first, so that a slot run by stopPlay no longer finds this player. The
    // QPointer turns null if such a slot deletes it, and the delete below then does nothing.
    QPointer<VideoPlayer> player = RecordPlayerManager::player(m_players.take(deviceId));
    if (!player) return;
    player->stopPlay();
    delete player.data();
}

bool RecordPlayerManager::stopPlay(const QString &deviceId) {
    VideoPlayer *player = findPlayer(deviceId);
    return player && player->stopPlay();
}

bool RecordPlayerManager::startPlay(const QString &deviceId, const QDateTime &time) { return playAt(deviceId, time, false); }

bool RecordPlayerManager::seekPlay(const QString &deviceId, const QDateTime &time) { return playAt(deviceId, time, true); }

bool RecordPlayerManager::playAt(const QString &deviceId, const QDateTime &time, bool seek) {
    VideoPlayer *player = findPlayer(deviceId);
    if (!player) return false;
    RecordVideoInfo segment;
    // A day not loaded yet also fails here and reports the no-recording state; the look-up has
    // requested the day, so the caller can try again after sendRecordVideoUpdate.
    if (RecordPlayVideoManager::instance()->getRecordVideo(deviceId, time, segment)) {
        qInfo() << "获取到录像" << segment.playType << segment.startTime.toString("yyyy-MM-dd HH:mm:ss");
        // segment.startTime is already the requested moment when that lies inside the segment, so
        // time itself is not passed on.
        return seek ? player->seekPlay(segment.startTime, segment.playType)
                    : player->startPlay(segment.startTime, segment.playType);
    }
    if (seek) player->stopPlay();
    emit sendPlayStateChange(deviceId, static_cast<win::PlayStatus>(RecordPlayback::kPlayStateNoRecording));
    return false;
}

void RecordPlayerManager::setPlaySpeed(double speed) {
    // The speed is not remembered here: set without a current player, it is lost and not applied
    // to one made later.
    if (VideoPlayer *player = currentPlayer()) player->setPlaySpeed(speed);
}

void RecordPlayerManager::setNormalPlaybackSpeed(double speed) {
    if (VideoPlayer *player = currentPlayer()) player->setNormalPlaybackSpeed(speed);
}

void RecordPlayerManager::setEventPlaybackSpeed(double speed) {
    if (VideoPlayer *player = currentPlayer()) player->setEventPlaybackSpeed(speed);
}

void RecordPlayerManager::setEventPlaying(bool playing) {
    if (VideoPlayer *player = currentPlayer()) player->setEventPlaying(playing);
}

double RecordPlayerManager::getPlaySpeed() const {
    VideoPlayer *player = currentPlayer();
    return player ? player->getUserPlaySpeed() : 1.0;
}

double RecordPlayerManager::getNormalPlaybackSpeed() const {
    VideoPlayer *player = currentPlayer();
    return player ? player->getNormalPlaybackSpeed() : 1.0;
}

double RecordPlayerManager::getEventPlaybackSpeed() const {
    VideoPlayer *player = currentPlayer();
    return player ? player->getEventPlaybackSpeed() : 1.0;
}
