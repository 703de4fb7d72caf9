/*
 * Keeps what is known about one camera, recorder or recorder channel and tells listeners when it
 * changes. A device fetches its own record through SdkManager, and asks for storage, package and
 * traffic data whose answers are queued to the object's thread. A recorder also owns one
 * DeviceInfo per channel, matched against the SDK's list on each refresh, and passes their signals
 * on as its own. Channels do not fetch their record; their parent pushes it. m_mutex guards the
 * record in the methods that lock it, and signals go out after it is released.
 */
#include "Info/DeviceInfo.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSet>
#include <QTimer>

#include <WDevice.h>
#include <WUser.h>
#ifdef ORV_HAVE_WTFCard
#include <WTFCard.h>
#endif

#include "Manager/SdkManager.h"
#include "Utils/GuiThread.h"
#include "Utils/ResUtils.h"

namespace {
// One follow-up for all objects at a time.
bool g_followUpPending = false;

// Whether the record's group belongs to the signed-in user; known from the first record on, not only after the
// first refresh.
bool ownedBySignedInUser(const win::DeviceBriefInfo &record) {
    // An empty owner id is ruled out first, or it would match an equally empty user id.
    return !record.ownerId.empty() && record.ownerId == WUser().getUserId();
}
}  // namespace

DeviceInfo::DeviceInfo(const win::DeviceBriefInfo &record, QObject *parent) : QObject(parent), m_record(record) {
    m_owner = ownedBySignedInUser(record);
    // Both timers have this object as context, so they lapse if it is deleted first.
    QTimer::singleShot(2000, this, &DeviceInfo::updateDevice);
    QTimer::singleShot(7000, this, &DeviceInfo::updateDeviceDetails);
    ResUtils::addLiveObject(this);
    // The channel test must come first: a channel's parent id is not set until after its
    // constructor, so its id would be incomplete here.
    if (!m_record.isSubDevice && SdkManager::isNvrDevice(getDeviceId())) updateSubDevices();
}

DeviceInfo::~DeviceInfo() {
    // Waits for an answer being delivered now; none reaches this object afterwards.
    removeCallback();
    // The pending timer dies with this object and can't clear the flag itself; left set, it would
    // block follow-ups for all other objects.
    if (m_holdsFollowUp) g_followUpPending = false;
    clearSubDevice();
    ResUtils::removeLiveObject(this);
}

// The same number differs by kind: 2 is online for a channel but not for a device, 3 and 5 the
// other way round.
bool DeviceInfo::onlineOf(const win::DeviceBriefInfo &record) {
    if (record.isSubDevice) return record.status == 1 || record.status == 2;
    return record.status == 1 || record.status == 5 || record.status == 3;
}

// Channel states are translated before they are announced: 0 becomes 2, 1 and 2 become 1, and the
// rest 0. A device's state goes out unchanged.
int DeviceInfo::announcedStatus(bool subDevice, int status) {
    if (!subDevice) return status;
    if (status == 0) return 2;
    if (status == 1 || status == 2) return 1;
    return 0;
}

// A channel's id is its parent's id and its channel number: parent "ABC" with channel 3 gives
// "ABC_3", the key used in m_subDevices. This takes m_mutex itself, so setDeviceName() and
// setDeviceStatus() leave their locked block before calling it; with a non-recursive mutex they
// would deadlock otherwise.
QString DeviceInfo::getDeviceId() {
    QMutexLocker lock(&m_mutex);
    if (m_record.isSubDevice) return QStringLiteral("%1_%2").arg(m_parentDeviceId).arg(m_record.channel);
    return QString::fromStdString(m_record.deviceId);
}

// An empty name is replaced for display only; the record keeps it empty.
QString DeviceInfo::getDeviceName() {
    QMutexLocker lock(&m_mutex);
    if (!m_record.deviceName.empty()) return QString::fromStdString(m_record.deviceName);
    if (m_record.isSubDevice) return tr("text_device_name_smart_x").arg(m_record.channel);
    return tr("init_text_new_camera");
}

