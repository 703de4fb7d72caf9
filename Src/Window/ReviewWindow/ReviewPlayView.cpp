/*
 * Runs the grid of live panes and routes device events to them. The buttons of m_group are the
 * pane cards, and a card's `index` property is its position; lookups go by that property or by
 * device id, not by the order of the group. Manager signals find their card this way and become
 * calls such as setPlayDevice or removePlay on it. A split change builds a new group from the old
 * cards, sets m_split and then lays the cards out, since placeCard reads m_split. Two panes trade
 * places by exchanging both grid cell and `index`, and the two must stay in step.
 */
#include "Window/ReviewWindow/ReviewPlayView.h"

#include <QButtonGroup>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include "GlobalMessage.h"
#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/ReviewPlayerManager.h"
#include "Manager/VideoTourManager.h"
#include "Utils/FileUtils.h"
#include "Utils/JsonUtils.h"
#include "Utils/SplitLayout.h"
#include "Widget/DeviceTree/DeviceDragData.h"
#include "Widget/ImageAnimationWidget.h"
#include "Window/ReviewWindow/PlayCardDragData.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"

ReviewPlayView::ReviewPlayView(QWidget *parent) : QWidget(parent), m_grid(new QGridLayout(this)) {
    // Queued connections copy their arguments through Qt's meta-type system; the cards'
    // sendSetSplitMode carries a SplitScreenMode that way.
    qRegisterMetaType<SplitScreenMode>("SplitScreenMode");
    qRegisterMetaType<QList<int>>("QList<int>");
    qRegisterMetaType<QList<ReviewPlayCardWidget *>>("QList<ReviewPlayCardWidget*>");
    m_grid->setSpacing(1);
    m_grid->setContentsMargins(0, 0, 0, 0);
    // An empty group from the start lets the lookups run before the first split has created any
    // card.
    m_group = new QButtonGroup(this);

    ReviewPlayerManager *players = ReviewPlayerManager::instance();
    connect(players, &ReviewPlayerManager::sendAddedPlayDevice, this, &ReviewPlayView::onAddedPlayDevice,
            Qt::QueuedConnection);
    connect(players, &ReviewPlayerManager::sendAddPlayDevice, this, &ReviewPlayView::onAddPlayDevice,
            Qt::QueuedConnection);
    connect(players, &ReviewPlayerManager::sendDeviceItemSelected, this, &ReviewPlayView::onDeviceItemSelected,
            Qt::QueuedConnection);
    DeviceManager *devices = DeviceManager::instance();
    connect(devices, &DeviceManager::sendDeviceDataChange, this, &ReviewPlayView::onDeviceDataChange,
            Qt::QueuedConnection);
    connect(devices, &DeviceManager::sendDeviceOnlineStateChange, this, &ReviewPlayView::onDeviceOnlineStateChange,
            Qt::QueuedConnection);
    connect(devices, &DeviceManager::sendRemovedDevice, this, [this](QString id, int) { onRemovedDevice(id); });
    connect(devices, &DeviceManager::sendRemoveSubDevice, this, &ReviewPlayView::onRemovedDevice);
    VideoTourManager *tours = VideoTourManager::instance();
    // Direct because the slot returns a list: a queued call could not hand a return value back to
    // the emitter.
    connect(tours, &VideoTourManager::sendGetPlayCardList, this, &ReviewPlayView::onGetPlayCardList,
            Qt::DirectConnection);
    connect(tours, &VideoTourManager::sendRemovePlay, this, &ReviewPlayView::onRemovePlay);
    connect(GlobalMessage::instance(), &GlobalMessage::sendSavePlayWindow, this, &ReviewPlayView::savePlayWindow);
    initData();
}

// Defers the first split to the event loop, so that whoever creates the view can connect to its
// signals before sendSetSplitMode and sendSelectCardChange are emitted. The restore comes two
// seconds later because it fills cards that this split has to create first, and it runs only if
// the configuration asks for it.
void ReviewPlayView::initData() {
    qInfo() << "live wall: start";
    const auto mode = SplitScreenMode(ConfigManager::instance()->getReviewSplitScreenMode());
    QTimer::singleShot(0, this, [this, mode] { onSplitModeChange(mode, -1); });
    if (ConfigManager::instance()->getPlayStatus()) QTimer::singleShot(2000, this, &ReviewPlayView::restorePlayWindow);
    setAcceptDrops(true);
}

