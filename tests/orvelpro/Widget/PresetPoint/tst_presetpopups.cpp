// The PTZ panel's editors on their own: the cruise editor's check order, badges, linger time and the cruise it
// returns; the preset name popup's trimming and limits; the watch-time popup's choices.
#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

#include "../../Dialog/dialog_helpers.h"
#include "../kittest.h"
#include "Dialog/TipToastTool.h"
#include "Widget/ComboBox.h"
#include "Widget/IconLabel.h"
#include "Widget/LineEditFrame.h"
#include "Widget/PresetPoint/CruiseEditPopup.h"
#include "Widget/PresetPoint/CruiseEditPresetCardWidget.h"
#include "Widget/PresetPoint/PresetEditNamePopup.h"
#include "Widget/PresetPoint/PresetWatchTimePopup.h"

using dialogtest::lastToast;

namespace {
// Builds nodes from id and name pairs and keeps their order, which the tests rely on because the
// popup lays out its cards in list order.
std::vector<win::PresetNode> presets(const std::vector<std::pair<int, std::string>> &list) {
    std::vector<win::PresetNode> out;
    for (const auto &p : list) {
        win::PresetNode node;
        node.presetId = p.first;
        node.name = p.second;
        out.push_back(node);
    }
    return out;
}
// Makes an output action with an id of ten times its type, so type 1009 gets 10090. That keeps it
// apart from the linger action, which the popup returns with id 0.
win::PolicyOutputNode action(int type, const std::string &output) {
    win::PolicyOutputNode node;
    node.aiIotType = type;
    node.aiIotId = type * 10;
    node.output = output;
    return node;
}
// Returns null for an id without a card. The tests use the result unchecked, so they may only ask
// for ids that they put into the preset list.
CruiseEditPresetCardWidget *card(CruiseEditPopup &popup, int presetId) {
    for (CruiseEditPresetCardWidget *c : popup.cards())
        if (c->getPresetId() == presetId) return c;
    return nullptr;
}
// Reads the badges in card order, not in path order. An unchecked card reads 0 and checked ones
// count from 1.
QList<int> orders(CruiseEditPopup &popup) {
    QList<int> out;
    for (CruiseEditPresetCardWidget *c : popup.cards()) out << c->order();
    return out;
}
}  // namespace

