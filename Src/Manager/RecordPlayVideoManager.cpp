// The record data manager's state, its workers, the answers flowing in, the refresh and the reset. Its reads are in
// RecordPlayVideoManagerQueries.cpp.
#include "Manager/RecordPlayVideoManager.h"

#include <QDebug>
#include <QTimer>

#include "Info/DeviceInfo.h"
#include "Manager/AlarmEventManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/RecordPlaybackConstants.h"
#include "Manager/RecordSliceRules.h"
#include "Manager/RecordVideoManager.h"
#include "Utils/GuiThread.h"

namespace {
// Owning pointers, null until first use. The workers can exist without the manager, since their
// accessors create them on demand; destroyInstance deletes all three.
RecordVideoManager *g_deviceWorker = nullptr;
RecordVideoManager *g_cloudWorker = nullptr;
RecordPlayVideoManager *g_manager = nullptr;
}  // namespace

RecordPlayVideoManager *RecordPlayVideoManager::instance() {
    ORV_ASSERT_GUI_THREAD();
    // A plain pointer instead of a static local object, so that a call after destroyInstance
    // builds a fresh manager.
    if (g_manager == nullptr) g_manager = new RecordPlayVideoManager;
    return g_manager;
}

void RecordPlayVideoManager::destroyInstance() {
    ORV_ASSERT_GUI_THREAD();
    // The globals are emptied before the first delete, so code reached from a destructor cannot
    // get a half-destroyed object from them. The workers go before the manager, so the receiver of
    // their signals outlives them.
    RecordVideoManager *cloud = g_cloudWorker, *device = g_deviceWorker;
    RecordPlayVideoManager *manager = g_manager;
    g_cloudWorker = nullptr;
    g_deviceWorker = nullptr;
    g_manager = nullptr;
    delete cloud;
    delete device;
    delete manager;
}

RecordVideoManager *RecordPlayVideoManager::deviceRecordWorker() {
    if (g_deviceWorker == nullptr) {
        g_deviceWorker = new RecordVideoManager(win::PlayStreamRecord);
        // g_manager is still null while the manager's constructor runs, because it is assigned
        // only after new returns. A worker made by that constructor is therefore skipped here and
        // connected there, which gives one set of connections in either order of creation.
        if (g_manager) g_manager->connectWorker(g_deviceWorker);
    }
    return g_deviceWorker;
}

RecordVideoManager *RecordPlayVideoManager::cloudWorker() {
    if (g_cloudWorker == nullptr) {
        g_cloudWorker = new RecordVideoManager(win::PlayStreamCloud);
        if (g_manager) g_manager->connectWorker(g_cloudWorker);
    }
    return g_cloudWorker;
}

RecordPlayVideoManager::RecordPlayVideoManager() : m_timer(new QTimer(this)) {
    // Registers the enum under the name used in the signals, which Qt needs to carry it as an
    // argument through a queued connection.
    qRegisterMetaType<win::PlayStreamType>("win::PlayStreamType");
    connect(m_timer, &QTimer::timeout, this, &RecordPlayVideoManager::onTimerOut);
    // Workers made before the manager (through the accessors) are connected here, later ones as they are made.
    connectWorker(deviceRecordWorker());
    connectWorker(cloudWorker());
    connect(AlarmEventManager::instance(), &AlarmEventManager::sendDeleteEventFinished, this,
            &RecordPlayVideoManager::onDeleteEventFinished);
}

RecordPlayVideoManager::~RecordPlayVideoManager() {
    qInfo() << "设置视频自动更新状态" << false;
    m_timer->stop();
    m_recordCalenders.clear();
    m_eventCalenders.clear();
    m_recordVideos.clear();
    m_eventVideos.clear();
}

