/*
 * Shows a pixmap in a popup that takes the picture's size, with a close button floating over it.
 * showImage builds the dialog on the stack, sets its size limit, then the picture, and blocks in
 * exec() until the popup closes.
 */
#include "Dialog/ImageShowDialog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"

ImageShowDialog::ImageShowDialog(QWidget *parent) : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pictureLabel = new IconLabel(QString(), this);
    m_pictureLabel->setObjectName(QStringLiteral("pictureLabel"));
    m_pictureLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    layout->addWidget(m_pictureLabel, 1);

    // The button is in no layout, so it can overlap the picture; created after the label, it is
    // stacked above it.
    m_closeBtn = new IconButton(this);
    m_closeBtn->setObjectName(QStringLiteral("closeBtn"));
    m_closeBtn->setFixedSize(16, 16);
    m_closeBtn->setIconSize(12, 12);
    m_closeBtn->setIconNames(QStringLiteral("play_close"), QString());
    m_closeBtn->setMaskColor(QColor(0, 0, 0), 0.6);
    m_closeBtn->setToolTip(tr("btn_text_closure_closure"));
    m_closeBtn->setAutoDefault(false);
    connect(m_closeBtn, &QPushButton::clicked, this, &ImageShowDialog::onCloseBtnClicked);
}

int ImageShowDialog::showImage(const QPixmap &pixmap, QWidget *parent) {
    ImageShowDialog dialog(parent);
    // Must come before setImage, whose resize is cut to this limit: 4000 x 3000 on a 1920 x 1080
    // screen gives 1920 x 1080.
    if (QScreen *screen = QGuiApplication::primaryScreen()) dialog.setMaximumSize(screen->size());
    dialog.setImage(pixmap);
    return dialog.exec();
}

void ImageShowDialog::setImage(const QPixmap &pixmap) {
    resize(pixmap.size());
    m_pictureLabel->setPixmap(pixmap, 0, 0);
}

void ImageShowDialog::onCloseBtnClicked() { close(); }

void ImageShowDialog::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    // A width of 800 puts the button at x = 800 - 16 - 10 = 774.
    m_closeBtn->move(width() - m_closeBtn->width() - 10, 10);
}
