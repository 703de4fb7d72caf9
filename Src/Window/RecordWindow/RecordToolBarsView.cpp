/*
 * Lays out the playback toolbar and turns presses into signals for the page. Tool clicks pass
 * through one button group and leave as ids, while picks in the speed, download and event-type
 * menus leave as signals of their own. State comes back through the setters, which the page calls
 * to show play state, sound and usability. The event-type menu belongs to one device, so a reset
 * has to come before the menu of the next one. The download badge follows the download manager's
 * task signals and not the page.
 */
#include "Window/RecordWindow/RecordToolBarsView.h"

#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>

#include "Manager/MediaVideoDownloadManager.h"
#include "Manager/RecordPlayerManager.h"
#include "Utils/ResUtils.h"
#include "Widget/IconButton.h"
#include "Widget/MenuButton.h"
#include "Widget/MenuWidget.h"
#include "Widget/RecordTypeLabel.h"

// The two menus are built from their buttons in the initialiser list, so the button members must
// stay declared before the menu members in the class.
RecordToolBarsView::RecordToolBarsView(QWidget *parent)
    : QFrame(parent),
      m_eventTypeButton(new MenuButton(this)),
      m_playButton(new IconButton(this)),
      m_soundButton(new IconButton(this)),
      m_stepBackButton(new IconButton(this)),
      m_goAheadButton(new IconButton(this)),
      m_speedButton(new IconButton(this)),
      m_downloadButton(new IconButton(this)),
      m_policyButton(new IconButton(this)),
      m_fullScreenButton(new IconButton(this)),
      m_group(new QButtonGroup(this)),
      m_speedMenu(MenuWidget::getPlaySpeedMenu(m_speedButton, false)),
      m_downloadMenu(MenuWidget::getDownloadMenu(m_downloadButton)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(60, 0, 60, 0);
    layout->setSpacing(10);

    auto *left = new QFrame(this);
    auto *leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(10);
    leftLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *regular = new RecordTypeLabel(tr("menu_item_regular_video"), left);
    regular->setFixedSize(94, 24);
    regular->setTypeColor(ResUtils::getColor(3));
    auto *event = new RecordTypeLabel(tr("menu_item_event_video"), left);
    event->setFixedSize(94, 24);
    event->setTypeColor(QColor("#FD7A50"));
    m_eventTypeButton->setFixedSize(128, 24);
    m_eventTypeButton->setMenuText(tr("menu_item_all_events"));
    leftLayout->addWidget(regular);
    leftLayout->addWidget(event);
    leftLayout->addWidget(m_eventTypeButton);
    // Left, middle and right share the same stretch of 1, which is what puts the tools in the
    // centre of the bar.
    layout->addWidget(left, 1, Qt::AlignLeft | Qt::AlignVCenter);

    auto *middle = new QFrame(this);
    auto *middleLayout = new QHBoxLayout(middle);
    middleLayout->setContentsMargins(0, 0, 0, 0);
    middleLayout->setSpacing(14);
    // Play and sound hold independent checked states. In an exclusive group, checking one would
    // uncheck the other.
    m_group->setExclusive(false);
    // One row per tool, in the order shown from left to right. The id is what sendBtnClicked
    // reports and what button() looks up.
    const struct {
        IconButton *button;
        int id;
        const char *icon;
        const char *checkedIcon;
        QString tip;
    } tools[] = {
        {m_playButton, Play, "bom_play", "bom_pause", tr("btn_text_tooltip_start_playing")},
        {m_soundButton, Sound, "bom_voice", "bom_voice_checked", tr("tooltip_menu_item_unmute")},
        {m_stepBackButton, StepBack, "bom_fallback", "", tr("btn_text_tooltip_step_back")},
        {m_goAheadButton, GoAhead, "bom_forward", "", tr("btn_text_tooltip_go_ahead")},
        {m_speedButton, Speed, "bom_speed_4", "", tr("btn_text_tooltip_double_speed")},
        {m_downloadButton, Download, "bom_down", "", tr("btn_text_download")},
        {m_policyButton, Policy, "bom_tactics", "", tr("btn_text_tooltip_play_strategy")},
        {m_fullScreenButton, FullScreen, "bom_full_screen", "", tr("btn_text_tooltip_full_screen")},
    };
    for (const auto &tool : tools) {
        tool.button->setFixedSize(38, 38);
        tool.button->setIconSize(36, 36);
        tool.button->setIconNames(QString::fromLatin1(tool.icon), QString::fromLatin1(tool.checkedIcon));
        tool.button->setToolTip(tool.tip);
        m_group->addButton(tool.button, tool.id);
        middleLayout->addWidget(tool.button);
    }
    // The play and sound buttons show their state through their checked icons; the page sets it.
    m_playButton->setCheckable(true);
    m_soundButton->setCheckable(true);
    m_speedIconName = QStringLiteral("bom_speed_4");
    layout->addWidget(middle, 1, Qt::AlignCenter);

    // Balances the left frame so the tools stay centred.
    auto *right = new QFrame(this);
    auto *rightLayout = new QHBoxLayout(right);
    rightLayout->setSpacing(14);
    layout->addWidget(right, 1, Qt::AlignRight | Qt::AlignVCenter);

    // Pressing these two opens their menus instead of reporting a click.
    m_speedButton->setMenu(m_speedMenu);
    m_downloadButton->setMenu(m_downloadMenu);

    // The filter is not in the button group; its choice goes straight out as the event id, without
    // passing through sendBtnClicked.
    connect(m_eventTypeButton, &MenuButton::sendCheckedActionChange, this, &RecordToolBarsView::sendPlayEventTypeChange);
    MediaVideoDownloadManager *downloads = MediaVideoDownloadManager::instance();
    connect(downloads, &MediaVideoDownloadManager::sendAddDownloadTask, this, &RecordToolBarsView::onDownloadStart);
    connect(downloads, &MediaVideoDownloadManager::sendRemoveTask, this, &RecordToolBarsView::onRemoveTask);
    // idClicked fires for user clicks but not for setChecked, so the state setters below cannot
    // send a click back to the page.
    connect(m_group, &QButtonGroup::idClicked, this, &RecordToolBarsView::sendBtnClicked);
    connect(m_speedMenu, &QMenu::triggered, this, &RecordToolBarsView::onSpeedMenuClicked);
    connect(m_downloadMenu, &QMenu::triggered, this, &RecordToolBarsView::onDownloadMenuClicked);
    // Tasks may already be in the list when the bar is built, so the badge cannot wait for the
    // first task signal.
    updateBadge();
    setToolsEnabled(false);
}

