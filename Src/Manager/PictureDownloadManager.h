#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QString>

class PictureDownInfo;

// The face strip's picture cache: each face picture is downloaded once, by file id alone, through a PictureDownInfo
// task that keeps the first decoded picture; the task stays cached for the rest of the run (there is no bound).
// Only a failed download leaves the cache, so the next request for that id tries again. A request for an id that
// is cached or on its way announces sendDownFinished at once (an id on its way does so again on completion).
// Called on the GUI thread; the tasks' answers arrive queued.
class PictureDownloadManager : public QObject {
    Q_OBJECT
public:
    static PictureDownloadManager *instance();

    void downFacePicture(const QString &deviceId, const QString &fileId, const QDateTime &time);
    void addPictureDownTask(const QString &deviceId, const QString &fileId, const QDateTime &time, bool face);
    QList<QPixmap> getPictureList(const QString &fileId);
    PictureDownInfo *findTask(const QString &fileId);
    int getCacheSize();

signals:
    void sendDownFailed(QString fileId);
    void sendDownFinished(QString fileId);

public slots:
    void onDownFailed(QString fileId);

private:
    PictureDownloadManager() = default;

    QMap<QString, PictureDownInfo *> m_tasks;
};
