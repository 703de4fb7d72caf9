#pragma once

#include <QObject>
#include <QRect>

class IconButton;
class QBoxLayout;
class QGridLayout;
class QWidget;

// Layout helpers; GUI thread only.
class WidgetUtils : public QObject {
    Q_OBJECT
public:
    // Takes every item out, deleting its widget at once and then the item; nothing for a null layout.
    static void clearLayout(QGridLayout *layout);
    static QRect getScreenGeometry();
    // A page's 16-px grey strip beside its sidebar, appended to the layout, holding the checkable button that
    // collapses (checked) and expands the sidebar; the button is returned.
    static IconButton *addSidebarToggle(QBoxLayout *layout, QWidget *parent);
};
