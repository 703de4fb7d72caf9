/*
 * Shows an endless-wait page: an animation above one line of text, started on construction and
 * running independently of any search.
 */
#include "Widget/DeviceAddWidget/DeviceLANAddSearchWidget.h"

#include <QLabel>
#include <QMovie>
#include <QVBoxLayout>

#include "Utils/ResUtils.h"

DeviceLANAddSearchWidget::DeviceLANAddSearchWidget(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->setAlignment(Qt::AlignCenter);
    auto *spinner = new QLabel(this);
    spinner->setFixedSize(46, 46);
    // Fits the animation to the 46 px label whatever size its frames have.
    spinner->setScaledContents(true);
    m_movie = new QMovie(ResUtils::getGifPath("wait2"), QByteArray(), this);
    spinner->setMovie(m_movie);
    m_movie->start();
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    auto *text = new QLabel(tr("text_searching_lan"), this);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text, 0, Qt::AlignCenter);
}
