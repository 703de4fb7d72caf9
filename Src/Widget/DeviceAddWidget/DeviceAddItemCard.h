#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;
struct FoundDeviceInfo;

// The card of one found device: its name, id and address, and an Add button. Its dynamic property "index" is its
// place in the found list.
class DeviceAddItemCard : public QFrame {
    Q_OBJECT
public:
    explicit DeviceAddItemCard(const FoundDeviceInfo &info, int index, QWidget *parent = nullptr);
    QString deviceId() const { return m_deviceId; }
    QString deviceName() const { return m_deviceName; }
    QLabel *nameLabel() const { return m_nameLabel; }
    QLabel *idLabel() const { return m_idLabel; }
    QLabel *ipLabel() const { return m_ipLabel; }
    QPushButton *addButton() const { return m_addBtn; }

public slots:
    void onAddBtnClicked();

signals:
    void sendAddBtnClicked(QString deviceId, QString deviceName);

private:
    QString m_deviceId;
    QString m_deviceName;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_idLabel = nullptr;
    QLabel *m_ipLabel = nullptr;
    QPushButton *m_addBtn = nullptr;
};
