#pragma once
// The look the PTZ panel's editors share: the popup's card dims whatever it covers and the form sits on a white
// sheet at its bottom, closed by a row of Cancel and Confirm.
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Widget/BasicPushButton.h"

namespace presetpopup {

// Dims the card and installs the content: a stretch, then the white sheet whose layout is returned.
inline QVBoxLayout *installSheet(QFrame *mainFrame, QWidget *content, const QMargins &margins, int spacing) {
    mainFrame->setStyleSheet(".QFrame{background:#25000000}");
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addStretch();
    auto *sheet = new QFrame(content);
    sheet->setObjectName("popupSheet");
    sheet->setStyleSheet(".QFrame{background:#FFFFFF}");
    outer->addWidget(sheet);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

// The 42-pixel row of Cancel and Confirm (confirm in palette code 3).
inline QFrame *buttonRow(QWidget *parent, BasicPushButton **cancel, BasicPushButton **confirm) {
    auto *row = new QFrame(parent);
    row->setFixedHeight(42);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(3, 3, 3, 3);
    *cancel = new BasicPushButton(row);
    (*cancel)->setObjectName("cancelBtn");
    (*cancel)->setText(QCoreApplication::translate("btn_text", "btn_text_cancel"));
    *confirm = new BasicPushButton(row);
    (*confirm)->setObjectName("confirmBtn");
    (*confirm)->setText(QCoreApplication::translate("btn_text", "btn_text_confirm"), 3);
    layout->addWidget(*cancel, 1);
    layout->addWidget(*confirm, 1);
    return row;
}

}  // namespace presetpopup
