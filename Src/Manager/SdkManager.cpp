/*
 * Passes the windows' requests on to the client library and turns its answers into signals. A
 * request converts its strings, hands over a callback lambda and returns; the lambda later emits
 * the outcome on the singleton. Where one answer leads to a request of another result type, that
 * request is posted to the singleton's event loop. initSdk() registers the monitors that bring in
 * status, discovery and configuration notices, and the server status and link times are kept in
 * atomics. One thread member runs the sign-out call and is joined before the next sign-in or
 * sign-out and before the library stops.
 */
#include "Manager/SdkManager.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <memory>

#include <WClient.h>
#include <WDevice.h>
#include <WDeviceManager.h>
#include <WUser.h>
#ifdef ORV_HAVE_WPlayer
#include <WPlayer.h>
#endif
#ifdef ORV_HAVE_WPtzOption
#include <WPtzOption.h>
#endif

#include "Manager/ConfigManager.h"
#include "Utils/GuiThread.h"
#include "Utils/LogUtils.h"
#include "Utils/ResUtils.h"

// The object isn't deleted at exit, so a late callback still finds it. The first call also fixes
// the thread it lives on, which is where the posted follow-up requests run.
SdkManager *SdkManager::instance() {
    static SdkManager *manager = new SdkManager;
    return manager;
}

SdkManager::SdkManager() {
    monotonicMs();  // the clock starts with the bridge
#ifdef ORV_SDK_RECORDS
    qRegisterMetaType<WSearchDeviceCallback>("WSearchDeviceCallback");
    qRegisterMetaType<win::DeviceEventInfo>("win::DeviceEventInfo");
    // The signals name the payloads by these aliases; queued delivery looks the type up by that name.
    qRegisterMetaType<WSearchDeviceCallback>("OrvFoundDevice");
    qRegisterMetaType<win::DeviceEventInfo>("OrvDeviceEvent");
#endif
    qRegisterMetaType<int>("EN_NQ_DEVICE_STATUS");
    // Queued because the group monitor may emit this signal on a library thread, while the slot
    // asserts the GUI thread and starts a timer there.
    connect(this, &SdkManager::sendUserGroupUpdate, this, &SdkManager::onUserGroupUpdate, Qt::QueuedConnection);
}

void SdkManager::initSdk() {
    ORV_ASSERT_GUI_THREAD();
    ConfigManager *config = ConfigManager::instance();
    const QString workPath = config->getSdkPath();
    const QString cachePath = config->getSdkDocumentsPath();
    const QString host = config->getServerType() ? config->getTestSignHost() : config->getSignHost();
#ifdef ORV_HAVE_WClient
    WClient().init(workPath.toStdString(), cachePath.toStdString());
    WClient().setAuthInfo(config->getAppKey().toStdString(), config->getAppId().toStdString());
    WClient().setAppVersion("2.3.5.4");
    WClient().setNetStatus(2);
    WClient().setLocalLanguage(ResUtils::getLanguage());
    WClient().setLocalSignAddr(host.toStdString());
    // Registered before start(), so the first status change already has a handler.
    registerMonitors();
    // Tests and the demo trust their own CA; users keep the system bundle.
    const QString caFile = config->getCaFile();
    if (!caFile.isEmpty()) WClient().setCaFile(caFile.toStdString());
    WClient().start();
    setHwDecode(config->getPlayMode());
#else
    Q_UNUSED(workPath)
    Q_UNUSED(cachePath)
    qWarning() << "客户端库未就绪, 未启动:" << host;
#endif
}

void SdkManager::uninitSdk() {
    // The sign-out thread may still be inside a library call, so it is joined before stop(); this
    // can block for as long as that call keeps retrying.
    instance()->finishLogoutCall();
#ifdef ORV_HAVE_WClient
    WClient().stop();
#endif
}

void SdkManager::removeSdkFolder(const QString &path) {
    const QString home = QDir::cleanPath(QDir::homePath());
    // cleanPath() drops the trailing slash, so the suffix test below uses the raw path:
    // "/data/app/sdk/" passes and becomes "/data/app/sdk", while "/data/app/sdk" and "sdk/" are
    // refused.
    const QString clean = QDir::cleanPath(path);
    // Only the library's own folders: an absolute path ending in "/sdk/", never the root or the home folder.
    if (!QFileInfo(path).isAbsolute() || !path.endsWith("/sdk/") || clean == "/" || clean == home) {
        qWarning() << "不删除该目录:" << path;
        return;
    }
    // Tested on the cleaned path, as a trailing slash would lead through the link. A link is
    // removed by itself and the folder it points to keeps its contents.
    if (QFileInfo(clean).isSymLink()) {
        QFile::remove(clean);
        return;
    }
    if (QFileInfo::exists(clean)) QDir(clean).removeRecursively();
}

