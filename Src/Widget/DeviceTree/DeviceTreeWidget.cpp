/*
 * Keeps a tree of groups, devices and channels in step with the managers and turns row signals
 * into check, expand and selection changes. Items come first and hold the marks; the row widgets
 * of a group's devices are made by ensureRows when the group first opens, and they take their
 * state from those marks. m_items finds device and channel items by id, while groups are found by
 * walking the top level. m_selected points straight at a row widget, so code that deletes a row
 * must clear the selection first.
 */
#include "Widget/DeviceTree/DeviceTreeWidget.h"

#include <QDebug>

#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Widget/DeviceTree/AlarmLevelItemWidget.h"
#include "Widget/DeviceTree/TopLevelItemWidget.h"
#include "Widget/DeviceTree/TreeAlarmDeviceItemWidget.h"
#include "Widget/DeviceTree/TreeRecordDeviceItemWidget.h"
#include "Widget/DeviceTree/TreeReviewDeviceItemWidget.h"

namespace {
// Item roles beside the key: a group's rows are made; a device's recorder mark, check mark and play mark.
constexpr int kRowsMade = Qt::UserRole + 1;
constexpr int kNvr = Qt::UserRole + 2;
constexpr int kChecked = Qt::UserRole + 3;
// Stays unset until a play state arrives, so makeRowWidget can tell a device never reported from
// one that stopped.
constexpr int kPlaying = Qt::UserRole + 4;

QString keyOf(const QTreeWidgetItem *item) { return item->data(0, Qt::UserRole).toString(); }
}  // namespace

DeviceTreeWidget::DeviceTreeWidget(DeviceTreeType kind, QWidget *parent) : QTreeWidget(parent), m_kind(kind) {
    // A queued signal can carry a GroupInfo only once its type is registered, so this precedes the
    // connections.
    GroupInfo::registerMetaType();
    setIndentation(0);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setColumnCount(1);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);

    GroupManager *groups = GroupManager::instance();
    // Queued slots run from the event loop, after the manager's call has gone on. The group or
    // device may be gone by then, so the lookups behind them have to cope with an unknown id.
    connect(groups, &GroupManager::sendAddedGroup, this, &DeviceTreeWidget::onAddedGroup, Qt::QueuedConnection);
    connect(groups, &GroupManager::sendDeleteGroup, this, &DeviceTreeWidget::onRemoveGroup, Qt::QueuedConnection);
    connect(groups, &GroupManager::sendUpdateGroup, this, &DeviceTreeWidget::onGroupDataChange, Qt::QueuedConnection);
    DeviceManager *devices = DeviceManager::instance();
    connect(devices, &DeviceManager::sendDeviceOnlineStateChange, this, &DeviceTreeWidget::onDeviceOnlineStateChange,
            Qt::QueuedConnection);
    connect(devices, &DeviceManager::sendDeviceDataChange, this, &DeviceTreeWidget::onDeviceDataChange,
            Qt::QueuedConnection);
    connect(devices, &DeviceManager::sendDevicePixmapChange, this, &DeviceTreeWidget::onDevicePixmapChange,
            Qt::QueuedConnection);
    connect(devices, &DeviceManager::sendAddedDevice, this, &DeviceTreeWidget::onAddedDevice, Qt::QueuedConnection);
    // Not forced to be queued: when the signal is emitted in this object's thread, the tree is
    // already changed when the emit returns.
    connect(devices, &DeviceManager::sendGroupAddDevice, this, &DeviceTreeWidget::onAddedDevice);
    connect(devices, &DeviceManager::sendRemovedDevice, this, &DeviceTreeWidget::onRemovedDevice,
            Qt::QueuedConnection);
    connect(devices, &DeviceManager::sendGroupRemoveDevice, this, &DeviceTreeWidget::onRemovedDevice);
    connect(devices, &DeviceManager::sendSwitchedGroup, this, &DeviceTreeWidget::onSwitchedGroup);
    connect(devices, &DeviceManager::sendInsertSubDevice, this, &DeviceTreeWidget::onInsertSubDevice);
    connect(devices, &DeviceManager::sendRemoveSubDevice, this, &DeviceTreeWidget::onRemoveSubDevice);
    // However a group comes to expand (the view reveals a row too), its rows are there first.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
        // Recorders expand too, but they have a parent; their channel rows are made together with
        // the rest of their group.
        if (!item->parent()) ensureRows(item);
    });
}

