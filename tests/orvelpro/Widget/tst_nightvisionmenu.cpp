// The night-vision menu follows the device's light: a lamp of its own gives the full-colour mode, an infrared
// light alone can be forced off or on, and a device with neither has no menu.
#include <QAction>

#include <memory>

#include "Widget/MenuWidget.h"
#include "double_stack.h"
#include "kittest.h"
#include "orvtest.h"

namespace {
using Items = QList<QPair<QString, int>>;
// Looks the key up in the "MenuWidget" context. An unknown key comes back unchanged, so a missing
// translation yields the key itself.
QString t(const char *key) { return QCoreApplication::translate("MenuWidget", key); }
}  // namespace

class TestNightVisionMenu : public QObject {
    Q_OBJECT
private slots:
    // The rows of modesFollowTheLight_data() hold texts that are already translated, so the
    // language has to be in place before they are built.
    void initTestCase() { kittest::setLanguage("en"); }
    // Runs before every data row as well, so the abilities set for C1 by one row don't reach the
    // next.
    void init() {
        orvtest::clearHome();
        nqd::reset();
        nqd::clearDevices();
    }

    void modesFollowTheLight_data() {
        QTest::addColumn<int>("lamp");
        QTest::addColumn<int>("infrared");
        QTest::addColumn<Items>("items");
        // Each pair is an action's text and the number in its data(). The list is compared in
        // order, so the sequence counts too: the infrared-only row expects 0, 2, 1.
        const Items lamp{{t("tooltip_menu_item_smart_mode"), 0},
                         {t("tooltip_menu_item_smart_infrared_mode"), 1},
                         {t("tooltip_menu_item_full_color_mode"), 2}};
        QTest::newRow("lamp") << 1 << 0 << lamp;
        QTest::newRow("lamp and infrared") << 1 << 1 << lamp;
        QTest::newRow("infrared only") << 0 << 1
                                       << Items{{t("tooltip_menu_item_smart_mode"), 0},
                                                {t("tooltip_menu_item_force_close_mode"), 2},
                                                {t("tooltip_menu_item_forced_infrared_mode"), 1}};
        QTest::newRow("neither") << 0 << 0 << Items{};
    }
    void modesFollowTheLight() {
        QFETCH(int, lamp);
        QFETCH(int, infrared);
        QFETCH(Items, items);
        std::string error;
        // The two abilities live in different places: the lamp in the device's inner IoT data, the
        // infrared light in the data of camera 0.
        QVERIFY2(nqd::setInnerIot("C1", QString(R"({"LampAbility":%1})").arg(lamp).toStdString(), &error),
                 error.c_str());
        QVERIFY2(nqd::setCamera("C1", 0, QString(R"({"StreamCount":1,"IRRedAbility":%1})").arg(infrared).toStdString(),
                                &error),
                 error.c_str());
        // The caller owns the returned menu, and the smart pointer deletes it on every way out of
        // the test.
        std::unique_ptr<MenuWidget> menu(MenuWidget::getNightVisionMenu("C1"));
        // A device with neither light gives a null pointer, not a menu without actions.
        if (items.isEmpty()) {
            QVERIFY(!menu);
            return;
        }
        QVERIFY(menu);
        Items got;
        for (QAction *a : menu->actions()) {
            got << qMakePair(a->text(), a->data().toInt());
            QCOMPARE(a->actionGroup(), menu->actionGroup());
            // A missing translation would give the bare key on both sides and pass the comparison
            // below, so the prefix is checked on its own.
            QVERIFY2(!a->text().startsWith("tooltip_"), qPrintable(a->text()));
        }
        QCOMPARE(got, items);
    }

    void unknownDeviceHasNoMenu() { QVERIFY(!MenuWidget::getNightVisionMenu("NOT_THERE")); }
};

ORV_QTEST_MAIN(TestNightVisionMenu)
#include "tst_nightvisionmenu.moc"
