// Local groups: the group list and its limits ("group.data"), and the devices' groups ("device.data"): switching,
// pending assignments, the delayed single write, and what release forgets.
#include <QProcess>
#include <QSignalSpy>

#include "Info/DeviceInfo.h"
#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Utils/FileUtils.h"
#include "Utils/JsonUtils.h"
#include "double_stack.h"
#include "orvtest.h"

namespace {
// Keeps the manager's order, so the comparisons below check the order of the groups along with
// their ids.
QList<int> groupIds() {
    QList<int> out;
    for (const GroupInfo &g : GroupManager::instance()->getGroupList()) out << g.Id;
    return out;
}
// The id is left alone because addGroup() takes the group by reference and fills it in; the checks
// read it from there afterwards.
GroupInfo named(const QString &name) {
    GroupInfo g;
    g.Name = name;
    return g;
}
// Reads the file and not the DeviceManager's memory, so a switch shows here only once the delayed
// save has landed.
QMap<QString, int> stored() { return JsonUtils::readDeviceData(FileUtils::read(ConfigManager::instance()->getDeviceDataFile())); }

// Counts the writes of one file while it lives (inotifywait on its folder; a save lands by link or rename).
class WriteWatch {
public:
    explicit WriteWatch(const QString &file) : m_name(QFileInfo(file).fileName()) {
        // inotifywait can only watch a folder that exists, and after clearHome() it may not be
        // there yet.
        QDir().mkpath(QFileInfo(file).absolutePath());
        // Line-buffered, so each event arrives as it happens.
        m_process.start("stdbuf", {"-oL", "inotifywait", "-m", "-q", "-e", "close_write", "-e", "moved_to", "-e", "create", "--format", "%f", QFileInfo(file).absolutePath()});
        m_process.waitForStarted();
        // waitForStarted() only tells that the process runs, not that it is watching already. A
        // write made before that would be missed.
        QTest::qWait(300);  // watches are set up
    }
    ~WriteWatch() {
        // With -m the tool runs until it is stopped, and a QProcess should not be destroyed while
        // its program is still running.
        m_process.kill();
        m_process.waitForFinished();
    }
    int writes() {
        // The output is kept, so the count covers the whole life of the watch: callers expect 1,
        // then 2, then 3. Only lines equal to the file name count, which leaves out temporary
        // files. Callers have to let the event loop run in between, as QProcess collects its
        // output there.
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output).split('\n').count(m_name);
    }

private:
    QString m_name;
    QProcess m_process;
    QByteArray m_output;
};
}  // namespace

class TestDeviceGroups : public QObject {
    Q_OBJECT
private slots:
    void init() {
        orvtest::clearHome();
        nqd::reset();
        nqd::clearDevices();
        stack::loadBasicAccount();
        // The managers go last, so the next instance() is built from the cleared home and the
        // account just loaded.
        GroupManager::release();
        DeviceManager::release();
    }
    void cleanup() {
        // Releasing also drops a save that is still waiting, so it cannot land in the home of the
        // next check.
        DeviceManager::release();
        GroupManager::release();
    }

