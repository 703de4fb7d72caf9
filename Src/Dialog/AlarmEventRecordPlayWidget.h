#pragma once

#include <QDateTime>
#include <QPoint>
#include <QPushButton>

class AlarmEventRecordToolbarWidget;
class QTimer;
class QVBoxLayout;
class VideoPlayer;

// Plays the recorded clip of one alarm event, with its toolbar laid over the bottom edge: the toolbar shows on
// entry and on mouse moves beyond the drag distance, and fades 3 s after the last one unless the cursor rests on
// it. The player exists only between startPlay and stopPlay (the destructor stops it too).
class AlarmEventRecordPlayWidget : public QPushButton {
    Q_OBJECT
public:
    explicit AlarmEventRecordPlayWidget(const QString &deviceId, QWidget *parent = nullptr);
    ~AlarmEventRecordPlayWidget() override;

    void startPlay(const QDateTime &start, const QDateTime &end);
    void stopPlay();
    void setFullBtnChecked(bool checked);

    VideoPlayer *player() const { return m_player; }
    AlarmEventRecordToolbarWidget *toolbar() const { return m_toolbar; }
    QTimer *hideTimer() const { return m_hideTimer; }

signals:
    void sendFullBtnClicked(bool checked);

public slots:
    void onTimeout();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeToolbar();
    void showToolbar();
    void hideToolbar();

    QString m_deviceId;
    QVBoxLayout *m_layout = nullptr;
    VideoPlayer *m_player = nullptr;
    AlarmEventRecordToolbarWidget *m_toolbar = nullptr;
    QTimer *m_hideTimer = nullptr;
    QPoint m_lastMousePos{0, 0};
};
