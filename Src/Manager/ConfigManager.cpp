/*
 * Keeps the program's persistent values in three places: an INI file for preferences, a per-user
 * store in its own text format for account values, and a key file for enciphering the remembered
 * password. The typed getters and setters pass a key and a default to getValue and setValue or
 * their registry counterparts. Saving a password obtains the key from readPwdKey, enciphers the
 * text through ResUtils and puts the result in the per-user store; reading it back needs the same
 * key file to be present already. Deployment getters return the built-in value unless an override
 * passes its check.
 */
#include "Manager/ConfigManager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>

#include "Manager/UserManager.h"
#include "OrvelProDeploy.h"
#include "Utils/ResUtils.h"

namespace {

const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Mode 0700: without the execute bit the owner could not reach the files inside the folder.
const QFileDevice::Permissions kOwnerDir = kOwnerOnly | QFileDevice::ExeOwner;

// Creates the folder with its missing parents, so path getters built on this have a side effect on
// disk. The path is returned whether or not mkpath succeeded, so a failure shows up only when the
// path is used.
QString makePath(const QString &path) {
    QDir().mkpath(path);
    return path;
}

// Exactly 16 lowercase hex digits. readPwdKey applies the same test to the password key file, so
// changing this pattern also changes which stored keys are accepted.
bool validAppKey(const QString &v) { return QRegularExpression("^[0-9a-f]{16}$").match(v).hasMatch(); }
bool validAppId(const QString &v) { return QRegularExpression("^[0-9]{16}$").match(v).hasMatch(); }
bool validHost(const QString &v) {
    return QRegularExpression("^[A-Za-z0-9]([A-Za-z0-9.-]{0,252})(:[0-9]{1,5})?$").match(v).hasMatch();
}
// An https address without spaces or quotes; it is shown and opened as it stands.
bool validWebSite(const QString &v) { return QRegularExpression("^https://[^\\s\"'<>]+$").match(v).hasMatch(); }
// A relative path would depend on the working directory, so it is refused. The file must also
// exist at the moment the setting is read.
bool validCaFile(const QString &v) { return QFileInfo(v).isAbsolute() && QFileInfo(v).isFile(); }

// The per-user store is a plain "key=value" file under [General]. Qt's own INI writer would quote the Base64 of the
// remembered password (it holds "="), so the store writes values as they are, escaping only "\" and line ends;
// Qt's INI reader still reads what this writes.
QString escapeValue(const QString &v) {
    // The backslash has to be replaced first. Done last, it would double the backslash just added
    // for a line end, and the reader would then return a backslash and an "n" instead of the line
    // end.
    QString out = v;
    return out.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r");
}

// Scans from left to right so that each backslash is paired once. The text C:\new is stored as
// C:\\new; the scan turns the pair into one backslash and then copies the "n", where a plain
// replace of \n would have found a line end there. A lone backslash at the very end is kept as it
// is.
QString unescapeValue(const QString &v) {
    QString out;
    for (int i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            const QChar next = v[++i];
            out += next == 'n' ? QChar('\n') : next == 'r' ? QChar('\r') : next;
        } else {
            out += v[i];
        }
    }
    return out;
}

