#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Whole-file text reading and writing (UTF-8, no byte-order mark) and file copies.
class FileUtils : public QObject {
    Q_OBJECT
public:
    // The whole text; "" with the warning "文件打开失败:" when the file can't be opened.
    static QString read(const QString &path);
    // Replaces the file's content. Written beside it and renamed over it, so a write cut short (a crash, a full
    // disk) leaves the old content whole. A failure shows only in the log.
    static void write(const QString &path, const QString &text);
    // Replaces the target with a copy of the source (a compiled-in resource too), owner read-write and readable by
    // others; false when the copy fails.
    static bool copyFile(const QString &source, const QString &target);
    // The area-code list of the interface language (Chinese names for 1 and 3, else English), one "Name+code" an
    // entry: each line trimmed, empty lines skipped, order kept; empty when the list can't be read.
    static QStringList getAreaCodeList();
    static QStringList getAreaCodeList(const QString &path);
};
