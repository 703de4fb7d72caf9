#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QMutex>
#include <QWaitCondition>

// A locked ring of sound bytes between the library's audio thread (writer) and the sound output (reader, pull mode
// on the sound thread). A full ring takes what fits; the writer waits for room through waitForRoom, which stop()
// cuts short so that stopping play never waits on a writer held by a ring nobody reads.
class AudioRing : public QIODevice {
    Q_OBJECT
public:
    explicit AudioRing(qint64 capacity, QObject *parent = nullptr);

    qint64 capacity() const { return m_capacity; }
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }
    // Waits at most timeout_ms for room, or until stop(); true when room is there.
    bool waitForRoom(int timeout_ms);
    // While stopped, writes take nothing and waits return at once.
    void setStopped(bool stopped);
    bool isStopped() const;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    mutable QMutex m_mutex;
    QWaitCondition m_room;
    QByteArray m_buffer;
    qint64 m_capacity;
    qint64 m_head = 0;  // next byte to read
    qint64 m_size = 0;  // bytes held
    bool m_stopped = false;
};
