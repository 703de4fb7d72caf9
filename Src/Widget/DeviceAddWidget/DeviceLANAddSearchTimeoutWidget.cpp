/*
 * Stacks a warning icon, two lines of text and a button in a centred column. The page does not
 * search by itself; it passes the button's click on, and its owner starts the new search.
 */
#include "Widget/DeviceAddWidget/DeviceLANAddSearchTimeoutWidget.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Widget/BasicPushButton.h"
#include "Widget/IconLabel.h"

DeviceLANAddSearchTimeoutWidget::DeviceLANAddSearchTimeoutWidget(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->setAlignment(Qt::AlignCenter);
    auto *icon = new IconLabel("warning_timeout", this);
    icon->setFixedSize(46, 46);
    icon->setIconSize(46, 46);
    layout->addWidget(icon, 0, Qt::AlignCenter);
    auto *notFound = new QLabel(tr("res_text_not_found_local_network"), this);
    notFound->setAlignment(Qt::AlignCenter);
    layout->addWidget(notFound, 0, Qt::AlignCenter);
    auto *router = new QLabel(tr("summary_same_router_computer"), this);
    router->setAlignment(Qt::AlignCenter);
    router->setStyleSheet("QLabel{color:#999999}");
    layout->addWidget(router, 0, Qt::AlignCenter);
    // Adds to the layout's 20 px spacing, so the button stands apart from the text.
    layout->addSpacing(10);
    m_againBtn = new BasicPushButton(this);
    m_againBtn->setFixedSize(200, 50);
    m_againBtn->setAutoSize(false);  // the page's fixed size; a long text is elided with a tooltip
    m_againBtn->setBackgroundColor(3);
    m_againBtn->setTextColor(QColor("#FFFFFF"));
    m_againBtn->setText(tr("btn_link_text_correct_connection"));
    layout->addWidget(m_againBtn, 0, Qt::AlignCenter);
    // Connects signal to signal, so no slot is needed in between. The clicked signal must stay
    // compatible with a signal that takes no arguments.
    connect(m_againBtn, &BasicPushButton::clicked, this, &DeviceLANAddSearchTimeoutWidget::sendSearchAgainBtnClicked);
}
