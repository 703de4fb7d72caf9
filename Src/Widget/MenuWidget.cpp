/*
 * Builds the program's pop-up menus in static factories that fill a new MenuWidget through addItem
 * or addIconItem and return it to the caller. Each row's meaning travels in its data, so the
 * numbers given here must agree with the code that handles the triggered action. Adding an item
 * can widen the menu, which is why the factories with icons call widenForIcons after their last
 * row. Some menus depend on the device or the groups at the moment of the call and do not follow
 * later changes. The paint handler draws the shadow rings before the base class draws the rows.
 */
#include "Widget/MenuWidget.h"

#include <QActionGroup>
#include <QDebug>
#include <QHash>
#include <QPainter>
#include <QtMath>

#include "Manager/GroupManager.h"
#include "Utils/ResUtils.h"
#include "Manager/SdkManager.h"
#include "WDevice.h"

namespace {

constexpr int kMenuWidth = 158;

// Menus are made at every right click; their icons are rendered from SVG once per name (GUI thread only).
QIcon menuIcon(const QString &name) {
    // The cache lives as long as the program and keeps empty icons too, so a name without a
    // picture is looked up just once.
    static QHash<QString, QIcon> cache;
    auto found = cache.constFind(name);
    if (found != cache.constEnd()) return *found;
    QIcon icon;
    const QPixmap normal = ResUtils::getIconPixmap(name, ResUtils::Normal);
    const QPixmap hover = ResUtils::getIconPixmap(name, ResUtils::Hover);
    if (!normal.isNull()) icon.addPixmap(normal, QIcon::Normal);
    if (!hover.isNull()) icon.addPixmap(hover, QIcon::Active);
    cache.insert(name, icon);
    return icon;
}

}  // namespace

MenuWidget::MenuWidget(QWidget *parent) : QMenu(parent) {
    setFixedWidth(kMenuWidth);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // Without a translucent background the area around the rounded rings would be filled as a
    // solid rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    m_group = new QActionGroup(this);
    m_group->setExclusive(true);
}

