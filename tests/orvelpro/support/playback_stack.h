#pragma once
// The record playback page over the real libraries: the fake cloud with an account whose device D1 has a usable
// memory card, the fake device D1 on 127.0.0.2 answering its card's calendar and its day's record list, and
// streaming TIMED (testsrc, 1280x720, 25 frames a second, H.264 without B-frames) for every record play. Signed in
// through the real sign-in window; the page is the main window's tab 1. Shared by the playback end to end and its
// benchmark.
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStackedWidget>

#include <memory>

#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/RecordPlayerManager.h"
#include "Manager/SdkManager.h"
#include "Window/MainObject.h"
#include "Window/MainWindow.h"
#include "Window/RecordWindow/RecordWindow.h"
#include "orvtest.h"
#include "real_stack.h"

namespace playbackstack {

inline const QString &token() {
    static const QString t = QStringLiteral("TokPlaybackE2E-0123456789abcdef");
    return t;
}
// Ids of 16 characters or more: a device's first key is its id's first 16.
inline const QString &d1() {
    static const QString id = QStringLiteral("PLAYBACK0000000D1");
    return id;
}
// The day of the recordings: yesterday, so the whole day lies in the past whatever the clock says.
inline QDate day() { return QDate::currentDate().addDays(-1); }
// D1's memory-card segment of that day.
inline QDateTime deviceStart() { return QDateTime(day(), QTime(10, 0, 0)); }
constexpr int kDeviceSeconds = 600;
// The day's one event, inside the card segment.
inline QDateTime eventTime() { return QDateTime(day(), QTime(10, 3, 0)); }

inline QString work() { return QDir::homePath() + "/work"; }

inline bool run(const QString &program, const QStringList &args, int timeoutMs = 300000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, args);
    return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

constexpr int kTimedSeconds = 60;

// TIMED for `seconds` (its picture shows the seconds), as H.264 with a key frame each second.
inline QString makeTimed(int seconds) {
    const QString file = work() + "/timed.h264";
    QDir().mkpath(work());
    if (!run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        QString("testsrc=s=1280x720:r=25:d=%1").arg(seconds), "-pix_fmt", "yuv420p", "-c:v",
                        "libx264", "-preset", "ultrafast", "-bf", "0", "-g", "25", "-f", "h264", file}))
        return {};
    return file;
}

// What D1 answers about its card: present and usable, recordings on the day, one segment that day.
inline QJsonArray cardAnswers() {
    const QJsonObject segment{{"SrcTime", deviceStart().toString("yyyy-MM-dd HH:mm:ss")},
                              {"Duration", kDeviceSeconds}};
    return QJsonArray{
        QJsonObject{{"method", "344E"},
                    {"body", QJsonObject{{"StorageAbility", 1}, {"TotalSize", 32000}, {"FreeSize", 16000},
                                         {"CardStatus", 0}}}},
        QJsonObject{{"method", "347A"}, {"body", QJsonObject{{"Dates", QJsonArray{day().toString("yyyy-MM-dd")}}}}},
        QJsonObject{{"method", "347C"}, {"body", QJsonObject{{"Files", QJsonArray{segment}}}}},
    };
}

// The fake device D1: its card's answers, TIMED looped as every record stream (a play from T starts at TIMED's
// frame (T - 10:00:00) x 25, for the segment's length), its log of what it received.
class Device {
public:
    bool start(const QString &video, int deadlineSeconds) {
        m_folder = QDir::homePath() + "/peers/" + d1();
        QDir().mkpath(m_folder);
        const QString commands = m_folder + "/commands.json";
        orvtest::writeFile(commands, QJsonDocument(cardAnswers()).toJson());
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start("python3", {orvtest::sourcePath("tests/peers/fake_device.py"), "--host", "127.0.0.2",
                                    "--did", d1(), "--gid", "g1", "--token", token(), "--log",
                                    m_folder + "/log.jsonl", "--deadline", QString::number(deadlineSeconds),
                                    "--commands", commands, "--stream-video", video, "--video-enc", "2",
                                    "--frame-gap", "0.04", "--stream-delay", "0.05", "--record-seconds",
                                    QString::number(kDeviceSeconds), "--record-start",
                                    deviceStart().toString("yyyy-MM-dd HH:mm:ss")});
        return m_process.waitForStarted(5000);
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(2000);
    }
    ~Device() { stop(); }
    QString log() const { return orvtest::readFile(m_folder + "/log.jsonl"); }

private:
    QProcess m_process;
    QString m_folder;
};

// The account: user U owning group g1 with D1, a camera.
inline QString accountFile() {
    // A device SDK newer than 3.6.0 plays its recordings at other speeds.
    const QJsonObject camera{{"Device", QJsonObject{{"DevName", "D1"}, {"DevType", 0}, {"SdkVersion", 0x03070000}}},
                             {"Camera", QJsonObject{{"StreamCount", 1}}}};
    const QJsonObject account{
        {"user", QJsonObject{{"id", "U"}, {"account", "playback@e2e.test"}, {"password", "PW-playback-7731"}}},
        {"owners", QJsonArray{QJsonObject{{"id", "U"}, {"nickname", "Owner"}}}},
        {"groups", QJsonArray{QJsonObject{
                       {"id", "g1"}, {"owner", "U"}, {"members", QJsonArray{"U"}}, {"devices", QJsonArray{d1()}}}}},
        {"devices", QJsonObject{{d1(), camera}}}};
    const QString file = work() + "/account.json";
    orvtest::writeFile(file, QJsonDocument(account).toJson());
    return file;
}