bool readStore(QIODevice &device, QSettings::SettingsMap &map) {
    QString section;
    for (const QByteArray &raw : device.readAll().split('\n')) {
        // Only raw carriage returns are dropped here; one that belongs to a value is stored as an
        // escape and comes back through unescapeValue.
        const QString line = QString::fromUtf8(raw).remove('\r');
        // Blank and comment lines do not enter the map, and writeStore writes from the map alone,
        // so they are gone after the next write.
        if (line.trimmed().isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
        if (line.startsWith('[') && line.trimmed().endsWith(']')) {
            section = line.trimmed().mid(1).chopped(1);
            continue;
        }
        // The first "=" ends the key, so later ones stay in the value: "UserPwd=ab==" gives
        // "ab==". Lines without "=" or with nothing before it are skipped.
        const int eq = line.indexOf('=');
        if (eq <= 0) continue;
        QString key = line.left(eq).trimmed();
        // Keys under [General] carry no prefix; those of another section become "section/key", the
        // way QSettings names them.
        if (!section.isEmpty() && section != "General") key = section + "/" + key;
        map.insert(key, unescapeValue(line.mid(eq + 1)));
    }
    return true;
}

// Writes all keys under [General]; a key such as "a/b" keeps its slash there and reads back under
// the same name. Values go through toString, so only types that QVariant can turn into text
// survive, which rules out a QRect or a list of several items. A short write is reported to
// QSettings as a failure.
bool writeStore(QIODevice &device, const QSettings::SettingsMap &map) {
    QByteArray out("[General]\n");
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out += it.key().toUtf8() + "=" + escapeValue(it.value().toString()).toUtf8() + "\n";
    return device.write(out) == out.size();
}

QSettings::Format storeFormat() {
    // Registered once per process: a further registerFormat call would use up another of the
    // limited number of custom formats.
    static const QSettings::Format format = QSettings::registerFormat("conf", readStore, writeStore);
    return format;
}

}  // namespace

ConfigManager *ConfigManager::instance() {
    // Created on first use and not deleted, so the pointer stays usable during shutdown.
    static ConfigManager *manager = new ConfigManager;
    return manager;
}

// ---- the INI file and the per-user store ----

QVariant ConfigManager::getValue(const QString &key, const QVariant &defaultValue) {
    QSettings settings(getSettingsFile(), QSettings::IniFormat);
    return settings.value(key, defaultValue);
}

void ConfigManager::setValue(const QString &key, const QVariant &value) {
    QSettings settings(getSettingsFile(), QSettings::IniFormat);
    settings.setValue(key, value);
}

QVariant ConfigManager::getRegistryValue(const QString &key, const QVariant &defaultValue) {
    QSettings settings(storeFormat(), QSettings::UserScope, "Tamsa", "OrvelPro");
    return settings.value(key, defaultValue);
}

void ConfigManager::setRegistryValue(const QString &key, const QVariant &value) {
    const QString file = getRegistryFile();
    QDir().mkpath(QFileInfo(file).path());
    // Created owner-only before the first value lands: it holds the account and the remembered password.
    if (!QFileInfo::exists(file)) {
        QFile create(file);
        // NewOnly makes the open fail when the file has appeared in the meantime, so existing
        // contents are not truncated.
        if (create.open(QIODevice::WriteOnly | QIODevice::NewOnly)) create.setPermissions(kOwnerOnly);
    }
    {
        // The inner block matters: the QSettings destructor writes the file, and the permissions
        // are set again only after that write.
        QSettings settings(storeFormat(), QSettings::UserScope, "Tamsa", "OrvelPro");
        settings.setValue(key, value);
    }
    QFile::setPermissions(file, kOwnerOnly);
}

void ConfigManager::removeRegistryValue(const QString &key) {
    const QString file = getRegistryFile();
    // Without a store there is nothing to remove, and no file should be created just for that.
    if (!QFileInfo::exists(file)) return;
    {
        QSettings settings(storeFormat(), QSettings::UserScope, "Tamsa", "OrvelPro");
        settings.remove(key);
    }
    QFile::setPermissions(file, kOwnerOnly);
}

// An empty stored path counts as not set, so storing an empty string brings back the download
// folder.
QString ConfigManager::pathOrDownload(const QString &key) {
    const QString stored = getValue(key, QString()).toString();
    return stored.isEmpty() ? getDownloadPath() : stored;
}

