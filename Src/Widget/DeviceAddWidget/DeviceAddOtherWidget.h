#pragma once

#include <QWidget>

class IconLabel;

// The "other ways" page of the add-device dialog: the QR code of the phone app's download page.
class DeviceAddOtherWidget : public QWidget {
    Q_OBJECT
public:
    explicit DeviceAddOtherWidget(QWidget *parent = nullptr);
    IconLabel *picture() const { return m_picture; }

private:
    IconLabel *m_picture = nullptr;
};
