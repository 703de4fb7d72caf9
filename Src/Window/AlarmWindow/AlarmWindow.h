#pragma once

#include <QDate>
#include <QStringList>

#include "Widget/BaseContentWindow.h"

class AlarmDeviceEventListWidget;
class AlarmSidebarView;
class DateSelectEdit;
class IconButton;
class LineEditFrame;
class QComboBox;
class QLayout;
class QTimer;

// The alarm messages page: the devices to show on the left, a filter bar (face id, event type, day) and the paged
// event table on the right. Entering the page asks the alarm event manager for today's events of every device and
// polls it until the answers stop coming; deleting asks first, takes the rows out at once and puts them back when
// the platform refuses.
class AlarmWindow : public BaseContentWindow {
    Q_OBJECT
public:
    // Width from which the three buttons stand in the filter row.
    static const int kWideLayoutWidth = 1560;
    static const int kMaxRetries = 4;

    explicit AlarmWindow(QWidget *parent = nullptr);

    void updateData(const QDate &date);
    void resetFilter();
    void updateFilterLayout();

    QDate currentDate() const { return m_currentDate; }
    int retryCount() const { return m_retryCount; }
    bool isNarrowLayout() const { return m_narrowLayout; }
    QTimer *refreshTimer() const { return m_refreshTimer; }
    AlarmSidebarView *sidebar() const { return m_sidebar; }
    AlarmDeviceEventListWidget *eventList() const { return m_eventList; }
    LineEditFrame *faceIdEdit() const { return m_faceIdEdit; }
    QComboBox *eventTypeCombo() const { return m_typeCombo; }
    DateSelectEdit *dateEdit() const { return m_dateEdit; }
    QWidget *buttonGroup() const { return m_buttonGroup; }
    IconButton *searchButton() const { return m_searchBtn; }
    IconButton *resetButton() const { return m_resetBtn; }
    IconButton *deleteButton() const { return m_deleteBtn; }

public slots:
    void onShowPage() override;
    void onHidePage() override;
    void onDataUpdateUpdateTimeout();
    void onResetSearchBtnClicked();
    void onSearchBtnClicked();
    void onDeleteBtnClicked();
    void onEventDeletes(QStringList eventIdList);
    void onDeviceCheckedChange();
    void onDeleteEventFinished(QString deviceId, QDate date);
    void onDeleteEventFailed(QString deviceId, QDate date);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QDate m_currentDate;
    int m_retryCount = 0;
    bool m_narrowLayout = false;
    QTimer *m_refreshTimer = nullptr;
    AlarmSidebarView *m_sidebar = nullptr;
    AlarmDeviceEventListWidget *m_eventList = nullptr;
    LineEditFrame *m_faceIdEdit = nullptr;
    QComboBox *m_typeCombo = nullptr;
    DateSelectEdit *m_dateEdit = nullptr;
    QWidget *m_buttonGroup = nullptr;
    QWidget *m_placeholder = nullptr;
    QLayout *m_filterLayout = nullptr;
    IconButton *m_searchBtn = nullptr;
    IconButton *m_resetBtn = nullptr;
    IconButton *m_deleteBtn = nullptr;
};