DeviceTreeWidget::~DeviceTreeWidget() {
    // Runs while the rows still exist; the base class destroys them afterwards.
    if (m_selected) m_selected->setSelected(false);
}

TreeDeviceItemWidget *DeviceTreeWidget::selectedRow() const { return m_selected; }

// Cuts at the last underscore: "abc_2" gives "abc" and "a_b_3" gives "a_b". An id without one
// gives an empty string, which callers look up without a hit.
QString DeviceTreeWidget::parentIdOf(const QString &channelId) {
    const int cut = channelId.lastIndexOf(QLatin1Char('_'));
    return cut < 0 ? QString() : channelId.left(cut);
}

QTreeWidgetItem *DeviceTreeWidget::findGroupItem(int gId) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = topLevelItem(i);
        if (item->data(0, Qt::UserRole).toInt() == gId) return item;
    }
    return nullptr;
}

// Every device and channel row is in the index under its whole id, so an id holding "_" that is no channel is
// found as itself; a channel whose recorder row exists is found among that row's children.
QTreeWidgetItem *DeviceTreeWidget::findDeviceItem(const QString &deviceId) const {
    if (deviceId.isEmpty()) return nullptr;
    if (QTreeWidgetItem *item = m_items.value(deviceId)) return item;
    // For an id missing from the index: "abc_2" is looked for among the children of "abc".
    QTreeWidgetItem *parent = m_items.value(parentIdOf(deviceId));
    if (!parent) return nullptr;
    for (int i = 0; i < parent->childCount(); ++i)
        if (keyOf(parent->child(i)) == deviceId) return parent->child(i);
    return nullptr;
}

// Null for a null item, for a group item and for a device whose group has not been opened yet.
// Callers that get null leave the widget alone and rely on the marks in the item.
TreeDeviceItemWidget *DeviceTreeWidget::rowOf(QTreeWidgetItem *item) const {
    return item ? qobject_cast<TreeDeviceItemWidget *>(itemWidget(item, 0)) : nullptr;
}

BaseLevelItemWidget *DeviceTreeWidget::groupRowOf(QTreeWidgetItem *item) const {
    return item ? qobject_cast<BaseLevelItemWidget *>(itemWidget(item, 0)) : nullptr;
}

// Climbs from channel to recorder to group. It also works on a group that has not joined the view,
// as in addGroup.
QTreeWidgetItem *DeviceTreeWidget::groupItemOf(QTreeWidgetItem *item) const {
    while (item && item->parent()) item = item->parent();
    return item;
}

BaseLevelItemWidget *DeviceTreeWidget::groupWidget(int gId) const { return groupRowOf(findGroupItem(gId)); }

TreeDeviceItemWidget *DeviceTreeWidget::deviceWidget(const QString &deviceId) const {
    return rowOf(findDeviceItem(deviceId));
}

// The tree kind picks the row class. Channels get no arrow connection because nothing lies below
// them, and a recorder row gets no view mode, as in setViewMode.
TreeDeviceItemWidget *DeviceTreeWidget::makeRow(const QString &id, bool nvr, bool channel) {
    TreeDeviceItemWidget *row = nullptr;
    if (m_kind == AlarmTree)
        row = new TreeAlarmDeviceItemWidget(id, nvr);
    else if (m_kind == RecordTree)
        row = new TreeRecordDeviceItemWidget(id, nvr);
    else
        row = new TreeReviewDeviceItemWidget(id, nvr);
    row->setTreeType(m_kind);
    connect(row, &TreeDeviceItemWidget::sendChecked, this, &DeviceTreeWidget::onDeviceChecked);
    connect(row, &TreeDeviceItemWidget::sendSelectedItem, this, &DeviceTreeWidget::onSelectedItem);
    connect(row, &TreeDeviceItemWidget::sendPlay, this, &DeviceTreeWidget::sendPlay);
    if (!channel) connect(row, &TreeDeviceItemWidget::sendArrowBtnClicked, this, &DeviceTreeWidget::onDeviceExpandedChange);
    if (channel) {
        row->setSubDevice(true);
        row->setViewMode(m_viewMode != 0);
    } else if (!nvr) {
        row->setViewMode(m_viewMode != 0);
    }
    return row;
}

