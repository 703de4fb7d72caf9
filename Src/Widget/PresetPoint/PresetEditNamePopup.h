#pragma once

#include <QPixmap>

#include "Dialog/BasePopup.h"

class BasicPushButton;
class IconLabel;
class LineEditFrame;

// Asks for a preset's name over the whole PTZ panel: for a new preset with the picture just taken, for a rename
// with the current name. Names are 1 to 6 characters once trimmed.
class PresetEditNamePopup : public BasePopup {
    Q_OBJECT
public:
    explicit PresetEditNamePopup(QWidget *parent = nullptr);

    void setPresetInfo(const QString &deviceId, const QPixmap &picture);
    void setEditPreset(const QString &deviceId, int presetId, const QString &name);
    QString getName() const;
    int presetId() const { return m_presetId; }
    LineEditFrame *nameEdit() const { return m_nameEdit; }
    IconLabel *pictureLabel() const { return m_pictureLabel; }

    static constexpr int kMaxNameLength = 6;

public slots:
    void onOkBtnClicked() override;

private:
    QString m_deviceId;
    int m_presetId = -1;
    QPixmap m_picture;
    IconLabel *m_pictureLabel = nullptr;
    LineEditFrame *m_nameEdit = nullptr;
    BasicPushButton *m_cancelBtn = nullptr;
    BasicPushButton *m_okBtn = nullptr;
};