// "A&B" becomes "A&&B", which Qt shows as "A&B"; MenuButton::onMenuClicked folds the pair back
// when it copies the text.
QString MenuWidget::literalText(const QString &name) {
    QString text = name;
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QAction *MenuWidget::addItem(const QString &text, const QVariant &data) {
    QFont f;
    f.setPixelSize(16);
    const int w = QFontMetrics(f).horizontalAdvance(text);
    // The menu only grows, to fit its widest text. At the default width of 158 a text of 110
    // pixels changes nothing, while one of 111 widens the menu to 161.
    if (width() < w + 48) setFixedWidth(w + 50);
    auto *action = new QAction(text, this);
    action->setData(data);
    m_group->addAction(action);
    addAction(action);
    return action;
}

QAction *MenuWidget::addIconItem(const QString &text, const QVariant &data, const QString &iconName) {
    QAction *action = addItem(text, data);
    action->setIcon(menuIcon(iconName));
    return action;
}

// Call this once, after the last item: each call on a menu wider than the default adds another 22
// pixels, so 170 becomes 192 and then 214.
void MenuWidget::widenForIcons() {
    if (width() > kMenuWidth) setFixedWidth(width() + 22);
}

void MenuWidget::setCheckedData(const QVariant &data, bool enabled) {
    // Searches this menu's own rows; items inside submenus are not reached.
    for (QAction *action : actions()) {
        if (action->data() == data) {
            action->setEnabled(enabled);
            return;
        }
    }
}

MenuWidget *MenuWidget::getDownloadMenu(QWidget *parent) {
    auto *menu = new MenuWidget(parent);
    menu->addItem(tr("menu_item_time_slot_download"), 1);
    menu->addItem(tr("menu_item_event_download"), 2);
    menu->addItem(tr("menu_item_download_details"), 3);
    return menu;
}

MenuWidget *MenuWidget::getPlayToolMenu(QWidget *parent) {
    auto *menu = new MenuWidget(parent);
    menu->addIconItem(tr("menu_item_volume"), 4, "menu_voice");
    menu->addIconItem(tr("menu_item_video_playback"), 5, "menu_playback");
    // The row just opens its submenu, so its data is 0. With base 39 the split items carry 40 (one
    // pane) to 64 (25 panes), clear of the 4 to 12 used by the other rows here.
    QAction *split = menu->addIconItem(tr("menu_item_split_switching"), 0, "menu_split");
    // The submenu belongs to this menu, so deleting the menu deletes it too.
    split->setMenu(getSplitMenu(menu, 39));
    menu->addIconItem(tr("menu_item_image_flip"), 11, "menu_flip");
    menu->addIconItem(tr("menu_item_video_recording"), 12, "menu_record");
    menu->addIconItem(tr("menu_item_ptz"), 8, "menu_ptz");
    menu->widenForIcons();
    return menu;
}

MenuWidget *MenuWidget::getPlaySpeedMenu(QWidget *parent, bool eventIcons) {
    auto *menu = new MenuWidget(parent);
    const QString pattern = eventIcons ? QStringLiteral("event_play_speed_%1") : QStringLiteral("bom_speed_%1");
    // QT_TR_NOOP marks the keys for the translation tools, and tr looks them up when the menu is
    // built. The data is four times the speed: 1 is a quarter, 4 normal and 32 eightfold. The same
    // number completes the icon name, as in "bom_speed_4".
    const struct {
        const char *key;
        int data;
    } items[] = {{QT_TR_NOOP("tooltip_menu_item_quarter_speed"), 1},
                 {QT_TR_NOOP("tooltip_menu_item_half_speed"), 2},
                 {QT_TR_NOOP("tooltip_menu_item_normal_double_speed"), 4},
                 {QT_TR_NOOP("tooltip_menu_item_double_speed"), 8},
                 {QT_TR_NOOP("tooltip_menu_item_four_speed"), 16},
                 {QT_TR_NOOP("tooltip_menu_item_eight_speed"), 32}};
    for (const auto &item : items) menu->addIconItem(tr(item.key), item.data, pattern.arg(item.data));
    menu->widenForIcons();
    return menu;
}

MenuWidget *MenuWidget::getEventTypeMenu(const QString &deviceId, QWidget *parent) {
    auto *menu = new MenuWidget(parent);
    const std::vector<win::DeviceEventTypeInfo> types = WDevice(deviceId.toStdString()).getDeviceEventInfoList();
    for (const win::DeviceEventTypeInfo &entry : types) {
        // Types marked unused get no row. The fallback below tests the reported list and not the
        // rows, so a device whose types are all unused is left with "all events" alone.
        if (!entry.used) continue;
        // An empty name is logged but still gets its row, so the event type can be chosen.
        if (entry.name.empty()) qWarning() << "empty event name" << entry.eventId;
        menu->addItem(literalText(QString::fromStdString(entry.name)), entry.eventId);
    }
    // A recorder channel ("device_channel") that reports no types still has motion and human events.
    if (types.empty() && deviceId.contains(QLatin1Char('_'))) {
        for (int type : {100000, 100001}) menu->addItem(SdkManager::getEventTypeText(type), type);
    }
    menu->addItem(tr("menu_item_all_events"), -1);
    return menu;
}

MenuWidget *MenuWidget::getNightVisionMenu(const QString &deviceId, QWidget *parent) {
    struct Item {
        const char *key;
        int mode;
    };
    // A device with its own lamp has a full-colour mode; a camera with only an infrared light can force it off.
    static const Item lamp[] = {{QT_TR_NOOP("tooltip_menu_item_smart_mode"), 0},
                                {QT_TR_NOOP("tooltip_menu_item_smart_infrared_mode"), 1},
                                {QT_TR_NOOP("tooltip_menu_item_full_color_mode"), 2}};
    static const Item infrared[] = {{QT_TR_NOOP("tooltip_menu_item_smart_mode"), 0},
                                    {QT_TR_NOOP("tooltip_menu_item_force_close_mode"), 2},
                                    {QT_TR_NOOP("tooltip_menu_item_forced_infrared_mode"), 1}};
    // The lamp is tested first and wins when a device reports both abilities. The number 2 means
    // full colour in one table and forced off in the other, so a mode can be read only together
    // with the device's ability. Both tables must keep three rows for the loop below.
    const Item *items = nullptr;
    if (SdkManager::getInnerIotAbility(deviceId)) {
        items = lamp;
    } else if (SdkManager::getCameraInfoAbility(deviceId)) {
        items = infrared;
    } else {
        // Returned before a menu is created, so there is nothing to release; callers must test for
        // null.
        return nullptr;
    }
    auto *menu = new MenuWidget(parent);
    for (int i = 0; i < 3; ++i) menu->addItem(tr(items[i].key), items[i].mode);
    return menu;
}

// Each item's data is base plus the number of panes, so a caller can move the range away from its
// other items: four panes give 4 with base 0 and 43 with base 39. The icon name uses the pane
// count alone.
MenuWidget *MenuWidget::getSplitMenu(QWidget *parent, int base) {
    auto *menu = new MenuWidget(parent);
    const struct {
        const char *key;
        int panes;
    } items[] = {{QT_TR_NOOP("tooltip_menu_item_one_way"), 1},      {QT_TR_NOOP("tooltip_menu_item_four_way"), 4},
                 {QT_TR_NOOP("tooltip_menu_item_eight_way"), 8},    {QT_TR_NOOP("tooltip_menu_item_nine_way"), 9},
                 {QT_TR_NOOP("tooltip_menu_item_sixteen_way"), 16}, {QT_TR_NOOP("tooltip_menu_item_twentyfive_way"), 25}};
    for (const auto &item : items)
        menu->addIconItem(tr(item.key), base + item.panes, QStringLiteral("menu_split_%1").arg(item.panes));
    menu->widenForIcons();
    return menu;
}

MenuWidget *MenuWidget::getTimeLengthMenu(QWidget *parent) {
    auto *menu = new MenuWidget(parent);
    const struct {
        const char *text;
        int minutes;
    } items[] = {{"30min", 30}, {"1h", 60}, {"2h", 120}, {"6h", 360}, {"12h", 720}, {"24h", 1440}};
    // The data is the length in minutes, so "6h" carries 360; the labels are fixed and not
    // translated.
    for (const auto &item : items) menu->addItem(QString::fromLatin1(item.text), item.minutes);
    return menu;
}

MenuWidget *MenuWidget::getAccountMenu(QWidget *parent) {
    auto *menu = new MenuWidget(parent);
    menu->addItem(tr("wrap_title_account_information"), 1);
    menu->addItem(tr("btn_text_sign_out"), 2);
    return menu;
}

MenuWidget *MenuWidget::getDeviceMenu(QWidget *parent) {
    auto *menu = new MenuWidget(parent);
    menu->addItem(tr("menu_item_rename"), 21);
    QAction *move = menu->addItem(tr("menu_item_move_group"), 0);
    auto *groups = new MenuWidget(menu);
    for (const GroupInfo &group : GroupManager::instance()->getGroupList())
        groups->addItem(literalText(group.Name), group.Id);
    // Calling first() on an empty list is not allowed, hence the test. Making an action the
    // default only emphasises it and does not select it.
    if (!groups->actions().isEmpty()) groups->setDefaultAction(groups->actions().first());
    move->setMenu(groups);
    menu->addItem(tr("menu_item_video_playback"), 23);
    menu->addItem(tr("title_share_device"), 24);
    return menu;
}

MenuWidget *MenuWidget::getDeviceManageMenu(int groupId, QWidget *parent) {
    auto *menu = new MenuWidget(parent);
    // Group ids above the default one count as the user's own; the default id and anything below
    // it can only be shared.
    const bool own = groupId > GroupManager::getDefaultGroupId();
    if (own) menu->addItem(tr("menu_item_edit"), 26);
    menu->addItem(tr("title_share_device"), 25);
    if (own) menu->addItem(tr("menu_item_delete"), 27);
    return menu;
}

void MenuWidget::paintEvent(QPaintEvent *event) {
    {
        // The block ends this painter before QMenu::paintEvent opens its own, as two painters may
        // not be active on one widget at once.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        const int s = m_shadowWidth;
        for (int i = 0; i < s; ++i) {
            QColor c("#BBBBBB");
            // The rings fade outwards. With a width of 5 the innermost, 5.5 pixels in, has alpha
            // 150; the next ones have 82, 55 and 33, and the outermost, 1.5 pixels in, has 15. The
            // lower bound of 1 keeps a wider shadow from going negative.
            c.setAlpha(qBound(1, int(150 - 30 * qSqrt(double(s * i))), 225));
            p.setPen(c);
            // Half a pixel in, so each 1-px ring covers one row of pixels instead of blurring into its neighbour.
            const qreal inset = s - i + 0.5;
            p.drawRoundedRect(QRectF(inset, inset, width() - 2 * inset, height() - 2 * inset), 6, 6);
        }
    }
    QMenu::paintEvent(event);
}