    void groupListRules() {
        GroupManager *gm = GroupManager::instance();
        // The default group 1000 exists without a file, and asking for the list does not create
        // one.
        QCOMPARE(groupIds(), QList<int>{1000});
        QCOMPARE(gm->getGroupInfo(1000).Name,
                 QCoreApplication::translate("GroupManager", "form_item_value_select_default_grouping"));
        QVERIFY(!QFile::exists(ConfigManager::instance()->getGroupDataFile()));

        // The name stored for group 1000 is ignored in favour of the translated one, so it follows
        // the language. The gap between 1001 and 1005 is there for the id check below.
        QList<GroupInfo> file{{1000, "stored name"}, {1001, "a"}, {1005, "b"}};
        FileUtils::write(ConfigManager::instance()->getGroupDataFile(), JsonUtils::writeGroupData(file));
        GroupManager::release();
        gm = GroupManager::instance();
        QCOMPARE(gm->getGroupInfo(1000).Name,
                 QCoreApplication::translate("GroupManager", "form_item_value_select_default_grouping"));
        GroupInfo added = named(QString::fromUtf8("车库"));
        QSignalSpy addedSpy(gm, &GroupManager::sendAddedGroup);
        QVERIFY(gm->addGroup(added));
        // A new group gets the highest id plus one, here 1005 + 1, and the free ids from 1002 on
        // are passed over.
        QCOMPARE(added.Id, 1006);
        QCOMPARE(addedSpy.count(), 1);
        QVERIFY(gm->deleteGroup(1005));
        QVERIFY(gm->deleteGroup(1006));
        GroupInfo next = named("c");
        QVERIFY(gm->addGroup(next));
        // With 1005 and 1006 deleted the highest id is 1001, so the next is 1002. Ids can thus
        // come back, and whatever still refers to a deleted group would then point to a new one.
        QCOMPARE(next.Id, 1002);
        // The file is read right after the change, so the group list is saved without delay,
        // unlike the devices' groups. The three are 1000, 1001 and 1002; the default group is
        // written too.
        QCOMPARE(JsonUtils::readGroupData(FileUtils::read(ConfigManager::instance()->getGroupDataFile())).size(), 3);

        // Refusals: false, no signal, nothing changed.
        QSignalSpy deleted(gm, &GroupManager::sendDeleteGroup);
        QVERIFY(!gm->deleteGroup(1000));
        QVERIFY(!gm->deleteGroup(4242));
        QCOMPARE(deleted.count(), 0);
        GroupInfo dup = named("a");
        QVERIFY(!gm->addGroup(dup));
        GroupInfo upper = named("A");
        QVERIFY(gm->addGroup(upper));  // another case is another name
        // The second argument is the group to leave out of the search. "a" belongs to 1001, so it
        // is free for 1001 itself and taken for 1002, which lets a group keep its name when it is
        // edited.
        QVERIFY(!gm->isGroupNameExist("a", 1001));
        QVERIFY(gm->isGroupNameExist("a", 1002));
        QVERIFY(gm->modifyGroupInfo({1001, "renamed"}));
        QVERIFY(!gm->modifyGroupInfo({4242, "x"}));
        // An unknown id gives an info object with id -1, which the caller has to test for.
        QCOMPARE(gm->getGroupInfo(4242).Id, -1);
    }

    void groupLimits() {
        QList<GroupInfo> file;
        for (int i = 0; i < 20; ++i) file << GroupInfo{1000 + i, QString("g%1").arg(i)};
        FileUtils::write(ConfigManager::instance()->getGroupDataFile(), JsonUtils::writeGroupData(file));
        GroupManager *gm = GroupManager::instance();
        // The 20 include the default group: ids 1000 to 1019. Whoever wants to stop at 20 must ask
        // isGroupFull() before addGroup(), as the result of findOrAddGroup() shows in the
        // typed-group check.
        QVERIFY(gm->isGroupFull());
        GroupInfo twentyFirst = named("x");
        QVERIFY(gm->addGroup(twentyFirst));  // the manager refuses only past 20
        GroupInfo twentySecond = named("y");
        QVERIFY(!gm->addGroup(twentySecond));
        QCOMPARE(gm->getGroupList().size(), 21);
    }

    void groupsBeforeSignInAndPerUser() {
        nqd::setUserToken("");
        std::string error;
        nqd::setOwnerAccount("{}", &error);
        // Without a user there is not even the default group.
        QVERIFY(GroupManager::instance()->getGroupList().isEmpty());
        GroupManager::release();
        stack::signIn("U");
        GroupInfo g = named("mine");
        QVERIFY(GroupManager::instance()->addGroup(g));
        // The list belongs to the user the manager was created under, so a new manager is needed
        // to see the folder of the next one.
        GroupManager::release();
        stack::signIn("V");
        QCOMPARE(groupIds(), QList<int>{1000});  // V's folder, not U's
        GroupManager::release();
        stack::signIn("U");
        QCOMPARE(groupIds(), (QList<int>{1000, 1001}));
    }

