// Menus and the menu button: the factories' items, widths, item switching, the shadow, the keyboard, ownership
// of submenus, literal "&" in names, and the button's arrow, text and signal.
#include <QAction>
#include <QSignalSpy>

#include "Utils/ResUtils.h"
#include "Widget/MenuButton.h"
#include "Widget/MenuWidget.h"
#include "kittest.h"

namespace {

using Items = QList<QPair<QString, int>>;

// Reduces a menu to text and number pairs in display order, so a whole menu can be compared at
// once. Data that is missing or not a number reads as 0.
Items itemsOf(QMenu *menu) {
    Items items;
    for (QAction *a : menu->actions()) items << qMakePair(a->text(), a->data().toInt());
    return items;
}

// Looks the key up in the "MenuWidget" context. When there is no translation, translate() hands
// back the key itself, which factories() relies on to spot untranslated texts.
QString t(const char *key) { return QCoreApplication::translate("MenuWidget", key); }

// QImage comparison also takes the format into account, so both sides are converted to one format
// first. Images of different sizes are unequal.
bool sameImage(const QPixmap &a, const QPixmap &b) {
    return a.toImage().convertToFormat(QImage::Format_ARGB32) == b.toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

class TestMenus : public QObject {
    Q_OBJECT
private slots:
    // The factory number selects the case in factories(); 6 falls through to its default. Items
    // are listed in menu order, because the lists are compared entry by entry.
    void factories_data() {
        QTest::addColumn<int>("factory");
        QTest::addColumn<Items>("items");
        QTest::newRow("download") << 0
                                  << Items{{t("menu_item_time_slot_download"), 1},
                                           {t("menu_item_event_download"), 2},
                                           {t("menu_item_download_details"), 3}};
        QTest::newRow("tool") << 1
                              << Items{{t("menu_item_volume"), 4},          {t("menu_item_video_playback"), 5},
                                       {t("menu_item_split_switching"), 0}, {t("menu_item_image_flip"), 11},
                                       {t("menu_item_video_recording"), 12}, {t("menu_item_ptz"), 8}};
        // The number is four times the speed: quarter speed is 1, normal is 4 and eight times is
        // 32. Both speed menus share these items and differ in their icons.
        const Items speed{{t("tooltip_menu_item_quarter_speed"), 1},       {t("tooltip_menu_item_half_speed"), 2},
                          {t("tooltip_menu_item_normal_double_speed"), 4}, {t("tooltip_menu_item_double_speed"), 8},
                          {t("tooltip_menu_item_four_speed"), 16},         {t("tooltip_menu_item_eight_speed"), 32}};
        QTest::newRow("speed") << 2 << speed;
        QTest::newRow("event speed") << 3 << speed;
        // Each number is the 39 passed to the factory plus the count of ways: 39 + 1 = 40, 39 + 4
        // = 43, 39 + 25 = 64.
        QTest::newRow("split 39") << 4
                                  << Items{{t("tooltip_menu_item_one_way"), 40},      {t("tooltip_menu_item_four_way"), 43},
                                           {t("tooltip_menu_item_eight_way"), 47},    {t("tooltip_menu_item_nine_way"), 48},
                                           {t("tooltip_menu_item_sixteen_way"), 55},
                                           {t("tooltip_menu_item_twentyfive_way"), 64}};
        // The numbers are minutes, so 6h is 6 * 60 = 360.
        QTest::newRow("time span") << 5
                                   << Items{{"30min", 30}, {"1h", 60},    {"2h", 120},
                                            {"6h", 360},   {"12h", 720}, {"24h", 1440}};
        QTest::newRow("account") << 6 << Items{{t("wrap_title_account_information"), 1}, {t("btn_text_sign_out"), 2}};
    }
    void factories() {
        QFETCH(int, factory);
        QFETCH(Items, items);
        // The factories get no parent here, so the test owns the menu and deletes it at the end of
        // each row.
        std::unique_ptr<MenuWidget> menu;
        switch (factory) {
            case 0: menu.reset(MenuWidget::getDownloadMenu()); break;
            case 1: menu.reset(MenuWidget::getPlayToolMenu()); break;
            case 2: menu.reset(MenuWidget::getPlaySpeedMenu(nullptr, false)); break;
            case 3: menu.reset(MenuWidget::getPlaySpeedMenu(nullptr, true)); break;
            case 4: menu.reset(MenuWidget::getSplitMenu(nullptr, 39)); break;
            case 5: menu.reset(MenuWidget::getTimeLengthMenu()); break;
            default: menu.reset(MenuWidget::getAccountMenu()); break;
        }
        QCOMPARE(itemsOf(menu.get()), items);
        // Equal lists alone would not show a missing translation, since both sides would then hold
        // the same key. A text that is empty or still starts with "tooltip_" fails here.
        for (const auto &item : items) QVERIFY2(item.first != "" && !item.first.startsWith("tooltip_"), qPrintable(item.first));
        for (QAction *a : menu->actions()) {
            QVERIFY(!a->isCheckable());
            QCOMPARE(a->actionGroup(), menu->actionGroup());
        }
        if (factory == 2 || factory == 3) {
            // The number completes the icon name: 8 gives event_play_speed_8 or bom_speed_8. QIcon
            // does not scale pixmaps up, so asking for 128 by 128 returns a smaller image at its
            // own size, ready for a pixel comparison.
            const QString pattern = factory == 3 ? "event_play_speed_%1" : "bom_speed_%1";
            for (QAction *a : menu->actions())
                QVERIFY(sameImage(a->icon().pixmap(QSize(128, 128)),
                                  ResUtils::getIconPixmap(pattern.arg(a->data().toInt()), ResUtils::Normal)));
        }
        if (factory == 1) {
            // The third entry, split switching, opens a submenu. Its first number, 40, shows that
            // it was built with the same base of 39 as the "split 39" row.
            QMenu *split = menu->actions().at(2)->menu();
            QVERIFY(split);
            QCOMPARE(split->parent(), menu.get());  // owned by the tool menu
            QCOMPARE(split->actions().first()->data().toInt(), 40);
        }
        menu->show();
        kittest::shot(menu.get(), QString("menu-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    }

    void widthRules() {
        MenuWidget menu;
        QCOMPARE(menu.width(), 158);
        menu.addItem("short", 1);
        QCOMPARE(menu.width(), 158);
        QFont f;
        // Has to match the font the menu measures its texts with, or the expected width below
        // would be off.
        f.setPixelSize(16);
        const QString wide = "An item text that is rather long";
        const int w = QFontMetrics(f).horizontalAdvance(wide);
        // Makes sure the text decides the width: above 110, adding 50 gives more than 160, which
        // is over the minimum of 158.
        QVERIFY(w > 110);
        menu.addItem(wide, 2);
        QCOMPARE(menu.width(), w + 50);
    }

    void literalAmpersandAndSwitchingItems() {
        MenuWidget menu;
        menu.addItem("rename", 21);
        // literalText doubles the ampersand, because a menu takes a single one as the mark of a
        // shortcut letter.
        QAction *group = menu.addItem(MenuWidget::literalText("R&D"), 1001);
        menu.addItem("playback", 23);
        menu.addItem("share", 24);
        QCOMPARE(group->text(), QString("R&&D"));
        // Disables the entry with this number and leaves the others enabled, so the third of the
        // four turns false.
        menu.setCheckedData(23, false);
        QList<bool> enabled;
        for (QAction *a : menu.actions()) enabled << a->isEnabled();
        QCOMPARE(enabled, QList<bool>({true, true, false, true}));
        // No entry has the number 77, so the earlier state must stay, with 23 still disabled.
        menu.setCheckedData(77, false);
        enabled.clear();
        for (QAction *a : menu.actions()) enabled << a->isEnabled();
        QCOMPARE(enabled, QList<bool>({true, true, false, true}));

        MenuButton button;
        button.setMenuWidget(&menu);
        // Picks the entry by its number. The action's text is "R&&D", and the button must show it
        // with the doubling undone.
        button.setCheckedData(1001);
        QCOMPARE(button.text(), QString("R&D"));  // the name as given
    }

    void shadowRings() {
        MenuWidget menu;
        menu.addItem("one", 1);
        menu.addItem("two", 2);
        menu.resize(158, 120);
        kittest::shot(&menu, "menu-shadow");
        // Without the application's white panel over the inner rings, every ring is visible.
        menu.setStyleSheet("QMenu{background:transparent;margin:0px;}");
        QImage img(menu.size(), QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        // Draws without the window background, so over the transparent image the alpha values come
        // from the menu's own painting.
        menu.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        // Halfway down the left edge, well away from the corners, each column crosses one ring.
        const int y = img.height() / 2;
        // From the inside out: the ring 5 px in is the innermost.
        const QList<int> want{150, 82, 55, 33, 15};
        QList<int> got;
        // Walks outwards to match the order of the wanted values: inset 5 should read 150 and
        // inset 1 should read 15. Column 0 lies outside the rings and stays clear.
        for (int inset = 5; inset >= 1; --inset) got << img.pixelColor(inset, y).alpha();
        QCOMPARE(got, want);
        QCOMPARE(img.pixelColor(0, y).alpha(), 0);
        // Building a QColor from a QRgb drops the alpha, so only the ring's colour is compared.
        // Colours stored at low alpha suffer from rounding, so an exact match cannot be expected.
        QVERIFY(kittest::near(QColor(img.pixel(3, y)), QColor("#bbbbbb"), 3));
    }

    void keyboard() {
        std::unique_ptr<MenuWidget> menu(MenuWidget::getDownloadMenu());
        QSignalSpy triggered(menu.get(), &QMenu::triggered);
        // popup() returns at once, unlike exec(), so the test can go on to send keys. It waits for
        // the window first, so that they reach an open menu.
        menu->popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
        QTest::keyClick(menu.get(), Qt::Key_Down);
        // The first Down selects the first entry and this one the second, whose number is 2.
        QTest::keyClick(menu.get(), Qt::Key_Down);
        QTest::keyClick(menu.get(), Qt::Key_Return);
        QCOMPARE(triggered.count(), 1);
        QCOMPARE(triggered.at(0).at(0).value<QAction *>()->data().toInt(), 2);
        menu->popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
        // Escape must close the menu without choosing anything, so the count of triggered signals
        // stays at 1.
        QTest::keyClick(menu.get(), Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(triggered.count(), 1);
    }

    // Compares the number of live widgets before and after many rounds of creating and deleting
    // menus. A split submenu that did not go with its tool menu would leave a widget behind in
    // each round.
    void factoriesLeaveNoMenuBehind() {
        const int before = QApplication::allWidgets().size();
        for (int i = 0; i < 1000; ++i) {
            delete MenuWidget::getPlayToolMenu();
            delete MenuWidget::getPlaySpeedMenu(nullptr, i % 2);
            delete MenuWidget::getSplitMenu(nullptr, 39);
            delete MenuWidget::getTimeLengthMenu();
        }
        QCOMPARE(QApplication::allWidgets().size(), before);
    }

    void menuButton() {
        // Declared before the button, so it is destroyed after it and outlives the button's use of
        // it.
        std::unique_ptr<MenuWidget> menu(MenuWidget::getPlaySpeedMenu());
        MenuButton button;
        button.resize(140, 30);
        button.setMenuWidget(menu.get());
        QSignalSpy changed(&button, &MenuButton::sendCheckedActionChange);
        QVERIFY(sameImage(button.normalIcon().pixmap(QSize(128, 128)), ResUtils::getIconPixmap("btn_arrow_up")));
        // The menu stays open after this call, so the down arrow can be checked before hide()
        // brings back the up arrow.
        menu->popup(QPoint(10, 10));
        QVERIFY(sameImage(button.normalIcon().pixmap(QSize(128, 128)), ResUtils::getIconPixmap("btn_arrow_down")));
        menu->hide();
        QVERIFY(sameImage(button.normalIcon().pixmap(QSize(128, 128)), ResUtils::getIconPixmap("btn_arrow_up")));

        // Entry 3 is double speed with the number 8. Triggering it must send one signal and update
        // both the button's text and its checked data.
        menu->actions().at(3)->trigger();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), 8);
        QCOMPARE(button.text(), t("tooltip_menu_item_double_speed"));
        QCOMPARE(button.checkedData().toInt(), 8);
        kittest::shot(&button, "menu-button-chosen");

        // Choosing from code emits the signal just as a click in the menu does, so the count rises
        // to 2.
        button.setCheckedData(16);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).at(0).toInt(), 16);
        QCOMPARE(button.text(), t("tooltip_menu_item_four_speed"));
        // A number that no entry has is ignored: no signal, and the text and the checked 16 stay
        // as they were.
        button.setCheckedData(999);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(button.text(), t("tooltip_menu_item_four_speed"));
        QCOMPARE(button.checkedData().toInt(), 16);

        // Passing null detaches the menu but leaves it alive. Triggering one of its entries
        // afterwards must no longer reach the button, which keeps its last text.
        button.setMenuWidget(nullptr);
        QVERIFY(!button.menu());
        menu->actions().at(0)->trigger();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(button.text(), t("tooltip_menu_item_four_speed"));
    }
};

// As TestMenus is declared with Q_OBJECT in this .cpp file, the moc include has to follow the
// class.
ORV_KIT_TEST_MAIN(TestMenus)
#include "tst_menus.moc"
