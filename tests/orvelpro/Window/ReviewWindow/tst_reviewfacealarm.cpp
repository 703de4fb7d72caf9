// The live page's face strip over the SDK double: which pushed events become rows, the row's texts (plain, never
// markup), newest on top with the count, the detail button on hover, the cap of 1000 rows, and a face event pushed
// on the library's thread shown with the picture the cloud answers.
#include <QEnterEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTranslator>

#include "../../Manager/media_tasks.h"
#include "../../Widget/DeviceTree/account_fixture.h"
#include "GuiThreadRecorder.h"
#include "ModalDriver.h"
#include "Manager/SdkManager.h"
#include "Widget/BaseListWidget.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"
#include "Window/ReviewWindow/ReviewFaceAlarmWidget.h"
#include "Window/ReviewWindow/ReviewFaceCaptureItemWidget.h"
#include "orvtest.h"

struct Face {
    std::string fileId;
    std::string label;
};
Q_DECLARE_METATYPE(Face)

namespace {

win::DeviceEventInfo faceEvent(int type, const QList<Face> &faces, const std::string &time = "2026-12-17 10:00:00") {
    win::DeviceEventInfo e;
    e.eventId = type;
    e.eid = "E" + std::to_string(type);
    e.createTime = time;
    for (const Face &f : faces) {
        win::EventPictureNode node;
        node.fileId = f.fileId;
        node.labelName = f.label;
        e.pictureList.push_back(node);
    }
    return e;
}

QStringList keys(const ReviewFaceAlarmWidget &strip) {
    QStringList out;
    for (const QVariant &key : strip.listWidget()->getItemDataList()) out << key.toString();
    return out;
}
}  // namespace

class TestReviewFaceAlarm : public QObject {
    Q_OBJECT
    QTranslator m_english;
    QTemporaryDir m_dir;

private slots:
    void initTestCase() {
        QVERIFY(m_english.load(":/Trans/Translation/language_en.qm"));
        QCoreApplication::installTranslator(&m_english);
        media::keepSlots();
        SdkManager::instance()->initSdk();
    }
    void init() {
        fixture::loadAccount({{"D04", "Gate"}, {"D05", "<b>Yard</b>"}});
        media::restoreSlots();
    }
    void cleanup() { media::settle(); }

