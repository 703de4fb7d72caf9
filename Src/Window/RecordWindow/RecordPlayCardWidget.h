#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "Player/VideoPlayer.h"

class IconButton;
class PlayMask;
class QLabel;
class QStackedWidget;

// The one video pane of the record playback page: the status overlay or the device's playback player, with the
// device name and a close button over its top right corner. The player belongs to the playback player registry;
// closing the device hands it back there to be deleted. GUI thread.
class RecordPlayCardWidget : public QWidget {
    Q_OBJECT
public:
    explicit RecordPlayCardWidget(QWidget *parent = nullptr);

    void setPlayDevice(const QString &deviceId);
    void setMaskState(int state);

    QString deviceId() const { return m_deviceId; }
    VideoPlayer *player() const { return m_player; }
    PlayMask *mask() const { return m_mask; }
    QStackedWidget *stack() const { return m_stack; }
    IconButton *closeButton() const { return m_closeButton; }
    QLabel *nameLabel() const { return m_nameLabel; }

signals:
    void sendClosePlay();
    void sendStartPlay();

public slots:
    void onPlayStateChange(QString deviceId, win::PlayStatus playState);
    void onCloseBtnClicked();
    void onMaskBtnClicked(bool checked);
    void onPlayTimeout();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showMask(int state);
    void placeOverlays();

    QString m_deviceId;
    QPointer<VideoPlayer> m_player;
    PlayMask *m_mask;
    QStackedWidget *m_stack;
    IconButton *m_closeButton;
    QLabel *m_nameLabel;
};