win::DeviceBriefInfo DeviceInfo::getDeviceBriefInfo() {
    QMutexLocker lock(&m_mutex);
    return m_record;
}

int DeviceInfo::getGroupId() const { return m_groupId; }
void DeviceInfo::setGroupId(int groupId) { m_groupId = groupId; }
QString DeviceInfo::getParentDeviceId() const { return m_parentDeviceId; }
void DeviceInfo::setParentDeviceId(const QString &parentId) { m_parentDeviceId = parentId; }
QString DeviceInfo::getOwnerUserId() const { return QString::fromStdString(m_record.ownerId); }
QString DeviceInfo::getOwnerName() const { return m_ownerName; }

void DeviceInfo::setOwnerName(const QString &name) {
    if (name == m_ownerName) return;
    m_ownerName = name;
    emit sendDeviceInfoUpdate(getDeviceId());
}

QPixmap DeviceInfo::getPixmap() const { return m_pixmap; }
void DeviceInfo::setPixmap(const QPixmap &pixmap) { m_pixmap = pixmap; }
bool DeviceInfo::getPlayState() const { return m_playState; }
void DeviceInfo::setPlayState(bool state) { m_playState = state; }
bool DeviceInfo::isSubDevice() const { return m_record.isSubDevice; }

bool DeviceInfo::isOnline() {
    QMutexLocker lock(&m_mutex);
    return onlineOf(m_record);
}

// Status 3 also counts as online in onlineOf(), so a dormant device is online as well.
bool DeviceInfo::isDormant() const { return !m_record.isSubDevice && m_record.status == 3; }
// A channel counts as owned whatever its record says; ask the recorder's object for the real
// ownership.
bool DeviceInfo::isOwner() const { return m_record.isSubDevice || m_owner; }

bool DeviceInfo::isNvr() const {
    if (m_record.isSubDevice) return false;
    return SdkManager::isNvrDevice(QString::fromStdString(m_record.deviceId));
}

bool DeviceInfo::is4GNetwork() const { return m_networkType == 8; }

bool DeviceInfo::useShortEventClip() {
    QMutexLocker lock(&m_mutex);
    return m_record.awakeAbility > 0;
}

DeviceInfo *DeviceInfo::getSubDevice(const QString &channelId) const { return m_subDevices.value(channelId, nullptr); }
QStringList DeviceInfo::getSubDeviceIdList() const { return m_subDevices.keys(); }
QList<DeviceInfo *> DeviceInfo::getSubDeviceList() const { return m_subDevices.values(); }

QString DeviceInfo::getSubDeviceCountText() const {
    return m_subDevices.isEmpty() ? QString() : QString::number(m_subDevices.size());
}

// The id must match in full, the name in part and with the same case. An empty text is contained
// in every name, so it returns all channels.
QList<DeviceInfo *> DeviceInfo::searchSubDevice(const QString &text) {
    QList<DeviceInfo *> found;
    for (auto it = m_subDevices.cbegin(); it != m_subDevices.cend(); ++it)
        if (it.key() == text || it.value()->getDeviceName().contains(text)) found << it.value();
    return found;
}

void DeviceInfo::setDeviceName(const QString &name) {
    const std::string utf8 = name.toUtf8().toStdString();
    {
        QMutexLocker lock(&m_mutex);
        if (utf8 == m_record.deviceName) return;
        m_record.deviceName = utf8;
    }
    emit sendDeviceInfoUpdate(getDeviceId());
}

void DeviceInfo::setDeviceStatus(int status) {
    int announced;
    {
        QMutexLocker lock(&m_mutex);
        if (status == m_record.status) return;
        m_record.status = status;
        // Worked out under the lock, from the same status that was just stored.
        announced = announcedStatus(m_record.isSubDevice, status);
    }
    // The record already holds the new status, so this tests the new state, and so does a receiver
    // of the signal below.
    if (isOnline()) {
        requestTFCardInfo();
    } else {
        request4GPackage();
        // With type 0, isDataTrafficLow() answers false until setNetworkType() is called again.
        m_networkType = 0;
    }
    emit sendDeviceOnlineStateChange(getDeviceId(), announced);
}

