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

    // A new file path in the folder for a picture or recording of a device: folder/name_yyyyMMddhhmmss<suffix>
    // (local time now; a suffix without its dot gets one). Device names come from the cloud and from other
    // accounts, so the name part has "/", "\\", NUL and control characters turned into "_", loses its leading dots
    // and is cut to 64 characters; the device id (cleaned alike) stands in when nothing is left. An existing file
    // is never replaced: "_2", "_3" ... go before the suffix. A missing folder is made where it can be. "" when the
    // folder is empty or the result would lie outside it.
    static QString deviceFilePath(const QString &folder, const QString &deviceName, const QString &deviceId,
                                  const QString &suffix);
};
