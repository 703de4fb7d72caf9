// The device model over the SDK double: which devices it takes, look-ups by id, status and refresh rules of the
// device objects, the debounced refresh, search, snapshots, renames and release.
#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

#include "Info/DeviceInfo.h"
#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/SdkManager.h"
#include "double_stack.h"
#include "orvtest.h"

namespace {
// Keeps the order of the list, so the comparisons below check the order as well as the devices.
QStringList ids(const QList<DeviceInfo *> &list) {
    QStringList out;
    for (DeviceInfo *d : list) out << d->getDeviceId();
    return out;
}
// Counts the calls the SDK double has recorded so far. Where only new calls matter, a check takes
// the number before and after and compares the difference.
int countOf(const std::string &function) { return int(nqd::calls(function).size()); }
}  // namespace

// The checks share one small account: the owned camera C1, the camera C2 shared by O2, and the
// recorder R1 with channels R1_1 to R1_4. Each check starts with them in group 1000 and with no
// managers alive.
class TestDeviceManager : public QObject {
    Q_OBJECT
private slots:
    void init() {
        orvtest::clearHome();
        nqd::reset();
        nqd::clearDevices();
        stack::loadBasicAccount();
        GroupManager::release();
        // Released only after the account is loaded, so the next instance() cannot carry over
        // devices from the check before.
        DeviceManager::release();
    }
    void cleanup() {
        DeviceManager::release();
        GroupManager::release();
    }

    void modelOfTheAccount() {
        DeviceManager *dm = DeviceManager::instance();
        QCOMPARE(ids(dm->getDeviceList()), (QStringList{"C1", "C2", "R1"}));  // L1 has no stream: left out
        QCOMPARE(dm->getDeviceName("C1"), QString("Front door"));
        QCOMPARE(dm->getDeviceName("C2"), QString::fromUtf8("前门"));
        QCOMPARE(dm->getSubDeviceList("R1"), (QStringList{"R1_1", "R1_2", "R1_3", "R1_4"}));
        for (DeviceInfo *d : dm->getDeviceList()) d->updateDevice();
        QVERIFY(dm->isOwnerDevice("C1"));
        QVERIFY(dm->isOwnerDevice("R1"));
        QVERIFY(!dm->isOwnerDevice("C2"));
        QVERIFY(dm->isOwnerDevice("R1_2"));  // channels count as owned
        // The two answers count different things. The list of ids replaces the recorder by its
        // channels, giving six, while the count takes R1 as one device, giving three.
        QCOMPARE(dm->getGroupDeviceIdList(1000), (QStringList{"C1", "C2", "R1_1", "R1_2", "R1_3", "R1_4"}));
        QCOMPARE(dm->getGroupDeviceCount(1000), 3);
        QCOMPARE(dm->getGroupDeviceCount(1001), 0);
        QCOMPARE(ids(dm->getAllDeviceInfoList()), (QStringList{"C1", "C2", "R1_1", "R1_2", "R1_3", "R1_4"}));
        // Unlike the id list of a group, this one names the recorder itself and not its channels.
        QCOMPARE(dm->getDeviceListByOwner(true, 1000), (QStringList{"C1", "R1"}));
        QCOMPARE(dm->getDeviceListByOwner(false, 1000), (QStringList{"C2"}));
        // A recorder has no picture of its own to play, only its channels have. A camera stops
        // being playable as soon as it is marked as playing.
        QVERIFY(!dm->isCanPlay("R1"));
        QVERIFY(dm->isCanPlay("C1"));
        dm->setDevicePlayState("C1", true);
        QVERIFY(!dm->isCanPlay("C1"));
        // Building the model and reading from it writes nothing. The file appears only when a
        // group changes.
        QVERIFY(!QFile::exists(ConfigManager::instance()->getDeviceDataFile()));

        // The shared device's owner is named by the owner's card.
        QSignalSpy data(dm, &DeviceManager::sendDeviceDataChange);
        // The answer must carry the id of the request it belongs to, so that id is looked up in
        // the recorded calls. Text arguments are recorded with their quotes, hence the quoted O2.
        const auto cards = nqd::calls("NQ_GetUserVCardInfoFromServer");
        int o2 = -1;
        for (const auto &e : cards)
            if (e.args.at(1) == "\"O2\"") o2 = std::stoi(e.args.at(0));
        QVERIFY(o2 > 0);
        // The blanks around the name are there on purpose: the model is expected to trim them.
        stack::answerCard(o2, " Neighbour ");
        QTRY_COMPARE(dm->getDeviceInfo("C2")->getOwnerName(), QString("Neighbour"));
        QVERIFY(data.count() >= 1);
    }

