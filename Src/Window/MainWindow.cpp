/*
 * Runs the signed-in window: tabs over a page stack, popups, and slots that answer program-wide
 * signals. The constructor sets up only the frame; startUp(), run shortly after by a timer, builds
 * the rest, so slots that may come earlier test for null. A tab's id is also its page's index in
 * the stack, and other code changes page by clicking the tab button, so that onTitleBtnClicked()
 * tells the pages they are hidden or shown. Closing stores the window's state and releases the
 * device and group models.
 */
#include "Window/MainWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDate>
#include <QDebug>
#include <QHBoxLayout>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "Dialog/AccountInfoDialog.h"
#include "Dialog/MsgTipDialog.h"
#include "Dialog/TipToastTool.h"
#include "GlobalMessage.h"
#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/NetworkManager.h"
#include "Manager/RecordPlayVideoManager.h"
#include "Manager/TransCodeManager.h"
#include "Player/PlayGL.h"
#include "Manager/UserManager.h"
#include "Utils/GuiThread.h"
#include "Widget/BaseContentWindow.h"
#include "Widget/IconButton.h"
#include "Widget/MenuWidget.h"
#include "Widget/TitleButton.h"
#include "Window/AlarmWindow/AlarmWindow.h"
#include "Window/RecordWindow/RecordWindow.h"
#include "Window/ReviewWindow/ReviewWindow.h"
#include "Window/CardRecordWindow.h"
#include "Window/MainFullWidget.h"
#include "Window/NotificationMessagePopup.h"
#include "Window/VoiceCallPopup.h"
#include "Window/SettingWindow.h"

namespace {
// How one tab looks. A null key sends buildTitleArea() to a separate lookup in the "btn_text"
// context.
struct TabLook {
    const char *key;
    const char *icon;
};
// The row number is the button's id and the page's index, so the order must match the Tab enum;
// row 3, with the null key, is CardTab.
const TabLook kTabs[] = {{"nav_menu_item_video_preview_simplify", "title_review"},
                         {"menu_item_video_playback_simplify", "title_record"},
                         {"nav_menu_item_warning_message_simplify", "title_alarm"},
                         {nullptr, "title_tf"},
                         {"nav_menu_item_system_configuration_simplify", "title_setting"}};
}  // namespace

MainWindow::MainWindow(QWidget *parent) : BaseWindow(parent) {
    qInfo() << "开始加载主界面";
    setObjectName("MainWindow");
    QString title = tr("app_name_platform");
    if (ConfigManager::instance()->getServerType()) title += QStringLiteral("(测试环境)");
    setTitle(title);
    setMinimumWidth(1180);
    resize(1500, 900);
    setWindowTitle(tr("app_name_vistel_pro"));
    QGuiApplication::setApplicationDisplayName(tr("app_name_vistel_pro"));
    // Whoever signed in gets a model of their own, built on first use.
    GroupManager::release();
    DeviceManager::release();
    // Runs from the event loop once the constructor has returned, so MainObject can show the
    // window first. With this window as the timer's context, the call is dropped if the window is
    // deleted before then.
    QTimer::singleShot(10, this, &MainWindow::startUp);
    // A throw-away video view shown and deleted at once: OpenGL starts here, not at the first camera's picture.
    auto *warmUp = new PlayGL(QStringLiteral("000"), 0, this);
    warmUp->show();
    warmUp->hide();
    delete warmUp;
}

// A popup living as a window of its own is no child to be deleted with this window.
MainWindow::~MainWindow() {
    if (m_notificationPopup && m_notificationPopup->isWindow()) delete m_notificationPopup;
}