// Gives null for an id that is not in the group, because the cast passes a null button through.
IconButton *RecordToolBarsView::button(int id) const { return qobject_cast<IconButton *>(m_group->button(id)); }

// Takes the player's status as a number. The page calls it after a state change, which also
// corrects the checked state that a click has already flipped on the checkable button.
void RecordToolBarsView::setPlayState(int state) {
    switch (state) {
    case 1:
    case 2:
    case 4:
        m_playButton->setChecked(true);
        m_playButton->setToolTip(tr("tooltip_menu_item_pause_playback"));
        break;
    case 3:
        m_playButton->setChecked(false);
        m_playButton->setToolTip(tr("btn_text_tooltip_keep_playing"));
        break;
    case 0:
    case 5:
    case 6:
    case 10:
        m_playButton->setChecked(false);
        m_playButton->setToolTip(tr("btn_text_tooltip_start_playing"));
        break;
    // Other states leave the icon and the tooltip as they were.
    default:
        break;
    }
}

// The page passes the state read back from the player, so the button shows that and not merely the
// flip made by the click.
void RecordToolBarsView::setSoundState(bool open) {
    m_soundButton->setChecked(open);
    m_soundButton->setToolTip(open ? tr("btn_text_tooltip_mute") : tr("btn_text_tooltip_unmute"));
}

