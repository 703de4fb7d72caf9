/*
 * Holds the signed-in account's devices as DeviceInfo objects keyed by device id, and keeps them
 * in step with the cloud library. Signals from SdkManager lead to updateDevice, usually through a
 * short timer that merges bursts, which adds newly listed devices and deletes those no longer
 * listed. Recorders are entries of the map, while their channels are reached through them. Library
 * answers are posted to the manager's thread and look the device up again by id, because it may
 * have been deleted since the request. Group choices live in the devices and are written to a
 * per-user file after a delay.
 */
#include "Manager/DeviceManager.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSet>
#include <QTimer>

#include <WDevice.h>
#include <WMediaRender.h>
#include <WUser.h>

#include "Info/DeviceInfo.h"
#include "Manager/ConfigManager.h"
#include "Manager/GroupManager.h"
#include "Manager/SdkManager.h"
#include "Manager/UserManager.h"
#include "Manager/VideoTourManager.h"
#include "Utils/FileUtils.h"
#include "Utils/GuiThread.h"
#include "Utils/JsonUtils.h"

namespace {
DeviceManager *g_manager = nullptr;
// Process-wide, cleared when their timer runs or the manager goes (the timers die with it).
bool g_updatePending = false;
bool g_savePending = false;
}  // namespace

DeviceManager *DeviceManager::instance() {
    if (g_manager == nullptr) {
        // g_manager is set before initData runs, so a call to instance() made during the loading
        // returns this object instead of starting a second one.
        g_manager = new DeviceManager;
        g_manager->initData();
    }
    return g_manager;
}

void DeviceManager::release() {
    ORV_ASSERT_GUI_THREAD();
    DeviceManager *manager = g_manager;
    g_manager = nullptr;
    delete manager;
    // The timers that would reset these flags died with the manager. Left true, they would make
    // scheduleUpdate and scheduleSave of the next manager return at once without starting a timer.
    g_updatePending = false;
    g_savePending = false;
}

bool DeviceManager::exists() { return g_manager != nullptr; }

DeviceManager::DeviceManager() {
    SdkManager *sdk = SdkManager::instance();
    // These slots assert the GUI thread, so they rely on the signals being delivered there.
    connect(sdk, &SdkManager::sendDeviceStatueChange, this, &DeviceManager::onDeviceStateChange);
    connect(sdk, &SdkManager::sendGroupUpdate, this, &DeviceManager::onGroupUpdate);
    connect(sdk, &SdkManager::sendDeviceConfigChange, this, &DeviceManager::onDeviceConfigChange);
    // The library's list settles a while after sign-in: one refresh then.
    QTimer::singleShot(6000, this, [this] { scheduleUpdate(); });
}

DeviceManager::~DeviceManager() {
    // An answer being delivered now finishes first; none arrives afterwards.
    removeCallback();
    clearDevices();
}

// Merges requests: calls at 0, 100 and 450 ms lead to one updateDevice at 500 ms. Later calls do
// not restart the timer, so a steady stream cannot put the update off.
void DeviceManager::scheduleUpdate() {
    if (g_updatePending) return;
    g_updatePending = true;
    QTimer::singleShot(500, this, [this] {
        updateDevice();
        g_updatePending = false;
    });
}

// Empties the map under the lock and deletes afterwards, so no DeviceInfo destructor runs while
// m_mutex is held. Every pointer handed out earlier is invalid after this.
void DeviceManager::clearDevices() {
    QList<DeviceInfo *> taken;
    {
        QMutexLocker lock(&m_mutex);
        taken = m_devices.values();
        m_devices.clear();
    }
    qDeleteAll(taken);
}

