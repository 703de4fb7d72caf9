/*
 * Stores the pane index as a property and leaves the change of colour to the style sheet's checked
 * rule.
 */
#include "Widget/VideoTour/TourWindowCardWidget.h"

#include <QVariant>

TourWindowCardWidget::TourWindowCardWidget(int index, QWidget *parent) : QPushButton(parent) {
    setCheckable(true);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setProperty("index", index);
    setStyleSheet("QPushButton{border:none;background:#FFFFFF;}QPushButton:checked{background:#D9D9D9;}");
}
