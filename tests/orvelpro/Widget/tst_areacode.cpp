// The area-code picker and its lists: the code by language, the list reading and trimming, search, choosing a
// row, the list's width, the arrow while the popup shows, Escape, the focus on opening, and the lists' order.
#include <QCollator>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>

#include "Dialog/BasePopup.h"
#include "Manager/ConfigManager.h"
#include "Utils/FileUtils.h"
#include "Utils/ResUtils.h"
#include "Widget/AccountLineEditFrame.h"
#include "Widget/AreaCodeButton.h"
#include "Widget/BaseListWidget.h"
#include "Widget/LineEditFrame.h"
#include "kittest.h"

namespace {

// Tests the area-code picker at three levels: the list files read by FileUtils, a button on its
// own, and the account field with its popup driven by mouse and keys. The language is global state
// in ConfigManager and must be set before a button is built, so each test that builds one sets it
// first. Search results are compared through rowsOf, which reads the rows in display order, so
// both content and order count. The popup test depends on timers queued before the press, since
// the press does not return until the popup closes.
QStringList rowsOf(QListWidget *list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    return rows;
}

// Matches the whole text and returns null if no row has it, so callers check the result before
// using it.
QListWidgetItem *rowNamed(QListWidget *list, const QString &text) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == text) return list->item(i);
    return nullptr;
}

}  // namespace

