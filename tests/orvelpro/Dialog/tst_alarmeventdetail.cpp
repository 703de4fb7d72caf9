// The alarm event detail dialog and its clip toolbar over the record data of the SDK double, without playing: the
// size by picture entries, the arrows, bird cut-outs and their texts, one photo download per face, the play button's
// 15-s rule, failures, saving (also under a hostile device name), and the toolbar's speeds, skips and fade.
#include <QAction>
#include <QBuffer>
#include <QtEndian>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>

#include "../Widget/kittest.h"
#include "Dialog/AlarmEventDetailDialog.h"
#include "Dialog/AlarmEventRecordPlayWidget.h"
#include "Dialog/AlarmEventRecordToolbarWidget.h"
#include "Dialog/TipToastTool.h"
#include "Info/PictureDownInfo.h"
#include "Manager/ConfigManager.h"
#include "Manager/RecordPlayVideoManager.h"
#include "Widget/IconButton.h"
#include "Widget/MenuWidget.h"
#include "dialog_helpers.h"
#include "orvtest.h"
// moc misreads the raw-string fixtures of these headers and would place the test class in their namespace.
#ifndef Q_MOC_RUN
#include "media_tasks.h"
#include "record_answers.h"
#endif

namespace {

using dialogtest::lastToast;

// A fixed day and start time keep the expected slices and the 15-s limits independent of the day
// the test runs.
const QDate kDay(2024, 5, 1);
const QString kDev = "R1_1";
const QDateTime kT0(kDay, QTime(10, 0));

// Looks a key up in the dialog's own translation context, so the checks follow the translation
// files. Call it only after initTestCase() has set the language.
QString text(const char *key) { return QCoreApplication::translate("AlarmEventDetailDialog", key); }

// A 30-s event from 10:00:00 to 10:00:30. The id defaults to "ev1", which the tests pass back when
// they report a failed download.
EventInfo makeEvent(int type, const QString &id = "ev1") {
    EventInfo e;
    e.deviceId = kDev;
    e.eventType = type;
    e.eventId = id;
    e.startTime = kT0;
    e.clipSeconds = 30;
    e.endTime = kT0.addSecs(30);
    return e;
}

// The box is given as fractions of the picture's width and height, not in pixels; picIndex says
// which of the event's pictures it belongs to, counted from 0.
win::EventPictureNode entry(int picIndex, const char *fileId, double x = 0, double y = 0, double w = 0, double h = 0) {
    win::EventPictureNode n;
    n.picIndex = picIndex;
    n.fileId = fileId;
    n.x = x;
    n.y = y;
    n.w = w;
    n.h = h;
    return n;
}

// Each picture gets its own hue, 40 degrees apart. Hues end at 359, so this holds for nine
// pictures at most (8 * 40 = 320).
QList<QPixmap> pictures(int count, QSize size = QSize(1000, 500)) {
    QList<QPixmap> out;
    for (int i = 0; i < count; ++i) {
        QPixmap p(size);
        p.fill(QColor::fromHsv(40 * i, 200, 200));
        out << p;
    }
    return out;
}

// The device's recording of the day from the given time, an hour long.
void cacheRecording(const QTime &from) {
    RecordPlayVideoManager *pm = RecordPlayVideoManager::instance();
    // Must come first: it issues the two requests, one to the device and one to the cloud, that
    // are looked up and answered below. The cloud's list is empty, so the device's slice is the
    // only recording.
    pm->getRecordVideoList(kDev, kDay);
    rec::answerSlices(rec::lastRequestFor("NQ_GetPeerRecordSliceList", kDev),
                      "[" + rec::slice(kDay, qPrintable(from.toString("HH:mm:ss")), 3600) + "]");
    rec::answerSlices(rec::lastRequestFor("NQ_GetCloudMediaSliceList", kDev), "[]");
    rec::settle();
}

// A picture group as the cloud stores it (one JPEG of one colour): 0, two header words, the count; the record's
// length, one more header word and its bytes.
QByteArray pictureGroup(const QColor &colour) {
    // A JPEG of 1000 bytes gives 00 02 00 01, then 00 00 03 E8 for the length, four zero bytes and
    // the JPEG, 1012 bytes in all. Numbers are big-endian whatever the host.
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    QByteArray out(4, '\0');
    out[1] = 2;
    qToBigEndian<quint16>(1, out.data() + 2);
    char header[8] = {};
    qToBigEndian<quint32>(quint32(jpeg.size()), header);
    return out + QByteArray(header, 8) + jpeg;
}

// The request id of the face-photo request for that file id.
uint32_t photoRequest(const QString &fileId) {
    // The double records arguments as text, with strings in quotes, so the quotes are removed
    // before comparing. The first argument is the request id. The result 0 stands for no such
    // request, and callers check for it.
    for (const nqd::Entry &e : nqd::calls("NQ_DownOneCloudFaceFile"))
        for (const std::string &a : e.args)
            if (QString::fromStdString(a).remove('"') == fileId) return std::stoul(e.args.at(0));
    return 0;
}

// The wanted size, capped at 90% of the reference area in each direction. For 1300x848, an area of
// 1920x1080 changes nothing (caps 1728 and 972), while 1280x800 gives 1152x720.
QSize expectedSize(const AlarmEventDetailDialog &d, int w, int h) {
    const QRect area = d.referenceArea();
    return QSize(qMin(w, int(area.width() * 0.9)), qMin(h, int(area.height() * 0.9)));
}

}  // namespace

