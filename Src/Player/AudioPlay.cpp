/*
 * Moves sound both ways between the library and Qt's audio devices. For playback, initAudio has
 * openOutput build the ring and the output on the object's own thread; writeBlock then fills the
 * ring from the library's thread while the output drains it. For talk, initMic opens an input
 * whose readyRead drives onReadyRead, which converts the bytes to signed 16-bit mono and sends
 * them in fixed blocks. The owner given to initMic is the one that may close the capture.
 */
#include "Player/AudioPlay.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QtDebug>

#include <atomic>
#include <cstring>

#include "Player/AudioRing.h"
#include "Player/PlayModel.h"

namespace {
constexpr int kTalkBlockBytes = 640;
constexpr int kDroppedBlocks = 3;
constexpr int kFullWait_ms = 125;
std::atomic<bool> g_ringOnly{false};
std::function<QIODevice *()> g_captureFactory;
QThread *g_soundThread = nullptr;
QMutex g_soundThreadMutex;

void stopSoundThread() {
    QMutexLocker lock(&g_soundThreadMutex);
    if (g_soundThread == nullptr) return;
    g_soundThread->quit();
    // A QThread must not be destroyed while running, so the delete waits for the event loop to
    // end.
    g_soundThread->wait();
    delete g_soundThread;
    g_soundThread = nullptr;
}
}  // namespace

AudioPlay::AudioPlay(QObject *parent) : QObject(parent) {}

AudioPlay::~AudioPlay() {
    // The output pulls from the ring, so it has to go before the ring does.
    closeOutput();
    delete m_ring;
}

AudioPlay *AudioPlay::instance() {
    static AudioPlay *play = new AudioPlay;
    return play;
}

QThread *AudioPlay::soundThread() {
    QMutexLocker lock(&g_soundThreadMutex);
    if (g_soundThread == nullptr) {
        g_soundThread = new QThread;
        g_soundThread->setObjectName("sound");
        g_soundThread->start();
        // Players are gone by then; the thread ends after every output it owns.
        qAddPostRoutine(stopSoundThread);
    }
    return g_soundThread;
}

void AudioPlay::setRingOnly(bool on) { g_ringOnly = on; }

void AudioPlay::setCaptureFactory(std::function<QIODevice *()> factory) { g_captureFactory = std::move(factory); }

void AudioPlay::initAudio(const stru_NQ_AUDIO_PARAM &param) {
    if (m_outputReady || m_outputTried) return;
    // Set before opening, so a format or device that fails is tried once and not again at every
    // later call.
    m_outputTried = true;
    QAudioFormat format;
    format.setSampleRate(static_cast<int>(param.uiSampleRate));
    format.setChannelCount(static_cast<int>(param.uiChannel));
    format.setSampleSize(static_cast<int>(param.uiDepth));
    format.setCodec("audio/pcm");
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(QAudioFormat::SignedInt);
    // A blocking queued call to the object's own thread would wait for itself for ever, hence the
    // direct call.
    if (thread() == QThread::currentThread()) {
        openOutput(format);
    } else {
        // The sound thread never waits for a player, so this cannot deadlock.
        QMetaObject::invokeMethod(this, "openOutput", Qt::BlockingQueuedConnection, Q_ARG(QAudioFormat, format));
    }
}

void AudioPlay::openOutput(const QAudioFormat &format) {
    const bool ringOnly = g_ringOnly;
    // At least one channel of 8 bits makes frameBytes at least 1, which the division below relies
    // on.
    const bool usable = format.sampleRate() > 0 && format.channelCount() > 0 && format.sampleSize() >= 8;
    if (!usable || (!ringOnly && !QAudioDeviceInfo::defaultOutputDevice().isFormatSupported(format))) {
        qWarning() << "输出设备不支持该格式，不能播放音频";
        return;
    }
    // About half a second of the stream, whole sample frames.
    const int frameBytes = format.bytesPerFrame();
    // At 8000 Hz, 16 bits and one channel, a frame is 2 bytes and half a second is 8000 bytes. The
    // result never falls below one frame.
    const qint64 capacity = qMax<qint64>(frameBytes, (format.bytesForDuration(500000) / frameBytes) * frameBytes);
    m_ring = new AudioRing(capacity);
    if (ringOnly) {
        qInfo() << "成功打开音频设备";
        qInfo() << "init audio finished";
        m_outputReady = true;
        return;
    }
    qInfo() << "成功打开音频设备";
    m_output = new QAudioOutput(format, this);
    m_output->setVolume(0.8);
    // Given a device, QAudioOutput pulls from it on its own, so the ring must exist by now. On an
    // error the ring stays but m_outputReady remains false, and writeBlock does nothing.
    m_output->start(m_ring);
    if (m_output->error() != QAudio::NoError) {
        qWarning() << "open audio failed:" << m_output->error();
        delete m_output;
        m_output = nullptr;
        return;
    }
    qInfo() << "init audio finished";
    m_outputReady = true;
}