// Brings the channel objects in line with the SDK's list. With channels 1 and 2 known and 2 and 3
// listed, 2 is updated, 3 is created and 1 is removed.
void DeviceInfo::updateSubDevices() {
    const QString ownId = getDeviceId();
    QSet<QString> seen;
    for (const win::DeviceBriefInfo &record : SdkManager::instance()->getNvrSubDeviceList(ownId)) {
        const QString key = QStringLiteral("%1_%2").arg(ownId).arg(record.channel);
        seen.insert(key);
        if (DeviceInfo *channel = m_subDevices.value(key, nullptr)) {
            // A channel's record is only ever known from this list: what the recorder reported since (its name
            // once it sent it, its state) reaches the channel here, or it would keep the first one for good.
            if (!record.deviceName.empty()) channel->setDeviceName(QString::fromStdString(record.deviceName));
            channel->setDeviceStatus(record.status);
            channel->updateDevice();
            continue;
        }
        win::DeviceBriefInfo copy = record;
        // This must be set before construction, because the constructor and getDeviceId() branch
        // on it.
        copy.isSubDevice = true;
        // No QObject parent is passed, so m_subDevices is the owner: whoever takes a channel out
        // of it must delete it.
        auto *channel = new DeviceInfo(copy);
        // The id is complete only from here on, so this comes before the channel's signals are
        // passed on.
        channel->setParentDeviceId(ownId);
        connect(channel, &DeviceInfo::sendDeviceInfoUpdate, this, &DeviceInfo::sendDeviceInfoUpdate);
        connect(channel, &DeviceInfo::sendDeviceOnlineStateChange, this, &DeviceInfo::sendDeviceOnlineStateChange);
        m_subDevices.insert(key, channel);
        emit sendInsertSubDevice(key);
    }
    // keys() returns a separate list, so entries can be taken from the map inside the loop.
    for (const QString &key : m_subDevices.keys()) {
        if (seen.contains(key)) continue;
        // Announced before the deletion, so a receiver can still look the channel up and let go of
        // it.
        emit sendRemoveSubDevice(key);
        delete m_subDevices.take(key);
    }
    emit sendDeviceInfoUpdate(ownId);
}

// Also run by the destructor, so a recorder that goes away still announces each channel before
// deleting it.
void DeviceInfo::clearSubDevice() {
    for (const QString &key : m_subDevices.keys()) {
        qInfo() << "remove device" << key;
        emit sendRemoveSubDevice(key);
        delete m_subDevices.take(key);
    }
}

bool DeviceInfo::hasTFCard() const { return m_tfCard.storageAbility != 0 && m_tfCard.cardStatus == 0; }

bool DeviceInfo::hasNoStorage() const {
    // A channel has no storage state of its own here, so it never reports storage as missing.
    if (m_record.isSubDevice) return false;
    return !m_hasCloudPackage && !hasTFCard();
}

bool DeviceInfo::hasSimInfo() const {
    return !WDevice(m_record.deviceId).getDeviceSimInfoList().empty();
}

// A total of -1 counts as having traffic whatever remains, and isDataTrafficLow() never calls it
// low.
bool DeviceInfo::hasDataTraffic() const { return m_remain4G > 0 || m_total4G == -1; }
bool DeviceInfo::has4GPackage() const { return m_platCard; }

bool DeviceInfo::isDataTrafficLow() const {
    if (m_networkType != 8) return false;
    if (m_total4G == -1) return false;
    if (m_remain4G < 0) return true;
    if (m_remain4G < 3145728) return true;
    if (m_total4G < 0) return true;
    if (m_total4G < 1048576) return true;
    // A total of 200000000 with 5000000 left gives 0.025 and is low; with 7000000 left it is 0.035
    // and is not. Small, zero and negative totals have returned above, so this never divides by
    // zero.
    return double(m_remain4G) / double(m_total4G) < 0.03;
}