QTreeWidgetItem *DeviceTreeWidget::addRowItem(QTreeWidgetItem *parent, const QString &id, bool nvr, bool channel,
                                              int index) {
    auto *item = new QTreeWidgetItem;
    item->setData(0, Qt::UserRole, id);
    item->setData(0, kNvr, nvr);
    if (index < 0)
        parent->addChild(item);
    else
        parent->insertChild(index, item);
    m_items.insert(id, item);
    // While the group is unopened, the item alone is enough and ensureRows makes the widget later.
    // In an opened group that pass is over, so the row must be made here.
    if (rowsMade(groupItemOf(parent))) makeRowWidget(item, channel);
    return item;
}

bool DeviceTreeWidget::rowsMade(QTreeWidgetItem *item) const { return item && item->data(0, kRowsMade).toBool(); }

// Brings a new row up to the state its item gathered while there was no widget: check mark, play
// state and, for a recorder, whether it is open.
void DeviceTreeWidget::makeRowWidget(QTreeWidgetItem *item, bool channel) {
    TreeDeviceItemWidget *row = makeRow(keyOf(item), item->data(0, kNvr).toBool(), channel);
    if (!channel && m_checkBoxVisible) row->setCheckBoxVisible(true);
    row->setChecked(item->data(0, kChecked).toBool());
    if (item->data(0, kPlaying).isValid()) row->setPlayState(item->data(0, kPlaying).toBool());
    if (item->data(0, kNvr).toBool()) {
        row->setExpandState(item->isExpanded());
        row->setNvrDevice(true);
    }
    setItemWidget(item, 0, row);
    // Must follow setItemWidget, because the height is read from the widget installed on the item.
    refreshItemHeight(item);
}

void DeviceTreeWidget::ensureRows(QTreeWidgetItem *groupItem) {
    // Does its work once per group, so the arrow handler and the itemExpanded signal may both call
    // it for the same opening.
    if (!groupItem || rowsMade(groupItem)) return;
    groupItem->setData(0, kRowsMade, true);
    for (int d = 0; d < groupItem->childCount(); ++d) {
        QTreeWidgetItem *device = groupItem->child(d);
        // Opened before its row is made, since makeRowWidget copies the item's expanded state to
        // the arrow.
        if (device->data(0, kNvr).toBool()) device->setExpanded(true);  // recorders start open
        makeRowWidget(device, false);
        for (int ch = 0; ch < device->childCount(); ++ch) makeRowWidget(device->child(ch), true);
    }
}

// An existing row has the last word. Without one, the stored mark counts for any item of the alarm
// tree, but in the other trees only for a direct child of a group while check boxes are shown; a
// channel there counts as unchecked.
bool DeviceTreeWidget::isItemChecked(QTreeWidgetItem *item) const {
    if (TreeDeviceItemWidget *row = rowOf(item)) return row->isChecked();
    if (!item->data(0, kChecked).toBool()) return false;
    if (m_kind == AlarmTree) return true;
    return m_checkBoxVisible && item->parent() && !item->parent()->parent();
}

// Stores the mark even without a row, so a row made later starts with it.
void DeviceTreeWidget::setItemChecked(QTreeWidgetItem *item, bool checked) {
    item->setData(0, kChecked, checked);
    if (TreeDeviceItemWidget *row = rowOf(item)) row->setChecked(checked);
}

