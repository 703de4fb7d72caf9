#pragma once

#include <QLabel>

// A plain toast: a rounded dark label over its parent (or the screen centre) that deletes itself.
class TipToast : public QLabel {
    Q_OBJECT
public:
    TipToast(const QString &text, QWidget *parent, int duration_ms = 2000);
    void popup();

private:
    int m_duration_ms;
};
