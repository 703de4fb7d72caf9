#pragma once

#include <QObject>
#include <QString>

class QWidget;

// Application-wide signals between windows that don't know each other. No state; GUI thread only, direct
// connections (sendSystemQuit relies on its receivers writing the result before the emitter reads it).
class GlobalMessage : public QObject {
    Q_OBJECT
public:
    static GlobalMessage *instance();

signals:
    void sendLogout();
    // A receiver sets result to non-zero to stop the quit.
    int sendSystemQuit(int &result);
    void sendSavePlayWindow();
    void sendFullWidget(QWidget *widget);
    void sendQuitFullWidget();
    void sendRecordVideo(QString deviceId);

private:
    GlobalMessage() = default;
};