    // An id may itself contain an underscore, so the part after the last one is a channel number
    // only if the part before it is a device with that channel. "A_B_3" is channel 3 of "A_B",
    // while "X_Y" is a camera and has no "X_Y_1".
    void lookUpsByIdWithUnderscores() {
        std::string error;
        nqd::setGroups(R"([{"uiUseFlag":1,"acGroupId":"g1","acOwnerId":"U","struDevList":[
            {"uiUseFlag":1,"acDid":"ABC"},{"uiUseFlag":1,"acDid":"A_B"},{"uiUseFlag":1,"acDid":"X_Y"}]}])",
                       &error);
        nqd::setDeviceInfo("ABC", R"({"DevType":4})", &error);
        nqd::setDeviceInfo("A_B", R"({"DevType":4})", &error);
        nqd::setCamera("X_Y", 0, R"({"StreamCount":1})", &error);
        nqd::setSubDevices("ABC", R"([{"ChannelNum":2},{"ChannelNum":3}])", &error);
        nqd::setSubDevices("A_B", R"([{"ChannelNum":3}])", &error);
        DeviceManager *dm = DeviceManager::instance();
        const struct {
            const char *id;
            const char *found;
        } cases[] = {{"ABC_2", "ABC_2"}, {"ABC", "ABC"}, {"ABC_9", nullptr}, {"A_B_3", "A_B_3"},
                     {"A_B", "A_B"}, {"X_Y", "X_Y"}, {"X_Y_1", nullptr}, {"_2", nullptr}, {"", nullptr}};
        for (const auto &c : cases) {
            DeviceInfo *d = dm->getDeviceInfo(c.id);
            // A null pointer and an empty string stand for the same result here, so one comparison
            // covers both the ids that must be found and those that must not.
            QCOMPARE(d ? d->getDeviceId() : QString(), c.found ? QString(c.found) : QString());
        }
        // Unnamed channels and devices get the translated defaults.
        QCOMPARE(dm->getDeviceName("ABC_3"), QCoreApplication::translate("DeviceInfo", "text_device_name_smart_x").arg(3));
        QCOMPARE(dm->getDeviceName("X_Y"), QCoreApplication::translate("DeviceInfo", "init_text_new_camera"));
    }

    void announcedStatus() {
        DeviceManager *dm = DeviceManager::instance();
        QSignalSpy spy(dm, &DeviceManager::sendDeviceOnlineStateChange);
        // A camera's status is announced as it came, but a channel's is translated: 2 becomes 1, 0
        // becomes 2 and 7 becomes 0. Code that handles the signal must not take its number for the
        // raw status.
        const struct {
            const char *id;
            int status, announced;
            bool online, dormant;
        } cases[] = {{"C1", 1, 1, true, false}, {"C1", 5, 5, true, false}, {"C1", 3, 3, true, true},
                     {"C1", 0, 0, false, false}, {"R1_1", 2, 1, true, false}, {"R1_1", 1, 1, true, false},
                     {"R1_1", 0, 2, false, false}, {"R1_3", 7, 0, false, false}};
        for (const auto &c : cases) {
            spy.clear();
            // The order of the rows matters, as a signal needs a change from the row before. R1_1
            // goes from 2 to 1 and is announced as 1 both times, so the raw status is compared and
            // not the announced one.
            dm->onDeviceStateChange(c.id, c.status);
            QCOMPARE(spy.count(), 1);
            QCOMPARE(spy.at(0), (QVariantList{c.id, c.announced}));
            QCOMPARE(dm->getDeviceInfo(c.id)->isOnline(), c.online);
            QCOMPARE(dm->getDeviceInfo(c.id)->isDormant(), c.dormant);
        }
        // The same status again: nothing, and no query (no SIM entries: no 4G query either).
        spy.clear();
        const int packages = countOf("NQ_UsrGet4GCardPackages");
        dm->onDeviceStateChange("C1", 0);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(countOf("NQ_UsrGet4GCardPackages"), packages);
        // An id that is not in the model is dropped without a signal.
        dm->onDeviceStateChange("nobody", 1);
        QCOMPARE(spy.count(), 0);
    }

    void followUpIsShared() {
        DeviceManager *dm = DeviceManager::instance();
        const int before = countOf("NQ_UsrGetDevPackages");
        dm->getDeviceInfo("C1")->updateDevice();
        dm->getDeviceInfo("C2")->updateDevice();
        // The pending mark belongs to the class and not to one object. C1 takes it first, so the
        // update of C2 adds no follow-up of its own.
        QVERIFY(DeviceInfo::isFollowUpPending());
        QTRY_VERIFY(!DeviceInfo::isFollowUpPending());
        // Gives a second query time to show up, in case one was queued behind the first.
        QTest::qWait(100);
        QCOMPARE(countOf("NQ_UsrGetDevPackages") - before, 1);
        // The single query is made for the device that took the mark first.
        QCOMPARE(QString::fromStdString(nqd::calls("NQ_UsrGetDevPackages").back().args.at(1)), QString("\"C1\""));
        // An object that holds the follow-up and dies before it runs frees it.
        dm->getDeviceInfo("C2")->updateDevice();
        QVERIFY(DeviceInfo::isFollowUpPending());
        DeviceManager::release();
        // The mark outlives the objects, so it has to be cleared with its holder. Left set, it
        // would tell later devices that a follow-up is still on its way.
        QVERIFY(!DeviceInfo::isFollowUpPending());
    }

    void dataTrafficLow() {
        win::DeviceBriefInfo record;
        record.deviceId = "S1";
        // Built from a bare record without a manager, so only the two setters in the loop change
        // what is judged.
        DeviceInfo d(record);
        // The amount left decides, not just its share of the total: 4000000 is low out of
        // 200000000 and also out of 500000, while 5000000 is not low. A total of -1 is never low
        // in this table, but -7 is treated like any other. A negative remainder counts as low and
        // as having no data.
        const struct {
            int net;
            qint64 total, remain;
            bool low, traffic;
        } cases[] = {{0, 100, 0, false, false},          {8, -1, 0, false, true},
                     {8, 200000000, 4000000, true, true}, {8, 10000000, 5000000, false, true},
                     {8, 10000000, 200000, true, true},   {8, 100, -5, true, false},
                     {8, -7, 4000000, true, true},        {8, 500000, 4000000, true, true}};
        for (const auto &c : cases) {
            d.setNetworkType(c.net);
            d.setDataTraffic(c.total, c.remain);
            QCOMPARE(d.isDataTrafficLow(), c.low);
            QCOMPARE(d.hasDataTraffic(), c.traffic);
        }
        // With nothing known about a card, the answers are "no card" and "no storage".
        QVERIFY(!d.hasTFCard());
        QVERIFY(d.hasNoStorage());
    }

    void recorderLosesAChannel() {
        DeviceManager *dm = DeviceManager::instance();
        std::string error;
        // The recorder's new list leaves out channel 2.
        nqd::setSubDevices("R1", R"([{"ChannelNum":1},{"ChannelNum":3},{"ChannelNum":4}])", &error);
        QStringList order;
        // The lambdas write into the local list "order". This object is declared after it and so
        // is destroyed first, which cuts the connections before the list goes. Signals sent during
        // cleanup() would otherwise write into a dead list.
        QObject context;  // the connections end with this check
        connect(dm, &DeviceManager::sendRemoveSubDevice, &context, [&](const QString &id) { order << "remove " + id; });
        connect(dm, &DeviceManager::sendDeviceDataChange, &context, [&](const QString &id) { order << "update " + id; });
        dm->getDeviceInfo("R1")->updateSubDevices();
        // The removal must come before the update, so that whoever redraws the recorder no longer
        // finds the lost channel. Only the first two entries are compared; further updates may
        // follow.
        QCOMPARE(order.mid(0, 2), (QStringList{"remove R1_2", "update R1"}));
        QVERIFY(!dm->getDeviceInfo("R1_2"));
        QCOMPARE(dm->getDeviceInfo("R1")->getSubDeviceCountText(), QString("3"));
    }

    // What the recorder reports later about a channel already listed (its name, its state) reaches that channel.
    void recorderRenamesAChannel() {
        DeviceManager *dm = DeviceManager::instance();
        std::string error;
        nqd::setSubDevices("R1", R"([{"ChannelNum":1},{"ChannelNum":3},{"ChannelNum":4}])", &error);
        dm->getDeviceInfo("R1")->updateSubDevices();
        QVERIFY(dm->getDeviceInfo("R1_3"));
        // The next report gives the opposite state, so a change is certain whatever the account
        // started with.
        const bool wasOnline = dm->getDeviceInfo("R1_3")->isOnline();
        QSignalSpy online(dm, &DeviceManager::sendDeviceOnlineStateChange);
        nqd::setSubDevices("R1", QString(R"([{"ChannelNum":1},{"ChannelNum":3,"DevName":"Gate","State":%1},
            {"ChannelNum":4}])").arg(wasOnline ? 0 : 1).toStdString(), &error);
        dm->getDeviceInfo("R1")->updateSubDevices();
        QCOMPARE(dm->getDeviceName("R1_3"), QString("Gate"));
        QCOMPARE(dm->getDeviceInfo("R1_3")->isOnline(), !wasOnline);
        // One signal for the one channel whose state changed, although the whole list was read
        // again.
        QCOMPARE(online.count(), 1);
        QCOMPARE(online.first().at(0).toString(), QString("R1_3"));
        // The same list again changes nothing.
        dm->getDeviceInfo("R1")->updateSubDevices();
        QCOMPARE(online.count(), 1);
        QCOMPARE(dm->getDeviceName("R1_3"), QString("Gate"));
    }

    // The recorder sends a channel's name with the rest of its record and then reports the channel again, its state
    // unchanged: that report alone brings the name.
    void channelReportBringsItsName() {
        DeviceManager *dm = DeviceManager::instance();
        std::string error;
        // State 1 is set before anything is measured, so the report below repeats a known state
        // and cannot count as a change.
        nqd::setSubDevices("R1", R"([{"ChannelNum":1,"State":1},{"ChannelNum":3,"State":1}])", &error);
        dm->getDeviceInfo("R1")->updateSubDevices();
        QCOMPARE(dm->getDeviceName("R1_3"), QCoreApplication::translate("DeviceInfo", "text_device_name_smart_x").arg(3));
        QSignalSpy online(dm, &DeviceManager::sendDeviceOnlineStateChange);
        nqd::setSubDevices("R1", R"([{"ChannelNum":1,"State":1},{"ChannelNum":3,"DevName":"Gate","State":1}])",
                           &error);
        // The double now holds the name, but updateSubDevices() is not called again. The state
        // report itself has to fetch it, so an unchanged state must not end the handling too
        // early.
        dm->onDeviceStateChange("R1_3", 1);
        QCOMPARE(dm->getDeviceName("R1_3"), QString("Gate"));
        QCOMPARE(online.count(), 0);
    }

    void groupUpdatesGiveOneRefresh() {
        DeviceManager *dm = DeviceManager::instance();
        QSignalSpy num(dm, &DeviceManager::sendDeviceNumChange);
        QSignalSpy added(dm, &DeviceManager::sendAddedDevice);
        QSignalSpy removed(dm, &DeviceManager::sendRemovedDevice);
        std::string error;
        nqd::setGroups(R"([{"uiUseFlag":1,"acGroupId":"g1","acOwnerId":"U","struDevList":[
            {"uiUseFlag":1,"acDid":"C1"},{"uiUseFlag":1,"acDid":"R1"},{"uiUseFlag":1,"acDid":"C3"}]}])",
                       &error);
        nqd::setCamera("C3", 0, R"({"StreamCount":1})", &error);
        // The three updates come 100 ms apart, sooner than the refresh they ask for, so they merge
        // into one.
        for (int i = 0; i < 3; ++i) {
            dm->onGroupUpdate();
            QTest::qWait(100);
        }
        QTRY_COMPARE(num.count(), 1);
        // Waits on, so that a second refresh queued by one of the later updates would be caught.
        QTest::qWait(600);
        QCOMPARE(num.count(), 1);
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.at(0), (QVariantList{"C3", 1000}));
        QCOMPARE(removed.count(), 1);
        // C2 is missing from the new list. A removed device is announced with group -1, as it
        // belongs to none any more.
        QCOMPARE(removed.at(0), (QVariantList{"C2", -1}));
        QVERIFY(!dm->addDevice("C3"));  // already there: false, nothing emitted
        QCOMPARE(added.count(), 1);
    }

    // A device of the account whose camera item arrives after the list was read joins the model then, once, and the
    // device count changes with it.
    void cameraItemArrivingLate() {
        DeviceManager *dm = DeviceManager::instance();
        std::string error;
        nqd::setGroups(R"([{"uiUseFlag":1,"acGroupId":"g1","acOwnerId":"U","struDevList":[
            {"uiUseFlag":1,"acDid":"C1"},{"uiUseFlag":1,"acDid":"R1"},{"uiUseFlag":1,"acDid":"C4"}]}])",
                       &error);
        // The group list names C4, but without a camera item there is nothing to build a device
        // from, so it is refused for now.
        QVERIFY(!dm->addDevice("C4"));
        QSignalSpy added(dm, &DeviceManager::sendAddedDevice);
        // The lists counting the account's cameras follow it.
        QSignalSpy num(dm, &DeviceManager::sendDeviceNumChange);
        dm->onDeviceConfigChange("C4");  // still no camera item
        dm->onDeviceConfigChange("X9");  // not of the account
        QCOMPARE(added.count(), 0);
        QCOMPARE(num.count(), 0);
        nqd::setCamera("C4", 0, R"({"StreamCount":1})", &error);
        dm->onDeviceConfigChange("C4");
        // The repeated notice finds the device already in the model, so neither the device nor the
        // count is announced twice.
        dm->onDeviceConfigChange("C4");
        QCOMPARE(added.count(), 1);
        QCOMPARE(num.count(), 1);
        QCOMPARE(added.at(0), (QVariantList{"C4", 1000}));
        QVERIFY(dm->getDeviceInfo("C4"));
    }

    void searchListsChannelsBeforeTheirRecorder() {
        DeviceManager *dm = DeviceManager::instance();
        // An empty text matches every device and group 0 means all groups. Unlike
        // getAllDeviceInfoList(), the result includes the recorder, after its channels.
        QCOMPARE(ids(dm->searchDevice("", 0)), (QStringList{"C1", "C2", "R1_1", "R1_2", "R1_3", "R1_4", "R1"}));
        QCOMPARE(ids(dm->searchDevice("Front", 0)), (QStringList{"C1"}));
        QCOMPARE(ids(dm->searchDevice("R1_3", 1000)), (QStringList{"R1_3"}));
        QCOMPARE(ids(dm->searchDevice("front", 0)), QStringList());  // case-sensitive
        QCOMPARE(ids(dm->searchDevice("", 1001)), QStringList());
    }

    void snapshotAnswers() {
        DeviceManager *dm = DeviceManager::instance();
        QSignalSpy spy(dm, &DeviceManager::sendDevicePixmapChange);
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "JPEG"));
        const QByteArray bad("not a picture at all");
        // The good picture comes first on purpose. After the bad bytes the pixmap must be null, so
        // an answer that cannot be decoded clears the old picture, and the signal still goes out.
        for (const QByteArray &bytes : {jpeg, bad}) {
            spy.clear();
            QVERIFY(dm->requestAliveImage("C1"));
            const int id = stack::requestId("NQ_GetLiveStreamImage");
            // The answer must carry the id of the request just made. It is delivered by way of
            // another thread, so the signal is waited for and not expected at once.
            nqd::fireOn("transport", [&] { orvel::handlers::OnPictureAnswer(uint32_t(id), bytes.constData(), bytes.size(), 0); });
            QTRY_COMPARE(spy.count(), 1);
            QCOMPARE(dm->getDevicePixmap("C1").isNull(), bytes == bad);
        }
        // setDevicePixmap ignores a null picture.
        spy.clear();
        dm->setDevicePixmap("C1", QPixmap());
        QCOMPARE(spy.count(), 0);
    }

    void renameAppliedAndReleaseCancels() {
        DeviceManager *dm = DeviceManager::instance();
        // The return value only says that the request went out. The model takes the new name after
        // the SDK has answered with 0.
        QVERIFY(dm->setDeviceName("C1", QString::fromUtf8("后门")));
        int id = stack::requestId("NQ_SetPeerDevName");
        QCOMPARE(QString::fromStdString(nqd::calls("NQ_SetPeerDevName").back().args.at(2)), QString::fromUtf8("\"后门\""));
        stack::answer(id, 0);
        QTRY_COMPARE(dm->getDeviceName("C1"), QString::fromUtf8("后门"));

        QVERIFY(dm->setDeviceName("C1", "Gone"));
        id = stack::requestId("NQ_SetPeerDevName");
        // Leaves two things open at the release: a rename without an answer and a refresh that is
        // still waiting.
        dm->onGroupUpdate();
        DeviceManager::release();
        stack::answer(id, 0);  // reaches nothing
        QTest::qWait(50);
        // The late answer must not create a new manager either, which a careless call of
        // instance() in its handler would do.
        QVERIFY(!DeviceManager::exists());
        // Both flags were cleared: the new manager's group update refreshes.
        QSignalSpy num(DeviceManager::instance(), &DeviceManager::sendDeviceNumChange);
        DeviceManager::instance()->onGroupUpdate();
        QTRY_COMPARE(num.count(), 1);
        // The new manager reads the names from the double again, where C1 is still called "Front
        // door". The first rename changed only the released model, and the second was never
        // applied.
        QCOMPARE(DeviceManager::instance()->getDeviceName("C1"), QString("Front door"));
    }
};

ORV_QTEST_MAIN(TestDeviceManager)
#include "tst_devicemanager.moc"
