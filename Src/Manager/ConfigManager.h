#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <QVariant>

// Every setting and folder that outlives a run. Nothing is cached: each getter opens the store, reads one value and
// closes it; each setter writes one value through at once, so a second process sees it when the setter returns.
//   preferences:  <configuration folder>/system/config.ini
//   account ones: the per-user QSettings("Tamsa", "OrvelPro") file (mode 0600)
// GUI thread only.
class ConfigManager : public QObject {
    Q_OBJECT
public:
    static ConfigManager *instance();

    bool getHoverTipsState();
    bool getPlayMode();
    bool getPlayStatus();
    bool getPwdState();
    bool getTipsSoundState();
    int getReviewSplitScreenMode();
    int getSystemLanguage();
    int getVideoFillMode();
    int getVideoTourInterval();
    int getWindowType();
    QString getRecordDownloadPath();
    QString getScreenShotPath();
    QString getTransCodingPath();
    QRect getWindowRect();

    void setHoverTipsState(bool on);
    void setPlayMode(bool on);
    void setPlayStatus(bool on);
    // false also forgets the remembered password.
    void setPwdState(bool on);
    void setTipsSoundState(bool on);
    void setReviewSplitScreenMode(int mode);
    void setSystemLanguage(int language);
    void setVideoFillMode(int mode);
    void setVideoTourInterval(int interval_s);
    void setWindowType(int type);
    void setRecordDownloadPath(const QString &path);
    void setScreenShotPath(const QString &path);
    void setTransCodingPath(const QString &path);
    void setWindowRect(const QRect &rect);

    QVariant getValue(const QString &key, const QVariant &defaultValue = QVariant());
    void setValue(const QString &key, const QVariant &value);
    QVariant getRegistryValue(const QString &key, const QVariant &defaultValue = QVariant());
    void setRegistryValue(const QString &key, const QVariant &value);
    void removeRegistryValue(const QString &key);

    QString getUserAccount();
    void setUserAccount(const QString &account);
    bool getServerType();
    void setServerType(bool test);

    // The remembered password, enciphered under this installation's own key file (system/pwd.key, 0600).
    QString getUserPwd();
    // Refuses any text holding "*" (a mask must never replace the password).
    void setUserPwd(const QString &password);
    QString getMaskedUserPwd();
    QString resolveMaskedPassword(const QString &input);

    // Start with the session: the XDG autostart entry "OrvelPro.desktop" runs this program with " -a".
    bool isAutoStart();
    void setAutoStart(bool on);
    QString getAutoStartFile();
    // The Exec value for a program path, quoted and escaped by the Desktop Entry rules.
    static QString autoStartExec(const QString &programPath);

    QString getAppConfigPath();
    QString getAppDataPath();
    QString getSdkPath();
    QString getSdkDocumentsPath();
    QString getDataPath();
    QString getTempPath();
    // The user's own cache folder (mode 0700), for files that must not sit in the shared temporary folder.
    QString getCachePath();
    QString getDownloadPath();
    QString getDeviceDataFile();
    QString getGroupDataFile();
    QString getPlayWindowDataFile();
    QString getSettingsFile();
    QString getRegistryFile();
    QString getPwdKeyFile();
    QString getDeploymentFile();
    // A user id from the cloud names a folder only when it is a plain word; anything else is replaced by its MD5.
    static QString userFolderName(const QString &userId);

    // Deployment: the build's values unless system/deployment.ini overrides them.
    QString getAppKey();
    QString getAppId();
    QString getSignHost();
    QString getTestSignHost();
    QString getCaFile();
    // The QR sign-in's web service: client and product ids, production and test hosts.
    QString getQrClientId();
    QString getProductId();
    QString getWebHost();
    QString getTestWebHost();
    // The about page's addresses; empty when the build names none (the links are then disabled).
    QString getAgreementHost();
    QString getWebSite();

private:
    ConfigManager() = default;
    QString deploymentValue(const QString &key, const QString &builtIn, bool (*valid)(const QString &));
    QString pathOrDownload(const QString &key);
    QString readPwdKey(bool create);
};
