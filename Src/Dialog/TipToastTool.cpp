#include "Dialog/TipToastTool.h"

#include <QWidget>

#include "Dialog/TipToast.h"
#include "Utils/GuiThread.h"

TipToastTool *TipToastTool::instance() {
    static TipToastTool *tool = new TipToastTool;
    return tool;
}

TipToastTool::TipToastTool() {
    qRegisterMetaType<QPointer<QWidget>>("QPointer<QWidget>");
    connect(this, &TipToastTool::sendMsgTip, this, &TipToastTool::onMsgTip);
}

void TipToastTool::showTip(const QString &text, QWidget *parent) {
    ORV_ASSERT_GUI_THREAD();
    (new TipToast(text, parent))->popup();
}

void TipToastTool::postTip(const QString &text, QWidget *parent) { emit instance()->sendMsgTip(text, parent); }

void TipToastTool::onMsgTip(QString text, QPointer<QWidget> parent) {
    ORV_ASSERT_GUI_THREAD();
    // A parent closed while the toast was on its way: show it over the screen instead.
    showTip(text, parent.data());
}