// The group lists its buttons in the order they were added, and a swap changes only `index`, so
// the cards must be sorted to get pane order. The casts hold because nothing but cards is ever
// added to the group.
QList<ReviewPlayCardWidget *> ReviewPlayView::getSortedCards() const {
    QList<ReviewPlayCardWidget *> cards;
    for (QAbstractButton *b : m_group->buttons()) cards << static_cast<ReviewPlayCardWidget *>(b);
    std::sort(cards.begin(), cards.end(), [](ReviewPlayCardWidget *a, ReviewPlayCardWidget *b) {
        return a->property("index").toInt() < b->property("index").toInt();
    });
    return cards;
}

ReviewPlayCardWidget *ReviewPlayView::cardByIndex(int index) const {
    for (QAbstractButton *b : m_group->buttons())
        if (b->property("index").toInt() == index) return static_cast<ReviewPlayCardWidget *>(b);
    return nullptr;
}

ReviewPlayCardWidget *ReviewPlayView::findCard(const QString &deviceId) const {
    // An empty id is no device; without this check it would match the first pane whose own id is
    // empty.
    if (deviceId.isEmpty()) return nullptr;
    for (QAbstractButton *b : m_group->buttons()) {
        auto *card = static_cast<ReviewPlayCardWidget *>(b);
        if (card->getDeviceId() == deviceId) return card;
    }
    return nullptr;
}

ReviewPlayCardWidget *ReviewPlayView::selectedCard() const {
    return static_cast<ReviewPlayCardWidget *>(m_group->checkedButton());
}

// Takes pos in this view's coordinates, the same ones the child cards' geometry uses. The grid
// leaves a gap of one pixel between panes, so a point there gives nullptr and callers must check
// for it.
ReviewPlayCardWidget *ReviewPlayView::cardAt(const QPoint &pos) const {
    for (QAbstractButton *b : m_group->buttons())
        if (b->geometry().contains(pos)) return static_cast<ReviewPlayCardWidget *>(b);
    return nullptr;
}

// Switches the wall to another pane count. Choosing the current count again only repeats the
// signal, so the panes keep playing and index is ignored.
void ReviewPlayView::onSplitModeChange(SplitScreenMode mode, int index) {
    if (int(mode) == m_split && m_grid->count() > 0) {
        emit sendSetSplitMode(mode);
        return;
    }
    // Must come before the grid is emptied: it takes the cards that stay out of the grid, and the
    // loop below destroys every widget still in it.
    const QList<ReviewPlayCardWidget *> cards = createPlayCards(int(mode), index);
    while (QLayoutItem *item = m_grid->takeAt(0)) {
        if (QWidget *w = item->widget()) delete w;
        delete item;
    }
    // Has to be set before placeCard, which works out the cells from it.
    m_split = int(mode);
    for (int i = 0; i < cards.size(); ++i) placeCard(cards.at(i), i);
    // If the selected card did not survive, the first pane is selected. click() rather than
    // setChecked() is used so that onCardClicked runs and announces the new selection. A surviving
    // selected card is still checked in the new group, so no click follows.
    if (!m_group->buttons().isEmpty() && !m_group->checkedButton()) m_group->buttons().first()->click();
    emit sendSetSplitMode(mode);
}