// The order matters: makeConnections() needs the tab group and menu from buildTitleArea(), the
// full-content holder from buildCentralArea() and the notification popup from buildPopups().
// Connecting earlier would pass null objects to connect().
void MainWindow::startUp() {
    m_popupsAllowed = false;
    buildTitleArea();
    buildCentralArea();
    buildPopups();
    makeConnections();
    updateUserInfo();
    // A second try for a nickname that was still empty at the first; sendUserInfoChange also leads
    // to the same update.
    QTimer::singleShot(5000, this, &MainWindow::updateUserInfo);
    QTimer::singleShot(3000, this, [] { RecordPlayVideoManager::instance()->setVideoAutoUpdateState(true); });
    QTimer::singleShot(kPopupDelayMs, this, &MainWindow::onPopupTimeout);
    placeNotificationPopup();
    // Marks the first tab. The first page added to a stack is already current, so
    // onTitleBtnClicked() returns early and this click brings no onShowPage().
    m_tabButtons[ReviewTab]->click();
    qInfo() << "主界面和第一次数数据加载完成";
}

void MainWindow::buildTitleArea() {
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabGroup = new QButtonGroup(this);
    // With one button checked at a time, isChecked() on the alarm button tells the slots below
    // whether the alarm page is in front.
    m_tabGroup->setExclusive(true);
    for (int id = 0; id < TabCount; ++id) {
        const QString text = kTabs[id].key ? tr(kTabs[id].key)
                                           : QCoreApplication::translate("btn_text", "btn_tab_main_sd", "选择卡路径");
        auto *button = new TitleButton(text, this);
        button->setObjectName(QStringLiteral("tabButton%1").arg(id));
        const QString icon = QString::fromLatin1(kTabs[id].icon);
        // The checked icon's name is derived from the plain one: "title_review" goes with
        // "title_review_checked", so both must exist for each tab.
        button->setIconNames(icon, icon + "_checked");
        m_tabButtons[id] = button;
        m_tabGroup->addButton(button, id);
        layout->addWidget(button);
    }
    layout->addSpacing(40);
    m_avatarBtn = new IconButton(this);
    m_avatarBtn->setObjectName("avatarButton");
    m_avatarBtn->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_avatarBtn->setIconNames("user_avatar", QString());
    m_avatarBtn->setFixedWidth(140);
    m_avatarBtn->setIconSize(50, 50);
    m_avatarBtn->setText(QString());
    m_avatarBtn->setPadding(2);
    m_avatarBtn->setTextColor(QColor("#666666"));
    m_avatarBtn->setAutoSize(false);
    // Its actions are told apart by their data in onUserMenuClicked(): 1 opens the account dialog,
    // 2 signs out.
    m_accountMenu = MenuWidget::getAccountMenu(this);
    m_avatarBtn->setMenu(m_accountMenu);
    m_avatarBtn->setStyleSheet(
        "QPushButton{border:none;background:transparent;}\t\t\t\t\t\t"
        "QPushButton:menu-indicator{image:none;}\t\t\t\t\t\tQLabel{background:transparent;}");
    layout->addWidget(m_avatarBtn);
    setTitleWidgetLayout(layout);
}

void MainWindow::buildCentralArea() {
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pageStack = new QStackedWidget(central);
    m_pageStack->setObjectName("pageStack");
    // Added in the order of the Tab enum, since page() and onTitleBtnClicked() use the tab id as
    // the stack index.
    m_pageStack->addWidget(new ReviewWindow);
    m_pageStack->addWidget(new RecordWindow);
    m_pageStack->addWidget(new AlarmWindow);
    m_pageStack->addWidget(new CardRecordWindow);
    m_pageStack->addWidget(new SettingWindow);
    // Shares the layout with the stack. One of the two is hidden at a time, so the other fills the
    // whole content area.
    m_fullWidget = new MainFullWidget(central);
    m_fullWidget->hide();
    layout->addWidget(m_pageStack);
    layout->addWidget(m_fullWidget);
    setCentralWidget(central);
}

