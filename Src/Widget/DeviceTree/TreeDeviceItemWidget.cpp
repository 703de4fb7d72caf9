/*
 * Holds what device rows have in common: the arrow, check box, status icon and name, plus an
 * optional card part with a picture above a title bar. The constructor makes the parts without a
 * layout; a card row then calls buildCardRow and finishCardRow in that order, while a row that
 * skips them leaves the card pointers unset, which is why many methods test them first. updateData
 * pulls the device's state from the manager and passes it through the setters. View mode and
 * channel nesting together decide sizes and margins in updateLayout, and pictures are fetched only
 * when an online card is shown.
 */
#include "Widget/DeviceTree/TreeDeviceItemWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Utils/ResUtils.h"
#include "Widget/BasicLabel.h"
#include "Widget/DeviceTree/DeviceDragData.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"

namespace {

QSize cardPictureSize(bool channel) { return channel ? QSize(240, 92) : QSize(260, 160); }

// "review_default" rounded for a card of that size, made once per size: every row starts with it.
QPixmap defaultCardPicture(const QSize &size) {
    static QPixmap device, channel;
    // A reference, so the assignment below fills the static itself. Every size other than the
    // channel's shares the device slot, so pass only sizes from cardPictureSize.
    QPixmap &cached = size == cardPictureSize(true) ? channel : device;
    if (cached.isNull()) cached = ResUtils::getTopRoundPixmap(ResUtils::getImagePixmap("review_default"), size, 6);
    return cached;
}

}  // namespace

IconButton *TreeDeviceItemWidget::makeCheckBox(QWidget *parent) {
    auto *box = new IconButton(parent);
    box->setIconNames("btn_unchecked", "btn_checkedBox");
    box->setFixedSize(16, 16);
    box->setIconSize(16, 16);
    return box;
}

IconButton *TreeDeviceItemWidget::makeArrowButton(QWidget *parent) {
    auto *arrow = new IconButton(parent);
    arrow->setIconNames("arrow_right", "arrow_down");
    arrow->setFixedSize(12, 12);
    arrow->setIconSize(12, 12);
    return arrow;
}

TreeDeviceItemWidget::TreeDeviceItemWidget(const QString &deviceId, bool nvr, QWidget *parent)
    : BaseTreeItemWidget(parent),
      m_deviceId(deviceId),
      m_nvr(nvr),
      m_onlineIcon(nvr ? "device_online_nvr" : "device_online"),
      m_offlineIcon(nvr ? "device_offline_nvr" : "device_offline") {
    m_arrowBtn = makeArrowButton(this);
    m_arrowBtn->hide();
    connect(m_arrowBtn, &IconButton::clicked, this, [this](bool checked) { emit sendArrowBtnClicked(m_deviceId, checked); });
    m_checkBox = makeCheckBox(this);
    m_checkBox->hide();
    m_statusIcon = new IconLabel(QString(), this);
    m_nameLabel = new BasicLabel(this);
    m_nameLabel->setTextFormat(Qt::PlainText);  // a device's name is the device's, never markup
}

// Takes the title bar from the caller and must run before updateLayout can have an effect. Adding
// the arrow, check box and status icon to the title layout makes them children of the title bar.
// The name, count, shared and play widgets are created or styled here but not placed in the
// layout.
void TreeDeviceItemWidget::buildCardRow(QWidget *titleBar) {
    m_picture = new IconLabel(QString(), this);
    m_picture->hide();
    m_titleBar = titleBar;
    m_titleBar->setMinimumHeight(30);
    m_titleLayout = new QHBoxLayout(m_titleBar);
    m_titleLayout->addWidget(m_arrowBtn);
    m_titleLayout->addWidget(m_checkBox);
    m_titleLayout->addWidget(m_statusIcon);
    const int size = m_nvr ? 16 : 14;
    m_statusIcon->setFixedSize(size, size);
    m_statusIcon->setIconSize(size, size);
    m_nameLabel->setFontPixelSize(size);
    m_nameLabel->setTextColor(QColor(m_nvr ? "#333333" : "#666666"));
    m_countLabel = new QLabel(m_titleBar);
    m_countLabel->setTextFormat(Qt::PlainText);
    m_countLabel->hide();
    m_sharedIcon = new IconLabel("device_shared", m_titleBar);
    m_sharedIcon->setFixedSize(12, 12);
    m_sharedIcon->hide();
    m_playIcon = new IconLabel("devive_paly", m_titleBar);
    m_playIcon->setFixedSize(12, 12);
    m_playIcon->hide();

    m_rowLayout = new QVBoxLayout(this);
    m_rowLayout->setSpacing(0);
    m_rowLayout->addWidget(m_picture);
    m_rowLayout->addWidget(m_titleBar);
}

