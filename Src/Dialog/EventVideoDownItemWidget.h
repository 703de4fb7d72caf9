#pragma once

#include <QPushButton>

#include "Info/EventInfo.h"

class IconLabel;
class PictureDownInfo;
class QLabel;

// One event tile of the event download grid: its picture, start time and clip length, and a badge with its place
// in the picking order. A tile without a recording to download is disabled. The picture is fetched only while the
// tile is shown: hiding it cancels a fetch still running.
class EventVideoDownItemWidget : public QPushButton {
    Q_OBJECT
public:
    explicit EventVideoDownItemWidget(const EventInfo &event, QWidget *parent = nullptr);

    const EventInfo &eventInfo() const { return m_event; }
    int lengthSeconds() const { return m_length_s; }
    // 0 clears the badge to the white circle; 1 and up show the number on the blue one.
    void setOrder(int order);
    QLabel *badge() const { return m_badge; }
    QLabel *lengthLabel() const { return m_lengthLabel; }
    bool hasPicture() const { return m_hasPicture; }
    PictureDownInfo *pictureTask() const { return m_pictureTask; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void onPictureFinished();

    EventInfo m_event;
    int m_length_s = 0;
    bool m_hasPicture = false;
    IconLabel *m_pictureLabel = nullptr;
    QLabel *m_timeLabel = nullptr;
    QLabel *m_lengthLabel = nullptr;
    QLabel *m_badge = nullptr;
    PictureDownInfo *m_pictureTask = nullptr;
};
