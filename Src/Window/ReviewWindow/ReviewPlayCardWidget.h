#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "Player/VideoPlayer.h"

// A pane of the live wall as far as the video tour uses it: which device it shows (through the device's shared live
// player) and whether it is in tour mode. The wall's full card replaces it.
class ReviewPlayCardWidget : public QWidget {
    Q_OBJECT
public:
    explicit ReviewPlayCardWidget(QWidget *parent = nullptr);

    // Binds the device's live player and starts it; nothing when the card shows that device already or the device
    // manager does not know it.
    void setPlayDevice(const QString &deviceId);
    // Play type 2 marks the card as touring.
    void setTourMode();
    void quitTourMode();

    QString deviceId() const { return m_deviceId; }
    int playType() const { return m_playType; }
    VideoPlayer *player() const { return m_player; }

private:
    QString m_deviceId;
    int m_playType = 0;
    QPointer<VideoPlayer> m_player;
};
