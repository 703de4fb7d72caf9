#pragma once
// In-process checks of the program over the real libraries: the fake cloud and a fake recorder on loopback, the
// deployment file pointing at them, the toasts on screen and the log lines the program wrote.
#include <functional>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMap>
#include <QMutex>
#include <QProcess>
#include <QTcpSocket>

#include "Dialog/MsgTipToast.h"
#include "Manager/ConfigManager.h"
#include "Window/LoginWindow/LoginWindow.h"
#include "orvtest.h"

namespace realstack {

inline QString buildDir() {
    const QByteArray dir = qgetenv("ORV_BUILD_DIR");
    return dir.isEmpty() ? orvtest::sourcePath("build") : QString::fromLocal8Bit(dir);
}

inline QStringList toastTexts() {
    QStringList out;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *t = qobject_cast<MsgTipToast *>(w)) out << t->text();
    return out;
}

inline void clearToasts() {
    for (QWidget *w : QApplication::allWidgets())
        if (qobject_cast<MsgTipToast *>(w)) w->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The toasts shown over a widget, sorted (answers arrive in any order).
inline QStringList sortedToasts(QWidget *over) {
    QStringList out;
    for (MsgTipToast *t : over->findChildren<MsgTipToast *>()) out << t->text();
    out.sort();
    return out;
}

// jq's output for a filter over a file: compact JSON, or raw text with raw set.
inline QString jq(const QString &filter, const QString &file, bool raw = false) {
    QProcess run;
    run.start("jq", {raw ? "-r" : "-c", filter, file});
    run.waitForFinished(5000);
    return QString::fromUtf8(run.readAllStandardOutput()).trimmed();
}

// A compact account (support/account_script.py) with cameras added to its first group, written to a file of the
// test's home; its path.
inline QString accountWithCameras(const QString &accountFile, const QStringList &ids, const QString &namePrefix) {
    QJsonObject account = QJsonDocument::fromJson(orvtest::readFile(accountFile).toUtf8()).object();
    QJsonArray groups = account["groups"].toArray();
    QJsonObject first = groups[0].toObject();
    QJsonArray members = first["devices"].toArray();
    QJsonObject devices = account["devices"].toObject();
    for (const QString &id : ids) {
        members.append(id);
        devices[id] = QJsonObject{{"Device", QJsonObject{{"DevName", namePrefix + id}, {"DevType", 0}}},
                                  {"Camera", QJsonObject{{"StreamCount", 1}}}};
    }
    first["devices"] = members;
    groups[0] = first;
    account["groups"] = groups;
    account["devices"] = devices;
    const QString file = QDir::homePath() + "/account_with_" + ids.join('_') + ".json";
    orvtest::writeFile(file, QJsonDocument(account).toJson());
    return file;
}

inline void writeDeployment(const QMap<QString, QString> &values) {
    QByteArray text = "[General]\n";
    for (auto it = values.begin(); it != values.end(); ++it) text += (it.key() + "=" + it.value() + "\n").toUtf8();
    orvtest::writeFile(ConfigManager::instance()->getDeploymentFile(), text);
}

// Return in the sign-in window's password field, as a user presses it there: the window active, the field focused
// (the sign-in shortcut answers only inside the focused page).
inline bool pressReturn(LoginWindow *window) {
    auto *pwdEdit = window ? window->findChild<QLineEdit *>("passwordEdit") : nullptr;
    if (!pwdEdit) return false;
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) return false;
    pwdEdit->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(pwdEdit, Qt::Key_Return);
    return true;
}

// Types the account and the password into the sign-in window's fields and presses Return.
inline bool typeSignIn(LoginWindow *window, const QString &account, const QString &password) {
    auto *accountEdit = window ? window->findChild<QLineEdit *>("accountEdit") : nullptr;
    auto *pwdEdit = window ? window->findChild<QLineEdit *>("passwordEdit") : nullptr;
    if (!accountEdit || !pwdEdit) return false;
    accountEdit->clear();
    pwdEdit->clear();
    QTest::keyClicks(accountEdit, account);
    QTest::keyClicks(pwdEdit, password);
    return pressReturn(window);
}