class TestAlarmEventDetail : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        media::keepSlots();
        rec::pinTimeZone();
        kittest::setLanguage("en");
        TipToastTool::instance();
    }
    void init() {
        rec::freshAccount();
        media::restoreSlots();
    }
    // Drops the recordings cacheRecording() put in, so one row's recording can't make the play
    // button appear in the next.
    void cleanup() { RecordPlayVideoManager::destroyInstance(); }

    // The checks use isHidden() because it reports an explicit hide even before the dialog is
    // shown, when isVisible() would be false for every child.
    void withoutEntriesNoPhotoRow() {
        AlarmEventDetailDialog d(makeEvent(100000));
        QVERIFY(d.isBuilt());
        QCOMPARE(d.size(), expectedSize(d, 1300, 848));
        QVERIFY(d.findChild<QLabel *>("photosLabel")->isHidden());
        QVERIFY(d.findChild<QLabel *>("infoLabel")->isHidden());
        QVERIFY(d.findChild<QLabel *>("faceIdLabel")->isHidden());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        orvtest::shot(&d, "default_picture");
    }

    // Given only an id that matches no event, the constructor must stop before creating the
    // labels. Code that looks up children has to check isBuilt() first.
    void unknownEventLeavesTheBareDialog() {
        AlarmEventDetailDialog d(QString("no-such-event"));
        QVERIFY(!d.isBuilt());
        QVERIFY(!d.findChild<QLabel *>("deviceNameLabel"));
    }

    void arrowsFollowThePicture_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("next");
        QTest::newRow("one picture") << 1 << 0 << false << false;
        QTest::newRow("first of three") << 3 << 0 << false << true;
        QTest::newRow("second of three") << 3 << 1 << true << true;
        QTest::newRow("third of three") << 3 << 2 << true << false;
        // Index 5 of three pictures is ignored and the first picture stays, so the arrows are
        // those of "first of three".
        QTest::newRow("outside stays") << 3 << 5 << false << true;
    }
    void arrowsFollowThePicture() {
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(bool, previous);
        QFETCH(bool, next);
        AlarmEventDetailDialog d(makeEvent(100000));
        d.setPicturesForTest(pictures(count));
        d.showPicture(index);
        QCOMPARE(!d.findChild<QWidget *>("preBtn")->isHidden(), previous);
        QCOMPARE(!d.findChild<QWidget *>("nextBtn")->isHidden(), next);
        QVERIFY(!d.findChild<QWidget *>("downBtn")->isHidden());
    }

    // The box is the fractions times the picture size: 0.01 * 1000 = 10, 0.04 * 500 = 20, 0.1 *
    // 1000 = 100 and 0.1 * 500 = 50. The cut is a 120-pixel square round the box's centre, here
    // (60, 45), which would start at (0, -15) and is moved down to stay in the picture.
    void birdCutRects_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRectF>("fractions");
        QTest::addColumn<QRect>("box");
        QTest::addColumn<QRect>("cut");
        QTest::newRow("100x50 at (10, 20)")
            << QSize(1000, 500) << QRectF(0.01, 0.04, 0.1, 0.1) << QRect(10, 20, 100, 50) << QRect(0, 0, 120, 120);
        // With room on all sides nothing is moved: the centre is (550, 525), and 60 pixels less
        // each way gives (490, 465).
        QTest::newRow("inside") << QSize(1000, 1000) << QRectF(0.5, 0.5, 0.1, 0.05) << QRect(500, 500, 100, 50)
                                << QRect(490, 465, 120, 120);
    }
    void birdCutRects() {
        QFETCH(QSize, picture);
        QFETCH(QRectF, fractions);
        QFETCH(QRect, box);
        QFETCH(QRect, cut);
        QRect gotBox;
        QCOMPARE(AlarmEventDetailDialog::birdCutRect(picture, fractions.x(), fractions.y(), fractions.width(),
                                                     fractions.height(), &gotBox),
                 cut);
        QCOMPARE(gotBox, box);
    }

    // Cut-outs only for entries whose picture exists; the first is clicked and its candidates read, three at most.
    void birdThumbnailsAndCandidates() {
        // The first entry has an empty file id and four candidates; the second names picture 5,
        // which won't exist, so it must give no cut-out.
        EventInfo e = makeEvent(200002, "bird1");
        win::EventPictureNode robin = entry(0, "", 0.01, 0.04, 0.1, 0.1);
        // Confidences are shown as rounded percentages: 0.866 becomes 87 and 0.204 becomes 20. The
        // fourth, "Crow", is there to be dropped.
        for (auto c : {std::make_pair(0.866, "Robin"), std::make_pair(0.5, "Wren"), std::make_pair(0.204, "Tit"),
                       std::make_pair(0.1, "Crow")}) {
            win::IdentifyNode n;
            n.confidence = c.first;
            n.name = c.second;
            robin.identifyList.push_back(n);
        }
        e.faceList = {robin, entry(5, "", 0.1, 0.1, 0.1, 0.1)};
        AlarmEventDetailDialog d(e);
        // 80 pixels taller than the dialog without entries, unless the screen cap applies first.
        QCOMPARE(d.size(), expectedSize(d, 1300, 928));
        // Registered before the pictures are set, since that step logs the line. QtTest fails a
        // test whose expected message never comes, so this also checks the box and the cut.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("bird cut-out of picture 0 .*QRect\\(10,20 100x50\\).*"
                                                           "QRect\\(0,0 120x120\\)"));
        d.setPicturesForTest(pictures(1));
        QCOMPARE(d.thumbnails().size(), 1);
        // An entry without a file id is known by the event id followed by a 0: "bird1" and "0",
        // not a bird number ten.
        QCOMPARE(d.thumbnails().first()->property("fileId").toString(), QString("bird10"));
        const QString expected = "Robin  Similarity 87%; Wren  Similarity 50%; Tit  Similarity 20%; ";
        auto *info = d.findChild<QLabel *>("infoLabel");
        // The text arrives only after the event loop has run, hence the retrying compare. The
        // tooltip holds the same candidates without the leading caption.
        QTRY_COMPARE(info->text(), text("form_item_label_bird_info") + expected);
        QCOMPARE(info->textFormat(), Qt::PlainText);
        QCOMPARE(info->toolTip(), expected);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        orvtest::shot(&d, "bird_event_cutouts");
    }

    // Each captured face gets its own download, so two answers can't overwrite each other.
    void onePhotoDownloadPerFace() {
        // The third entry has no file id, so it gets neither a download nor a thumbnail; two
        // thumbnails are expected further down.
        EventInfo e = makeEvent(100002, "face1");
        e.faceFileId = "F1";
        e.personName = "<b>Ann</b>";
        e.faceList = {entry(0, "F1"), entry(0, "F2"), entry(0, "")};
        AlarmEventDetailDialog d(e);
        PictureDownInfo *f1 = d.photoDownload("F1");
        PictureDownInfo *f2 = d.photoDownload("F2");
        QVERIFY(f1 && f2 && f1 != f2);
        QCOMPARE(f1->getType(), 1);
        // As a child of the dialog, the download is destroyed with it.
        QCOMPARE(f1->parent(), &d);
        QVERIFY(f1 != d.mainDownload());
        auto *info = d.findChild<QLabel *>("infoLabel");
        QCOMPARE(info->text(), text("form_item_label_personnel_information") + "<b>Ann</b>");
        QCOMPARE(info->textFormat(), Qt::PlainText);
        // Before any answer has arrived, the label shows the event's own face file id.
        QCOMPARE(d.findChild<QLabel *>("faceIdLabel")->text(), text("form_item_label_faceid") + "F1");

        // F2's answer first, then F1's: each thumbnail has its own id and its own photo.
        QTemporaryDir dir;
        // Answered in the reverse of the list order, so a mix-up by position or by last writer
        // would show as the wrong colour.
        const QList<QPair<QString, QColor>> answers{{"F2", Qt::blue}, {"F1", Qt::red}};
        for (const auto &a : answers) {
            const QString path = dir.filePath(a.first + ".bin");
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(pictureGroup(a.second));
            file.close();
            const uint32_t request = photoRequest(a.first);
            QVERIFY2(request, qPrintable(a.first));
            nqd::downloads::fireFile(request, path.toUtf8().constData(), 0, "cloud");
        }
        QTRY_COMPARE(d.thumbnails().size(), 2);
        for (QAbstractButton *b : d.thumbnails()) {
            // The thumbnails are handed out as plain buttons, and the cast relies on them being
            // IconButtons. The centre pixel is read because it lies away from the icon's edges.
            const QImage icon = static_cast<IconButton *>(b)->normalIcon().pixmap(60, 60).toImage();
            const QColor centre = icon.pixelColor(30, 30);
            // JPEG doesn't keep colours exact, so each channel is tested against a wide limit and
            // not for equality.
            const bool red = centre.red() > 200 && centre.blue() < 60;
            const bool blue = centre.blue() > 200 && centre.red() < 60;
            QVERIFY2(b->property("fileId").toString() == "F1" ? red : blue,
                     qPrintable(b->property("fileId").toString() + " " + centre.name()));
        }
        // The first to arrive is clicked: the labels read its face.
        QTRY_COMPARE(d.findChild<QLabel *>("faceIdLabel")->text(), text("form_item_label_faceid") + "F2");
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        orvtest::shot(&d, "pictures_with_thumbnails");
    }

    // An answer that comes once the dialog is gone reaches nothing: neither one the library delivers after the close
    // nor one it had already decoded and queued for the GUI thread (run under ASan too).
    void lateAnswersReachNothing_data() {
        QTest::addColumn<bool>("queuedBeforeClose");
        QTest::newRow("delivered after the close") << false;
        QTest::newRow("queued before the close") << true;
    }
    void lateAnswersReachNothing() {
        QFETCH(bool, queuedBeforeClose);
        EventInfo e = makeEvent(100002, "face1");
        e.faceFileId = "F1";
        e.faceList = {entry(0, "F1"), entry(0, "F2")};
        QTemporaryDir dir;
        const QString path = dir.filePath("answer.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pictureGroup(Qt::green));
        file.close();

        // Created on the heap so that it can be deleted in the middle of the test while its
        // requests are still open.
        auto *d = new AlarmEventDetailDialog(e);
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        const std::vector<nqd::Entry> mains = nqd::calls("NQ_DownOneCloudJpgFile");
        QVERIFY(!mains.empty());
        // The ids of the main picture and both faces are collected while the dialog is alive, as
        // the answers may be fired after it is gone. The last recorded picture request is the one
        // this dialog made.
        const uint32_t requests[] = {uint32_t(std::stoul(mains.back().args.at(0))), photoRequest("F1"),
                                     photoRequest("F2")};
        for (uint32_t r : requests) QVERIFY(r);
        const QByteArray bytes = path.toUtf8();
        // The event loop doesn't run between firing and the delete unless the close runs it, so
        // what was queued for the GUI thread is still waiting when the dialog goes.
        if (queuedBeforeClose)
            for (uint32_t r : requests) nqd::downloads::fireFile(r, bytes.constData(), 0, "cloud");
        QPointer<AlarmEventDetailDialog> gone(d);
        d->close();
        delete d;
        if (!queuedBeforeClose)
            for (uint32_t r : requests) nqd::downloads::fireFile(r, bytes.constData(), 0, "cloud");
        // Runs the event loop so that anything still queued is delivered now; an answer that
        // touched the deleted dialog would crash here or be reported by ASan.
        QTest::qWait(100);
        QVERIFY(gone.isNull());
    }

    // The number is the recording's start relative to the event at 10:00:00. With -60 it runs from
    // 09:59 to 10:59 and contains the event. With 16 it still overlaps the 30-s clip, yet the
    // button stays hidden: the distance between the starts decides, not the overlap.
    void playButtonWithinFifteenSeconds_data() {
        QTest::addColumn<int>("recordingAfter_s");
        QTest::addColumn<bool>("shown");
        QTest::newRow("contains the event") << -60 << true;
        QTest::newRow("15 s after") << 15 << true;
        QTest::newRow("16 s after") << 16 << false;
    }
    void playButtonWithinFifteenSeconds() {
        QFETCH(int, recordingAfter_s);
        QFETCH(bool, shown);
        // The recording has to be in the manager before the dialog is built and looks for it.
        cacheRecording(kT0.time().addSecs(recordingAfter_s));
        AlarmEventDetailDialog d(makeEvent(100000));
        // Reports the picture as failed, under the event's own id, so that the button is judged
        // without any picture having been downloaded.
        d.onDownFailed("ev1");
        QCOMPARE(!d.findChild<QWidget *>("playBtn")->isHidden(), shown);
    }

    // A failure leaves no picture to save, so the download button stays hidden and the count stays
    // 0.
    void failedPictureKeepsTheDefault() {
        AlarmEventDetailDialog d(makeEvent(100000));
        d.onDownFailed("ev1");
        QCOMPARE(lastToast(&d), text("toast_image_acquisition_failed"));
        QVERIFY(d.findChild<QWidget *>("downBtn")->isHidden());
        QCOMPARE(d.pictureCount(), 0);
    }

    // Saved inside the screenshot folder whatever the device is called; a folder that can't be written gives the
    // failure toast with the path.
    void savingStaysInTheFolder() {
        const QString folder = qEnvironmentVariable("HOME") + "/shots";
        QVERIFY(QDir().mkpath(folder));
        ConfigManager::instance()->setScreenShotPath(folder);
        AlarmEventDetailDialog d(makeEvent(100000));
        d.setPicturesForTest(pictures(1, QSize(1280, 720)));
        // Tries to climb out of the folder with "../" and adds characters that some file systems
        // refuse.
        d.findChild<QLabel *>("deviceNameLabel")->setText("../../x/evil:*?");
        d.onDownBtnClicked();
        const QStringList files = QDir(folder).entryList(QDir::Files);
        // A name with a leading dot would be a hidden file on Unix and missing from this list, so
        // the count checks that too.
        QCOMPARE(files.size(), 1);
        // Slashes become underscores and the leading dots go: "../../x/evil:*?" turns into
        // "_.._x_evil:*?". The last underscore separates the name from the time stamp, and the
        // colon, star and question mark stay.
        QVERIFY2(files.first().startsWith("_.._x_evil:*?_") && files.first().endsWith(".png"),
                 qPrintable(files.first()));
        // The file holds the picture at its full size, not as scaled for the dialog.
        QCOMPARE(QPixmap(folder + "/" + files.first()).size(), QSize(1280, 720));
        QCOMPARE(lastToast(&d), text("toast_succ_image_saved").arg(folder + "/" + files.first()));

        // A "folder" that is a file: nothing can be written there, whoever runs the test.
        const QString notAFolder = qEnvironmentVariable("HOME") + "/not-a-folder";
        orvtest::writeFile(notAFolder, "x");
        ConfigManager::instance()->setScreenShotPath(notAFolder);
        d.findChild<QLabel *>("deviceNameLabel")->setText("Porch");
        d.onDownBtnClicked();
        // "Failed to save image (<folder>/Porch_yyyyMMddhhmmss.png)"
        const QString toast = lastToast(&d);
        // The time stamp can't be predicted, so only the two ends are compared. The translated
        // text closes with a bracket after the path; chopped(1) removes it so that the start ends
        // at "Porch_".
        QVERIFY2(toast.startsWith(text("toast_failed_image_saved").arg(notAFolder + "/Porch_").chopped(1)) &&
                     toast.endsWith(".png)"),
                 qPrintable(toast));
    }

    void toolbarSpeedAndSkips() {
        AlarmEventRecordToolbarWidget bar(kDev);
        QAction *half = nullptr;
        // Finds the entry by its data value 2, which stands for speed 0.5, and so depends on
        // neither its text nor its place in the menu.
        for (QAction *a : bar.speedMenu()->actions())
            if (a->data().toInt() == 2) half = a;
        QVERIFY(half);
        bar.onSpeedMenuClicked(half);
        QCOMPARE(bar.speed(), 0.5);
        bar.onSpeedMenuClicked(half);  // the same again changes nothing
        QCOMPARE(bar.speed(), 0.5);

        // The skip count is static and outlives a toolbar. Status 1 comes first and the count must
        // then be 0, whatever ran before.
        bar.onPlayStateChange(kDev, win::PlayStatus(1));
        QCOMPARE(AlarmEventRecordToolbarWidget::skipCount(), 0);
        bar.onPlayStateChange(kDev, win::PlayStatus(6));
        bar.onPlayStateChange(kDev, win::PlayStatus(7));
        bar.onPlayStateChange(kDev, win::PlayStatus(9));
        // Three statuses were reported, but only two of them count as skips. The next step shows
        // that 7 is one of those.
        QCOMPARE(AlarmEventRecordToolbarWidget::skipCount(), 2);
        AlarmEventRecordToolbarWidget other(kDev);  // one count for the whole program
        other.onPlayStateChange(kDev, win::PlayStatus(7));
        QCOMPARE(AlarmEventRecordToolbarWidget::skipCount(), 3);
        bar.onPlayStateChange(kDev, win::PlayStatus(2));  // playing: the button shows pause, the count stays
        QVERIFY(bar.playButton()->isChecked());
        QCOMPARE(AlarmEventRecordToolbarWidget::skipCount(), 3);
        // Status 3 ends the run of skips and sets the shared count back to 0, also for what the
        // other toolbar added.
        bar.onPlayStateChange(kDev, win::PlayStatus(3));
        QCOMPARE(AlarmEventRecordToolbarWidget::skipCount(), 0);
        bar.onPlayStateChange(kDev, win::PlayStatus(10));
        QVERIFY(!bar.playButton()->isChecked());
    }

    // After the 3-s tick the toolbar fades in five 60-ms steps, 10 px down; the cursor resting on it keeps it.
    void toolbarFade() {
        AlarmEventRecordPlayWidget w(kDev);
        w.resize(600, 400);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Puts the cursor in a corner, away from the toolbar; resting on the toolbar it would
        // prevent the fade tested below.
        QCursor::setPos(w.mapToGlobal(QPoint(5, 5)));
        QTest::mouseMove(&w, QPoint(300, 100));
        AlarmEventRecordToolbarWidget *bar = w.toolbar();
        QTRY_VERIFY(bar->isVisible());
        QVERIFY(w.hideTimer()->isActive());
        // A move within the drag distance leaves the countdown running on; a longer one restarts it.
        QTest::qWait(300);
        // Taken after 300 ms of countdown, so a restart is visible as a remaining time above this
        // value. Without the wait, the two could be equal.
        const int left = w.hideTimer()->remainingTime();
        QTest::mouseMove(&w, QPoint(301, 100));
        QVERIFY(w.hideTimer()->remainingTime() <= left);
        // Five pixels beyond the platform's drag distance, so the move counts as a real one
        // whatever that setting is.
        QTest::mouseMove(&w, QPoint(300 + QApplication::startDragDistance() + 5, 100));
        QVERIFY(w.hideTimer()->remainingTime() > left);
        const int y0 = bar->y();
        // Called directly instead of waiting for the 3-s timer.
        w.onTimeout();
        QVERIFY(bar->isFading());
        // The five steps are made by hand, 2 px each. The event loop doesn't run in between, so
        // the toolbar's own timer can't add a step.
        for (int i = 0; i < 5; ++i) bar->onToolbarTimeout();
        QVERIFY(!bar->isVisible());
        QCOMPARE(bar->y(), y0 + 10);
        // The step is back at 0, so the next fade starts from the beginning.
        QCOMPARE(bar->fadeStep(), 0);

        // A hidden toolbar must come back on the next move, which also sets up the second case.
        QTest::mouseMove(&w, QPoint(100, 100));
        QTRY_VERIFY(bar->isVisible());
        // The cursor now rests on the toolbar itself, so the same timeout must neither start a
        // fade nor hide it.
        QCursor::setPos(bar->mapToGlobal(QPoint(20, 20)));
        w.onTimeout();
        QVERIFY(!bar->isFading());
        QVERIFY(bar->isVisible());
    }
};

ORV_QTEST_MAIN(TestAlarmEventDetail)
#include "tst_alarmeventdetail.moc"
