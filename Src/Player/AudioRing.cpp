/*
 * Passes sound bytes through a fixed circular buffer: a write appends behind the held bytes, a
 * read takes from the head and wakes whoever waits for room, and one mutex guards head, fill count
 * and stop flag.
 */
#include "Player/AudioRing.h"

#include <QMutexLocker>

#include <algorithm>

// At least 1, so that the modulo on the capacity never divides by zero.
AudioRing::AudioRing(qint64 capacity, QObject *parent) : QIODevice(parent), m_capacity(std::max<qint64>(capacity, 1)) {
    m_buffer.resize(static_cast<int>(m_capacity));
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

qint64 AudioRing::bytesAvailable() const {
    QMutexLocker lock(&m_mutex);
    return m_size + QIODevice::bytesAvailable();
}

bool AudioRing::waitForRoom(int timeout_ms) {
    QMutexLocker lock(&m_mutex);
    if (!m_stopped && m_size >= m_capacity) m_room.wait(&m_mutex, static_cast<unsigned long>(timeout_ms));
    return !m_stopped && m_size < m_capacity;
}

void AudioRing::setStopped(bool stopped) {
    QMutexLocker lock(&m_mutex);
    m_stopped = stopped;
    m_room.wakeAll();
}

bool AudioRing::isStopped() const {
    QMutexLocker lock(&m_mutex);
    return m_stopped;
}

qint64 AudioRing::readData(char *data, qint64 maxSize) {
    QMutexLocker lock(&m_mutex);
    const qint64 n = std::min(maxSize, m_size);
    for (qint64 done = 0; done < n;) {
        // A copy ends at the edge of the buffer and goes on at index 0: with capacity 10, head 8
        // and 5 bytes to read, the chunks are 2 and 3 and the head ends at 3.
        const qint64 chunk = std::min(n - done, m_capacity - m_head);
        std::copy_n(m_buffer.constData() + m_head, chunk, data + done);
        m_head = (m_head + chunk) % m_capacity;
        done += chunk;
    }
    m_size -= n;
    if (n > 0) m_room.wakeAll();
    return n;
}

qint64 AudioRing::writeData(const char *data, qint64 maxSize) {
    QMutexLocker lock(&m_mutex);
    if (m_stopped) return 0;
    const qint64 n = std::min(maxSize, m_capacity - m_size);
    qint64 tail = (m_head + m_size) % m_capacity;
    for (qint64 done = 0; done < n;) {
        const qint64 chunk = std::min(n - done, m_capacity - tail);
        std::copy_n(data + done, chunk, m_buffer.data() + tail);
        tail = (tail + chunk) % m_capacity;
        done += chunk;
    }
    m_size += n;
    return n;
}
