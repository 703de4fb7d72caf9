// The alarm page and the notification popup over the real libraries, the fake cloud's event store and an object
// store serving the events' pictures, in process: a signed-in account with two cameras, today's four events listed
// newest first with their pictures, the face-id filter, a bulk delete accepted and one refused, and three pushed
// event notices in the popup. The cases run in order on one program.
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTranslator>

#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/SdkManager.h"
#include "Widget/BaseListWidget.h"
#include "Widget/BasicLabel.h"
#include "Widget/BasicPushButton.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"
#include "Widget/LineEditFrame.h"
#include "Widget/TitleButton.h"
#include "Window/AlarmWindow/AlarmDeviceEventItemWidget.h"
#include "Window/AlarmWindow/AlarmDeviceEventListWidget.h"
#include "Window/AlarmWindow/AlarmWindow.h"
#include "Window/LoginWindow/LoginWindow.h"
#include "Window/MainObject.h"
#include "Window/MainWindow.h"
#include "Window/NoticeEventItemWidget.h"
#include "Window/NotificationMessagePopup.h"
#include "ModalDriver.h"
#include "orvtest.h"
#include "e2e_signin.h"
#include "real_stack.h"

namespace {
using realstack::LogLines;

const QString kToken = QStringLiteral("TokAlarmPage-0123456789abcdefghij");
const QString kFaceId = QStringLiteral("FACED1A");

QString today() { return QDate::currentDate().toString("yyyy-MM-dd"); }
QString at(const QString &hms) { return today() + " " + hms; }

// Today's events of the account, as the cloud's event store holds them: D1 a face and a motion event, D2 two motion
// events. Early in the day, so they are in the past whenever the test runs after 00:05.
struct StoredEvent {
    const char *device, *eid, *time;
    int type;
};
const StoredEvent kEvents[] = {{"D1", "d1motion", "00:01:00", 100000},
                               {"D2", "d2early", "00:01:30", 100000},
                               {"D1", "d1face", "00:02:00", 100002},
                               {"D2", "d2late", "00:02:30", 100000}};
// The times of the notices pushed later; their pictures are served too.
const char *kNoticeTimes[] = {"00:03:00", "00:03:10", "00:03:20"};

QJsonObject storeEvent(const StoredEvent &e) {
    QJsonObject event{{"Eid", e.eid}, {"Time", at(e.time)}, {"AIIoTType", 0}, {"AIIoTID", "0"}, {"EventID", e.type}};
    if (e.type == 100002)
        event["Ext"] = QJsonObject{
            {"Faces", QJsonArray{QJsonObject{{"FaceFileID", kFaceId}, {"AILabelName", "Ann"}}}}};
    return event;
}

// Every picture the store serves, by the event time it answers: a plain colour of its own.
QStringList pictureTimes() {
    QStringList times;
    for (const StoredEvent &e : kEvents) times << e.time;
    for (const char *t : kNoticeTimes) times << t;
    return times;
}
QColor pictureColour(const QString &hms) {
    const int n = pictureTimes().indexOf(hms);
    return n < 0 ? QColor() : QColor::fromHsv(n * 40, 200, 220);
}
bool near(const QColor &a, const QColor &b) {
    return qAbs(a.red() - b.red()) <= 16 && qAbs(a.green() - b.green()) <= 16 && qAbs(a.blue() - b.blue()) <= 16;
}

// The object store serving a folder over TLS with the test certificates.
class PictureStore {
public:
    bool start(const QString &certs) {
        m_folder = QDir::homePath() + "/peers/pictures";
        QDir().mkpath(m_folder + "/pic");
        const QString ready = QDir::homePath() + "/peers/pictures.ready";
        m_log = QDir::homePath() + "/peers/pictures.log";
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start("python3", {orvtest::sourcePath("tests/peers/fake_store_ranged.py"), "--certs", certs,
                                    "--objects", m_folder, "--log", m_log, "--ready", ready, "--deadline", "280"});
        for (int i = 0; i < 200 && !QFile::exists(ready); ++i) QTest::qWait(50);
        m_port = QJsonDocument::fromJson(orvtest::readFile(ready).toUtf8()).object().value("tls_port").toInt();
        return m_port > 0;
    }
    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
    }
    // A JPEG of one colour under pic/<name>.jpg; its URL.
    QString add(const QString &name, const QColor &colour) {
        QImage image(320, 180, QImage::Format_RGB32);
        image.fill(colour);
        image.save(m_folder + "/pic/" + name + ".jpg", "JPG");
        return QString("https://localhost:%1/pic/%2.jpg").arg(m_port).arg(name);
    }
    // The objects asked for, in order.
    QStringList gets() const {
        QStringList out;
        for (const QString &line : orvtest::readFile(m_log).split('\n')) {
            const QJsonObject r = QJsonDocument::fromJson(line.toUtf8()).object();
            if (r.value("event").toString() == "get") out << r.value("line").toString().section(' ', 1, 1);
        }
        return out;
    }

private:
    QProcess m_process;
    QString m_folder, m_log;
    int m_port = 0;
};

