#pragma once

#include "Widget/IconButton.h"

// A checkable page tab of the main window's title bar: blue when current, grey when hovered.
class TitleButton : public IconButton {
    Q_OBJECT
public:
    explicit TitleButton(const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override { return IconButton::sizeHint(); }
    void paintBackground() override;
};
