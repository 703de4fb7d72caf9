#pragma once

#include <QDate>
#include <QList>

#include "Dialog/BaseDialog.h"
#include "Info/EventInfo.h"

class EventVideoDownItemWidget;
class LineEditFrame;
class QAbstractButton;
class QButtonGroup;
class QGridLayout;
class QScrollArea;

// The day's alarm events of one device as a grid of picture tiles, 20 more each time the list is scrolled to its
// bottom; up to 99 of them are picked, numbered in the order picked. The chosen folder is stored as the download
// folder. Read through the getters when exec() returns 1.
class EventVideoDownloadDialog : public BaseDialog {
    Q_OBJECT
public:
    static constexpr int kMostTiles = 99;
    static constexpr int kPageSize = 20;
    static constexpr int kColumns = 5;

    EventVideoDownloadDialog(const QString &deviceId, const QDate &day, QWidget *parent = nullptr);

    QList<EventInfo> getSelectedEventList() const;
    QString getFilePath() const;

    // Appends the next page of cached events.
    void loadData();
    QList<EventVideoDownItemWidget *> tiles() const;
    QGridLayout *grid() const { return m_grid; }
    QScrollArea *scrollArea() const { return m_scrollArea; }

public slots:
    void onFilePathBtnClicked();
    void onItemClicked(QAbstractButton *button, bool checked);
    void onScrollValueChange(int value);

private:
    QString m_deviceId;
    QDate m_day;
    QButtonGroup *m_tileGroup = nullptr;
    QGridLayout *m_grid = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    LineEditFrame *m_pathEdit = nullptr;
    QList<EventVideoDownItemWidget *> m_picked;
};