class TestAreaCode : public QObject {
    Q_OBJECT
private slots:
    void codeAndListByLanguage_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("first");
        QTest::newRow("Simplified Chinese") << 1 << "+86" << QString::fromUtf8("中国+86");
        QTest::newRow("English") << 2 << "+44" << "China+86";
        // Languages 1 and 3 open their lists with the same entry but start from different codes,
        // so the code cannot be derived from the first row.
        QTest::newRow("Traditional Chinese") << 3 << "+886" << QString::fromUtf8("中国+86");
    }
    void codeAndListByLanguage() {
        QFETCH(int, language);
        QFETCH(QString, code);
        QFETCH(QString, first);
        ConfigManager::instance()->setSystemLanguage(language);
        AccountLineEditFrame f;
        QCOMPARE(f.areaCodeButton()->text(), code);
        const QStringList list = FileUtils::getAreaCodeList();
        // A lower bound rather than an exact count, so entries can be added without touching the
        // test.
        QVERIFY(list.size() > 200);
        QCOMPARE(list.first(), first);
        QCOMPARE(f.areaCodeButton()->allEntries(), list);
        QCOMPARE(f.areaCodeButton()->listWidget()->count(), list.size());
    }

    void listTrimming() {
        const QString path = QDir::temp().filePath("orv-areacode-fixture.txt");
        // Mixes CRLF endings, empty lines, a line of spaces, and a trailing tab and space. Four
        // clean entries must remain, in file order.
        orvtest::writeFile(path, QByteArray("China+86\r\n\r\nHongkong+852\t\r\nTaiwan+886 \r\n   \r\n\r\nJapan+81\r\n"));
        QCOMPARE(FileUtils::getAreaCodeList(path), (QStringList{"China+86", "Hongkong+852", "Taiwan+886", "Japan+81"}));
        QFile::remove(path);
        // The expected warning has to be registered before the call that logs it; the test fails
        // if it never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QString::fromUtf8("文件打开失败:.*no-such-list\\.txt")));
        QCOMPARE(FileUtils::getAreaCodeList(":/File/File/no-such-list.txt"), QStringList());
    }

    void searchAndChoose() {
        ConfigManager::instance()->setSystemLanguage(2);
        AreaCodeButton b;
        b.setAreaCode("+44");
        QListWidget *list = b.listWidget();
        const QStringList all = b.allEntries();

        // Search is by substring, so "86" finds China+86 and also Taiwan+886. The expected rows
        // are built from the full list in its own order.
        b.onSearchTextChanged("86");
        QStringList with86;
        for (const QString &e : all)
            if (e.contains("86")) with86 << e;
        QCOMPARE(rowsOf(list), with86);
        QVERIFY(with86.contains("China+86") && with86.contains("Taiwan+886"));
        // Search respects case: "china" finds nothing although China+86 is in the list.
        b.onSearchTextChanged("china");
        QCOMPARE(list->count(), 0);
        b.onSearchTextChanged("");
        QCOMPARE(rowsOf(list), all);

        QListWidgetItem *taiwan = rowNamed(list, "Taiwan+886");
        QVERIFY(taiwan);
        // The row's data is the code without its plus sign; the button's text adds it back.
        QCOMPARE(taiwan->data(Qt::UserRole).toString(), QString("886"));
        list->setCurrentItem(taiwan);
        // Opened with show(), which returns at once, so that the choice below has a visible popup
        // to close.
        b.popup()->show();
        b.onSelectItem(taiwan);
        QCOMPARE(b.text(), QString("+886"));
        QCOMPARE(b.getCurrentData().toString(), QString("886"));
        QVERIFY(b.popup()->isHidden());
        QVERIFY(list->selectedItems().isEmpty());

        b.setAreaCode("+44");
        QCOMPARE(b.text(), QString("+44"));
        // The code is accepted with or without the plus; text and data come out the same.
        b.setAreaCode("44");
        QCOMPARE(b.text(), QString("+44"));
        QCOMPARE(b.getCurrentData().toString(), QString("44"));
    }

    void listWidth() {
        ConfigManager::instance()->setSystemLanguage(2);
        AreaCodeButton b;
        QVERIFY2(b.listWidget()->width() > 200, qPrintable(QString::number(b.listWidget()->width())));
        b.onSearchTextChanged("Peru");
        QCOMPARE(rowsOf(b.listWidget()), QStringList{"Peru+51"});
        // 200 is the least width. The list shrinks to it when only the short Peru+51 is left and
        // widens again once the search is cleared, so the width follows the rows on show.
        QCOMPARE(b.listWidget()->width(), 200);
        b.onSearchTextChanged("");
        QVERIFY(b.listWidget()->width() > 200);
    }

    // The popup is modal: what happens while it runs is queued before the opening press.
    void popupDriven() {
        ConfigManager::instance()->setSystemLanguage(2);
        AccountLineEditFrame f;
        f.resize(320, 36);
        f.setText("13800000000");
        f.show();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        AreaCodeButton *b = f.areaCodeButton();
        QVERIFY(b->isVisible());
        QVERIFY(kittest::iconIs(b->normalIcon(), "btn_arrow_up"));
        kittest::shot(&f, "account-with-code");
        bool checked = false;
        // Runs inside the popup's own event loop while mousePress below is still waiting.
        QTimer::singleShot(0, b, [&] {
            QTRY_VERIFY(b->popup()->isVisible());
            QVERIFY(kittest::iconIs(b->normalIcon(), "btn_arrow_down"));
            QLineEdit *search = b->searchEdit()->getLineEdit();
            QTRY_VERIFY(search->hasFocus());
            // Keys go to whichever widget has the focus, not straight to the search box, so this
            // also shows that opening the popup put the focus there.
            QTest::keyClicks(QApplication::focusWidget(), "886");
            QCOMPARE(rowsOf(b->listWidget()), QStringList{"Taiwan+886"});
            kittest::shot(b->popup(), "popup-search-886");
            QTest::keyClick(b->popup(), Qt::Key_Escape);
            // A failed check in the lambda leaves only the lambda, so this flag tells the outer
            // test that every step was reached.
            checked = true;
        });
        QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QVERIFY(checked);
        QVERIFY(!b->popup()->isVisible());
        QVERIFY(kittest::iconIs(b->normalIcon(), "btn_arrow_up"));
        QCOMPARE(b->text(), QString("+44"));
        // The account is the code's digits, a dash and the number; Escape has left +44 in place.
        QCOMPARE(f.getAccount(), QString("44-13800000000"));

        QTimer::singleShot(0, b, [&] {
            QTRY_VERIFY(b->popup()->isVisible());
            QTest::keyClicks(b->searchEdit()->getLineEdit(), "886");
            QListWidgetItem *taiwan = rowNamed(b->listWidget(), "Taiwan+886");
            QVERIFY(taiwan);
            // visualItemRect gives viewport coordinates, so the click goes to the viewport.
            const QRect r = b->listWidget()->visualItemRect(taiwan);
            QTest::mouseClick(b->listWidget()->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        });
        QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QVERIFY(!b->popup()->isVisible());
        QCOMPARE(b->text(), QString("+886"));
        QCOMPARE(f.getAccount(), QString("886-13800000000"));
        kittest::shot(&f, "account-886");
    }

    void listsSorted_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("locale");
        QTest::newRow("English") << ":/File/File/areacode_en.txt" << "en_US";
        QTest::newRow("Chinese") << ":/File/File/areacode_cn.txt" << "zh_CN";
    }
    void listsSorted() {
        QFETCH(QString, path);
        QFETCH(QString, locale);
        const QStringList list = FileUtils::getAreaCodeList(path);
        QVERIFY(list.size() > 200);
        // The first three entries stand outside the alphabetical order; only those after them must
        // be sorted.
        QStringList rest = list.mid(3);
        // A named locale keeps the order independent of the machine's own settings.
        QCollator collator{QLocale(locale)};
        QStringList sorted = rest;
        // A stable sort keeps entries that compare equal in file order, so ties cannot cause a
        // mismatch.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
        QCOMPARE(rest, sorted);
    }
};

// Expands to main(). The .moc include after it is needed because a class with Q_OBJECT is defined
// in a .cpp file.
ORV_KIT_TEST_MAIN(TestAreaCode)
#include "tst_areacode.moc"
