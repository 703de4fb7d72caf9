#include "Manager/VideoTourManager.h"

VideoTourManager *VideoTourManager::instance() {
    static VideoTourManager *manager = new VideoTourManager;
    return manager;
}

bool VideoTourManager::isTourDevice(const QString &deviceId) const {
    Q_UNUSED(deviceId)
    return false;
}
