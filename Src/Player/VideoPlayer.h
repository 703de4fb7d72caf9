#pragma once

#include <QDateTime>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>

#include "Player/PlayModel.h"

class IconButton;
class PlayGL;
class QFrame;

// The widget that plays one device, live or recorded: its model, one view per shown camera, an optional magnifier,
// and for devices of several cameras a picture-in-picture pane with two popup buttons. Windows start, pause, seek,
// switch, record, talk and zoom through it.
class VideoPlayer : public QWidget {
    Q_OBJECT
public:
    VideoPlayer(const QString &deviceId, win::PlayStreamType type, QWidget *parent = nullptr);
    ~VideoPlayer() override;

    bool startPlay();
    bool startPlay(const QDateTime &time);
    bool startPlay(const QDateTime &time, win::PlayStreamType type);
    bool stopPlay();
    bool pausePlay();
    bool resumePlay();
    // Seconds as the library takes them; the callers settle the unit.
    bool seekPlay(long seconds);
    bool seekPlay(const QDateTime &time);
    bool seekPlay(const QDateTime &time, win::PlayStreamType type);
    bool switchStream();
    bool switchStream(win::CodeStreamType type);
    bool isMainStream();
    bool setSoundOpen(bool open);
    bool isSoundOpen();
    bool startRecord(const QString &path);
    bool stopRecord();
    bool isRecording();
    bool startTalk();
    bool stopTalk();
    bool isTalking();
    win::PlayStatus getPlayStatus();
    int getFileTimeDuration();

    void setPlaySpeed(double speed);
    void setNormalPlaybackSpeed(double speed);
    void setEventPlaybackSpeed(double speed);
    void setEventPlaying(bool playing);
    double getPlaySpeed() const;
    double getUserPlaySpeed() const { return m_playSpeed; }
    double getNormalPlaybackSpeed() const { return m_normalPlaybackSpeed; }
    double getEventPlaybackSpeed() const { return m_eventPlaybackSpeed; }

    void setZoomScale(double scale);
    PlayGL *getMainView() const;
    QPixmap grabMainView();
    float getMainViewZoomScale() const;
    // Created on first call (camera 0, zoom 4), with parent as its parent or the player when null; later calls
    // return the same view and ignore parent.
    PlayGL *getMagnifierView(QWidget *parent = nullptr);
    void closeMagnifierView();
    QString getDeviceId() const { return m_deviceId; }

    // Read-outs for the windows and the tests.
    PlayModel *model() const { return m_model; }
    QList<PlayGL *> cameraViews() const { return m_views; }
    QFrame *pipPane() const { return m_pipPane; }
    IconButton *pipButton() const { return m_pipButton; }
    IconButton *switchButton() const { return m_switchButton; }

signals:
    void sendTimeStamp(QString deviceId, long timeStamp);
    void sendPlayStateChange(QString deviceId, win::PlayStatus playState);
    void sendStreamChange(QString deviceId, win::CodeStreamType streamId);
    void sendTalkStateChange(QString deviceId, bool talking);

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void onRefreshYuv(int cameraId, std::shared_ptr<WVideoFrame> videoFrame, long timeStamp);
    void onJpeg(int cameraId, QByteArray jpegData);
    void onPlayStateChange(QString deviceId, win::PlayStatus playState);
    void onHumanRegion(QRect region);
    void onPopupPlayBtnClicked();
    void onPopupSwitchBtnClicked();

private:
    void openPip();
    void closePip();
    void layoutPopups();
    void applySpeed();
    PlayGL *viewOfCamera(int cameraId) const;

    QString m_deviceId;
    win::PlayStreamType m_streamType;
    // The owner may move it elsewhere in the widget tree; a new parent deleted first clears it.
    QPointer<PlayGL> m_magnifier;
    PlayModel *m_model = nullptr;
    QList<PlayGL *> m_views;
    IconButton *m_pipButton = nullptr;
    IconButton *m_switchButton = nullptr;
    QFrame *m_pipPane = nullptr;
    bool m_swapped = false;
    bool m_eventPlaying = false;
    double m_playSpeed = 1.0;
    double m_normalPlaybackSpeed = 1.0;
    double m_eventPlaybackSpeed = 1.0;
};
