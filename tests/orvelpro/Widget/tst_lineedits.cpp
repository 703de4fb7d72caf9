// Line edit frames: keys, text signals, the clear button, read-only, the completer, the border at each scale, the
// typed-input table of the account and number fields, the code countdown, the password eye and the search box.
#include <QAbstractItemView>
#include <QCompleter>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>

#include "Manager/ConfigManager.h"
#include "Utils/LogUtils.h"
#include "Utils/ResUtils.h"
#include "Widget/AccountLineEditFrame.h"
#include "Widget/AreaCodeButton.h"
#include "Widget/BasicPushButton.h"
#include "Widget/CheckCodeLineEdit.h"
#include "Widget/IconButton.h"
#include "Widget/PwdLineEditFrame.h"
#include "Widget/SearchLineEdit.h"
#include "Widget/SpinLineEdit.h"
#include "kittest.h"

namespace {

// Sends the edit a focus-out event without moving the real focus, so the field need not be shown
// or its window active for the leaving rules to run.
void leave(QWidget *edit) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &out);
}

// Physical rows of a column whose pixel is painted, within the top or the bottom half.
int paintedRows(const QImage &img, int x, bool top) {
    // Splitting at h / 2 keeps the top and bottom lines apart. An image 54 rows high, 36 at ratio
    // 1.5, gives rows 0 to 26 and 27 to 53. The column must avoid text, as each painted pixel
    // counts.
    int n = 0;
    const int h = img.height();
    for (int y = top ? 0 : h / 2; y < (top ? h / 2 : h); ++y)
        if (img.pixelColor(x, y).alpha() > 0) ++n;
    return n;
}

}  // namespace

// The slots share process-wide state: the language, the system language in ConfigManager, the tick
// interval of the code field and the log. Tests that depend on one set it before they build the
// widget, and the tick interval is put back at the end.
class TestLineEdits : public QObject {
    Q_OBJECT
private slots:
    void init() { kittest::setLanguage("zh_CN"); }

