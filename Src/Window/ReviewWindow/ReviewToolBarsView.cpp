/*
 * Clicks on the grouped tools leave as one signal carrying the button's id, and menu picks leave
 * as the integer stored in the chosen action. State comes back through the setters, which update
 * checks, tooltips and the split icon without sending anything. updateToolState enables tools from
 * the pane's player, play type and device, and has the night-vision menu rebuilt when the device
 * changes. A split choice makes a round trip: the menu announces a mode, and setSplitScreenMode
 * later shows and stores it. The video tour is the exception, as its button opens a dialog from
 * here.
 */
#include "Window/ReviewWindow/ReviewToolBarsView.h"

#include <QAction>
#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>

#include "Dialog/TipToastTool.h"
#include "Dialog/VideoTourSiteDialog.h"
#include "Manager/ConfigManager.h"
#include "Manager/SdkManager.h"
#include "Utils/GuiThread.h"
#include "Widget/IconButton.h"
#include "Widget/MenuWidget.h"
#include "Widget/VideoTourSiteButton.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"

namespace {

QHBoxLayout *frameRow(QFrame *frame, int spacing) {
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

}  // namespace

ReviewToolBarsView::ReviewToolBarsView(QWidget *parent)
    : QWidget(parent), m_group(new QButtonGroup(this)), m_tourButton(new VideoTourSiteButton(this)) {
    setObjectName("ReviewToolBarsView");
    // Tools are checked independently of one another, so play and sound can both be on.
    m_group->setExclusive(false);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(0);
    auto *left = new QFrame(this);
    auto *centre = new QFrame(this);
    auto *right = new QFrame(this);
    // The three frames get equal stretch, so the empty left one balances the right one and keeps
    // the tools near the middle.
    layout->addWidget(left, 1, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(centre, 1, Qt::AlignCenter);
    layout->addWidget(right, 1, Qt::AlignRight | Qt::AlignVCenter);

    // The order of these calls is the order on screen, because addTool appends each button to
    // m_order.
    addTool("bom_play", "bom_pause", tr("btn_text_tooltip_start_playing"), PlayTool);
    addTool("bom_voice", "bom_voice_checked", tr("tooltip_menu_item_unmute"), SoundTool);
    addTool("bom_stream_hd", "bom_stream_fhd", tr("btn_text_tooltip_switch_code_stream"), StreamTool);
    addTool("bom_ptz", QString(), tr("btn_text_tooltip_ptz_control"), PtzTool);
    addTool("bom_talk", "bom_talk_checked", tr("btn_text_tooltip_open_intercom"), TalkTool);
    addTool("bom_lighting", QString(), tr("btn_text_tooltip_light_settings"), LightTool);
    addTool("bom_flip", QString(), tr("btn_text_tooltip_flip_screen"), FlipTool);
    // Id 0 keeps the split button out of m_tools, and so out of the button group and its signal.
    // The button must be assigned before setSplitIcon, which uses it.
    m_splitButton = addTool(QString(), QString(), tr("btn_text_tooltip_split_screen_fun"), 0);
    setSplitIcon("bom_split_4");
    addTool("bom_scale", QString(), tr("tooltip_menu_item_electronic_zoom"), ZoomTool);
    addTool("bom_record", QString(), tr("btn_text_tooltip_record_video"), RecordTool);
    addTool("bom_screenshot", QString(), tr("btn_text_tooltip_screenshot"), ScreenshotTool);
    addTool("bom_playback", QString(), tr("tooltip_menu_item_instant_replay"), ReplayTool);
    addTool("bom_full_screen", QString(), tr("btn_text_tooltip_full_screen"), FullScreenTool);
    QHBoxLayout *tools = frameRow(centre, 14);
    for (IconButton *b : m_order) tools->addWidget(b);

    // Space acts as a click on the talk button, so it runs the same handlers.
    m_tools.value(TalkTool)->setShortcut(QKeySequence(Qt::Key_Space));
    m_splitMenu = MenuWidget::getSplitMenu(this, 0);
    m_splitButton->setMenu(m_splitMenu);
    connect(m_splitMenu, &QMenu::triggered, this, &ReviewToolBarsView::onSplitMenuClicked);

    m_tourButton->setObjectName("videoTourButton");
    m_tourButton->setFixedHeight(36);
    m_tourButton->setIconNames("site_video_tour", QString());
    m_tourButton->setIconSize(16, 16);
    m_tourButton->setText(tr("btn_text_video_tour"), 4, 0);
    m_tourButton->setBorder(13, 1);
    m_tourButton->setContentsMargins(0, 0, 0, 0);
    m_tourButton->setIconSpacing(1);
    m_tourButton->setToolTip(tr("btn_text_tooltip_patrol_settings"));
    // The row's layout would squeeze the text under the picture square.
    m_tourButton->setMinimumWidth(m_tourButton->sizeHint().width());
    frameRow(right, 14)->addWidget(m_tourButton);

    connect(m_tourButton, &QPushButton::clicked, this, &ReviewToolBarsView::onSiteVideoTourBtnClicked);
    // Connected before the button joins the group: a button's own clicked runs before the group's, so the hint
    // shows before the pane toggles talking.
    connect(m_tools.value(TalkTool), &QPushButton::clicked, this, &ReviewToolBarsView::onTalkBtnClicked);
    // The map's keys become the group's ids, so a click on the zoom tool sends 6.
    for (auto it = m_tools.cbegin(); it != m_tools.cend(); ++it) m_group->addButton(it.value(), it.key());
    connect(m_group, &QButtonGroup::idClicked, this, &ReviewToolBarsView::sendBtnClicked);
}

// Builds one tool button and records its place in the row. A nonzero id also enters it in m_tools
// and names it, for example "tool3"; id 0 gives "splitTool". With an empty icon name the caller
// has to set the icon afterwards.
IconButton *ReviewToolBarsView::addTool(const QString &icon, const QString &checkedIcon, const QString &toolTip,
                                        int id) {
    auto *button = new IconButton(this);
    if (!icon.isEmpty()) button->setIconNames(icon, checkedIcon);
    button->setFixedSize(38, 38);
    button->setIconSize(36, 36);
    button->setToolTip(toolTip);
    button->setObjectName(id ? QString("tool%1").arg(id) : QString("splitTool"));
    m_order << button;
    if (id) m_tools.insert(id, button);
    return button;
}

MenuWidget *ReviewToolBarsView::lightMenu() const { return m_lightMenu; }

void ReviewToolBarsView::setSplitIcon(const QString &name) {
    m_splitIconName = name;
    m_splitButton->setIconNames(name, QString());
}

// The tooltip names what the next click does, not the present state: while playing it offers to
// pause. Sound and talk follow the same pattern.
void ReviewToolBarsView::setPlayState(bool playing) {
    ORV_ASSERT_GUI_THREAD();
    IconButton *b = m_tools.value(PlayTool);
    b->setChecked(playing);
    b->setToolTip(playing ? tr("tooltip_menu_item_pause_playback") : tr("tooltip_menu_item_resume_playback"));
}

void ReviewToolBarsView::setVoiceState(bool soundOn) {
    ORV_ASSERT_GUI_THREAD();
    IconButton *b = m_tools.value(SoundTool);
    b->setChecked(soundOn);
    b->setToolTip(soundOn ? tr("btn_text_tooltip_mute") : tr("tooltip_menu_item_unmute"));
}

void ReviewToolBarsView::setStreamState(bool mainStream) {
    ORV_ASSERT_GUI_THREAD();
    // Just the check changes, as the tooltip reads the same for either stream.
    m_tools.value(StreamTool)->setChecked(mainStream);
}

void ReviewToolBarsView::setTalkState(bool talking) {
    ORV_ASSERT_GUI_THREAD();
    IconButton *b = m_tools.value(TalkTool);
    b->setChecked(talking);
    b->setToolTip(talking ? tr("btn_text_tooltip_close_intercom") : tr("btn_text_tooltip_open_intercom"));
}

// Mode 4 gives the icon "bom_split_4". No signal is sent, so a call made in answer to a split
// change cannot start another one.
void ReviewToolBarsView::setSplitScreenMode(int mode) {
    ORV_ASSERT_GUI_THREAD();
    setSplitIcon(QString("bom_split_%1").arg(mode));
    m_splitMode = mode;
    ConfigManager::instance()->setReviewSplitScreenMode(mode);
}

// With no pane the four state tools are unchecked as well as disabled. The split and full-screen
// buttons are not in paneTools, so they stay as they are whatever the pane does.
void ReviewToolBarsView::updateToolState(ReviewPlayCardWidget *card) {
    ORV_ASSERT_GUI_THREAD();
    if (!card) {
        for (int id : {PlayTool, SoundTool, StreamTool, TalkTool}) m_tools.value(id)->setChecked(false);
    }
    // The null check comes first, so the later calls have a pane to ask. A pane on tour counts as
    // inactive even while it plays.
    const bool active =
        card && card->hasPlayer() && card->isPlaying() && card->getPlayType() != ReviewPlayToolbarWidget::Tour;
    const QList<int> paneTools{PlayTool, SoundTool, StreamTool, PtzTool,        TalkTool,  LightTool,
                               FlipTool, ZoomTool,  RecordTool, ScreenshotTool, ReplayTool};
    if (!active) {
        for (int id : paneTools) m_tools.value(id)->setEnabled(false);
    } else {
        const QString deviceId = card->getDeviceId();
        const bool normal = card->getPlayType() == ReviewPlayToolbarWidget::Normal;
        // Everything is enabled first and then narrowed down, so each check below only has to
        // switch tools off. Moving this line after them would undo their work.
        for (int id : paneTools) m_tools.value(id)->setEnabled(true);
        for (int id : {PlayTool, ZoomTool, RecordTool, ReplayTool}) m_tools.value(id)->setEnabled(normal);
        if (!SdkManager::instance()->isSupportPtz(deviceId)) m_tools.value(PtzTool)->setEnabled(false);
        if (card->getPlayType() == ReviewPlayToolbarWidget::RecordPlay) {
            m_tools.value(FlipTool)->setEnabled(false);
            m_tools.value(TalkTool)->setEnabled(false);
        } else {
            // This method may run often for the same pane, so the menu is rebuilt only when the
            // device differs from the one it was made for.
            if (deviceId != m_lightDeviceId) rebuildLightMenu(deviceId);
            if (!SdkManager::getCamInversionRotateAbility(deviceId)) m_tools.value(FlipTool)->setEnabled(false);
        }
    }
    // Needed even though rebuildLightMenu disables the button too: for a device already known to
    // have no menu the rebuild is skipped, while the loop above has just enabled the button again.
    if (!m_lightMenu) m_tools.value(LightTool)->setEnabled(false);
}

// A menu of another device's modes would set them on the selected one: the old menu goes with the device.
void ReviewToolBarsView::rebuildLightMenu(const QString &deviceId) {
    IconButton *light = m_tools.value(LightTool);
    if (m_lightMenu) {
        // deleteLater keeps the old menu alive until control returns to the event loop, so it is
        // cut off from this bar and taken off the button first.
        disconnect(m_lightMenu, nullptr, this, nullptr);
        light->setMenu(nullptr);
        m_lightMenu->deleteLater();
    }
    // Stored even if no menu comes back, so the same device is not asked again on the next update.
    m_lightDeviceId = deviceId;
    m_lightMenu = MenuWidget::getNightVisionMenu(deviceId, this);
    if (m_lightMenu) {
        connect(m_lightMenu, &QMenu::triggered, this, &ReviewToolBarsView::onLightModeMenuClicked);
        light->setMenu(m_lightMenu);
    } else {
        light->setEnabled(false);
    }
}

void ReviewToolBarsView::onSplitMenuClicked(QAction *action) {
    ORV_ASSERT_GUI_THREAD();
    if (!action) return;
    const int mode = action->data().toInt();
    // Picking the present mode again does nothing. A new mode is noted at once, while the icon and
    // the saved setting wait for setSplitScreenMode.
    if (mode == m_splitMode) return;
    m_splitMode = mode;
    emit sendSplitScreenMode(SplitScreenMode(mode));
}

void ReviewToolBarsView::onSiteVideoTourBtnClicked() {
    ORV_ASSERT_GUI_THREAD();
    // exec blocks here until the dialog closes, so the dialog can live on the stack. It gets the
    // bar's present split mode.
    VideoTourSiteDialog dialog(this);
    dialog.setSplitNum(m_splitMode);
    dialog.exec();
}

void ReviewToolBarsView::onTalkBtnClicked() {
    ORV_ASSERT_GUI_THREAD();
    IconButton *talk = m_tools.value(TalkTool);
    TipToastTool::showTipAt(tr("toast_punch_intercom"), talk->mapToGlobal(QPoint(0, 0)), true);
}

// The bar sends the mode without a device; the receiver applies it to the pane selected at that
// moment.
void ReviewToolBarsView::onLightModeMenuClicked(QAction *action) {
    ORV_ASSERT_GUI_THREAD();
    if (action) emit sendLightMode(action->data().toInt());
}
