/*
 * Builds toasts in one common style, places them and shows them. Code on the GUI thread calls
 * showTip() or showTipAt() directly; postTip() goes through a signal of the single tool object,
 * whose thread decides where the toast is made. Each toast deletes itself after closing, so a
 * returned pointer is good only for a short time.
 */
#include "Dialog/TipToastTool.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "Dialog/MsgTipToast.h"
#include "Utils/GuiThread.h"

namespace {

MsgTipToast *makeToast(const QString &msg, QWidget *parent) {
    auto *toast = new MsgTipToast(msg, parent);
    toast->setBackgroundColor(QColor("#000000"));
    toast->setTextColor(QColor("#FFFFFF"));
    toast->setOpacity(0.6);
    toast->setRadius(4);
    return toast;
}

void present(MsgTipToast *toast) {
    toast->raise();
    toast->show();
}

}  // namespace

TipToastTool *TipToastTool::instance() {
    // Answers from the libraries' threads queue their toasts to the tool: it belongs to the GUI thread whichever
    // thread asked for it first, or those calls would wait on a thread that runs no events.
    static TipToastTool *tool = [] {
        auto *made = new TipToastTool;
        if (QCoreApplication::instance()) made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return tool;
}

TipToastTool::TipToastTool() {
    // A queued signal stores copies of its arguments, which needs their types registered by name.
    qRegisterMetaType<QPointer<QWidget>>("QPointer<QWidget>");
    qRegisterMetaType<QWidget *>("QWidget*");
    // The default connection type calls the slot at once on the tool's own thread and queues it
    // from another.
    connect(this, &TipToastTool::sendMsgTip, this, &TipToastTool::onMsgTip);
}

// A widget's geometry() is relative to its parent, hence mapToGlobal() for one that has a parent,
// an owned dialog included.
QPoint TipToastTool::placeOver(QWidget *parent, const QSize &toast, const QRect &avail) {
    const bool child = parent->parent() != nullptr;
    const QPoint p = child ? parent->mapToGlobal(QPoint(0, 0)) : parent->geometry().topLeft();
    int x = p.x() + (parent->width() - toast.width()) / 2;
    int y = p.y() + (parent->height() - toast.height()) / 2;
    if (child && avail.isValid()) {
        // With an area 1920 wide from 0, a toast 200 wide at x 1800 moves to 1716. Left and top
        // are checked last, so they win for a toast larger than the area.
        if (x + toast.width() > avail.x() + avail.width()) x = avail.x() + avail.width() - toast.width() - 4;
        if (y + toast.height() > avail.y() + avail.height()) y = avail.y() + avail.height() - toast.height() - 4;
        if (y < avail.y() - 10) y = avail.y();
        if (x < avail.x() - 10) x = avail.x();
    }
    return QPoint(x, y);
}

MsgTipToast *TipToastTool::showTip(const QString &msg, QWidget *parent) {
    ORV_ASSERT_GUI_THREAD();
    MsgTipToast *toast = makeToast(msg, parent);
    if (parent) {
        QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        toast->move(placeOver(parent, toast->size(), screen ? screen->availableGeometry() : QRect()));
    }
    present(toast);
    return toast;
}

MsgTipToast *TipToastTool::showTipAt(const QString &msg, const QPoint &point, bool centred, QWidget *parent) {
    ORV_ASSERT_GUI_THREAD();
    MsgTipToast *toast = makeToast(msg, parent);
    const int w = toast->width();
    const int h = toast->height();
    // Centred, the toast ends half its height above the point: for height 40 and y 300 it spans
    // 240 to 280.
    toast->move(centred ? QPoint(point.x() - w / 2, point.y() - h / 2 - h) : QPoint(point.x(), point.y() - h));
    present(toast);
    return toast;
}

void TipToastTool::postTip(const QString &msg, QWidget *parent) {
    emit instance()->sendMsgTip(msg, parent, parent != nullptr);
}

void TipToastTool::onMsgTip(QString msg, QPointer<QWidget> parent, bool parentGiven) {
    ORV_ASSERT_GUI_THREAD();
    // A toast for a widget that is gone has nowhere to go.
    if (parentGiven && parent.isNull()) return;
    showTip(msg, parent.data());
}
