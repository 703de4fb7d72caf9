/*
 * Connects an object's signals, found through its meta-object, to method numbers that qt_metacall
 * turns back into names, and logs each with its emitting thread. One mutex guards the log, since
 * emissions can come from several threads; the counting methods work on a copy taken under it.
 */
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
    const int base = QObject::staticMetaObject.methodCount();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal || method.name() == "destroyed" ||
            method.name() == "objectNameChanged")
            continue;
        // The name is appended only if the connection succeeds, so the next number always equals
        // the next index in m_signals.
        if (QMetaObject::connect(watched, i, this, base + m_signals.size(), Qt::DirectConnection))
            m_signals.append(QString::fromLatin1(method.name()));
    }
}

GuiThreadRecorder::~GuiThreadRecorder() { m_watched->disconnect(this); }

int GuiThreadRecorder::qt_metacall(QMetaObject::Call call, int id, void **arguments) {
    // QObject's handler subtracts its own method count, so a signal connected as base + 2 arrives
    // as 2, its index in m_signals.
    id = QObject::qt_metacall(call, id, arguments);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod) return id;
    if (id < m_signals.size()) {
        QMutexLocker lock(&g_recordMutex);
        m_emissions.append({m_signals.at(id), QThread::currentThread()});
    }
    return -1;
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
