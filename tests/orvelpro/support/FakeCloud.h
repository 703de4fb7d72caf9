/*
 * Runs a Python peer as a separate process and talks to it in two ways: commands go to its control
 * port as one-line JSON, and the requests it received are read from the log file it writes.
 * start() must succeed first, because it fills in the certificate folder, the log path and both
 * ports that the other methods use. The log is parsed afresh on each query, so an answer covers
 * what has been written up to then.
 */
#pragma once
// The fake cloud (tests/peers/fake_cloud.py) for tests that sign in over the real libraries: started on its ready
// file, scripted through its control port, its log of requests read back. Header-only: each test links it alone.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>

#include "orvtest.h"

inline QString buildDir() {
    const QByteArray dir = qgetenv("ORV_BUILD_DIR");
    return dir.isEmpty() ? orvtest::sourcePath("build") : QString::fromLocal8Bit(dir);
}

// The fake cloud on loopback: its control port, its log of what it received; accounts scripted with the user token
// given here.
class FakeCloud {
public:
    explicit FakeCloud(const QString &token, int deadlineSeconds = 280) : m_token(token), m_deadline(deadlineSeconds) {}

    bool start() {
        m_certs = buildDir() + "/test-certs";
        // Has to finish before the server starts, which is given its certificate and key from this
        // folder.
        if (QProcess::execute(orvtest::sourcePath("tests/tools/make-test-certs.sh"), {m_certs}) != 0) return false;
        const QString folder = QDir::homePath() + "/peers/fake_cloud";
        QDir().mkpath(folder);
        const QString ready = folder + "/ready.json";
        m_log = folder + "/log.jsonl";
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start("python3", {orvtest::sourcePath("tests/peers/fake_cloud.py"), "--cert", m_certs + "/server.pem",
                                    "--key", m_certs + "/server.key", "--ready-file", ready, "--log", m_log,
                                    "--deadline", QString::number(m_deadline)});
        // Waits at most 300 x 50 ms, about 15 seconds, with the event loop running. If the file
        // never appears, the report parses to an empty object, both ports become 0 and start()
        // returns false.
        for (int i = 0; i < 300 && !QFile::exists(ready); ++i) QTest::qWait(50);
        const QJsonObject report = QJsonDocument::fromJson(orvtest::readFile(ready).toUtf8()).object();
        m_https = report.value("https_port").toInt();
        m_control = report.value("control_port").toInt();
        return m_https > 0 && m_control > 0;
    }
    void stop() {
        // Once the process has ended, another call returns here at once.
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        // After a kill, this wait lets the process end before the QProcess can be reused or
        // destroyed.
        m_process.waitForFinished(2000);
    }
    QString host() const { return QString("localhost:%1").arg(m_https); }
    QString caFile() const { return m_certs + "/ca.pem"; }

    // One command on the control port; its answer.
    QJsonObject control(const QJsonObject &command) {
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", quint16(m_control));
        if (!socket.waitForConnected(5000)) return {};
        socket.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + "\n");
        socket.waitForBytesWritten(5000);
        // The answer may arrive in pieces, so this reads on until a whole line is buffered. It
        // gives up on a disconnect or after 10 seconds without new data; the parse then yields an
        // empty object, in which "ok" reads as false.
        while (!socket.canReadLine() && socket.waitForReadyRead(10000)) {
        }
        return QJsonDocument::fromJson(socket.readLine()).object();
    }
    bool script(const QJsonObject &entry) { return control({{"script", entry}}).value("ok").toBool(); }
    bool scriptAccount(const QString &file) {
        return QProcess::execute("python3", {orvtest::sourcePath("tests/orvelpro/support/account_script.py"), file,
                                             "--control", QString::number(m_control), "--token", m_token}) == 0;
    }
    // The METHODs of the requests received, in order.
    QStringList methods() const {
        QStringList out;
        for (const QString &line : orvtest::readFile(m_log).split('\n')) {
            const QJsonObject record = QJsonDocument::fromJson(line.toUtf8()).object();
            // The empty piece after the log's last newline parses to an empty object and is
            // dropped here too.
            if (record.contains("message")) out << record.value("method").toString();
        }
        return out;
    }
    QJsonObject lastBody(const QString &method) const {
        QJsonObject body;
        for (const QString &line : orvtest::readFile(m_log).split('\n')) {
            const QJsonObject record = QJsonDocument::fromJson(line.toUtf8()).object();
            // Later matches overwrite earlier ones, so the last request wins; with no match the
            // body stays empty.
            if (record.value("method").toString() == method)
                body = record.value("message").toObject().value("BODY").toObject();
        }
        return body;
    }

private:
    QProcess m_process;
    QString m_token, m_certs, m_log;
    int m_deadline;
    int m_https = 0, m_control = 0;
};
