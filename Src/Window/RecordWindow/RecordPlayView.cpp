/*
 * Wraps the single playback pane and turns a device dropped on it into a request to play. Calls
 * and signals pass straight between the page and the card. A drop starts nothing here: a valid one
 * is emitted as sendDropsPlay, and the receiver decides what follows.
 */
#include "Window/RecordWindow/RecordPlayView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QVBoxLayout>
#include <QtDebug>

#include "Manager/DeviceManager.h"
#include "Widget/DeviceTree/DeviceDragData.h"
#include "Window/RecordWindow/RecordPlayCardWidget.h"

RecordPlayView::RecordPlayView(QWidget *parent) : QWidget(parent), m_card(new RecordPlayCardWidget(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_card);
    setAcceptDrops(true);
    connect(m_card, &RecordPlayCardWidget::sendClosePlay, this, &RecordPlayView::sendClosePlay);
    connect(m_card, &RecordPlayCardWidget::sendStartPlay, this, &RecordPlayView::sendStartPlay);
}

void RecordPlayView::setPlayDevice(const QString &deviceId) { m_card->setPlayDevice(deviceId); }

void RecordPlayView::setMaskState(int state) { m_card->setMaskState(state); }

void RecordPlayView::dragEnterEvent(QDragEnterEvent *event) {
    // Only drags started in this program: on X11 any other program may offer the same format.
    if (event->source() && event->mimeData()->hasFormat(DeviceDragData::mimeType()))
        event->acceptProposedAction();
    else
        event->ignore();
}

QString RecordPlayView::droppedDeviceId(const QMimeData *data, bool fromThisProcess) {
    // A null source means the drag came from another program; the check on the format comes before
    // any decoding.
    if (!fromThisProcess || !data || !data->hasFormat(DeviceDragData::mimeType())) return QString();
    DeviceDragData drag;
    if (!DeviceDragData::decode(data->data(DeviceDragData::mimeType()), true, &drag)) return QString();
    // The device may have been removed since the drag began, so the id is looked up at the moment
    // of the drop.
    if (!DeviceManager::instance()->getDeviceInfo(drag.deviceId)) return QString();
    return drag.deviceId;
}

void RecordPlayView::dropEvent(QDropEvent *event) {
    // dragEnterEvent looked only at source and format; the content is decoded here, so an accepted
    // drag can still end in a refused drop.
    const QString id = droppedDeviceId(event->mimeData(), event->source() != nullptr);
    if (id.isEmpty()) {
        qWarning() << "refused a drop that names no known device of this program";
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit sendDropsPlay(id);
}