    void switchingWritesOnce() {
        GroupManager *gm = GroupManager::instance();
        GroupInfo a = named("a"), b = named("b");
        QVERIFY(gm->addGroup(a));
        QVERIFY(gm->addGroup(b));
        DeviceManager *dm = DeviceManager::instance();
        QSignalSpy switched(dm, &DeviceManager::sendSwitchedGroup);
        // Created before the first switch, so that no write can slip past it. The two groups above
        // got the ids 1001 and 1002.
        WriteWatch watch(ConfigManager::instance()->getDeviceDataFile());

        // Switching to the present group counts as success, but no signal goes out.
        QVERIFY(dm->switchGroup("C1", 1000));  // already there
        QCOMPARE(switched.count(), 0);
        QVERIFY(dm->switchGroup("C1", 1001));
        QVERIFY(dm->switchGroup("C2", 1002));
        QVERIFY(dm->switchGroup("R1_2", 1002));  // a channel's own group, never written
        QCOMPARE(switched.count(), 3);
        // The arguments are the device, its new group and its old one. For the channel R1_2 the
        // old group is 0, as it had none of its own until then.
        QCOMPARE(switched.at(0), (QVariantList{"C1", 1001, 1000}));
        QCOMPARE(switched.at(2), (QVariantList{"R1_2", 1002, 0}));
        QTRY_COMPARE_WITH_TIMEOUT(watch.writes(), 1, 3000);
        // The switches fall into one delay and give one write. Waiting on shows that no second
        // write trails behind it.
        QTest::qWait(1200);
        QCOMPARE(watch.writes(), 1);
        // The whole table is written, including R1, which was never moved. The channel R1_2 is
        // missing, as only devices are stored.
        QCOMPARE(stored(), (QMap<QString, int>{{"C1", 1001}, {"C2", 1002}, {"R1", 1000}}));

        // Deleting a group moves its devices to 1000: one signal each with the old group, one write.
        QVERIFY(dm->switchGroup("R1", 1002));
        // This write has to land first; otherwise it would merge with the one caused by
        // deleteGroup() and the count of 3 would not be reached.
        QTRY_COMPARE_WITH_TIMEOUT(watch.writes(), 2, 3000);
        switched.clear();
        QVERIFY(gm->deleteGroup(1002));
        // Only the devices C2 and R1 are announced. The channel R1_2 was put into 1002 as well,
        // but it gives no signal here.
        QCOMPARE(switched.count(), 2);
        QCOMPARE(switched.at(0), (QVariantList{"C2", 1000, 1002}));
        QCOMPARE(switched.at(1), (QVariantList{"R1", 1000, 1002}));
        QTRY_COMPARE_WITH_TIMEOUT(watch.writes(), 3, 3000);
        QTest::qWait(1200);
        QCOMPARE(watch.writes(), 3);
        QCOMPARE(stored(), (QMap<QString, int>{{"C1", 1001}, {"C2", 1000}, {"R1", 1000}}));
        // A group without devices moves nothing and writes nothing.
        switched.clear();
        dm->moveGroupDevices(1005, 1000);
        QCOMPARE(switched.count(), 0);
    }

