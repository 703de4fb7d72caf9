#include "Utils/LogUtils.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <mutex>

#include "Manager/ConfigManager.h"

namespace {

// Process-wide: the message handler is a plain function and may run on any thread. A std::mutex (pthreads) rather
// than a QMutex, so ThreadSanitizer sees every hand-over, the contended ones inside Qt included.
std::mutex g_logMutex;
QFile *g_file = nullptr;
QTextStream *g_stream = nullptr;
// A message raised while this thread is inside the handler (a warning of QFile, say) must not take the mutex again.
thread_local bool t_inHandler = false;

void writeDebugOutput(const QString &line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

}  // namespace

LogUtils *LogUtils::instance() {
    static LogUtils *holder = new LogUtils;
    return holder;
}

void LogUtils::start() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (m_writer) return;
    m_writer = new Writer;
    m_writer->logDir = ConfigManager::instance()->getAppConfigPath() + "/log/";
    removeExpiredLogs(m_writer->logDir);
    openLogFile();
    m_writer->sizeTimer = new QTimer;
    m_writer->sizeTimer->setInterval(m_sizeCheckInterval_ms);
    QObject::connect(m_writer->sizeTimer, &QTimer::timeout, this, &LogUtils::checkSize);
    m_writer->sizeTimer->start();
    m_writer->flushTimer = new QTimer;
    m_writer->flushTimer->setInterval(1000);
    QObject::connect(m_writer->flushTimer, &QTimer::timeout, this, &LogUtils::flush);
    m_writer->flushTimer->start();
    qInstallMessageHandler(&LogUtils::messageHandler);
}

void LogUtils::stop() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    qInstallMessageHandler(nullptr);
    if (!m_writer) return;
    closeLogFile();
    delete m_writer->sizeTimer;
    delete m_writer->flushTimer;
    delete m_writer;
    m_writer = nullptr;
}

bool LogUtils::isStarted() const {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return m_writer != nullptr;
}

QString LogUtils::currentFilePath() const {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_stream ? g_file->fileName() : QString();
}

void LogUtils::flush() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_stream) g_stream->flush();
}

void LogUtils::setSizeCheckInterval(int interval_ms) { m_sizeCheckInterval_ms = interval_ms; }

void LogUtils::checkSize() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (!m_writer || !g_stream) return;
    g_stream->flush();
    if (g_file->size() > kRotateLimitBytes) {
        closeLogFile();
        openLogFile();
    }
}

// Callers hold the log mutex.
void LogUtils::openLogFile() {
    if (g_file) return;
    g_file = new QFile(currentLogFilePath(m_writer->logDir));
    if (g_file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        g_stream = new QTextStream(g_file);
        // UTF-8 and LF whatever the locale: the Chinese lines must stay readable under LANG=C.
        g_stream->setCodec("UTF-8");
    }
}

void LogUtils::closeLogFile() {
    if (g_stream) {
        g_stream->flush();
        delete g_stream;
        g_stream = nullptr;
    }
    if (g_file) {
        g_file->close();
        delete g_file;
        g_file = nullptr;
    }
}

QString LogUtils::levelName(QtMsgType type) {
    switch (type) {
        case QtDebugMsg:
            return QStringLiteral("debug");
        case QtInfoMsg:
            return QStringLiteral("info");
        case QtWarningMsg:
            return QStringLiteral("warning");
        case QtCriticalMsg:
            return QStringLiteral("error");
        case QtFatalMsg:
            return QStringLiteral("fatal");
    }
    return QString();
}

QString LogUtils::shortFunctionName(const char *function) {
    QString signature = QString::fromUtf8(function ? function : "");
    const int paren = signature.indexOf('(');
    if (paren >= 0) signature.truncate(paren);
    return signature.trimmed().split(' ', Qt::KeepEmptyParts).last();
}

QString LogUtils::formatLine(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    // By hand rather than QDateTime::toString: this runs for every line, and the locale-aware form costs more than
    // the rest of the line together.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d:%03d] [", d.year(), d.month(), d.day(),
                  t.hour(), t.minute(), t.second(), t.msec());
    QString line = QLatin1String(stamp);
    line += levelName(type);
    line += QLatin1String("] [");
    line += shortFunctionName(context.function);
    line += QLatin1Char(' ');
    line += QString::number(context.line);
    line += QLatin1String("] ");
    line += message;
    line += QLatin1Char('\n');
    return line;
}

void LogUtils::messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtDebugMsg) return;
    if (message.startsWith(QLatin1String("Corrupt JPEG data"))) return;
    const QString line = formatLine(type, context, message);
    if (t_inHandler) {
        writeDebugOutput(line);
        return;
    }
    t_inHandler = true;
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        if (g_stream) {
            *g_stream << line;
            // A fatal message aborts right after this handler, and an error may be the last thing a crash says:
            // neither may wait in the buffer.
            if (type == QtCriticalMsg || type == QtFatalMsg) g_stream->flush();
        }
        writeDebugOutput(line);
    }
    t_inHandler = false;
}

void LogUtils::writeLibraryLine(int type, const QString &line) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (type != 0 && g_stream) *g_stream << line;
    writeDebugOutput(line);
}

QString LogUtils::currentLogFilePath(const QString &logDir) {
    const QString dayDir = QDir(logDir).filePath(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    QDir().mkpath(dayDir);
    int highest = 0;
    const QFileInfoList entries = QDir(dayDir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        const QString base = entry.fileName().section('.', 0, 0);
        if (base.isEmpty()) continue;
        bool ok = false;
        const int n = base.split('_', Qt::KeepEmptyParts).last().toInt(&ok);
        if (ok && n > highest) highest = n;
    }
    const QString candidate = dayDir + "/" + QStringLiteral("%1_%2.log").arg("log").arg(highest);
    const QFileInfo info(candidate);
    if (info.exists() && info.size() >= kOpenLimitBytes)
        return dayDir + "/" + QStringLiteral("%1_%2.log").arg("log").arg(highest + 1);
    return candidate;
}

void LogUtils::removeExpiredLogs(const QString &logDir) {
    const QDate cutOff = QDate::currentDate().addDays(-kKeepDays);
    const QFileInfoList dirs = QDir(logDir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &dir : dirs) {
        const QString base = dir.fileName().section('.', 0, 0);
        if (base.isEmpty()) continue;
        const QDate day = QDate::fromString(base, QStringLiteral("yyyyMMdd"));
        // Only real day folders of the last 30 days stay; anything else found here is not ours to keep.
        if (day.isValid() && day >= cutOff) continue;
        if (dir.isSymLink())
            QFile::remove(dir.absoluteFilePath());  // the link goes, not what it points to
        else
            QDir(dir.absoluteFilePath()).removeRecursively();
    }
}
