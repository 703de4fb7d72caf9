#include "Window/MainWindow.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Utils/ResUtils.h"

MainWindow::MainWindow(QWidget *parent) : QWidget(parent) {
    setObjectName("MainWindow");
    setWindowTitle(tr("main_window_title"));
    resize(1280, 800);
    auto *layout = new QVBoxLayout(this);
    auto *status = new QLabel(tr("main_text_status_placeholder"), this);
    status->setObjectName("statusLabel");
    status->setAlignment(Qt::AlignCenter);
    status->setStyleSheet(QStringLiteral("font-size:16px; color:%1;").arg(ResUtils::getColor(4).name()));
    layout->addWidget(status);
}
