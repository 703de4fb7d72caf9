#pragma once

#include <QObject>
#include <QRect>

class QGridLayout;

// Layout helpers; GUI thread only.
class WidgetUtils : public QObject {
    Q_OBJECT
public:
    // Takes every item out, deleting its widget at once and then the item; nothing for a null layout.
    static void clearLayout(QGridLayout *layout);
    static QRect getScreenGeometry();
};
