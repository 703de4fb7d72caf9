/*
 * Turns requested time ranges into download tasks and keeps a limited number of them running. The
 * add methods file their tasks through addTask and then call startPendingTasks, which fills the
 * free slots. A finish report leads through onTaskFinished to dropTask and back to
 * startPendingTasks, so the queue moves on by itself. The task map is guarded by a non-recursive
 * mutex, so signals are emitted only after it is released; a slot may then call getTask or
 * getTaskCount without deadlock.
 */
#include "Manager/MediaVideoDownloadManager.h"

#include <QDebug>
#include <QPointer>

#include "Info/MediaDownloadInfo.h"
#include "Manager/RecordPlayVideoManager.h"
#include "Utils/GuiThread.h"

namespace {
const char *kTimeFormat = "yyyy-MM-dd HH:mm:ss";

// A task counts as running while the library holds its download and it has not reached its total.
bool isRunning(MediaDownloadInfo *task) { return task->isDownloading() && !task->isDownloadFinished(); }
}  // namespace

MediaVideoDownloadManager *MediaVideoDownloadManager::instance() {
    // Created at the first call and not deleted afterwards, so the pointer stays valid until the
    // process ends.
    static MediaVideoDownloadManager *manager = new MediaVideoDownloadManager;
    return manager;
}

void MediaVideoDownloadManager::addDownloadGeneral(const QString &deviceId, const QDateTime &start,
                                                   const QDateTime &end, const QString &savePath) {
    ORV_ASSERT_GUI_THREAD();
    const QList<RecordVideoInfo> ranges = RecordPlayVideoManager::instance()->getRecordVideoList(deviceId, start, end);
    qInfo() << "开始下载时间段" << start.toString(kTimeFormat) << "~" << end.toString(kTimeFormat);
    qInfo() << "设备Id" << deviceId << "数量" << ranges.size();
    // The whole batch is filed before anything starts, so the free slots are filled once, in id
    // order.
    for (const RecordVideoInfo &range : ranges) addTask(deviceId, range, savePath);
    if (!ranges.isEmpty()) startPendingTasks();
}

void MediaVideoDownloadManager::addDownloadList(const QList<EventInfo> &events, const QString &savePath) {
    ORV_ASSERT_GUI_THREAD();
    RecordPlayVideoManager *records = RecordPlayVideoManager::instance();
    bool added = false;
    for (const EventInfo &event : events) {
        for (const RecordVideoInfo &range :
             records->getRecordVideoList(event.deviceId, event.startTime, event.endTime)) {
            addTask(event.deviceId, range, savePath);
            added = true;
        }
    }
    if (added) startPendingTasks();
}

void MediaVideoDownloadManager::addDownloadItem(const QString &deviceId, const RecordVideoInfo &range,
                                                const QString &savePath) {
    ORV_ASSERT_GUI_THREAD();
    addTask(deviceId, range, savePath);
    startPendingTasks();
}

int MediaVideoDownloadManager::addTask(const QString &deviceId, const RecordVideoInfo &range, const QString &savePath) {
    int id;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The map is sorted by key, so lastKey() is the highest id: 100 and 102 give 103. If 102
        // is removed first, the next task gets 101. The lock is released before the insert below,
        // which works because tasks are added on the GUI thread only.
        id = m_tasks.isEmpty() ? 100 : m_tasks.lastKey() + 1;
    }
    auto *task = new MediaDownloadInfo(id, deviceId, range.playType);
    // The reports come queued from the library's thread; one that was on its way when the task was removed finds
    // the guard empty or another task under the id and ends there.
    QPointer<MediaDownloadInfo> guard(task);
    // This report carries only a path, so the id is captured here; the other two bring their own.
    connect(task, &MediaDownloadInfo::sendDownloadFileFinished, this, [this, guard, id](const QString &path) {
        if (isCurrent(guard, id)) emit sendDownloadFileFinished(path);
    });
    connect(task, &MediaDownloadInfo::sendDownloadProgressChange, this, [this, guard](int dId) {
        if (isCurrent(guard, dId)) emit sendDownloadProgressChange(dId);
    });
    connect(task, &MediaDownloadInfo::sendDownloadFinished, this, [this, guard](int dId, const QString &title) {
        if (isCurrent(guard, dId)) onTaskFinished(dId, title);
    });
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The range and target are set before the insert, so a reader on another thread finds no
        // half-prepared task.
        task->setDownloadInfo(range.startTime, range.endTime, savePath);
        m_tasks.insert(id, task);
        qInfo() << "添加下载任务" << id << deviceId << range.startTime.toString(kTimeFormat)
                << range.endTime.toString(kTimeFormat) << savePath;
    }
    emit sendAddDownloadTask(id);
    return id;
}