void DeviceTreeWidget::refreshItemHeight(QTreeWidgetItem *item) {
    if (QWidget *w = itemWidget(item, 0)) item->setSizeHint(0, QSize(-1, w->sizeHint().height()));
}

// Recorders go to the front and other devices to the end. The order camera 1, recorder A, camera
// 2, recorder B therefore ends up as B, A, camera 1, camera 2.
void DeviceTreeWidget::placeDevice(QTreeWidgetItem *groupItem, const QString &deviceId, bool nvr) {
    if (!nvr) {
        addRowItem(groupItem, deviceId, false, false);
        return;
    }
    QTreeWidgetItem *item = addRowItem(groupItem, deviceId, true, false, 0);
    for (const QString &channel : DeviceManager::instance()->getSubDeviceList(deviceId))
        addRowItem(item, channel, false, true);
    // Has no effect while addGroup is still building, as the item is in no view yet; ensureRows
    // opens the recorder in that case.
    item->setExpanded(true);
    if (TreeDeviceItemWidget *row = rowOf(item)) row->setExpandState(true);
}

void DeviceTreeWidget::addGroup(const GroupInfo &info) {
    // A group id is listed once; a repeated announcement changes nothing.
    if (findGroupItem(info.Id)) return;
    // The device items are added before the group item joins the view: one insertion instead of one per device.
    auto *item = new QTreeWidgetItem;
    item->setData(0, Qt::UserRole, info.Id);
    for (DeviceInfo *device : DeviceManager::instance()->getGroupDevices(info.Id))
        placeDevice(item, device->getDeviceId(), device->isNvr());
    addTopLevelItem(item);
    BaseLevelItemWidget *row = nullptr;
    if (m_kind == AlarmTree)
        row = new AlarmLevelItemWidget(info.Id);
    else
        row = new TopLevelItemWidget(info.Id);
    row->setTreeType(m_kind);
    connect(row, &BaseLevelItemWidget::sendGroupExpanded, this, &DeviceTreeWidget::onGroupExpandedChange);
    connect(row, &BaseLevelItemWidget::sendChecked, this, &DeviceTreeWidget::onGroupChecked);
    // A widget can be set only on an item that is in the view, so this comes after
    // addTopLevelItem. The group row is made at once, unlike the rows of its devices.
    setItemWidget(item, 0, row);
    refreshItemHeight(item);
}

void DeviceTreeWidget::addDevice(const QString &deviceId, int groupId) {
    // The index holds no groups, so parent() is not null here. Having no grandparent marks a
    // device row; a channel with the same id does not stop the adding.
    if (QTreeWidgetItem *found = m_items.value(deviceId); found && !found->parent()->parent()) {
        qWarning() << "已存在该设备" << deviceId << found->parent()->data(0, Qt::UserRole).toInt();
        return;
    }
    QTreeWidgetItem *groupItem = findGroupItem(groupId);
    if (!groupItem) {
        qWarning() << "未找到该分组" << deviceId << groupId;
        return;
    }
    DeviceInfo *info = DeviceManager::instance()->getDeviceInfo(deviceId);
    if (!info) {
        qWarning() << "未找到该设备" << deviceId << groupId;
        return;
    }
    onGroupDataChange(groupId);
    placeDevice(groupItem, deviceId, info->isNvr());
}

void DeviceTreeWidget::clearSelectionIf(QTreeWidgetItem *item) {
    if (!m_selected || !item) return;
    const QString selected = m_selected->getDeviceId();
    const QString id = keyOf(item);
    // Removing a recorder takes its channels along, so a selected channel "abc_2" is cleared with
    // "abc". The isSubDevice test keeps a plain device whose id merely contains an underscore out
    // of this rule.
    if (selected == id || (m_selected->isSubDevice() && parentIdOf(selected) == id)) {
        m_selected->setSelected(false);
        m_selected = nullptr;
    }
}

