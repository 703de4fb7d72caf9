#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class IconButton;
class QAbstractButton;
class QButtonGroup;
class QVBoxLayout;

// One group's block in the device selection list: a check button with the group's name, then one check button per
// device of the group, packed in rows of at most five. Built without a parent; the list places it.
class DeviceSelectItemWidget : public QWidget {
    Q_OBJECT
public:
    explicit DeviceSelectItemWidget(int groupId);

    int getGroupId() const { return m_groupId; }
    // Sets the group button and every device button; no signal.
    void setAllSelected(bool checked);
    bool isAllSelected() const;
    // The ids of the device buttons whose state equals checked, in button order.
    QStringList getDeviceList(bool checked) const;
    // A device button whose text contains text (case-sensitive), or whose device id equals it.
    bool containsDevice(const QString &text) const;
    // The number of device rows below the group button.
    int rowCount() const { return m_rowCount; }
    IconButton *groupButton() const { return m_groupButton; }
    QList<QAbstractButton *> deviceButtons() const;

signals:
    void sendAllSelectStateChange(int gId, bool checked);

public slots:
    void onGroupBtnClicked(bool checked);
    void onDeviceBtnClicked(QAbstractButton *btn);

private:
    IconButton *makeCheckButton(const QString &text);

    int m_groupId;
    IconButton *m_groupButton = nullptr;
    QButtonGroup *m_deviceButtons = nullptr;
    int m_rowCount = 0;
};