// The defaults in these getters are what a user sees until the setting is first stored; changing
// one changes the behaviour for everybody who has not touched that setting.
bool ConfigManager::getHoverTipsState() { return getValue("HoverTipsState", true).toBool(); }
bool ConfigManager::getPlayMode() { return getValue("PlayMode", true).toBool(); }
bool ConfigManager::getPlayStatus() { return getValue("PlayStatus", false).toBool(); }
bool ConfigManager::getPwdState() { return getValue("PwdState", false).toBool(); }
bool ConfigManager::getTipsSoundState() { return getValue("TipsSoundState", true).toBool(); }
int ConfigManager::getReviewSplitScreenMode() { return getValue("ReviewSplitScreenMode", 9).toInt(); }
int ConfigManager::getSystemLanguage() { return getValue("SystemLanguage", 0).toInt(); }
int ConfigManager::getVideoFillMode() { return getValue("VideoFillMode", 0).toInt(); }
int ConfigManager::getVideoTourInterval() { return getValue("VideoTourInterval", 15).toInt(); }
int ConfigManager::getWindowType() { return getValue("WindowType", 1).toInt(); }
QString ConfigManager::getRecordDownloadPath() { return pathOrDownload("RecordDownloadPath"); }
QString ConfigManager::getScreenShotPath() { return pathOrDownload("ScreenShotPath"); }
QString ConfigManager::getTransCodingPath() { return pathOrDownload("TransCodingPath"); }
QRect ConfigManager::getWindowRect() { return getValue("WindowRect", QRect()).toRect(); }

void ConfigManager::setHoverTipsState(bool on) { setValue("HoverTipsState", on); }
void ConfigManager::setPlayMode(bool on) { setValue("PlayMode", on); }
void ConfigManager::setPlayStatus(bool on) { setValue("PlayStatus", on); }
void ConfigManager::setPwdState(bool on) {
    setValue("PwdState", on);
    // Not remembering the password means not keeping it either.
    if (!on) removeRegistryValue("UserPwd");
}
void ConfigManager::setTipsSoundState(bool on) { setValue("TipsSoundState", on); }
void ConfigManager::setReviewSplitScreenMode(int mode) { setValue("ReviewSplitScreenMode", mode); }
void ConfigManager::setSystemLanguage(int language) { setValue("SystemLanguage", language); }
void ConfigManager::setVideoFillMode(int mode) { setValue("VideoFillMode", mode); }
void ConfigManager::setVideoTourInterval(int interval_s) { setValue("VideoTourInterval", interval_s); }
void ConfigManager::setWindowType(int type) { setValue("WindowType", type); }
void ConfigManager::setRecordDownloadPath(const QString &path) { setValue("RecordDownloadPath", path); }
void ConfigManager::setScreenShotPath(const QString &path) { setValue("ScreenShotPath", path); }
void ConfigManager::setTransCodingPath(const QString &path) { setValue("TransCodingPath", path); }
void ConfigManager::setWindowRect(const QRect &rect) { setValue("WindowRect", rect); }

QString ConfigManager::getUserAccount() { return getRegistryValue("UserAccount", QString()).toString(); }
void ConfigManager::setUserAccount(const QString &account) { setRegistryValue("UserAccount", account); }
bool ConfigManager::getServerType() { return getRegistryValue("ServerType", false).toBool(); }
void ConfigManager::setServerType(bool test) { setRegistryValue("ServerType", test); }

// ---- the remembered password ----

QString ConfigManager::readPwdKey(bool create) {
    const QString path = getPwdKeyFile();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QString key = QString::fromLatin1(file.readAll()).trimmed();
        if (validAppKey(key)) return key;
        qWarning() << "密码密钥文件无效:" << path;
        if (!create) return QString();
        file.close();
        // Removed so that the NewOnly open below can succeed. A file that exists but cannot be
        // read is not removed, so that open fails and the result is empty.
        QFile::remove(path);
    } else if (!create) {
        qWarning() << "密码密钥文件不存在:" << path;
        return QString();
    }
    QDir().mkpath(QFileInfo(path).path());
    QFile::setPermissions(QFileInfo(path).path(), kOwnerDir);
    static const char kHex[] = "0123456789abcdef";
    QByteArray key(16, '0');
    // bounded(16) yields 0 to 15, one index into kHex, so the key always meets the pattern
    // validAppKey checks. The system generator is used because the key must not be predictable.
    for (char &c : key) c = kHex[QRandomGenerator::system()->bounded(16)];
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qWarning() << "密码密钥文件无法创建:" << path;
        return QString();
    }
    out.setPermissions(kOwnerOnly);  // before the key is in it
    out.write(key);
    out.close();
    return QString::fromLatin1(key);
}