// Passes the device's signals on as the manager's own, so listeners need not follow single
// devices. Call it once per object, or listeners hear everything twice.
void DeviceManager::connectDevice(DeviceInfo *device) {
    connect(device, &DeviceInfo::sendDeviceInfoUpdate, this, &DeviceManager::sendDeviceDataChange);
    connect(device, &DeviceInfo::sendDeviceOnlineStateChange, this, &DeviceManager::sendDeviceOnlineStateChange);
    connect(device, &DeviceInfo::sendInsertSubDevice, this, &DeviceManager::sendInsertSubDevice);
    connect(device, &DeviceInfo::sendRemoveSubDevice, this, &DeviceManager::sendRemoveSubDevice);
}

// Reads the file of whoever is signed in now, since its path depends on the user id.
QMap<QString, int> DeviceManager::readGroupAssignments() {
    return JsonUtils::readDeviceData(FileUtils::read(ConfigManager::instance()->getDeviceDataFile()));
}

// Ids below 1000 and ids of groups that no longer exist become the default group. The 0 used by
// callers for a device without an entry in the file takes this way too.
int DeviceManager::resolveGroup(int gId) {
    GroupManager *groups = GroupManager::instance();
    if (gId < 1000 || !groups->isGroupExist(gId)) return groups->getDefaultGroupId();
    return gId;
}

void DeviceManager::initData() {
    ORV_ASSERT_GUI_THREAD();
    // Without a signed-in user the model is left as it is, not cleared.
    if (UserManager::instance()->getUserId().isEmpty()) return;
    qInfo() << "开始更新设备列表数据";
    const QMap<QString, int> assignments = readGroupAssignments();
    // The whole model is rebuilt with new objects, and no added or removed signals are sent for
    // it; callers have to fetch their lists again.
    clearDevices();
    const QMap<QString, win::DeviceBriefInfo> list = SdkManager::getDeviceListAll();
    qInfo() << "getDeviceList:" << list.size();
    for (auto it = list.cbegin(); it != list.cend(); ++it) {
        if (!SdkManager::isCameraDevice(it.key())) {
            qWarning() << "非相机类设备" << it.key() << assignments;
            continue;
        }
        auto *device = new DeviceInfo(it.value());
        device->setGroupId(resolveGroup(assignments.value(it.key(), 0)));
        connectDevice(device);
        m_devices.insert(it.key(), device);
        // Comes after the insert because requestOwnerName finds the device through the map.
        requestOwnerName(it.key());
    }
    qInfo() << "更新设备列表数据完成";
}

DeviceInfo *DeviceManager::getDeviceInfo(const QString &deviceId) {
    // The whole id first: a device's own id may contain "_". Then a recorder channel, split where the SDK splits
    // it, at the last "_".
    if (DeviceInfo *device = m_devices.value(deviceId, nullptr)) return device;
    // For "a_b_3" the recorder is "a_b", and it is asked for the channel by the full id. An id
    // such as "_3" leaves no recorder name and gives nullptr.
    const int cut = deviceId.lastIndexOf('_');
    if (cut <= 0) return nullptr;
    DeviceInfo *recorder = m_devices.value(deviceId.left(cut), nullptr);
    return recorder ? recorder->getSubDevice(deviceId) : nullptr;
}

bool DeviceManager::isDeviceExist(const QString &deviceId) { return getDeviceInfo(deviceId) != nullptr; }

QString DeviceManager::getDeviceName(const QString &deviceId) {
    DeviceInfo *device = getDeviceInfo(deviceId);
    return device ? device->getDeviceName() : QString();
}

QPixmap DeviceManager::getDevicePixmap(const QString &deviceId) {
    DeviceInfo *device = getDeviceInfo(deviceId);
    return device ? device->getPixmap() : QPixmap();
}

bool DeviceManager::isOwnerDevice(const QString &deviceId) {
    DeviceInfo *device = getDeviceInfo(deviceId);
    return device && device->isOwner();
}

bool DeviceManager::useShortEventClip(const QString &deviceId) {
    DeviceInfo *device = getDeviceInfo(deviceId);
    return device && device->useShortEventClip();
}

