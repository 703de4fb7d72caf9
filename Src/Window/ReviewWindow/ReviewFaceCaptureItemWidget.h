#pragma once

#include "Info/EventInfo.h"
#include "Widget/BaseListViewItemWidget.h"

class IconButton;
class IconLabel;
class QLabel;

// One captured face in the live page's face strip: the picture, the person's name, the time, the device and the
// face id, and a round detail button in the middle that shows only while the row is hovered and opens the event's
// detail dialog. Names and ids come from devices and the cloud, so every text label shows plain text.
class ReviewFaceCaptureItemWidget : public BaseListViewItemWidget {
    Q_OBJECT
public:
    explicit ReviewFaceCaptureItemWidget(const EventInfo &event, QWidget *parent = nullptr);

    const EventInfo &eventInfo() const { return m_event; }
    // The picture scaled to the picture box with rounded left corners.
    void setPicture(const QPixmap &pixmap);

    IconLabel *pictureLabel() const { return m_pictureLabel; }
    QLabel *nameLabel() const { return m_nameLabel; }
    QLabel *timeLabel() const { return m_timeLabel; }
    QLabel *deviceLabel() const { return m_deviceLabel; }
    QLabel *faceIdLabel() const { return m_faceIdLabel; }
    IconButton *detailButton() const { return m_detailBtn; }

    void updateStyle() override;

    static constexpr int kHeight = 86;

public slots:
    void onDetailBtnClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    EventInfo m_event;
    IconLabel *m_pictureLabel;
    QLabel *m_nameLabel;
    QLabel *m_timeLabel;
    QLabel *m_deviceLabel;
    QLabel *m_faceIdLabel;
    IconButton *m_detailBtn;
};
