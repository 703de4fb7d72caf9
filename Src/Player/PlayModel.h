#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QRect>
#include <QString>

#include <atomic>
#include <memory>

#include <WPlayer.h>
#include <WVideoFrame.h>

class AudioPlay;

Q_DECLARE_METATYPE(std::shared_ptr<WVideoFrame>)
Q_DECLARE_METATYPE(win::PlayStatus)
Q_DECLARE_METATYPE(win::CodeStreamType)

// The program's player: a Qt object that is the library's WPlayer. The library's threads call its outputs; pictures
// and state changes leave as signals (queued to the GUI thread by automatic connections), sound goes into the
// model's own output, and talk runs the process-wide microphone capture against the library's talk stream.
class PlayModel : public QObject, public WPlayer {
    Q_OBJECT
public:
    PlayModel(const QString &deviceId, win::PlayStreamType type, QObject *parent = nullptr);
    ~PlayModel() override;

    QString deviceId() const { return m_deviceId; }
    // The model's sound output; null until the first block of sound arrived.
    AudioPlay *audioOutput() const { return m_audio; }

    bool stopPlay() override;
    bool startTalk() override;
    bool stopTalk() override;
    void onVideoFrame(int cameraId, std::shared_ptr<WVideoFrame> &frame, nq_st_human_region &region) override;
    void onAudioFrame(win::AudioFrame frame) override;
    void playStateChange(win::PlayStatus status) override;
    void streamChange(win::CodeStreamType type) override;

    // The talk codec for the device's ring-tone ability bits: 1 for bit 0, else 2 for bit 1, else 4 for bit 2,
    // else 1.
    static int talkCodecForAbility(int ability);
    // The capture volume in percent for the device's SDK version.
    static int captureVolumeForVersion(int sdkVersion);

signals:
    void sendJpeg(int cameraId, QByteArray jpegData);
    void sendYuv(int cameraId, std::shared_ptr<WVideoFrame> videoFrame, long timeStamp);
    void sendTimeStamp(QString deviceId, long timeStamp);
    void sendHumanRegion(QRect regiont);
    void sendPlayStateChange(QString deviceId, win::PlayStatus playState);
    void sendStreamChange(QString deviceId, win::CodeStreamType streamId);
    void sendTalkStateChange(QString deviceId, bool talking);

private:
    void emitTalkState();

    QString m_deviceId;
    // Written once by the audio thread; read by stopPlay on the GUI thread while that thread may still run.
    std::atomic<AudioPlay *> m_audio{nullptr};
};