void AudioPlay::closeOutput() {
    if (m_output != nullptr) {
        m_output->stop();
        delete m_output;
        m_output = nullptr;
    }
}

void AudioPlay::writeBlock(const char *data, int length) {
    if (!m_outputReady || m_ring == nullptr || length <= 0) return;
    if (m_droppedBlocks < kDroppedBlocks) {
        ++m_droppedBlocks;
        return;
    }
    qint64 done = 0;
    // The ring may take only part: if 600 of 1000 bytes fit, the next pass offers the other 400.
    // The stop flag is checked at the start of each pass, so it also ends a block that is partly
    // written.
    while (done < length) {
        if (m_ring->isStopped()) return;
        const qint64 n = m_ring->write(data + done, length - done);
        if (n < 0) return;
        done += n;
        if (done < length) m_ring->waitForRoom(kFullWait_ms);
    }
}

void AudioPlay::stopRing() {
    if (m_ring != nullptr) m_ring->setStopped(true);
}

void AudioPlay::resumeRing() {
    if (m_ring != nullptr) m_ring->setStopped(false);
}

QAudioFormat AudioPlay::requestedCaptureFormat() const {
    QAudioFormat format;
    format.setSampleRate(m_captureSampleRate);
    format.setChannelCount(m_captureChannelCount);
    format.setSampleSize(m_captureSampleBytes * 8);
    format.setCodec("audio/pcm");
    format.setByteOrder(QAudioFormat::LittleEndian);
    // The library encodes talk G.711 from signed samples.
    format.setSampleType(QAudioFormat::SignedInt);
    return format;
}

bool AudioPlay::initMic(PlayModel *owner) {
    if (m_captureOpen) closeMic(m_talkOwner);
    m_captureBlock.clear();
    m_captureCarry.clear();
    if (g_captureFactory) {
        QIODevice *stand = g_captureFactory();
        if (stand == nullptr) return false;
        openCaptureDevice(stand, owner);
        return true;
    }
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
    if (device.isNull()) return false;
    m_captureFormat = requestedCaptureFormat();
    // The nearest format may differ in sample size, type or channel count; toSigned16Mono evens
    // those out before sending.
    if (!device.isFormatSupported(m_captureFormat)) m_captureFormat = device.nearestFormat(m_captureFormat);
    m_input = new QAudioInput(device, m_captureFormat, this);
    // Dividing by 100.0 keeps the fraction: 60 gives 0.6, where integer division would give 0.
    m_input->setVolume(m_captureVolume / 100.0);
    QIODevice *io = m_input->start();
    if (io == nullptr) {
        qWarning() << "打开麦克风失败， 没有麦克风";
        delete m_input;
        m_input = nullptr;
        return false;
    }
    openCaptureDevice(io, owner);
    return true;
}

void AudioPlay::openCaptureDevice(QIODevice *device, PlayModel *owner) {
    if (m_input == nullptr) m_captureFormat = requestedCaptureFormat();
    m_captureDevice = device;
    connect(device, &QIODevice::readyRead, this, &AudioPlay::onReadyRead, Qt::UniqueConnection);
    m_captureOpen = true;
    m_talkOwner = owner;
}

