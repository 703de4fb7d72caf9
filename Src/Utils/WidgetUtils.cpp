/*
 * Builds and animates small pieces of page layout. The helpers keep no state: callers hold the
 * returned buttons and own the timer that drives slideWidth.
 */
#include "Utils/WidgetUtils.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "Widget/IconButton.h"
#include "Widget/SearchLineEdit.h"

// Taking item 0 moves the rest up, so the loop ends when the layout is empty. The widget is
// deleted first because only the item knows it. A nested layout has no widget, so it is deleted
// but the widgets it placed are not.
void WidgetUtils::clearLayout(QGridLayout *layout) {
    if (!layout) return;
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

IconButton *WidgetUtils::addSidebarToggle(QBoxLayout *layout, QWidget *parent) {
    auto *strip = new QFrame(parent);
    strip->setObjectName("sidebarStrip");
    strip->setFixedWidth(16);
    // The leading dot limits the rule to plain QFrame objects, so subclasses inside the strip
    // don't pick up its grey.
    strip->setStyleSheet(".QFrame{border:none;background:#DDDDDD}");
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(0);
    stripLayout->setAlignment(Qt::AlignCenter);
    auto *button = new IconButton(strip);
    button->setObjectName("sidebarButton");
    button->setFixedSize(16, 16);
    button->setIconSize(12, 12);
    button->setIconNames("arrow_sidebar", "arrow_sidebar_checked");
    button->setCheckable(true);
    stripLayout->addWidget(button);
    layout->addWidget(strip);
    return button;
}

// With width 190, step 20 and maximum 200, the width is held at 200 and the timer stops. A
// negative step collapses. Nothing here shows the sidebar again, so the caller must do that before
// expanding.
int WidgetUtils::slideWidth(QWidget *sidebar, int step, int maxWidth, QTimer *timer) {
    const int w = qBound(0, sidebar->width() + step, maxWidth);
    sidebar->setFixedWidth(w);
    if (w == 0 || w == maxWidth) timer->stop();
    if (w == 0) sidebar->hide();
    return w;
}

// The full screen area, including any taskbar; a null rectangle when there is no screen.
QRect WidgetUtils::getScreenGeometry() {
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

void WidgetUtils::addDeviceSearchRow(QBoxLayout *layout, QWidget *parent, const QString &placeholder,
                                     const QString &layoutTip, SearchLineEdit *&edit, IconButton *&layoutButton) {
    layout->addSpacing(20);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 10, 0);
    row->setSpacing(10);
    edit = new SearchLineEdit(parent);
    edit->getLineEdit()->setPlaceholderText(placeholder);
    // The stretch of 1 gives the search box all the width the fixed-size button leaves.
    row->addWidget(edit, 1);
    layoutButton = new IconButton(parent);
    layoutButton->setFixedSize(24, 24);
    layoutButton->setIconSize(24, 24);
    layoutButton->setIconNames("device_list", "device_card");
    layoutButton->setCheckable(true);
    layoutButton->setToolTip(layoutTip);
    row->addWidget(layoutButton);
    layout->addLayout(row);
    layout->addSpacing(20);
}
