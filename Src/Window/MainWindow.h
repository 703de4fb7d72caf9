#pragma once

#include <QPointer>

#include "Manager/SdkManager.h"
#include "Window/BaseWindow.h"

class QAction;
class QButtonGroup;
class QMenu;
class QStackedWidget;
class BaseContentWindow;
class IconButton;
class MainFullWidget;
class NotificationMessagePopup;
class TitleButton;
class VoiceCallPopup;

// The window the user works in after signing in: five tabs in the title bar over a stack of the pages (live
// preview, record playback, alarm messages, memory card, settings), the avatar button with the account menu, and
// the full-content holder. It answers the program-wide events: sign-in elsewhere, network loss, device events,
// results of removal, sharing and transcoding, full-screen and playback requests.
class MainWindow : public BaseWindow {
    Q_OBJECT
public:
    enum Tab { ReviewTab = 0, RecordTab = 1, AlarmTab = 2, CardTab = 3, SettingTab = 4, TabCount = 5 };
    // How long after start-up device events only beep and log.
    static const int kPopupDelayMs = 10000;

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Built by the start-up sequence, 10 ms after construction.
    bool isReady() const { return m_pageStack != nullptr; }
    QStackedWidget *pageStack() const { return m_pageStack; }
    MainFullWidget *fullWidget() const { return m_fullWidget; }
    BaseContentWindow *page(int id) const;
    // Puts a page in the stack at its tab (the pages of other windows land through here); the old one is deleted.
    void setPage(int id, BaseContentWindow *page);
    TitleButton *tabButton(int id) const;
    IconButton *avatarButton() const { return m_avatarBtn; }
    QMenu *accountMenu() const { return m_accountMenu; }
    bool popupsAllowed() const { return m_popupsAllowed; }
    NotificationMessagePopup *notificationPopup() const;
    VoiceCallPopup *voiceCallPopup() const;
    void updateUserInfo();

public slots:
    void onCloseBtnClicked(bool checked) override;
    void onUserMenuClicked(QAction *action);
    void onTitleBtnClicked(int id);
    void onThirdLogout();
    void onUserInfoChange();
    void onNetStateChange(bool online);
    void onFullWidget(QWidget *fullWidget);
    void onQuitFullWidget();
    void onFullQuit(QWidget *widget);
    void onRecordVideo(QString deviceId);
    void onPopupTimeout();
    void onDeviceEventNotice(QString deviceId, OrvDeviceEvent eInfo);
    void onShowAlarmEventByNotice();
    void onDeviceRemoveResult(int code, QString deviceId);
    void onShearDeviceResult(int code, QString deviceId, QString userId);
    void onDownloadFinished(int dId, QString downInfo);
    void onVideoTransCodingFinished(int tId, QString info);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void startUp();
    void buildTitleArea();
    void buildCentralArea();
    void makeConnections();
    void signOut();
    void buildPopups();
    void placeNotificationPopup();
    void reparentNotificationPopup(bool topLevel);
    void placeVoiceCallPopup();
    static int eventType(const OrvDeviceEvent &eInfo);

    QStackedWidget *m_pageStack = nullptr;
    MainFullWidget *m_fullWidget = nullptr;
    TitleButton *m_tabButtons[TabCount] = {};
    IconButton *m_avatarBtn = nullptr;
    QMenu *m_accountMenu = nullptr;
    QButtonGroup *m_tabGroup = nullptr;
    // Null until start-up has built them; held weakly: closing deletes the notification popup, which may live as a
    // window of its own then.
    QPointer<NotificationMessagePopup> m_notificationPopup;
    QPointer<VoiceCallPopup> m_voiceCallPopup;
    bool m_popupsAllowed = false;
};
