#pragma once

#include "Widget/DeviceTree/TreeDeviceItemWidget.h"

// The device row of the playback sidebar: list row or card whose highlight is the play mark; a double click plays
// the device, and a row not playing and not a recorder drags its id onto the playback view.
class TreeRecordDeviceItemWidget : public TreeDeviceItemWidget {
    Q_OBJECT
public:
    TreeRecordDeviceItemWidget(const QString &deviceId, bool nvr, QWidget *parent = nullptr);

    void onDoubleClicked() override;
    void updateStyle() override;
    void onClicked() override;
    void setPlayState(bool state) override;

public slots:
    void onCheckBoxClicked(bool checked) { emit sendChecked(m_deviceId, checked); }

protected:
    bool canDrag() const override { return !m_playState && !m_nvr; }
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