// To be called once per worker: Qt does not drop duplicate connections here, so a second call
// would run each slot twice per answer.
void RecordPlayVideoManager::connectWorker(RecordVideoManager *worker) {
    // Automatic connections: the workers announce on the GUI thread, so these run at once, in emission order.
    connect(worker, &RecordVideoManager::sendRecordCalenderUpdate, this, &RecordPlayVideoManager::onRecordCalenderUpdate);
    connect(worker, &RecordVideoManager::sendEventCalenderUpdate, this, &RecordPlayVideoManager::onEventCalenderUpdate);
    connect(worker, &RecordVideoManager::sendRecordVideoUpdate, this, &RecordPlayVideoManager::onRecordVideoUpdate);
    connect(worker, &RecordVideoManager::sendEventVideoUpdate, this, &RecordPlayVideoManager::onEventVideoUpdate);
}

bool RecordPlayVideoManager::isVideoAutoUpdating() const { return m_timer->isActive(); }

// The manager's lists are built from the workers' lists, so both levels are emptied together; a
// worker's remaining copy would otherwise refill the manager at the next answer. No update signal
// is emitted here, so a window that should show the emptied state has to read again.
void RecordPlayVideoManager::reset() {
    ORV_ASSERT_GUI_THREAD();
    m_recordVideos.clear();
    m_eventVideos.clear();
    deviceRecordWorker()->clearDays();
    cloudWorker()->clearDays();
}

void RecordPlayVideoManager::setVideoAutoUpdateState(bool on) {
    ORV_ASSERT_GUI_THREAD();
    qInfo() << "设置视频自动更新状态" << on;
    if (on) {
        // The first refresh runs now because the timer fires only after a full interval, 180000 ms
        // or three minutes by default. Switching on while already on refreshes again and restarts
        // the interval.
        refreshVideoData();
        m_timer->start(RecordPlayback::refreshInterval_ms());
    } else {
        m_timer->stop();
    }
}

bool RecordPlayVideoManager::hasStorage(const QString &deviceId) {
    DeviceInfo *device = DeviceManager::instance()->getDeviceInfo(deviceId);
    return device == nullptr || !device->hasNoStorage();
}

void RecordPlayVideoManager::refreshVideoData() {
    ORV_ASSERT_GUI_THREAD();
    // Taken once before the loop, so that all devices are asked for the same day even when
    // midnight passes meanwhile.
    const QDateTime today(QDate::currentDate(), QTime(0, 0));
    for (DeviceInfo *device : DeviceManager::instance()->getDeviceList()) {
        if (device->hasNoStorage()) continue;
        const QString id = device->getDeviceId();
        // Today again, cached or not: new recordings and events of today show at the next answer.
        deviceRecordWorker()->requestRecordList(id, today, RecordVideoManager::Ask::TodayAgain);
        cloudWorker()->requestRecordList(id, today, RecordVideoManager::Ask::TodayAgain);
        cloudWorker()->requestEventList(id, today, RecordVideoManager::Ask::TodayAgain);
    }
}

void RecordPlayVideoManager::updateRecordVideo(const QString &deviceId, const QDateTime &date) {
    ORV_ASSERT_GUI_THREAD();
    // Returns without a request and without a signal, so a caller must not wait for
    // sendRecordVideoUpdate after passing an empty id or a device without storage.
    if (deviceId.isEmpty() || !hasStorage(deviceId)) return;
    deviceRecordWorker()->requestRecordList(deviceId, date);
    cloudWorker()->requestRecordList(deviceId, date);
}

void RecordPlayVideoManager::updateEventVideo(const QString &deviceId, const QDateTime &date) {
    ORV_ASSERT_GUI_THREAD();
    if (deviceId.isEmpty() || !hasStorage(deviceId)) return;
    // Events are asked of the cloud worker alone, and onEventVideoUpdate reads them from there.
    cloudWorker()->requestEventList(deviceId, date);
}

// ---- answers flowing in: whichever worker reported, both are read ----