// The peers, the sign-in through the real window, and D1 online with its card read. Each step says what failed.
class Stack {
public:
    explicit Stack(int deadlineSeconds = 280) : m_cloud(deadlineSeconds), m_deadline(deadlineSeconds) {}
    ~Stack() { stop(); }

    QString start() {
        const QString video = makeTimed(kTimedSeconds);
        if (video.isEmpty()) return "ffmpeg made no TIMED";
        if (!m_cloud.start()) return "the fake cloud did not start";
        if (!m_cloud.scriptAccount(accountFile(), token())) return "the account was not scripted";
        m_cloud.pointAtIt();
        // The day's event, in the cloud's event store.
        const QJsonObject event{{"Eid", "e1"}, {"Time", eventTime().toString("yyyy-MM-dd HH:mm:ss")},
                                {"AIIoTType", 0}, {"EventID", 100000}, {"Duration", 30}};
        if (!m_cloud.control({{"event_days", QJsonObject{{"did", d1()}, {"events", QJsonArray{event}}}}})
                 .value("ok").toBool())
            return "the cloud took no events";
        SdkManager::instance()->initSdk();
        m_main.reset(new MainObject);
        if (!m_main->loginWindow() || !QTest::qWaitForWindowExposed(m_main->loginWindow()))
            return "no sign-in window";
        if (!realstack::typeSignIn(m_main->loginWindow(), "playback@e2e.test", "PW-playback-7731"))
            return "the sign-in could not be typed";
        if (!waitFor([&] { return m_main->mainWindow() && SdkManager::instance()->isLogin(); }, 20000))
            return "not signed in";
        // D1 announces itself once the account's groups are down: a device link made before has the group's token
        // unknown and is closed.
        if (!waitFor([] { return DeviceManager::instance()->getDeviceInfo(d1()) != nullptr; }, 20000))
            return "D1 not in the device list";
        if (!m_device.start(video, m_deadline)) return "the fake device did not start";
        if (!waitFor([] {
                DeviceInfo *d = DeviceManager::instance()->getDeviceInfo(d1());
                return d && d->isOnline() && !d->hasNoStorage();
            }, 30000))
            return "D1 not online with its card";
        m_page = m_main->mainWindow()->findChild<RecordWindow *>();
        if (!m_page) return "no playback page";
        return {};
    }
    void stop() {
        m_main.reset();
        if (m_signedIn) SdkManager::uninitSdk();
        m_signedIn = false;
        m_device.stop();
        m_cloud.stop();
    }

    MainObject *main() const { return m_main.get(); }
    RecordWindow *page() const { return m_page; }
    Device &device() { return m_device; }
    realstack::Cloud &cloud() { return m_cloud; }

    // Shows tab 1 of the main window.
    bool openPage() {
        MainWindow *window = m_main->mainWindow();
        window->show();
        if (!QTest::qWaitForWindowExposed(window)) return false;
        window->onTitleBtnClicked(1);
        return window->pageStack()->currentWidget() == m_page && m_page->isVisible();
    }

    template <typename F>
    static bool waitFor(F condition, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > timeoutMs) return false;
            QTest::qWait(5);
        }
        return true;
    }

private:
    realstack::Cloud m_cloud;
    Device m_device;
    std::unique_ptr<MainObject> m_main;
    RecordWindow *m_page = nullptr;
    int m_deadline;
    bool m_signedIn = true;
};

// The play states the page's player reports from now on, in order, each with the milliseconds since `clock` began.
class PlayStates : public QObject {
public:
    explicit PlayStates(const QString &deviceId) {
        m_clock.start();
        connect(RecordPlayerManager::instance(), &RecordPlayerManager::sendPlayStateChange, this,
                [this, deviceId](QString id, win::PlayStatus state) {
                    if (id == deviceId) m_states.append({int(state), m_clock.nsecsElapsed() / 1e6});
                });
    }
    void restart() {
        m_states.clear();
        m_clock.restart();
    }
    // When the first picture came: state 4 (a play opened), or 2 after 9 (a seek's next picture); -1 before.
    double firstPicture() const {
        bool sought = false;
        for (const auto &s : m_states) {
            if (s.first == win::PlayStatusStarted) return s.second;
            if (s.first == win::PlayStatusSought) sought = true;
            if (sought && s.first == win::PlayStatusPlaying) return s.second;
        }
        return -1;
    }
    QList<int> states() const {
        QList<int> out;
        for (const auto &s : m_states) out << s.first;
        return out;
    }

private:
    QElapsedTimer m_clock;
    QList<QPair<int, double>> m_states;
};

}  // namespace playbackstack
