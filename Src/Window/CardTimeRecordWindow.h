#pragma once

#include <QDate>
#include <QDateTime>

#include <WMediaTypes.h>
#include <WPlayer.h>

#include "Window/CardRecordViewBase.h"

class DateSelectEdit;
class RecordTimeToolView;
class RecordVideoManager;

// View 0 of the memory-card page: the folder of a memory card (or a copy of it) played by time on the record time
// axis, one day at a time, the calendar marking the days with recordings. The folder is kept across leaving and
// entering the page.
class CardTimeRecordWindow : public CardRecordViewBase {
    Q_OBJECT
public:
    explicit CardTimeRecordWindow(QWidget *parent = nullptr);
    ~CardTimeRecordWindow() override;

    QString cardPath() const { return m_cardPath; }
    DateSelectEdit *dateEdit() const { return m_dateEdit; }
    RecordTimeToolView *timeToolView() const { return m_timeTool; }
    RecordVideoManager *cardWorker() const { return m_worker; }

public slots:
    void onShowPage() override;
    void onHidePage() override;
    void updatePage() override;
    void onToolBtnClicked(int btnId) override;
    void onCurDateChange(QDate date);
    void onSeekPlayTime(QDateTime time);
    void onRecordCalenderUpdate(win::PlayStreamType playType, QString deviceId);
    void onRecordVideoUpdate(win::PlayStreamType playType, QString deviceId, QDate date);
    void onPlayStateChange(win::PlayStatus playState);
    void onTimeStamp(long timeStamp);

private:
    bool checkCardPath();
    void updateCalender();
    void showSlices();
    void openCardPath(const QString &path);

    DateSelectEdit *m_dateEdit = nullptr;
    RecordTimeToolView *m_timeTool = nullptr;
    RecordVideoManager *m_worker = nullptr;
    QString m_cardPath;
};
