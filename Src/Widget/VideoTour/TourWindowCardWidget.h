#pragma once

#include <QPushButton>

// One pane of the tour-pane picker: a checkable blank card, white while free and grey while chosen. Its dynamic
// property "index" is the pane index.
class TourWindowCardWidget : public QPushButton {
    Q_OBJECT
public:
    explicit TourWindowCardWidget(int index, QWidget *parent = nullptr);
};
