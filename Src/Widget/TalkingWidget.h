#pragma once

#include <QFrame>

class QLabel;

// The dark badge shown over a pane while a two-way talk runs.
class TalkingWidget : public QFrame {
    Q_OBJECT
public:
    explicit TalkingWidget(QWidget *parent = nullptr);
    QLabel *textLabel() const { return m_textLabel; }

private:
    QLabel *m_textLabel = nullptr;
};
