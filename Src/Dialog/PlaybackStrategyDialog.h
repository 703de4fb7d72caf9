#pragma once

#include "Dialog/BaseDialog.h"

class QCheckBox;
class QLabel;
class QSlider;

// The record playback page's play policy: skip regular (non-event) recording, and the speed factor for regular and
// for event segments (1×, 2× or 4×, a slider position v standing for 2^v). The caller fills it, runs exec() and
// reads the three values back only when it returns 1.
class PlaybackStrategyDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit PlaybackStrategyDialog(QWidget *parent = nullptr);

    double getGeneralSpeed() const;
    double getEventSpeed() const;
    // Any factor below 1 (0, negative, NaN) gives 1×, any above 4 (∞ too) 4×; between, the power of two at or
    // below it.
    void setGeneralSpeed(double speed);
    void setEventSpeed(double speed);
    bool isSkipChecked() const;
    void setSkipChecked(bool checked);

    // The slider position a speed factor stands for, 0 to 2.
    static int sliderPosition(double speed);

public slots:
    void onSkipBtnClicked();
    void onGeneralSliderValueChange(int value);
    void onEventSliderValueChange(int value);

private:
    QSlider *makeSlider(const QString &name);
    QLabel *makeValueLabel(const QString &name);

    QCheckBox *m_skipBox = nullptr;
    QSlider *m_generalSlider = nullptr;
    QLabel *m_generalValueLabel = nullptr;
    QSlider *m_eventSlider = nullptr;
    QLabel *m_eventValueLabel = nullptr;
};
