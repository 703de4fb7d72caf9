#pragma once
// Pictures made in the test: a library frame object filled with given planes or JPEG bytes, as the decoder
// leaves it.
#include <QByteArray>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <WVideoFrame.h>
#include <WVideoFramePrivate.h>

namespace playertest {

inline unsigned char *copyPlane(const QByteArray &bytes) {
    auto *p = static_cast<unsigned char *>(std::malloc(bytes.size() > 0 ? bytes.size() : 1));
    std::memcpy(p, bytes.constData(), bytes.size());
    return p;
}

// Planar 4:2:0 (u and v given) or NV12 (u the interleaved plane, v empty), packed rows.
inline std::shared_ptr<WVideoFrame> yuvFrame(int width, int height, const QByteArray &y, const QByteArray &u,
                                             const QByteArray &v, int stamp_s = 0) {
    auto *d = new WVideoFramePrivate;
    d->width = width;
    d->height = height;
    d->format = v.isEmpty() ? win::FrameFormatNV12 : win::FrameFormatYUV420P;
    d->timeStamp = static_cast<int64_t>(stamp_s) * 1000;
    d->plane[0] = copyPlane(y);
    d->plane[1] = copyPlane(u);
    if (!v.isEmpty()) d->plane[2] = copyPlane(v);
    d->lineSize[0] = width;
    d->lineSize[1] = v.isEmpty() ? width : width / 2;
    d->lineSize[2] = v.isEmpty() ? 0 : width / 2;
    return std::make_shared<WVideoFrame>(d);
}

// A flat grey planar picture.
inline std::shared_ptr<WVideoFrame> greyFrame(int width, int height, int stamp_s = 0) {
    const int c = (width / 2) * (height / 2);
    return yuvFrame(width, height, QByteArray(width * height, char(128)), QByteArray(c, char(128)),
                    QByteArray(c, char(128)), stamp_s);
}

inline std::shared_ptr<WVideoFrame> jpegFrame(const QByteArray &jpeg, int stamp_s = 0) {
    auto *d = new WVideoFramePrivate;
    d->timeStamp = static_cast<int64_t>(stamp_s) * 1000;
    orvel::writeJpeg(*d, reinterpret_cast<const unsigned char *>(jpeg.constData()), jpeg.size());
    d->format = win::FrameFormatJPEG;
    return std::make_shared<WVideoFrame>(d);
}

}  // namespace playertest
