#pragma once

#include <QDate>
#include <QFrame>
#include <QString>

class BaseListWidget;
class CalenderWidget;
class DeviceTreeWidget;
class IconButton;
class IconLabel;
class QLabel;
class QTimer;
class SearchLineEdit;

// The left column of the record playback page: a search field, the playback tree, a result list for searches and
// the month calendar marked with the chosen device's record and event days. It reports which device the user wants
// to play and which day is selected, and slides in and out at the page's sidebar button. GUI thread.
class RecordSidebarView : public QFrame {
    Q_OBJECT
public:
    explicit RecordSidebarView(QWidget *parent = nullptr);

    void setDeviceId(const QString &deviceId);
    QString deviceId() const { return m_deviceId; }
    QDate getSelectDate() const;
    void setSelectDate(const QDate &date);
    void initData();
    void showSidebar();
    void hideSidebar();

    SearchLineEdit *searchEdit() const { return m_searchEdit; }
    IconButton *layoutButton() const { return m_layoutButton; }
    QLabel *countLabel() const { return m_countLabel; }
    QFrame *expandBar() const { return m_expandBar; }
    IconButton *expandButton() const { return m_expandButton; }
    DeviceTreeWidget *tree() const { return m_tree; }
    BaseListWidget *resultList() const { return m_resultList; }
    CalenderWidget *calendar() const { return m_calendar; }
    QTimer *slideTimer() const { return m_slideTimer; }
    int slideStep() const { return m_slideStep; }

    static constexpr int kWidth = 300;

signals:
    void sendDeviceClickPlay(QString deviceId);
    void sendCurrentDateChange(QDate date);

public slots:
    void onTimeout();
    void onCardBtnClicked(bool checked);
    void onSearchAccept(const QString &text);
    void onCalenderHideBtnClicked();
    void onExpandBtnClicked();
    void onDeviceStateChange(QString deviceId, bool isPlay);
    void onRecordCalenderUpdate(QString deviceId);
    void onDeviceNumChange();

private:
    void updateCompleter();
    void updateCalenderMarks();
    // Flies a picture of the calendar between its full rectangle and its bottom edge.
    void animateCalendar(bool collapse);

    QString m_deviceId;
    SearchLineEdit *m_searchEdit;
    IconButton *m_layoutButton;
    IconLabel *m_tipIcon;
    QLabel *m_countLabel;
    IconButton *m_expandButton;
    QFrame *m_expandBar;
    DeviceTreeWidget *m_tree;
    BaseListWidget *m_resultList;
    CalenderWidget *m_calendar;
    QTimer *m_slideTimer;
    int m_slideStep = 0;
};
