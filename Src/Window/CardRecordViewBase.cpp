/*
 * Builds the tools row and handles the tools that do not depend on what a view plays. A derived
 * view names its switch target in the constructor, lays out the pane itself and calls
 * buildToolsFrame(); until then the tool and speed buttons do not exist. Clicks arrive by button
 * id in a virtual slot, so a view can take some ids itself and hand the rest down to the version
 * here. The chosen speed is kept here and goes from here to the pane and to the speed icon.
 */
#include "Window/CardRecordViewBase.h"

#include <QAction>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>

#include <cmath>

#include "Dialog/TipToastTool.h"
#include "Manager/ConfigManager.h"
#include "Manager/TransCodeManager.h"
#include "Utils/FileDialogs.h"
#include "Utils/ResUtils.h"
#include "Widget/IconButton.h"
#include "Widget/MenuWidget.h"
#include "Widget/VideoTourSiteButton.h"
#include "Window/CardPlayCardWidget.h"
#include "Window/TranscodeDetailsWidget.h"

namespace {
const char kRecordFilter[] = "(*.ps *.data)";

// An empty checkedIcon gives a plain push button. With one, the button can be checked, and that
// state is what the views read for play and sound.
IconButton *makeToolButton(const QString &icon, const QString &checkedIcon, const QString &tip, QWidget *parent) {
    auto *button = new IconButton(parent);
    button->setFixedSize(34, 34);
    button->setIconSize(34, 34);
    button->setIconNames(icon, checkedIcon);
    if (!checkedIcon.isEmpty()) button->setCheckable(true);
    button->setToolTip(tip);
    return button;
}
}  // namespace

CardRecordViewBase::CardRecordViewBase(int switchTarget, QWidget *parent)
    : BaseContentWindow(parent), m_switchTarget(switchTarget) {
    m_pane = new CardPlayCardWidget(this);
}

QFrame *CardRecordViewBase::buildToolsFrame(const Texts &texts, int leadingSpace) {
    auto *tools = new QFrame(this);
    tools->setFixedHeight(66);
    auto *toolsLayout = new QHBoxLayout(tools);
    toolsLayout->setContentsMargins(60, 0, 60, 0);
    toolsLayout->setSpacing(14);
    if (leadingSpace > 0) toolsLayout->addSpacing(leadingSpace);

    auto *buttonFrame = new QFrame(tools);
    auto *buttonLayout = new QHBoxLayout(buttonFrame);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(14);
    buttonLayout->setAlignment(Qt::AlignCenter);
    m_buttons = new QButtonGroup(this);
    // Play and sound are toggles independent of each other. An exclusive group would allow only
    // one of them to be checked and would not let a click uncheck it.
    m_buttons->setExclusive(false);
    // The speed button comes with -1 and stays out of the group, because its menu does the work.
    // Passing -1 on to addButton() would make Qt pick an id for it, and its clicks would then
    // reach onToolBtnClicked().
    const auto add = [&](IconButton *button, int id) {
        buttonLayout->addWidget(button);
        if (id >= 0) m_buttons->addButton(button, id);
    };
    add(makeToolButton("bom_play", "bom_pause", texts.playTip, buttonFrame), PlayBtn);
    add(makeToolButton("bom_voice", "bom_voice_checked", texts.soundTip, buttonFrame), SoundBtn);
    m_speedBtn = makeToolButton("bom_speed_4", QString(), tr("btn_text_tooltip_double_speed"), buttonFrame);
    MenuWidget *speedMenu = MenuWidget::getPlaySpeedMenu(m_speedBtn, false);
    m_speedBtn->setMenu(speedMenu);
    add(m_speedBtn, -1);
    add(makeToolButton("btn_card_file", QString(), texts.pathTip, buttonFrame), PathBtn);
    add(makeToolButton("btn_card_play_trans", QString(), tr("btn_text_file_transcoding"), buttonFrame), TransBtn);
    add(makeToolButton("btn_card_play_trans_rate", QString(), tr("btn_text_file_transcoding_progress"), buttonFrame),
        TransRateBtn);
    toolsLayout->addWidget(buttonFrame, 1);

    auto *switchFrame = new QFrame(tools);
    switchFrame->setFixedWidth(300);
    auto *switchLayout = new QHBoxLayout(switchFrame);
    switchLayout->setContentsMargins(0, 0, 0, 0);
    switchLayout->setSpacing(14);
    switchLayout->setAlignment(Qt::AlignRight);
    m_switchBtn = new VideoTourSiteButton(switchFrame);
    m_switchBtn->setFixedSize(118, 30);
    m_switchBtn->setIconSize(14, 14);
    m_switchBtn->setText(texts.switchText, 4, 4);
    m_switchBtn->setIconNames("site_video_tour", QString());
    m_switchBtn->setBorder(13, 1);
    m_switchBtn->setContentsMargins(0, 0, 0, 0);
    m_switchBtn->setIconSpacing(1);
    m_switchBtn->setToolTip(tr("btn_text_video_playback"));
    switchLayout->addWidget(m_switchBtn);
    toolsLayout->addWidget(switchFrame);

    connect(m_buttons, &QButtonGroup::idClicked, this, &CardRecordViewBase::onToolBtnClicked);
    connect(m_switchBtn, &IconButton::clicked, this, &CardRecordViewBase::onWindowChangeBtnClicked);
    connect(speedMenu, &QMenu::triggered, this, &CardRecordViewBase::onSpeedMenuClicked);
    TransCodeManager *manager = TransCodeManager::instance();
    // Adding and removing share one slot, as it needs only the fact that something changed.
    connect(manager, &TransCodeManager::sendAddTask, this, &CardRecordViewBase::onTransTaskNumChange);
    connect(manager, &TransCodeManager::sendRemoveTask, this, &CardRecordViewBase::onTransTaskNumChange);
    return tools;
}

