/*
 * Shares one never-deleted instance that probes no network and passes timer events to its base
 * class.
 */
#include "Manager/NetworkManager.h"

NetworkManager *NetworkManager::instance() {
    static NetworkManager *manager = new NetworkManager;
    return manager;
}

bool NetworkManager::isOnline() const { return true; }

void NetworkManager::timerEvent(QTimerEvent *event) { QObject::timerEvent(event); }
