#pragma once

#include <QFrame>

#include "Widget/PlayMaskState.h"

class QLabel;
class QMovie;
class QTimer;
class BasicPushButton;

// The overlay of a video pane without picture: one centred line saying why, a wait animation while video loads
// and one action button whose meaning the pane decides.
class PlayMask : public QFrame {
    Q_OBJECT
public:
    explicit PlayMask(QWidget *parent = nullptr);

    void setState(int state);
    int getState() const { return m_state; }
    void setBtnText(const QString &text);
    void showTip(int interval_ms, const QString &text);
    void stopTip();

    QLabel *statusLabel() const { return m_statusLabel; }
    QLabel *waitLabel() const { return m_waitLabel; }
    QMovie *waitMovie() const { return m_movie; }
    BasicPushButton *actionButton() const { return m_button; }
    QTimer *tipTimer() const { return m_tipTimer; }

    static QString stateText(int state);

signals:
    void sendBtnClicked(bool checked);

public slots:
    void onTimerOut();

private:
    QLabel *m_statusLabel = nullptr;
    QLabel *m_waitLabel = nullptr;
    QMovie *m_movie = nullptr;
    BasicPushButton *m_button = nullptr;
    // An empty pane says "Please add device" until its owner sets a state.
    int m_state = PlayMaskNoDevice;
    QTimer *m_tipTimer = nullptr;
};