// A channel counts as available without a look at its state; a device of its own must be online
// and report a card.
bool DeviceManager::isTFCardAvailable(const QString &deviceId) {
    DeviceInfo *device = getDeviceInfo(deviceId);
    if (device == nullptr) return false;
    if (device->isSubDevice()) return true;
    return device->isOnline() && device->hasTFCard();
}

// A recorder cannot be played itself, only its channels. A device that is already playing or
// belongs to the running tour is refused as well.
bool DeviceManager::isCanPlay(const QString &deviceId) {
    DeviceInfo *device = getDeviceInfo(deviceId);
    if (device == nullptr || device->isNvr() || device->getPlayState()) return false;
    return !VideoTourManager::instance()->isTourDevice(deviceId);
}

QStringList DeviceManager::getSubDeviceList(const QString &deviceId) {
    DeviceInfo *device = getDeviceInfo(deviceId);
    return device ? device->getSubDeviceIdList() : QStringList();
}

// Top-level devices in order of their ids, recorders included as single entries. The pointers
// remain the manager's and go stale when a device is removed.
QList<DeviceInfo *> DeviceManager::getDeviceList() const { return m_devices.values(); }

// Replaces each recorder by its channels, so a recorder without channels adds nothing to the list.
QList<DeviceInfo *> DeviceManager::getAllDeviceInfoList() const {
    QList<DeviceInfo *> list;
    for (DeviceInfo *device : m_devices) {
        if (device->isNvr())
            list << device->getSubDeviceList();
        else
            list << device;
    }
    return list;
}

QList<DeviceInfo *> DeviceManager::getGroupDevices(int gId) const {
    QList<DeviceInfo *> list;
    // The group is tested on the top-level device only; channels belong wherever their recorder
    // does.
    for (DeviceInfo *device : m_devices)
        if (device->getGroupId() == gId) list << device;
    return list;
}

QList<DeviceInfo *> DeviceManager::getGroupDeviceInfoList(int gId) const {
    QList<DeviceInfo *> list;
    for (DeviceInfo *device : getGroupDevices(gId)) {
        if (device->isNvr())
            list << device->getSubDeviceList();
        else
            list << device;
    }
    return list;
}

QStringList DeviceManager::getGroupDeviceIdList(int gId) const {
    QStringList ids;
    for (DeviceInfo *device : getGroupDevices(gId)) {
        if (device->isNvr())
            ids << device->getSubDeviceIdList();
        else
            ids << device->getDeviceId();
    }
    return ids;
}

// Counts a recorder as one: a camera and a recorder with four channels give 2 here, while
// getGroupDeviceInfoList returns five entries.
int DeviceManager::getGroupDeviceCount(int gId) const { return getGroupDevices(gId).size(); }

QStringList DeviceManager::getDeviceListByOwner(bool owner, int gId) const {
    QStringList ids;
    for (DeviceInfo *device : m_devices) {
        const int group = device->getGroupId();
        // Devices in group 0 are listed along with those of gId, whichever group is asked for.
        if ((group == 0 || group == gId) && device->isOwner() == owner) ids << device->getDeviceId();
    }
    return ids;
}

// gId 0 searches all groups. An id must match completely, a name only in part and with the same
// case, so empty text finds every top-level device in the chosen group. Matching channels come
// before their recorder.
QList<DeviceInfo *> DeviceManager::searchDevice(const QString &text, int gId) {
    QList<DeviceInfo *> found;
    for (DeviceInfo *device : m_devices) {
        if (gId != 0 && device->getGroupId() != gId) continue;
        if (device->isNvr()) found << device->searchSubDevice(text);
        if (device->getDeviceId() == text || device->getDeviceName().contains(text)) found << device;
    }
    return found;
}

