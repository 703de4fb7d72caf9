#pragma once

#include "Widget/DeviceTree/TreeDeviceItemWidget.h"

class QHBoxLayout;
class QLabel;

// The device row of the alarm sidebar: always a list row with a check box that picks the device's events; a double
// click on a camera or channel toggles the box, a click on a recorder its channels. It starts no drags.
class TreeAlarmDeviceItemWidget : public TreeDeviceItemWidget {
    Q_OBJECT
public:
    TreeAlarmDeviceItemWidget(const QString &deviceId, bool nvr, QWidget *parent = nullptr);

    void updateData() override;
    void onDoubleClicked() override;
    void setChecked(bool checked) override;
    void onClicked() override;
    void updateStyle() override { update(); }
    bool isChecked() const override;
    void setOnlineState(bool online) override;
    void setSubDevice(bool sub) override;
    void setCheckBoxVisible(bool) override {}
    void updateLayout() override {}

public slots:
    void onCheckBoxClicked(bool checked);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *m_box;
    QLabel *m_nvrLabel;
};
