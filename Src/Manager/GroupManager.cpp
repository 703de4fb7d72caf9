/*
 * Keeps a signed-in user's device groups as an in-memory list that is read from a file once, at
 * construction, and written back whole after each change. Adding, renaming and deleting alter the
 * list, save it and emit a signal for listeners. Lookups are linear scans of that list. Deleting a
 * group also hands its devices over to the default group through DeviceManager.
 */
#include "Manager/GroupManager.h"

#include <QDebug>

#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/UserManager.h"
#include "Utils/FileUtils.h"
#include "Utils/GuiThread.h"
#include "Utils/JsonUtils.h"

namespace {
GroupManager *g_groupManager = nullptr;
}

GroupManager *GroupManager::instance() {
    // The pointer is set only after the constructor returns, so nothing the constructor calls may
    // ask for instance().
    if (g_groupManager == nullptr) g_groupManager = new GroupManager;
    return g_groupManager;
}

void GroupManager::release() {
    ORV_ASSERT_GUI_THREAD();
    GroupManager *manager = g_groupManager;
    // Cleared before the delete, so instance() cannot hand out the object while it is being
    // destroyed.
    g_groupManager = nullptr;
    delete manager;
}

GroupManager::GroupManager() {
    GroupInfo::registerMetaType();
    initData();
}

void GroupManager::initData() {
    // With nobody signed in the list stays empty, without even the default group, until release()
    // and a new instance().
    if (UserManager::instance()->getUserId().isEmpty()) return;
    m_groups = JsonUtils::readGroupData(FileUtils::read(ConfigManager::instance()->getGroupDataFile()));
    const QString defaultName = tr("form_item_value_select_default_grouping");
    if (m_groups.isEmpty()) {
        GroupInfo info;
        info.Id = getDefaultGroupId();
        info.Name = defaultName;
        m_groups << info;
        return;
    }
    // The stored name of the default group is replaced on each load, so it follows the current
    // translation.
    for (GroupInfo &info : m_groups) {
        if (info.Id == getDefaultGroupId()) {
            info.Name = defaultName;
            break;
        }
    }
}

void GroupManager::saveData() {
    FileUtils::write(ConfigManager::instance()->getGroupDataFile(), JsonUtils::writeGroupData(m_groups));
}

QList<GroupInfo> GroupManager::getGroupList() const { return m_groups; }

GroupInfo GroupManager::getGroupInfo(int id) const {
    for (const GroupInfo &info : m_groups)
        if (info.Id == id) return info;
    return GroupInfo();
}

bool GroupManager::isGroupExist(int id) const {
    for (const GroupInfo &info : m_groups)
        if (info.Id == id) return true;
    return false;
}

// The group with the given id is left out of the comparison, so a group keeping its own name is no
// clash.
bool GroupManager::isGroupNameExist(const QString &name, int id) const {
    for (const GroupInfo &info : m_groups)
        if (info.Id != id && info.Name == name) return true;
    return false;
}

bool GroupManager::isGroupFull() const { return m_groups.size() >= getMaxGroupCount(); }

int GroupManager::findGroupId(const QString &name) const {
    for (const GroupInfo &info : m_groups)
        if (info.Name == name) return info.Id;
    return -1;
}

int GroupManager::findOrAddGroup(const QString &name, bool *full) {
    if (full != nullptr) *full = false;
    const int existing = findGroupId(name);
    if (existing >= 0) return existing;
    if (isGroupFull()) {
        qWarning() << "分组已满-设备留在默认分组" << name;
        if (full != nullptr) *full = true;
        return getDefaultGroupId();
    }
    GroupInfo info;
    // No real id is known yet; addGroup writes the assigned one back into info, which is what gets
    // returned.
    info.Id = -1;
    info.Name = name;
    if (!addGroup(info)) return getDefaultGroupId();
    return info.Id;
}

bool GroupManager::addGroup(GroupInfo &info) {
    ORV_ASSERT_GUI_THREAD();
    if (m_groups.size() > getMaxGroupCount()) {
        qWarning() << "分组已满" << m_groups.size();
        return false;
    }
    if (isGroupExist(info.Id)) {
        qWarning() << "分组已存在" << info.Id << info.Name;
        return false;
    }
    for (const GroupInfo &group : m_groups) {
        if (group.Id != -1 && group.Name == info.Name) {
            qWarning() << "分组名称已存在" << info.Name;
            return false;
        }
    }
    // The new id is one above the largest in use, and at least 1001: with 1000 and 1003 present it
    // is 1004. Gaps are not filled, but deleting the highest group frees its id for the next one.
    int largest = getDefaultGroupId();
    for (const GroupInfo &group : m_groups) largest = qMax(largest, group.Id);
    info.Id = largest + 1;
    m_groups << info;
    qInfo() << "添加分组" << info.Id << info.Name;
    emit sendAddedGroup(info);
    saveData();
    return true;
}

bool GroupManager::modifyGroupInfo(const GroupInfo &info) {
    ORV_ASSERT_GUI_THREAD();
    for (GroupInfo &group : m_groups) {
        if (group.Id != info.Id) continue;
        qInfo() << "修改分组" << info.Id << group.Name << "->" << info.Name;
        group.Name = info.Name;
        saveData();
        emit sendUpdateGroup(info.Id);
        return true;
    }
    qWarning() << "修改分组失败-不存在该分组" << info.Id << info.Name;
    return false;
}

bool GroupManager::deleteGroup(int id) {
    ORV_ASSERT_GUI_THREAD();
    if (id == getDefaultGroupId()) {
        qWarning() << "默认分组不可删除" << id;
        return false;
    }
    int index = -1;
    for (int i = 0; i < m_groups.size(); ++i) {
        if (m_groups.at(i).Id == id) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        qWarning() << "删除分组失败-不存在该分组" << id;
        return false;
    }
    // The devices move while both groups are still listed, and slots run directly by the signal
    // can still look up the deleted group. Only then is the entry removed and the list saved.
    DeviceManager::instance()->moveGroupDevices(id, getDefaultGroupId());
    emit sendDeleteGroup(id);
    m_groups.removeAt(index);
    saveData();
    return true;
}
