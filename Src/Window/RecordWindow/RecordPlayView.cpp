#include "Window/RecordWindow/RecordPlayView.h"

#include <QDataStream>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QVBoxLayout>
#include <QtDebug>

#include "Manager/DeviceManager.h"
#include "Window/RecordWindow/RecordPlayCardWidget.h"

namespace {
const QString kItemFormat = QStringLiteral("application/x-itemdata");
}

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

QString RecordPlayView::readDraggedDeviceId(const QByteArray &bytes) {
    QDataStream in(bytes);
    QString id;
    in >> id;
    if (in.status() != QDataStream::Ok || !in.atEnd()) return QString();
    return id;
}

void RecordPlayView::dragEnterEvent(QDragEnterEvent *event) {
    // Only drags started in this program: on X11 any other program may offer the same format.
    if (event->source() && event->mimeData()->hasFormat(kItemFormat))
        event->acceptProposedAction();
    else
        event->ignore();
}

QString RecordPlayView::droppedDeviceId(const QMimeData *data, bool fromThisProcess) {
    if (!fromThisProcess || !data || !data->hasFormat(kItemFormat)) return QString();
    const QString id = readDraggedDeviceId(data->data(kItemFormat));
    if (id.isEmpty() || !DeviceManager::instance()->getDeviceInfo(id)) return QString();
    return id;
}

void RecordPlayView::dropEvent(QDropEvent *event) {
    const QString id = droppedDeviceId(event->mimeData(), event->source() != nullptr);
    if (id.isEmpty()) {
        qWarning() << "refused a drop that names no known device of this program";
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit sendDropsPlay(id);
}