void RecordPlayVideoManager::onRecordCalenderUpdate(win::PlayStreamType, QString deviceId) {
    ORV_ASSERT_GUI_THREAD();
    const QDate from = RecordPlayback::managerCalendarFrom(), today = QDate::currentDate();
    // The set is rebuilt from both workers at each answer, so the one that answers last does not
    // wipe out the other's days: the 1st and 2nd from the device and the 2nd and 3rd from the
    // cloud give the 1st to the 3rd.
    QSet<QDate> days = deviceRecordWorker()->getRecordCalender(deviceId, from, today);
    days.unite(cloudWorker()->getRecordCalender(deviceId, from, today));
    // Stored even when empty: the entry itself tells getRecordCalender that an answer came, and it
    // stops asking. It has to be in place before the signal, whose receivers read the calendar
    // again.
    m_recordCalenders.insert(deviceId, days);
    emit sendRecordCalenderUpdate(deviceId);
}

void RecordPlayVideoManager::onEventCalenderUpdate(win::PlayStreamType, QString deviceId) {
    ORV_ASSERT_GUI_THREAD();
    const QDate from = RecordPlayback::managerCalendarFrom(), today = QDate::currentDate();
    QSet<QDate> days = deviceRecordWorker()->getEventCalender(deviceId, from, today);
    days.unite(cloudWorker()->getEventCalender(deviceId, from, today));
    // Replaces the device's earlier set; as with recordings, an empty one counts as an answer for
    // getEventCalender.
    m_eventCalenders.insert(deviceId, days);
    emit sendEventCalenderUpdate(deviceId);
}

void RecordPlayVideoManager::onRecordVideoUpdate(win::PlayStreamType, QString deviceId, QDate date) {
    ORV_ASSERT_GUI_THREAD();
    const QList<RecordVideoInfo> device = deviceRecordWorker()->getRecordVideoList(deviceId, date);
    const QList<RecordVideoInfo> cloud = cloudWorker()->getRecordVideoList(deviceId, date);
    // A day's list may be built twice, once per worker's answer, and the later result replaces the
    // earlier. combine cuts the cloud's segments around the device's: with a device recording from
    // 10:00:00 to 10:10:00 and a cloud one from 10:05:00 to 10:20:00, the device's stays whole and
    // the cloud's starts at 10:10:01. It walks both lists from the front and relies on each being
    // ordered by start.
    m_recordVideos.insert(RecordSliceRules::dayKey(deviceId, date), RecordSliceRules::combine(device, cloud));
    emit sendRecordVideoUpdate(deviceId, date);
}

void RecordPlayVideoManager::onEventVideoUpdate(win::PlayStreamType, QString deviceId, QDate date) {
    ORV_ASSERT_GUI_THREAD();
    // An empty list is stored as well, which marks the day as answered, so getEventVideoList does
    // not ask for it again.
    m_eventVideos.insert(RecordSliceRules::dayKey(deviceId, date), cloudWorker()->getEventInfoList(deviceId, date));
    emit sendEventVideoUpdate(deviceId, date);
}

void RecordPlayVideoManager::onTimerOut() { refreshVideoData(); }

// The signal names a device and a day but no event, so the whole day is dropped. Nothing is
// requested here: the day comes back when getEventVideoList next misses it or, if it is today,
// with the next refresh.
void RecordPlayVideoManager::onDeleteEventFinished(QString deviceId, QDate date) {
    ORV_ASSERT_GUI_THREAD();
    // The cloud worker's copy goes too: kept, it would answer the next read with the deleted event and never ask.
    m_eventVideos.remove(RecordSliceRules::dayKey(deviceId, date));
    cloudWorker()->removeEventDay(deviceId, date);
}

QList<RecordVideoInfo> RecordPlayVideoManager::mergeVideoSlices(QList<RecordVideoInfo> list) {
    // Sources are not compared, and a joined segment keeps all fields of its first part except the
    // end: 10:00:00 to 10:04:59 followed by 10:05:00 to 10:10:00 becomes 10:00:00 to 10:10:00 with
    // the first one's playType.
    return RecordSliceRules::merge(std::move(list));
}
