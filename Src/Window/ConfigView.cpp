/*
 * Builds the settings page as a column of labels beside a column of controls, then fills it from
 * the configuration. Six two-way options, the language and four folders are each built in a loop
 * over parallel arrays, so the position in the arrays ties a label to its control and its slot. A
 * click on an option is stored at once, with no apply step. Folders are changed through a dialog
 * and stored by a function passed in for each. The values are loaded last, when all controls
 * exist.
 */
#include "Window/ConfigView.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "Application.h"
#include "Dialog/MsgTipDialog.h"
#include "Manager/ConfigManager.h"
#include "Manager/SdkManager.h"
#include "Utils/FileDialogs.h"
#include "Utils/GuiThread.h"
#include "Widget/BasicPushButton.h"
#include "Widget/IconButton.h"
#include "Widget/LineEditFrame.h"

namespace {
// The height has to match the control beside it, 22 for a radio row and 42 for a folder field,
// because labels and controls sit in separate layouts that nothing else keeps in line.
QLabel *rowLabel(const QString &text, int height, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setFixedWidth(320);
    label->setFixedHeight(height);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Plain functions with one signature, so that changeFolder() can take any of them as its store
// argument.
void storeRecordPath(const QString &p) { ConfigManager::instance()->setRecordDownloadPath(p); }
void storeScreenShotPath(const QString &p) { ConfigManager::instance()->setScreenShotPath(p); }
void storeTransCodingPath(const QString &p) { ConfigManager::instance()->setTransCodingPath(p); }

// The stored folder, or the download folder (not stored) while the stored one is gone.
QString shownFolder(const QString &stored) {
    return QDir(stored).exists() ? stored : ConfigManager::instance()->getDownloadPath();
}
}  // namespace

// Only makes the button checkable; that just one of a row is on comes from the exclusive group it
// is added to.
IconButton *ConfigView::makeRadio(const QString &text) {
    auto *button = new IconButton(this);
    button->setText(text);
    button->setIconNames("btn_unchecked", "btn_checkedBox");
    button->setIconSize(16, 16);
    button->setCheckable(true);
    button->setFixedHeight(22);
    return button;
}

ConfigView::ConfigView(QWidget *parent) : QFrame(parent) {
    setObjectName("ConfigView");
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(20);
    outer->setAlignment(Qt::AlignCenter);
    auto *scroll = new QScrollArea(this);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet("QScrollArea{border:none}");
    outer->addWidget(scroll, 1);
    // Needs no parent here, as setWidget() below hands it to the scroll area.
    auto *content = new QFrame;
    auto *contentLayout = new QHBoxLayout(content);
    contentLayout->setAlignment(Qt::AlignCenter);
    auto *labels = new QVBoxLayout;
    labels->setSpacing(36);
    labels->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *controls = new QVBoxLayout;
    controls->setSpacing(36);
    controls->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // With stretches of 1 and 3 around the columns, a quarter of the spare width lies to their
    // left and the rest to their right.
    contentLayout->addStretch(1);
    contentLayout->addLayout(labels);
    contentLayout->addLayout(controls);
    contentLayout->addStretch(3);
    scroll->setWidget(content);

    // The first six follow the row order of the option tables below and the last belongs to the
    // language line. A new option needs its label at the same position.
    const QString labelTexts[] = {
        QCoreApplication::translate("item_title", "item_title_app_auto_start", "开机自启动："),
        tr("form_item_label_message_prompt"),
        tr("form_item_label_message_reminder_suspension"),
        tr("form_item_label_remember_play_state"),
        tr("form_item_label_video_play_mode"),
        tr("form_item_label_video_fill_mode"),
        tr("form_item_label_language_switching")};
    for (const QString &text : labelTexts) labels->addWidget(rowLabel(text, 22, content));
    const QString folderLabels[] = {tr("form_item_label_video_download_path"),
                                    tr("form_item_label_local_screenshot_path"),
                                    tr("form_item_label_local_transcoding_path"), tr("form_item_label_local_log_path")};
    for (int i = 0; i < 4; ++i) {
        labels->addWidget(rowLabel(folderLabels[i], 42, content));
        // Keeps labels level with the folder blocks. A label of 42, the layout spacing of 36 and
        // 20 more make 98 to the next label; a block of 42 + 30, the spacing of 36 and the -10 set
        // below make 98 as well. The last label gets 30, so that it ends with its block: 42 + 30 =
        // 72.
        labels->addSpacing(i < 3 ? 20 : 30);
    }

    const QString on = tr("form_item_value_radio_on");
    const QString off = tr("form_item_value_radio_off");
    // This table, the two after it and the values in loadSettings() share one row order. An entry
    // out of place would show or store one option under the name of another.
    const QString firstTexts[RowCount] = {
        on, on, on, on, tr("form_item_value_efficient"), tr("form_item_value_video_keep_ratio")};
    const QString secondTexts[RowCount] = {
        off, off, off, off, tr("form_item_value_compatible"), tr("form_item_value_video_ignore_ratio")};
    // Pointers to member functions let the single loop below connect each row to a slot of its
    // own.
    void (ConfigView::*handlers[RowCount])(int) = {&ConfigView::onAutoStartClicked, &ConfigView::onTipsSoundClicked,
                                                   &ConfigView::onHoverTipsClicked, &ConfigView::onPlayStateClicked,
                                                   &ConfigView::onPlayModeClicked,  &ConfigView::onFillModeClicked};
    for (int row = 0; row < RowCount; ++row) {
        auto *line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(20);
        line->setAlignment(Qt::AlignLeft);
        m_first[row] = makeRadio(firstTexts[row]);
        m_second[row] = makeRadio(secondTexts[row]);
        m_groups[row] = new QButtonGroup(this);
        m_groups[row]->setExclusive(true);
        // The ids are the values that the slots receive: 1 for the first choice (on, efficient,
        // keep ratio) and 0 for the second.
        m_groups[row]->addButton(m_first[row], 1);
        m_groups[row]->addButton(m_second[row], 0);
        line->addWidget(m_first[row]);
        line->addWidget(m_second[row]);
        if (row == PlayMode) {
            auto *hint = new QLabel(tr("form_item_label_play_mode_tips"), content);
            hint->setFixedHeight(22);
            hint->setStyleSheet("QLabel{font-size:12px;color:#999999}");
            line->addWidget(hint);
        }
        controls->addLayout(line);
        connect(m_groups[row], &QButtonGroup::idClicked, this, handlers[row]);
    }
    auto *languageLine = new QHBoxLayout;
    languageLine->setContentsMargins(0, 0, 0, 0);
    languageLine->setSpacing(20);
    languageLine->setAlignment(Qt::AlignLeft);
    m_languageGroup = new QButtonGroup(this);
    m_languageGroup->setExclusive(true);
    // The id is the stored language value, not the position: Traditional Chinese is third in the
    // line but has id 3, and English comes last with id 2. Reordering the line is harmless as long
    // as each key keeps its id.
    const struct {
        const char *key;
        int id;
    } languages[] = {{"form_item_value_radio_system_language", 0},
                     {"form_item_value_radio_simplified_chinese", 1},
                     {"form_item_value_radio_traditional_chinese", 3},
                     {"form_item_value_radio_english", 2}};
    for (const auto &language : languages) {
        IconButton *button = makeRadio(tr(language.key));
        m_languageGroup->addButton(button, language.id);
        languageLine->addWidget(button);
    }
    controls->addLayout(languageLine);
    connect(m_languageGroup, &QButtonGroup::idClicked, this, &ConfigView::onLanguageBtnClicked);

    const QString summaries[] = {tr("input_summary_location_download_path"), tr("input_summary_local_screenshot_path"),
                                 tr("input_summary_local_transcoding_path"), tr("input_summary_local_log_path")};
    // Addresses of the member pointers, so that the loop can fill them by index. The order must be
    // that of the summaries and of folderLabels: recording, screenshot, transcoding, log.
    LineEditFrame **fields[] = {&m_recordPath, &m_screenShotPath, &m_transCodingPath, &m_logPath};
    BasicPushButton **changes[] = {&m_recordChangeBtn, &m_screenShotChangeBtn, &m_transCodingChangeBtn,
                                   &m_logChangeBtn};
    BasicPushButton **opens[] = {&m_recordOpenBtn, &m_screenShotOpenBtn, &m_transCodingOpenBtn, &m_logOpenBtn};
    for (int i = 0; i < 4; ++i) {
        // Takes 10 off the layout spacing between folder blocks, leaving 26; the label column is
        // spaced to match.
        if (i > 0) controls->addSpacing(-10);
        auto *folder = new QVBoxLayout;
        folder->setContentsMargins(0, 0, 0, 0);
        folder->setSpacing(0);
        auto *top = new QHBoxLayout;
        top->setSpacing(20);
        top->setAlignment(Qt::AlignLeft);
        auto *field = new LineEditFrame(content);
        field->setFixedSize(400, 42);
        // The text cannot be typed in, so after loading it changes only through changeFolder().
        field->setEditEnabled(false);
        field->setTextColor(QColor("#666666"));
        auto *change = new BasicPushButton(content);
        change->setText(tr("btn_text_change_change"));
        change->setFixedSize(90, 42);
        change->setRadius(4);
        change->setBackgroundColor(3);
        change->setTextColor(QColor(Qt::white));
        top->addWidget(field);
        top->addWidget(change);
        auto *bottom = new QWidget(content);
        bottom->setFixedSize(400, 30);
        auto *bottomLayout = new QHBoxLayout(bottom);
        bottomLayout->setSpacing(0);
        bottomLayout->setAlignment(Qt::AlignLeft);
        bottomLayout->setContentsMargins(0, 0, 0, 0);
        auto *summary = new QLabel(summaries[i], bottom);
        summary->setWordWrap(true);
        summary->setAlignment(Qt::AlignLeft);
        summary->setStyleSheet("QLabel{font-size:12px;color:#999999}");
        auto *open = new BasicPushButton(bottom);
        open->setText(tr("btn_link_text_open_file_directory"), 3);
        open->setFontPixelSize(12);
        bottomLayout->addWidget(summary, 1);
        bottomLayout->addStretch();
        bottomLayout->addWidget(open);
        folder->addLayout(top);
        folder->addWidget(bottom);
        controls->addLayout(folder);
        *fields[i] = field;
        *changes[i] = change;
        *opens[i] = open;
    }
    // The log folder can be opened but not changed. The loop builds its change button like the
    // others, and hiding it here spares the loop a special case.
    m_logChangeBtn->hide();
    connect(m_recordChangeBtn, &QPushButton::clicked, this, &ConfigView::onChangeRecordPathBtnClicked);
    connect(m_screenShotChangeBtn, &QPushButton::clicked, this, &ConfigView::onChangeScreenShotBtnClicked);
    connect(m_transCodingChangeBtn, &QPushButton::clicked, this, &ConfigView::onChangeTransCodingBtnClicked);
    connect(m_recordOpenBtn, &QPushButton::clicked, this, &ConfigView::onRecordPathOpenBtnClicked);
    connect(m_screenShotOpenBtn, &QPushButton::clicked, this, &ConfigView::onScreenShotOpenBtnClicked);
    connect(m_transCodingOpenBtn, &QPushButton::clicked, this, &ConfigView::onTransCodingOpenBtnClicked);
    connect(m_logOpenBtn, &QPushButton::clicked, this, &ConfigView::onLogOpenBtnClicked);
    // Comes last because it needs every group and field. The connections are already in place, but
    // setChecked() emits no idClicked, so loading does not write the settings back.
    loadSettings();
}

void ConfigView::loadSettings() {
    ConfigManager *config = ConfigManager::instance();
    // In row order. A fill mode of 1 is keep ratio; any other stored number selects the second
    // button.
    const bool values[RowCount] = {config->isAutoStart(),       config->getTipsSoundState(),
                                   config->getHoverTipsState(), config->getPlayStatus(),
                                   config->getPlayMode(),       config->getVideoFillMode() == 1};
    // Checking one button is enough, as the exclusive group unchecks the other.
    for (int row = 0; row < RowCount; ++row) (values[row] ? m_first[row] : m_second[row])->setChecked(true);
    // Null for a stored value that is none of the ids 0 to 3.
    QAbstractButton *language = m_languageGroup->button(config->getSystemLanguage());
    // An unknown stored value shows Simplified Chinese (what such a value reads as), without storing it.
    if (!language) language = m_languageGroup->button(1);
    language->setChecked(true);
    // A fallback folder is only shown: the stored path stays as it is until the user picks another
    // folder.
    m_recordPath->setText(shownFolder(config->getRecordDownloadPath()));
    m_screenShotPath->setText(shownFolder(config->getScreenShotPath()));
    m_transCodingPath->setText(shownFolder(config->getTransCodingPath()));
    m_logPath->setText(config->getAppConfigPath());
}

// In these four slots id 1 switches the option on and id 0 switches it off.
void ConfigView::onAutoStartClicked(int id) { ConfigManager::instance()->setAutoStart(id != 0); }
void ConfigView::onTipsSoundClicked(int id) { ConfigManager::instance()->setTipsSoundState(id != 0); }
void ConfigView::onHoverTipsClicked(int id) { ConfigManager::instance()->setHoverTipsState(id != 0); }
void ConfigView::onPlayStateClicked(int id) { ConfigManager::instance()->setPlayStatus(id != 0); }

void ConfigView::onPlayModeClicked(int id) {
    ConfigManager::instance()->setPlayMode(id != 0);
    // The choice goes to the SDK as well as into the configuration, so both have to be called
    // together.
    SdkManager::setHwDecode(id != 0);
}

// The id is stored as it is, 1 for keep ratio and 0 for ignore ratio, which fits the comparison
// with 1 in loadSettings().
void ConfigView::onFillModeClicked(int id) { ConfigManager::instance()->setVideoFillMode(id); }

void ConfigView::onLanguageBtnClicked(int id) {
    ORV_ASSERT_GUI_THREAD();
    // Stored before the question, so the new language is kept even if the user turns the dialog
    // down. Only a dialog result of 1 ends the event loop, with the exit code that stands for a
    // restart.
    ConfigManager::instance()->setSystemLanguage(id);
    MsgTipDialog dialog(tr("modal_text_modified_language"), this);
    if (dialog.exec() == 1) QCoreApplication::exit(Application::kRestartCode);
}

void ConfigView::changeFolder(LineEditFrame *field, void (*store)(const QString &)) {
    // The dialog starts in the folder now shown, which may be the fallback from shownFolder()
    // rather than the stored one.
    const QString folder =
        FileDialogs::getExistingDirectory(this, QString(), field->getText(), QFileDialog::ShowDirsOnly);
    // A cancelled dialog gives an empty path; field and configuration then stay unchanged.
    if (folder.isEmpty()) return;
    field->setText(folder);
    store(folder);
}

// fromLocalFile() makes a proper file URL. Parsed as a plain URL, a Windows path such as C:/Video
// would have its drive letter taken for the scheme.
void ConfigView::openFolder(LineEditFrame *field) { QDesktopServices::openUrl(QUrl::fromLocalFile(field->getText())); }

// Each of these three pairs a field with its own store function. A mixed pair would show the new
// folder in one place and store it in another.
void ConfigView::onChangeRecordPathBtnClicked() { changeFolder(m_recordPath, storeRecordPath); }
void ConfigView::onChangeScreenShotBtnClicked() { changeFolder(m_screenShotPath, storeScreenShotPath); }
void ConfigView::onChangeTransCodingBtnClicked() { changeFolder(m_transCodingPath, storeTransCodingPath); }
void ConfigView::onRecordPathOpenBtnClicked() { openFolder(m_recordPath); }
void ConfigView::onScreenShotOpenBtnClicked() { openFolder(m_screenShotPath); }
void ConfigView::onTransCodingOpenBtnClicked() { openFolder(m_transCodingPath); }
// Opens the path that loadSettings() put into the field, which for the log is the configuration
// path without a fallback.
void ConfigView::onLogOpenBtnClicked() { openFolder(m_logPath); }