void TreeDeviceItemWidget::finishCardRow() {
    // The default picture goes in first, so the card has one even if updateData finds no device
    // and returns early.
    setPixmap(QPixmap());
    updateLayout();
    updateData();
}

void TreeDeviceItemWidget::setViewMode(bool cardMode) {
    m_viewMode = cardMode;
    updateLayout();
    updateEditBtnVisible();
}

void TreeDeviceItemWidget::setExpandState(bool expanded) { m_arrowBtn->setChecked(expanded); }

void TreeDeviceItemWidget::setOnlineState(bool online) {
    m_online = online;
    m_statusIconName = online ? m_onlineIcon : m_offlineIcon;
    m_statusIcon->setIconName(m_statusIconName);
    // An offline device drops its last picture for the default. Coming online loads nothing here;
    // showEvent does that.
    if (!online) setPixmap(QPixmap());
    updateEditBtnVisible();
}

void TreeDeviceItemWidget::setPlayState(bool state) { m_playState = state; }

void TreeDeviceItemWidget::setSharedState(bool shared, const QString &ownerName) {
    m_shared = shared;
    // Rows without card parts have no shared icon, yet m_shared is still kept for them.
    if (m_sharedIcon) {
        m_sharedIcon->setVisible(shared);
        // The owner's nickname is chosen by another account: shown as text, never as markup.
        if (shared && !ownerName.isEmpty()) {
            const QString text = tr("text_shared_by").arg(ownerName);
            const QString escaped = text.toHtmlEscaped();
            // Tooltips guess whether text is rich. With an owner "A&B" escaping changes the text,
            // so it is wrapped as rich text and the entity shows as "&" again; "Ann" is unchanged
            // by escaping and is set as it is.
            m_sharedIcon->setToolTip(escaped == text ? text : QString("<qt>%1</qt>").arg(escaped));
        } else {
            m_sharedIcon->setToolTip(QString());
        }
    }
    updateEditBtnVisible();
}

void TreeDeviceItemWidget::setSelected(bool selected) {
    m_selected = selected;
    updateStyle();
}

void TreeDeviceItemWidget::setCheckBoxVisible(bool visible) {
    m_checkBox->setVisible(visible);
    // Both showing and hiding clear the mark, so none survives a switch of the check boxes.
    m_checkBox->setChecked(false);
}

// isHidden looks at the box's own flag, not its parents', so a checked row still counts while its
// group is collapsed or its page is not shown.
bool TreeDeviceItemWidget::isChecked() const { return !m_checkBox->isHidden() && m_checkBox->isChecked(); }

void TreeDeviceItemWidget::setChecked(bool checked) { m_checkBox->setChecked(checked); }

// The check box comes before the arrow: while boxes are shown, a click on a recorder toggles its
// mark instead of its channels. With both hidden, the click does nothing.
void TreeDeviceItemWidget::onClicked() {
    if (!m_checkBox->isHidden())
        m_checkBox->click();
    else if (!m_arrowBtn->isHidden())
        m_arrowBtn->click();
}

void TreeDeviceItemWidget::setPixmap(const QPixmap &picture) {
    if (!m_picture) return;
    // The size follows m_sub at the time of the call, so a picture set earlier keeps its old size
    // until it is set again.
    const QSize size = cardPictureSize(m_sub);
    m_picture->setPixmap(picture.isNull() ? defaultCardPicture(size) : ResUtils::getTopRoundPixmap(picture, size, 6), 0, 3);
    m_defaultPicture = picture.isNull();
}

