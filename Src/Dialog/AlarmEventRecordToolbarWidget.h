#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <WPlayer.h>

class IconButton;
class MenuWidget;
class QAction;
class QGraphicsOpacityEffect;
class QLabel;
class QTimer;
class TimeAxisSliderWidget;
class VideoPlayer;

// The controls over the bottom of an alarm event's clip: play/pause, speed, current and end time, a time slider,
// full screen and download. It drives the player it is given (not owned), loops the clip at its end, skips forward
// over a recording that keeps failing, and fades out in five 60 ms steps when asked to.
class AlarmEventRecordToolbarWidget : public QWidget {
    Q_OBJECT
public:
    explicit AlarmEventRecordToolbarWidget(const QString &deviceId, QWidget *parent = nullptr);

    // Plays from the recording at or after start until end; nothing plays when the day has none.
    void setPlayer(VideoPlayer *player, const QDateTime &start, const QDateTime &end);
    // Disconnects and forgets the player; the labels and the slider return to their empty state.
    void clearPlayer();
    void seekTo(const QDateTime &time);
    // The clip start plus the slider value and offset seconds, kept within the slider's range.
    QDateTime currentPlayTime(int offset_s) const;

    void setFullBtnChecked(bool checked);
    void startFade();
    void stopFade();
    int fadeStep() const { return m_fadeStep; }
    double opacity() const;
    bool isFading() const;
    double speed() const { return m_speed; }
    QDateTime clipStart() const { return m_clipStart; }
    QDateTime clipEnd() const { return m_clipEnd; }
    // One program-wide count of the forward skips over failing recordings.
    static int skipCount();

    IconButton *playButton() const { return m_playBtn; }
    IconButton *speedButton() const { return m_speedBtn; }
    IconButton *fullButton() const { return m_fullBtn; }
    IconButton *downButton() const { return m_downBtn; }
    QLabel *currentLabel() const { return m_currentLabel; }
    QLabel *endLabel() const { return m_endLabel; }
    TimeAxisSliderWidget *slider() const { return m_slider; }
    MenuWidget *speedMenu() const { return m_speedMenu; }

signals:
    void sendFullBtnClicked(bool checked);
    // Where the loop, the skips or the slider move the clip.
    void sendSeek(QDateTime time);

public slots:
    void onToolbarTimeout();
    void onTimeStamp(QString deviceId, long timeStamp);
    void onPlayStateChange(QString deviceId, win::PlayStatus playState);
    void onSliderActionTriggered(int value);
    void onSpeedMenuClicked(QAction *action);
    void onPlayBtnClicked();
    void onDownBtnClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    IconButton *makeButton(const QString &name, const QString &icon, const QString &checkedIcon);

    QString m_deviceId;
    QPointer<VideoPlayer> m_player;
    QDateTime m_clipStart;
    QDateTime m_clipEnd;
    double m_speed = 1.0;
    int m_fadeStep = 0;
    QTimer *m_fadeTimer = nullptr;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    IconButton *m_playBtn = nullptr;
    IconButton *m_speedBtn = nullptr;
    MenuWidget *m_speedMenu = nullptr;
    QLabel *m_currentLabel = nullptr;
    TimeAxisSliderWidget *m_slider = nullptr;
    QLabel *m_endLabel = nullptr;
    IconButton *m_fullBtn = nullptr;
    IconButton *m_downBtn = nullptr;
};
