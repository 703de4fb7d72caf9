#pragma once

#include <QDateTime>
#include <QFrame>
#include <QPointer>

#include "Player/VideoPlayer.h"

class IconButton;
class QLabel;
class TimeAxisSliderWidget;

// The live pane's toolbar page for instant replay: a time slider over the last minutes that drives the pane's
// player through the device's recording, looping at its end (not on 4G, where data is dear).
class ReviewPlaybackToolbarWidget : public QFrame {
    Q_OBJECT
public:
    explicit ReviewPlaybackToolbarWidget(QWidget *parent = nullptr);

    // 0 started; -1 no player; 1 the device is unknown or has no storage; 2 no recording at the start time.
    int startPlayback(VideoPlayer *player, const QDateTime &start, const QDateTime &end);
    void stopPlayback();

    TimeAxisSliderWidget *slider() const { return m_slider; }
    QLabel *startLabel() const { return m_startLabel; }
    QLabel *endLabel() const { return m_endLabel; }
    QDateTime startTime() const { return m_startTime; }
    QDateTime endTime() const { return m_endTime; }
    QString deviceId() const { return m_deviceId; }
    // Consecutive skip reports, shared by every replay page of the program.
    static int skipCount();

signals:
    void sendCloseRecordPlay();

public slots:
    void onTimeStamp(QString deviceId, long timeStamp);
    void onPlayStateChange(QString deviceId, win::PlayStatus playState);
    void onSliderActionTriggered(int value);

private:
    void playFrom(const QDateTime &time);

    TimeAxisSliderWidget *m_slider;
    QLabel *m_startLabel;
    QLabel *m_endLabel;
    QPointer<VideoPlayer> m_player;
    IconButton *m_closeButton;
    QString m_deviceId;
    QDateTime m_startTime;
    QDateTime m_endTime;
};
