/*
 * Fetches one day's cloud alarm events, with one query per device or recorder channel, and keeps
 * them by device id for the windows. A request sets the day, empties the store and sends the
 * queries; storeAnswer converts each answer and drops it if the day or generation has moved on.
 * m_made owns the events, while m_store and the callers hold plain pointers to them. Deletion
 * looks ids up in the store and sends them to the library grouped by device and day.
 */
#include "Manager/AlarmEventManager.h"

#include <QDebug>
#include <QMutexLocker>

#include <WDevice.h>
#include <WMediaRender.h>

#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Utils/GuiThread.h"

namespace {
std::function<void()> g_answerHook;
const char *kDayFormat = "yyyy-MM-dd";
}  // namespace

AlarmEventManager *AlarmEventManager::instance() {
    // A static pointer, not a static object, so program exit does not run the destructor.
    static AlarmEventManager *manager = new AlarmEventManager;
    return manager;
}

AlarmEventManager::AlarmEventManager() { EventInfo::registerMetaType(); }

AlarmEventManager::~AlarmEventManager() { removeCallback(); }

void AlarmEventManager::setAnswerHook(std::function<void()> hook) { g_answerHook = std::move(hook); }

quint64 AlarmEventManager::generation() const {
    QMutexLocker lock(&m_storeLock);
    return m_generation;
}

void AlarmEventManager::requestEventList(const QDate &day) {
    ORV_ASSERT_GUI_THREAD();
    {
        // The day changes before the store is cleared: an answer for the old day is then either
        // refused or wiped by the clear. In the reverse order it could land in the emptied store.
        QMutexLocker lock(&m_storeLock);
        m_day = day;
    }
    clearEventList();
    for (DeviceInfo *device : DeviceManager::instance()->getDeviceList()) {
        if (device->isNvr()) {
            for (const QString &channel : device->getSubDeviceIdList()) queryEventList(channel, day);
        } else {
            queryEventList(device->getDeviceId(), day);
        }
    }
    updateAllEventType();
}

void AlarmEventManager::queryEventList(const QString &deviceId, const QDate &day) {
    ORV_ASSERT_GUI_THREAD();
    // Everything the answer needs from the GUI side is read here, not on the library's thread.
    const int clipSeconds = DeviceManager::instance()->useShortEventClip(deviceId) ? 15 : 30;
    const QString stranger = tr("init_text_stranger");
    // Travels with the request, so storeAnswer can tell whether clearData ran in between.
    const quint64 gen = generation();
    WMediaRender render(deviceId.toStdString(), win::PlayStreamCloud);
    render.getEventList(day.toString(kDayFormat).toStdString(),
        WCallbackInterface<std::vector<win::DeviceEventInfo>>(this,
            [this, deviceId, day, gen, clipSeconds, stranger](WCallback<std::vector<win::DeviceEventInfo>> cb) {
                // A failed query leaves the store and the changed flag as they were.
                if (cb.code != 0) return;
                storeAnswer(deviceId, day, gen, clipSeconds, stranger, cb.data);
            }));
}

void AlarmEventManager::storeAnswer(const QString &deviceId, const QDate &day, quint64 gen, int clipSeconds,
                                    const QString &strangerText, const std::vector<win::DeviceEventInfo> &records) {
    {
        // This early check spares the conversion of an outdated answer. The lock is released again
        // so that readers of the store need not wait while records are converted.
        QMutexLocker lock(&m_storeLock);
        if (day != m_day || gen != m_generation) return;
    }
    if (g_answerHook) g_answerHook();
    // Taken before m_storeLock and held to the end, so answers are converted and stored one at a
    // time. Keep this order wherever both locks are needed.
    QMutexLocker reply(&m_replyLock);
    std::vector<std::unique_ptr<EventInfo>> made;
    QMap<QString, EventInfo *> gathered;
    made.reserve(records.size());
    for (const win::DeviceEventInfo &record : records) {
        made.push_back(std::make_unique<EventInfo>(EventInfo::fromRecord(deviceId, record, clipSeconds, strangerText)));
        // Keyed by event id: if an id occurs twice in one answer, the later record is the one
        // found.
        gathered.insert(made.back()->eventId, made.back().get());
    }
    QMutexLocker lock(&m_storeLock);
    // Again: a request for another day, or a clear, may have come while this answer was being converted.
    if (day != m_day || gen != m_generation) return;
    // Replaces the device's whole earlier map; an answer without records leaves an empty one.
    m_store.insert(deviceId, gathered);
    // Moving a unique_ptr does not move its event, so the pointers just stored stay valid. Events
    // of a replaced map also remain here, which keeps pointers already handed out alive until
    // clearEventList.
    for (auto &event : made) m_made.push_back(std::move(event));
    m_changed = true;
}

bool AlarmEventManager::isDataReady() const { return m_changed; }