QStringList shownIds(AlarmDeviceEventListWidget *table) {
    QStringList out;
    for (AlarmDeviceEventItemWidget *row : table->rows()) out << row->eventId();
    return out;
}

// Every row shows the picture served for its event's time, its picture button enabled.
bool allPicturesShown(AlarmDeviceEventListWidget *table) {
    const auto rows = table->rows();
    if (rows.isEmpty()) return false;
    for (AlarmDeviceEventItemWidget *row : rows) {
        const QImage shown = row->picture().toImage();
        const QColor want = pictureColour(row->cell(4)->text().mid(11));
        if (shown.isNull() || !row->pictureButton()->isEnabled() || !want.isValid() ||
            !near(shown.pixelColor(shown.rect().center()), want))
            return false;
    }
    return true;
}
}  // namespace

class TestAlarmE2e : public QObject {
    Q_OBJECT
private:
    realstack::Cloud m_cloud;
    PictureStore m_store;
    QTranslator m_translator;
    MainObject *m_main = nullptr;

    MainWindow *window() const { return m_main ? m_main->mainWindow() : nullptr; }
    AlarmWindow *page() const {
        return window() ? qobject_cast<AlarmWindow *>(window()->page(MainWindow::AlarmTab)) : nullptr;
    }
    AlarmDeviceEventListWidget *table() const { return page() ? page()->eventList() : nullptr; }

    // The day-list requests of one device so far.
    int dayLists(const QString &deviceId) const {
        int n = 0;
        for (const QJsonObject &b : m_cloud.bodies("3516")) n += b.value("DID").toString() == deviceId;
        return n;
    }
    int pictureAsks() const { return m_cloud.bodies("361C").size(); }

    // Checks the rows of the given ids, presses Bulk Delete and confirms.
    void bulkDelete(const QStringList &ids) {
        for (AlarmDeviceEventItemWidget *row : table()->rows())
            if (ids.contains(row->eventId())) row->setChecked(true);
        orvtest::clickInModal("okBtn", 10000);
        QTest::mouseClick(page()->deleteButton(), Qt::LeftButton);
    }

private slots:
    void initTestCase() {
        LogLines::install();
        QVERIFY(m_cloud.start());
        QVERIFY(m_store.start(m_cloud.certFolder()));
        for (const char *device : {"D1", "D2"}) {
            QJsonArray events;
            for (const StoredEvent &e : kEvents)
                if (QString(e.device) == device) events << storeEvent(e);
            QVERIFY(m_cloud.control({{"event_days", QJsonObject{{"did", device}, {"events", events}}}})
                        .value("ok").toBool());
        }
        // Each picture is found by its event's time: one object per time, under a FileID of its own.
        QJsonObject cases;
        int n = 0;
        for (const QString &t : pictureTimes()) {
            const QString name = QString("P%1").arg(n++);
            cases[at(t)] = QJsonObject{{"DownUrl", m_store.add(name, pictureColour(t))}, {"FileID", name}};
        }
        QVERIFY(m_cloud.script({{"method", "361C"}, {"code", 0}, {"count", 0},
                                {"body", QJsonObject{{"by", "Date"}, {"cases", cases}}}}));
        ConfigManager::instance()->setHoverTipsState(true);
        m_main = e2esignin::signIn(m_cloud, m_translator, orvtest::sourcePath("tests/fixtures/orvelpro/account_alarm.json"),
                                   kToken, "alarm@orvel.test", "Pw_alarm7", "D2", "Back yard");
        QVERIFY(e2esignin::signedIn(m_main));
    }