IconButton *CardRecordViewBase::toolButton(int id) const {
    // Null for an id without a button, and for any id before buildToolsFrame() has run.
    return m_buttons ? qobject_cast<IconButton *>(m_buttons->button(id)) : nullptr;
}

QString CardRecordViewBase::speedIconName() const {
    // Icons are numbered in quarter steps, and adding 0.5 before truncating rounds to the nearest
    // one. A speed of 1.0 gives 4.5, so bom_speed_4; 1.5 gives 6.5, so bom_speed_6.
    return QStringLiteral("bom_speed_%1").arg(int(std::trunc(m_speed * 4 + 0.5)));
}

void CardRecordViewBase::setSpeed(double speed) {
    m_speed = speed;
    m_speedBtn->setIconNames(speedIconName(), QString());
    // The pane drops this while it has no player; the speed itself stays in m_speed.
    m_pane->setPlaySpeed(speed);
}

void CardRecordViewBase::onSpeedMenuClicked(QAction *action) {
    // The menu entries carry the speed in quarters: 2 stands for 0.5 and 8 for 2.0.
    if (action) setSpeed(action->data().toInt() * 0.25);
}

void CardRecordViewBase::onWindowChangeBtnClicked() { emit sendPlayWindowChange(m_switchTarget); }

// The argument is ignored and the count read afresh, so a view can also call this with any number
// to bring the badge up to date.
void CardRecordViewBase::onTransTaskNumChange(int) {
    if (IconButton *progress = toolButton(TransRateBtn))
        progress->setBadgeNumber(TransCodeManager::instance()->getTaskCount());
}

void CardRecordViewBase::uncheckPlayAndSound() {
    // setChecked() does not emit idClicked, so resetting the buttons does not run their click
    // handling. Both buttons must exist, so buildToolsFrame() has to come first.
    toolButton(PlayBtn)->setChecked(false);
    toolButton(SoundBtn)->setChecked(false);
}

bool CardRecordViewBase::checkPath(const QString &path, bool folder, const QString &missingText) {
    if (path.isEmpty()) return false;
    if (folder ? QDir(path).exists() : QFile::exists(path)) return true;
    TipToastTool::showTip(missingText, this);
    return false;
}

void CardRecordViewBase::onToolBtnClicked(int btnId) {
    switch (btnId) {
    case SoundBtn:
        // The button has already toggled when its click arrives, so isChecked() is the state the
        // user asked for.
        m_pane->setSoundOpen(toolButton(SoundBtn)->isChecked());
        break;
    case TransBtn: {
        const QStringList files =
            FileDialogs::getOpenFileNames(this, QString(), QString(), QString::fromLatin1(kRecordFilter));
        // A cancelled dialog gives an empty list, and no task is added.
        if (!files.isEmpty())
            TransCodeManager::instance()->addTransTask(files, ConfigManager::instance()->getTransCodingPath());
        break;
    }
    case TransRateBtn: {
        TranscodeDetailsWidget dialog(this);
        dialog.exec();
        break;
    }
    default:
        break;
    }
}
