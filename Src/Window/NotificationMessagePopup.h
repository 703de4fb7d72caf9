/*
 * Declares the popup's sizes and timings, its entry points and the state its two animations share.
 * addDeviceEvent turns a device record into an EventInfo and passes it to addEventInfo;
 * moveToPosition sets where the card comes to rest. The plain getters expose widgets, timers and
 * targets without changing anything.
 */
#pragma once

#include <QFrame>
#include <QList>
#include <QPoint>
#include <QSize>

#include <WEventRecords.h>

#include "Info/EventInfo.h"

class BaseListWidget;
class BasicLabel;
class IconButton;
class NoticeEventItemWidget;
class QGraphicsOpacityEffect;
class QTimer;

// The card that slides in at the top right of the main window when devices report alarm events: the newest event,
// a badge with the number of unread ones and, expanded, the list of all of them, loaded twenty rows at a time.
// Any event's view button or the close button empties it.
class NotificationMessagePopup : public QFrame {
    Q_OBJECT
public:
    static const int kWidth = 418;
    static const int kCollapsedHeight = 150;
    // Height allowed for each loaded row when the expanded height is worked out.
    static const int kRowHeight = 110;
    static const int kBatchSize = 20;
    // Time between two steps of the slide, not its length; a longer way takes more steps.
    static const int kSlideIntervalMs = 80;
    static const int kResizeIntervalMs = 50;
    static const int kSlideTop = 100;

    explicit NotificationMessagePopup(QWidget *parent = nullptr);

    void addDeviceEvent(const QString &deviceId, const win::DeviceEventInfo &event);
    void addEventInfo(const EventInfo &info);
    bool hasMessages() const { return !m_messages.isEmpty(); }
    void moveToPosition(const QPoint &target);
    // Drops the messages and hides the popup without emitting sendShowAlarmEvent.
    void clearMessages();

    int messageCount() const { return m_messages.size(); }
    int loadedRows() const { return m_loadedRows; }
    // The size being animated toward; size() can differ from it while the resize timer runs.
    QSize targetSize() const { return m_targetSize; }
    QPoint targetPosition() const { return m_targetPos; }
    double opacity() const;
    QTimer *slideTimer() const { return m_slideTimer; }
    QTimer *resizeTimer() const { return m_resizeTimer; }
    BasicLabel *badge() const { return m_badge; }
    IconButton *expandButton() const { return m_expandBtn; }
    IconButton *closeButton() const { return m_closeBtn; }
    BaseListWidget *listWidget() const { return m_listWidget; }
    NoticeEventItemWidget *singleItem() const { return m_singleItem; }

signals:
    void sendShowAlarmEvent();

public slots:
    void onExpandBtnClicked(bool checked);
    void onListWidgetScroll(int value);
    void onShowAlarmEvent();
    void onOpacityTimeout();
    void onResizeTimeout();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void loadMoreItems();
    void updateBadge(int count);
    void resizeTo(const QSize &size);
    NoticeEventItemWidget *makeItem(const EventInfo &info);
    void clearList();
    // Two rows give 290. The fixed 70 covers the 40 px title bar and the 12 px bottom margin, with
    // 18 px to spare.
    int expandedHeight() const { return m_loadedRows * kRowHeight + 70; }

    QList<EventInfo> m_messages;  // newest first
    // How many messages, counted from the newest, have a row in the list; 0 while collapsed. It is
    // also the index where the next batch starts.
    int m_loadedRows = 0;
    QPoint m_targetPos;
    // Empty until the first resizeTo(); the resize timer stops at once on an empty target.
    QSize m_targetSize;
    QTimer *m_slideTimer = nullptr;
    QTimer *m_resizeTimer = nullptr;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    QFrame *m_mainFrame = nullptr;
    QFrame *m_titleBar = nullptr;
    BasicLabel *m_badge = nullptr;
    IconButton *m_closeBtn = nullptr;
    IconButton *m_expandBtn = nullptr;
    BaseListWidget *m_listWidget = nullptr;
    NoticeEventItemWidget *m_singleItem = nullptr;
};