// Returns true only when the device was newly put into the model; a known id or one that is not a
// camera gives false. Group choices parked by switchGroup win over the saved file.
bool DeviceManager::addDevice(const QString &deviceId) {
    ORV_ASSERT_GUI_THREAD();
    if (m_devices.contains(deviceId)) return false;
    if (!SdkManager::isCameraDevice(deviceId)) {
        qWarning() << "非相机类设备" << deviceId;
        return false;
    }
    const win::DeviceBriefInfo record = SdkManager::getDeviceBriefInfo(deviceId);
    int gId = readGroupAssignments().value(deviceId, 0);
    // A group chosen before the device reached the model is a switch like any other: it is written to the file,
    // or the device falls back to its old group at the next start.
    const bool chosenEarlier = m_pendingGroups.contains(deviceId);
    // take also removes the entry, so an early choice is applied once and cannot override a later
    // switch.
    if (chosenEarlier) gId = m_pendingGroups.take(deviceId);
    gId = resolveGroup(gId);
    auto *device = new DeviceInfo(record);
    device->setGroupId(gId);
    qInfo() << "添加设备" << deviceId << gId;
    connectDevice(device);
    const QString id = device->getDeviceId();
    m_devices.insert(id, device);
    // Sent after the insert, so receivers can already look the device up.
    emit sendAddedDevice(id, gId);
    if (chosenEarlier) scheduleSave();
    requestOwnerName(id);
    return true;
}

void DeviceManager::updateDevice() {
    ORV_ASSERT_GUI_THREAD();
    const QStringList ids = SdkManager::getDeviceIdList();
    qInfo() << "更新账户设备数据" << ids.size() << m_devices.size();
    for (const QString &id : ids)
        if (!m_devices.contains(id)) addDevice(id);
    const QSet<QString> listed(ids.cbegin(), ids.cend());
    // keys() returns a copy, which allows the loop to take entries out of the map.
    for (const QString &id : m_devices.keys()) {
        if (listed.contains(id)) continue;
        // Sent while the device is still in the map, so a directly connected receiver can look it
        // up one last time; the object is deleted right afterwards and its pointer must not be
        // kept.
        emit sendRemovedDevice(id, -1);
        DeviceInfo *device;
        {
            QMutexLocker lock(&m_mutex);
            device = m_devices.take(id);
        }
        delete device;
    }
    // Sent after every run, even when nothing was added or removed.
    emit sendDeviceNumChange();
}

// Only asks the library to remove the devices. The model changes later, when updateDevice finds
// them missing from the library's list.
void DeviceManager::deleteDevice(const QStringList &deviceIds) {
    for (const QString &id : deviceIds) {
        if (getDeviceInfo(id))
            SdkManager::instance()->removeDevice(id);
        else
            qWarning() << "删除设备失败-不存在该设备" << id;
    }
}

// The local name changes only after the cloud has answered with code 0, so a refused rename leaves
// the old name in place.
bool DeviceManager::setDeviceName(const QString &deviceId, const QString &name) {
    return WDevice(deviceId.toStdString())
        .setDeviceName(name.toUtf8().toStdString(),
                       WCallbackInterface<int>(this, [this, deviceId, name](WCallback<int> cb) {
                           if (cb.code != 0) return;
                           QMetaObject::invokeMethod(
                               this,
                               [this, deviceId, name] {
                                   if (DeviceInfo *device = getDeviceInfo(deviceId)) device->setDeviceName(name);
                               },
                               Qt::QueuedConnection);
                       }));
}

void DeviceManager::setDevicePixmap(const QString &deviceId, const QPixmap &pixmap) {
    // A null pixmap is ignored, so the previous picture stays.
    if (pixmap.isNull()) return;
    DeviceInfo *device = getDeviceInfo(deviceId);
    if (device == nullptr) return;
    device->setPixmap(pixmap);
    emit sendDevicePixmapChange(deviceId);
}