    void cleanupTestCase() {
        delete m_main;
        m_main = nullptr;
        SdkManager::uninitSdk();
        m_store.stop();
        m_cloud.stop();
    }

    // Opening the tab: both devices' events newest first with their pictures, one day list per device, no more
    // picture requests than rows; the face-id filter leaves the face event, Reset brings all back.
    void alarmPage() {
        // The library's own background check reads today's lists after sign-in (let it finish); the page asks once
        // more.
        for (int i = 0; i < 100 && (dayLists("D1") == 0 || dayLists("D2") == 0); ++i) QTest::qWait(50);
        QTest::qWait(500);
        const int d1Lists = dayLists("D1"), d2Lists = dayLists("D2");
        window()->tabButton(MainWindow::AlarmTab)->click();
        QVERIFY(page());
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(table()), (QStringList{"d2late", "d1face", "d2early", "d1motion"}), 15000);
        QCOMPARE(table()->totalLabel()->text(), QString("A total of 4 item"));
        QTRY_VERIFY_WITH_TIMEOUT(allPicturesShown(table()), 15000);
        orvtest::shot(window(), "alarm_page");
        QCOMPARE(dayLists("D1") - d1Lists, 1);
        QCOMPARE(dayLists("D2") - d2Lists, 1);
        QVERIFY2(pictureAsks() <= 4, qPrintable(QString::number(pictureAsks())));
        QStringList fetched = m_store.gets();
        fetched.sort();
        QCOMPARE(fetched, (QStringList{"/pic/P0.jpg", "/pic/P1.jpg", "/pic/P2.jpg", "/pic/P3.jpg"}));
        for (AlarmDeviceEventItemWidget *row : table()->rows())
            QCOMPARE(row->cell(2)->text(), row->eventId().startsWith("d1") ? QString("Shop door") : QString("Back yard"));

