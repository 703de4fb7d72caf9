#include "Window/ReviewWindow/ReviewPlayCardWidget.h"

#include <QVBoxLayout>

#include "Manager/DeviceManager.h"
#include "Manager/ReviewPlayerManager.h"
#include "Player/VideoPlayer.h"

namespace {
constexpr int kTourPlayType = 2;
}

ReviewPlayCardWidget::ReviewPlayCardWidget(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void ReviewPlayCardWidget::setPlayDevice(const QString &deviceId) {
    if (deviceId == m_deviceId) return;
    if (DeviceManager::instance()->getDeviceInfo(deviceId) == nullptr) return;
    if (m_player) {
        // The player belongs to the registry: hand it back unparented, as the wall does.
        layout()->removeWidget(m_player);
        m_player->hide();
        m_player->setParent(nullptr);
    }
    m_deviceId = deviceId;
    m_player = ReviewPlayerManager::instance()->getPlayer(deviceId);
    layout()->addWidget(m_player);
    m_player->show();
    m_player->startPlay();
}

void ReviewPlayCardWidget::setTourMode() { m_playType = kTourPlayType; }

void ReviewPlayCardWidget::quitTourMode() {
    if (m_playType == kTourPlayType) m_playType = 0;
}