QString ConfigManager::getUserPwd() {
    const QString stored = getRegistryValue("UserPwd", QString()).toString().trimmed();
    if (stored.isEmpty()) return QString();
    // Reading must not create a key, hence false; a missing or invalid key file gives the same
    // empty result as no stored password.
    const QString key = readPwdKey(false);
    if (key.isEmpty()) return QString();
    return ResUtils::decryptString(key, stored);
}

void ConfigManager::setUserPwd(const QString &password) {
    if (password.contains('*')) return;
    // Surrounding blanks are not kept: " abc " is stored as "abc". Text that is blank throughout
    // clears the stored password without needing a key.
    const QString text = password.trimmed();
    if (text.isEmpty()) {
        setRegistryValue("UserPwd", QString());
        return;
    }
    const QString key = readPwdKey(true);
    if (key.isEmpty()) return;  // nowhere safe to keep it
    setRegistryValue("UserPwd", ResUtils::encryptString(key, text));
}

// One "*" for each character, so resolveMaskedPassword can compare lengths.
QString ConfigManager::getMaskedUserPwd() { return QString(getUserPwd().size(), '*'); }

// Turns an untouched mask back into the password. With a stored password of six characters,
// "******" returns that password, while "*****" or any text with another character is returned as
// typed. With nothing stored the lengths differ, since the input is not empty here, and the input
// comes back.
QString ConfigManager::resolveMaskedPassword(const QString &input) {
    if (input.isEmpty() || input.count('*') != input.size()) return input;
    const QString stored = getUserPwd();
    return input.size() == stored.size() ? stored : input;
}

// ---- start with the session ----

QString ConfigManager::getAutoStartFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart/OrvelPro.desktop";
}

QString ConfigManager::autoStartExec(const QString &programPath) {
    // Inside double quotes '"', '`', '$' and '\' take a backslash; the string rule then doubles every backslash,
    // and '%' is a field code unless doubled.
    QString quoted;
    // A "$" in the path becomes \$ in this loop and \\$ after the doubling below; a backslash ends
    // up as four. The loop must run first, so that the backslashes it adds are doubled too.
    for (const QChar c : QDir::toNativeSeparators(programPath)) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted.replace("\\", "\\\\").replace("%", "%%");
    return "\"" + quoted + "\" -a";
}

// True only when the first Exec line matches what setAutoStart would write now, so an entry left
// by a program at another path counts as off.
bool ConfigManager::isAutoStart() {
    QFile file(getAutoStartFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    const QString expected = autoStartExec(QCoreApplication::applicationFilePath());
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith("Exec=")) return line.mid(5) == expected;
    }
    return false;
}

void ConfigManager::setAutoStart(bool on) {
    const QString path = getAutoStartFile();
    if (!on) {
        if (QFileInfo::exists(path)) QFile::remove(path);
        return;
    }
    QDir().mkpath(QFileInfo(path).path());
    // QSaveFile writes to a temporary file and puts it in place on commit, so an existing entry is
    // not left half written.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qWarning() << "文件打开失败:" << path;
        return;
    }
    QTextStream out(&file);
    // Program paths can hold non-ASCII characters, and the stream would otherwise use the locale's
    // encoding; isAutoStart reads with the same codec.
    out.setCodec("UTF-8");
    out << "[Desktop Entry]\nType=Application\nName=OrvelPro\nExec="
        << autoStartExec(QCoreApplication::applicationFilePath()) << "\n";
    // Moves the text from the stream's buffer into the file; committing first would leave it out.
    out.flush();
    file.commit();
}

// ---- folders ----