    void groupsFromTheFileAndPending() {
        GroupInfo a = named("a");
        QVERIFY(GroupManager::instance()->addGroup(a));
        // Written before DeviceManager::instance() is called, since the new manager takes the
        // stored groups from this file.
        FileUtils::write(ConfigManager::instance()->getDeviceDataFile(),
                         JsonUtils::writeDeviceData({{"C1", 5}, {"C2", 1003}, {"R1", 1001}}));
        DeviceManager *dm = DeviceManager::instance();
        // Only 1000 and 1001 exist, so the stored groups 5 and 1003 lead nowhere and both devices
        // fall back to the default group.
        QCOMPARE(dm->getDeviceInfo("C1")->getGroupId(), 1000);
        QCOMPARE(dm->getDeviceInfo("C2")->getGroupId(), 1000);
        QCOMPARE(dm->getDeviceInfo("R1")->getGroupId(), 1001);

        // The answer is false because the device is unknown, yet the wish is kept and applied once
        // C9 appears.
        QVERIFY(!dm->switchGroup("C9", 1001));
        QCOMPARE(dm->pendingGroups(), (QMap<QString, int>{{"C9", 1001}}));
        std::string error;
        nqd::setGroups(R"([{"uiUseFlag":1,"acGroupId":"g1","acOwnerId":"U","struDevList":[
            {"uiUseFlag":1,"acDid":"C1"},{"uiUseFlag":1,"acDid":"C9"}]}])",
                       &error);
        nqd::setCamera("C9", 0, R"({"StreamCount":1})", &error);
        QSignalSpy added(dm, &DeviceManager::sendAddedDevice);
        dm->updateDevice();
        QCOMPARE(added.count(), 1);
        // The signal already carries the pending group, so listeners never see C9 in group 1000
        // first.
        QCOMPARE(added.at(0), (QVariantList{"C9", 1001}));
        QVERIFY(dm->pendingGroups().isEmpty());
        // Written like a switch, so the next start still finds C9 in its group.
        QTRY_COMPARE_WITH_TIMEOUT(stored().value("C9", -1), 1001, 3000);
        // Only after the write has been seen, because a release forgets changes that are not yet
        // saved.
        DeviceManager::release();
        QCOMPARE(DeviceManager::instance()->getDeviceInfo("C9")->getGroupId(), 1001);
    }

    // The group a device added "into the typed group" joins: an existing name is joined, a new one is made once, and
    // with 20 groups the device stays in the default group.
    void typedGroupIsJoinedOrMadeOrDefault() {
        GroupManager *gm = GroupManager::instance();
        QCOMPARE(gm->findGroupId("Lab"), -1);
        // Starts as true, so the check below proves that the call writes false and does not leave
        // the variable as it was.
        bool full = true;
        const int lab = gm->findOrAddGroup("Lab", &full);
        QVERIFY(!full);
        QVERIFY(lab > 1000);
        QCOMPARE(gm->findGroupId("Lab"), lab);
        // The second call finds the group by its name and returns the same id, so the list stays
        // at the default group and Lab.
        QCOMPARE(gm->findOrAddGroup("Lab", &full), lab);
        QCOMPARE(gm->getGroupList().size(), 2);
        QCOMPARE(gm->findGroupId(gm->getGroupInfo(1000).Name), 1000);
        while (!gm->isGroupFull()) QVERIFY(gm->findOrAddGroup(QString("g%1").arg(gm->getGroupList().size())) > 1000);
        // The loop added g2 to g19: each name uses the present size, which grows with every group,
        // so no name repeats. QVERIFY leaves the check on a failure, so the loop cannot run on
        // without end.
        QCOMPARE(gm->getGroupList().size(), 20);
        QCOMPARE(gm->findOrAddGroup("One too many", &full), 1000);
        QVERIFY(full);
        QCOMPARE(gm->getGroupList().size(), 20);
        // A full list stops only new groups. Joining an existing one still works, and the flag
        // goes back to false.
        QCOMPARE(gm->findOrAddGroup("Lab", &full), lab);
        QVERIFY(!full);
    }

    void releaseForgetsPendingAndTheSave() {
        DeviceManager *dm = DeviceManager::instance();
        GroupInfo a = named("a");
        QVERIFY(GroupManager::instance()->addGroup(a));
        QVERIFY(dm->switchGroup("C1", 1001));
        QVERIFY(!dm->switchGroup("C9", 1001));
        DeviceManager::release();
        // Longer than the save delay, so a timer that outlived the manager would have written the
        // file by now.
        QTest::qWait(1300);
        QVERIFY(!QFile::exists(ConfigManager::instance()->getDeviceDataFile()));
        dm = DeviceManager::instance();
        QVERIFY(dm->pendingGroups().isEmpty());
        QVERIFY(dm->switchGroup("C2", 1001));  // the next manager saves again
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ConfigManager::instance()->getDeviceDataFile()), 3000);
        // The switch of C1 was lost with the first manager, so C1 is stored in the default group.
        // Only the switch made under the new manager counts.
        QCOMPARE(stored().value("C1"), 1000);
        QCOMPARE(stored().value("C2"), 1001);
    }
};

ORV_QTEST_MAIN(TestDeviceGroups)
#include "tst_devicegroups.moc"
