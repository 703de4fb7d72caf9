#include "GuiThreadRecorder.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QMutex>
#include <QThread>

#include "Utils/GuiThread.h"

namespace {
QMutex g_recordMutex;
}

GuiThreadRecorder::GuiThreadRecorder(QObject *watched)
    : m_watched(watched), m_violationsAtStart(GuiThread::violations()) {
    const QMetaObject *meta = watched->metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("record()"));
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.name() != "destroyed" &&
            method.name() != "objectNameChanged")
            connect(watched, method, this, slot, Qt::DirectConnection);
    }
}

GuiThreadRecorder::~GuiThreadRecorder() { m_watched->disconnect(this); }

void GuiThreadRecorder::record() {
    const QMetaMethod signal = m_watched->metaObject()->method(senderSignalIndex());
    QMutexLocker lock(&g_recordMutex);
    m_emissions.append({QString::fromLatin1(signal.name()), QThread::currentThread()});
}

QList<GuiThreadRecorder::Emission> GuiThreadRecorder::emissions() const {
    QMutexLocker lock(&g_recordMutex);
    return m_emissions;
}

int GuiThreadRecorder::count(const QString &signal) const {
    int n = 0;
    for (const Emission &e : emissions()) n += e.signal == signal;
    return n;
}

int GuiThreadRecorder::offGuiThread(const QString &signal) const {
    int n = 0;
    for (const Emission &e : emissions()) n += e.signal == signal && e.thread != qApp->thread();
    return n;
}

int GuiThreadRecorder::violations() const { return GuiThread::violations() - m_violationsAtStart; }
