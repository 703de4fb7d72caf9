#pragma once

#include <QTimer>

#include "Widget/IconButton.h"

// The pulsing call button: while animated its fill and its 7-px ring breathe every 100 ms.
class VoiceCallToolButton : public IconButton {
    Q_OBJECT
public:
    explicit VoiceCallToolButton(QWidget *parent = nullptr);
    ~VoiceCallToolButton() override;

    void startAnimation();
    void stopAnimation();
    double phase() const { return m_phase; }
    bool isAnimating() const { return m_timer.isActive(); }
    void paintBackground() override;

public slots:
    void onTimeout();

private:
    double m_phase = 0;
    QTimer m_timer;
};
