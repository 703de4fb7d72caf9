// The seams window tests share: scripted file choosers, captured URLs, and exec() of dialogs, popups and menus
// driven from a timer.
#include <QDesktopServices>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "Dialog/BasePopup.h"
#include "ModalDriver.h"
#include "UrlCapture.h"
#include "Utils/FileDialogs.h"
#include "orvtest.h"

class TestSeams : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { FileDialogs::clearScript(); }

    void fileDialogsAnswerFromTheScriptInOrder() {
        FileDialogs::setScript({{"/tmp/out"}, {"/a.mp4", "/b.mp4"}, {}, {"/x/save.png"}});
        QCOMPARE(FileDialogs::getExistingDirectory(nullptr, "pick", "/home"), QString("/tmp/out"));
        QCOMPARE(FileDialogs::getOpenFileNames(nullptr, "files", "/v", "*.mp4"), QStringList({"/a.mp4", "/b.mp4"}));
        // An empty answer is a cancelled dialog, and so is every call after the script ran out.
        QCOMPARE(FileDialogs::getOpenFileName(nullptr, "one"), QString());
        QCOMPARE(FileDialogs::getSaveFileName(nullptr, "save", "/x", "*.png"), QString("/x/save.png"));
        QCOMPARE(FileDialogs::getSaveFileName(nullptr, "again"), QString());
        const QList<FileDialogs::Request> asked = FileDialogs::requests();
        QCOMPARE(asked.size(), 5);
        QCOMPARE(asked[0].kind, QString("existingDirectory"));
        QCOMPARE(asked[0].dir, QString("/home"));
        QCOMPARE(asked[1].kind, QString("openFileNames"));
        QCOMPARE(asked[1].filter, QString("*.mp4"));
        QCOMPARE(asked[4].caption, QString("again"));
        FileDialogs::clearScript();
        QVERIFY(!FileDialogs::isScripted());
        QVERIFY(FileDialogs::requests().isEmpty());
    }

    void urlsOpenedAreCaptured() {
        {
            UrlCapture capture;
            QVERIFY(QDesktopServices::openUrl(QUrl::fromLocalFile("/tmp/shots")));
            QVERIFY(QDesktopServices::openUrl(QUrl("https://example.org/help?x=1")));
            QVERIFY(QDesktopServices::openUrl(QUrl("http://example.org/")));
            QCOMPARE(capture.urls(), QList<QUrl>({QUrl::fromLocalFile("/tmp/shots"), QUrl("https://example.org/help?x=1"),
                                                  QUrl("http://example.org/")}));
        }
        // Gone with the capture: a second one starts empty and still gets the URLs.
        UrlCapture again;
        QVERIFY(QDesktopServices::openUrl(QUrl("https://example.org/")));
        QCOMPARE(again.urls().size(), 1);
    }

    void dialogsAreDrivenByNameAndKey() {
        QDialog dialog;
        auto *layout = new QVBoxLayout(&dialog);
        auto *edit = new QLineEdit(&dialog);
        auto *ok = new QPushButton("OK", &dialog);
        ok->setObjectName("ok");
        ok->setDefault(true);
        layout->addWidget(edit);
        layout->addWidget(ok);
        connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);

        orvtest::clickInModal("ok");
        QCOMPARE(dialog.exec(), 1);
        orvtest::keyInModal(Qt::Key_Escape);
        QCOMPARE(dialog.exec(), 0);
        // Actions armed together run in order: type into the edit, then Enter goes to the focused edit, which
        // passes it on to the default button.
        QWidget *focused = nullptr;
        orvtest::onModal([&](QWidget *) {
            edit->setFocus();
            focused = QApplication::focusWidget();
            QTest::keyClicks(edit, "typed");
        });
        orvtest::keyInModal(Qt::Key_Return);
        QCOMPARE(dialog.exec(), 1);
        QCOMPARE(focused, edit);
        QCOMPARE(edit->text(), QString("typed"));
    }

    void popupsAndMenusCloseOnAClickOutside() {
        QWidget anchor;
        anchor.setGeometry(100, 100, 120, 30);
        anchor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anchor));
        BasePopup popup(&anchor);
        popup.setPopupSize(200, 150);
        orvtest::clickOutsideModal(QPoint(700, 500));
        QCOMPARE(popup.execBelow(&anchor), 0);

        QMenu menu;
        QAction *first = menu.addAction("first");
        menu.addAction("second");
        orvtest::clickOutsideModal(QPoint(700, 500));
        QCOMPARE(menu.exec(QPoint(50, 50)), nullptr);
        // And a menu's item is chosen by key.
        orvtest::onModal([](QWidget *modal) {
            QTest::keyClick(modal, Qt::Key_Down);
            QTest::keyClick(modal, Qt::Key_Return);
        });
        QCOMPARE(menu.exec(QPoint(50, 50), first), first);
    }
};

ORV_QTEST_MAIN(TestSeams)
#include "tst_seams.moc"