// Every message the program logged, from whichever thread, kept in order; the earlier handler still gets them.
class LogLines {
public:
    static void install() { previous() = qInstallMessageHandler(record); }
    static QStringList since(int first) {
        QMutexLocker lock(&mutex());
        return lines().mid(first);
    }
    static int count() {
        QMutexLocker lock(&mutex());
        return lines().size();
    }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &text) {
        {
            QMutexLocker lock(&mutex());
            lines() << text;
        }
        if (previous()) previous()(type, context, text);
    }
    static QMutex &mutex() {
        static QMutex m;
        return m;
    }
    static QStringList &lines() {
        static QStringList l;
        return l;
    }
    static QtMessageHandler &previous() {
        static QtMessageHandler h = nullptr;
        return h;
    }
};

// The fake cloud on loopback: its control port, its log of what it received.
class Cloud {
public:
    // The cloud ends by itself after deadlineSeconds, so a test that dies leaves no peer behind.
    explicit Cloud(int deadlineSeconds = 280) : m_deadline(deadlineSeconds) {}

    bool start() {
        m_certs = buildDir() + "/test-certs";
        if (QProcess::execute(orvtest::sourcePath("tests/tools/make-test-certs.sh"), {m_certs}) != 0) return false;
        const QString folder = QDir::homePath() + "/peers/fake_cloud";
        QDir().mkpath(folder);
        const QString ready = folder + "/ready.json";
        m_log = folder + "/log.jsonl";
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start("python3", {orvtest::sourcePath("tests/peers/fake_cloud.py"), "--cert", m_certs + "/server.pem",
                                    "--key", m_certs + "/server.key", "--ready-file", ready, "--log", m_log,
                                    "--deadline", QString::number(m_deadline)});
        for (int i = 0; i < 300 && !QFile::exists(ready); ++i) QTest::qWait(50);
        const QJsonObject report = QJsonDocument::fromJson(orvtest::readFile(ready).toUtf8()).object();
        m_https = report.value("https_port").toInt();
        m_control = report.value("control_port").toInt();
        return m_https > 0 && m_control > 0;
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(2000);
    }
    QString host() const { return QString("localhost:%1").arg(m_https); }
    QString caFile() const { return m_certs + "/ca.pem"; }
    QString certFolder() const { return m_certs; }
    // The deployment file naming this cloud as both sign-in hosts (and any further values given).
    void pointAtIt(QMap<QString, QString> values = {}) const {
        values.insert("SignHost", host());
        values.insert("TestSignHost", host());
        values.insert("CaFile", caFile());
        writeDeployment(values);
    }

    // One command on the control port; its answer.
    QJsonObject control(const QJsonObject &command) {
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", quint16(m_control));
        if (!socket.waitForConnected(5000)) return {};
        socket.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + "\n");
        socket.waitForBytesWritten(5000);
        while (!socket.canReadLine() && socket.waitForReadyRead(10000)) {
        }
        return QJsonDocument::fromJson(socket.readLine()).object();
    }
    bool script(const QJsonObject &entry) { return control({{"script", entry}}).value("ok").toBool(); }
    // The answers of a compact account (support/account_script.py) from now on.
    bool scriptAccount(const QString &file, const QString &token) {
        return QProcess::execute("python3", {orvtest::sourcePath("tests/orvelpro/support/account_script.py"), file,
                                             "--control", QString::number(m_control), "--token", token}) == 0;
    }
    // From now on the cloud answers for this account only, and adds devices into its first group: a new group's
    // GID is that group's, each device add succeeds.
    bool rescriptForAdds(const QString &accountFile, const QString &token, const QString &groupId) {
        return script({{"method", "*"}, {"clear", true}}) && scriptAccount(accountFile, token) &&
               script({{"method", "371C"}, {"code", 0}, {"count", 0},
                       {"body", QJsonObject{{"GID", groupId}, {"GToken", "gt-" + groupId}}}}) &&
               script({{"method", "3724"}, {"code", 0}, {"count", 0}, {"body", QJsonObject{{"DToken", "dt"}}}});
    }
    // The requests received, in order, as their log records ("method", "message").
    QList<QJsonObject> requests() const {
        QList<QJsonObject> out;
        for (const QString &line : orvtest::readFile(m_log).split('\n')) {
            const QJsonObject record = QJsonDocument::fromJson(line.toUtf8()).object();
            if (record.contains("message")) out << record;
        }
        return out;
    }
    // The METHODs of the requests received, in order.
    QStringList methods() const {
        QStringList out;
        for (const QJsonObject &record : requests()) out << record.value("method").toString();
        return out;
    }
    // The BODYs of the requests of one METHOD, in order.
    QList<QJsonObject> bodies(const QString &method) const {
        QList<QJsonObject> out;
        for (const QJsonObject &record : requests())
            if (record.value("method").toString() == method)
                out << record.value("message").toObject().value("BODY").toObject();
        return out;
    }
    QJsonObject lastBody(const QString &method) const {
        const QList<QJsonObject> all = bodies(method);
        return all.isEmpty() ? QJsonObject() : all.last();
    }

