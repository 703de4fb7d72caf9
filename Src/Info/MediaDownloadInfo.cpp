/*
 * Relays one library download as Qt signals. setDownloadInfo has to run before startDownload,
 * which hands the stored range and folder to the library as text. Progress reports pass through
 * m_notice, and the file and finish reports first send whatever it still owes.
 */
#include "Info/MediaDownloadInfo.h"

namespace {
const char *kTimeFormat = "yyyy-MM-dd HH:mm:ss";
}

MediaDownloadInfo::MediaDownloadInfo(int id, const QString &deviceId, win::PlayStreamType type, QObject *parent)
    : QObject(parent), WVideoDownload(deviceId.toUtf8().toStdString(), type), m_id(id), m_deviceId(deviceId) {}

MediaDownloadInfo::~MediaDownloadInfo() { stopDownload(); }

void MediaDownloadInfo::setDownloadInfo(const QDateTime &start, const QDateTime &end, const QString &savePath) {
    m_start = start;
    m_end = end;
    m_savePath = savePath;
    m_title = makeTitle(start, end);
}

QString MediaDownloadInfo::makeTitle(const QDateTime &start, const QDateTime &end) {
    return QStringLiteral("%1~%2").arg(start.toString(kTimeFormat), end.toString(kTimeFormat));
}

bool MediaDownloadInfo::startDownload() {
    // Reset before the library starts, because reports may come on its thread from then on.
    m_notice.reset();
    return startDownloadStreamByTime(m_start.toString(kTimeFormat).toStdString(),
                                     m_end.toString(kTimeFormat).toStdString(), m_savePath.toUtf8().toStdString());
}

void MediaDownloadInfo::notifyProgress() { emit sendDownloadProgressChange(m_id); }

void MediaDownloadInfo::onDownloadProgressChange() {
    m_notice.deliver(this, [this] { notifyProgress(); });
}

void MediaDownloadInfo::onDownloadFileFinish(std::string path) {
    m_notice.payOwed([this] { notifyProgress(); });
    // The path is decoded as UTF-8, the encoding in which startDownload gave the folder.
    emit sendDownloadFileFinished(QString::fromUtf8(path.data(), int(path.size())));
}

void MediaDownloadInfo::onDownloadFinish() {
    m_notice.payOwed([this] { notifyProgress(); });
    emit sendDownloadFinished(m_id, m_title);
}
