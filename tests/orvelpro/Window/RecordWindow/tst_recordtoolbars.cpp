// The playback toolbar over the SDK double: the play button's states, the speed menu and icon, what stays usable
// with no device, the download menu's reports, the badge following the download tasks, the event-type menu and the
// reset back to "nothing plays".
#include <QSignalSpy>
#include <QTranslator>

#include "Info/MediaDownloadInfo.h"
#include "Manager/MediaVideoDownloadManager.h"
#include "Widget/IconButton.h"
#include "Widget/MenuButton.h"
#include "Widget/MenuWidget.h"
#include "Window/RecordWindow/RecordToolBarsView.h"
#include "media_tasks.h"
#include "nimbal_double_device.h"
#include "orvtest.h"

namespace {

using Bar = RecordToolBarsView;

QAction *actionOf(QMenu *menu, int data) {
    for (QAction *action : menu->actions())
        if (action->data().toInt() == data) return action;
    return nullptr;
}

QList<int> dataOf(QMenu *menu) {
    QList<int> out;
    for (QAction *action : menu->actions()) out << action->data().toInt();
    return out;
}

RecordVideoInfo range(int n) {
    RecordVideoInfo r;
    r.deviceId = "C1";
    r.playType = win::PlayStreamRecord;
    r.startTime = QDateTime(QDate(2024, 5, 1), QTime(8, 0)).addSecs(600 * n);
    r.endTime = r.startTime.addSecs(300);
    return r;
}

}  // namespace

class TestRecordToolBars : public QObject {
    Q_OBJECT
    QTranslator m_english;
private slots:
    void initTestCase() {
        QVERIFY(m_english.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_english);
    }
    void init() { media::freshDouble(); }
    void cleanup() {
        for (MediaDownloadInfo *task : MediaVideoDownloadManager::instance()->getTaskList())
            MediaVideoDownloadManager::instance()->removeTask(task->getId());
        media::settle();
    }

    // With no device every tool but the download button is disabled and its menu offers only the details; enabling
    // brings the rest back. Ids reach sendBtnClicked; the two menu buttons open menus instead.
    void enabledTools() {
        Bar bar;
        bar.resize(1400, 72);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        const QList<int> tools{Bar::Play, Bar::Sound, Bar::StepBack, Bar::GoAhead, Bar::Speed, Bar::Policy,
                               Bar::FullScreen};
        for (int id : tools) QVERIFY2(!bar.button(id)->isEnabled(), qPrintable(QString::number(id)));
        QVERIFY(!bar.eventTypeButton()->isEnabled());
        QVERIFY(bar.button(Bar::Download)->isEnabled());
        QVERIFY(!actionOf(bar.downloadMenu(), 1)->isEnabled() && !actionOf(bar.downloadMenu(), 2)->isEnabled());
        QVERIFY(actionOf(bar.downloadMenu(), 3)->isEnabled());
        QCOMPARE(bar.eventTypeButton()->fullText(), QString("All Events"));
        orvtest::shot(&bar, "toolbar_no_device");

        bar.setToolsEnabled(true);
        for (int id : tools) QVERIFY(bar.button(id)->isEnabled());
        QVERIFY(actionOf(bar.downloadMenu(), 1)->isEnabled() && actionOf(bar.downloadMenu(), 2)->isEnabled());
        QSignalSpy clicked(&bar, &Bar::sendBtnClicked);
        for (int id : {Bar::Play, Bar::Sound, Bar::StepBack, Bar::GoAhead, Bar::Policy, Bar::FullScreen})
            QTest::mouseClick(bar.button(id), Qt::LeftButton);
        QList<int> got;
        for (const QList<QVariant> &args : clicked) got << args.at(0).toInt();
        QCOMPARE(got, (QList<int>{3, 4, 15, 16, 20, 14}));
        QCOMPARE(bar.button(Bar::Speed)->menu(), bar.speedMenu());
        QCOMPARE(bar.button(Bar::Download)->menu(), bar.downloadMenu());
        orvtest::shot(&bar, "toolbar_enabled");
    }