private:
    QProcess m_process;
    QString m_certs, m_log;
    int m_https = 0, m_control = 0;
    int m_deadline;
};

// A recorder of the account on its own loopback address, answering for its channels over the device link.
class Recorder {
public:
    bool start(const QString &accountFile, const QString &deviceId, const QString &groupId, const QString &host,
               const QString &token) {
        const QString folder = QDir::homePath() + "/peers/" + deviceId;
        QDir().mkpath(folder);
        const QString fixture = folder + "/channels.json";
        if (QProcess::execute("python3", {orvtest::sourcePath("tests/orvelpro/support/account_script.py"), accountFile,
                                          "--recorder", deviceId, "--fixture", fixture}) != 0)
            return false;
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start("python3", {orvtest::sourcePath("tests/peers/fake_recorder.py"), "--host", host, "--did",
                                    deviceId, "--gid", groupId, "--token", token, "--fixture", fixture, "--log",
                                    folder + "/log.jsonl", "--deadline", "280"});
        return m_process.waitForStarted(5000);
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(2000);
    }

private:
    QProcess m_process;
};


// The lines of a JSON-lines file (a fake peer's log), each read as an object.
inline QList<QJsonObject> jsonLines(const QString &file) {
    QList<QJsonObject> out;
    for (const QString &line : orvtest::readFile(file).split('\n', Qt::SkipEmptyParts))
        out << QJsonDocument::fromJson(line.toUtf8()).object();
    return out;
}

// A fake camera for the live-page runs: its configuration items taken from the account script, moving pictures on
// the main and the small stream (looped, paced at 25 a second), announced again once the program has signed in.
class LiveCamera {
public:
    struct Setup {
        int index = 0;  // the camera listens on 127.0.0.<index + 2>
        QString did, gid, token, accountFile;
        QString mainVideo, smallVideo;  // streams 0 and 99
        QString announceWhen;           // the file whose appearance makes it announce itself again
        int deadline = 400;
        QStringList extra;              // further options of the fake device
    };

    // edit, when given, may change the items before the device reads them.
    bool start(const Setup &s, const std::function<void(QJsonObject &)> &edit = {}) {
        m_folder = QDir::homePath() + "/peers/" + s.did;
        QDir().mkpath(m_folder);
        const QString items = m_folder + "/items.json";
        if (QProcess::execute("python3", {orvtest::sourcePath("tests/orvelpro/support/account_script.py"),
                                          s.accountFile, "--items", s.did, "--fixture", items}) != 0)
            return false;
        if (edit) {
            QJsonObject own = QJsonDocument::fromJson(orvtest::readFile(items).toUtf8()).object();
            edit(own);
            orvtest::writeFile(items, QJsonDocument(own).toJson());
        }
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start("python3",
                        QStringList{orvtest::sourcePath("tests/peers/fake_device.py"), "--host",
                                    QString("127.0.0.%1").arg(s.index + 2), "--did", s.did, "--gid", s.gid,
                                    "--token", s.token, "--log", log(), "--deadline", QString::number(s.deadline),
                                    "--items", items, "--stream-video", s.mainVideo, "--stream-video-99",
                                    s.smallVideo, "--stream-loop", "--video-enc", "2", "--frame-gap", "0.04",
                                    "--stream-delay", "0.2", "--reannounce", "--announce-when", s.announceWhen} +
                            s.extra);
        return m_process.waitForStarted(5000);
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(2000);
    }
    ~LiveCamera() { stop(); }

    QString folder() const { return m_folder; }
    QString log() const { return m_folder + "/log.jsonl"; }
    // The records of the messages of this METHOD the device received that carried a body, in order.
    QList<QJsonObject> records(const QString &method) const {
        QList<QJsonObject> out;
        for (const QJsonObject &r : jsonLines(log()))
            if (r.value("recv").toString() == method && r.contains("body")) out << r;
        return out;
    }
    // How many messages of this METHOD it received.
    int received(const QString &method) const {
        int n = 0;
        for (const QJsonObject &r : jsonLines(log())) n += r.value("recv").toString() == method;
        return n;
    }

private:
    QProcess m_process;
    QString m_folder;
};

}  // namespace realstack
