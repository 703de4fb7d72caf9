#pragma once

#include <QWidget>

class QLabel;
class QMovie;

// The local-network page while a search runs: the spinner and a line of text.
class DeviceLANAddSearchWidget : public QWidget {
    Q_OBJECT
public:
    explicit DeviceLANAddSearchWidget(QWidget *parent = nullptr);
    QMovie *movie() const { return m_movie; }

private:
    QMovie *m_movie = nullptr;
};
