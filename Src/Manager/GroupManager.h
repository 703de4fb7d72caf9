#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "Info/GroupInfo.h"

// The local device groups of the signed-in user ("group.data"): the ordered list, its limits, and a signal for every
// group added, renamed or deleted. 1000 is the default group. GUI thread only.
class GroupManager : public QObject {
    Q_OBJECT
public:
    static GroupManager *instance();
    // Destroys the instance without saving; the next instance() loads whoever is signed in then.
    static void release();

    QList<GroupInfo> getGroupList() const;
    GroupInfo getGroupInfo(int id) const;
    bool isGroupExist(int id) const;
    bool isGroupNameExist(const QString &name, int id) const;
    bool isGroupFull() const;
    // The id of the group called name, -1 when none is.
    int findGroupId(const QString &name) const;
    // The group a device added "into the group typed" joins: the group of that name, else a new one. When none can
    // be had (the groups are full, or the name is refused) the default group; *full says the limit was the cause.
    int findOrAddGroup(const QString &name, bool *full = nullptr);
    static int getDefaultGroupId() { return 1000; }
    static int getMaxGroupCount() { return 20; }
    static int getMaxGroupNameLength() { return 20; }

    bool addGroup(GroupInfo &info);
    bool modifyGroupInfo(const GroupInfo &info);
    bool deleteGroup(int id);

signals:
    void sendAddedGroup(GroupInfo info);
    void sendUpdateGroup(int groupId);
    void sendDeleteGroup(int groupId);

private:
    GroupManager();
    void initData();
    void saveData();

    QList<GroupInfo> m_groups;
};
