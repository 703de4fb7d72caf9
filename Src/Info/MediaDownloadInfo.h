#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <WMediaTypes.h>
#include <WVideoDownload.h>

#include "Utils/ProgressNotice.h"

// One download of a device's recordings between two moments into a folder: the library's download, whose reports
// (on the library's media thread) become this object's signals carrying the task id. The download manager makes,
// starts and removes the tasks; the download list reads id, title and save path. Progress notices are thinned to
// at most one per 40 ms, the last value always sent before a file or the finish.
class MediaDownloadInfo : public QObject, public WVideoDownload {
    Q_OBJECT
public:
    // type: 2 cloud record, 1 device record.
    MediaDownloadInfo(int id, const QString &deviceId, win::PlayStreamType type, QObject *parent = nullptr);
    // Stops the download first: once that returns no report runs or starts, so none reaches a half-destroyed task.
    ~MediaDownloadInfo() override;

    void setDownloadInfo(const QDateTime &start, const QDateTime &end, const QString &savePath);
    int getId() const { return m_id; }
    QString getTitle() const { return m_title; }
    QString getSavePath() const { return m_savePath; }
    QDateTime getStartTime() const { return m_start; }
    QDateTime getEndTime() const { return m_end; }
    QString getDeviceId() const { return m_deviceId; }
    // The library's start; false when it refused or a download of this task is held already.
    bool startDownload();

    // "<start>~<end>", both "yyyy-MM-dd HH:mm:ss".
    static QString makeTitle(const QDateTime &start, const QDateTime &end);

signals:
    void sendDownloadProgressChange(int dId);
    void sendDownloadFileFinished(QString filePath);
    void sendDownloadFinished(int dId, QString downInfo);

protected:
    void onDownloadProgressChange() override;
    void onDownloadFileFinish(std::string path) override;
    void onDownloadFinish() override;

private:
    void notifyProgress();

    const int m_id;
    QString m_title;
    QDateTime m_start;
    QDateTime m_end;
    QString m_savePath;
    const QString m_deviceId;
    ProgressNotice m_notice;
};
