// Keyed lists and their presets, row widgets' hover and double clicks, and the tab bar.
#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

#include "Widget/BaseListViewItemWidget.h"
#include "Widget/BaseListWidget.h"
#include "Widget/PushTabBar.h"
#include "kittest.h"

namespace {

// Counts the calls that reach its two overrides, so rowHoverAndDoubleClick can check how often the
// base class made them.
class Row : public BaseListViewItemWidget {
public:
    int doubleClicks = 0;
    int styleUpdates = 0;
    void onDoubleClicked() override { ++doubleClicks; }
    void updateStyle() override { ++styleUpdates; }
};

}  // namespace

// Qt Test runs the private slots as test functions, and presets_data supplies the rows for
// presets. Each function builds its own widgets, so none depends on what another left behind.
class TestLists : public QObject {
    Q_OBJECT
private slots:
    void keyedRows() {
        BaseListWidget list;
        list.addItemWidget(new QLabel("a"), 1);
        // Row -1 appends while row 0 inserts at the top, so the keys added as 1, 2, 0 read back
        // from the top as 0, 1, 2.
        list.addItemWidget(new QLabel("b"), 2, -1);
        list.addItemWidget(new QLabel("first"), 0, 0);
        QCOMPARE(list.getItemDataList(), QList<QVariant>({0, 1, 2}));
        // A key that no row carries gives a null item, a null widget and false.
        QVERIFY(!list.findItem(42));
        QVERIFY(!list.findItemWidget(42));
        QVERIFY(!list.containsItem(42));

        auto *upper = new QLabel("upper 5");
        list.addItemWidget(upper, 5);
        // Keys need not be unique. The two rows with key 5 sit at rows 3 and 4, and lookups return
        // the upper one.
        list.addItemWidget(new QLabel("lower 5"), 5);
        QCOMPARE(list.findItemWidget(5), upper);
        QCOMPARE(list.row(list.findItem(5)), 3);
        // Only the first match from the top goes. The other row with key 5 stays and is what the
        // next lookup finds.
        list.removeItem(5);
        QCOMPARE(list.getItemDataList(), QList<QVariant>({0, 1, 2, 5}));
        QCOMPARE(qobject_cast<QLabel *>(list.findItemWidget(5))->text(), QString("lower 5"));

        list.addItemWidget(new QLabel("twelve"), 12);
        // The row was added with the integer 12 and is removed with the string "12", so matching
        // has to hold across the two types.
        list.removeItem(QString("12"));
        QVERIFY(!list.containsItem(12));
        list.removeItem(99);  // nothing matches: nothing happens
        QCOMPARE(list.count(), 4);
    }

