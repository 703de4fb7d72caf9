#pragma once

#include <QString>
#include <QWidget>

class QMimeData;
class RecordPlayCardWidget;

// The video area of the record playback page: one pane, and the drop target for devices dragged from the playback
// tree beside it. GUI thread.
class RecordPlayView : public QWidget {
    Q_OBJECT
public:
    explicit RecordPlayView(QWidget *parent = nullptr);

    void setPlayDevice(const QString &deviceId);
    void setMaskState(int state);
    RecordPlayCardWidget *card() const { return m_card; }

    // The device a drop asks to play: a drag of this program in the playback tree's form (read by DeviceDragData's
    // checked reader) naming a device the device manager knows; empty when the drop is to be refused.
    static QString droppedDeviceId(const QMimeData *data, bool fromThisProcess);

signals:
    void sendClosePlay();
    void sendStartPlay();
    void sendDropsPlay(QString deviceId);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    RecordPlayCardWidget *m_card;
};
