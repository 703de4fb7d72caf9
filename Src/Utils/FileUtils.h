#pragma once

#include <QObject>
#include <QString>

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
};