// Each popup lives on the stack of the test that uses it, so no choice made in one test can reach
// the next.
class TestPresetPopups : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The toasts and placeholder compared below are English literals, so the language has to
        // be set before the first popup is built.
        kittest::setLanguage("en");
        TipToastTool::instance();
    }

    void checkOrderIsThePath() {
        CruiseEditPopup popup;
        popup.setPopupSize(360, 420);
        popup.setPresetList(presets({{1, "A"}, {2, "B"}, {3, "C"}}));
        popup.setCruiseInfo(win::CruiseNode());
        // Clicking 2, 1, 3 makes the path {2, 1, 3}. The badges happen to read the same: card 1
        // was checked second, card 2 first and card 3 third. One list holds preset ids, the other
        // positions in the path.
        card(popup, 2)->click();
        card(popup, 1)->click();
        card(popup, 3)->click();
        QCOMPARE(popup.getSelectedPresetIds(), (std::vector<int>{2, 1, 3}));
        QCOMPARE(orders(popup), (QList<int>{2, 1, 3}));
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        kittest::shot(&popup, "cruise_editor_badges");
        // Unchecking the second stop closes the gap behind it: card 1 drops to 0, card 2 keeps 1
        // and card 3 moves from 3 to 2.
        card(popup, 1)->click();
        QCOMPARE(orders(popup), (QList<int>{0, 1, 2}));
        QCOMPARE(popup.getCruiseInfo().presetIdList, (std::vector<int>{2, 3}));
        // The cards sit in two columns in list order.
        QCOMPARE(card(popup, 1)->y(), card(popup, 2)->y());
        // The third card wraps under the first. Positions are compared only after the popup has
        // been shown, when its layout has placed the cards.
        QVERIFY(card(popup, 3)->y() > card(popup, 1)->y());
        QCOMPARE(card(popup, 3)->x(), card(popup, 1)->x());
    }

    void openingACruise_data() {
        // The columns are the stored path, the stored linger in seconds with -1 for no linger
        // action, the path expected after opening, and the text expected in the linger box.
        QTest::addColumn<std::vector<int>>("path");
        QTest::addColumn<int>("linger");
        QTest::addColumn<std::vector<int>>("checked");
        QTest::addColumn<QString>("shown");
        QTest::newRow("path and linger") << std::vector<int>{3, 1} << 30 << std::vector<int>{3, 1} << "30S";
        // A value missing from the box falls back to 5S and is not rounded to a neighbour such as
        // 30.
        QTest::newRow("a linger not offered") << std::vector<int>{1} << 25 << std::vector<int>{1} << "5S";
        QTest::newRow("a missing preset is dropped") << std::vector<int>{9, 2} << 10 << std::vector<int>{2} << "10S";
        // Opening a path toggles the card for each id it names. With {1, 2, 1}, card 1 goes on,
        // card 2 goes on and card 1 goes off again, which leaves {2}.
        QTest::newRow("a preset named twice ends unchecked")
            << std::vector<int>{1, 2, 1} << 60 << std::vector<int>{2} << "60S";
        QTest::newRow("no linger action") << std::vector<int>{} << -1 << std::vector<int>{} << "5S";
    }
    void openingACruise() {
        QFETCH(std::vector<int>, path);
        QFETCH(int, linger);
        QFETCH(std::vector<int>, checked);
        QFETCH(QString, shown);
        CruiseEditPopup popup;
        popup.setPresetList(presets({{1, "Door"}, {2, "Yard"}, {3, "Gate"}}));
        win::CruiseNode cruise;
        cruise.presetIdList = path;
        // A negative linger leaves the output list empty, so that row shows what the popup does
        // for a cruise that never had the action.
        if (linger >= 0) cruise.outputList.push_back(CruiseEditPopup::lingerAction(linger));
        popup.setCruiseInfo(cruise);
        QCOMPARE(popup.getSelectedPresetIds(), checked);
        QCOMPARE(popup.lingerBox()->currentText(), shown);
        const win::CruiseNode out = popup.getCruiseInfo();
        // One action comes back in every row, even when none went in, because the popup writes out
        // the value its box shows.
        QCOMPARE(out.outputList.size(), size_t(1));
        // Dropping the last character turns the shown "30S" into the "30" of the expected JSON.
        // The row that stores 25 therefore returns 5, the fallback, and not the stored value.
        QCOMPARE(QString::fromStdString(out.outputList[0].output),
                 QString("{\"DWell\":\"%1\"}").arg(shown.chopped(1)));
    }

    void returnedCruiseKeepsTheRest() {
        CruiseEditPopup popup;
        popup.setPresetList(presets({{1, "Door"}, {2, "Yard"}}));
        win::CruiseNode cruise;
        cruise.openFlag = 1;
        cruise.extValue = 7;
        cruise.cruiseId = 3;
        cruise.cruiseType = 2;
        cruise.speed = 4;
        cruise.autoHome = 1;
        cruise.name = "tour";
        cruise.presetIdList = {1};
        // Two linger actions stand between and behind two foreign ones, so the test covers adding
        // them up as well as taking them out without disturbing the others.
        cruise.outputList = {action(1009, "{\"a\":\"1\"}"), CruiseEditPopup::lingerAction(10), action(1030, "{}"),
                             CruiseEditPopup::lingerAction(5)};
        popup.setCruiseInfo(cruise);
        QCOMPARE(popup.lingerBox()->currentText(), QString("15S"));  // the linger actions add up
        // findText gives -1 for an absent entry, which would clear the box, so 45S has to be one
        // of the offered choices.
        popup.lingerBox()->setCurrentIndex(popup.lingerBox()->findText("45S"));
        card(popup, 2)->click();
        const win::CruiseNode out = popup.getCruiseInfo();
        QCOMPARE(out.openFlag, 1);
        QCOMPARE(out.extValue, 7);
        QCOMPARE(out.cruiseId, 3);
        QCOMPARE(out.cruiseType, 2);
        QCOMPARE(out.speed, 4);
        QCOMPARE(out.autoHome, 1);
        QCOMPARE(out.name, std::string("tour"));
        QCOMPARE(out.presetIdList, (std::vector<int>{1, 2}));
        // Four actions go in and three come out. The foreign ones keep their order and content,
        // and the two linger actions are replaced by a single one at the end that holds the newly
        // chosen 45.
        QCOMPARE(out.outputList.size(), size_t(3));
        QCOMPARE(out.outputList[0].aiIotType, 1009);
        QCOMPARE(out.outputList[0].output, std::string("{\"a\":\"1\"}"));
        QCOMPARE(out.outputList[1].aiIotType, 1030);
        QCOMPARE(out.outputList[2].aiIotType, 1032);
        QCOMPARE(out.outputList[2].aiIotId, int64_t(0));
        QCOMPARE(out.outputList[2].output, std::string("{\"DWell\":\"45\"}"));
    }

    void confirmingNeedsAPath() {
        CruiseEditPopup popup;
        popup.setPresetList(presets({{1, "Door"}}));
        popup.setCruiseInfo(win::CruiseNode());
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        // The slot is called directly, with no card checked yet, so the popup has to refuse by
        // itself.
        popup.onOkBtnClicked();
        QCOMPARE(lastToast(&popup), QString("Please select cruise trajectory"));
        QVERIFY(popup.isVisible());
        // QDialog::Rejected is 0 too, so the result alone can't tell a refused confirmation from a
        // closed dialog. The visibility check above settles that.
        QCOMPARE(popup.result(), 0);
        card(popup, 1)->click();
        popup.onOkBtnClicked();
        QCOMPARE(popup.result(), int(QDialog::Accepted));
    }

    void names_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("toast");
        QTest::newRow("trimmed") << "  ab  " << true << "";
        // Six of these characters take 18 bytes in UTF-8, so the row passes only if the limit
        // counts characters and not bytes.
        QTest::newRow("six CJK characters") << QString::fromUtf8("前门后院车库") << true << "";
        QTest::newRow("seven CJK characters") << QString::fromUtf8("前门后院车库门") << false
                                              << "The name can only be a maximum of 6 characters";
        // The seventh letter has to get into the edit for this toast to appear, so the limit is
        // applied on confirming and not by cutting the input short.
        QTest::newRow("seven letters") << "abcdefg" << false << "The name can only be a maximum of 6 characters";
        // Three spaces are within the length limit but leave nothing after trimming, so the name
        // counts as empty.
        QTest::newRow("spaces only") << "   " << false << "Name cannot be empty";
    }
    void names() {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, toast);
        PresetEditNamePopup popup;
        popup.setPopupSize(360, 420);
        popup.setEditPreset("B", 4, QString());
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        popup.nameEdit()->getLineEdit()->insert(typed);  // as typed (keyClicks knows no CJK)
        popup.onOkBtnClicked();
        QCOMPARE(popup.result() == QDialog::Accepted, accepted);
        QCOMPARE(lastToast(&popup), toast);
        // Only an accepted name is compared. It has to be the typed text without its outer spaces,
        // with nothing else left in the edit.
        if (accepted) QCOMPARE(popup.getName(), typed.trimmed());
        QCOMPARE(popup.presetId(), 4);
        // isHidden() asks whether the label itself was hidden. An accepted dialog is closed by
        // now, and !isVisible() would then hold for any child of it.
        QVERIFY(popup.pictureLabel()->isHidden());
    }

    void newPresetShowsThePicture() {
        PresetEditNamePopup popup;
        popup.setPopupSize(360, 460);
        QPixmap picture(320, 180);
        picture.fill(QColor("#3080C0"));
        popup.setPresetInfo("B", picture);
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QVERIFY(popup.pictureLabel()->isVisible());
        // A new preset has no id yet and reports -1, while an edited one keeps the id it was
        // opened with.
        QCOMPARE(popup.presetId(), -1);
        QCOMPARE(popup.nameEdit()->getLineEdit()->placeholderText(), QString("Enter name (1~6 characters)"));
        kittest::shot(&popup, "name_popup_new");
    }

    void watchTimes() {
        PresetWatchTimePopup popup(2);
        QCOMPARE(popup.timeBox()->count(), 6);
        QCOMPARE(popup.timeBox()->itemText(5), QString("60s"));
        QCOMPARE(popup.getWatchTime(), 10);
        // 25 is not on offer, so the box stays at its starting 10s.
        popup.setWatchTime(25);
        QCOMPARE(popup.timeBox()->currentText(), QString("10s"));
        popup.setWatchTime(30);
        QCOMPARE(popup.timeBox()->currentText(), QString("30s"));
        QCOMPARE(popup.getWatchTime(), 30);
        // The same value again, now from 30s. Staying at 30 shows that an unoffered time keeps the
        // current choice and doesn't go back to the first 10. The cruise editor differs here and
        // falls back to 5S.
        popup.setWatchTime(25);
        QCOMPARE(popup.getWatchTime(), 30);
        popup.setPopupSize(360, 300);
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        kittest::shot(&popup, "watch_popup");
    }
};


ORV_KIT_TEST_MAIN(TestPresetPopups)
#include "tst_presetpopups.moc"