void AudioPlay::closeMic(PlayModel *owner) {
    // Only the model that holds the talk may end it; a late close from an earlier owner changes
    // nothing.
    if (owner == nullptr || owner != m_talkOwner) return;
    m_talkOwner = nullptr;
    if (m_captureDevice) {
        qInfo() << "关闭麦克风";
        disconnect(m_captureDevice, nullptr, this, nullptr);
        // A QAudioInput's device belongs to it and goes with it below; a device from outside is
        // closed here but not deleted.
        if (m_input == nullptr) m_captureDevice->close();
    }
    m_captureDevice = nullptr;
    if (m_input != nullptr) {
        m_input->stop();
        delete m_input;
        m_input = nullptr;
    }
    m_captureOpen = false;
    m_captureBlock.clear();
    m_captureCarry.clear();
}

QByteArray AudioPlay::toSigned16Mono(const QByteArray &bytes) const {
    const QAudioFormat &f = m_captureFormat;
    const bool plain = f.sampleSize() == 16 && f.sampleType() == QAudioFormat::SignedInt &&
                       f.byteOrder() == QAudioFormat::LittleEndian && f.channelCount() == 1;
    if (plain) return bytes;
    const int sampleBytes = f.sampleSize() / 8;
    const int frameBytes = sampleBytes * qMax(1, f.channelCount());
    // Comes before the division: a sample size under 8 bits would make frameBytes 0. More than 4
    // bytes would not fit raw.
    if (sampleBytes < 1 || sampleBytes > 4) return QByteArray();
    const int frames = bytes.size() / frameBytes;
    QByteArray out(frames * 2, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (int i = 0; i < frames; ++i) {
        // The first channel's sample, widened to 32 bits with its sign.
        const unsigned char *s = in + i * frameBytes;
        quint32 raw = 0;
        for (int b = 0; b < sampleBytes; ++b) {
            // Collects the sample from its lowest byte up: the big-endian bytes 0x12 0x34 are read
            // from the end and give 0x1234.
            const int index = f.byteOrder() == QAudioFormat::LittleEndian ? b : sampleBytes - 1 - b;
            raw |= quint32(s[index]) << (8 * b);
        }
        qint32 value;
        if (f.sampleType() == QAudioFormat::Float && sampleBytes == 4) {
            float x;
            std::memcpy(&x, &raw, 4);
            value = static_cast<qint32>(qBound(-1.0f, x, 1.0f) * 32767.0f);
        } else {
            const int bits = sampleBytes * 8;
            // Brings the value to signed: unsigned 8-bit 255 becomes 127, and signed 24-bit
            // 0x800000 becomes -8388608. A 32-bit sample needs the wider type, since 2 to the
            // power of 32 is subtracted.
            qint64 v = raw;
            if (f.sampleType() == QAudioFormat::UnSignedInt) {
                v -= qint64(1) << (bits - 1);
            } else if (raw & (quint32(1) << (bits - 1))) {
                v -= qint64(1) << bits;
            }
            // Scales to 16 bits: 127 from 8 bits becomes 32512, and -8388608 from 24 bits becomes
            // -32768.
            value = static_cast<qint32>(bits >= 16 ? v >> (bits - 16) : v << (16 - bits));
        }
        const qint16 sample = static_cast<qint16>(value);
        out[2 * i] = static_cast<char>(sample & 0xFF);
        out[2 * i + 1] = static_cast<char>((sample >> 8) & 0xFF);
    }
    return out;
}

void AudioPlay::onReadyRead() {
    if (!m_captureOpen || !m_captureDevice) {
        qWarning() << "input device no open";
        return;
    }
    // Every whole block there is goes out now: a back end that signals less often than the 40 ms a block lasts
    // would otherwise build a backlog until the input overruns.
    const int frameBytes = qMax(1, m_captureFormat.bytesPerFrame());
    // With 2-byte frames, a read of 1001 bytes gives 1000 whole ones and carries 1. The block
    // buffer then sends 640 and keeps 360; a following read of 999 makes it 1360, so two blocks go
    // and 80 bytes stay.
    QByteArray raw = m_captureCarry + m_captureDevice->readAll();
    const int whole = (raw.size() / frameBytes) * frameBytes;
    m_captureCarry = raw.mid(whole);
    m_captureBlock += toSigned16Mono(raw.left(whole));
    while (m_captureBlock.size() >= kTalkBlockBytes) {
        QByteArray block = m_captureBlock.left(kTalkBlockBytes);
        m_captureBlock.remove(0, kTalkBlockBytes);
        WPlayer::sendTalkAudioData(block.data(), kTalkBlockBytes, 0);
    }
}
