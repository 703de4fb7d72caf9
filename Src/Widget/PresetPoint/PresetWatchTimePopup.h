#pragma once

#include "Dialog/BasePopup.h"

class BasicPushButton;
class QComboBox;

// Asks how long the camera waits before it returns to the watch point, 10 to 60 seconds.
class PresetWatchTimePopup : public BasePopup {
    Q_OBJECT
public:
    explicit PresetWatchTimePopup(int presetId, QWidget *parent = nullptr);

    // Selects the item of these seconds; nothing changes for a time not offered.
    void setWatchTime(int seconds);
    int getWatchTime() const;
    int presetId() const { return m_presetId; }
    QComboBox *timeBox() const { return m_timeBox; }

private:
    int m_presetId = 0;
    QComboBox *m_timeBox = nullptr;
    BasicPushButton *m_cancelBtn = nullptr;
    BasicPushButton *m_okBtn = nullptr;
};
