#pragma once

#include <QFrame>

// A one-pixel separator line.
class LineFrame : public QFrame {
    Q_OBJECT
public:
    explicit LineFrame(int orientation = Qt::Horizontal, QWidget *parent = nullptr);
};