// Works from the leaves up, so channels leave the index before their recorder. Deleting a child
// takes it out of its parent, which is why child(0) is a new item each time.
void DeviceTreeWidget::deleteItem(QTreeWidgetItem *item) {
    while (item->childCount() > 0) deleteItem(item->child(0));
    m_items.remove(keyOf(item));
    // The widget is looked up through the item, so it has to go first; deleting null is harmless
    // where no row was made.
    delete itemWidget(item, 0);
    delete item;
}

void DeviceTreeWidget::removeDevice(const QString &deviceId, int groupId) {
    QTreeWidgetItem *item = nullptr;
    // A known group is searched by itself: if the device has moved elsewhere, nothing is removed.
    // Only when the group is not in the tree does the index decide.
    if (QTreeWidgetItem *groupItem = findGroupItem(groupId)) {
        for (int i = 0; i < groupItem->childCount() && !item; ++i)
            if (keyOf(groupItem->child(i)) == deviceId) item = groupItem->child(i);
    } else {
        item = m_items.value(deviceId);
        if (item && item->parent() && item->parent()->parent()) item = nullptr;  // a channel is no device row
    }
    if (!item) return;
    // Read now, because the item is gone when the group row is refreshed.
    const int foundIn = item->parent()->data(0, Qt::UserRole).toInt();
    clearSelectionIf(item);
    deleteItem(item);
    onGroupDataChange(foundIn);
}

void DeviceTreeWidget::removeGroup(int groupId) {
    QTreeWidgetItem *item = findGroupItem(groupId);
    if (!item) {
        qInfo() << "移除分组失败-不存在该分组" << groupId;
        return;
    }
    // Clears the selection before rows are deleted. Going through the devices is enough, since
    // clearSelectionIf also covers a channel below a recorder.
    for (int i = 0; i < item->childCount(); ++i) clearSelectionIf(item->child(i));
    while (item->childCount() > 0) deleteItem(item->child(0));
    delete itemWidget(item, 0);
    // The group item is not passed to deleteItem: groups are not in m_items, and the group id as
    // text could match a device's key.
    delete item;
}

void DeviceTreeWidget::onSwitchedGroup(QString deviceId, int newGId, int oldGId) {
    // Removal comes first, as addDevice refuses an id that is still listed as a device.
    removeDevice(deviceId, oldGId);
    addDevice(deviceId, newGId);
}

void DeviceTreeWidget::onInsertSubDevice(QString deviceId) {
    if (m_items.contains(deviceId)) return;
    QTreeWidgetItem *parent = m_items.value(parentIdOf(deviceId));
    // The parent must be a device row: it has a group above it and nothing above that. A channel
    // whose recorder is not listed is ignored.
    if (!parent || !parent->parent() || parent->parent()->parent()) return;
    addRowItem(parent, deviceId, false, true);
}

void DeviceTreeWidget::onRemoveSubDevice(QString deviceId) {
    qInfo() << "remove device" << deviceId;
    QTreeWidgetItem *item = m_items.value(deviceId);
    // Only an item with a grandparent is a channel; a device row with this id is left to
    // removeDevice.
    if (!item || !item->parent() || !item->parent()->parent()) return;
    clearSelectionIf(item);
    deleteItem(item);
}

// Stores the mark of the row that was clicked, then spreads it: a channel can change its recorder,
// a recorder sets its channels, and the group follows. The signals come last, so receivers that
// ask for the checked list see the finished state.
void DeviceTreeWidget::onDeviceChecked(QString deviceId, bool checked) {
    DeviceInfo *info = DeviceManager::instance()->getDeviceInfo(deviceId);
    QTreeWidgetItem *item = findDeviceItem(deviceId);
    if (item) item->setData(0, kChecked, checked);
    if (info && item) {
        if (info->isSubDevice() && item->parent()) {
            QTreeWidgetItem *recorder = item->parent();
            bool all = true;
            // With three of four channels checked the recorder stays unchecked; the fourth one
            // checks it.
            for (int i = 0; i < recorder->childCount() && all; ++i) all = isItemChecked(recorder->child(i));
            setItemChecked(recorder, all);
        } else if (info->isNvr()) {
            for (int i = 0; i < item->childCount(); ++i) setItemChecked(item->child(i), checked);
        }
        if (QTreeWidgetItem *group = groupItemOf(item)) updateGroupCheckState(group->data(0, Qt::UserRole).toInt());
    }
    // Judged after the marks have spread: unchecking a recorder unchecks its channels too.
    if (checked)
        emit sendHasCheckedDevice(true);
    else if (getCheckedDeviceList().isEmpty())
        emit sendHasCheckedDevice(false);
    if (info && item) emit sendCheckedAll(isAllGroupChecked());
    emit sendDeviceChecked(deviceId, checked);
}

