// The group dialog's device selection list: blocks per group, rows of buttons, the edited group's starting marks,
// what is reported as selected and removed, the all-selected signal, and search.
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include "Info/DeviceInfo.h"
#include "Widget/DeviceTree/DeviceSelectItemWidget.h"
#include "Widget/DeviceTree/DeviceSelectListWidget.h"
#include "Widget/IconButton.h"
#include "account_fixture.h"

namespace {
QAbstractButton *deviceButton(DeviceSelectItemWidget *block, const QString &id) {
    for (QAbstractButton *b : block->deviceButtons())
        if (b->property("deviceId").toString() == id) return b;
    return nullptr;
}
// The number of device buttons in each row of a block, top to bottom.
QList<int> rowSizes(DeviceSelectItemWidget *block) {
    QMap<int, int> byY;
    for (QAbstractButton *b : block->deviceButtons()) ++byY[b->geometry().y()];
    return byY.values();
}
}  // namespace

class TestDeviceSelect : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QList<fixture::Device> devices;
        for (int i = 1; i <= 12; ++i)
            devices << fixture::Device{QString("D%1").arg(i, 2, 10, QChar('0')), QString("cam%1").arg(i)};
        devices << fixture::Device{"E1", "Garage door"} << fixture::Device{"E2", "Yard"};
        fixture::loadAccount(devices);
        m_busy = fixture::addGroup("busy");
        m_empty = fixture::addGroup("empty");
        m_pair = fixture::addGroup("pair");
        for (int i = 1; i <= 12; ++i)
            DeviceManager::instance()->switchGroup(QString("D%1").arg(i, 2, 10, QChar('0')), m_busy);
        DeviceManager::instance()->switchGroup("E1", m_pair);
        DeviceManager::instance()->switchGroup("E2", m_pair);
    }
    void cleanup() {
        DeviceManager::release();
        GroupManager::release();
    }

    void blocksFollowTheGroupsAndWrapInRowsOfFive() {
        DeviceSelectListWidget list(-1);
        list.resize(700, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.blocks().size(), 4);  // the default group, then busy, empty, pair
        DeviceSelectItemWidget *busy = list.blocks().at(1);
        QCOMPARE(busy->getGroupId(), m_busy);
        QCOMPARE(busy->rowCount(), 3);
        QCOMPARE(rowSizes(busy), (QList<int>{5, 5, 2}));
        QCOMPARE(busy->height(), 122);
        QCOMPARE(list.blocks().at(2)->height(), 26);
        QCOMPARE(list.blocks().at(2)->rowCount(), 0);
        QCOMPARE(busy->groupButton()->fullText(), QString("busy"));
        QCOMPARE(busy->groupButton()->height(), 22);
        QCOMPARE(busy->groupButton()->width(), busy->fontMetrics().horizontalAdvance("busy") + 22);
        orvtest::shot(&list, "selection_list");
    }

    void longNamesWrapAgainstTheNewWidgetWidth() {
        // Three names each about 250 px wide: two fit in 640 px, the third starts a row.
        QFont font;
        const QFontMetrics fm(font);
        QString name = "n";
        while (fm.horizontalAdvance(name) < 250) name += "n";
        fixture::loadAccount({{"L1", name + "1"}, {"L2", name + "2"}, {"L3", name + "3"}});
        DeviceSelectItemWidget block(GroupManager::getDefaultGroupId());
        QCOMPARE(block.rowCount(), 2);
        QCOMPARE(block.height(), 32 * 2 + 26);
    }

    void creatingStartsEmptyAndEditingStartsFull() {
        DeviceSelectListWidget creating(-1);
        QVERIFY(creating.getSelectedDeviceList().isEmpty());
        QVERIFY(creating.getRemovedDeviceList().isEmpty());

        DeviceSelectListWidget editing(m_pair);
        QCOMPARE(editing.getSelectedDeviceList(), (QStringList{"E1", "E2"}));
        QVERIFY(editing.getRemovedDeviceList().isEmpty());
        QVERIFY(editing.blocks().at(3)->groupButton()->isChecked());
        QVERIFY(!editing.blocks().at(1)->groupButton()->isChecked());

        DeviceSelectListWidget unknown(4242);  // no block has it
        QVERIFY(unknown.getRemovedDeviceList().isEmpty());
    }

    void clicksReportTheAllSelectedState() {
        DeviceSelectListWidget list(m_pair);
        QSignalSpy spy(&list, &DeviceSelectListWidget::sendAllSelectStateChange);
        DeviceSelectItemWidget *pair = list.blocks().at(3);
        QTest::mouseClick(deviceButton(pair, "E2"), Qt::LeftButton);
        QCOMPARE(list.getRemovedDeviceList(), QStringList{"E2"});
        QVERIFY(!pair->groupButton()->isChecked());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst().at(0).toBool(), false);

        // Unchecking another device of an already unchecked block changes no group state: no signal.
        QTest::mouseClick(deviceButton(pair, "E1"), Qt::LeftButton);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(list.getRemovedDeviceList(), (QStringList{"E1", "E2"}));

        // Fill the other blocks from code (no signal), then the last unchecked devices by clicks.
        for (int i = 0; i < 3; ++i) list.blocks().at(i)->setAllSelected(true);
        QCOMPARE(spy.count(), 0);
        QTest::mouseClick(deviceButton(pair, "E1"), Qt::LeftButton);
        QCOMPARE(spy.count(), 0);
        QTest::mouseClick(deviceButton(pair, "E2"), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst().at(0).toBool(), true);
        QVERIFY(pair->groupButton()->isChecked());

        // The group button sets every device of its block; true only once every block is checked.
        DeviceSelectItemWidget *busy = list.blocks().at(1);
        QTest::mouseClick(busy->groupButton(), Qt::LeftButton);
        QVERIFY(busy->getDeviceList(true).isEmpty());
        QCOMPARE(spy.takeFirst().at(0).toBool(), false);
        list.blocks().at(0)->setAllSelected(false);
        QTest::mouseClick(busy->groupButton(), Qt::LeftButton);
        QCOMPARE(busy->getDeviceList(true).size(), 12);
        QCOMPARE(spy.count(), 0);  // the default group is still unchecked

        list.setAllSelected(true);
        list.setAllSelected(false);
        QCOMPARE(spy.count(), 0);
        QVERIFY(list.getSelectedDeviceList().isEmpty());
    }

    void searchScrollsToTheFirstMatchingBlock() {
        DeviceSelectListWidget list(-1);
        list.resize(700, 150);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QScrollBar *bar = list.scrollArea()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        const int pairY = list.blocks().at(3)->y();
        list.searchDevice("Garage");
        QCOMPARE(bar->value(), std::min(pairY, bar->maximum()));
        bar->setValue(0);
        list.searchDevice("garage");  // case-sensitive
        QCOMPARE(bar->value(), 0);
        list.searchDevice("E");  // an id matches only exactly
        QCOMPARE(bar->value(), 0);
        list.searchDevice("E2");
        QCOMPARE(bar->value(), std::min(pairY, bar->maximum()));
        bar->setValue(0);
        list.searchDevice("");
        QCOMPARE(bar->value(), 0);
        list.searchDevice("cam12");
        QCOMPARE(bar->value(), std::min(list.blocks().at(1)->y(), bar->maximum()));
    }

private:
    int m_busy = -1;
    int m_empty = -1;
    int m_pair = -1;
};

ORV_QTEST_MAIN(TestDeviceSelect)
#include "tst_deviceselect.moc"
