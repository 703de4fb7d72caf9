#include "Info/PictureDownInfo.h"

#include <QByteArray>
#include <QDebug>

PictureDownInfo::PictureDownInfo(int type, QObject *parent) : QObject(parent), m_type(type) {}

PictureDownInfo::~PictureDownInfo() {
    // The library's part is destroyed after this one: detach it from the request before anything of ours goes.
    cancelDown();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
}

void PictureDownInfo::prepare(const QString &deviceId, const QString &fileId) {
    // Without this, an earlier answer that is being decoded could fill the new request's pictures.
    cancelDown();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_fileId = fileId;
    m_pixmaps.clear();
    qInfo() << "开始下载图片" << deviceId << fileId;
}

void PictureDownInfo::downAlarmPicture(const QString &deviceId, const QString &fileId, const QDateTime &time,
                                       bool face) {
    prepare(deviceId, fileId);
    WEventPictureDownload::downAlarmPicture(deviceId.toUtf8().toStdString(), fileId.toUtf8().toStdString(),
                                            time.toString("yyyy-MM-dd HH:mm:ss").toStdString(), face);
}

void PictureDownInfo::downPtzPicture(const QString &deviceId, const QString &fileId) {
    prepare(deviceId, fileId);
    WEventPictureDownload::downPtzPicture(deviceId.toUtf8().toStdString(), fileId.toUtf8().toStdString());
}

QPixmap PictureDownInfo::getPixmap() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_pixmaps.isEmpty() ? QPixmap() : m_pixmaps.first();
}

QList<QPixmap> PictureDownInfo::getPixmapList() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_pixmaps;
}

QString PictureDownInfo::getFileId() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_fileId;
}

void PictureDownInfo::onRequestFailed() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const QString fileId = m_fileId;
    qInfo() << "获取图片失败" << fileId;
    emit sendDownFailed(fileId);
}

void PictureDownInfo::onRequestFinished(const std::string &fileId, std::vector<win::ImageDataInfo> pictures) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    qInfo() << "获取到图片数据" << QString::fromStdString(fileId) << int(pictures.size());
    // The pictures of the last answer: an answer replaces what an earlier one left.
    QList<QPixmap> decoded;
    for (const win::ImageDataInfo &block : pictures) {
        QPixmap pixmap;
        if (block.data != nullptr && block.length > 0) {
            // Read in place: the library frees the blocks only when this call returns.
            const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(block.data), block.length);
            pixmap.loadFromData(bytes, "JPEG");
        }
        if (!pixmap.isNull()) {
            decoded.append(pixmap);
            if (m_type != 0) break;
        } else {
            qWarning() << "解析图片数据失败" << block.length;
        }
    }
    m_pixmaps = decoded;
    qDebug() << "解析图片数据完成" << m_pixmaps.size();
    const QString remembered = m_fileId;
    emit sendDownFinished(remembered);
}
