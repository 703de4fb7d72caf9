#pragma once

#include "Widget/IconButton.h"

// A tour-site entry: its text on the left, a picture square as high as the button on the right.
class VideoTourSiteButton : public IconButton {
    Q_OBJECT
public:
    explicit VideoTourSiteButton(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    void paintText() override;
};
