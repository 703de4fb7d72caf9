#pragma once

#include <QMenu>
#include <QVariant>

class QActionGroup;

// Every pop-up menu of the program: a fixed minimum width, a painted soft shadow and items carrying an int in
// their data. Windows take a menu from a factory, show it and dispatch on the triggered action's data; the caller
// owns a returned menu, and a menu owns its submenus.
class MenuWidget : public QMenu {
    Q_OBJECT
public:
    explicit MenuWidget(QWidget *parent = nullptr);

    QAction *addItem(const QString &text, const QVariant &data);
    // Enables or disables the first item carrying that data; nothing when none does.
    void setCheckedData(const QVariant &data, bool enabled);
    QActionGroup *actionGroup() const { return m_group; }
    int shadowWidth() const { return m_shadowWidth; }

    static MenuWidget *getDownloadMenu(QWidget *parent = nullptr);
    static MenuWidget *getPlayToolMenu(QWidget *parent = nullptr);
    static MenuWidget *getPlaySpeedMenu(QWidget *parent = nullptr, bool eventIcons = false);
    // The device's event types from the client library's cache, then "all events" (data -1).
    static MenuWidget *getEventTypeMenu(const QString &deviceId, QWidget *parent = nullptr);
    // The night-vision modes the device's light offers (data the mode), or null when it has no light to set.
    static MenuWidget *getNightVisionMenu(const QString &deviceId, QWidget *parent = nullptr);
    static MenuWidget *getSplitMenu(QWidget *parent = nullptr, int base = 0);
    static MenuWidget *getTimeLengthMenu(QWidget *parent = nullptr);
    static MenuWidget *getAccountMenu(QWidget *parent = nullptr);
    // A device row's menu: rename 21, move to group 0 (a submenu of every group, data its id), video playback 23,
    // share 24.
    static MenuWidget *getDeviceMenu(QWidget *parent = nullptr);
    // A group row's menu: edit 26, share 25 and delete 27 for a user's group, share alone for the default group.
    static MenuWidget *getDeviceManageMenu(int groupId, QWidget *parent = nullptr);

    // "&" in a name from a user or a device is literal text, not a mnemonic.
    static QString literalText(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QAction *addIconItem(const QString &text, const QVariant &data, const QString &iconName);
    // Room for the icons of a menu that grew past the default width.
    void widenForIcons();

    int m_shadowWidth = 5;
    QActionGroup *m_group = nullptr;
};