// Returns count cards in pane order, reusing old ones so that their devices stay with them. A
// positive index names the first old pane to keep; 0 or -1 keeps them from the start. The returned
// cards are not in the grid yet.
QList<ReviewPlayCardWidget *> ReviewPlayView::createPlayCards(int count, int index) {
    QList<ReviewPlayCardWidget *> reuse = getSortedCards();
    ReviewPlayCardWidget *selected = selectedCard();
    // The old cards and the selection have to be read before this. A button group does not own its
    // buttons, so deleting it leaves the cards alive.
    delete m_group;
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    connect(m_group, QOverload<QAbstractButton *>::of(&QButtonGroup::buttonClicked), this,
            &ReviewPlayView::onCardClicked);
    // Going from 16 panes to 4 with index 5 leaves old panes 5 to 15 in the list, and 5 to 8
    // become 0 to 3. Panes 0 to 4 stay in the grid and are destroyed by the caller's loop. An
    // index past the end gives an empty list, so all cards are new.
    if (index > 0) reuse = reuse.mid(qMin(index, reuse.size()));
    QList<ReviewPlayCardWidget *> cards;
    for (int i = 0; i < count; ++i) {
        ReviewPlayCardWidget *card = nullptr;
        if (i < reuse.size()) {
            card = reuse.at(i);
            m_grid->removeWidget(card);
            card->setProperty("index", i);
            card->setProperty("splitNum", count);
            m_group->addButton(card, i);
            card->updateStreamType();
        } else {
            // Made without a parent; adding it to the grid in placeCard makes it a child of this
            // view. Signals are connected only here, because a reused card still has its
            // connections.
            card = new ReviewPlayCardWidget;
            card->setProperty("index", i);
            card->setProperty("splitNum", count);
            m_group->addButton(card);
            // Queued: a split chosen in a pane's menu may destroy that pane.
            connect(card, &ReviewPlayCardWidget::sendSetSplitMode, this, &ReviewPlayView::onSplitModeChange,
                    Qt::QueuedConnection);
            connect(card, &ReviewPlayCardWidget::sendSetSidebarVisible, this, &ReviewPlayView::sendSetSidebarVisible);
            connect(card, &ReviewPlayCardWidget::sendMenuActionClicked, this,
                    &ReviewPlayView::sendCardMenuActionClicked);
            connect(card, &ReviewPlayCardWidget::sendDoubleClicked, this, &ReviewPlayView::onCardDoubleClicked);
        }
        cards << card;
    }
    // Destroys the old cards beyond the new count. In the example above these are old panes 9 to
    // 15.
    for (int i = reuse.size() - 1; i >= count; --i) {
        ReviewPlayCardWidget *card = reuse.at(i);
        m_grid->removeWidget(card);
        // Sent before the delete, so that listeners can drop their pointer while the card still
        // exists.
        if (card == selected) emit sendSelectCardChange(nullptr);
        delete card;
    }
    return cards;
}

void ReviewPlayView::placeCard(ReviewPlayCardWidget *card, int position) {
    const SplitLayout::Cell c = SplitLayout::cell(position, m_split);
    m_grid->addWidget(card, c.row, c.column, c.rowSpan, c.columnSpan);
}

void ReviewPlayView::onCardClicked(QAbstractButton *button) {
    auto *card = static_cast<ReviewPlayCardWidget *>(button);
    emit ReviewPlayerManager::instance()->sendDeviceViewSelected(card->getDeviceId());
    emit sendSelectCardChange(card);
}

void ReviewPlayView::onCardDoubleClicked(ReviewPlayCardWidget *card) {
    if (card->property("fullShowState").toBool())
        emit GlobalMessage::instance()->sendQuitFullWidget();
    else
        emit GlobalMessage::instance()->sendFullWidget(card);
}

void ReviewPlayView::onAddedPlayDevice(QString) {}

// Puts a device into the selected pane. Nothing happens if the device already has a pane, or if no
// pane is selected or the selected one is not free; no other pane is tried. Moving the selection
// on afterwards lets several devices chosen in a row fill the wall.
void ReviewPlayView::onAddPlayDevice(QString deviceId) {
    if (findCard(deviceId)) return;
    ReviewPlayCardWidget *card = selectedCard();
    if (!card || !card->isFree()) return;
    card->setPlayDevice(deviceId);
    selectNextFreeCard(card->property("index").toInt());
}

// Looks only at panes after index and does not wrap round: from the last pane, or with no
// playerless pane behind it, the selection stays where it is.
void ReviewPlayView::selectNextFreeCard(int index) {
    for (ReviewPlayCardWidget *card : getSortedCards()) {
        if (card->property("index").toInt() > index && !card->hasPlayer()) {
            card->click();
            return;
        }
    }
}

