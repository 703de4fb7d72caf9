#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

struct EventInfo;
class AlarmDeviceEventItemWidget;
class BaseListWidget;
class IconButton;
class QComboBox;
class QLabel;
class SpinLineEdit;

// The alarm page's paged event table: the events handed in, newest first, filtered by type and face id, one page
// of rows at a time with a pager under them. The events belong to the alarm event manager; the table holds
// pointers, so the page empties it before the manager drops or reloads its events.
class AlarmDeviceEventListWidget : public QWidget {
    Q_OBJECT
public:
    explicit AlarmDeviceEventListWidget(QWidget *parent = nullptr);

    void setEventList(const QList<EventInfo *> &list);
    void clearEventList();
    void setEventType(int type) { m_eventType = type; }
    void setFaceId(const QString &faceId) { m_faceId = faceId; }
    void filterEvents();
    QStringList getCheckedEventIds() const;
    void removeEvents(const QStringList &ids);

    int currentPage() const { return m_currentPage; }
    int pageSize() const { return m_pageSize; }
    int shownCount() const { return m_shownList.size(); }
    QList<AlarmDeviceEventItemWidget *> rows() const;
    BaseListWidget *listWidget() const { return m_listWidget; }
    QLabel *totalLabel() const { return m_totalLabel; }
    QLabel *pageLabel() const { return m_pageLabel; }
    IconButton *prevButton() const { return m_prevBtn; }
    IconButton *nextButton() const { return m_nextBtn; }
    IconButton *selectAllButton() const { return m_selectAllBtn; }
    QComboBox *pageSizeCombo() const { return m_pageSizeCombo; }
    SpinLineEdit *pageEdit() const { return m_pageEdit; }

signals:
    void sendItemDeletes(QStringList eventIdList);

public slots:
    void onGroupComboBoxClicked(int index);
    void onPrePageBtnClicked();
    void onNextPageBtnClicked();
    void onPageEditAccept(QString text);
    void onAllSelectBtnClicked(bool checked);
    void onItemChecked(QString eventId, bool checked);
    void onItemDelete(QString eventId);
    void onDownFinished(QString fileId);

private:
    void showPage(int page, bool force = false);
    void removeEvent(const QString &id);
    void removeRows();
    void showTotal();

    QList<EventInfo *> m_fullList;
    QList<EventInfo *> m_shownList;
    int m_eventType = -1;
    QString m_faceId;
    int m_pageSize = 10;
    int m_currentPage = -1;
    // Bumped by every new list, so a sort queued for an older list does nothing.
    quint64 m_listGeneration = 0;

    IconButton *m_selectAllBtn = nullptr;
    BaseListWidget *m_listWidget = nullptr;
    QLabel *m_totalLabel = nullptr;
    QComboBox *m_pageSizeCombo = nullptr;
    IconButton *m_prevBtn = nullptr;
    QLabel *m_pageLabel = nullptr;
    IconButton *m_nextBtn = nullptr;
    SpinLineEdit *m_pageEdit = nullptr;
};
