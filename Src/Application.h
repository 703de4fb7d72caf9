#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class MainObject;
class QLockFile;
class QSocketNotifier;
class QTranslator;

// Start-up and shutdown of orvelpro around the Qt event loop: application-wide set-up, the single-instance guard,
// the log, the switches, translation and font, the client library and the first window; after the loop the
// library stops and exit code 778 starts the program again.
class Application {
public:
    using ProcessStarter = std::function<bool(const QString &program, const QStringList &arguments)>;
    static constexpr int kRestartCode = 778;
    static constexpr const char *kInstanceKey = "Ulfbr_6892PQ62-2760-225G-4TBY-C9603Y91PD0N";

    // Every argument, the program path included, lower-cased.
    static QStringList switchList(int argc, char **argv);
    // Before the application object exists: high-DPI handling and the environment.
    static void prepare(const QStringList &switches);
    // Right after it exists: meta types, style, message pattern, identity, look.
    static void setupApplication();
    static void applyGlobalStyle();
    static QStringList styleSheetPieces();
    static QString instanceLockPath();
    // What a restarted process gets: the server and renderer choice, not the autostart mark.
    static QStringList restartArguments(const QStringList &switches);

    explicit Application(const QStringList &switches);
    ~Application();

    // Three probes 100 ms apart; false when another instance holds the guard throughout.
    bool acquireInstanceGuard();
    // Library folders beside the program, then the log.
    void startLog();
    // Switches, icon, translation, font, toasts, client library, first window (the guard is held).
    void start();
    // After the event loop: stops the library and the log, releases everything, restarts for 778.
    int finish(int code);
    void setProcessStarter(ProcessStarter starter);
    // SIGTERM and SIGINT end the event loop normally.
    void catchQuitSignals();

private:
    void loadTranslation();
    void loadFont();

    QStringList m_switches;
    std::unique_ptr<QLockFile> m_guard;
    std::unique_ptr<QTranslator> m_translator;
    std::unique_ptr<QSocketNotifier> m_signalNotifier;
    MainObject *m_mainObject = nullptr;
    ProcessStarter m_starter;
};