// Looks at direct children only, because a recorder's own mark already sums up its channels. With
// no children, all stays true and the group shows as checked.
void DeviceTreeWidget::updateGroupCheckState(int gId) {
    QTreeWidgetItem *group = findGroupItem(gId);
    if (!group) return;
    bool all = true;
    for (int i = 0; i < group->childCount() && all; ++i) all = isItemChecked(group->child(i));
    groupRowOf(group)->setChecked(all);
}

bool DeviceTreeWidget::isAllGroupChecked() const {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (!groupRowOf(topLevelItem(i))->isChecked()) return false;
    return true;
}

void DeviceTreeWidget::onGroupChecked(int gId, bool checked) {
    if (QTreeWidgetItem *group = findGroupItem(gId))
        for (int i = 0; i < group->childCount(); ++i) setItemChecked(group->child(i), checked);
    // The clicked box already has its new state when clicked is emitted, so this group is counted
    // correctly.
    emit sendCheckedAll(isAllGroupChecked());
    emit sendGroupChecked(gId, checked);
}

QStringList DeviceTreeWidget::getCheckedDeviceList() const {
    QStringList list;
    for (int g = 0; g < topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = topLevelItem(g);
        for (int d = 0; d < group->childCount(); ++d) {
            QTreeWidgetItem *device = group->child(d);
            // Channels are listed ahead of their recorder, and a checked recorder is listed as
            // well: "abc" with two checked channels gives abc_1, abc_2, abc.
            for (int c = 0; c < device->childCount(); ++c)
                if (isItemChecked(device->child(c))) list << keyOf(device->child(c));
            if (isItemChecked(device)) list << keyOf(device);
        }
    }
    return list;
}

// Writes groups, devices and channels directly, so no state has to be worked out from the
// children, and reports once at the end.
void DeviceTreeWidget::setAllChecked(bool checked) {
    for (int g = 0; g < topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = topLevelItem(g);
        groupRowOf(group)->setChecked(checked);
        for (int d = 0; d < group->childCount(); ++d) {
            QTreeWidgetItem *device = group->child(d);
            setItemChecked(device, checked);
            for (int c = 0; c < device->childCount(); ++c) setItemChecked(device->child(c), checked);
        }
    }
    emit sendHasCheckedDevice(checked);
}

void DeviceTreeWidget::setCheckBoxVisible(bool visible) {
    if (m_kind == AlarmTree) return;
    m_checkBoxVisible = visible;
    for (int g = 0; g < topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = topLevelItem(g);
        for (int d = 0; d < group->childCount(); ++d) {
            QTreeWidgetItem *device = group->child(d);
            // Dropped on showing as well as on hiding, so a row made later does not bring back an
            // earlier tick.
            device->setData(0, kChecked, false);
            if (TreeDeviceItemWidget *row = rowOf(device)) row->setCheckBoxVisible(visible);
        }
    }
}

void DeviceTreeWidget::setViewMode(int mode) {
    // Stored first, because makeRow reads it for rows that do not exist yet.
    m_viewMode = mode;
    for (int g = 0; g < topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = topLevelItem(g);
        for (int d = 0; d < group->childCount(); ++d) {
            QTreeWidgetItem *device = group->child(d);
            TreeDeviceItemWidget *row = rowOf(device);
            if (!row) continue;  // made later, in the mode then in force
            if (!row->isNvrDevice()) {
                row->setViewMode(mode != 0);
                refreshItemHeight(device);
            }
            for (int c = 0; c < device->childCount(); ++c) {
                // Used without a null check: a group's device and channel rows are made together,
                // and a channel added later to an opened group gets its row at once.
                rowOf(device->child(c))->setViewMode(mode != 0);
                refreshItemHeight(device->child(c));
            }
        }
        // Closing and reopening an open group makes the view lay out its rows again with the new
        // heights.
        if (group->isExpanded()) {
            group->setExpanded(false);
            group->setExpanded(true);
        }
    }
}

