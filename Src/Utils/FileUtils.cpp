#include "Utils/FileUtils.h"

#include <QDebug>
#include <QFile>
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
