#pragma once

#include "Widget/LineEditFrame.h"

// Password entry with an eye at the end: hidden (asterisks, "pwd_hide") at first, shown while the eye is checked.
class PwdLineEditFrame : public LineEditFrame {
    Q_OBJECT
public:
    explicit PwdLineEditFrame(QWidget *parent = nullptr);

private slots:
    void onIconClicked(bool checked);
};
