#pragma once

#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include "Player/VideoPlayer.h"
#include "Window/ReviewWindow/ReviewPlayToolbarWidget.h"

class IconButton;
class IconLabel;
class PlayMask;
class QLabel;
class QStackedWidget;
class QTimer;
class RecordStatusLightWidget;
class ReviewToolBarsView;
class TalkingWidget;

// One pane of the live wall: the live video of one device through the device's shared player, a status overlay
// whenever there is no picture, and the pane's modes (electronic zoom, tour, local recording, instant replay).
// A checkable button, so that the wall's exclusive group marks the selected pane.
class ReviewPlayCardWidget : public QPushButton {
    Q_OBJECT
public:
    using PlayType = ReviewPlayToolbarWidget::PlayType;

    explicit ReviewPlayCardWidget(QWidget *parent = nullptr);
    ~ReviewPlayCardWidget() override;

    // Binds the device's live player and starts it when the device can play; nothing when the card shows that
    // device already or the device manager does not know it.
    void setPlayDevice(const QString &deviceId);
    void removePlay();
    void startPlay();
    void stopPlay();
    void setPlayType(PlayType type);
    void setTourMode();
    void quitTourMode();
    // A device status (EN_NQ_DEVICE_STATUS value) as the device manager reports it.
    void setOnlineState(int status);
    void updateDeviceName();
    // The pane's stream for its size, chosen 20 ms x index after the call so that panes open one after another.
    void updateStreamType();
    // What the pane shows before playing: true only when the device can be played now.
    bool checkDeviceState();
    void setMaskState(int state);
    // Attaches the live page's bottom bar while this pane is the selected one (null detaches): the bar's tool ids
    // reach the pane and the pane keeps the bar's play, sound, stream and talk state.
    void setToolBarsView(ReviewToolBarsView *view);
    ReviewToolBarsView *toolBarsView() const;

    QString getDeviceId() const;
    QString deviceId() const { return getDeviceId(); }
    VideoPlayer *getPlayer() const { return m_player; }
    VideoPlayer *player() const { return m_player; }
    bool hasPlayer() const { return m_player != nullptr; }
    PlayType getPlayType() const { return m_playType; }
    int playType() const { return m_playType; }
    win::PlayStatus getPlayStatus() const;
    QPixmap grabPicture() const;
    bool isPlaying() const;
    bool isNormalPlaying() const;
    bool isTouring() const;
    bool isFree() const;
    bool canSwap() const;

    PlayMask *mask() const { return m_mask; }
    QStackedWidget *stack() const { return m_stack; }
    ReviewPlayToolbarWidget *toolbar() const { return m_toolbar; }
    QLabel *nameLabel() const { return m_nameLabel; }
    IconButton *closeButton() const { return m_closeButton; }
    IconLabel *tourLabel() const { return m_tourLabel; }
    RecordStatusLightWidget *recordLight() const { return m_recordLight; }
    // The file of the last snapshot or recording the pane started, "" when it could not be placed.
    QString lastFilePath() const { return m_lastFilePath; }

signals:
    void sendQuitScale();
    void sendDoubleClicked(ReviewPlayCardWidget *card);

public slots:
    void onPlayStateChange(QString deviceId, win::PlayStatus playState);
    void onStreamChange(QString deviceId, win::CodeStreamType streamId);
    void onTalkStateChange(QString deviceId, bool talking);
    void onCloseBtnClicked();
    void onMaskBtnClicked(bool checked);
    void onToolBtnClicked(int btnId);
    void onQuitScale();
    void onScaleChange(double value);
    void onStopRecord();
    void onCloseRecordPlay();
    void onTimeout();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // The player's picture at the stack's size (a GL view renders nothing through QWidget::render).
    QPixmap stackPicture() const;
    void storeDevicePicture();
    void layoutToolbar();
    void startReplay();
    void takeSnapshot();
    void startRecording();
    // The attached bottom bar enables its tools for this pane again.
    void refreshToolBarsView();

    QPointer<VideoPlayer> m_player;
    PlayMask *m_mask;
    QStackedWidget *m_stack;
    IconButton *m_closeButton;
    QLabel *m_nameLabel;
    TalkingWidget *m_talkingWidget;
    ReviewPlayToolbarWidget *m_toolbar;
    RecordStatusLightWidget *m_recordLight;
    IconLabel *m_tourLabel;
    QTimer *m_toolbarTimer;
    PlayType m_playType = ReviewPlayToolbarWidget::Normal;
    QPoint m_lastMovePos;
    QString m_lastFilePath;
    QPointer<ReviewToolBarsView> m_toolBarsView;
};
