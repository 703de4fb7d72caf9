#pragma once

#include <QAtomicInt>
#include <QObject>
#include <QString>
#include <QVariant>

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

    // Starts the client library: folders, identity, version, network, language, sign-in host, then start.
    void initSdk();
    static void uninitSdk();
    // Removes the library's documents and work folders (a switch between test and production servers).
    void clearSdkData();
    // Whether the last server status was 4 (signed in).
    bool isLogin();
    static void setNetStatus(bool online);
    // The server-status monitor's work: keeps the status and tells the windows (any thread).
    void handleServerStatus(int status, int code);
    int lastServerStatus() const;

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

    QAtomicInt m_lastServerStatus{0};  // written on library threads, read on the GUI thread
    bool m_groupUpdatePending = false;
};