    // The preset number is an index into the presets array of the test below, so both must keep
    // the same order. Heights are written as sums of their parts: the face alarm row is 86 + 2 +
    // 10 = 98 pixels from one item to the next.
    void presets_data() {
        QTest::addColumn<int>("preset");
        QTest::addColumn<int>("height");  // the item's height, its bottom border and its vertical margins
        QTest::addColumn<bool>("noSelection");
        QTest::addColumn<QString>("hover");
        QTest::newRow("sharing") << 0 << 62 << false << "transparent";
        QTest::newRow("event") << 1 << 60 + 1 << true << "#335a80e5";
        QTest::newRow("download") << 2 << 80 + 1 << true << "#335a80e5";
        QTest::newRow("face alarm") << 3 << 86 + 2 + 10 << true << "transparent";
        QTest::newRow("notification") << 4 << 110 + 1 << true << "transparent";
        QTest::newRow("tour device") << 5 << 49 + 1 << false << "transparent";
        QTest::newRow("transcode") << 6 << 120 + 1 << true << "#335a80e5";
        QTest::newRow("voice call") << 7 << 274 + 4 << true << "transparent";
        QTest::newRow("menu list") << 8 << 40 << false << "#F4F7FF";
    }
    void presets() {
        QFETCH(int, preset);
        QFETCH(int, height);
        QFETCH(bool, noSelection);
        QFETCH(QString, hover);
        BaseListWidget list;
        list.resize(300, 200);
        // Sixty rows overflow the 200 pixel view under each preset: even the lowest pitch, 40,
        // needs 2400 pixels. The list therefore has something to scroll when its bar is sampled.
        for (int i = 0; i < 60; ++i) list.addItem(QString("item %1").arg(i));
        list.show();
        QScrollBar *bar = list.verticalScrollBar();
        // Renders the bar anew on each call, so the same point can be compared before and after
        // the preset is applied.
        const auto barGround = [bar] { return kittest::at(kittest::image(bar), 3, bar->height() - 2); };
        // Has to be read before the preset is applied, since the preset changes what the bar
        // shows.
        const QColor before = barGround();
        using Preset = void (BaseListWidget::*)();
        // Entry n must be the preset that row n of presets_data describes, such as index 3 for the
        // face alarm. Inserting one in the middle shifts the numbers of those after it.
        const Preset presets[] = {&BaseListWidget::setSharingListStyle,      &BaseListWidget::setEventListStyle,
                                  &BaseListWidget::setDownloadListStyle,     &BaseListWidget::setFaceAlarmListStyle,
                                  &BaseListWidget::setNotificationListStyle, &BaseListWidget::setTourDeviceListStyle,
                                  &BaseListWidget::setTranscodeListStyle,    &BaseListWidget::setVoiceCallListStyle,
                                  &BaseListWidget::setMenuListStyle};
        (list.*presets[preset])();
        // Lets pending layout and style work finish before positions and pixels are read.
        QApplication::processEvents();
        // Row pitch: the item's height and its vertical margins.
        QCOMPARE(list.visualItemRect(list.item(1)).top() - list.visualItemRect(list.item(0)).top(), height);
        // Compares two booleans: a false row says only that some selection is possible, not which
        // mode is set.
        QCOMPARE(list.selectionMode() == QAbstractItemView::NoSelection, noSelection);
        QVERIFY2(list.styleSheet().contains(hover, Qt::CaseInsensitive), qPrintable(list.styleSheet()));
        // The scroll bar now follows the application's sheet (white) instead of the list's (transparent).
        QCOMPARE(before.alpha(), 0);
        const QColor after = barGround();
        QVERIFY2(kittest::near(after, QColor("#FFFFFF")), qPrintable(after.name(QColor::HexArgb)));
        // Blanks in the row's tag become hyphens, so "tour device" is stored as
        // preset-tour-device.
        kittest::shot(&list, QString("preset-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    }

    void rowHoverAndDoubleClick() {
        BaseListWidget list;
        list.setEventListStyle();
        auto *row = new Row;
        list.addItemWidget(row, "row-0");
        list.resize(300, 200);
        list.show();
        // The events are sent straight to the row, so the result does not depend on where the real
        // pointer is and is ready when sendEvent returns.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(row, &enter);
        QVERIFY(row->isHovered());
        // Exactly one update also means that adding and showing the row did not call updateStyle.
        QCOMPARE(row->styleUpdates, 1);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(row, &leave);
        QVERIFY(!row->isHovered());
        // The right button goes first, while the count is still 0, so the 1 after the left double
        // click can come from that click alone.
        QTest::mouseDClick(row, Qt::RightButton);
        QCOMPARE(row->doubleClicks, 0);
        QTest::mouseDClick(row, Qt::LeftButton);
        QCOMPARE(row->doubleClicks, 1);
    }

    void tabIds() {
        PushTabBar bar;
        // Must be attached before the first addTab, which emits the signal during the call.
        QSignalSpy clicked(&bar, &PushTabBar::sendTabClicked);
        bar.addTab("Live");
        QCOMPARE(clicked.count(), 1);  // before addTab returned
        QCOMPARE(clicked.at(0).at(0).toInt(), 0);
        bar.addTab("Playback");
        bar.addTab("Alarm");
        QButtonGroup *g = bar.buttonGroup();
        QVERIFY(g->button(0)->isChecked());
        QVERIFY(!g->button(1)->isChecked());
        QCOMPARE(g->button(2)->text(), QString("Alarm"));

        // Tabs without an id carry on from the one given: after an explicit 1, the next two get 2
        // and 3.
        PushTabBar mixed;
        mixed.addTab("a", 1);
        mixed.addTab("b");
        mixed.addTab("c");
        QCOMPARE(mixed.buttonGroup()->button(1)->text(), QString("a"));
        QCOMPARE(mixed.buttonGroup()->button(2)->text(), QString("b"));
        QCOMPARE(mixed.buttonGroup()->button(3)->text(), QString("c"));
    }

    void tabGapsSpacerAndSqueeze() {
        PushTabBar bar;
        bar.addTab("one");
        bar.addTab("two");
        // Set between the second and third tab, so that gaps made before and after the call are
        // both held to 60.
        bar.setTabWidth(60);
        bar.addTab("three");
        for (QPushButton *gap : bar.gaps()) QCOMPARE(gap->maximumWidth(), 60);
        bar.resize(600, 40);
        bar.show();
        // A widget counts as visible only once its window is shown, so this check means something
        // only after show().
        QVERIFY(!bar.leadSpacer()->isVisible());
        bar.setTailWidth(30);
        QVERIFY(bar.leadSpacer()->isVisible());
        QCOMPARE(bar.leadSpacer()->maximumWidth(), 30);
        bar.setTailWidth(0);
        QVERIFY(!bar.leadSpacer()->isVisible());

        QWidget host;
        auto *narrow = new PushTabBar(&host);
        narrow->addTab("A very long tab text");
        narrow->addTab("Another long tab text");
        narrow->addTab("The third long tab text");
        narrow->setGeometry(0, 0, 200, 40);
        host.resize(200, 40);
        host.show();
        // The 200 pixels are shared by three tabs: 200 / 3 in whole numbers is 66, which caps tabs
        // whose texts would ask for more.
        for (QAbstractButton *tab : narrow->buttonGroup()->buttons()) QCOMPARE(tab->maximumWidth(), 66);
    }

    void tabClickMovesTheUnderline() {
        PushTabBar bar;
        bar.addTab("Live");
        bar.addTab("Playback");
        bar.addTab("Alarm");
        bar.resize(600, 40);
        bar.show();
        // Attached after the tabs were added, so the signal from the first addTab is not counted
        // and the click must account for the single entry.
        QSignalSpy clicked(&bar, &PushTabBar::sendTabClicked);
        // Ids start at 0, so id 2 is the third tab, "Alarm".
        QAbstractButton *second = bar.buttonGroup()->button(2);
        QTest::mouseClick(second, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).toInt(), 2);
        QApplication::processEvents();
        const QImage img = kittest::image(&bar);
        const int h = bar.height();
        const QRect r = second->geometry();
        // Two heights are sampled: at a bar height of 40 they are 37.5 and 39.5. The current tab
        // is blue at both, while another tab has only the grey line at the lower one.
        QVERIFY(kittest::near(kittest::at(img, r.center().x(), h - 2.5), QColor("#5A80E5")));
        QVERIFY(kittest::near(kittest::at(img, r.center().x(), h - 0.5), QColor("#5A80E5")));
        const QRect first = bar.buttonGroup()->button(0)->geometry();
        QVERIFY(kittest::near(kittest::at(img, first.center().x(), h - 0.5), QColor("#bbbbbb")));
        QVERIFY(!kittest::near(kittest::at(img, first.center().x(), h - 2.5), QColor("#5A80E5")));
        // The grey line must also run through the gaps, not just under the tabs.
        const QRect gap = bar.gaps().first()->geometry();
        QVERIFY(kittest::near(kittest::at(img, gap.center().x(), h - 0.5), QColor("#bbbbbb")));
        kittest::shot(&bar, "tabs-third-current");
    }
};

// TestLists declares Q_OBJECT in a .cpp file, so its moc output has to be included below the
// class. Without it the meta-object code would be missing at link time.
ORV_KIT_TEST_MAIN(TestLists)
#include "tst_lists.moc"
