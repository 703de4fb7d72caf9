#pragma once

#include <QWidget>

// The main window as far as start-up needs it: title and one status line. The main-window pages replace it.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
};