void DeviceManager::setDevicePlayState(const QString &deviceId, bool state) {
    DeviceInfo *device = getDeviceInfo(deviceId);
    // Listeners hear about real changes only; setting the same state again sends nothing.
    if (device == nullptr || device->getPlayState() == state) return;
    device->setPlayState(state);
    emit sendDevicePlayStateChange(deviceId, state);
}

bool DeviceManager::requestAliveImage(const QString &deviceId) {
    WMediaRender render(deviceId.toStdString(), win::PlayStreamLive);
    return render.getAliveStreamImage(
        0, static_cast<enum_NQ_PICTURE_TYPE>(4),
        WCallbackInterface<WAliveJpgCallback>(this, [this, deviceId](WCallback<WAliveJpgCallback> cb) {
            // The bytes live only during this call.
            QByteArray jpeg;
            // Any other outcome leaves jpeg empty. With code 0 that later fails to decode and
            // clears the picture; with another code the old picture is kept.
            if (cb.code == 0 && cb.data.jpgData != nullptr && cb.data.jpgLen > 0)
                jpeg = QByteArray(cb.data.jpgData, cb.data.jpgLen);
            const int code = cb.code;
            // The copied bytes travel with the queued call, so the pixmap is built on the GUI
            // thread, where QPixmap belongs.
            QMetaObject::invokeMethod(
                this, [this, deviceId, code, jpeg] { applyAliveImage(deviceId, code, jpeg); }, Qt::QueuedConnection);
        }));
}

void DeviceManager::applyAliveImage(const QString &deviceId, int code, const QByteArray &jpeg) {
    ORV_ASSERT_GUI_THREAD();
    if (code == 0) {
        QPixmap pixmap;
        const bool ok = pixmap.loadFromData(jpeg, "jpeg");
        qInfo() << "解析设备预览图片" << deviceId << jpeg.size() << ok;
        if (DeviceInfo *device = getDeviceInfo(deviceId)) device->setPixmap(ok ? pixmap : QPixmap());
    }
    // Sent for failures too, so a view waiting for the picture learns that the request has ended.
    emit sendDevicePixmapChange(deviceId);
}

// Asks the cloud for the owner's nickname and stores it when the answer arrives. A device without
// an owner id is skipped, and a failed answer leaves the name unchanged.
void DeviceManager::requestOwnerName(const QString &deviceId) {
    DeviceInfo *device = getDeviceInfo(deviceId);
    const QString ownerId = device ? device->getOwnerUserId() : QString();
    if (ownerId.isEmpty()) return;
    WUser().getUserInfo(
        ownerId.toStdString(),
        WCallbackInterface<win::UserVcardInfo>(this, [this, deviceId, ownerId](WCallback<win::UserVcardInfo> cb) {
            if (cb.code != 0) return;
            QString name = QString::fromStdString(cb.data.nickname).trimmed();
            // A blank nickname is replaced by the user id, so the name set is not empty.
            if (name.isEmpty()) name = ownerId;
            QMetaObject::invokeMethod(
                this,
                [this, deviceId, name] {
                    if (DeviceInfo *device = getDeviceInfo(deviceId)) device->setOwnerName(name);
                },
                Qt::QueuedConnection);
        }));
}

void DeviceManager::onDeviceStateChange(QString deviceId, int online) {
    ORV_ASSERT_GUI_THREAD();
    DeviceInfo *device = getDeviceInfo(deviceId);
    if (device == nullptr) return;
    // A channel is reported again, its state unchanged, once the recorder has sent its whole record: its name is
    // only ever read from the recorder's channel list, so it is taken from there now (the reported state holds).
    if (device->isSubDevice()) {
        const QString recorderId = device->getParentDeviceId();
        // The library lists channels by number, so the id is put together again for the
        // comparison: recorder "rec" and channel 3 give "rec_3". Records without a name are passed
        // over, or they would blank the one already shown.
        for (const win::DeviceBriefInfo &record : SdkManager::instance()->getNvrSubDeviceList(recorderId))
            if (QStringLiteral("%1_%2").arg(recorderId).arg(record.channel) == deviceId && !record.deviceName.empty())
                device->setDeviceName(QString::fromStdString(record.deviceName));
    }
    device->setDeviceStatus(online);
    // Checked after the new status is set, so the owner is asked for only when the device is
    // online now.
    if (device->isOnline()) requestOwnerName(deviceId);
}

