/*
 * Lays out five buttons in a row that scales with the bar's height and forwards their clicks as
 * one signal carrying an id. The ids are given out in the constructor, and resizeEvent sets the
 * button sizes.
 */
#include "Window/ReviewWindow/ReviewNormalToolbarWidget.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QResizeEvent>

#include "Widget/IconButton.h"

ReviewNormalToolbarWidget::ReviewNormalToolbarWidget(QWidget *parent)
    : QFrame(parent),
      m_playButton(new IconButton(this)),
      m_soundButton(new IconButton(this)),
      m_replayButton(new IconButton(this)),
      m_zoomButton(new IconButton(this)),
      m_streamButton(new IconButton(this)),
      m_group(new QButtonGroup(this)) {
    // A button group is exclusive by default, which would let only one checkable button stay
    // checked; play and sound need states of their own.
    m_group->setExclusive(false);
    m_playButton->setIconNames("play_play", "play_pause");
    m_soundButton->setIconNames("play_voice", "play_voice_checked");
    m_replayButton->setIconNames("play_playback", QString());
    m_zoomButton->setIconNames("play_scale", QString());
    m_streamButton->setIconNames("play_stream_hd", "play_stream_fhd");
    m_playButton->setToolTip(tr("tooltip_menu_item_pause_playback"));
    m_soundButton->setToolTip(tr("tooltip_menu_item_unmute"));
    m_replayButton->setToolTip(tr("tooltip_menu_item_instant_replay"));
    m_zoomButton->setToolTip(tr("tooltip_menu_item_electronic_zoom"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(3);
    layout->addStretch(2);
    const QList<IconButton *> square{m_playButton, m_soundButton, m_replayButton, m_zoomButton};
    // The ids follow the order of the list: play 3, sound 4, replay 5, zoom 6. Reordering the list
    // changes what listeners receive; the stream button is fixed at 7.
    int id = 3;
    for (IconButton *button : square) {
        button->setIconSize(QSize(0, 0));
        m_group->addButton(button, id++);
        layout->addWidget(button);
        layout->addStretch(4);
    }
    m_streamButton->setIconSize(QSize(0, 0));
    m_group->addButton(m_streamButton, 7);
    layout->addWidget(m_streamButton);
    layout->addStretch(2);
    connect(m_group, &QButtonGroup::idClicked, this, &ReviewNormalToolbarWidget::sendBtnClicked);
}

void ReviewNormalToolbarWidget::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    // The 12 is the layout's top and bottom margin, 6 each. A bar 40 high gives squares of 28 and
    // a stream button 45 wide (28 * 1.63 = 45.64, cut off); a bar under 12 high gives 0, not a
    // negative size.
    const int side = qMax(0, event->size().height() - 12);
    for (IconButton *button : {m_playButton, m_soundButton, m_replayButton, m_zoomButton})
        button->setFixedSize(side, side);
    m_streamButton->setFixedSize(static_cast<int>(side * 1.63), side);
}