QString ConfigManager::getAppConfigPath() {
    return makePath(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}
QString ConfigManager::getAppDataPath() {
    return makePath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}
QString ConfigManager::getSdkPath() { return makePath(getAppConfigPath() + "/sdk/"); }
QString ConfigManager::getSdkDocumentsPath() {
    return makePath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/OrvelPro/sdk/");
}

// The id becomes one path component, so "../x" must not get through: it fails the pattern and its
// 32 hex digits of MD5 are used instead. The same id always gives the same folder. Without a
// signed-in user the folder is "temp".
QString ConfigManager::userFolderName(const QString &userId) {
    if (userId.isEmpty()) return QStringLiteral("temp");
    static const QRegularExpression plain("^[A-Za-z0-9_-]{1,64}$");
    if (plain.match(userId).hasMatch()) return userId;
    qWarning() << "用户id不能直接作为目录名, 使用其MD5";
    return QString::fromLatin1(QCryptographicHash::hash(userId.toUtf8(), QCryptographicHash::Md5).toHex());
}

// The path follows the signed-in user, so the data files below change with the account; do not
// keep the result across a sign-in. It ends in "/", which is why those getters append bare file
// names.
QString ConfigManager::getDataPath() {
    return makePath(getAppDataPath() + "/data/" + userFolderName(UserManager::instance()->getUserId()) + "/");
}
QString ConfigManager::getTempPath() {
    return makePath(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
}
QString ConfigManager::getCachePath() {
    const QString path = makePath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}
QString ConfigManager::getDownloadPath() { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); }
QString ConfigManager::getDeviceDataFile() { return getDataPath() + "device.data"; }
QString ConfigManager::getGroupDataFile() { return getDataPath() + "group.data"; }
QString ConfigManager::getPlayWindowDataFile() { return getDataPath() + "playWindow.data"; }
QString ConfigManager::getSettingsFile() { return getAppConfigPath() + "/system/config.ini"; }
QString ConfigManager::getRegistryFile() {
    // QSettings decides where the file lies; asking it keeps this path equal to the one the store
    // really uses.
    return QSettings(storeFormat(), QSettings::UserScope, "Tamsa", "OrvelPro").fileName();
}
QString ConfigManager::getPwdKeyFile() { return getAppConfigPath() + "/system/pwd.key"; }
QString ConfigManager::getDeploymentFile() { return getAppConfigPath() + "/system/deployment.ini"; }

// ---- deployment ----

QString ConfigManager::deploymentValue(const QString &key, const QString &builtIn, bool (*valid)(const QString &)) {
    const QString file = getDeploymentFile();
    if (!QFileInfo::exists(file)) return builtIn;
    QSettings settings(file, QSettings::IniFormat);
    if (!settings.contains(key)) return builtIn;
    const QString value = settings.value(key).toString().trimmed();
    if (valid(value)) return value;
    qWarning() << "部署设置无效, 已忽略:" << key;
    return builtIn;
}

QString ConfigManager::getAppKey() { return deploymentValue("AppKey", ORVELPRO_APP_KEY, validAppKey); }
QString ConfigManager::getAppId() { return deploymentValue("AppId", ORVELPRO_APP_ID, validAppId); }
QString ConfigManager::getSignHost() { return deploymentValue("SignHost", ORVELPRO_SIGN_HOST, validHost); }
QString ConfigManager::getTestSignHost() {
    return deploymentValue("TestSignHost", ORVELPRO_TEST_SIGN_HOST, validHost);
}
// No built-in value exists here, so an empty result means that no usable file was configured.
QString ConfigManager::getCaFile() { return deploymentValue("CaFile", QString(), validCaFile); }
QString ConfigManager::getQrClientId() { return deploymentValue("QrClientId", ORVELPRO_QR_CLIENT_ID, validAppId); }
QString ConfigManager::getProductId() { return deploymentValue("ProductId", ORVELPRO_PRODUCT_ID, validAppKey); }
QString ConfigManager::getWebHost() { return deploymentValue("WebHost", ORVELPRO_WEB_HOST, validHost); }
QString ConfigManager::getTestWebHost() { return deploymentValue("TestWebHost", ORVELPRO_TEST_WEB_HOST, validHost); }
QString ConfigManager::getAgreementHost() {
    return deploymentValue("AgreementHost", ORVELPRO_AGREEMENT_HOST, validHost);
}
QString ConfigManager::getWebSite() { return deploymentValue("WebSite", ORVELPRO_WEB_SITE, validWebSite); }
