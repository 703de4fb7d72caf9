#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <WCallbackObject.h>
#include <WEventRecords.h>

#include "Info/EventInfo.h"

// The alarm page's model: the cloud events of every device for one chosen day, kept per device, the event-type names
// the devices report, and deletion in the cloud. Answers arrive on library threads and go into the store under its
// lock; everything else runs on the GUI thread. Pointers handed out stay valid until the next clearEventList.
class AlarmEventManager : public QObject, public WCallbackObject {
    Q_OBJECT
public:
    static AlarmEventManager *instance();

    void requestEventList(const QDate &day);
    bool isDataReady() const;
    QList<EventInfo *> getEventList(const QStringList &deviceIds);
    EventInfo *findEventById(const QString &eventId);
    QMap<int, QString> getEventTypeMap() const;
    QString getEventTypeName(int type) const;
    void deleteAlarmEventList(const QStringList &eventIds);
    void deleteAlarmEvent(const QString &deviceId, const QString &day, const std::vector<win::DeviceEventInfo> &events);
    // Cancels every pending request; answers of earlier queries are dropped from now on.
    void clearData();
    void clearEventList();
    void queryEventList(const QString &deviceId, const QDate &day);
    void updateAllEventType();

    // An answer's work (library thread): stored when it is still for the chosen day and no clear came between.
    void storeAnswer(const QString &deviceId, const QDate &day, quint64 generation, int clipSeconds,
                     const QString &strangerText, const std::vector<win::DeviceEventInfo> &records);
    quint64 generation() const;
    // Test hook: runs inside storeAnswer between the day check and the store.
    static void setAnswerHook(std::function<void()> hook);

signals:
    void sendDeleteEventFinished(QString deviceId, QDate date);
    // The platform refused to delete the events of that device and day: they are still there.
    void sendDeleteEventFailed(QString deviceId, QDate date);

private:
    AlarmEventManager();
    ~AlarmEventManager() override;

    QMap<QString, QMap<QString, EventInfo *>> m_store;
    std::vector<std::unique_ptr<EventInfo>> m_made;  // every event since the last clear
    QMap<int, QString> m_typeNames;
    QDate m_day;
    quint64 m_generation = 0;
    mutable QMutex m_storeLock;
    QMutex m_replyLock;
    std::atomic<bool> m_changed{false};
};
