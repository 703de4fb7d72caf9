#pragma once

#include <QPixmap>
#include <QString>

#include "Widget/BaseListViewItemWidget.h"

struct EventInfo;
class IconButton;
class PictureDownInfo;
class QLabel;

// One row of the alarm event table: check box, the event's picture, face id, device id and name, type, time, and
// the detail and delete buttons. The row downloads its own picture on the next turn of the event loop; destroying
// the row first cancels the download and drops the pending request.
class AlarmDeviceEventItemWidget : public BaseListViewItemWidget {
    Q_OBJECT
public:
    explicit AlarmDeviceEventItemWidget(QWidget *parent = nullptr);
    ~AlarmDeviceEventItemWidget() override;

    void setEventInfo(EventInfo *info);
    void updatePicture();
    QString eventId() const { return m_eventId; }
    bool isChecked() const;
    void setChecked(bool checked);
    QPixmap picture() const { return m_picture; }
    IconButton *pictureButton() const { return m_pictureBtn; }
    QLabel *cell(int column) const;  // 0 face id, 1 device id, 2 name, 3 event type, 4 time
    void onDoubleClicked() override;

signals:
    void sendChecked(QString eventId, bool checked);
    void sendDelete(QString eventId);

public slots:
    void onChecked(bool checked);
    void onDetailBtnClicked();
    void onDeleteBtnClicked();
    void onIconBtnClicked();
    void onDownFailed(QString fileId);
    void onDownFinished(QString fileId);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_eventId;
    QPixmap m_picture;
    PictureDownInfo *m_pictureDown = nullptr;
    IconButton *m_checkBtn = nullptr;
    IconButton *m_pictureBtn = nullptr;
    QLabel *m_cells[5] = {};
};
