#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <mutex>

#include "Info/EventInfo.h"
#include "Info/RecordVideoInfo.h"

class MediaDownloadInfo;

// The process-wide queue of recording downloads. A time range of a device, or a set of events, is split into the
// recorded segments the record data holds for that day; each segment becomes one MediaDownloadInfo task (ids 100,
// 101, ...; 100 again once the queue has emptied). At most three run; the next ones start after every addition,
// finish and removal. The tasks' reports reach the manager queued and are passed on; a report of a task that was
// removed meanwhile passes nothing on, also when its id has been given to a new task.
// Runs on the GUI thread; the reads (getTask, getTaskList, getTaskCount) may come from any thread.
class MediaVideoDownloadManager : public QObject {
    Q_OBJECT
public:
    static MediaVideoDownloadManager *instance();

    void addDownloadGeneral(const QString &deviceId, const QDateTime &start, const QDateTime &end,
                            const QString &savePath);
    void addDownloadList(const QList<EventInfo> &events, const QString &savePath);
    void addDownloadItem(const QString &deviceId, const RecordVideoInfo &range, const QString &savePath);
    // Always true; an unknown id still announces its removal and starts pending tasks.
    bool removeTask(int id);

    MediaDownloadInfo *getTask(int id) const;
    QList<MediaDownloadInfo *> getTaskList() const;
    int getTaskCount() const;

    static constexpr int kMaxRunning = 3;

signals:
    void sendAddDownloadTask(int dId);
    void sendStartTask(int did);
    void sendRemoveTask(int tId);
    void sendDownloadProgressChange(int dId);
    void sendDownloadFileFinished(QString filePath);
    void sendDownloadFinished(int dId, QString downInfo);

private:
    MediaVideoDownloadManager() = default;
    // Adds a task without starting anything; the caller starts pending tasks once.
    int addTask(const QString &deviceId, const RecordVideoInfo &range, const QString &savePath);
    void startPendingTasks();
    // Under the lock: stops the task, schedules its deletion, forgets it; false for an unknown id.
    bool dropTask(int id);
    void onTaskFinished(int id, const QString &title);
    // Whether the task is still the one filed under its id (a removed task's late report is not).
    bool isCurrent(const MediaDownloadInfo *task, int id) const;

    const int m_maxRunning = kMaxRunning;
    // A standard mutex, which ThreadSanitizer sees, so reads from other threads can be checked.
    mutable std::mutex m_lock;
    QMap<int, MediaDownloadInfo *> m_tasks;
};