QList<EventInfo *> AlarmEventManager::getEventList(const QStringList &deviceIds) {
    // Lowered before the store is read: an answer arriving meanwhile raises it again and costs at
    // most one extra refresh. Lowered afterwards, it could hide that answer.
    m_changed = false;
    QList<EventInfo *> list;
    QMutexLocker lock(&m_storeLock);
    for (const QString &id : deviceIds) {
        const auto it = m_store.constFind(id);
        // Devices follow the order asked for, but within a device the events are sorted by event
        // id, not by time.
        if (it != m_store.constEnd()) list << it->values();
    }
    return list;
}

EventInfo *AlarmEventManager::findEventById(const QString &eventId) {
    if (eventId.isEmpty()) return nullptr;
    QMutexLocker lock(&m_storeLock);
    // The store is keyed by device, so an event id alone means searching device by device.
    for (const auto &events : m_store) {
        if (EventInfo *event = events.value(eventId, nullptr)) return event;
    }
    return nullptr;
}

QMap<int, QString> AlarmEventManager::getEventTypeMap() const { return m_typeNames; }
QString AlarmEventManager::getEventTypeName(int type) const { return m_typeNames.value(type); }

void AlarmEventManager::updateAllEventType() {
    ORV_ASSERT_GUI_THREAD();
    m_typeNames.clear();
    for (DeviceInfo *device : DeviceManager::instance()->getDeviceList()) {
        const QString id = device->getDeviceId();
        for (const win::DeviceEventTypeInfo &entry : WDevice(id.toStdString()).getDeviceEventInfoList()) {
            if (!entry.used) continue;
            if (entry.name.empty()) {
                qWarning() << "获取事件类型异常" << entry.eventId << device->getDeviceName() << id;
                continue;
            }
            // When several devices report the same type, the name from the last one read stays.
            m_typeNames.insert(entry.eventId, QString::fromStdString(entry.name));
            qDebug() << "获取事件类型" << entry.eventId << QString::fromStdString(entry.name);
        }
    }
}

void AlarmEventManager::deleteAlarmEventList(const QStringList &eventIds) {
    ORV_ASSERT_GUI_THREAD();
    // The library deletes for one device and one day per call. Events of camera A on 1 May, 2 May
    // and 1 May again thus make two calls, with two records and one. The map sorts its keys, so
    // order remembers which group was met first.
    QList<QPair<QString, QString>> order;
    QMap<QPair<QString, QString>, std::vector<win::DeviceEventInfo>> groups;
    for (const QString &id : eventIds) {
        if (id.isEmpty()) continue;
        win::DeviceEventInfo record;
        QPair<QString, QString> key;
        {
            QMutexLocker lock(&m_storeLock);
            EventInfo *event = nullptr;
            for (const auto &events : m_store)
                if ((event = events.value(id, nullptr))) break;
            // An id that is no longer in the store is skipped.
            if (event == nullptr) continue;
            record.isCloudEvent = true;
            record.eid = id.toStdString();
            record.eventId = event->eventType;
            // Written back in the same layout from which EventInfo parsed it.
            record.createTime = event->startTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
            key = qMakePair(event->deviceId, event->startTime.toString(kDayFormat));
        }
        if (!groups.contains(key)) order << key;
        groups[key].push_back(record);
    }
    // Runs after the store lock is released, so the lock is not held during the library calls.
    for (const auto &key : order) deleteAlarmEvent(key.first, key.second, groups.value(key));
}

void AlarmEventManager::deleteAlarmEvent(const QString &deviceId, const QString &day,
                                         const std::vector<win::DeviceEventInfo> &events) {
    qInfo() << "删除事件" << deviceId << day;
    WMediaRender render(deviceId.toStdString(), win::PlayStreamCloud);
    render.deleteAlarmEvent(day.toStdString(), events, WCallbackInterface<int>(this, [this, deviceId, day](WCallback<int> cb) {
        // Either result is only announced; the stored events stay until a clear or the device's
        // next answer.
        if (cb.code == 0) {
            qInfo() << "事件删除成功" << deviceId << day;
            emit sendDeleteEventFinished(deviceId, QDate::fromString(day, kDayFormat));
        } else {
            qWarning() << "事件删除失败" << deviceId << day;
            emit sendDeleteEventFailed(deviceId, QDate::fromString(day, kDayFormat));
        }
    }));
}

void AlarmEventManager::clearData() {
    ORV_ASSERT_GUI_THREAD();
    // Callbacks go first, then the generation rises, then the store is emptied. An answer still
    // being converted is either stored before the clear and wiped with it, or meets the new
    // generation and is dropped.
    removeCallback();
    {
        QMutexLocker lock(&m_storeLock);
        ++m_generation;
    }
    clearEventList();
}

void AlarmEventManager::clearEventList() {
    QMutexLocker lock(&m_storeLock);
    m_store.clear();
    // Destroys the events themselves, so pointers from getEventList or findEventById must not be
    // used after this. The raised flag tells readers to fetch again.
    m_made.clear();
    m_changed = true;
}
