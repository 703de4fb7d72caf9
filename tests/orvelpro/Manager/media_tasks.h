#pragma once
// Shared by the download, transcoding and picture checks: a fresh SDK double that keeps the report slots the class
// library installed once per process, the reports fired on the double's threads, and the queued deliveries run.
#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QtEndian>
#include <QEvent>
#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <utility>

#include <WCallbackCenter.h>
#include <nimbal_double.h>
#include <nimbal_double_downloads.h>
#include <nimbal_double_media.h>
#include <nimbal_double_stores.h>

#include "Utils/ProgressNotice.h"

namespace media {

inline std::map<std::pair<std::string, int>, void *> &keptSlots() {
    static auto *kept = new std::map<std::pair<std::string, int>, void *>();
    return *kept;
}

// nqd::reset() forgets the report slots the callback centre installs once per process: keepSlots notes them (before
// the first reset), restoreSlots puts them back.
inline void keepSlots() {
    WCallbackCenter::instance();
    if (!keptSlots().empty()) return;
    for (const char *setter : {"NQ_SetDownFileCbFunc", "NQ_SetDownMediaProgressCallBackFun"}) {
        if (void *fn = nqd::slot(setter, 0)) keptSlots()[{setter, 0}] = fn;
    }
}
inline void restoreSlots() {
    nqd::media::reset();
    nqd::downloads::reset();
    for (const auto &entry : keptSlots()) nqd::storeSlot(entry.first.first, entry.first.second, entry.second);
}
inline void freshDouble() {
    keepSlots();
    nqd::reset();
    restoreSlots();
}

// A JPEG of one colour.
inline QByteArray jpeg(const QColor &colour, int width = 32, int height = 24) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// A picture group as the cloud stores it: 0, two header words per record, the count; each record its length, one
// more header word and its bytes.
inline QByteArray group(const QList<QByteArray> &pictures) {
    QByteArray out(4, '\0');
    out[1] = 2;
    qToBigEndian<quint16>(quint16(pictures.size()), out.data() + 2);
    for (const QByteArray &picture : pictures) {
        char header[8] = {};
        qToBigEndian<quint32>(quint32(picture.size()), header);
        out += QByteArray(header, 8) + picture;
    }
    return out;
}

// Runs what the reports queued for the GUI thread, and the deferred deletions they caused.
inline void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The journal's argument of one call (a JSON text loses its quotes).
inline QString arg(const nqd::Entry &e, size_t i) {
    QString text = QString::fromStdString(e.args.at(i));
    if (text.startsWith('"') && text.endsWith('"')) text = text.mid(1, text.size() - 2);
    return text;
}

// A clock the progress notices read, moved by hand.
struct ManualClock {
    qint64 now_ms = 1000;
    ManualClock() {
        ProgressNotice::setClockForTest([this] { return now_ms; });
    }
    ~ManualClock() { ProgressNotice::setClockForTest(nullptr); }
};

}  // namespace media
