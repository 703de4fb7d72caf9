#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <WCallbackObject.h>

class DeviceInfo;

// The windows' device model: one DeviceInfo per device of the signed-in account (recorders holding their channels),
// built from the library's list at first use, kept current from the SDK bridge's signals, and the device side of
// the local groups ("device.data"). GUI thread; the answers of its requests are moved there before they apply.
class DeviceManager : public QObject, public WCallbackObject {
    Q_OBJECT
public:
    static DeviceManager *instance();
    // Deletes the manager (its devices, its pending requests, a scheduled save); the next instance() builds anew.
    static void release();
    // Whether a manager exists now.
    static bool exists();

    DeviceInfo *getDeviceInfo(const QString &deviceId);
    bool isDeviceExist(const QString &deviceId);
    QString getDeviceName(const QString &deviceId);
    QPixmap getDevicePixmap(const QString &deviceId);
    bool isOwnerDevice(const QString &deviceId);
    bool useShortEventClip(const QString &deviceId);
    bool isTFCardAvailable(const QString &deviceId);
    bool isCanPlay(const QString &deviceId);
    QStringList getSubDeviceList(const QString &deviceId);

    QList<DeviceInfo *> getDeviceList() const;
    QList<DeviceInfo *> getAllDeviceInfoList() const;
    QList<DeviceInfo *> getGroupDevices(int gId) const;
    QList<DeviceInfo *> getGroupDeviceInfoList(int gId) const;
    QStringList getGroupDeviceIdList(int gId) const;
    int getGroupDeviceCount(int gId) const;
    QStringList getDeviceListByOwner(bool owner, int gId) const;
    QList<DeviceInfo *> searchDevice(const QString &text, int gId);
    // The device search fields' completion list: the devices in reverse order, each id before its name.
    QStringList getSearchCompletions() const;

    bool addDevice(const QString &deviceId);
    void updateDevice();
    void deleteDevice(const QStringList &deviceIds);
    bool setDeviceName(const QString &deviceId, const QString &name);
    void setDevicePixmap(const QString &deviceId, const QPixmap &pixmap);
    void setDevicePlayState(const QString &deviceId, bool state);
    bool requestAliveImage(const QString &deviceId);
    void requestOwnerName(const QString &deviceId);

    // Local groups.
    bool switchGroup(const QString &deviceId, int gId);
    void switchGroup(const QStringList &deviceIds, int gId);
    void moveGroupDevices(int fromGId, int toGId);
    void saveData();
    QMap<QString, int> pendingGroups() const;

    // Builds the model from the library's list (nothing when nobody is signed in).
    void initData();
    // The snapshot answer's work, on the GUI thread: the bytes decoded as JPEG, stored, announced either way.
    void applyAliveImage(const QString &deviceId, int code, const QByteArray &jpeg);

signals:
    void sendDevicePlayStateChange(QString deviceId, bool state);
    void sendDeviceOnlineStateChange(QString deviceId, int online);
    void sendDeviceDataChange(QString deviceId);
    void sendDevicePixmapChange(QString deviceId);
    void sendAddedDevice(QString deviceId, int gId);
    void sendRemovedDevice(QString deviceId, int gId = -1);
    void sendDeviceNumChange();
    void sendSwitchedGroup(QString deviceId, int newGId, int oldGId = -1);
    void sendGroupRemoveDevice(QString deviceId, int gId);
    void sendGroupAddDevice(QString deviceId, int gId);
    void sendInsertSubDevice(QString deviceId);
    void sendRemoveSubDevice(QString deviceId);

public slots:
    void onDeviceStateChange(QString deviceId, int online);
    void onGroupUpdate();
    void onDeviceConfigChange(QString deviceId);

private:
    DeviceManager();
    ~DeviceManager() override;
    void clearDevices();
    void connectDevice(DeviceInfo *device);
    static QMap<QString, int> readGroupAssignments();
    static int resolveGroup(int gId);
    void scheduleUpdate();
    // Saves the group assignments 1000 ms from now (switches close together are written once).
    void scheduleSave();

    QMap<QString, DeviceInfo *> m_devices;
    QMap<QString, int> m_pendingGroups;
    QMutex m_mutex;
};
