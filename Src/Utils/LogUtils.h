#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

class QTimer;

// The program's log: every Qt message of information level and above becomes one line in the day's file under
// "<configuration folder>/log/yyyyMMdd/log_N.log" and on stderr; the client library's lines are appended as they
// come. One process-wide mutex guards the file, so any thread may log.
class LogUtils : public QObject {
    Q_OBJECT
public:
    static LogUtils *instance();

    // Opens the log (removing expired day folders first) and installs the message handler; a second call does
    // nothing. Its timers belong to the calling thread.
    void start();
    // Restores Qt's default handler, flushes and closes the file; harmless while stopped.
    void stop();
    bool isStarted() const;
    // The file being written, empty when none is open.
    QString currentFilePath() const;
    // Writes what the stream holds to the file now.
    void flush();
    // The interval of the size check (600000 ms unless changed); takes effect at the next start.
    void setSizeCheckInterval(int interval_ms);
    // One size check now: a file larger than 5 MiB is closed and the next number opened.
    void checkSize();

    static void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    // A client-library line, written unchanged when type is not 0 (its debug lines only reach stderr).
    static void writeLibraryLine(int type, const QString &line);

    static QString levelName(QtMsgType type);
    // "void DeviceInfo::clearSubDevice()" gives "DeviceInfo::clearSubDevice"; null gives "".
    static QString shortFunctionName(const char *function);
    // A licence code as a log line may carry it: its first and last four characters and its length (the length
    // alone for a code of eight characters or fewer, whose ends would be all of it).
    static QString maskLicense(const QString &code);
    static QString formatLine(QtMsgType type, const QMessageLogContext &context, const QString &message);
    // The file to append to in the log folder today: the highest number found, or the next one when that file
    // holds 4 MiB or more.
    static QString currentLogFilePath(const QString &logDir);
    // Removes every folder directly in the log folder whose name is not a date "yyyyMMdd" of the last 30 days.
    static void removeExpiredLogs(const QString &logDir);

    static constexpr qint64 kOpenLimitBytes = 4 * 1024 * 1024;
    static constexpr qint64 kRotateLimitBytes = 5 * 1024 * 1024;
    static constexpr int kKeepDays = 30;

private:
    LogUtils() = default;
    void openLogFile();
    void closeLogFile();

    struct Writer {
        QString logDir;
        QTimer *sizeTimer = nullptr;
        QTimer *flushTimer = nullptr;
    };
    Writer *m_writer = nullptr;
    int m_sizeCheckInterval_ms = 600000;
};
