#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QRect>
#include <QStringList>
#include <QVector>
#include <QString>
#include <QTime>
#include <QWidget>

#include "Info/RecordVideoInfo.h"

// The ruler of the playback pages: one page of one day (30 minutes to 24 hours wide) with the day's recordings and
// events as coloured bars, the play position as a labelled line and the time under the mouse as a paler one. A
// press on the ruler and its release choose a play time. It never asks for data: its owner hands it the day, the
// play time and the segment lists. GUI thread.
class RecordTimeAxisWidget : public QWidget {
    Q_OBJECT
public:
    explicit RecordTimeAxisWidget(QWidget *parent = nullptr);

    void setCurrentShowData(const QDate &date);
    void setCurrentTime(const QDateTime &time);
    QDateTime getCurrentTime() const { return m_playTime; }
    // Moves the play position by seconds (back when negative) and seeks there, following it into another day.
    void stepCurrentTime(int seconds);
    // The zoom: 1440, 720, 360, 120, 60 or 30 minutes a page; other values change nothing.
    void setTimeType(int minutes);
    void setVideoSliceList(const QList<RecordVideoInfo> &records, const QList<RecordVideoInfo> &events);

    bool hasPreviousPage() const;
    bool hasNextPage() const;
    // The play time when it lies inside an event, else one second after the start of the next event; null: none.
    QDateTime getNextEventTime() const;
    // Whether the play time lies in an event or up to 7 s before one.
    bool isInEventVideo() const;

    // What the page shows, and the mapping between x and the time of day on it.
    QDate showDate() const { return m_showDate; }
    QTime pageStart() const { return m_pageStart; }
    int minutesPerPage() const { return m_minutesPerPage; }
    int pageIndex() const { return pageIndexOf(m_pageStart); }
    int pageCount() const { return 1440 / m_minutesPerPage; }
    int cursorX() const { return m_cursorX; }
    int axisLength() const;
    int xOfTime(const QTime &time) const;
    QTime timeAtX(int x) const;
    QString textAtX(int x) const;
    // The ruler's labels, first to last, as the page shows them.
    QStringList labelTexts() const;
    const QList<RecordVideoInfo> &recordSegments() const { return m_recordSegments; }
    const QList<RecordVideoInfo> &eventSegments() const { return m_eventSegments; }

signals:
    void sendSeekPlayTime(QDateTime time);
    void sendPlayDateChange(QDate date);
    // The shown page changed (page arrows, zoom, day or a play time that carried the view along).
    void sendCurPageIndexChange(int index);

public slots:
    void previousPage();
    void nextPage();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int pageIndexOf(const QTime &time) const;
    int playPageIndex() const;
    int firstEventAfter(qint64 play) const;
    void moveToPage(int index);
    void setPageStart(const QTime &start);
    int divisionWidth() const;
    // The play position at its new time: cursor text and x, and the view carried along when asked.
    void placePlayTime(const QDateTime &time);
    void paintRuler(QPainter &p) const;
    QVector<QPair<QRect, QString>> labels() const;
    void paintLabels(QPainter &p) const;
    void paintSegments(QPainter &p, const QList<RecordVideoInfo> &list) const;
    void paintLines(QPainter &p);
    void paintTimeBox(QPainter &p, int x, const QString &text, const QColor &fill, const QColor &textColour,
                      const QColor &lineColour) const;

    int m_minutesPerPage = 1440;
    int m_divisionsPerLabel = 1;
    int m_secondsPerLabel = 3600;
    int m_secondsPerPage = 86400;
    QString m_labelFormat = QStringLiteral("h");
    int m_leftMargin = 10;
    int m_baseline = 40;
    QTime m_pageStart = QTime(0, 0);
    bool m_dragging = false;
    bool m_hovering = false;
    int m_hoverX = -1;
    int m_cursorX = -1;
    QString m_cursorText = QStringLiteral("00:00:00");
    QDate m_showDate;
    QDateTime m_playTime;
    QList<RecordVideoInfo> m_allSegments;
    QList<RecordVideoInfo> m_recordSegments;
    QList<RecordVideoInfo> m_eventSegments;
    // The event segments' starts and the latest end up to each one, in ms since the epoch, for look-ups in
    // logarithmic time at every time stamp; empty when the list is not sorted by start (then the walk is used).
    QVector<qint64> m_eventStarts;
    QVector<qint64> m_eventEndsSoFar;
    int m_subDivisionWidth = 10;
    int m_smallTick = 6;
    int m_divisionTick = 9;
    int m_labelTick = 13;
    int m_edgeTick = 19;
    int m_barHeight = 12;
    int m_divisionWidth = 0;
    int m_axisLength = 0;
};
