#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class TransCodeInfo;

// The transcoding page's jobs: one TransCodeInfo task per chosen file (ids 100, 101, ...; 100 again once none is
// left), at most three running, waiting ones started in id order whenever one finishes, fails or is removed. Every
// task event is passed on by the manager's own signals; a finished task is deleted, a failed one stays listed until
// the user removes it. A report of a task that was removed meanwhile passes nothing on, also when its id has been
// given to a new task. GUI thread only.
class TransCodeManager : public QObject {
    Q_OBJECT
public:
    static TransCodeManager *instance();

    void addTransTask(const QStringList &filePaths, const QString &outputDir);
    QList<int> getTaskList() const;
    int getTaskCount() const;
    // Valid until sendRemoveTask for that id.
    TransCodeInfo *getTask(int tId) const;
    // Unknown ids do nothing.
    void removeTask(int tId);

    static constexpr int kMaxRunning = 3;

signals:
    void sendAddTask(int tId);
    void sendRemoveTask(int tId);
    void sendTaskProgressChange(int tId);
    void sendTaskFileFinished(int tId, QString filePath);
    void sendTaskFinished(int tId, QString info);
    void sendTransFailed(int tId, QString info);

public slots:
    void onTaskFinished(int tId, QString info);
    void onTransFailed(int tId, QString info);

private:
    TransCodeManager() = default;
    int createTaskId() const;
    void addTask(const QString &filePath, const QString &outputDir);
    void startWaitingTasks();
    // Deferred: the task may still be inside the library's callback that brought the news.
    void deleteTask(int tId);
    bool isCurrent(const TransCodeInfo *task, int tId) const;

    const int m_maxRunning = kMaxRunning;
    QMap<int, TransCodeInfo *> m_tasks;
};