void ReviewPlayView::onDeviceItemSelected(QString deviceId) {
    // setChecked() does not emit the clicked signal, so onCardClicked does not run and the
    // selection is not echoed back to the player manager.
    if (ReviewPlayCardWidget *card = findCard(deviceId)) card->setChecked(true);
}

void ReviewPlayView::onDeviceDataChange(QString deviceId) {
    if (ReviewPlayCardWidget *card = findCard(deviceId)) card->updateDeviceName();
}

void ReviewPlayView::onDeviceOnlineStateChange(QString deviceId, int online) {
    if (ReviewPlayCardWidget *card = findCard(deviceId)) card->setOnlineState(online);
}

void ReviewPlayView::onRemovedDevice(QString deviceId) {
    qInfo() << "live wall: device removed" << deviceId;
    if (ReviewPlayCardWidget *card = findCard(deviceId)) card->removePlay();
}

void ReviewPlayView::onRemovePlay(QString deviceId) {
    qInfo() << "live wall: stop" << deviceId;
    if (ReviewPlayCardWidget *card = findCard(deviceId)) card->removePlay();
}

QList<ReviewPlayCardWidget *> ReviewPlayView::onGetPlayCardList(QList<int> cardIndexList) {
    QList<ReviewPlayCardWidget *> out;
    // An index without a pane adds a nullptr, so the result has the same length and order as the
    // request. Callers must check the entries.
    for (int i : cardIndexList) out << cardByIndex(i);
    return out;
}

