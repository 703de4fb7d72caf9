#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class DeviceSelectItemWidget;
class QScrollArea;
class QVBoxLayout;

// The scrolling list in which the group dialog picks a group's members: one block per device group, in the group
// list's order. The edited group's devices start checked; -1 means a group is being created.
class DeviceSelectListWidget : public QWidget {
    Q_OBJECT
public:
    explicit DeviceSelectListWidget(int editedGroupId = -1, QWidget *parent = nullptr);

    // Every checked device, block after block.
    QStringList getSelectedDeviceList() const;
    // The edited group's devices that are no longer checked (empty while creating).
    QStringList getRemovedDeviceList() const;
    // Checks or unchecks everything; no signal.
    void setAllSelected(bool checked);
    // Scrolls to the first block holding a device whose name contains text or whose id is text.
    void searchDevice(const QString &text);

    QList<DeviceSelectItemWidget *> blocks() const { return m_blocks; }
    QScrollArea *scrollArea() const { return m_scrollArea; }

signals:
    void sendAllSelectStateChange(bool checked);

private slots:
    void onAllSelectStateChange(int gId, bool checked);

private:
    int m_editedGroupId;
    QList<DeviceSelectItemWidget *> m_blocks;
    QScrollArea *m_scrollArea = nullptr;
    QVBoxLayout *m_blockLayout = nullptr;
};
