#pragma once

#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include "Player/VideoPlayer.h"
#include "Window/ReviewWindow/ReviewPlayToolbarWidget.h"
#include "Window/ReviewWindow/ReviewPlayView.h"

class IconButton;
class IconLabel;
class MenuWidget;
class PlayMask;
class QAction;
class QLabel;
class QStackedWidget;
class QTimer;
class RecordStatusLightWidget;
class ReviewToolBarsView;
class TalkingWidget;

// One pane of the live wall: the live video of one device through the device's shared player, a status overlay
// whenever there is no picture, and the pane's modes (electronic zoom, tour, local recording, instant replay,
// picture-in-picture). Floating controls, the right-click menu and the drag of a pane onto another are in
// ReviewPlayCardWidgetOverlays.cpp and ReviewPlayCardWidgetGestures.cpp.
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

    // Picture-in-picture buttons by state and device; the card toolbar's showing and fading.
    void updatePopupButtons();
    void showToolbar();
    void hideToolbar();
    void layoutToolbar();
    void layoutPopupView();
    void setDeviceName(const QString &name);
    // The pane's picture for a drag (280 px wide at most) and for the wall's swap flight (500 px), at alpha 200.
    QPixmap dragPixmap() const;
    QPixmap flightPixmap() const;
    // The stack hides while the pane's picture flies to its new place.
    void hideContent();
    void showContent();
    // The right-click menu as it opens on this pane (PTZ enabled by device and mode); the caller owns it.
    MenuWidget *createMenu();

    PlayMask *mask() const { return m_mask; }
    QStackedWidget *stack() const { return m_stack; }
    ReviewPlayToolbarWidget *toolbar() const { return m_toolbar; }
    QLabel *nameLabel() const { return m_nameLabel; }
    IconButton *closeButton() const { return m_closeButton; }
    IconLabel *tourLabel() const { return m_tourLabel; }
    IconButton *popupPlayButton() const { return m_popupPlayButton; }
    IconButton *popupSwitchButton() const { return m_popupSwitchButton; }
    // The small picture-in-picture view (the magnifier view, or the player after a swap); null while it is off.
    QWidget *popupView() const { return m_popupView; }
    TalkingWidget *talkingWidget() const { return m_talkingWidget; }
    QTimer *toolbarTimer() const { return m_toolbarTimer; }
    RecordStatusLightWidget *recordLight() const { return m_recordLight; }
    // The file of the last snapshot or recording the pane started, "" when it could not be placed.
    QString lastFilePath() const { return m_lastFilePath; }

signals:
    void sendSetSplitMode(SplitScreenMode mode, int index = -1);
    void sendSetSidebarVisible(bool visible);
    void sendQuitScale();
    void sendMenuActionClicked(int btnId);
    void sendDoubleClicked(ReviewPlayCardWidget *card);

public slots:
    void onPlayStateChange(QString deviceId, win::PlayStatus playState);
    void onStreamChange(QString deviceId, win::CodeStreamType streamId);
    void onTalkStateChange(QString deviceId, bool talking);
    void onCloseBtnClicked();
    void onPopupPlayBtnClicked(bool checked);
    void onPopupSwitchBtnClicked(bool checked);
    void onMaskBtnClicked(bool checked);
    void onMenuClicked(QAction *action);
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
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // The player's picture at the stack's size (a GL view renders nothing through QWidget::render).
    QPixmap stackPicture() const;
    void storeDevicePicture();
    // The floating controls' places for the card's size (resize handler).
    void layoutOverlays();
    // Picture-in-picture off without a change of mode: the player back in the stack, the magnifier view closed.
    void closePopupView();
    void openMenu();
    void startDrag();
    void startReplay();
    void takeSnapshot();
    void startRecording();
    // The attached bottom bar enables its tools for this pane again.
    void refreshToolBarsView();

    QPointer<VideoPlayer> m_player;
    QPointer<QWidget> m_popupView;
    PlayMask *m_mask;
    QStackedWidget *m_stack;
    IconButton *m_closeButton;
    IconButton *m_popupPlayButton;
    IconButton *m_popupSwitchButton;
    QLabel *m_nameLabel;
    TalkingWidget *m_talkingWidget;
    ReviewPlayToolbarWidget *m_toolbar;
    RecordStatusLightWidget *m_recordLight;
    IconLabel *m_tourLabel;
    QTimer *m_toolbarTimer;
    PlayType m_playType = ReviewPlayToolbarWidget::Normal;
    bool m_leftPressed = false;
    QPoint m_pressPos;
    QPoint m_lastMovePos;
    QString m_lastFilePath;
    QPointer<ReviewToolBarsView> m_toolBarsView;
};
