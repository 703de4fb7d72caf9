/*
 * Keeps a map from device id to player: getPlayer() fills it on demand, and an entry goes through
 * removePlay() or when its player is destroyed elsewhere.
 */
#include "Manager/ReviewPlayerManager.h"

#include <QtDebug>

#include "Player/VideoPlayer.h"
#include "Utils/GuiThread.h"

ReviewPlayerManager *ReviewPlayerManager::instance() {
    static ReviewPlayerManager *manager = new ReviewPlayerManager;
    return manager;
}

VideoPlayer *ReviewPlayerManager::getPlayer(const QString &deviceId) {
    ORV_ASSERT_GUI_THREAD();
    auto it = m_players.find(deviceId);
    if (it != m_players.end() && !it.value().isNull()) return player(it.value());
    auto *player = new VideoPlayer(deviceId, static_cast<win::PlayStreamType>(0), nullptr);
    m_players.insert(deviceId, player);
    // destroyed() comes before the QPointer clears and while the player is half gone: drop the entry by id and
    // read nothing of the player.
    connect(player, &QObject::destroyed, this, [this, deviceId, identity = static_cast<QObject *>(player)](QObject *) {
        auto found = m_players.find(deviceId);
        // By now a newer player may sit under the same id, so its entry must stay.
        if (found != m_players.end() && (found.value().isNull() || found.value().data() == identity)) {
            m_players.erase(found);
        }
    });
    return player;
}

void ReviewPlayerManager::removePlay(const QString &deviceId) {
    ORV_ASSERT_GUI_THREAD();
    qInfo() << "delete" << deviceId;
    // take() empties the entry before the delete, so the destroyed() handler finds nothing to
    // erase. An unknown id gives a null pointer and nothing more happens.
    QPointer<VideoPlayer> player = ReviewPlayerManager::player(m_players.take(deviceId));
    if (player) {
        player->stopPlay();
        delete player.data();
    }
}
