#pragma once

#include <QObject>
#include <QString>

// The video tour: which devices the running tour plays. No tour runs yet, so no device belongs to one.
class VideoTourManager : public QObject {
    Q_OBJECT
public:
    static VideoTourManager *instance();
    bool isTourDevice(const QString &deviceId) const;

private:
    VideoTourManager() = default;
};