void DeviceManager::onGroupUpdate() {
    ORV_ASSERT_GUI_THREAD();
    scheduleUpdate();
}

void DeviceManager::onDeviceConfigChange(QString deviceId) {
    ORV_ASSERT_GUI_THREAD();
    DeviceInfo *device = getDeviceInfo(deviceId);
    if (device == nullptr) {
        // A device of the account left out while its camera item had not arrived yet: it is one now, and the lists
        // that count the account's cameras count it too.
        if (SdkManager::getDeviceIdList().contains(deviceId) && addDevice(deviceId)) emit sendDeviceNumChange();
        return;
    }
    device->updateDevice();
    requestOwnerName(deviceId);
}

// ---- local groups ----

bool DeviceManager::switchGroup(const QString &deviceId, int gId) {
    ORV_ASSERT_GUI_THREAD();
    DeviceInfo *device = getDeviceInfo(deviceId);
    if (device == nullptr) {
        qWarning() << "切换分组失败-不存在该设备" << deviceId << gId;
        m_pendingGroups.insert(deviceId, gId);
        return false;
    }
    // The old group is read before it is overwritten, because sendSwitchedGroup reports both.
    const int oldGId = device->getGroupId();
    if (oldGId == gId) {
        qWarning() << "切换分组成功-原组与待切换组一致" << deviceId << gId;
        return true;
    }
    device->setGroupId(gId);
    qInfo() << "切换分组成功" << deviceId << oldGId << "->" << gId;
    emit sendSwitchedGroup(device->getDeviceId(), gId, oldGId);
    scheduleSave();
    return true;
}

// Waits a second and ignores further requests meanwhile, so moving twenty devices at once writes
// the file once.
void DeviceManager::scheduleSave() {
    if (g_savePending) return;
    g_savePending = true;
    QTimer::singleShot(1000, this, [this] {
        saveData();
        g_savePending = false;
    });
}

void DeviceManager::switchGroup(const QStringList &deviceIds, int gId) {
    for (const QString &id : deviceIds) switchGroup(id, gId);
}

void DeviceManager::moveGroupDevices(int fromGId, int toGId) {
    // Ids are collected first, so the loop over m_devices is finished before the switches send
    // their signals.
    QStringList ids;
    for (DeviceInfo *device : m_devices)
        if (device->getGroupId() == fromGId) ids << device->getDeviceId();
    switchGroup(ids, toGId);
}

// Builds the assignments from the top-level devices in the model, not from the old file. A device
// outside the model has no entry in what is written, and channels are not listed because they
// follow their recorder.
void DeviceManager::saveData() {
    ORV_ASSERT_GUI_THREAD();
    QMap<QString, int> assignments;
    for (DeviceInfo *device : m_devices) {
        const QString id = device->getDeviceId();
        qInfo() << "保存设备分组数据" << id << device->getGroupId();
        assignments.insert(id, device->getGroupId());
    }
    FileUtils::write(ConfigManager::instance()->getDeviceDataFile(), JsonUtils::writeDeviceData(assignments));
}

QMap<QString, int> DeviceManager::pendingGroups() const { return m_pendingGroups; }

// Prepending reverses the order: devices A and B give B's id, B's name, A's id, A's name. Channels
// are left out, since getDeviceList holds top-level devices only.
QStringList DeviceManager::getSearchCompletions() const {
    QStringList completions;
    for (DeviceInfo *device : getDeviceList()) {
        completions.prepend(device->getDeviceName());
        completions.prepend(device->getDeviceId());
    }
    return completions;
}
