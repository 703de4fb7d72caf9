#pragma once
// Shared by the dialog tests: the newest toast shown over a widget.
#include <QList>
#include <QString>
#include <QWidget>

#include "Dialog/MsgTipToast.h"

namespace dialogtest {

inline QString lastToast(QWidget *over) {
    const QList<MsgTipToast *> toasts = over->findChildren<MsgTipToast *>();
    return toasts.isEmpty() ? QString() : toasts.last()->text();
}

inline int toastCount(QWidget *over) { return over->findChildren<MsgTipToast *>().size(); }

}  // namespace dialogtest