bool MediaVideoDownloadManager::isCurrent(const MediaDownloadInfo *task, int id) const {
    std::lock_guard<std::mutex> lock(m_lock);
    // The null test is needed because value() returns null for an unknown id, which would equal an
    // emptied guard. Comparing pointers rather than ids tells a removed task from a newer one that
    // reused its id.
    return task != nullptr && m_tasks.value(id) == task;
}

void MediaVideoDownloadManager::startPendingTasks() {
    QList<int> started;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        int running = 0;
        // The running tasks are counted afresh on each call, so there is no separate counter to
        // keep in step.
        for (MediaDownloadInfo *task : qAsConst(m_tasks)) running += isRunning(task);
        // Ascending ids mean the oldest waiting task goes first. With two running and 105 and 106
        // waiting, 105 starts, the count reaches three and the loop ends.
        for (auto it = m_tasks.cbegin(); it != m_tasks.cend() && running < m_maxRunning; ++it) {
            MediaDownloadInfo *task = it.value();
            if (task->isDownloading()) continue;
            // A failed start takes no slot, so the next task gets its chance; the failed one stays
            // in the map and is tried again on the next call. This runs under the lock, so nothing
            // it calls synchronously may take m_lock.
            const bool ok = task->startDownload();
            if (ok) {
                started << it.key();
                ++running;
            }
            if (!ok || running < m_maxRunning) qInfo() << "开始下载" << it.key() << ok;
        }
    }
    for (int id : qAsConst(started)) emit sendStartTask(id);
}

bool MediaVideoDownloadManager::dropTask(int id) {
    std::lock_guard<std::mutex> lock(m_lock);
    MediaDownloadInfo *task = m_tasks.take(id);
    if (task == nullptr) return false;
    task->stopDownload();
    // Deletion waits for the event loop, so a slot run directly by the removal signal does not
    // find a pointer it already holds deleted.
    task->deleteLater();
    return true;
}

void MediaVideoDownloadManager::onTaskFinished(int id, const QString &title) {
    // Announced while the task is still in the map, so a directly connected slot can still fetch
    // it with getTask(id).
    emit sendDownloadFinished(id, title);
    dropTask(id);
    emit sendRemoveTask(id);
    startPendingTasks();
}

bool MediaVideoDownloadManager::removeTask(int id) {
    ORV_ASSERT_GUI_THREAD();
    dropTask(id);
    emit sendRemoveTask(id);
    startPendingTasks();
    return true;
}

// Returns null for an unknown id. The lock covers the lookup only; the manager still owns the task
// and deletes it after its removal.
MediaDownloadInfo *MediaVideoDownloadManager::getTask(int id) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_tasks.value(id);
}

QList<MediaDownloadInfo *> MediaVideoDownloadManager::getTaskList() const {
    std::lock_guard<std::mutex> lock(m_lock);
    // The list is a copy in ascending id order, so later additions and removals do not change it.
    return m_tasks.values();
}

int MediaVideoDownloadManager::getTaskCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_tasks.size();
}