void MainWindow::makeConnections() {
    SdkManager *sdk = SdkManager::instance();
    GlobalMessage *hub = GlobalMessage::instance();
    connect(m_accountMenu, &QMenu::triggered, this, &MainWindow::onUserMenuClicked);
    connect(m_tabGroup, &QButtonGroup::idClicked, this, &MainWindow::onTitleBtnClicked);
    connect(sdk, &SdkManager::sendThirdLogout, this, &MainWindow::onThirdLogout);
    connect(UserManager::instance(), &UserManager::sendUserInfoChange, this, &MainWindow::onUserInfoChange);
    connect(NetworkManager::instance(), &NetworkManager::sendNetOnlineStateChange, this, &MainWindow::onNetStateChange);
    connect(hub, &GlobalMessage::sendFullWidget, this, &MainWindow::onFullWidget);
    connect(hub, &GlobalMessage::sendQuitFullWidget, this, &MainWindow::onQuitFullWidget);
    connect(m_fullWidget, &MainFullWidget::sendQuit, this, &MainWindow::onFullQuit);
    connect(hub, &GlobalMessage::sendRecordVideo, this, &MainWindow::onRecordVideo);
    connect(sdk, &SdkManager::sendDeviceEventNotice, this, &MainWindow::onDeviceEventNotice);
    connect(sdk, &SdkManager::sendDeviceRemoveResult, this, &MainWindow::onDeviceRemoveResult);
    // Queued, so the slot runs from the event loop and not inside the emit, even when sender and
    // receiver share a thread.
    connect(sdk, &SdkManager::sendShearDeviceResult, this, &MainWindow::onShearDeviceResult, Qt::QueuedConnection);
    connect(m_notificationPopup, &NotificationMessagePopup::sendShowAlarmEvent, this,
            &MainWindow::onShowAlarmEventByNotice);
    connect(TransCodeManager::instance(), &TransCodeManager::sendTaskFinished, this,
            &MainWindow::onVideoTransCodingFinished);
}

// Null before start-up has built the stack, for an id out of range, and for a widget that is no
// BaseContentWindow; callers must test the result.
BaseContentWindow *MainWindow::page(int id) const {
    if (!m_pageStack || id < 0 || id >= m_pageStack->count()) return nullptr;
    return qobject_cast<BaseContentWindow *>(m_pageStack->widget(id));
}

void MainWindow::setPage(int id, BaseContentWindow *newPage) {
    if (!m_pageStack || id < 0 || id >= TabCount || !newPage) return;
    QWidget *old = m_pageStack->widget(id);
    const bool current = m_pageStack->currentIndex() == id;
    // Inserting first pushes the old page one place up, and removing it brings the later pages
    // back. For tab 1, the new page takes index 1 and the old one goes to 2; after the removal the
    // alarm page, moved to 3 for a moment, is at 2 again.
    m_pageStack->insertWidget(id, newPage);
    if (old) {
        m_pageStack->removeWidget(old);
        old->deleteLater();
    }
    // Removing the current page makes the stack pick another one, so the tab's new page has to be
    // selected again.
    if (current) m_pageStack->setCurrentIndex(id);
}

NotificationMessagePopup *MainWindow::notificationPopup() const { return m_notificationPopup.data(); }

VoiceCallPopup *MainWindow::voiceCallPopup() const { return m_voiceCallPopup.data(); }

TitleButton *MainWindow::tabButton(int id) const { return id >= 0 && id < TabCount ? m_tabButtons[id] : nullptr; }

void MainWindow::updateUserInfo() {
    if (!m_avatarBtn) return;
    const QString nickName = UserManager::instance()->getOwnerNickName();
    // An empty name leaves the button as it is, so a name shown earlier isn't wiped.
    if (nickName.isEmpty()) return;
    m_avatarBtn->setText(MenuWidget::literalText(nickName));
    m_avatarBtn->setIconNames("user_default_avatar", QString());
}