    void playState_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("tip");
        // Each row starts from a checked button with the tip "x", so "unchanged" is visible.
        const struct {
            int state;
            bool checked;
            const char *tip;
        } rows[] = {{0, false, "Start Playing"}, {1, true, "Pause Playback"}, {2, true, "Pause Playback"},
                    {3, false, "Keep Playing"},  {4, true, "Pause Playback"}, {5, false, "Start Playing"},
                    {6, false, "Start Playing"}, {7, true, "x"},              {8, true, "x"},
                    {9, true, "x"},              {10, false, "Start Playing"}, {11, true, "x"}};
        for (const auto &row : rows)
            QTest::newRow(qPrintable(QString("state %1").arg(row.state))) << row.state << row.checked << row.tip;
    }
    void playState() {
        QFETCH(int, state);
        QFETCH(bool, checked);
        QFETCH(QString, tip);
        Bar bar;
        bar.button(Bar::Play)->setChecked(true);
        bar.button(Bar::Play)->setToolTip("x");
        bar.setPlayState(state);
        QCOMPARE(bar.button(Bar::Play)->isChecked(), checked);
        QCOMPARE(bar.button(Bar::Play)->toolTip(), tip);
    }

    // The speed menu's data is quarters of normal speed; the icon names the quarter count.
    void speedsAndSound() {
        Bar bar;
        QSignalSpy speed(&bar, &Bar::sendSpeedChange);
        QCOMPARE(dataOf(bar.speedMenu()), (QList<int>{1, 2, 4, 8, 16, 32}));
        const struct {
            int data;
            double speed;
            const char *icon;
        } rows[] = {{1, 0.25, "bom_speed_1"}, {4, 1.0, "bom_speed_4"}, {8, 2.0, "bom_speed_8"}, {32, 8.0, "bom_speed_32"}};
        for (const auto &row : rows) {
            actionOf(bar.speedMenu(), row.data)->trigger();
            QCOMPARE(speed.last().at(0).toDouble(), row.speed);
            QCOMPARE(bar.speedIconName(), QString(row.icon));
        }
        bar.setSpeedIcon(0.5);
        QCOMPARE(bar.speedIconName(), QString("bom_speed_2"));
        bar.setSpeedIcon(4);
        QCOMPARE(bar.speedIconName(), QString("bom_speed_16"));

        bar.setSoundState(true);
        QVERIFY(bar.button(Bar::Sound)->isChecked());
        QCOMPARE(bar.button(Bar::Sound)->toolTip(), QString("Mute"));
        bar.setSoundState(false);
        QVERIFY(!bar.button(Bar::Sound)->isChecked());
        QCOMPARE(bar.button(Bar::Sound)->toolTip(), QString("Unmute"));
    }

    // The download menu reports one signal per item.
    void downloadMenu() {
        Bar bar;
        QSignalSpy general(&bar, &Bar::sendDownloadGeneralVideo);
        QSignalSpy events(&bar, &Bar::sendDownloadEventVideo);
        QSignalSpy details(&bar, &Bar::sendShowDownDetails);
        bar.setToolsEnabled(true);
        QCOMPARE(dataOf(bar.downloadMenu()), (QList<int>{1, 2, 3}));
        for (int data : {1, 2, 3}) actionOf(bar.downloadMenu(), data)->trigger();
        QCOMPARE(general.count(), 1);
        QCOMPARE(events.count(), 1);
        QCOMPARE(details.count(), 1);
    }

    // The badge counts the queue's tasks as they come and go, also tasks queued before the bar was made.
    void badge() {
        MediaVideoDownloadManager *downloads = MediaVideoDownloadManager::instance();
        downloads->addDownloadItem("C1", range(0), "/tmp/out");
        Bar bar;
        QCOMPARE(bar.button(Bar::Download)->badgeNumber(), 1);
        downloads->addDownloadItem("C1", range(1), "/tmp/out");
        downloads->addDownloadItem("C1", range(2), "/tmp/out");
        QCOMPARE(bar.button(Bar::Download)->badgeNumber(), 3);
        const int first = downloads->getTaskList().first()->getId();
        QVERIFY(downloads->removeTask(first));
        QCOMPARE(bar.button(Bar::Download)->badgeNumber(), 2);
        for (MediaDownloadInfo *task : downloads->getTaskList()) downloads->removeTask(task->getId());
        QCOMPARE(bar.button(Bar::Download)->badgeNumber(), 0);
    }

    // The event-type menu is made once per device with "all events" chosen; a recorder channel without its own
    // list offers motion and human; reset drops the menu so the next device gets its own.
    void eventTypeMenuAndReset() {
        Bar bar;
        QSignalSpy type(&bar, &Bar::sendPlayEventTypeChange);
        bar.setToolsEnabled(true);
        bar.setEventTypeMenu("R1_1");
        QVERIFY(bar.eventTypeButton()->menuWidget());
        QCOMPARE(dataOf(bar.eventTypeButton()->menuWidget()), (QList<int>{100000, 100001, -1}));
        QCOMPARE(type.count(), 1);
        QCOMPARE(type.last().at(0).toInt(), -1);
        QCOMPARE(bar.eventTypeButton()->checkedData().toInt(), -1);
        actionOf(bar.eventTypeButton()->menuWidget(), 100001)->trigger();
        QCOMPARE(type.last().at(0).toInt(), 100001);
        QPointer<MenuWidget> first = bar.eventTypeButton()->menuWidget();
        bar.setEventTypeMenu("D1");  // a menu is there already: kept
        QCOMPARE(bar.eventTypeButton()->menuWidget(), first.data());

        bar.setPlayState(1);
        bar.setSoundState(true);
        bar.setSpeedIcon(2.0);
        bar.reset();  // no current player: its user speed reads 1
        QVERIFY(first.isNull());
        QVERIFY(!bar.eventTypeButton()->menuWidget());
        QCOMPARE(bar.eventTypeButton()->fullText(), QString("All Events"));
        QVERIFY(!bar.button(Bar::Play)->isChecked());
        QCOMPARE(bar.button(Bar::Play)->toolTip(), QString("Start Playing"));
        QVERIFY(!bar.button(Bar::Sound)->isChecked());
        QCOMPARE(bar.button(Bar::Sound)->toolTip(), QString("Unmute"));
        QCOMPARE(bar.speedIconName(), QString("bom_speed_4"));
        QVERIFY(!bar.button(Bar::Play)->isEnabled());
        bar.setEventTypeMenu("D1");  // a plain device without types: only "all events"
        QCOMPARE(dataOf(bar.eventTypeButton()->menuWidget()), QList<int>{-1});

        // A device's own types in its order: unused ones left out, an empty name kept, "&" shown as typed.
        std::string error;
        QVERIFY(nqd::setAlgorithmEvents("C2", R"({"struEventList":[{"uiUsed":1,"EventID":100005,"Name":"Cars & vans"},
            {"uiUsed":0,"EventID":7,"Name":"off"},{"uiUsed":1,"EventID":100000,"Name":""}]})", &error));
        bar.reset();
        bar.setEventTypeMenu("C2");
        MenuWidget *menu = bar.eventTypeButton()->menuWidget();
        QCOMPARE(dataOf(menu), (QList<int>{100005, 100000, -1}));
        QCOMPARE(menu->actions().at(0)->text(), QString("Cars && vans"));
        actionOf(menu, 100005)->trigger();
        QCOMPARE(bar.eventTypeButton()->fullText(), QString("Cars & vans"));
    }
};

ORV_QTEST_MAIN(TestRecordToolBars)
#include "tst_recordtoolbars.moc"
