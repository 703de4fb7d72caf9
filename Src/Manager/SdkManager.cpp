#include "Manager/SdkManager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include "Manager/ConfigManager.h"
#include "Utils/GuiThread.h"
#include "Utils/ResUtils.h"

#ifdef ORV_HAVE_WClient
#include <WClient.h>
#endif

SdkManager *SdkManager::instance() {
    static SdkManager *manager = new SdkManager;
    return manager;
}

SdkManager::SdkManager() {
#ifdef ORV_SDK_RECORDS
    qRegisterMetaType<WSearchDeviceCallback>("WSearchDeviceCallback");
    qRegisterMetaType<win::DeviceEventInfo>("win::DeviceEventInfo");
#endif
    qRegisterMetaType<int>("EN_NQ_DEVICE_STATUS");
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
#ifdef ORV_HAVE_WClient_setCaFile
    const QString caFile = config->getCaFile();
    if (!caFile.isEmpty()) WClient().setCaFile(caFile.toStdString());
#endif
    WClient().start();
#else
    Q_UNUSED(workPath)
    Q_UNUSED(cachePath)
    qWarning() << "客户端库未就绪, 未启动:" << host;
#endif
}

void SdkManager::uninitSdk() {
#ifdef ORV_HAVE_WClient
    WClient().stop();
#endif
}

void SdkManager::removeSdkFolder(const QString &path) {
    const QString home = QDir::cleanPath(QDir::homePath());
    const QString clean = QDir::cleanPath(path);
    // Only the library's own folders: an absolute path ending in "/sdk/", never the root or the home folder.
    if (!QFileInfo(path).isAbsolute() || !path.endsWith("/sdk/") || clean == "/" || clean == home) {
        qWarning() << "不删除该目录:" << path;
        return;
    }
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

void SdkManager::handleServerStatus(int status, int code) {
    m_lastServerStatus.storeRelease(status);
    qInfo() << "服务状态发生改变" << status << code;
    if (code == 2008)
        emit sendThirdLogout();
    else if (status == 4)
        emit sendThirdLoginFinished();
}

void SdkManager::onUserGroupUpdate() {
    ORV_ASSERT_GUI_THREAD();
    if (m_groupUpdatePending) return;
    m_groupUpdatePending = true;
    QTimer::singleShot(1000, this, [this] {
        qInfo() << "onUserGroupUpdate";
        emit sendGroupUpdate();
        m_groupUpdatePending = false;
    });
}
