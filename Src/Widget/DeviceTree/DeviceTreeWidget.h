#pragma once

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTreeWidget>

#include "Info/GroupInfo.h"
#include "Widget/DeviceTree/DeviceTreeType.h"

class BaseLevelItemWidget;
class TreeDeviceItemWidget;

// The tree of groups, devices and recorder channels shared by the live, playback and alarm pages. It mirrors the
// group and device models through their signals, keeps the check marks of channels, recorders and groups in step,
// keeps one selected row, and lays all rows out as list rows or as cards. Item keys (Qt::UserRole) are the group id
// on the top level and the device or channel id below it. The row widgets of a group are made when it first
// expands; until then its items carry the marks (checked, playing) that the rows take from them when made, and the
// rows take everything else from the model.
class DeviceTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit DeviceTreeWidget(DeviceTreeType kind, QWidget *parent = nullptr);
    ~DeviceTreeWidget() override;

    DeviceTreeType treeType() const { return m_kind; }
    void addGroup(const GroupInfo &info);
    void addDevice(const QString &deviceId, int groupId);
    void removeGroup(int groupId);
    void removeDevice(const QString &deviceId, int groupId = -1);
    QStringList getCheckedDeviceList() const;
    void setAllChecked(bool checked);
    void setCheckBoxVisible(bool visible);
    void setViewMode(int mode);
    int viewMode() const { return m_viewMode; }
    bool isAllGroupChecked() const;
    void updateGroupCheckState(int gId);

    // Lookups: the top-level item of a group; the item of a device or channel id, in any group.
    QTreeWidgetItem *findGroupItem(int gId) const;
    QTreeWidgetItem *findDeviceItem(const QString &deviceId) const;
    BaseLevelItemWidget *groupWidget(int gId) const;
    TreeDeviceItemWidget *deviceWidget(const QString &deviceId) const;
    TreeDeviceItemWidget *selectedRow() const;
    // The recorder id of a channel id: the part before its last "_" (device ids may hold "_" themselves).
    static QString parentIdOf(const QString &channelId);

signals:
    void sendHasCheckedDevice(bool checked);
    void sendCheckedAll(bool checked);
    void sendPlay(QString deviceId);
    void sendDeviceChecked(QString deviceId, bool checked);
    void sendGroupChecked(int gId, bool checked);

public slots:
    void onDeviceChecked(QString deviceId, bool checked);
    void onGroupChecked(int gId, bool checked);
    void onSelectedItem(TreeDeviceItemWidget *itemWidget);
    void onAddedGroup(GroupInfo info) { addGroup(info); }
    void onRemoveGroup(int gId) { removeGroup(gId); }
    void onGroupDataChange(int gId);
    void onGroupExpandedChange(int gId, bool expanded);
    void onDeviceExpandedChange(QString deviceId, bool expanded);
    void onDeviceOnlineStateChange(QString deviceId, int online);
    void onDeviceDataChange(QString deviceId);
    void onDevicePixmapChange(QString deviceId);
    void onAddedDevice(QString deviceId, int gId) { addDevice(deviceId, gId); }
    void onRemovedDevice(QString deviceId, int gId = -1) { removeDevice(deviceId, gId); }
    void onSwitchedGroup(QString deviceId, int newGId, int oldGId = -1);
    void onInsertSubDevice(QString deviceId);
    void onRemoveSubDevice(QString deviceId);
    void onDevicePlayStateChange(QString deviceId, bool state);
    void onDeviceViewSelected(QString deviceId);

private:
    TreeDeviceItemWidget *makeRow(const QString &id, bool nvr, bool channel);
    // Makes the rows of a group that has none yet, with the marks its items carry.
    void ensureRows(QTreeWidgetItem *groupItem);
    void makeRowWidget(QTreeWidgetItem *item, bool channel);
    bool rowsMade(QTreeWidgetItem *item) const;
    bool isItemChecked(QTreeWidgetItem *item) const;
    void setItemChecked(QTreeWidgetItem *item, bool checked);
    QTreeWidgetItem *addRowItem(QTreeWidgetItem *parent, const QString &id, bool nvr, bool channel, int index = -1);
    // A device's row (a recorder at the top with its channels, a camera at the end) under its group's item.
    void placeDevice(QTreeWidgetItem *groupItem, const QString &deviceId, bool nvr);
    void deleteItem(QTreeWidgetItem *item);
    void clearSelectionIf(QTreeWidgetItem *item);
    void refreshItemHeight(QTreeWidgetItem *item);
    TreeDeviceItemWidget *rowOf(QTreeWidgetItem *item) const;
    BaseLevelItemWidget *groupRowOf(QTreeWidgetItem *item) const;
    QTreeWidgetItem *groupItemOf(QTreeWidgetItem *item) const;

    DeviceTreeType m_kind;
    int m_viewMode = 0;
    bool m_checkBoxVisible = false;
    QPointer<TreeDeviceItemWidget> m_selected;
    QHash<QString, QTreeWidgetItem *> m_items;
};
