/*
 * Turns a picture request into a download task kept under its file id, and passes the task's
 * outcome on as a signal with that id. A miss creates the task, connects it, stores it and only
 * then starts it, so an answer finds both connections and map entry in place. After
 * sendDownFinished, the pictures are read with getPictureList.
 */
#include "Manager/PictureDownloadManager.h"

#include <QDebug>

#include <mutex>

#include "Info/PictureDownInfo.h"
#include "Utils/GuiThread.h"

namespace {
// Guards the instance's creation and every look-up, insertion and removal of the cache.
std::mutex &cacheMutex() {
    static std::mutex mutex;
    return mutex;
}
}  // namespace

PictureDownloadManager *PictureDownloadManager::instance() {
    std::lock_guard<std::mutex> lock(cacheMutex());
    static PictureDownloadManager *manager = new PictureDownloadManager;
    return manager;
}

void PictureDownloadManager::downFacePicture(const QString &deviceId, const QString &fileId, const QDateTime &time) {
    qInfo() << "获取人脸图片" << deviceId << fileId;
    addPictureDownTask(deviceId, fileId, time, true);
}

void PictureDownloadManager::addPictureDownTask(const QString &deviceId, const QString &fileId, const QDateTime &time,
                                                bool face) {
    ORV_ASSERT_GUI_THREAD();
    // findTask has released the mutex when it returns, so a slot that calls getPictureList from
    // the signal below can lock it again; std::mutex is not recursive.
    if (findTask(fileId) != nullptr) {
        qInfo() << "已存在图片" << deviceId << fileId;
        emit sendDownFinished(fileId);
        return;
    }
    auto *task = new PictureDownInfo(1);
    // Queued because onDownFailed deletes the task: run directly, it would destroy the sender in
    // the middle of its own signal.
    connect(task, &PictureDownInfo::sendDownFailed, this, &PictureDownloadManager::onDownFailed, Qt::QueuedConnection);
    connect(task, &PictureDownInfo::sendDownFinished, this, &PictureDownloadManager::sendDownFinished,
            Qt::QueuedConnection);
    {
        std::lock_guard<std::mutex> lock(cacheMutex());
        m_tasks.insert(fileId, task);
    }
    task->downAlarmPicture(deviceId, fileId, time, face);
}

QList<QPixmap> PictureDownloadManager::getPictureList(const QString &fileId) {
    PictureDownInfo *task = findTask(fileId);
    return task ? task->getPixmapList() : QList<QPixmap>();
}

PictureDownInfo *PictureDownloadManager::findTask(const QString &fileId) {
    std::lock_guard<std::mutex> lock(cacheMutex());
    return m_tasks.value(fileId);
}

int PictureDownloadManager::getCacheSize() {
    std::lock_guard<std::mutex> lock(cacheMutex());
    return m_tasks.size();
}

void PictureDownloadManager::onDownFailed(QString fileId) {
    ORV_ASSERT_GUI_THREAD();
    emit sendDownFailed(fileId);
    PictureDownInfo *task;
    {
        std::lock_guard<std::mutex> lock(cacheMutex());
        // take() gives null for an id that is no longer stored, and deleting null does nothing.
        task = m_tasks.take(fileId);
    }
    // Deleted outside the mutex: the destructor waits for an answer that may still be running.
    delete task;
}
