#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <WEventPictureDownload.h>

#include <mutex>

// One download of a cloud picture: an alarm event's snapshot, a recognised face or a PTZ preset's picture. The
// library hands over the JPEG blocks of the file on its thread; they are decoded into pictures there and the end is
// announced by signals carrying the file id (receivers on the GUI thread get them queued). A refusal is announced
// from inside the asking call, on the caller's thread.
//
// Both answers run whole, emit included, under one recursive lock, which a request also takes to replace the file id
// and drop the old pictures: a receiver that asks again from inside a refusal on the same thread does not deadlock,
// and the destructor, which cancels the request first and then takes and releases the lock, leaves no answer
// running or to come. The lock is never held while the library is called (its own lock comes first).
class PictureDownInfo : public QObject, public WEventPictureDownload {
    Q_OBJECT
public:
    // type 0: keep every picture of an answer; any other: only the first that decodes.
    explicit PictureDownInfo(int type, QObject *parent = nullptr);
    ~PictureDownInfo() override;

    void downAlarmPicture(const QString &deviceId, const QString &fileId, const QDateTime &time, bool face);
    // The device tree's preset pictures.
    void downPtzPicture(const QString &deviceId, const QString &fileId);

    // Read on the GUI thread after the finished signal.
    QPixmap getPixmap();
    QList<QPixmap> getPixmapList();
    QString getFileId();
    int getType() const { return m_type; }

signals:
    void sendDownFailed(QString fileId);
    void sendDownFinished(QString fileId);

protected:
    void onRequestFailed() override;
    void onRequestFinished(const std::string &fileId, std::vector<win::ImageDataInfo> pictures) override;

private:
    // Ends a pending request (waiting for an answer that runs), then takes the new file id and drops the pictures.
    void prepare(const QString &deviceId, const QString &fileId);

    QString m_fileId;
    std::recursive_mutex m_lock;
    const int m_type;
    QList<QPixmap> m_pixmaps;
};