    // Only a face event with a face id is listed; a face without a person's name is a stranger.
    void whatEachEventAdds_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<Face>>("faces");
        QTest::addColumn<QString>("name");  // empty: nothing listed
        QTest::newRow("motion") << 100000 << QList<Face>{{"FM", "Ann"}} << QString();
        QTest::newRow("face without pictures") << 100002 << QList<Face>{} << QString();
        QTest::newRow("face without face id") << 100002 << QList<Face>{{"", "Ann"}} << QString();
        QTest::newRow("named") << 100002 << QList<Face>{{"FA", "Ann"}, {"FB", "Bob"}} << "Ann";
        QTest::newRow("unnamed") << 100002 << QList<Face>{{"FS", ""}} << "Stranger";
    }
    void whatEachEventAdds() {
        QFETCH(int, type);
        QFETCH(QList<Face>, faces);
        QFETCH(QString, name);
        ReviewFaceAlarmWidget strip;
        const int requests = int(nqd::calls("NQ_DownOneCloudFaceFile").size());
        strip.onDeviceEventNotice("D04", faceEvent(type, faces));
        if (name.isEmpty()) {
            QCOMPARE(strip.listWidget()->count(), 0);
            QCOMPARE(strip.countLabel()->text(), QString("0 item"));
            QCOMPARE(int(nqd::calls("NQ_DownOneCloudFaceFile").size()), requests);
            return;
        }
        QCOMPARE(strip.listWidget()->count(), 1);
        QCOMPARE(strip.rowAt(0)->nameLabel()->text(), name);
        QCOMPARE(strip.countLabel()->text(), QString("1 item"));
        const auto down = nqd::calls("NQ_DownOneCloudFaceFile").back().args;
        QCOMPARE(QString::fromStdString(down.at(1) + "," + down.at(2) + "," + down.at(3)).remove('"'),
                 QString("D04,%1,2026-12-17 10:00:00").arg(keys(strip).first()));
    }

    // Three events: the newest on top, each row with its time, device and face id, and the count "3 item". Names
    // from the cloud and devices show as typed, markup included.
    void newestOnTopWithPlainTexts() {
        ReviewFaceAlarmWidget strip;
        strip.resize(360, 520);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        strip.onDeviceEventNotice("D04", faceEvent(100002, {{"N1", "Ann"}}, "2026-12-17 10:00:00"));
        strip.onDeviceEventNotice("D04", faceEvent(100002, {{"N2", ""}}, "2026-12-17 10:00:05"));
        strip.onDeviceEventNotice("D05", faceEvent(100002, {{"<u>N3</u>", "<i>Eve</i>"}}, "2026-12-17 10:01:00"));
        QCOMPARE(keys(strip), (QStringList{"<u>N3</u>", "N2", "N1"}));
        QCOMPARE(strip.countLabel()->text(), QString("3 item"));
        QCOMPARE(strip.count(), 3);
        ReviewFaceCaptureItemWidget *top = strip.rowAt(0);
        const QList<QLabel *> labels{top->nameLabel(), top->timeLabel(), top->deviceLabel(), top->faceIdLabel()};
        QStringList texts;
        for (QLabel *label : labels) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
            texts << label->text();
        }
        QCOMPARE(texts,
                 (QStringList{"<i>Eve</i>", "2026-12-17 10:01:00", "From Device <b>Yard</b>", "Faceid: <u>N3</u>"}));
        QCOMPARE(strip.rowAt(2)->deviceLabel()->text(), QString("From Device Gate"));
        QCOMPARE(strip.rowAt(2)->eventInfo().endTime, QDateTime(QDate(2026, 12, 17), QTime(10, 0, 30)));
        orvtest::shot(&strip, "three_rows");
    }

    // The round detail button sits in the row's middle and shows only while the row is hovered; it opens the
    // event's detail dialog over the row.
    void detailButtonOnHoverOnly() {
        ReviewFaceAlarmWidget strip;
        strip.resize(360, 300);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        strip.onDeviceEventNotice("D04", faceEvent(100002, {{"H1", "Ann"}}));
        ReviewFaceCaptureItemWidget *row = strip.rowAt(0);
        QTRY_VERIFY(row->isVisible());
        QVERIFY(row->detailButton()->isHidden());
        QEnterEvent enter(row->rect().center(), row->mapTo(&strip, row->rect().center()),
                          row->mapToGlobal(row->rect().center()));
        QApplication::sendEvent(row, &enter);
        QVERIFY(row->detailButton()->isVisible());
        QCOMPARE(row->detailButton()->geometry().center(), row->rect().center());
        QCOMPARE(row->detailButton()->size(), QSize(28, 28));
        orvtest::shot(&strip, "row_hovered");
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(row, &leave);
        QVERIFY(row->detailButton()->isHidden());

        QString opened;
        QWidget *parent = nullptr;
        orvtest::onModal([&](QWidget *modal) {
            opened = modal->metaObject()->className();
            parent = modal->parentWidget();
            QTest::mouseClick(modal->findChild<QWidget *>("closeBtn"), Qt::LeftButton);
        });
        row->detailButton()->click();
        QCOMPARE(opened, QString("AlarmEventDetailDialog"));
        QCOMPARE(parent, static_cast<QWidget *>(row));
    }

    // The 1001st face drops the oldest row; the count goes on counting every face.
    void row1001DropsTheOldest() {
        ReviewFaceAlarmWidget strip;
        for (int i = 0; i < ReviewFaceAlarmWidget::kMaxRows; ++i)
            strip.onDeviceEventNotice("D04", faceEvent(100002, {{"C" + std::to_string(i), ""}}));
        QCOMPARE(strip.listWidget()->count(), 1000);
        QCOMPARE(keys(strip).last(), QString("C0"));
        strip.onDeviceEventNotice("D04", faceEvent(100002, {{"C1000", ""}}));
        media::settle();
        QCOMPARE(strip.listWidget()->count(), 1000);
        QCOMPARE(keys(strip).first(), QString("C1000"));
        QCOMPARE(keys(strip).last(), QString("C1"));
        QCOMPARE(strip.countLabel()->text(), QString("1001 item"));
    }

    // A face event pushed on the library's thread adds the top row, whose picture is the one the cloud answers; a
    // motion event pushed the same way adds nothing. A face seen again shows the same picture. Every slot ran on
    // the GUI thread.
    void pushedFaceEventShowsItsPicture() {
        ReviewFaceAlarmWidget strip;
        GuiThreadRecorder recorder(&strip);
        strip.resize(360, 400);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        auto push = [](const std::string &deviceId, const win::DeviceEventInfo &e) {
            WEventNoticeCallback notice;
            notice.deviceId = deviceId;
            notice.event = e;
            nqd::fireOn("transport", [&] {
                WCallbackCenter::instance()->map<WEventNoticeCallback>().invoke(WMONITOR_EVENT_NOTICE, notice, false);
            });
        };
        push("D04", faceEvent(100000, {{"P0", "Ann"}}));
        push("D04", faceEvent(100002, {{"P1", "Ann"}}));
        QTRY_COMPARE(strip.listWidget()->count(), 1);
        QCOMPARE(keys(strip), QStringList{"P1"});
        QCOMPARE(strip.rowAt(0)->nameLabel()->text(), QString("Ann"));
        QCOMPARE(strip.countLabel()->text(), QString("1 item"));
        QVERIFY(strip.rowAt(0)->pictureLabel()->isIconNull());

        const QString file = m_dir.filePath("face.bin");
        orvtest::writeFile(file, media::group({media::jpeg(Qt::red, 40, 40)}));
        const uint32_t request = std::stoul(nqd::calls("NQ_DownOneCloudFaceFile").back().args.at(0));
        nqd::downloads::fireFile(request, file.toUtf8().constData(), 0, "cloud");
        QTRY_VERIFY(!strip.rowAt(0)->pictureLabel()->isIconNull());
        const QImage picture = strip.rowAt(0)->pictureLabel()->iconPixmap().toImage();
        QCOMPARE(picture.size(), QSize(86, 86));
        const QColor middle = picture.pixelColor(43, 43);
        QVERIFY2(middle.red() > 200 && middle.green() < 60, qPrintable(middle.name()));
        QCOMPARE(picture.pixelColor(0, 0).alpha(), 0);  // the rounded left corner

        push("D04", faceEvent(100002, {{"P1", "Ann"}}));  // cached: answered at once
        QTRY_COMPARE(strip.listWidget()->count(), 2);
        QTRY_VERIFY(!strip.rowAt(0)->pictureLabel()->isIconNull());
        QVERIFY(!strip.rowAt(1)->pictureLabel()->isIconNull());
        orvtest::shot(&strip, "pushed_face");
        QCOMPARE(recorder.violations(), 0);
    }
};

ORV_QTEST_MAIN(TestReviewFaceAlarm)
#include "tst_reviewfacealarm.moc"