void MainWindow::onCloseBtnClicked(bool checked) {
    ORV_ASSERT_GUI_THREAD();
    MsgTipDialog dialog(tr("modal_text_sure_exit"), this);
    // Any result but 1 counts as a refusal, including closing the dialog.
    if (dialog.exec() != 1) return;
    int result = 0;
    emit GlobalMessage::instance()->sendSystemQuit(result);
    // Read as soon as the emit returns, so only a slot that runs directly can hold back the quit;
    // a queued one would come too late.
    if (result != 0) return;
    // Sent before the window closes, while the models are still there: closeEvent() releases
    // DeviceManager and GroupManager.
    if (ConfigManager::instance()->getPlayStatus()) emit GlobalMessage::instance()->sendSavePlayWindow();
    BaseWindow::onCloseBtnClicked(checked);
    QCoreApplication::quit();
}

void MainWindow::onUserMenuClicked(QAction *action) {
    ORV_ASSERT_GUI_THREAD();
    // A null action, or one without a number as its data, gives 0 and matches neither branch.
    const int data = action ? action->data().toInt() : 0;
    if (data == 1) {
        AccountInfoDialog dialog(this);
        dialog.exec();
    } else if (data == 2) {
        MsgTipDialog dialog(tr("modal_text_after_logging_out"), this);
        if (dialog.exec() == 1) signOut();
    }
}

// Saves the playing layout, closes, then logs out. close() comes before logout() so that
// closeEvent() stores the window state before the sign-out can make MainObject put the sign-in
// window in this one's place.
void MainWindow::signOut() {
    if (ConfigManager::instance()->getPlayStatus()) emit GlobalMessage::instance()->sendSavePlayWindow();
    close();
    SdkManager::instance()->logout();
}

// The page being left is told before the switch and the new page after it. Going from tab 0 to tab
// 2 calls onHidePage() on page 0, sets index 2, calls onShowPage() on page 2 and clears the alarm
// badge. A click on the tab already in front does nothing.
void MainWindow::onTitleBtnClicked(int id) {
    ORV_ASSERT_GUI_THREAD();
    if (!m_pageStack || id < 0 || id >= TabCount || id == m_pageStack->currentIndex()) return;
    if (BaseContentWindow *current = page(m_pageStack->currentIndex())) current->onHidePage();
    m_pageStack->setCurrentIndex(id);
    if (BaseContentWindow *next = page(id)) next->onShowPage();
    if (m_tabButtons[AlarmTab]->isChecked()) m_tabButtons[AlarmTab]->clearBadgeNumber();
}

void MainWindow::onThirdLogout() {
    ORV_ASSERT_GUI_THREAD();
    MsgTipDialog dialog(tr("toast_account_has_logged"), this);
    // The answer isn't used: the user is signed out however the message is closed.
    dialog.exec();
    signOut();
}

void MainWindow::onUserInfoChange() { updateUserInfo(); }

void MainWindow::onNetStateChange(bool online) {
    ORV_ASSERT_GUI_THREAD();
    if (online) return;
    MsgTipDialog dialog(tr("toast_network_abnormal"), this);
    dialog.exec();
}

void MainWindow::onFullWidget(QWidget *fullWidget) {
    ORV_ASSERT_GUI_THREAD();
    // While another widget is held, the holder ignores this one, and the lines below only repeat a
    // state already set.
    m_fullWidget->showFullWidget(fullWidget);
    m_pageStack->hide();
    setTitleVisible(false);
    m_fullWidget->show();
}

// Takes the same way out as Escape: onQuit() emits sendQuit even with nothing held, and
// onFullQuit() then brings the pages and title back.
void MainWindow::onQuitFullWidget() { m_fullWidget->onQuit(); }

void MainWindow::onFullQuit(QWidget *) {
    m_fullWidget->hide();
    m_pageStack->show();
    setTitleVisible(true);
}

void MainWindow::onRecordVideo(QString deviceId) {
    ORV_ASSERT_GUI_THREAD();
    // The tab buttons are built before the stack, so a stack that isn't null means they can be
    // used.
    if (deviceId.isEmpty() || !m_pageStack) return;
    // Switches first, so the record page has had its onShowPage() before it is asked to play. If
    // that tab is already in front, the click changes nothing.
    m_tabButtons[RecordTab]->click();
    if (auto *record = qobject_cast<RecordWindow *>(m_pageStack->widget(RecordTab)))
        record->playRecordVideo(deviceId, QDate::currentDate());
}

