#pragma once
// The program's classes inside a benchmark: an offscreen Qt application whose settings, data and cache go to a
// folder of the run's own, with Qt's messages silenced so that logging stays out of the timings.
#include <QApplication>
#include <QTemporaryDir>

namespace benchqt {

class QuietApp {
public:
    QuietApp(int &argc, char **argv) : m_app(argc, argv) {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    }
    QString filePath(const QString &name) const { return m_home.dir.filePath(name); }

private:
    // Set before the application exists: the platform and the folders are read when it starts.
    struct Home {
        Home() {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            qputenv("HOME", dir.path().toUtf8());
            qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
            qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
            qputenv("XDG_CACHE_HOME", (dir.path() + "/cache").toUtf8());
        }
        QTemporaryDir dir;
    };
    Home m_home;
    QApplication m_app;
};

}  // namespace benchqt