void SdkManager::clearSdkData() {
    ORV_ASSERT_GUI_THREAD();
    removeSdkFolder(ConfigManager::instance()->getSdkDocumentsPath());
    removeSdkFolder(ConfigManager::instance()->getSdkPath());
}

bool SdkManager::isLogin() {
    // Pairs with the storeRelease() in handleServerStatus(), which may run on a library thread.
    // The status starts as 0, so the answer is false until a 4 arrives.
    const int status = m_lastServerStatus.loadAcquire();
    qInfo() << "server status" << status;
    return status == 4;
}

int SdkManager::lastServerStatus() const { return m_lastServerStatus.loadAcquire(); }

void SdkManager::setNetStatus(bool online) {
#ifdef ORV_HAVE_WClient
    WClient().setNetStatus(online ? 2 : 0);
#else
    Q_UNUSED(online)
#endif
}

qint64 SdkManager::monotonicMs() {
    // The lambda runs once, on the first call, and the language makes that initialisation
    // thread-safe. Readings count from that moment, so they compare within one run only.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

qint64 SdkManager::lastLinkUpMs() const { return m_lastLinkUpMs.load(); }
qint64 SdkManager::lastLinkLostMs() const { return m_lastLinkLostMs.load(); }

void SdkManager::handleServerStatus(int status, int code) {
    // Stored before the signals go out, so a slot that asks isLogin() sees the new status.
    // Statuses other than 0, 2 and 4 leave both link times alone. Code 2008 outranks status 4: (4,
    // 0) emits sendThirdLoginFinished, while (4, 2008) also refreshes the link-up time but emits
    // just sendThirdLogout.
    m_lastServerStatus.storeRelease(status);
    if (status == 2 || status == 4) m_lastLinkUpMs.store(monotonicMs());
    if (status == 0) m_lastLinkLostMs.store(monotonicMs());
    qInfo() << "服务状态发生改变" << status << code;
    if (code == 2008)
        emit sendThirdLogout();
    else if (status == 4)
        emit sendThirdLoginFinished();
}

void SdkManager::onUserGroupUpdate() {
    ORV_ASSERT_GUI_THREAD();
    // The first notice opens a window of 1000 ms and later ones inside it are dropped without
    // restarting it: notices at 0, 300 and 900 ms give one sendGroupUpdate at about 1000 ms. A
    // steady stream of notices therefore can't put the refresh off.
    if (m_groupUpdatePending) return;
    m_groupUpdatePending = true;
    QTimer::singleShot(1000, this, [this] {
        qInfo() << "onUserGroupUpdate";
        emit sendGroupUpdate();
        m_groupUpdatePending = false;
    });
}

void SdkManager::registerMonitors() {
    // Monitors have no owner and no time-out: they stay for the life of the process.
    WClient().registerSeverStatusMonitor(WCallbackInterface<WSeverStateCallback>(
        [](WCallback<WSeverStateCallback> cb) { instance()->handleServerStatus(cb.data.status, cb.data.reason); }));
    WDeviceManager().registerDeviceDiscoveryMonitor(WCallbackInterface<WSearchDeviceCallback>(
        [](WCallback<WSearchDeviceCallback> cb) { emit instance()->sendFoundDevice(cb.data); }));
    WDeviceManager().registerDeviceStatusMonitor(WCallbackInterface<WDeviceStatueCallback>(
        [](WCallback<WDeviceStatueCallback> cb) {
            instance()->handleDeviceStatus(QString::fromStdString(cb.data.deviceId), cb.data.status);
        }));
    WDeviceManager().registerDeviceEventNoticeMonitor(WCallbackInterface<WEventNoticeCallback>(
        [](WCallback<WEventNoticeCallback> cb) {
            emit instance()->sendDeviceEventNotice(QString::fromStdString(cb.data.deviceId), cb.data.event);
        }));
    WDeviceManager().registerGroupUpdateMonitor(
        WCallbackInterface<int>([](WCallback<int>) { emit instance()->sendUserGroupUpdate(); }));
    WDeviceManager().registerDeviceConfigChangeMonitor(WCallbackInterface<WDeviceConfigChangeCallback>(
        [](WCallback<WDeviceConfigChangeCallback> cb) {
            instance()->handleConfigChange(QString::fromStdString(cb.data.deviceId), cb.data.confType);
        }));
    WClient().registerLogMonitor(
        [](int level, const std::string &text) { handleLibraryLog(level, QString::fromStdString(text)); });
}

void SdkManager::handleDeviceStatus(const QString &deviceId, int status) {
    qInfo() << "设备状态更新" << deviceId << status;
    emit sendDeviceStatueChange(deviceId, status);
}

void SdkManager::handleConfigChange(const QString &deviceId, int mask) {
    qInfo() << "设备配置更新" << deviceId << QStringLiteral("0x%1").arg(uint(mask), 0, 16);
    // Bit 0x4 adds the PTZ signal ahead of the general one, which goes out for every mask: 0x6
    // emits both, 0x2 just sendDeviceConfigChange.
    if (mask & 0x4) emit sendDevicePtzConfigChange(deviceId);
    emit sendDeviceConfigChange(deviceId);
}

int SdkManager::libraryLogType(int level) {
    switch (level) {
    case 0: return QtDebugMsg;
    case 2: return QtWarningMsg;
    default: return QtInfoMsg;
    }
}

void SdkManager::handleLibraryLog(int level, const QString &text) { LogUtils::writeLibraryLine(libraryLogType(level), text); }

void SdkManager::setHwDecode(bool on) {
#ifdef ORV_HAVE_WPlayer
    if (on)
        WPlayer::openHwDecode();
    else
        WPlayer::closeHwDecode();
#else
    qInfo() << "硬件解码" << on;
#endif
}

// ---- account operations ----

QString SdkManager::getErrorText(int code) {
    switch (code) {
    case 2001: return tr("validate_text_account_registered");
    case 2015:
    case 2027: return tr("validate_text_account_format_error");
    case 2016: return tr("validate_text_account_bound");
    case 2207: return tr("toast_verification_code_wrong");
    default: return QString();
    }
}

void SdkManager::emitRefused(void (SdkManager::*failed)(int, QString)) {
    // Posted, so a page connected after the call still sees it, as it would see an answer.
    QMetaObject::invokeMethod(
        this, [this, failed] { emit(this->*failed)(-102, tr("toast_network_failed")); }, Qt::QueuedConnection);
}

namespace {
// The result function of a simple account request: one log line and one signal either way. The texts hold only the
// account, never a password or a code.
WCallbackInterface<int> accountResult(const QString &account, const char *okText, const char *failText,
                                      void (SdkManager::*finished)(), void (SdkManager::*failed)(int, QString)) {
    // Everything is captured by value because the answer may come after the caller has returned:
    // the account is copied, and the texts are string literals that live as long as the program.
    return WCallbackInterface<int>([=](WCallback<int> cb) {
        SdkManager *m = SdkManager::instance();
        if (cb.code == 0) {
            qInfo().noquote() << okText << account;
            emit(m->*finished)();
        } else {
            qWarning().noquote() << failText << account << cb.code;
            emit(m->*failed)(cb.code, SdkManager::getErrorText(cb.code));
        }
    });
}
}  // namespace

void SdkManager::finishLogoutCall() {
    // join() waits until the library call returns, with no time limit. A thread not yet started or
    // already joined isn't joinable, so repeated calls do nothing.
    if (m_logoutCall.joinable()) m_logoutCall.join();
}

void SdkManager::userLogin(const QString &account, const QString &password) {
    qInfo() << "登录账号" << account;
    // A sign-out still being retried would end the new session once the link is back.
    finishLogoutCall();
    if (!WUser().loginAccount(account.toStdString(), password.toStdString(),
                              accountResult(account, "登录成功:", "登录失败:", &SdkManager::sendLoginFinished,
                                            &SdkManager::sendLoginFailed)))
        emitRefused(&SdkManager::sendLoginFailed);
}

void SdkManager::loginByQrcode(const QString &token, const QString &userId) {
    instance()->finishLogoutCall();
    WUser().setUserLoginInfByQrcode(token.toStdString(), userId.toStdString());
}

void SdkManager::logout() {
    ORV_ASSERT_GUI_THREAD();
    if (m_loggingOut) return;  // the running sign-out will emit sendLogout
    m_loggingOut = true;
    qInfo() << "退出登录";
    QEventLoop loop;
    {
        // Declared after the loop, so it goes first: destroying it cancels a late answer before the loop is gone.
        WCallbackObject owner;
        QEventLoop *target = &loop;
        // The answer code is logged and nothing more: success, an error and the 5000 ms time-out
        // all end the loop the same way, so the sign-out completes locally in each case.
        const WCallbackInterface<int> cb(5000, &owner, [target](WCallback<int> answer) {
            qInfo() << "退出登录结果" << answer.code;
            QMetaObject::invokeMethod(target, "quit", Qt::QueuedConnection);
        });
        // With the link down the library keeps retrying the request for seconds inside the call: it runs on a
        // thread of its own so that the sign-out still ends with the answer or the time-out. The quit is queued,
        // so an answer that comes before the loop runs still ends it.
        finishLogoutCall();
        // Assigning to a std::thread that is still joinable would terminate the program, hence the
        // join just before. The lambda holds its own copy of cb, as the thread can outlast this
        // scope; joining it here would bring the wait for the retries back.
        m_logoutCall = std::thread([cb] { WUser().logout(cb); });
        loop.exec(QEventLoop::AllEvents);
    }
    qInfo() << "退出登录完成";
    // Cleared before the signal, so a slot of sendLogout that signs out again isn't turned away.
    m_loggingOut = false;
    emit sendLogout();
}

void SdkManager::registerAccount(const QString &account, const QString &password, const QString &verifyCode) {
    qInfo() << "注册账号" << account;
    if (!WUser().registerAccount(account.toStdString(), password.toStdString(), verifyCode.toStdString(),
                                 accountResult(account, "账号注册成功:", "账号注册失败:", &SdkManager::sendRegisterFinish,
                                               &SdkManager::sendRegisterFailed)))
        emitRefused(&SdkManager::sendRegisterFailed);
}

void SdkManager::resetAccountPwd(const QString &account, const QString &newPassword, const QString &verifyCode) {
    qInfo() << "重置密码" << account;
    if (!WUser().resetPassword(account.toStdString(), newPassword.toStdString(), verifyCode.toStdString(),
                               accountResult(account, "账号密码重置成功:", "账号密码重置失败:", &SdkManager::sendRetFinish,
                                             &SdkManager::sendRetFailed)))
        emitRefused(&SdkManager::sendRetFailed);
}

void SdkManager::queryRegisterVerifyCode(const QString &account) {
    qInfo() << "获取注册验证码" << account;
    // The 0 asks for a registration code; queryRetVerifyCode() passes 1 for a password reset.
    if (!WUser().requestVerifyCode(account.toStdString(), 0,
                                   accountResult(account, "请求账号注册验证码成功:", "请求账号注册验证码失败:",
                                                 &SdkManager::sendRegisterVerifyCodeFinish,
                                                 &SdkManager::sendRegisterVerifyCodeFailed)))
        emitRefused(&SdkManager::sendRegisterVerifyCodeFailed);
}

void SdkManager::queryRetVerifyCode(const QString &account) {
    qInfo() << "获取重置密码验证码" << account;
    if (!WUser().requestVerifyCode(account.toStdString(), 1,
                                   accountResult(account, "请求账号注册验证码成功:", "请求账号注册验证码失败:",
                                                 &SdkManager::sendRetVerifyCodeFinish,
                                                 &SdkManager::sendRetVerifyCodeFailed)))
        emitRefused(&SdkManager::sendRetVerifyCodeFailed);
}

void SdkManager::getUserInfo(const QString &account) {
    // Two requests in a row: the account gives a user id, and the id gives the card with the
    // nickname. Either answer can end in sendFindUserInfoFailed, which carries the account so that
    // a page can match it to its query.
    const bool sent = WUser().getUserIdByAccount(account.toStdString(), WCallbackInterface<std::string>(
        [account](WCallback<std::string> cb) {
            SdkManager *m = instance();
            const QString userId = QString::fromStdString(cb.data);
            // Code 0 with an empty id also counts as not found, so the failure signal can carry 0;
            // receivers have to go by the signal, not by the code.
            if (cb.code != 0 || userId.isEmpty()) {
                qWarning() << "获取账户ID失败：" << account << cb.code;
                emit m->sendFindUserInfoFailed(cb.code, account);
                return;
            }
            qInfo() << "获取账户ID成功：" << account << userId;
            // A request of another result type is made off this delivery (the library's lock order).
            QMetaObject::invokeMethod(m, [account, userId] {
                WUser().getUserInfo(userId.toStdString(), WCallbackInterface<win::UserVcardInfo>(
                    [account, userId](WCallback<win::UserVcardInfo> card) {
                        SdkManager *m = instance();
                        if (card.code != 0) {
                            qWarning() << "获取账户信息失败：" << userId << card.code;
                            emit m->sendFindUserInfoFailed(card.code, account);
                            return;
                        }
                        const QString nickname = QString::fromStdString(card.data.nickname);
                        qInfo() << "获取账户信息成功：" << userId << nickname;
                        emit m->sendFindUserInfo(nickname.isEmpty() ? account : nickname, userId);
                    }));
            }, Qt::QueuedConnection);
        }));
    // Emitted before the function returns, unlike emitRefused(), so a receiver must be connected
    // before the call.
    if (!sent) emit sendFindUserInfoFailed(-1, account);
}

// ---- device operations ----

void SdkManager::addDevice(const QString &deviceId, const QString &name) {
    WDeviceManager().addDevice(deviceId.toStdString(), WCallbackInterface<int>([deviceId, name](WCallback<int> cb) {
        // Only a device that is now on the account gets the page's name.
        if (cb.code == 0 && !name.isEmpty()) {
            // The rename goes out as a separate posted request with an empty callback:
            // sendDeviceAddResult below doesn't wait for it and says nothing about whether the
            // name was set.
            const std::string utf8 = name.toUtf8().toStdString();
            const std::string id = deviceId.toStdString();
            QMetaObject::invokeMethod(instance(), [id, utf8] { WDevice(id).setDeviceName(utf8, WCallbackInterface<int>()); },
                                      Qt::QueuedConnection);
        }
        emit instance()->sendDeviceAddResult(cb.code, deviceId);
    }));
}

void SdkManager::addDeviceByLicense(const QString &license) {
    // Finds the device id and owner behind the license, then decides by owner. For a signed-in
    // user u1, owner u1 gives -2 as already listed, owner u2 has the nickname looked up for a -2
    // that names that user, and no owner leads to addDevice(), whose own code is passed on.
    WDeviceManager().getDeviceIdByLicense(license.toStdString(), WCallbackInterface<WDeviceIdCallback>(
        [license](WCallback<WDeviceIdCallback> cb) {
            SdkManager *m = instance();
            const QString deviceId = QString::fromStdString(cb.data.deviceId);
            const QString owner = QString::fromStdString(cb.data.owner);
            // An answer of 0 without a device id is treated as a failure too. With no id to
            // report, the signal carries the license in its device id argument, while the log gets
            // the masked form.
            if (cb.code != 0 || deviceId.isEmpty()) {
                qWarning() << "license获取设备Id失败" << LogUtils::maskLicense(license) << cb.code << deviceId;
                emit m->sendDeviceLicenseAddResult(-1, license, QStringLiteral("未找到设备对应的设备"));
                return;
            }
            // The rest makes requests of other result types: off this delivery, on the GUI thread.
            QMetaObject::invokeMethod(m, [deviceId, owner] {
                SdkManager *m = instance();
                if (owner == QString::fromStdString(WUser().getUserId())) {
                    emit m->sendDeviceLicenseAddResult(-2, deviceId, QStringLiteral("该设备已在列表中"));
                    return;
                }
                if (!owner.isEmpty()) {
                    WUser().getUserInfo(owner.toStdString(), WCallbackInterface<win::UserVcardInfo>(
                        [deviceId, owner](WCallback<win::UserVcardInfo> card) {
                            if (card.code != 0) {
                                qWarning() << "获取账户信息失败：" << owner << card.code;
                                return;
                            }
                            QString name = QString::fromStdString(card.data.nickname);
                            qInfo() << "获取账户信息成功：" << owner << name;
                            if (name.isEmpty()) name = owner;
                            qWarning() << "绑定设备失败-已被其他账户绑定";
                            emit instance()->sendDeviceLicenseAddResult(-2, deviceId, tr("toast_has_bound").arg(name));
                        }));
                    return;
                }
                WDeviceManager().addDevice(deviceId.toStdString(), WCallbackInterface<int>([deviceId](WCallback<int> r) {
                    emit instance()->sendDeviceLicenseAddResult(r.code, deviceId, QString());
                }));
            }, Qt::QueuedConnection);
        }));
}

void SdkManager::removeDevice(const QString &deviceId) {
    WDeviceManager().removeDevice(deviceId.toStdString(), WCallbackInterface<int>([deviceId](WCallback<int> cb) {
        emit instance()->sendDeviceRemoveResult(cb.code, deviceId);
    }));
}

void SdkManager::shearDeviceToUser(const QString &deviceId, const QString &userId) {
    const bool sent = WDeviceManager().shareDeviceToUserId(
        deviceId.toStdString(), userId.toStdString(), WCallbackInterface<int>([deviceId, userId](WCallback<int> cb) {
            qInfo() << "分享设备结果" << deviceId << "-->" << userId << cb.code;
            emit instance()->sendShearDeviceResult(cb.code, deviceId, userId);
        }));
    if (!sent) {
        qWarning() << "分享设备调用失败" << deviceId << "-->" << userId;
        // A refused call reports -1 with both ids empty and before the function returns, whereas
        // an answer carries the ids.
        emit sendShearDeviceResult(-1, QString(), QString());
    }
}

void SdkManager::searchDevice() {
    // Asks twice, 1500 ms apart, which gives a device that missed the first request another
    // chance. Finds come through the discovery monitor as sendFoundDevice, so a receiver has to
    // cope with the same device arriving twice.
    WDeviceManager().searchDevice();
    QTimer::singleShot(1500, this, [] { WDeviceManager().searchDevice(); });
}

void SdkManager::awakeLowPowerDevice(const QString &deviceId) {
    // The empty callback drops the result: this call and the next two functions send a request,
    // and no signal tells how it ended.
    WDevice(deviceId.toStdString()).awakeLowPowerDevice(WCallbackInterface<int>());
}

void SdkManager::inversionCamera(const QString &deviceId) {
    WDevice(deviceId.toStdString()).inversionCamera(WCallbackInterface<int>());
}

void SdkManager::setCamIRMode(const QString &deviceId, int mode) {
    WDevice(deviceId.toStdString()).setCamIRMode(mode, WCallbackInterface<int>());
}

bool SdkManager::isNvrDevice(const QString &deviceId) {
    // The temporary WDevice is gone after this statement while info is still read, so the record
    // has to live in the library's own store. A null pointer reads as not a recorder.
    const stru_NQ_DEVICE_INFO *info = WDevice(deviceId.toStdString()).getDeviceInfo();
    return info != nullptr && info->DevType == 4;
}

bool SdkManager::isCameraDevice(const QString &deviceId) {
    const WDevice device(deviceId.toStdString());
    const stru_CFG_CAMERA_NODE *camera = device.getCameraInfo(0);
    // A first camera with streams is enough. Otherwise the fallback is the same DevType 4 test as
    // in isNvrDevice(), so both functions can be true for one id.
    if (camera != nullptr && camera->StreamCount != 0) return true;
    const stru_NQ_DEVICE_INFO *info = device.getDeviceInfo();
    return info != nullptr && info->DevType == 4;
}

QString SdkManager::getDeviceInfoText(const QString &deviceId) {
    const stru_NQ_DEVICE_INFO *info = WDevice(deviceId.toStdString()).getDeviceInfo();
    if (info == nullptr) return QString();
    // UTF-8 like every other name, and never past the field: a full field has no terminating NUL.
    return QString::fromUtf8(info->DevName, int(strnlen(info->DevName, sizeof info->DevName)));
}

// A device shared into one of the user's groups and also kept in the user's own group is listed once per group:
// every reader takes the same entry, the user's own group's when there is one, else the first group's, so the
// owner and the group of a device don't depend on which call read them.
static bool replacesEntry(const win::DeviceBriefInfo &kept, const win::DeviceBriefInfo &other, const std::string &me) {
    // Nothing replaces an entry the user owns. With owners B, C, me, me in list order, B is kept
    // over C, the first me replaces B, and the second me is ignored.
    return kept.ownerId != me && other.ownerId == me;
}

static QMap<QString, win::DeviceBriefInfo> deviceEntries() {
    QMap<QString, win::DeviceBriefInfo> map;
    const std::string me = WUser().getUserId();
    for (const win::DeviceBriefInfo &entry : WDeviceManager().getDeviceListAll()) {
        const QString id = QString::fromStdString(entry.deviceId);
        auto kept = map.find(id);
        if (kept == map.end())
            map.insert(id, entry);
        else if (replacesEntry(*kept, entry, me))
            *kept = entry;
    }
    return map;
}

win::DeviceBriefInfo SdkManager::getDeviceBriefInfo(const QString &deviceId) {
    const std::string id = deviceId.toStdString();
    const std::string me = WUser().getUserId();
    win::DeviceBriefInfo kept;
    bool found = false;
    for (const win::DeviceBriefInfo &entry : WDeviceManager().getDeviceListAll()) {
        if (entry.deviceId != id) continue;
        // The found flag lets the first match in whoever owns it; replacesEntry() against the
        // blank record would turn a shared one away. An id with no match returns that blank
        // record, with no separate sign of failure.
        if (!found || replacesEntry(kept, entry, me)) kept = entry;
        found = true;
    }
    return kept;
}

QMap<QString, win::DeviceBriefInfo> SdkManager::getDeviceListAll() { return deviceEntries(); }

QStringList SdkManager::getDeviceIdList() {
    QStringList ids;
    // Duplicates stay in: a device listed in two groups appears twice here, in the library's
    // order, while getDeviceListAll() merges it into one entry sorted by id.
    for (const win::DeviceBriefInfo &entry : WDeviceManager().getDeviceListAll()) ids << QString::fromStdString(entry.deviceId);
    return ids;
}

QList<win::DeviceBriefInfo> SdkManager::getNvrSubDeviceList(const QString &deviceId) {
    QList<win::DeviceBriefInfo> list;
    if (!isNvrDevice(deviceId)) return list;
    for (const win::DeviceBriefInfo &entry : WDeviceManager().getNvrSubDeviceList(deviceId.toStdString())) list << entry;
    return list;
}

bool SdkManager::isSupportPtz(const QString &deviceId) {
#ifdef ORV_HAVE_WPtzOption
    return WPtzOption(deviceId.toStdString(), 0).isSupportPtzByDevice() != 0;
#else
    Q_UNUSED(deviceId)
    return false;
#endif
}

bool SdkManager::isSupportPip(const QString &deviceId) {
    const WDevice device(deviceId.toStdString());
    // Exactly one camera is required, so counts of 0 and 2 both give false before any ability is
    // read.
    if (device.getCameraCount() != 1) return false;
    const stru_CFG_CAMERA_NODE *camera = device.getCameraInfo(0);
    return camera != nullptr && camera->HumanRgnAblity != 0;
}

bool SdkManager::getCameraInfoAbility(const QString &deviceId) {
    const stru_CFG_CAMERA_NODE *camera = WDevice(deviceId.toStdString()).getCameraInfo(0);
    // A device with no camera record reads the same as one that lacks the ability, so false can
    // also mean that nothing is known; getInnerIotAbility() answers in the same way.
    return camera != nullptr && camera->IRRedAbility != 0;
}

bool SdkManager::getInnerIotAbility(const QString &deviceId) {
    const stru_NQ_INNERIOT_INFO *iot = WDevice(deviceId.toStdString()).getInnerIotInfo();
    return iot != nullptr && iot->LampAbility != 0;
}

bool SdkManager::getCamInversionRotateAbility(const QString &deviceId) {
    return WDevice(deviceId.toStdString()).getCamInversionRotateAbility();
}

QString SdkManager::getEventTypeText(int type) {
    if (type == 100000) return tr("columns_event_type_motion");
    if (type == 100001) return tr("columns_event_type_human");
    return tr("columns_event_type_unknown");
}

QString SdkManager::getDeviceEventTypeText(const QString &deviceId, int type) {
    // The device's own name for an event wins, and an entry with an empty name is passed over.
    // With type 100001 and just a nameless entry, the loop finds nothing and the text is the
    // general one for a human event.
    for (const win::DeviceEventTypeInfo &entry : WDevice(deviceId.toStdString()).getDeviceEventInfoList())
        if (entry.eventId == type && !entry.name.empty()) return QString::fromStdString(entry.name);
    return getEventTypeText(type);
}

bool SdkManager::hexToLongLong(const QString &text) {
    bool ok = false;
    // The number itself is thrown away; the answer is whether the text fits a signed 64-bit value
    // in base 16. "1F" and "7FFFFFFFFFFFFFFF" pass, while an empty text, "xyz" and
    // "FFFFFFFFFFFFFFFF" fail.
    text.toLongLong(&ok, 16);
    return ok;
}
