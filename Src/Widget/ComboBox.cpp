/*
 * Replaces the stock popup list with a QListView that is styled and set up once in the
 * constructor, and finds an item by its stored data instead of its text.
 */
#include "Widget/ComboBox.h"

#include <QListView>

ComboBox::ComboBox(QWidget *parent) : QComboBox(parent) {
    auto *view = new QListView(this);
    // Set after setView, which gives the view the combo box's own selection mode.
    setView(view);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setFocusPolicy(Qt::NoFocus);
    const QString line = QStringLiteral("#DDDDDD");
    // Each arg call binds to its own literal before the pieces are joined, so both border rules
    // need the colour passed separately.
    setStyleSheet(QStringLiteral("QListView{border:1px solid %1;background:transparent;}").arg(line) +
                  QStringLiteral("QListView::item{height:24px;margin:0px;padding:0px;border-bottom:1px solid %1;}")
                      .arg(line) +
                  QStringLiteral("QListView::item:hover{color:#000000}") +
                  QStringLiteral("QListView::item:selected:active{color:#000000}"));
}

bool ComboBox::containsData(const QVariant &value) {
    for (int i = 0; i < count(); ++i) {
        // With duplicate data the lowest index wins.
        if (itemData(i, Qt::UserRole) == value) {
            setCurrentIndex(i);
            return true;
        }
    }
    return false;
}