void DeviceInfo::updateDevice() {
    ORV_ASSERT_GUI_THREAD();
    if (!m_record.isSubDevice) {
        const QString ownId = getDeviceId();
        // Fetched before the lock is taken, so other threads reading the record don't wait for the
        // SDK.
        const win::DeviceBriefInfo record = SdkManager::getDeviceBriefInfo(ownId);
        {
            QMutexLocker lock(&m_mutex);
            m_record = record;
        }
        m_owner = ownedBySignedInUser(record);
        emit sendDeviceInfoUpdate(ownId);
    }
    // While one object's follow-up is waiting, calls on others still refresh their records but
    // schedule nothing.
    if (g_followUpPending) return;
    g_followUpPending = true;
    // Marks which object set the shared flag, so that only its destructor clears it.
    m_holdsFollowUp = true;
    QTimer::singleShot(500, this, [this] {
        // Cleared before the details are fetched, because for a recorder that leads to
        // updateDevice() on its channels, which may schedule the next follow-up. That one ends at
        // once, since a channel has no details to fetch.
        g_followUpPending = false;
        m_holdsFollowUp = false;
        updateDeviceDetails();
    });
}

void DeviceInfo::updateDeviceDetails() {
    ORV_ASSERT_GUI_THREAD();
    if (m_record.isSubDevice) return;
    requestTFCardInfo();
    const QString ownId = getDeviceId();
    WUser().getDeviceChargePackage(ownId.toStdString(), 1, ResUtils::getLanguage(),
        WCallbackInterface<WDevicePackagesInfoCallback>(this, [this](WCallback<WDevicePackagesInfoCallback> cb) {
            // A failed answer leaves the previous package values in place.
            if (cb.code != 0) return;
            // The answer may come on another thread; queueing a copy of it means the fields are
            // written on this object's thread.
            QMetaObject::invokeMethod(this, [this, data = cb.data] {
                m_hasCloudPackage = data.hasStatus2Package;
                m_autoPay = data.autoPayStatus;
                m_dayExpired = data.dayExpireFlag;
                m_eventExpired = data.eventExpireFlag;
                m_packages = data.packages;
            }, Qt::QueuedConnection);
        }));
    if (SdkManager::isNvrDevice(ownId)) updateSubDevices();
}

void DeviceInfo::requestTFCardInfo() {
    // An offline device is not asked, and the last known card data stays.
    if (!isOnline()) return;
#ifdef ORV_HAVE_WTFCard
    WTFCard(getDeviceId().toStdString()).getTFCardInfo(
        WCallbackInterface<WTfCardInfoCallback>(this, [this](WCallback<WTfCardInfoCallback> cb) {
            if (cb.code != 0) return;
            QMetaObject::invokeMethod(this, [this, data = cb.data] {
                m_tfCard = TFCardInfo{data.storageAbility, data.totalSize, data.freeSize, data.cardStatus};
            }, Qt::QueuedConnection);
        }));
#endif
}

// setDeviceStatus() calls this when a device goes offline. The answer comes later, so the traffic
// checks use the old numbers until then.
void DeviceInfo::request4GPackage() {
    if (!hasSimInfo()) return;
    WUser().get4GPackage(getDeviceId().toStdString(),
        WCallbackInterface<WUserPackagesInfoCallback>(this, [this](WCallback<WUserPackagesInfoCallback> cb) {
            QMetaObject::invokeMethod(this, [this, data = cb.data] {
                if (!ResUtils::isLiveObject(this)) return;
                m_total4G = data.total;
                m_remain4G = data.remain;
                m_status4G = data.statusNormal;
                m_platCard = data.platCard;
                m_buyFlag = data.buyFlag;
                m_pendFlag = data.pendFlag;
                m_expireDate = data.expireDate;
            }, Qt::QueuedConnection);
        }));
}

DeviceInfo::TFCardInfo DeviceInfo::getTFCardInfo() const { return m_tfCard; }

// Writes the same two fields as the answer in request4GPackage(); whichever comes last stands.
void DeviceInfo::setDataTraffic(qint64 total, qint64 remain) {
    m_total4G = total;
    m_remain4G = remain;
}

void DeviceInfo::setNetworkType(int type) { m_networkType = type; }
bool DeviceInfo::isFollowUpPending() { return g_followUpPending; }
