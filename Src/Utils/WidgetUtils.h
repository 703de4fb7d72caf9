#pragma once

#include <QObject>
#include <QRect>

class IconButton;
class QBoxLayout;
class SearchLineEdit;
class QGridLayout;
class QTimer;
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
    // One tick of a sliding sidebar: its fixed width moves by step within 0..maxWidth; at either end the timer
    // stops, and at 0 the sidebar hides. Returns the new width.
    static int slideWidth(QWidget *sidebar, int step, int maxWidth, QTimer *timer);
    // The device lists' search row, appended to the layout between two 20-px gaps: a search box with the
    // placeholder and the checkable list/card layout switch with its tip, both made as children of parent.
    static void addDeviceSearchRow(QBoxLayout *layout, QWidget *parent, const QString &placeholder,
                                   const QString &layoutTip, SearchLineEdit *&edit, IconButton *&layoutButton);
};
