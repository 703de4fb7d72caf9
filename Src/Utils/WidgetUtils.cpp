#include "Utils/WidgetUtils.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void WidgetUtils::clearLayout(QGridLayout *layout) {
    if (!layout) return;
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

QRect WidgetUtils::getScreenGeometry() {
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}
