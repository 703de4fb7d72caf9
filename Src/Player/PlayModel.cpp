/*
 * Bridges the library's player to Qt. Pictures, states and sound come in through overrides that
 * the library calls; pictures and states go out as signals, while sound is written to an output
 * made on the first block. Stopping and destruction follow an order: talk ends first, then a
 * writer held by the ring is let go, then the library stops, and only then is the output deleted
 * in the thread it lives in.
 */
#include "Player/PlayModel.h"

#include <QAudioFormat>
#include <QThread>
#include <QtDebug>

#include <WDevice.h>

#include "Player/AudioPlay.h"

PlayModel::PlayModel(const QString &deviceId, win::PlayStreamType type, QObject *parent)
    : QObject(parent), WPlayer(deviceId.toStdString(), type), m_deviceId(deviceId) {
    // Queued connections copy their arguments through the meta-object system, which needs these
    // types registered under the names used in the signals.
    qRegisterMetaType<std::shared_ptr<WVideoFrame>>("std::shared_ptr<WVideoFrame>");
    qRegisterMetaType<win::PlayStatus>("win::PlayStatus");
    qRegisterMetaType<win::CodeStreamType>("win::CodeStreamType");
    qRegisterMetaType<QAudioFormat>("QAudioFormat");
}

PlayModel::~PlayModel() {
    // The outputs are members: the library's threads must have ended before they go.
    stopPlay();
    AudioPlay *audio = m_audio.exchange(nullptr);
    if (audio != nullptr) {
        QThread *owner = audio->thread();
        // The output is deleted in its own thread; a blocking call from that same thread would
        // deadlock and one to a thread that has ended would never return, so those cases delete it
        // here.
        if (owner != nullptr && owner != QThread::currentThread() && owner->isRunning()) {
            QMetaObject::invokeMethod(
                audio, [audio] { delete audio; }, Qt::BlockingQueuedConnection);
        } else {
            delete audio;
        }
    }
}

bool PlayModel::stopPlay() {
    if (isTalking()) stopTalk();
    // A writer waiting for room in a ring nobody reads must not hold up the join of the audio thread.
    AudioPlay *audio = m_audio.load();
    if (audio != nullptr) audio->stopRing();
    const bool stopped = WPlayer::stopPlay();
    // Loaded again, as the audio thread may have made the output since the first load.
    audio = m_audio.load();
    if (audio != nullptr) audio->resumeRing();
    return stopped;
}

int PlayModel::talkCodecForAbility(int ability) {
    if (ability & 1) return 1;
    if (ability & 2) return 2;
    if (ability & 4) return 4;
    return 1;
}

int PlayModel::captureVolumeForVersion(int sdkVersion) { return sdkVersion >= 0x2000000 ? 70 : 30; }

bool PlayModel::startTalk() {
    AudioPlay *mic = AudioPlay::instance();
    mic->setCaptureVolume(captureVolumeForVersion(WDevice(m_deviceId.toStdString()).getDeviceSdkVersion()));
    if (!mic->initMic(this)) {
        emitTalkState();
        return false;
    }
    // The capture hands out signed 16-bit mono blocks whatever the device's own format.
    stru_NQ_AUDIO_PARAM param{};
    param.uiEncType = static_cast<uint32_t>(talkCodecForAbility(getRingToneDecAbility(m_deviceId.toStdString())));
    param.uiSampleRate = static_cast<uint32_t>(mic->captureFormat().sampleRate());
    param.uiChannel = 1;
    param.uiDepth = 16;
    WPlayer::setTalkAudioParameter(&param);
    WPlayer::startTalk();
    emitTalkState();
    return true;
}

bool PlayModel::stopTalk() {
    qInfo() << "关闭对讲";
    WPlayer::stopTalk();
    AudioPlay::instance()->closeMic(this);
    emitTalkState();
    return true;
}

void PlayModel::emitTalkState() { emit sendTalkStateChange(m_deviceId, isTalking()); }

void PlayModel::onVideoFrame(int cameraId, std::shared_ptr<WVideoFrame> &frame, nq_st_human_region &region) {
    if (!frame) return;
    const long stamp = frame->getTimestamp();
    if (frame->getFormat() == win::FrameFormatJPEG) {
        // The bytes are copied, so the signal does not depend on the frame's life.
        const QByteArray bytes(frame->getJpgData(), frame->getJpgDataLen());
        emit sendJpeg(cameraId, bytes);
        emit sendTimeStamp(m_deviceId, stamp);
        return;
    }
    emit sendYuv(cameraId, frame, stamp);
    // Left, top, width and height in percent, in the order the bytes lie.
    const auto *r = reinterpret_cast<const unsigned char *>(&region);
    // Bytes 25, 10, 50, 80 give a rectangle at 25,10 of 50 by 80 percent; a zero width or height
    // sends no region.
    if (r[2] != 0 && r[3] != 0) emit sendHumanRegion(QRect(r[0], r[1], r[2], r[3]));
    emit sendTimeStamp(m_deviceId, stamp);
}

void PlayModel::onAudioFrame(win::AudioFrame frame) {
    AudioPlay *audio = m_audio.load();
    if (audio == nullptr) {
        audio = new AudioPlay;
        // moveToThread works only from the object's present thread and without a parent, so it
        // comes right after creation.
        audio->moveToThread(AudioPlay::soundThread());
        m_audio.store(audio);
        stru_NQ_AUDIO_PARAM param{};
        param.uiEncType = static_cast<uint32_t>(frame.codecType);
        param.uiSampleRate = static_cast<uint32_t>(frame.sampleRate);
        param.uiChannel = static_cast<uint32_t>(frame.channels);
        param.uiDepth = static_cast<uint32_t>(frame.bitsPerSample);
        audio->initAudio(param);
    }
    // A negative length becomes 0 and one beyond the pcm array is cut to its size.
    const int length = qBound(0, frame.length, static_cast<int>(sizeof(frame.pcm)));
    audio->writeBlock(frame.pcm, length);
}

void PlayModel::playStateChange(win::PlayStatus status) { emit sendPlayStateChange(m_deviceId, status); }

void PlayModel::streamChange(win::CodeStreamType type) { emit sendStreamChange(m_deviceId, type); }
