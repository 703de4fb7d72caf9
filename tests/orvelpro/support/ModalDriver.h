#pragma once

#include <QPoint>
#include <QString>
#include <functional>

class QWidget;

// Drives exec() of dialogs, popups and menus from the test's own thread: each call arms a zero-delay timer that
// waits (up to timeout_ms, in small steps) for QApplication::activePopupWidget() or activeModalWidget() other
// than the one given as `notThis` to appear, then acts on it once. Arm it before the exec() call it is meant for.
namespace orvtest {

// The action is given the active popup (preferred) or modal widget.
void onModal(std::function<void(QWidget *)> action, int timeout_ms = 5000);
// Clicks the child with this object name (its centre, left button); a missing child fails the current test.
void clickInModal(const QString &objectName, int timeout_ms = 5000);
// A key press and release on the modal widget's focus widget (the modal widget itself when the focus is elsewhere).
void keyInModal(int key, int timeout_ms = 5000);
// A left click at a global point, delivered to the popup or modal widget (outside its rectangle closes a popup).
void clickOutsideModal(const QPoint &globalPos, int timeout_ms = 5000);

// The active popup, else the active modal widget, else null.
QWidget *activeModal();

}  // namespace orvtest
