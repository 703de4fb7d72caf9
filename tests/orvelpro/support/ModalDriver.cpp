#include "ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace orvtest {

QWidget *activeModal() {
    if (QWidget *popup = QApplication::activePopupWidget()) return popup;
    return QApplication::activeModalWidget();
}

namespace {

void poll(std::shared_ptr<std::function<void(QWidget *)>> action, QDeadlineTimer deadline) {
    QWidget *modal = activeModal();
    if (modal && modal->isVisible()) {
        // Key presses go to the focus widget, which only an active window has.
        modal->activateWindow();
        // Not every window manager activates on request; the fallback below covers it.
        (void)QTest::qWaitForWindowActive(modal, 1000);
        // A window shown again keeps the platform's focus without a new activation event, so the application's
        // active window stays unset: tell the application directly.
        if (!modal->isActiveWindow()) QApplication::setActiveWindow(modal);
        (*action)(modal);
        return;
    }
    if (deadline.hasExpired()) {
        qWarning("orvtest: no modal widget appeared in time");
        return;
    }
    QTimer::singleShot(10, qApp, [action, deadline] { poll(action, deadline); });
}

}  // namespace

void onModal(std::function<void(QWidget *)> action, int timeout_ms) {
    auto shared = std::make_shared<std::function<void(QWidget *)>>(std::move(action));
    const QDeadlineTimer deadline(timeout_ms);
    QTimer::singleShot(0, qApp, [shared, deadline] { poll(shared, deadline); });
}

void clickInModal(const QString &objectName, int timeout_ms) {
    onModal(
        [objectName](QWidget *modal) {
            QWidget *child = modal->findChild<QWidget *>(objectName);
            if (!child) {
                qWarning("orvtest: the modal widget has no child named %s", qPrintable(objectName));
                return;
            }
            QTest::mouseClick(child, Qt::LeftButton, Qt::NoModifier, child->rect().center());
        },
        timeout_ms);
}

void keyInModal(int key, int timeout_ms) {
    onModal(
        [key](QWidget *modal) {
            QWidget *focus = QApplication::focusWidget();
            QWidget *target = focus && (focus == modal || modal->isAncestorOf(focus)) ? focus : modal;
            QTest::keyClick(target, Qt::Key(key));
        },
        timeout_ms);
}

void clickOutsideModal(const QPoint &globalPos, int timeout_ms) {
    onModal(
        [globalPos](QWidget *modal) {
            const QPoint local = modal->mapFromGlobal(globalPos);
            QTest::mousePress(modal, Qt::LeftButton, Qt::NoModifier, local);
            // A closed popup gets no release; one still open does.
            if (QPointer<QWidget>(modal) && modal->isVisible())
                QTest::mouseRelease(modal, Qt::LeftButton, Qt::NoModifier, local);
        },
        timeout_ms);
}

}  // namespace orvtest
