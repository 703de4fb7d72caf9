#pragma once

#include <QDateTime>
#include <QWidget>

class QGraphicsOpacityEffect;
class QStackedWidget;
class QTimer;
class ReviewNormalToolbarWidget;
class ReviewPlaybackToolbarWidget;
class ReviewRecordToolbarWidget;
class ReviewScaleToolbarWidget;
class VideoPlayer;

// The floating toolbar at the bottom of a live pane: one page per pane mode on a translucent rounded background,
// fading out in 60-ms steps when hidden. It turns clicks into signals; the pane sizes, places and drives it.
class ReviewPlayToolbarWidget : public QWidget {
    Q_OBJECT
public:
    // What a live pane does: live view, electronic zoom, driven by the video tour, local recording, instant replay
    // of the last minutes, picture-in-picture.
    enum PlayType { Normal = 0, Scale = 1, Tour = 2, Record = 3, RecordPlay = 4, Pip = 5 };
    Q_ENUM(PlayType)

    explicit ReviewPlayToolbarWidget(QWidget *parent = nullptr);

    void setPlayType(PlayType mode);
    PlayType playType() const { return m_mode; }
    void showToolbar();
    void hideToolbar();
    void setPlayState(bool playing);
    void setVoiceState(bool soundOn);
    void setStreamState(bool mainStream);
    // As the replay page's: 0 started, -1 no player, 1 no storage, 2 no recording.
    int startPlayback(VideoPlayer *player, const QDateTime &start, const QDateTime &end);
    void stopPlayback();

    QStackedWidget *stack() const { return m_stack; }
    QGraphicsOpacityEffect *opacityEffect() const { return m_opacity; }
    QTimer *fadeTimer() const { return m_fadeTimer; }
    int fadeSteps() const { return m_fadeSteps; }
    ReviewNormalToolbarWidget *normalPage() const { return m_normalPage; }
    ReviewScaleToolbarWidget *scalePage() const { return m_scalePage; }
    ReviewRecordToolbarWidget *recordPage() const { return m_recordPage; }
    ReviewPlaybackToolbarWidget *playbackPage() const { return m_playbackPage; }
    // Black at 153 alpha at full opacity, fading with the pages.
    QColor backgroundColor() const;
    int cornerRadius() const;

signals:
    void sendBtnClicked(int btnId);
    void sendQuitScale();
    void sendScaleChange(double value);
    void sendStopRecord();
    void sendCloseRecordPlay();

public slots:
    void onToolbarTimeout();

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QStackedWidget *m_stack;
    QGraphicsOpacityEffect *m_opacity;
    QTimer *m_fadeTimer;
    ReviewNormalToolbarWidget *m_normalPage;
    ReviewScaleToolbarWidget *m_scalePage;
    ReviewRecordToolbarWidget *m_recordPage;
    ReviewPlaybackToolbarWidget *m_playbackPage;
    int m_fadeSteps = 0;
    PlayType m_mode = Normal;
};
