#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QThread;

// Listens to every signal of an object (through its meta-object, directly, so the emitting thread is seen) and
// keeps what it heard. Together with ORV_ASSERT_GUI_THREAD() in the slots of the managers, violations() tells
// whether any of them ran off the GUI thread while the recorder lived.
class GuiThreadRecorder : public QObject {
public:
    struct Emission {
        QString signal;
        QThread *thread;
    };

    explicit GuiThreadRecorder(QObject *watched);
    ~GuiThreadRecorder() override;

    QList<Emission> emissions() const;
    int count(const QString &signal) const;
    // Emissions of the signal from a thread other than the GUI thread.
    int offGuiThread(const QString &signal) const;
    // Slots and GUI-only methods entered off the GUI thread since the recorder was made.
    int violations() const;

    // Each watched signal is connected to a method number of its own past QObject's, as QSignalSpy does: a slot
    // called from another thread can't ask for its sender.
    int qt_metacall(QMetaObject::Call call, int id, void **arguments) override;

private:
    QObject *m_watched;
    QList<QString> m_signals;
    mutable QList<Emission> m_emissions;
    int m_violationsAtStart;
};