void MainWindow::onPopupTimeout() { m_popupsAllowed = true; }

// The event's type depends on the build: with ORV_SDK_RECORDS it is a record with an id, otherwise
// a value that converts to the number itself.
int MainWindow::eventType(const OrvDeviceEvent &eInfo) {
#ifdef ORV_SDK_RECORDS
    return eInfo.eventId;
#else
    return eInfo.toInt();
#endif
}

void MainWindow::onDeviceEventNotice(QString deviceId, OrvDeviceEvent eInfo) {
    ORV_ASSERT_GUI_THREAD();
    const int type = eventType(eInfo);
    qInfo() << "事件通知" << deviceId << type;
    ConfigManager *config = ConfigManager::instance();
    // Comes before the start-up check, so the sound is heard even while popups are still held
    // back.
    if (config->getTipsSoundState()) QApplication::beep();
    if (!m_popupsAllowed) {
        qInfo() << "应用启动不允许触发弹窗事件";
        return;
    }
    if (config->getHoverTipsState()) {
#ifdef ORV_SDK_RECORDS
        if (m_notificationPopup) m_notificationPopup->addDeviceEvent(deviceId, eInfo);
#endif
    } else if (m_pageStack && !m_tabButtons[AlarmTab]->isChecked()) {
        // Counts only what the user isn't looking at. With hover tips off, three events during
        // live preview call this three times; opening the alarm tab then clears the number.
        m_tabButtons[AlarmTab]->addBadgeNumber();
    }
    // These three types open the call popup in addition to the notification or badge above,
    // whatever the hover tips setting.
    if ((type == 100100 || type == 103401 || type == 103700) && m_voiceCallPopup) {
        m_voiceCallPopup->addVoiceCall(deviceId);
        // Placed after the add, because its position is worked out from its current height.
        placeVoiceCallPopup();
    }
}

void MainWindow::onShowAlarmEventByNotice() {
    ORV_ASSERT_GUI_THREAD();
    if (!m_pageStack) return;
    if (isMinimized()) showMaximized();
    // On the alarm tab a click would do nothing, as onTitleBtnClicked() skips the current page, so
    // in that case onShowPage() is called directly.
    if (!m_tabButtons[AlarmTab]->isChecked())
        m_tabButtons[AlarmTab]->click();
    else if (BaseContentWindow *current = page(m_pageStack->currentIndex()))
        current->onShowPage();
}

void MainWindow::onDeviceRemoveResult(int code, QString deviceId) {
    ORV_ASSERT_GUI_THREAD();
    if (code == 0) {
        TipToastTool::showTip(tr("toast_device_deleted_successfully").arg(deviceId), this);
        return;
    }
    qWarning() << "删除设备失败-" << deviceId << code;
    TipToastTool::showTip(tr("toast_device_deletion_failed").arg(deviceId), this);
}

void MainWindow::onShearDeviceResult(int code, QString deviceId, QString userId) {
    ORV_ASSERT_GUI_THREAD();
    const QString text = code == 0 ? tr("toast_shared_succ") : tr("toast_shared_failed");
    // Both values go in with one arg() call, so a percent sign and digit inside the device id
    // can't be taken for the second placeholder.
    TipToastTool::showTip(text.arg(deviceId, userId), this);
}

void MainWindow::onDownloadFinished(int, QString downInfo) {
    TipToastTool::showTip(tr("toast_video_download_complete").arg(downInfo), this);
}

void MainWindow::onVideoTransCodingFinished(int, QString info) {
    TipToastTool::showTip(tr("toast_video_transcoding_complete").arg(info), this);
}