    void returnKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("accepts");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
        // Qt reports the keypad's Enter with KeypadModifier set, so a plain test for no modifiers
        // would refuse it. The last row shows that Alt still blocks the key when both bits are
        // set.
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
        QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << 0;
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0;
        QTest::newRow("Alt+Enter") << int(Qt::Key_Enter) << int(Qt::AltModifier | Qt::KeypadModifier) << 0;
    }
    void returnKeys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, accepts);
        LineEditFrame f;
        f.resize(240, 36);
        f.show();
        f.activateWindow();
        // Keyboard focus is given to widgets of the active window, so the test waits for that
        // before it sets the focus and sends keys.
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.setText("hello");
        f.getLineEdit()->setFocus();
        QTRY_VERIFY(f.getLineEdit()->hasFocus());
        QSignalSpy accept(&f, &LineEditFrame::sendAccept);
        QTest::keyClick(f.getLineEdit(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(accept.count(), accepts);
        if (accepts) {
            QCOMPARE(accept.at(0).at(0).toString(), QString("hello"));
            // Accepting also takes the focus from the edit, while a refused key leaves it there
            // for further typing.
            QVERIFY(!f.getLineEdit()->hasFocus());
        } else {
            QVERIFY(f.getLineEdit()->hasFocus());
        }
    }

    void textClearReadOnlyCompleter() {
        LineEditFrame f;
        QSignalSpy changed(&f, &LineEditFrame::sendTextChanged);
        // A new frame is already empty, so this is no change and sends nothing. The repeated "abc"
        // below follows the same rule.
        f.setText("");
        QCOMPARE(changed.count(), 0);
        f.setText("abc");
        QCOMPARE(changed.count(), 1);
        f.setText("abc");
        QCOMPARE(changed.count(), 1);
        f.setClearBtnVisible(true);
        QVERIFY(!f.clearButton()->isHidden());
        f.clearButton()->click();
        QCOMPARE(f.getText(), QString());

        f.setTailIcon("search_icon");
        // Read-only also hides the tail icon, and enabling the field brings it back, so the icon
        // need not be set a second time.
        f.setEditEnabled(false);
        QVERIFY(f.getLineEdit()->isReadOnly());
        QVERIFY(f.tailIcon()->isHidden());
        f.setEditEnabled(true);
        QVERIFY(!f.getLineEdit()->isReadOnly());
        QVERIFY(!f.tailIcon()->isHidden());

        f.setCompleterList({"abc", "abd", "xyz"});
        QCompleter *first = f.completer();
        // Each new list builds a new completer. The edit must hold the new one too, or it would go
        // on suggesting from the old list.
        f.setCompleterList({"abc", "abcd", "abce", "abcf", "abcg", "abch", "abci", "xyz"});
        QVERIFY(f.completer() != first);
        QCOMPARE(f.getLineEdit()->completer(), f.completer());
        QCOMPARE(f.completer()->maxVisibleItems(), 6);
        f.completer()->setCompletionPrefix("AB");
        // Seven of the eight entries begin with "ab", and the capital prefix finds them, so case
        // does not matter. Six rows are visible at most, so this list has to scroll.
        QCOMPARE(f.completer()->completionCount(), 7);
        QCOMPARE(f.completer()->currentCompletion(), QString("abc"));
    }

    void borders_data() {
        QTest::addColumn<int>("style");
        QTest::newRow("none") << 0;
        QTest::newRow("rounded") << 1;
        QTest::newRow("bottom") << 2;
    }
    void borders() {
        QFETCH(int, style);
        LineEditFrame f;
        f.resize(200, 36);
        f.setBorderStyle(style);
        f.getLineEdit()->setPlaceholderText("placeholder");
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        kittest::shot(&f, QString("border-%1").arg(QTest::currentDataTag()));
        const QImage img = kittest::image(&f);
        const double dpr = img.devicePixelRatio();
        // 1 logical pixel: 1, 2 and 2 physical rows at the ratios 1, 1.5 and 2.
        const int want = dpr == 1.0 ? 1 : 2;
        // Column 190 of 200 lies near the right end, away from the short placeholder, so the
        // painted rows counted there belong to the border. At ratio 1.5 it becomes physical column
        // 285.
        const int x = int(190 * dpr);
        QCOMPARE(paintedRows(img, x, true), style == 1 ? want : 0);
        QCOMPARE(paintedRows(img, x, false), style == 0 ? 0 : want);
        if (style == 0) return;
        // Reads the last physical row. Colour and opacity are checked apart, so a line of the
        // right colour that is half transparent, as a blurred edge would be at ratio 1.5, still
        // fails.
        const QColor edge = img.pixelColor(x, img.height() - 1);
        QVERIFY2(kittest::near(QColor(edge.rgb()), QColor("#BBBBBB")), qPrintable(edge.name(QColor::HexArgb)));
        QCOMPARE(edge.alpha(), 255);
    }

    // The area code shows just for text made wholly of the digits 0 to 9 once the outer blanks are
    // cut. Then the account is code, hyphen, number; otherwise it is the text as typed and the
    // code is empty.
    void accountInput_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("code");
        QTest::newRow("digits") << "13800000000" << true << "86-13800000000" << "86-";
        QTest::newRow("blanks around") << " 13800000000 " << true << "86-13800000000" << "86-";
        QTest::newRow("blanks inside") << "138 0000 0000" << false << "138 0000 0000" << "";
        QTest::newRow("plus") << "+8613800000000" << false << "+8613800000000" << "";
        // Full-width digits are digits to Unicode, and QChar::isDigit accepts them, so this row
        // tells a check for 0 to 9 from a looser one.
        QTest::newRow("full width") << QString::fromUtf8("１３８") << false << QString::fromUtf8("１３８") << "";
        QTest::newRow("empty") << "" << false << "" << "";
        QTest::newRow("mail") << "a@b.c" << false << "a@b.c" << "";
    }
    void accountInput() {
        QFETCH(QString, text);
        QFETCH(bool, shown);
        QFETCH(QString, account);
        QFETCH(QString, code);
        // The area code a new frame starts with follows this setting: 86 for 1 here, 44 for 2 in
        // the setAccount test. It is set before the frame is built.
        ConfigManager::instance()->setSystemLanguage(1);
        AccountLineEditFrame f;
        f.setText(text);
        QCOMPARE(!f.areaCodeButton()->isHidden(), shown);
        QCOMPARE(f.getAccount(), account);
        QCOMPARE(f.getAreaCode(), code);
    }

    // A stored account is split at its hyphen when a code stands before it, which is the form
    // getAccount returns. "852-61234567" gives +852 and 61234567. A hyphen inside a mail address
    // or at the very start does not split, and the button then keeps its starting code of +44.
    void setAccount_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("code and number") << "852-61234567" << "+852" << "61234567";
        QTest::newRow("code alone") << "86-" << "+86" << "";
        QTest::newRow("mail with hyphen") << "first-last@x.com" << "+44" << "first-last@x.com";
        QTest::newRow("leading hyphen") << "-138" << "+44" << "-138";
        QTest::newRow("number alone") << "13800000000" << "+44" << "13800000000";
    }
    void setAccount() {
        QFETCH(QString, stored);
        QFETCH(QString, button);
        QFETCH(QString, text);
        ConfigManager::instance()->setSystemLanguage(2);
        AccountLineEditFrame f;
        f.setAccount(stored);
        QCOMPARE(f.areaCodeButton()->text(), button);
        QCOMPARE(f.getText(), text);
    }

    void spinTyped() {
        SpinLineEdit s;
        s.setRange(1, 10);
        // Setting the range does not touch text already there, so 0 stays although 1 to 10 is now
        // allowed. Bounding happens when a value is set or the field is left.
        QCOMPARE(s.getText(), QString("0"));  // the initial text was bounded into 0..100
        s.setText("5");
        QTest::keyClicks(s.getLineEdit(), "abc");
        QCOMPARE(s.getText(), QString("5"));
        // The cursor goes to the front because that is the one place where a minus could be part
        // of a number.
        s.getLineEdit()->home(false);
        QTest::keyClicks(s.getLineEdit(), "-");
        QCOMPARE(s.getText(), QString("5"));
        int pos = 0;
        QString minus = "-3";
        // Invalid, and not Intermediate, is what makes the edit refuse the character at once.
        // validate() takes its arguments by reference, hence the two variables.
        QCOMPARE(s.getLineEdit()->validator()->validate(minus, pos), QValidator::Invalid);
    }

    // Leaving the field corrects a number outside 1 to 10 and then emits nothing: 25 becomes 10 in
    // silence, while 7 stays and is sent. "007" is in range as 7, so its text is left alone and
    // the number 7 goes out.
    void spinLeave_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("emptyValue");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("emitted");  // -1: nothing
        QTest::newRow("0") << "0" << -1 << "1" << -1;
        QTest::newRow("25") << "25" << -1 << "10" << -1;
        QTest::newRow("7") << "7" << -1 << "7" << 7;
        QTest::newRow("007") << "007" << -1 << "007" << 7;
        // An empty field stays empty with the empty value at -1. With 0, in the next row, the
        // value is filled in and raised to the lower bound, so 1 is shown.
        QTest::newRow("empty") << "" << -1 << "" << -1;
        QTest::newRow("empty with 0") << "" << 0 << "1" << -1;
    }
    void spinLeave() {
        QFETCH(QString, text);
        QFETCH(int, emptyValue);
        QFETCH(QString, shown);
        QFETCH(int, emitted);
        SpinLineEdit s;
        s.setRange(1, 10);
        s.setEmptyValue(emptyValue);
        s.setText(text);
        QSignalSpy finished(&s, &SpinLineEdit::sendEditFinished);
        leave(s.getLineEdit());
        QCOMPARE(s.getText(), shown);
        QCOMPARE(finished.count(), emitted < 0 ? 0 : 1);
        if (emitted >= 0) QCOMPARE(finished.at(0).at(0).toInt(), emitted);
    }

    void spinInvertedRange() {
        SpinLineEdit s;
        // With the bounds the wrong way round, the second one wins: 5 set from code and 3 typed
        // and left both end as 1.
        s.setRange(10, 1);
        s.setValue(5);
        QCOMPARE(s.getText(), QString("1"));
        s.setText("3");
        leave(s.getLineEdit());
        QCOMPARE(s.getText(), QString("1"));
    }

    void codeCountDown() {
        // The interval is shared by the class and is set before the field is built, so that a
        // countdown of a minute passes quickly. The 0 at the end gives the usual interval back,
        // which the next test measures.
        CheckCodeLineEdit::setTickIntervalForTest(5);
        CheckCodeLineEdit c;
        c.resize(320, 36);
        c.show();
        auto *timer = c.findChild<QTimer *>();
        QVERIFY(timer);
        QSignalSpy ticks(timer, &QTimer::timeout);
        QSignalSpy asked(&c, &CheckCodeLineEdit::sendCodeBtnClicked);
        c.codeButton()->click();
        QCOMPARE(asked.count(), 1);
        c.startCountDown();
        QVERIFY(c.codeButton()->isHidden());
        QCOMPARE(c.countLabel()->text(), QString::fromUtf8("获取验证码（60）"));
        kittest::shot(&c, "code-counting");
        // Lets the number fall below 60 first; otherwise the restart that follows could not be
        // told from doing nothing.
        QTRY_VERIFY(ticks.count() >= 3);
        c.startCountDown();  // restarts at 60
        QCOMPARE(c.countLabel()->text(), QString::fromUtf8("获取验证码（60）"));
        // No events are handled between the restart and this line, so no tick of the new countdown
        // is lost from the spy.
        ticks.clear();
        QTRY_VERIFY_WITH_TIMEOUT(!c.isCounting(), 20000);
        // The label starts at 60 and falls by one per tick: tick 1 shows 59 and tick 59 shows 1,
        // where the countdown ends. The label is hidden then but keeps its last text.
        QCOMPARE(ticks.count(), 59);
        QVERIFY(!c.codeButton()->isHidden());
        QVERIFY(c.countLabel()->isHidden());
        QCOMPARE(c.countLabel()->text(), QString::fromUtf8("获取验证码（1）"));
        kittest::shot(&c, "code-idle");
        CheckCodeLineEdit::setTickIntervalForTest(0);
    }

    void codeCountDownRealTicks() {
        CheckCodeLineEdit c;
        auto *timer = c.findChild<QTimer *>();
        QSignalSpy ticks(timer, &QTimer::timeout);
        QElapsedTimer clock;
        clock.start();
        c.startCountDown();
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, 10000);
        const qint64 ms = clock.elapsed();
        // Three ticks of 1000 ms; the upper bound leaves room for a loaded machine.
        QVERIFY2(ms >= 2800 && ms <= 3800, qPrintable(QString::number(ms)));
        // Three ticks from 60 leave 57.
        QCOMPARE(c.countLabel()->text(), QString::fromUtf8("获取验证码（57）"));
    }

    void passwordEye() {
        kittest::setLanguage("en");
        PwdLineEditFrame p;
        p.resize(240, 36);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        QCOMPARE(p.getLineEdit()->echoMode(), QLineEdit::Password);
        QVERIFY(!p.tailIcon()->isChecked());
        QVERIFY(kittest::iconIs(p.tailIcon()->normalIcon(), "pwd_hide"));
        QVERIFY(kittest::iconIs(p.tailIcon()->checkedIcon(), "pwd_show"));
        // The tooltip names what the next click will do, not the present state, so it changes
        // together with the echo mode.
        QCOMPARE(p.tailIcon()->toolTip(), QString("Show Password"));
        p.setText("s3cret");
        // Masked: six copies of one mask character, never the password itself.
        const QString masked = p.getLineEdit()->displayText();
        QCOMPARE(masked.size(), 6);
        QCOMPARE(masked, QString(6, masked.at(0)));
        QVERIFY(!masked.contains('s'));
        kittest::shot(&p, "password-hidden");
        p.tailIcon()->click();
        QCOMPARE(p.getLineEdit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(p.tailIcon()->toolTip(), QString("Hide Password"));
        QCOMPARE(p.getLineEdit()->displayText(), QString("s3cret"));
        kittest::shot(&p, "password-shown");
        p.tailIcon()->click();
        QCOMPARE(p.getLineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(p.tailIcon()->toolTip(), QString("Show Password"));
    }

    // The password typed, shown and hidden again reaches no line of the program's log.
    void passwordNotLogged() {
        LogUtils::instance()->start();
        {
            // The field lives in its own block, so it is gone before the log is flushed, and lines
            // written while it is destroyed are searched too.
            PwdLineEditFrame p;
            p.show();
            p.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&p));
            p.getLineEdit()->setFocus();
            QTest::keyClicks(p.getLineEdit(), "Zq7-unique-secret");
            p.tailIcon()->click();
            p.tailIcon()->click();
            QTest::keyClick(p.getLineEdit(), Qt::Key_Return);
            // A line that is known to be logged. Without it an empty log would pass the search for
            // the password just as well.
            qInfo() << "password field closed";
        }
        // The lines must be on disk before the files are listed and searched.
        LogUtils::instance()->flush();
        LogUtils::instance()->stop();
        const QString dir = ConfigManager::instance()->getAppConfigPath() + "/log/";
        QStringList files;
        for (QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) files << it.next();
        QVERIFY2(!files.isEmpty(), qPrintable(dir));
        QProcess grep;
        grep.start("grep", QStringList{"-rF", "Zq7-unique-secret", dir});
        QVERIFY(grep.waitForFinished(10000));
        // grep ends with 0 for a match, 1 for none and 2 for an error such as a missing directory.
        // Asking for exactly 1 keeps a failed search from passing as a clean log.
        QCOMPARE(grep.exitCode(), 1);
        QVERIFY(orvtest::readFile(files.first()).contains("password field closed") ||
                files.size() > 1);
    }

    void searchBox() {
        QWidget host;
        auto *s = new SearchLineEdit(&host);
        auto *other = new QLineEdit(&host);
        s->setGeometry(0, 0, 240, 36);
        other->setGeometry(0, 40, 240, 30);
        host.resize(240, 80);
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        // Puts the focus elsewhere first, so the idle icons are checked in a known state and the
        // focus change below really happens.
        other->setFocus();
        QVERIFY(kittest::iconIs(s->headIcon()->normalIcon(), "search_icon"));
        QVERIFY(kittest::iconIs(s->tailIcon()->normalIcon(), "search_clear"));
        s->setText("camera");
        s->getLineEdit()->setFocus();
        // Gaining the focus selects the whole text, so that typing replaces the old search. The
        // check is repeated for a while, as the selection may come only after the focus event.
        QTRY_COMPARE(s->getLineEdit()->selectedText(), QString("camera"));
        QVERIFY(kittest::iconIs(s->headIcon()->normalIcon(), "search_icon_checked"));
        QVERIFY(kittest::iconIs(s->tailIcon()->normalIcon(), "search_clear_checked"));
        kittest::shot(s, "search-focused");
        other->setFocus();
        QTRY_VERIFY(!s->getLineEdit()->hasFocus());
        QVERIFY(kittest::iconIs(s->headIcon()->normalIcon(), "search_icon"));
        QVERIFY(kittest::iconIs(s->tailIcon()->normalIcon(), "search_clear"));
        kittest::shot(s, "search-idle");

        QSignalSpy accept(s, &LineEditFrame::sendAccept);
        // The magnifier acts like Return and sends the present text, and the tail icon empties the
        // box.
        s->headIcon()->click();
        QCOMPARE(accept.count(), 1);
        QCOMPARE(accept.at(0).at(0).toString(), QString("camera"));
        s->tailIcon()->click();
        QCOMPARE(s->getText(), QString());
    }
};

ORV_KIT_TEST_MAIN(TestLineEdits)
#include "tst_lineedits.moc"