void RecordToolBarsView::setSpeedIcon(double speed) {
    // Icons are numbered in quarter steps of speed. Adding 0.5 before the cut rounds to the
    // nearest one: 1.5 gives 6.5 and so bom_speed_6, and 1.0 gives bom_speed_4.
    m_speedIconName = QStringLiteral("bom_speed_%1").arg(int(speed * 4 + 0.5));
    m_speedButton->setIconNames(m_speedIconName, QString());
}

void RecordToolBarsView::setToolsEnabled(bool enabled) {
    // The casts give the list a single element type, since the filter button and the tools are of
    // different classes. The download button is left out on purpose; its menu entries are handled
    // below.
    for (QWidget *tool : {static_cast<QWidget *>(m_eventTypeButton), static_cast<QWidget *>(m_playButton),
                          static_cast<QWidget *>(m_soundButton), static_cast<QWidget *>(m_stepBackButton),
                          static_cast<QWidget *>(m_goAheadButton), static_cast<QWidget *>(m_speedButton),
                          static_cast<QWidget *>(m_policyButton), static_cast<QWidget *>(m_fullScreenButton)})
        tool->setEnabled(enabled);
    // The details stay reachable while nothing plays: downloads of an earlier device may still run.
    m_downloadMenu->setCheckedData(1, enabled);
    m_downloadMenu->setCheckedData(2, enabled);
}

void RecordToolBarsView::setEventTypeMenu(const QString &deviceId) {
    // A menu already in place is kept, even when the id is that of another device. Call reset()
    // first when the device changes.
    if (m_eventTypeButton->menuWidget()) return;
    m_eventTypeMenu = MenuWidget::getEventTypeMenu(deviceId, m_eventTypeButton);
    m_eventTypeButton->setMenuWidget(m_eventTypeMenu);
    // The page sets the time row's event type to the same -1 for a newly chosen device, so the
    // filter and the axis start out in agreement.
    m_eventTypeButton->setCheckedData(-1);
}

void RecordToolBarsView::reset() {
    m_playButton->setChecked(false);
    m_playButton->setToolTip(tr("btn_text_tooltip_start_playing"));
    m_soundButton->setChecked(false);
    m_soundButton->setToolTip(tr("btn_text_tooltip_unmute"));
    // Reads the speed from the player registry, so the page has to make the new device current
    // there before it calls reset().
    setSpeedIcon(RecordPlayerManager::instance()->getPlaySpeed());
    setToolsEnabled(false);
    // The button lets go of the menu before the menu is deleted. The QPointer then turns null by
    // itself, so a second reset deletes nothing.
    m_eventTypeButton->setMenuWidget(nullptr);
    delete m_eventTypeMenu;
    m_eventTypeButton->setMenuText(tr("menu_item_all_events"));
}

void RecordToolBarsView::onSpeedMenuClicked(QAction *action) {
    if (!action) return;
    // The action's data counts quarters of normal speed: 6 means 1.5, which setSpeedIcon turns
    // back into icon 6.
    const double speed = action->data().toInt() * 0.25;
    setSpeedIcon(speed);
    emit sendSpeedChange(speed);
}

void RecordToolBarsView::onDownloadMenuClicked(QAction *action) {
    if (!action) return;
    switch (action->data().toInt()) {
    case 1:
        emit sendDownloadGeneralVideo();
        break;
    case 2:
        emit sendDownloadEventVideo();
        break;
    // Whatever is not 1 or 2 opens the details, including an action without data, whose toInt()
    // gives 0.
    default:
        emit sendShowDownDetails();
        break;
    }
}

void RecordToolBarsView::onDownloadStart(int) { updateBadge(); }

void RecordToolBarsView::onRemoveTask(int) { updateBadge(); }

void RecordToolBarsView::onDownloadFinished(int, QString) { updateBadge(); }

// Asks the manager for the count each time instead of counting signals, so the task ids passed to
// the slots are not needed.
void RecordToolBarsView::updateBadge() {
    m_downloadButton->setBadgeNumber(MediaVideoDownloadManager::instance()->getTaskCount());
}
