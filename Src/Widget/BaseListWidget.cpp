/*
 * A list whose rows carry a key in Qt::UserRole and, if wanted, a widget. Look-ups scan the rows
 * from the top and return the first match, so keys should be unique. The style presets each
 * replace the whole style sheet, so the last one called decides the look and the row height.
 */
#include "Widget/BaseListWidget.h"

#include "Utils/ResUtils.h"

namespace {

// Style sheets read eight hex digits as alpha first, hence HexArgb: the result is "#335a80e5", the
// blue at one-fifth opacity.
QString hoverBlue() { return ResUtils::getColor(3, 0.2).name(QColor::HexArgb); }

}  // namespace

BaseListWidget::BaseListWidget(QWidget *parent) : QListWidget(parent) {
    setStyleSheet(baseStyleSheet());
    // Scrolling by whole items would jump a full row at a time, which is coarse for rows up to 274
    // px high.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

QString BaseListWidget::baseStyleSheet() {
    return QStringLiteral(
        "QListWidget{border:none;background:transparent;}"
        "QListWidget::item{background:transparent;margin:0px;padding:0px;}"
        "QListWidget::item:hover,QListWidget::item:selected:active{background:transparent;}"
        "QScrollBar{background:transparent;}"
        "QScrollBar:vertical{width:6px;margin:0px;border:none;border-radius:0px;}"
        "QScrollBar::handle:vertical{border:none;border-radius:3px;background:#99D2D2D2;max-width:6px;}"
        "QScrollBar::handle:vertical:hover,QScrollBar::handle:vertical:pressed{background:#AAAAAA;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{width:0px;height:0px;}");
}

// Inserts at the row, or appends when it is negative or past the end. The item must be in the list
// before setItemWidget can attach the widget. No size hint is set here, so the row doesn't take
// its height from the widget.
void BaseListWidget::addItemWidget(QWidget *widget, const QVariant &key, int row) {
    auto *item = new QListWidgetItem;
    if (row < 0 || row > count())
        addItem(item);
    else
        insertItem(row, item);
    item->setData(Qt::UserRole, key);
    if (widget) setItemWidget(item, widget);
}

// Keys come in row order; a row added without a key gives an invalid QVariant, so positions still
// match the rows.
QList<QVariant> BaseListWidget::getItemDataList() const {
    QList<QVariant> keys;
    keys.reserve(count());
    for (int i = 0; i < count(); ++i) keys << item(i)->data(Qt::UserRole);
    return keys;
}

QListWidgetItem *BaseListWidget::findItem(const QVariant &key) const {
    for (int i = 0; i < count(); ++i)
        if (item(i)->data(Qt::UserRole) == key) return item(i);
    return nullptr;
}

// Null both for an unknown key and for a row that has no widget.
QWidget *BaseListWidget::findItemWidget(const QVariant &key) const {
    QListWidgetItem *found = findItem(key);
    return found ? itemWidget(found) : nullptr;
}

bool BaseListWidget::containsItem(const QVariant &key) const { return findItem(key) != nullptr; }

// Compares the keys' text, so 5 and "5" name the same row, and keys without a text form all read
// as empty and match each other. Only the first match goes.
void BaseListWidget::removeItem(const QVariant &key) {
    const QString text = key.toString();
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem *row = item(i);
        if (row->data(Qt::UserRole).toString() != text) continue;
        removeItemWidget(row);
        // takeItem hands the item over to the caller, so it must be deleted here. The loop ends at
        // once because the later rows have moved up.
        delete takeItem(i);
        return;
    }
}

// setStyleSheet doesn't merge, so the constructor's rules, scroll bars included, are gone after
// this call. With noSelection false the selection mode is left alone, not switched back on.
void BaseListWidget::applyPreset(int height_px, const QString &margin, const QString &bottomBorder,
                                 const QString &hover, bool noSelection, const QString &listBorder) {
    setStyleSheet(QStringLiteral("QListWidget{border:%1;background:transparent;}"
                                 "QListWidget::item{height:%2px;background:transparent;margin:%3;padding:0px;"
                                 "border-bottom:%4;}"
                                 "QListWidget::item:hover{background:%5;}"
                                 "QListWidget::item:selected:active{background:transparent;}")
                      .arg(listBorder)
                      .arg(height_px)
                      .arg(margin, bottomBorder, hover));
    if (noSelection) setSelectionMode(QAbstractItemView::NoSelection);
}

void BaseListWidget::setSharingListStyle() { applyPreset(62, "0px", "2px", "transparent", false); }

// Selection is off, so the blue tint marks just the row under the mouse.
void BaseListWidget::setEventListStyle() { applyPreset(60, "0px", "1px solid #DDDDDD", hoverBlue(), true); }

void BaseListWidget::setDownloadListStyle() { applyPreset(80, "0px", "1px solid #DDDDDD", hoverBlue(), true); }

// The margin runs top, right, bottom, left: the 10 px below each row separate the cards in place
// of a border line.
void BaseListWidget::setFaceAlarmListStyle() { applyPreset(86, "2px 2px 10px 2px", "0px", "transparent", true); }

void BaseListWidget::setNotificationListStyle() {
    applyPreset(110, "0px", "1px solid #DDDDDD", "transparent", true);
}

// Leaves selection enabled and, unlike the other presets, draws a frame around the whole list.
void BaseListWidget::setTourDeviceListStyle() {
    applyPreset(49, "0px", "1px solid #DDDDDD", "transparent", false, QStringLiteral("1px solid #DDDDDD"));
}

void BaseListWidget::setTranscodeListStyle() { applyPreset(120, "0px", "1px solid #DDDDDD", hoverBlue(), true); }

void BaseListWidget::setVoiceCallListStyle() { applyPreset(274, "2px", "0px", "transparent", true); }

// For rows of plain text rather than row widgets, hence the font, colour and padding, which
// applyPreset doesn't set. The last rule outweighs the pale background for a selected row in the
// active window, which keeps its blue text.
void BaseListWidget::setMenuListStyle() {
    const QString blue = ResUtils::getColor(3).name();
    setStyleSheet(QStringLiteral("QListWidget{border:none;background:transparent;}"
                                 "QListWidget::item{font-size:16px;color:#666666;padding:0px 10px;height:40px;"
                                 "background:transparent;}"
                                 "QListWidget::item:selected,QListWidget::item:hover,QListWidget::item:checked{"
                                 "color:%1;background:#F4F7FF;}"
                                 "QListWidget::item:disabled{color:#7FAAAAAA;background:transparent;}"
                                 "QListWidget::item:selected:active{background:transparent;}")
                      .arg(blue));
}
