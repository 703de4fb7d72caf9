#pragma once

#include "Info/EventInfo.h"
#include "Widget/BaseListViewItemWidget.h"

class BasicPushButton;
class IconLabel;
class PictureDownInfo;
class QLabel;

// One event in the notification popup: its picture, type, device and time, and the button that leads to the alarm
// page. The picture is asked for a second after the row is filled, so a burst of events is no burst of downloads.
class NoticeEventItemWidget : public BaseListViewItemWidget {
    Q_OBJECT
public:
    static const int kPictureDelayMs = 1000;

    explicit NoticeEventItemWidget(QWidget *parent = nullptr);
    ~NoticeEventItemWidget() override;

    void setEventInfo(const EventInfo &info);
    const EventInfo &eventInfo() const { return m_info; }
    IconLabel *pictureLabel() const { return m_pictureLabel; }
    QLabel *typeLabel() const { return m_typeLabel; }
    QLabel *deviceLabel() const { return m_deviceLabel; }
    QLabel *timeLabel() const { return m_timeLabel; }
    BasicPushButton *viewButton() const { return m_viewBtn; }

signals:
    void sendShowAlarm();

public slots:
    void onDownFailed(QString fileId);
    void onDownFinished(QString fileId);

private:
    EventInfo m_info;
    PictureDownInfo *m_pictureDown = nullptr;
    IconLabel *m_pictureLabel = nullptr;
    QLabel *m_typeLabel = nullptr;
    QLabel *m_deviceLabel = nullptr;
    QLabel *m_timeLabel = nullptr;
    BasicPushButton *m_viewBtn = nullptr;
};