QPixmap TreeDeviceItemWidget::getDragPixmap() {
    if (m_viewMode && m_picture)
        return grab(QRect(m_picture->pos(), QSize(m_picture->width(), m_picture->height() + m_titleBar->height())));
    return grab();
}

void TreeDeviceItemWidget::updateLayout() {
    if (!m_titleBar) return;
    if (m_viewMode) {
        const QSize size = cardPictureSize(m_sub);
        m_titleBar->setFixedWidth(size.width());
        m_picture->setFixedSize(size);
        m_picture->show();
        // Both kinds of card take the same total width: 18 + 260 + 20 and 38 + 240 + 20 are each
        // 298.
        m_rowLayout->setContentsMargins(m_sub ? 38 : 18, 5, 20, 5);
        m_titleLayout->setContentsMargins(6, 0, 6, 0);
    } else {
        // setFixedWidth in card mode pins the minimum and the maximum, so both are set again to
        // let the list row stretch.
        m_titleBar->setMinimumWidth(264);
        m_titleBar->setMaximumWidth(9999);
        m_titleBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        m_rowLayout->setContentsMargins(0, 0, 0, 0);
        m_titleLayout->setContentsMargins(m_sub ? 51 : 16, 0, 16, 0);
        m_titleLayout->setSpacing(6);
        m_picture->hide();
    }
}

void TreeDeviceItemWidget::updateData() {
    if (m_nvr) {
        m_arrowBtn->show();
        if (m_countLabel) m_countLabel->show();
    }
    DeviceInfo *info = DeviceManager::instance()->getDeviceInfo(m_deviceId);
    // A recorder keeps its arrow and count label even when the manager has no info for it; the
    // texts then stay as they were.
    if (!info) return;
    setSharedState(!info->isOwner(), info->getOwnerName());
    setOnlineState(info->isOnline());
    m_nameLabel->setText(info->getDeviceName());
    if (m_countLabel) m_countLabel->setText(info->getSubDeviceCountText());
}

void TreeDeviceItemWidget::applyNameColour(bool highlighted) {
    // A recorder's name keeps its colour, but the row is repainted either way.
    if (!m_nvr) m_nameLabel->setTextColor(highlighted ? ResUtils::getColor(3) : QColor("#666666"));
    update();
}

void TreeDeviceItemWidget::paintCardRow(bool highlighted) {
    if (m_nvr || !m_titleBar) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (m_viewMode) {
        p.setBrush(QColor("#F2F2F2"));
        // Starts 6 pixels above the title bar, so the rounded top corners fall behind the picture
        // and only the bottom ones show. A device's title bar at y 165 (5 + 160) is painted from
        // 159.
        p.drawRoundedRect(m_titleBar->geometry().adjusted(0, -6, 0, 0), 6, 6);
    } else if (highlighted || m_hover) {
        p.setBrush(QColor(highlighted ? "#F4F7FF" : "#F2F2F2"));
        p.drawRect(m_titleBar->geometry());
    }
}

QMimeData *TreeDeviceItemWidget::dragMimeData(const QPixmap &picture) {
    // Type 1 is the playback tree, whose drag data carries the id alone, without the picture or
    // recorder flag.
    if (m_treeType == 1) return DeviceDragData::playbackDeviceMime(m_deviceId);
    return DeviceDragData::liveDeviceMime(m_nvr, m_deviceId, picture);
}

void TreeDeviceItemWidget::showEvent(QShowEvent *event) {
    BaseTreeItemWidget::showEvent(event);
    // List rows and offline devices ask for no picture, so images are requested only for cards
    // that come into view.
    if (!m_picture || !m_viewMode || !m_online) return;
    const QPixmap picture = DeviceManager::instance()->getDevicePixmap(m_deviceId);
    if (picture.isNull())
        DeviceManager::instance()->requestAliveImage(m_deviceId);
    else
        setPixmap(picture);
}
