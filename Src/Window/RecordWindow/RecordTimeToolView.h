#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include "Info/RecordVideoInfo.h"

class IconButton;
class MenuButton;
class MenuWidget;
class RecordTimeAxisWidget;

// The row under the video of the playback pages: the time axis with its page arrows and the time-span menu. It
// knows the device, day and event filter the page shows, reads that day's record and event segments from the record
// data manager and hands them to the axis, and passes the axis's seek and day-change signals on. The memory-card
// time view feeds the axis its own segments through setVideoSliceList instead. GUI thread.
class RecordTimeToolView : public QWidget {
    Q_OBJECT
public:
    explicit RecordTimeToolView(QWidget *parent = nullptr);

    void setDeviceId(const QString &deviceId);
    QString deviceId() const { return m_deviceId; }
    void setEventType(int eventType);
    int eventType() const { return m_eventType; }
    void setCurrentShowData(const QDate &date);
    QDate showDate() const { return m_showDate; }
    void setCurrentTime(const QDateTime &time);
    QDateTime getCurrentTime() const;
    QDateTime getNextEventTime() const;
    bool isInEventVideo() const;
    void setVideoSliceList(const QList<RecordVideoInfo> &records, const QList<RecordVideoInfo> &events);
    void stepCurrentTime(int seconds);

    RecordTimeAxisWidget *axis() const { return m_axis; }
    IconButton *previousPageButton() const { return m_previousButton; }
    IconButton *nextPageButton() const { return m_nextButton; }
    MenuButton *timeSpanButton() const { return m_spanButton; }

signals:
    void sendSeekPlayTime(QDateTime time);
    void sendPlayDateChange(QDate date);

public slots:
    void onTimeTypeChange(int type);
    void onCurPageIndexChange(int index);
    void onRecordVideoUpdate(QString deviceId, QDate date);
    void onEventVideoUpdate(QString deviceId, QDate date);

private:
    void refresh();

    QString m_deviceId;
    QDate m_showDate;
    int m_eventType = -1;
    RecordTimeAxisWidget *m_axis;
    IconButton *m_previousButton;
    IconButton *m_nextButton;
    MenuButton *m_spanButton;
    MenuWidget *m_spanMenu;
};
