#pragma once

#include <QDateTime>
#include <QFrame>
#include <QString>

#include <WPlayer.h>

class PlayMask;
class QStackedWidget;
class VideoPlayer;

// The video pane of the memory-card views: it owns the player of a card folder (played by time) or of one
// recording file, and shows a status overlay while nothing plays. States and time stamps of the player go on to
// the view only while the pane has a player.
class CardPlayCardWidget : public QFrame {
    Q_OBJECT
public:
    explicit CardPlayCardWidget(QWidget *parent = nullptr);
    ~CardPlayCardWidget() override;

    void setCardPath(const QString &folder);
    void setFilePath(const QString &file);
    void closePlay();
    bool playAt(const QDateTime &time);
    bool play();
    void pausePlay();
    void stopPlay();
    void seekPlay(int seconds);
    void setPlaySpeed(double speed);
    void setSoundOpen(bool open);
    int getFileTimeDuration();

    QString path() const { return m_path; }
    VideoPlayer *player() const { return m_player; }
    PlayMask *mask() const { return m_mask; }
    int maskState() const { return m_maskState; }
    bool isMaskShown() const;

signals:
    void sendPlayStateChange(win::PlayStatus playState);
    void sendTimeStamp(long timeStamp);

public slots:
    void onPlayStateChange(QString deviceId, win::PlayStatus playState);
    void onTimeStamp(QString deviceId, long timeStamp);
    void onCloseBtnClicked();

private:
    void open(const QString &path, win::PlayStreamType type);
    void showMask(int state);

    QString m_path;
    VideoPlayer *m_player = nullptr;
    PlayMask *m_mask = nullptr;
    QStackedWidget *m_stack = nullptr;
    int m_maskState = 11;
};
