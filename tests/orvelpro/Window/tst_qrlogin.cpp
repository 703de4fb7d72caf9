// The QR sign-in against the fake web service over HTTPS (the test CA): the bodies judged by jq, the poll rhythm,
// the confirmation and token, the failure and time-out rules; the code's picture read back by zbarimg and compared
// with qrencode's; the QR page's states driven by the exchange's signals, and its token reaching the library.
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "Dialog/MsgTipToast.h"
#include "Manager/ConfigManager.h"
#include "Utils/JsonUtils.h"
#include "Utils/QRcodeEncode.h"
#include "Utils/QrLoginNetUtils.h"
#include "Window/LoginWindow/LoginWindow.h"
#include "Window/LoginWindow/QrLoginWidget.h"
#include "double_stack.h"
#include "orvtest.h"

namespace {
// Runs the shell's own lookup, so an exit code of 0 means the program is on the PATH, and a shell
// that cannot start counts as missing too. The name goes into the command text as it is, so it has
// to be a plain program name.
bool haveTool(const QString &name) {
    return QProcess::execute("sh", {"-c", "command -v " + name + " >/dev/null"}) == 0;
}

// jq's verdict on a JSON text.
bool jq(const QString &filter, const QByteArray &json) {
    // With -e, jq's exit code follows the last value the filter gives: 0 for a true value,
    // non-zero for false, null or no output. A filter is therefore one boolean expression that
    // holds the whole check.
    QProcess p;
    p.start("jq", {"-e", filter});
    p.write(json);
    // jq reads its input up to the end, so without closing the channel it would go on waiting for
    // more JSON.
    p.closeWriteChannel();
    p.waitForFinished(10000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// zbarimg's reading of a picture, "" when it finds no code.
QString zbar(const QImage &image) {
    // The directory and the picture in it are removed when the function returns, so each reading
    // starts from its own file.
    QTemporaryDir dir;
    const QString path = dir.filePath("code.png");
    image.save(path);
    QProcess p;
    // --raw leaves out the code type that zbarimg prints before the text, and -q its statistics,
    // so standard output holds only the decoded text and a newline, which trimmed() takes off.
    p.start("zbarimg", {"--raw", "-q", path});
    p.waitForFinished(15000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The picture with a white background and a quiet zone, as it shows on the page.
QImage onWhite(const QImage &code, int margin) {
    QImage out(code.width() + 2 * margin, code.height() + 2 * margin, QImage::Format_RGB32);
    // A new QImage has undefined pixels. The fill gives both the margin and the ground that shows
    // through the code's transparent light modules.
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(margin, margin, code);
    return out;
}

// Walks all widgets of the application rather than one window's children, so a toast is found
// whatever its parent is, and also while it is hidden but not yet deleted.
QStringList toastTexts() {
    QStringList out;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *t = qobject_cast<MsgTipToast *>(w)) out << t->text();
    return out;
}

// Runs the fake web service for as long as the object lives and points the application at it
// through the deployment file. A test builds it before the object that sends requests. Being
// declared first, it is also destroyed last, so the service outlives its client. What the client
// sent is read back from the service's log.
class Peer {
public:
    // Makes the certificates, starts the service with the test's extra arguments, waits for its
    // ready file, takes the port from there and only then writes the deployment file. The order
    // matters, because the port is not known until the service has reported it.
    explicit Peer(const QStringList &args) {
        const QString certs = QCoreApplication::applicationDirPath() + "/../test-certs";
        QProcess::execute(orvtest::sourcePath("tests/tools/make-test-certs.sh"), {certs});
        m_ca = certs + "/ca.pem";
        m_log = m_dir.filePath("peer.log");
        const QString ready = m_dir.filePath("ready.json");
        m_process.start("python3", QStringList{orvtest::sourcePath("tests/peers/fake_qr_server.py"), "--cert",
                                               certs + "/server.pem", "--key", certs + "/server.key", "--log", m_log,
                                               "--ready-file", ready, "--deadline", "60"} +
                                       args);
        // Waits at most 200 times 50 ms, which is 10 s, with the event loop running. If the file
        // never comes, the port reads as 0 and the test fails later at its first wait for a
        // signal.
        for (int i = 0; i < 200 && !QFile::exists(ready); ++i) QTest::qWait(50);
        m_port = QJsonDocument::fromJson(orvtest::readFile(ready).toUtf8()).object().value("port").toInt();
        orvtest::writeFile(ConfigManager::instance()->getDeploymentFile(),
                           QString("[General]\nWebHost=localhost:%1\nCaFile=%2\n").arg(m_port).arg(m_ca).toUtf8());
    }
    // Waits for the process to end after the kill, then removes the deployment file, so that a
    // later test cannot pick up the port of a service that is gone.
    ~Peer() {
        m_process.kill();
        m_process.waitForFinished(5000);
        QFile::remove(ConfigManager::instance()->getDeploymentFile());
    }
    int port() const { return m_port; }
    // Reads the log afresh at each call, one JSON object per line in the order written, so a list
    // taken earlier does not grow with later requests.
    QList<QJsonObject> requests() const {
        QList<QJsonObject> out;
        for (const QString &line : orvtest::readFile(m_log).split('\n', Qt::SkipEmptyParts))
            out << QJsonDocument::fromJson(line.toUtf8()).object();
        return out;
    }
    // Compares only the start of the target, so a query string after the path does no harm. The
    // same rule makes "/qr/query/1" match "/qr/query/10" as well.
    QList<QJsonObject> requestsTo(const QString &prefix) const {
        QList<QJsonObject> out;
        for (const QJsonObject &r : requests())
            if (r.value("target").toString().startsWith(prefix)) out << r;
        return out;
    }

private:
    // Declared before the process and so destroyed after it: the log and the ready file keep their
    // directory until the process object is gone.
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_ca;
    QString m_log;
    int m_port = 0;
};
}  // namespace

// Checks the sign-in at three levels. The exchange tests run QrLoginNetUtils against a Peer and
// compare its signals with the logged requests; the parser and picture tests call the static
// helpers directly; the page tests drive a LoginWindow, once by emitting the exchange's signals by
// hand and once with a live Peer. The poll interval is shared by all exchanges, so init() sets it
// back before each test.
class TestQrLogin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A skip in initTestCase() skips the whole class, so no test needs to look for the tools
        // itself.
        if (!haveTool("jq") || !haveTool("zbarimg") || !haveTool("qrencode"))
            QSKIP("jq, zbarimg or qrencode is not installed");
    }
    void init() {
        orvtest::clearHome();
        // Clears the SDK double as well, so that pageStates() can expect exactly one token call.
        nqd::reset();
        // The interval is static and would carry over from the tests that shorten it. With 0 the
        // polls keep their normal 500 ms, which exchange() measures.
        QrLoginNetUtils::setPollIntervalForTest(0);
    }

    void exchange() {
        // Three empty answers come before the one with the code, so the run covers waiting,
        // confirmation and the token request in one go.
        Peer peer({"--empty-polls", "3"});
        QrLoginNetUtils net;
        QSignalSpy url(&net, &QrLoginNetUtils::sendQueryUrl);
        QSignalSpy logging(&net, &QrLoginNetUtils::sendLogging);
        QSignalSpy token(&net, &QrLoginNetUtils::sendToken);
        QSignalSpy failed(&net, &QrLoginNetUtils::sendRequestFailed);
        net.requestQrData();
        // The token is the last signal of a good exchange, so once it is there the earlier signals
        // can be counted without further waiting.
        QTRY_COMPARE_WITH_TIMEOUT(token.size(), 1, 15000);
        QCOMPARE(url.size(), 1);
        QCOMPARE(url.first().first().toString(),
                 QString("auth=https://localhost:%1/qr/login/1&flag=50").arg(peer.port()));
        QCOMPARE(logging.size(), 1);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(token.first(), (QList<QVariant>{"QRTOKEN", "QRUSER"}));
        QVERIFY(!net.isPolling());
        ConfigManager *config = ConfigManager::instance();
        const QJsonObject link = peer.requestsTo("/oauth/qrlogin").first();
        // The two lengths rule out extra keys: the body holds only client_id and login, and login
        // only its four named members. The brackets around (.login | length) are needed, as jq's
        // pipe binds more loosely than "and".
        QVERIFY(jq(QString(".client_id == \"%1\" and .login.app_id == \"%2\" and .login.company_id == \"%3\" and "
                           ".login.mode == \"term\" and .login.product_id == \"%4\" and (.login | length) == 4 and "
                           "length == 2")
                       .arg(config->getQrClientId(), config->getAppId(), config->getAppKey(), config->getProductId()),
                   link.value("body").toString().toUtf8()));
        const QList<QJsonObject> polls = peer.requestsTo("/qr/query/1");
        // Three empty answers and the one that carries the code make four polls. A fifth would
        // mean that polling went on after the confirmation.
        QCOMPARE(polls.size(), 4);
        for (const QJsonObject &poll : polls) QVERIFY(poll.value("body").toString().isEmpty());
        // 500 ms apart: the timer's rhythm, not the answers'.
        const double span = polls.last().value("t").toDouble() - polls.first().value("t").toDouble();
        // Four polls have three gaps, so the span should be near 3 x 0.5 = 1.5 s. The limits leave
        // room for a slow machine but still catch a rhythm that is clearly too fast or too slow.
        QVERIFY2(span > 1.2 && span < 2.4, qPrintable(QString::number(span)));
        const QJsonObject access = peer.requestsTo("/oauth/access_token").first();
        QVERIFY(jq(QString(".client_id == \"%1\" and .code == \"QRCODE-1\" and .grant_type == \"qr_code\" and "
                           "length == 3")
                       .arg(config->getQrClientId()),
                   access.value("body").toString().toUtf8()));
    }

    void linkFailures_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("key");
        QTest::newRow("no query link") << QStringList{"--mode", "no_query"} << "article_title_qr_code_request_failed";
        QTest::newRow("server error") << QStringList{"--mode", "fail_link"} << "toast_network_failed";
    }
    // Both failures come before there is a code to show: one from a reply that lacks the query
    // link, one from an error of the server. Each has its own message, and neither may emit a link
    // or start the polling.
    void linkFailures() {
        QFETCH(QStringList, args);
        QFETCH(QString, key);
        Peer peer(args);
        QrLoginNetUtils net;
        QSignalSpy url(&net, &QrLoginNetUtils::sendQueryUrl);
        QSignalSpy failed(&net, &QrLoginNetUtils::sendRequestFailed);
        net.requestQrData();
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 15000);
        QCOMPARE(failed.first().first().toString(), QCoreApplication::translate("QrLoginNetUtils", qPrintable(key)));
        QCOMPARE(url.size(), 0);
        QVERIFY(!net.isPolling());
    }

    void failedPollsToastEveryThird() {
        Peer peer({"--mode", "fail_polls"});
        QrLoginNetUtils::setPollIntervalForTest(20);
        QrLoginNetUtils net;
        QList<int> countsAtFailure;
        // The slot runs inside the emit, so it records the poll count at the very moment of the
        // failure signal.
        connect(&net, &QrLoginNetUtils::sendRequestFailed, this, [&] { countsAtFailure << net.pollCount(); });
        net.requestQrData();
        // Ten polls take in the third, sixth and ninth, which is why at least three failures are
        // expected below. Polling has to be still running then, since failed polls do not end it.
        QTRY_VERIFY_WITH_TIMEOUT(net.pollCount() >= 10, 20000);
        QVERIFY(net.isPolling());
        for (int count : countsAtFailure) QCOMPARE(count % 3, 0);
        QVERIFY(countsAtFailure.size() >= 3);
    }

    void timeOutAfterTheHundredthEmptyAnswer() {
        Peer peer({"--empty-polls", "-1"});
        // At the normal 500 ms a hundred polls would take about 50 s, close to the limit below; at
        // 10 ms the wait is short.
        QrLoginNetUtils::setPollIntervalForTest(10);
        QrLoginNetUtils net;
        int countAtTimeOut = -1;
        connect(&net, &QrLoginNetUtils::sendQueryTimeOut, this, [&] { countAtTimeOut = net.pollCount(); });
        net.requestQrData();
        QTRY_VERIFY_WITH_TIMEOUT(countAtTimeOut > 0, 60000);
        // A hundred empty answers are allowed, so the count stands at 101 when the time-out is
        // signalled.
        QCOMPARE(countAtTimeOut, 101);
        QVERIFY(!net.isPolling());
    }

    void replies_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("query");
        QTest::newRow("both") << R"({"login":[{"rel":"self","href":"L"},{"rel":"query","href":"Q"}]})"
                              << "L"
                              << "Q";
        // Two query links, an unknown rel and the self link at the end: the last query link is
        // taken, the unknown one is ignored, and the order of the kinds does not matter.
        QTest::newRow("later wins") << R"({"login":[{"rel":"query","href":"Q1"},{"rel":"other","href":"X"},)"
                                       R"({"rel":"query","href":"Q2"},{"rel":"self","href":"L"}]})"
                                    << "L"
                                    << "Q2";
        // A missing link is left empty and is no parse error, so the caller has to check queryHref
        // itself.
        QTest::newRow("self only") << R"({"login":[{"rel":"self","href":"L"}]})"
                                   << "L"
                                   << "";
        QTest::newRow("not an object") << R"([1,2])"
                                       << ""
                                       << "";
        QTest::newRow("not JSON") << "<html>"
                                  << ""
                                  << "";
    }
    void replies() {
        QFETCH(QString, reply);
        QFETCH(QString, login);
        QFETCH(QString, query);
        const QrLoginReply links = JsonUtils::parseQrLoginReply(reply);
        QCOMPARE(links.loginHref, login);
        QCOMPARE(links.queryHref, query);
        QVERIFY(links.reserved.isEmpty());
    }

    // The return value tells only whether the "code" key is there: 0 if so, even when its value is
    // unusable, and -1 if not. A caller must therefore look at the string as well as the result.
    void statusAndTokenReplies() {
        QString code;
        QCOMPARE(JsonUtils::getQrLoginCode(R"({"code":"abc"})", code), 0);
        QCOMPARE(code, QString("abc"));
        code.clear();
        QCOMPARE(JsonUtils::getQrLoginCode(R"({"code":12})", code), 0);
        QVERIFY(code.isEmpty());  // a number is no code
        QCOMPARE(JsonUtils::getQrLoginCode(R"({})", code), -1);
        const LoginTokenInfo info = JsonUtils::getTokenInfo(R"({"access_token":"T","openid":"U"})");
        QCOMPARE(info.access_token, QString("T"));
        QCOMPARE(info.openid, QString("U"));
    }

    void pictures() {
        // qrText() wraps the login link in the text that the code carries, so zbarimg must give
        // back this text and not the bare link.
        const QString text = QrLoginNetUtils::qrText("https://localhost:8443/qr/login/1");
        const QImage image = QRcodeEncode::encodeImage(text, 10);
        QVERIFY(!image.isNull());
        QCOMPARE(image.width(), image.height());
        QCOMPARE(image.width() % 10, 0);
        QCOMPARE(qAlpha(image.pixel(image.width() - 1, 0)), 255);  // no quiet zone: the finder's corner is dark
        // This corner has no finder pattern, so whether its module is dark depends on the text.
        // Another text may need another light module for this check.
        QCOMPARE(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);  // transparent, not white
        // A margin of 40 pixels at 10 pixels a module is the four-module quiet zone that readers
        // expect.
        QCOMPARE(zbar(onWhite(image, 40)), text);
        // Module for module what qrencode draws with the same settings.
        QTemporaryDir dir;
        const QString path = dir.filePath("ref.png");
        // Level Q, byte mode, no margin and 10 pixels a module. The 2 is only the least version:
        // qrencode takes a larger one when the text needs it, and the size check below shows
        // whether both chose the same.
        QCOMPARE(QProcess::execute("qrencode", {"-l", "Q", "-v", "2", "-8", "-m", "0", "-s", "10", "-o", path, text}),
                 0);
        const QImage reference(path);
        QCOMPARE(reference.size(), image.size());
        // Starts at 5 and steps by 10 to hit the middle of each module. Opaque in our picture has
        // to match dark in the reference, as ours has no white to compare.
        for (int y = 5; y < image.height(); y += 10)
            for (int x = 5; x < image.width(); x += 10)
                QCOMPARE(qAlpha(image.pixel(x, y)) == 255, qGray(reference.pixel(x, y)) < 128);
        QPixmap untouched(7, 7);
        untouched.fill(Qt::red);
        // An empty text must leave the caller's pixmap as it was, which the odd size and the red
        // fill make visible.
        QRcodeEncode::instance()->encode(QString(), untouched, 10);
        QCOMPARE(untouched.size(), QSize(7, 7));
        QCOMPARE(untouched.toImage().pixel(3, 3), QColor(Qt::red).rgb());
    }

    // Emits the exchange's signals by hand, so each state is reached without a service, and checks
    // after each one that the page follows. The order also covers leaving Expired for a new code.
    void pageStates() {
        LoginWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QrLoginWidget *page = window.qrPage();
        QrLoginNetUtils *net = page->netUtils();
        window.onQrLogin();
        QCOMPARE(window.currentPage(), int(LoginWindow::QrPage));
        const QString text = QrLoginNetUtils::qrText("https://localhost:1/qr/login/9");
        emit net->sendQueryUrl(text);
        QCOMPARE(page->state(), QrLoginWidget::ShowingCode);
        orvtest::shot(page, "qr-code");
        // Reads the code from the widget as painted, so scaling or something drawn over it would
        // show up here.
        QCOMPARE(zbar(page->grab().toImage()), text);
        emit net->sendLogging();
        QCOMPARE(page->state(), QrLoginWidget::Scanned);
        orvtest::shot(&window, "qr-scanned");
        emit net->sendQueryTimeOut();
        QCOMPARE(page->state(), QrLoginWidget::Expired);
        QCOMPARE(page->expiredText(), QCoreApplication::translate("QrLoginWidget", "article_title_qr_code_invalid"));
        orvtest::shot(&window, "qr-expired");
        emit net->sendQueryUrl(text);  // a refresh's new code shows at once
        QCOMPARE(page->state(), QrLoginWidget::ShowingCode);
        // The "x" is a message that must not reach the title: the page shows its own fixed text
        // and its own toast.
        emit net->sendRequestFailed("x");
        QCOMPARE(page->state(), QrLoginWidget::Failed);
        QCOMPARE(page->expiredText(),
                 QCoreApplication::translate("QrLoginWidget", "article_title_qr_code_request_failed"));
        QVERIFY(toastTexts().contains(QCoreApplication::translate("QrLoginWidget", "toast_network_failed")));
        orvtest::shot(&window, "qr-failed");
        // The token is handed to the library even though the page stands at Failed.
        emit net->sendToken("QRTOKEN", "QRUSER");
        QCOMPARE(stack::calls("NQ_SetUserLoginInfByQrcode").size(), 1);
        QVERIFY(stack::calls("NQ_SetUserLoginInfByQrcode").first().contains("QRTOKEN"));
    }

    // Leaving the page and coming back must fetch a fresh code instead of showing the old one. The
    // service numbers its links by request, so the second code is known by its 2.
    void openingTwiceRequestsTwoCodes() {
        Peer peer({"--empty-polls", "-1"});
        LoginWindow window;
        window.show();
        QSignalSpy url(window.qrPage()->netUtils(), &QrLoginNetUtils::sendQueryUrl);
        window.onQrLogin();
        QTRY_COMPARE_WITH_TIMEOUT(url.size(), 1, 15000);
        window.onAccountLogin();
        window.onQrLogin();
        QTRY_COMPARE_WITH_TIMEOUT(url.size(), 2, 15000);
        QCOMPARE(peer.requestsTo("/oauth/qrlogin").size(), 2);
        // The "&" closes the number, so that /qr/login/20 would not pass for 2.
        QVERIFY(url.last().first().toString().contains("/qr/login/2&"));
        QCOMPARE(zbar(window.qrPage()->grab().toImage()), url.last().first().toString());
    }
};

ORV_QTEST_MAIN(TestQrLogin)
#include "tst_qrlogin.moc"
