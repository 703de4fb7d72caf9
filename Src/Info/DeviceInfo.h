#pragma once

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include <WCallbackObject.h>
#include <WDeviceRecords.h>

// The windows' picture of one device of the signed-in account, or of one channel of a recorder: a copy of the
// library's record plus what only this program knows (local group, play state, owner, snapshot, the memory-card,
// cloud-package and 4G answers) and, for a recorder, one child object per channel. GUI thread, except the answers
// of its requests, which are moved onto the GUI thread before they touch a field.
class DeviceInfo : public QObject, public WCallbackObject {
    Q_OBJECT
public:
    struct TFCardInfo {
        int storageAbility = 0;
        int totalSize = 0;
        int freeSize = 0;
        int cardStatus = 2;  // 2 until an answer came, 0 usable
    };

    explicit DeviceInfo(const win::DeviceBriefInfo &record, QObject *parent = nullptr);
    ~DeviceInfo() override;

    QString getDeviceId();
    QString getDeviceName();
    win::DeviceBriefInfo getDeviceBriefInfo();
    int getGroupId() const;
    void setGroupId(int groupId);
    QString getParentDeviceId() const;
    void setParentDeviceId(const QString &parentId);
    QString getOwnerUserId() const;
    QString getOwnerName() const;
    void setOwnerName(const QString &name);
    QPixmap getPixmap() const;
    void setPixmap(const QPixmap &pixmap);
    bool getPlayState() const;
    void setPlayState(bool state);
    bool isSubDevice() const;
    bool isOnline();
    bool isDormant() const;
    bool isOwner() const;
    bool isNvr() const;
    bool is4GNetwork() const;
    bool useShortEventClip();

    DeviceInfo *getSubDevice(const QString &channelId) const;
    QStringList getSubDeviceIdList() const;
    QList<DeviceInfo *> getSubDeviceList() const;
    QString getSubDeviceCountText() const;
    QList<DeviceInfo *> searchSubDevice(const QString &text);

    void setDeviceName(const QString &name);
    void setDeviceStatus(int status);
    void updateSubDevices();
    void clearSubDevice();

    // Memory card, packages and refresh.
    bool hasTFCard() const;
    bool hasNoStorage() const;
    bool hasSimInfo() const;
    bool hasDataTraffic() const;
    bool has4GPackage() const;
    bool isDataTrafficLow() const;
    void updateDevice();
    void updateDeviceDetails();
    void requestTFCardInfo();
    void request4GPackage();

    TFCardInfo getTFCardInfo() const;
    // Test seams for the 4G figures and the network type (nothing in the program sets them otherwise).
    void setDataTraffic(qint64 total, qint64 remain);
    void setNetworkType(int type);
    static bool isFollowUpPending();

    // A status as announced: a channel's own scale (1, 2 on-line) becomes the device scale (1 on-line, 2 off-line).
    static int announcedStatus(bool subDevice, int status);

signals:
    void sendDeviceInfoUpdate(QString deviceId);
    void sendDeviceOnlineStateChange(QString deviceId, int online);
    void sendInsertSubDevice(QString deviceId);
    void sendRemoveSubDevice(QString deviceId);

private:
    static bool onlineOf(const win::DeviceBriefInfo &record);

    QString m_parentDeviceId;
    win::DeviceBriefInfo m_record;
    int m_groupId = 0;
    bool m_playState = false;
    bool m_owner = false;
    QString m_ownerName;
    QPixmap m_pixmap;
    TFCardInfo m_tfCard;
    bool m_hasCloudPackage = false;
    bool m_autoPay = false;
    bool m_dayExpired = false;
    bool m_eventExpired = false;
    std::vector<win::DevicePackageNode> m_packages;
    qint64 m_total4G = 0;
    qint64 m_remain4G = 0;
    int m_status4G = 0;
    bool m_platCard = false;
    bool m_buyFlag = false;
    bool m_pendFlag = false;
    std::string m_expireDate;
    mutable QMutex m_mutex;
    int m_networkType = 0;
    QMap<QString, DeviceInfo *> m_subDevices;
    bool m_holdsFollowUp = false;
};
