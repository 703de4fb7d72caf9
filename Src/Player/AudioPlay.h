#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>

#include <WPlayer.h>

class QAudioInput;
class QAudioOutput;
class QIODevice;
class QThread;
class AudioRing;
class PlayModel;

// The sound end point. A model's own instance plays its decoded sound: it lives on the process-wide sound thread,
// which owns every QAudioOutput (Qt's audio objects need an event loop, the library's audio thread has none), and
// the output pulls from a ring the audio thread writes. The process-wide instance (instance(), GUI thread) holds
// the microphone capture of the one talk that can run at a time.
class AudioPlay : public QObject {
    Q_OBJECT
public:
    explicit AudioPlay(QObject *parent = nullptr);
    ~AudioPlay() override;

    static AudioPlay *instance();
    // The thread that owns every sound output; started on first use, stopped when the application object goes.
    static QThread *soundThread();

    // Output side, called on the library's audio thread. initAudio opens the output once (on the sound thread,
    // through a blocking call); writeBlock drops the first three blocks, then writes each block whole into the
    // ring, waiting 125 ms while it is full; an error or stopRing() abandons the rest of the block.
    void initAudio(const stru_NQ_AUDIO_PARAM &param);
    void writeBlock(const char *data, int length);
    bool isOutputReady() const { return m_outputReady; }
    AudioRing *ring() const { return m_ring; }
    // Lets a writer waiting for room give up (stopping play); resumeRing lets writes in again.
    void stopRing();
    void resumeRing();
    // Tests without a sound server: the ring is made and written, nothing reads it but the test.
    static void setRingOnly(bool on);

    // Capture side, GUI thread.
    bool initMic(PlayModel *owner);
    void closeMic(PlayModel *owner);
    void setCaptureVolume(int percent) { m_captureVolume = percent; }
    int captureVolume() const { return m_captureVolume; }
    // The format asked of the input device (signed 16-bit little-endian, 8000 Hz, one channel).
    QAudioFormat requestedCaptureFormat() const;
    QAudioFormat captureFormat() const { return m_captureFormat; }
    PlayModel *talkOwner() const { return m_talkOwner; }
    bool isCaptureOpen() const { return m_captureOpen; }
    // Tests: a device standing for the microphone (not owned); the capture format becomes the requested one.
    void openCaptureDevice(QIODevice *device, PlayModel *owner);
    // Tests: initMic opens what the factory gives in place of the system's input (null: no input device).
    static void setCaptureFactory(std::function<QIODevice *()> factory);

public slots:
    void onReadyRead();

private slots:
    // On the sound thread.
    void openOutput(const QAudioFormat &format);

private:
    void closeOutput();
    // Bytes of the capture format as signed 16-bit mono samples.
    QByteArray toSigned16Mono(const QByteArray &bytes) const;

    QAudioOutput *m_output = nullptr;
    AudioRing *m_ring = nullptr;
    int m_droppedBlocks = 0;
    QPointer<QIODevice> m_captureDevice;
    QAudioInput *m_input = nullptr;
    QAudioFormat m_captureFormat;
    bool m_outputReady = false;
    bool m_outputTried = false;
    bool m_captureOpen = false;
    int m_captureVolume = 60;
    int m_captureSampleRate = 8000;
    int m_captureChannelCount = 1;
    int m_captureSampleBytes = 2;
    QByteArray m_captureBlock;  // the 640-byte block being filled
    QByteArray m_captureCarry;  // bytes of a sample split across reads
    PlayModel *m_talkOwner = nullptr;
};
