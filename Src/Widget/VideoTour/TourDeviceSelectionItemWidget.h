#pragma once

#include <QString>

#include "Widget/BaseListViewItemWidget.h"

class DeviceInfo;
class IconButton;
class QLabel;

// One row of the tour device list: a check button, then the device's id, name, status and group. Only a click of
// the check button (or a double click on the row) emits sendChecked.
class TourDeviceSelectionItemWidget : public BaseListViewItemWidget {
    Q_OBJECT
public:
    explicit TourDeviceSelectionItemWidget(QWidget *parent = nullptr);
    void setDeviceInfo(DeviceInfo *device);
    QString deviceId() const { return m_deviceId; }
    bool isChecked() const;
    IconButton *checkButton() const { return m_checkBtn; }
    QLabel *nameLabel() const { return m_nameLabel; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QLabel *groupLabel() const { return m_groupLabel; }

    void onDoubleClicked() override;
    void updateStyle() override;

signals:
    void sendChecked(QString deviceId, bool checked);

private:
    QLabel *makeLabel();

    IconButton *m_checkBtn = nullptr;
    QLabel *m_idLabel = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_groupLabel = nullptr;
    QString m_deviceId;
};