// Keeps at most one row selected by releasing the old one before the pointer moves on. Null just
// clears the selection.
void DeviceTreeWidget::onSelectedItem(TreeDeviceItemWidget *itemWidget) {
    if (m_selected && m_selected != itemWidget) m_selected->setSelected(false);
    m_selected = itemWidget;
    if (itemWidget) itemWidget->setSelected(true);
}

void DeviceTreeWidget::onGroupDataChange(int gId) {
    if (BaseLevelItemWidget *row = groupWidget(gId)) row->updateData();
}

void DeviceTreeWidget::onGroupExpandedChange(int gId, bool expanded) {
    QTreeWidgetItem *item = findGroupItem(gId);
    if (!item) return;
    // The rows must be there before the group opens. The itemExpanded signal from the next call
    // then finds nothing left to make.
    if (expanded) ensureRows(item);
    item->setExpanded(expanded);
    groupRowOf(item)->setExpandState(expanded);
}

void DeviceTreeWidget::onDeviceExpandedChange(QString deviceId, bool expanded) {
    QTreeWidgetItem *item = findDeviceItem(deviceId);
    if (!item) return;
    item->setExpanded(expanded);
    if (TreeDeviceItemWidget *row = rowOf(item)) row->setExpandState(expanded);
}

void DeviceTreeWidget::onDeviceOnlineStateChange(QString deviceId, int online) {
    // Both 1 and 5 show as online, other values as offline. Unlike the play state this is not
    // stored in the item, so without a row the call does nothing.
    if (TreeDeviceItemWidget *row = deviceWidget(deviceId)) row->setOnlineState(online == 1 || online == 5);
}

void DeviceTreeWidget::onDeviceDataChange(QString deviceId) {
    if (TreeDeviceItemWidget *row = deviceWidget(deviceId)) row->updateData();
}

void DeviceTreeWidget::onDevicePixmapChange(QString deviceId) {
    if (TreeDeviceItemWidget *row = deviceWidget(deviceId))
        row->setPixmap(DeviceManager::instance()->getDevicePixmap(deviceId));
}

void DeviceTreeWidget::onDevicePlayStateChange(QString deviceId, bool state) {
    QTreeWidgetItem *item = findDeviceItem(deviceId);
    if (!item) return;
    // Kept in the item so that a row made later starts with the right play state.
    item->setData(0, kPlaying, state);
    if (TreeDeviceItemWidget *row = rowOf(item)) row->setPlayState(state);
}

void DeviceTreeWidget::onDeviceViewSelected(QString deviceId) {
    QTreeWidgetItem *item = findDeviceItem(deviceId);
    // The device may sit in a group that was never opened; its rows are made now so that there is
    // one to select. An unknown id clears the selection instead.
    if (item) ensureRows(groupItemOf(item));
    TreeDeviceItemWidget *row = rowOf(item);
    if (!row) {
        onSelectedItem(nullptr);
        return;
    }
    onSelectedItem(row);
    scrollToItem(item, QAbstractItemView::PositionAtTop);
    QTreeWidgetItem *parent = item->parent();
    // A channel has its recorder and then its group to open, a device just the group. The arrows
    // are set by hand because the itemExpanded handler makes rows but does not touch them.
    if (parent && parent->parent()) {
        parent->setExpanded(true);
        rowOf(parent)->setExpandState(true);
        parent = parent->parent();
    }
    if (parent) {
        parent->setExpanded(true);
        groupRowOf(parent)->setExpandState(true);
    }
}
