/*
 * Runs transcoding jobs from a map sorted by id: adding files creates tasks, and startWaitingTasks
 * fills the free running slots from the lowest id up. Task signals reach the manager through
 * guarded lambdas that drop reports from tasks no longer in the map. Finish, failure and removal
 * each end with another startWaitingTasks call, so a slot that comes free is offered to the next
 * waiting task.
 */
#include "Manager/TransCodeManager.h"

#include <QDebug>
#include <QPointer>

#include "Info/TransCodeInfo.h"
#include "Utils/GuiThread.h"

namespace {
bool isRunning(TransCodeInfo *task) { return task->isTransCoding() && !task->isTransFinished(); }
// A failed task is not waiting, so startWaitingTasks never starts it again.
bool isWaiting(TransCodeInfo *task) {
    return !task->isTransCoding() && !task->isTransFailed() && !task->isTransFinished();
}
}  // namespace

TransCodeManager *TransCodeManager::instance() {
    static TransCodeManager *manager = new TransCodeManager;
    return manager;
}

// QMap sorts its keys, so lastKey is the highest id in use. With 100 and 102 left the next id is
// 103; once 102 is removed too, the next is 101. An id can therefore return, which is why
// isCurrent compares objects and not just ids.
int TransCodeManager::createTaskId() const { return m_tasks.isEmpty() ? 100 : m_tasks.lastKey() + 1; }

void TransCodeManager::addTransTask(const QStringList &filePaths, const QString &outputDir) {
    ORV_ASSERT_GUI_THREAD();
    qInfo() << "添加转码任务"
            << "文件列表:" << filePaths << "输出目录:" << outputDir;
    for (const QString &path : filePaths) addTask(path, outputDir);
}

void TransCodeManager::addTask(const QString &filePath, const QString &outputDir) {
    const int id = createTaskId();
    auto *task = new TransCodeInfo(id);
    // Queued from the library's thread; a report on its way when the task was removed ends at the guard.
    QPointer<TransCodeInfo> guard(task);
    connect(task, &TransCodeInfo::sendTaskProgressChange, this, [this, guard](int tId) {
        if (isCurrent(guard, tId)) emit sendTaskProgressChange(tId);
    });
    connect(task, &TransCodeInfo::sendTaskFileFinished, this, [this, guard](int tId, const QString &path) {
        if (isCurrent(guard, tId)) emit sendTaskFileFinished(tId, path);
    });
    connect(task, &TransCodeInfo::sendTaskFinished, this, [this, guard](int tId, const QString &info) {
        if (isCurrent(guard, tId)) onTaskFinished(tId, info);
    });
    connect(task, &TransCodeInfo::sendTransFailed, this, [this, guard](int tId, const QString &info) {
        if (isCurrent(guard, tId)) onTransFailed(tId, info);
    });
    task->setTransInfo(filePath, outputDir);
    m_tasks.insert(id, task);
    // The task is in the map before this signal, so a slot can already look it up with getTask.
    emit sendAddTask(id);
    startWaitingTasks();
}

bool TransCodeManager::isCurrent(const TransCodeInfo *task, int tId) const {
    return task != nullptr && m_tasks.value(tId) == task;
}

void TransCodeManager::startWaitingTasks() {
    int running = 0;
    for (TransCodeInfo *task : qAsConst(m_tasks)) running += isRunning(task);
    for (auto it = m_tasks.cbegin(); it != m_tasks.cend() && running < m_maxRunning; ++it) {
        // A start that returns false takes no slot, and the loop goes on to the next waiting task.
        if (isWaiting(it.value()) && it.value()->startTransCode()) ++running;
    }
}

QList<int> TransCodeManager::getTaskList() const { return m_tasks.keys(); }

int TransCodeManager::getTaskCount() const { return m_tasks.size(); }

TransCodeInfo *TransCodeManager::getTask(int tId) const { return m_tasks.value(tId); }

void TransCodeManager::removeTask(int tId) {
    ORV_ASSERT_GUI_THREAD();
    TransCodeInfo *task = m_tasks.value(tId);
    if (task == nullptr) return;
    task->stopTrans();
    deleteTask(tId);
    startWaitingTasks();
}

void TransCodeManager::onTaskFinished(int tId, QString info) {
    ORV_ASSERT_GUI_THREAD();
    // Emitted before deleteTask, so a directly connected slot can still fetch the task by id.
    emit sendTaskFinished(tId, info);
    deleteTask(tId);
    startWaitingTasks();
}

void TransCodeManager::onTransFailed(int tId, QString info) {
    ORV_ASSERT_GUI_THREAD();
    emit sendTransFailed(tId, info);
    startWaitingTasks();
}

void TransCodeManager::deleteTask(int tId) {
    if (TransCodeInfo *task = m_tasks.take(tId)) task->deleteLater();
    emit sendRemoveTask(tId);
}
