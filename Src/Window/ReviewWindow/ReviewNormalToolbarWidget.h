#pragma once

#include <QFrame>

class IconButton;
class QButtonGroup;

// The live pane's toolbar page in normal mode: play, sound, instant replay, electronic zoom and stream. Each click
// is reported with the pane tool id of its button.
class ReviewNormalToolbarWidget : public QFrame {
    Q_OBJECT
public:
    explicit ReviewNormalToolbarWidget(QWidget *parent = nullptr);

    IconButton *playButton() const { return m_playButton; }
    IconButton *soundButton() const { return m_soundButton; }
    IconButton *replayButton() const { return m_replayButton; }
    IconButton *zoomButton() const { return m_zoomButton; }
    IconButton *streamButton() const { return m_streamButton; }

signals:
    void sendBtnClicked(int btnId);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    IconButton *m_playButton;
    IconButton *m_soundButton;
    IconButton *m_replayButton;
    IconButton *m_zoomButton;
    IconButton *m_streamButton;
    QButtonGroup *m_group;
};
