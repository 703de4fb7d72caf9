#pragma once

#include <QAtomicInt>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <thread>

#include <WDeviceRecords.h>

#if defined(ORV_HAVE_WSearchDeviceCallback) && defined(ORV_HAVE_win_DeviceEventInfo)
#define ORV_SDK_RECORDS 1
#include <WCallbackRecords.h>
using OrvFoundDevice = WSearchDeviceCallback;
using OrvDeviceEvent = win::DeviceEventInfo;
// The library's records carry no Qt; the program makes them queued-signal payloads.
Q_DECLARE_METATYPE(WSearchDeviceCallback)
Q_DECLARE_METATYPE(win::DeviceEventInfo)
#else
// Until the library's records land the two signals carry a variant, keeping the signal order the windows use.
using OrvFoundDevice = QVariant;
using OrvDeviceEvent = QVariant;
#endif

// The windows' one bridge to the client library for the connection, the account and the devices. Every
// asynchronous result reaches the windows as one of these signals, queued onto the GUI thread.
class SdkManager : public QObject {
    Q_OBJECT
public:
    static SdkManager *instance();

    // Starts the client library: folders, identity, version, network, language, sign-in host, the monitors, the trust
    // file when set, start, then the decoding mode.
    void initSdk();
    static void uninitSdk();
    // Removes the library's documents and work folders (a switch between test and production servers).
    void clearSdkData();
    // Whether the last server status was 4 (signed in).
    bool isLogin();
    static void setNetStatus(bool online);
    static void setHwDecode(bool on);
    // The server-status monitor's work: keeps the status and tells the windows (any thread).
    void handleServerStatus(int status, int code);
    int lastServerStatus() const;
    // Milliseconds on a monotonic clock: now, the last status 2 or 4 (link up), the last status 0 (link lost); -1
    // before any.
    static qint64 monotonicMs();
    qint64 lastLinkUpMs() const;
    qint64 lastLinkLostMs() const;
    // The monitors' work (any thread): each only logs and emits.
    void handleDeviceStatus(const QString &deviceId, int status);
    void handleConfigChange(const QString &deviceId, int mask);
    static void handleLibraryLog(int level, const QString &text);
    // The message type a library log level is written as: 0 debug, 1 info, 2 warning, anything else info.
    static int libraryLogType(int level);

    // Account operations. Results come as signals; a request the library refuses reports -102 with the network
    // failure text, so no page waits for ever.
    void userLogin(const QString &account, const QString &password);
    static void loginByQrcode(const QString &token, const QString &userId);
    // Blocks in a local event loop until the library answers (at most about 5 s), then sendLogout.
    void logout();
    void registerAccount(const QString &account, const QString &password, const QString &verifyCode);
    void resetAccountPwd(const QString &account, const QString &newPassword, const QString &verifyCode);
    void queryRegisterVerifyCode(const QString &account);
    void queryRetVerifyCode(const QString &account);
    void getUserInfo(const QString &account);
    static QString getErrorText(int code);

    // Device operations.
    void addDevice(const QString &deviceId, const QString &name);
    void addDeviceByLicense(const QString &license);
    void removeDevice(const QString &deviceId);
    void shearDeviceToUser(const QString &deviceId, const QString &userId);
    void searchDevice();
    static void awakeLowPowerDevice(const QString &deviceId);
    static void inversionCamera(const QString &deviceId);
    static void setCamIRMode(const QString &deviceId, int mode);

    // Synchronous queries of the library's stores.
    static bool isNvrDevice(const QString &deviceId);
    static bool isCameraDevice(const QString &deviceId);
    static QString getDeviceInfoText(const QString &deviceId);
    static win::DeviceBriefInfo getDeviceBriefInfo(const QString &deviceId);
    static QMap<QString, win::DeviceBriefInfo> getDeviceListAll();
    static QStringList getDeviceIdList();
    QList<win::DeviceBriefInfo> getNvrSubDeviceList(const QString &deviceId);
    bool isSupportPtz(const QString &deviceId);
    static bool isSupportPip(const QString &deviceId);
    static bool getCameraInfoAbility(const QString &deviceId);
    static bool getInnerIotAbility(const QString &deviceId);
    static bool getCamInversionRotateAbility(const QString &deviceId);
    static QString getEventTypeText(int type);
    static QString getDeviceEventTypeText(const QString &deviceId, int type);
    static bool hexToLongLong(const QString &text);

signals:
    void sendUserGroupUpdate();
    void sendLoginFailed(int errCode, QString msg);
    void sendLoginFinished();
    void sendThirdLoginFinished();
    void sendLogout();
    void sendThirdLogout();
    void sendFoundDevice(OrvFoundDevice deviceInfo);
    void sendDeviceStatueChange(QString deviceId, int state);
    void sendDeviceEventNotice(QString deviceId, OrvDeviceEvent eInfo);
    void sendGroupUpdate();
    void sendDeviceConfigChange(QString deviceId);
    void sendDeviceAddResult(int code, QString deviceId);
    void sendDeviceLicenseAddResult(int code, QString deviceId, QString msg);
    void sendDeviceRemoveResult(int code, QString deviceId);
    void sendFindUserInfo(QString userName, QString userId);
    void sendFindUserInfoFailed(int code, QString account);
    void sendShearDeviceResult(int code, QString deviceId, QString userId);
    void sendRegisterVerifyCodeFinish();
    void sendRegisterVerifyCodeFailed(int code, QString msg);
    void sendRetVerifyCodeFinish();
    void sendRetVerifyCodeFailed(int code, QString msg);
    void sendRegisterFinish();
    void sendRegisterFailed(int code, QString msg);
    void sendRetFinish();
    void sendRetFailed(int code, QString msg);
    void sendDevicePtzConfigChange(QString deviceId);

public slots:
    void onUserGroupUpdate();

private:
    SdkManager();
    static void removeSdkFolder(const QString &path);

    void registerMonitors();
    void emitRefused(void (SdkManager::*failed)(int, QString));

    QAtomicInt m_lastServerStatus{0};  // written on library threads, read on the GUI thread
    std::atomic<qint64> m_lastLinkUpMs{-1};
    std::atomic<qint64> m_lastLinkLostMs{-1};
    bool m_groupUpdatePending = false;
    bool m_loggingOut = false;
    // The library's sign-out call, which may keep retrying a lost link longer than the sign-out waits for it.
    std::thread m_logoutCall;
    void finishLogoutCall();
};
