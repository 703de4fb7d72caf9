/*
 * Keeps one card per calling device and decides which call may be taken. Cards are keyed by device
 * id in the list, and m_currentCall names the accepted one, or is empty. A card's accept request
 * and its close request both arrive here, so the limit of one call at a time is kept in this class
 * and not in the cards. The popup hides itself when the last card leaves.
 */
#include "Window/VoiceCallPopup.h"

#include <QVBoxLayout>

#include "Dialog/TipToastTool.h"
#include "Manager/DeviceManager.h"
#include "Utils/GuiThread.h"
#include "Widget/BaseListWidget.h"
#include "Window/VoiceCallItemWidget.h"

VoiceCallPopup::VoiceCallPopup(QWidget *parent) : QWidget(parent) {
    setObjectName("VoiceCallPopup");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    m_listWidget = new BaseListWidget(this);
    m_listWidget->setVoiceCallListStyle();
    layout->addWidget(m_listWidget);
    connect(DeviceManager::instance(), &DeviceManager::sendDevicePixmapChange, this,
            &VoiceCallPopup::onDevicePixmapChange);
    hide();
}

int VoiceCallPopup::callCount() const { return m_listWidget->count(); }

VoiceCallItemWidget *VoiceCallPopup::callItem(const QString &deviceId) const {
    return qobject_cast<VoiceCallItemWidget *>(m_listWidget->findItemWidget(deviceId));
}

void VoiceCallPopup::addVoiceCall(const QString &deviceId) {
    // A device that already has a card gets no second one, and its repeated call does not restart
    // the ringing.
    if (deviceId.isEmpty() || m_listWidget->containsItem(deviceId)) return;
    addCallItem(deviceId);
    show();
    raise();
}

void VoiceCallPopup::addCallItem(const QString &deviceId) {
    auto *card = new VoiceCallItemWidget(deviceId);
    connect(card, &VoiceCallItemWidget::sendClose, this, &VoiceCallPopup::onItemWidgetClose);
    connect(card, &VoiceCallItemWidget::sendRequestCall, this, &VoiceCallPopup::onRequestCall);
    // Row 0 puts the newest call on top and pushes the accepted one down, which is why the list is
    // scrolled back to it afterwards.
    m_listWidget->addItemWidget(card, deviceId, 0);
    resizeToCards();
    scrollToCurrent();
}

// The 4 is the layout's margin of 2 at the top and at the bottom: two cards give 2 * 278 + 4 =
// 560.
void VoiceCallPopup::resizeToCards() { resize(424, m_listWidget->count() * kCardHeight + 4); }

void VoiceCallPopup::scrollToCurrent() {
    if (m_currentCall.isEmpty()) return;
    if (QListWidgetItem *item = m_listWidget->findItem(m_currentCall))
        m_listWidget->scrollToItem(item, QAbstractItemView::PositionAtBottom);
}

void VoiceCallPopup::onDevicePixmapChange(QString deviceId) {
    ORV_ASSERT_GUI_THREAD();
    VoiceCallItemWidget *card = callItem(deviceId);
    if (!card) return;
    const QPixmap pixmap = DeviceManager::instance()->getDevicePixmap(deviceId);
    // A null pixmap leaves the picture already shown in place.
    if (!pixmap.isNull()) card->showPicture(pixmap);
}

void VoiceCallPopup::onRequestCall(QString deviceId) {
    VoiceCallItemWidget *card = callItem(deviceId);
    if (!card) return;
    // With A accepted, a request from B only brings the tip: B's card stays without a timeout and
    // can be accepted once A has ended.
    if (!m_currentCall.isEmpty() && m_currentCall != deviceId) {
        card->stopRinging();
        TipToastTool::showTip(tr("toast_end_current_call"), this);
        return;
    }
    m_currentCall = deviceId;
    card->acceptCall();
}

void VoiceCallPopup::onItemWidgetClose(QString deviceId) {
    // Cleared first, so that another call can be accepted and scrollToCurrent has no ended call to
    // look for.
    if (deviceId == m_currentCall) m_currentCall.clear();
    // The card asks for this from its own slot (or its ring timer's emission): it leaves the list now, and
    // removeItem frees it only with deleteLater, after that slot has returned.
    m_listWidget->removeItem(deviceId);
    resizeToCards();
    // Follows the resize, as the new height moves the top edge: in a parent of 1280 x 800 with one
    // card left, the popup goes to 836, 458.
    if (QWidget *parent = parentWidget()) move(parent->width() - width() - 20, parent->height() - height() - 60);
    if (m_listWidget->count() == 0)
        hide();
    else
        scrollToCurrent();
}