        page()->faceIdEdit()->setText(kFaceId);
        QTest::mouseClick(page()->searchButton(), Qt::LeftButton);
        QCOMPARE(shownIds(table()), QStringList{"d1face"});
        QCOMPARE(table()->totalLabel()->text(), QString("A total of 1 item"));
        QTest::mouseClick(page()->resetButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(table()), (QStringList{"d2late", "d1face", "d2early", "d1motion"}), 15000);
    }

    // A bulk delete of D1's two rows: gone at once, one delete for (D1, today) naming both, one success toast. A
    // refused delete of D2's rows: "Remove Failed", and they come back once the day is read again.
    void deleting() {
        realstack::clearToasts();
        QTRY_VERIFY_WITH_TIMEOUT(allPicturesShown(table()), 15000);
        bulkDelete({"d1motion", "d1face"});
        QCOMPARE(shownIds(table()), (QStringList{"d2late", "d2early"}));
        QTRY_COMPARE_WITH_TIMEOUT(m_cloud.bodies("3526").size(), 1, 10000);
        const QJsonObject asked = m_cloud.bodies("3526").first();
        QCOMPARE(asked.value("DID").toString(), QString("D1"));
        QStringList ids;
        for (const QJsonValue &v : asked.value("Events").toArray()) ids << v.toString();
        ids.sort();
        QCOMPARE(ids, (QStringList{"d1face", "d1motion"}));
        QTRY_VERIFY_WITH_TIMEOUT(realstack::toastTexts().contains("Removed successfully"), 10000);
        QTest::qWait(500);
        QCOMPARE(realstack::toastTexts().count("Removed successfully"), 1);
        orvtest::shot(window(), "alarm_deleted");

        realstack::clearToasts();
        QVERIFY(m_cloud.control({{"event_days", QJsonObject{{"did", "D2"}, {"delete_code", 5001}}}})
                    .value("ok").toBool());
        const int lists = dayLists("D2");
        bulkDelete({"d2late", "d2early"});
        QCOMPARE(shownIds(table()), QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(realstack::toastTexts().contains("Remove Failed"), 10000);
        QVERIFY(!realstack::toastTexts().contains("Removed successfully"));
        QTRY_COMPARE_WITH_TIMEOUT(shownIds(table()), (QStringList{"d2late", "d2early"}), 15000);
        QVERIFY(dayLists("D2") > lists);
        QCOMPARE(table()->totalLabel()->text(), QString("A total of 2 item"));
        orvtest::shot(window(), "alarm_delete_refused");
    }

    // Three event notices of D1 pushed once popups are allowed: the popup at the top right with the newest, the
    // badge "3" and the expand button; expanded, three rows with pictures; "View Now" empties and hides it and the
    // alarm tab is current.
    void notifications() {
        window()->tabButton(MainWindow::ReviewTab)->click();
        QTRY_VERIFY_WITH_TIMEOUT(window()->popupsAllowed(), 15000);
        NotificationMessagePopup *popup = window()->notificationPopup();
        QVERIFY(popup);
        int seq = 5100;
        for (const char *t : kNoticeTimes) {
            const QJsonObject notice{{"GID", "g1"}, {"DID", "D1"},
                                     {"EventInfo", QJsonObject{{"AIIoTType", 0}, {"AIIoTID", "0"},
                                                               {"EventID", 100000}, {"Time", at(t)},
                                                               {"CloudEid", QString("n%1").arg(seq)}}}};
            QVERIFY(m_cloud.control({{"push", QJsonObject{{"class", 0x37}, {"cmd", 0x40}, {"seqid", seq++},
                                                          {"body", notice}}}})
                        .value("ok").toBool());
            QTest::qWait(300);
        }
        QTRY_COMPARE_WITH_TIMEOUT(popup->messageCount(), 3, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible() && popup->opacity() >= 1.0, 10000);
        QCOMPARE(popup->badge()->text(), QString("3"));
        QVERIFY(popup->badge()->isVisible());
        QVERIFY(popup->expandButton()->isVisible());
        QVERIFY(popup->singleItem());
        QCOMPARE(popup->singleItem()->timeLabel()->text(), at(kNoticeTimes[2]));
        // Slid in at the main window's top right: 100 px down, 20 px in from its right edge.
        QCOMPARE(popup->parentWidget(), static_cast<QWidget *>(window()));
        QTRY_COMPARE_WITH_TIMEOUT(popup->pos(), QPoint(window()->width() - popup->width() - 20, 100), 5000);
        orvtest::shot(window(), "notice_popup");

        QTest::mouseClick(popup->expandButton(), Qt::LeftButton);
        QList<NoticeEventItemWidget *> rows;
        QTRY_COMPARE_WITH_TIMEOUT((rows = popup->listWidget()->findChildren<NoticeEventItemWidget *>()).size(), 3,
                                  5000);
        // Each row shows the picture served for its event's time (a plain colour, see initTestCase).
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (NoticeEventItemWidget *row : popup->listWidget()->findChildren<NoticeEventItemWidget *>()) {
                    const QImage shown = row->pictureLabel()->iconPixmap().toImage();
                    const QColor want = pictureColour(row->eventInfo().startTime.toString("HH:mm:ss"));
                    if (shown.isNull() || !want.isValid() || !near(shown.pixelColor(shown.rect().center()), want))
                        return false;
                }
                return true;
            }(),
            15000);
        orvtest::shot(window(), "notice_popup_expanded");

        NoticeEventItemWidget *first = popup->listWidget()->findChildren<NoticeEventItemWidget *>().first();
        QTest::mouseClick(first->viewButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible(), 5000);
        QCOMPARE(popup->messageCount(), 0);
        QCOMPARE(window()->pageStack()->currentIndex(), int(MainWindow::AlarmTab));
        QVERIFY(window()->tabButton(MainWindow::AlarmTab)->isChecked());
    }
};

ORV_QTEST_MAIN(TestAlarmE2e)
#include "tst_alarm_e2e.moc"