void MainWindow::closeEvent(QCloseEvent *event) {
    ConfigManager *config = ConfigManager::instance();
    if (isMaximized()) {
        // The rectangle is left alone here, so the stored one stays that of the last close that
        // wasn't maximised. MainObject::intoSystem() uses it only with type 0.
        config->setWindowType(1);
    } else {
        config->setWindowType(0);
        config->setWindowRect(geometry());
    }
    DeviceManager::release();
    GroupManager::release();
    BaseWindow::closeEvent(event);
    if (m_notificationPopup) m_notificationPopup->deleteLater();
}

void MainWindow::buildPopups() {
    m_notificationPopup = new NotificationMessagePopup(this);
    m_voiceCallPopup = new VoiceCallPopup(this);
    for (QWidget *popup : {static_cast<QWidget *>(m_notificationPopup), static_cast<QWidget *>(m_voiceCallPopup)}) {
        popup->setFixedWidth(NotificationMessagePopup::kWidth);
        popup->hide();
        // The popups are in no layout; raised, they lie over the central widget, and the place
        // functions below position them by hand.
        popup->raise();
    }
}

void MainWindow::placeNotificationPopup() {
    if (m_notificationPopup) {
        // Leaves room above and below: in a window 900 high the popup may reach (900 - 130) * 0.8
        // = 616. With a window 1500 wide and a popup 300 wide, its left edge is at 1500 - 300 - 20
        // = 1180.
        m_notificationPopup->setMaximumHeight(int((height() - 130) * 0.8));
        QPoint target(width() - m_notificationPopup->width() - 20, 100);
        // As a window of its own (this one hidden) it keeps to this window's top right on the screen.
        if (m_notificationPopup->isWindow()) target = mapToGlobal(target);
        m_notificationPopup->moveToPosition(target);
    }
    if (m_voiceCallPopup) m_voiceCallPopup->setMaximumHeight(height() - 150);
}

void MainWindow::placeVoiceCallPopup() {
    if (!m_voiceCallPopup) return;
    // Bottom right, 20 from the side and 60 from the bottom: a popup 200 high in a window 900 high
    // starts at y = 640.
    m_voiceCallPopup->move(width() - m_voiceCallPopup->width() - 20, height() - m_voiceCallPopup->height() - 60);
}

// Can arrive before startUp() has made the popups; both place functions then do nothing.
void MainWindow::resizeEvent(QResizeEvent *event) {
    BaseWindow::resizeEvent(event);
    placeNotificationPopup();
    placeVoiceCallPopup();
}

// While this window is hidden or minimised the notification popup lives as a tool window of its own that stays on
// top, so alarms still show; it becomes a child again when the window shows.
void MainWindow::hideEvent(QHideEvent *event) {
    BaseWindow::hideEvent(event);
    reparentNotificationPopup(true);
}

void MainWindow::showEvent(QShowEvent *event) {
    BaseWindow::showEvent(event);
    reparentNotificationPopup(false);
}

void MainWindow::reparentNotificationPopup(bool topLevel) {
    // Nothing to do if the popup is already in the wanted form, which also covers the first show,
    // before the popups exist.
    if (!m_notificationPopup || m_notificationPopup->isWindow() == topLevel) return;
    // Qt::Tool contains the Qt::Window bit, so clearing it also removes what would keep the popup
    // a window of its own once it is a child again.
    const Qt::WindowFlags flags = m_notificationPopup->windowFlags() & ~(Qt::Tool | Qt::WindowStaysOnTopHint);
    if (topLevel) {
        // From here on no parent owns the popup, so closeEvent() and the destructor have to delete
        // it.
        m_notificationPopup->setParent(nullptr);
        m_notificationPopup->setWindowFlags(flags | Qt::Tool | Qt::WindowStaysOnTopHint);
    } else {
        m_notificationPopup->setParent(this);
        m_notificationPopup->setWindowFlags(flags);
    }
    // Changing the parent or the window flags hides a widget, so it has to be shown again, but
    // only if it has something to show.
    if (m_notificationPopup->hasMessages()) m_notificationPopup->show();
    m_notificationPopup->raise();
    // Last, as the coordinates change meaning: on the screen for a window of its own, inside this
    // window for a child.
    placeNotificationPopup();
}
