#include "Utils/FileUtils.h"

#include <QDebug>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "Utils/ResUtils.h"

QString FileUtils::read(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "文件打开失败:" << path;
        return QString();
    }
    const QString text = QString::fromUtf8(file.readAll());
    qInfo() << "数据读取成功:" << path;
    return text;
}

void FileUtils::write(const QString &path, const QString &text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qWarning() << "文件打开失败:" << path;
        return;
    }
    file.write(text.toUtf8());
    if (!file.commit()) {
        qWarning() << "文件写入失败:" << path << file.errorString();
        return;
    }
    qInfo() << "数据写入成功:" << path;
}

bool FileUtils::copyFile(const QString &source, const QString &target) {
    if (QFile::exists(target)) QFile::remove(target);
    if (!QFile::copy(source, target)) return false;
    // A copy of a read-only resource must be replaceable later, but it is a document, not a program for anyone
    // to change.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                      QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return true;
}

QStringList FileUtils::getAreaCodeList() {
    const int language = ResUtils::getLanguage();
    return getAreaCodeList(language == 1 || language == 3 ? QStringLiteral(":/File/File/areacode_cn.txt")
                                                          : QStringLiteral(":/File/File/areacode_en.txt"));
}

QStringList FileUtils::getAreaCodeList(const QString &path) {
    QStringList entries;
    // read() opens in text mode: CR LF arrives as LF, and a stray CR goes with the trimming.
    const QStringList lines = read(path).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString entry = line.trimmed();
        if (!entry.isEmpty()) entries << entry;
    }
    return entries;
}

namespace {

// The part of a file name a device name or id may give: no separators, no control characters, no leading dots.
QString fileNamePart(const QString &text) {
    QString part;
    part.reserve(text.size());
    for (const QChar c : text) {
        const bool unsafe = c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 ||
                            c.unicode() == 0x7f || c.category() == QChar::Other_Control;
        part.append(unsafe ? QLatin1Char('_') : c);
    }
    int dots = 0;
    while (dots < part.size() && part.at(dots) == QLatin1Char('.')) ++dots;
    part.remove(0, dots);
    constexpr int kMaxNameChars = 64;
    return part.left(kMaxNameChars);
}

}  // namespace

QString FileUtils::deviceFilePath(const QString &folder, const QString &deviceName, const QString &deviceId,
                                  const QString &suffix) {
    if (folder.trimmed().isEmpty()) return QString();
    QString name = fileNamePart(deviceName);
    if (name.trimmed().isEmpty()) name = fileNamePart(deviceId);
    if (name.trimmed().isEmpty()) name = QStringLiteral("device");
    const QString ext = suffix.isEmpty() || suffix.startsWith(QLatin1Char('.')) ? suffix : QLatin1Char('.') + suffix;
    const QString base = name + QLatin1Char('_') + QDateTime::currentDateTime().toString("yyyyMMddhhmmss");
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // The default folders (the user's download folder) need not exist yet on a new account. One that can't be made
    // still gives its path: the write fails there and the caller tells the user where.
    if (!QDir().mkpath(root)) qWarning() << "cannot make the folder:" << folder;
    for (int n = 1; n < 10000; ++n) {
        const QString file = n == 1 ? base + ext : base + QLatin1Char('_') + QString::number(n) + ext;
        const QString path = QDir::cleanPath(root + QLatin1Char('/') + file);
        if (QFileInfo(path).absolutePath() != root) {
            qWarning() << "file name leaves its folder:" << folder << file;
            return QString();
        }
        if (!QFileInfo::exists(path)) return path;
    }
    return QString();
}