// Only drops that started in this program are taken: on X11 another program can offer our types, and the bytes
// (a QPixmap among them) would then come from outside.
void ReviewPlayView::dragEnterEvent(QDragEnterEvent *event) {
    const QMimeData *mime = event->mimeData();
    if (event->source() && mime &&
        (mime->hasFormat(PlayCardDragData::mimeType()) || mime->hasFormat(DeviceDragData::mimeType())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ReviewPlayView::dropEvent(QDropEvent *event) {
    // The source check is repeated here because dropMime gets only the data and cannot tell where
    // the drag began.
    if (event->source() && dropMime(event->mimeData(), event->pos()))
        event->acceptProposedAction();
    else
        event->ignore();
}

bool ReviewPlayView::dropMime(const QMimeData *mime, const QPoint &pos) {
    if (!mime) return false;
    if (mime->hasFormat(PlayCardDragData::mimeType())) return dropCard(mime->data(PlayCardDragData::mimeType()), pos);
    if (mime->hasFormat(DeviceDragData::mimeType())) return dropDevices(mime->data(DeviceDragData::mimeType()), pos);
    return false;
}

// Swaps the dragged pane with the one under pos. A true result means the swap was accepted, not
// done: the cards change places in the timer callback, and until then the layout is the old one.
bool ReviewPlayView::dropCard(const QByteArray &bytes, const QPoint &pos) {
    const int sourceIndex = PlayCardDragData::decode(bytes, m_group->buttons().size());
    // A negative index means the payload was refused.
    if (sourceIndex < 0) return false;
    ReviewPlayCardWidget *target = cardAt(pos);
    ReviewPlayCardWidget *source = cardByIndex(sourceIndex);
    if (!target || !source) return false;
    if (target->property("index").toInt() == sourceIndex || !target->canSwap()) return false;
    auto *flight = new ImageAnimationWidget(this);
    flight->setPixmap(source->flightPixmap());
    // Both rectangles are in screen coordinates, hence mapToGlobal for each corner.
    flight->setAnimationRect(QRect(source->mapToGlobal(QPoint(0, 0)), source->size()),
                             QRect(target->mapToGlobal(QPoint(0, 0)), target->size()));
    flight->startAnimation(1);
    source->hideContent();
    // A split change can delete either card before the timer fires; the guarded pointers then turn
    // null instead of dangling.
    QPointer<ReviewPlayCardWidget> a(source), b(target);
    // The two panes trade places once the moving one has left the eye.
    QTimer::singleShot(130, this, [this, a, b] {
        if (!a || !b) {
            // The target went with a split change meanwhile: the moving pane shows its picture where it is.
            if (a) a->showContent();
            return;
        }
        // Read again rather than captured, since another swap or split may have renumbered the
        // cards in the meantime. With a at 2 and b at 5, b goes into cell 2 and a into cell 5, and
        // then the properties are exchanged to match.
        const int ia = a->property("index").toInt();
        const int ib = b->property("index").toInt();
        m_grid->removeWidget(a);
        m_grid->removeWidget(b);
        placeCard(b, ia);
        placeCard(a, ib);
        a->showContent();
        a->setProperty("index", ib);
        b->setProperty("index", ia);
        // Stream types are refreshed only for a swap that involves pane 0 of the 8-pane split, and
        // only after both cards have their new index.
        if (m_split == 8 && (ia == 0 || ib == 0)) {
            a->updateStreamType();
            b->updateStreamType();
        }
    });
    return true;
}

// Fills consecutive panes from position on, replacing what they show. Devices that do not fit are
// dropped: with 4 panes, position 2 and 5 ids, the first two go to panes 2 and 3 and the rest are
// ignored.
void ReviewPlayView::fillFrom(int position, const QStringList &deviceIds) {
    const QList<ReviewPlayCardWidget *> cards = getSortedCards();
    for (int i = 0; i < deviceIds.size() && position + i < cards.size(); ++i) {
        // A device already playing in some pane is stopped there first, so it moves here instead
        // of showing twice.
        onRemovePlay(deviceIds.at(i));
        cards.at(position + i)->setPlayDevice(deviceIds.at(i));
    }
}

bool ReviewPlayView::dropDevices(const QByteArray &bytes, const QPoint &pos) {
    DeviceDragData data;
    if (!DeviceDragData::decode(bytes, false, &data)) return false;
    ReviewPlayCardWidget *target = cardAt(pos);
    if (!target) return false;
    const int p = target->property("index").toInt();
    if (data.kind == 2) {
        qInfo() << "live wall: group dropped" << data.groupId << "on pane" << p;
        fillFrom(p, DeviceManager::instance()->getGroupDeviceIdList(data.groupId));
    } else if (data.kind == 1) {
        qInfo() << "live wall: recorder dropped" << data.deviceId << "on pane" << p;
        fillFrom(p, DeviceManager::instance()->getSubDeviceList(data.deviceId));
    } else {
        // A single camera never displaces another device, unlike a group or recorder, which
        // overwrites the panes it reaches.
        if (!target->isFree()) return false;
        qInfo() << "live wall: camera dropped" << data.deviceId << "on pane" << p;
        target->setPlayDevice(data.deviceId);
        selectNextFreeCard(p);
    }
    return true;
}

// Panes without a device are written too, with their empty id, because restorePlayWindow goes by
// the order of the entries and would otherwise shift later devices forward.
void ReviewPlayView::savePlayWindow() {
    QMap<int, QString> panes;
    for (ReviewPlayCardWidget *card : getSortedCards())
        panes.insert(card->property("index").toInt(), card->getDeviceId());
    FileUtils::write(ConfigManager::instance()->getPlayWindowDataFile(), JsonUtils::writePlayWindowData(panes));
}

void ReviewPlayView::restorePlayWindow() {
    const QMap<int, QString> panes =
        JsonUtils::readPlayWindowData(FileUtils::read(ConfigManager::instance()->getPlayWindowDataFile()));
    const QList<ReviewPlayCardWidget *> cards = getSortedCards();
    int n = 0;
    // n advances with every entry, even a skipped one: with A, an empty id and C saved, A goes to
    // pane 0 and C to pane 2. Entries beyond the present pane count are ignored.
    for (auto it = panes.cbegin(); it != panes.cend() && n < cards.size(); ++it, ++n) {
        ReviewPlayCardWidget *card = cards.at(n);
        // The restore runs with a delay, so a pane may already have a player or the device may
        // already be on the wall; both are left as they are.
        if (it.value().isEmpty() || findCard(it.value()) || card->hasPlayer()) continue;
        card->setPlayDevice(it.value());
    }
}
