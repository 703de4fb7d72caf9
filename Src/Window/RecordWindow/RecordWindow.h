#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

#include "Info/EventInfo.h"
#include "Player/VideoPlayer.h"
#include "Widget/BaseContentWindow.h"

class IconButton;
class QTimer;
class RecordPlayView;
class RecordSidebarView;
class RecordTimeToolView;
class RecordToolBarsView;

// Page 1 of the main window: plays one device's recordings of the day chosen in the sidebar, from the cloud or the
// device's memory card, with the time row as clock and seek bar and the toolbar for the player's tools. All playback
// goes through the playback player registry and the record data manager's caches; the page decides what to play
// when and keeps the toolbar and the axis in step with the player. GUI thread.
class RecordWindow : public BaseContentWindow {
    Q_OBJECT
public:
    // The modal dialogs the page runs for downloads and the playback policy. Each runs its dialog over the page (the
    // parent given), returns whether the user confirmed, and fills the outputs only then. Unset, the tool does
    // nothing. The main window sets them with the dialogs.
    struct Dialogs {
        std::function<bool(QWidget *parent, const QString &deviceId, const QDate &day, QDateTime *start,
                           QDateTime *end, QString *filePath)>
            generalDownload;
        std::function<bool(QWidget *parent, const QString &deviceId, const QDate &day, QList<EventInfo> *events,
                           QString *filePath)>
            eventDownload;
        std::function<void(QWidget *parent)> downloadDetails;
        // In: the speeds and the skip flag in force; out: the chosen ones.
        std::function<bool(QWidget *parent, double *generalSpeed, double *eventSpeed, bool *skipRegular)>
            playbackStrategy;
    };

    explicit RecordWindow(QWidget *parent = nullptr);

    void setDialogs(const Dialogs &dialogs) { m_dialogs = dialogs; }
    // The program's own download, download-details and playback-strategy dialogs, shown modal; the page starts
    // with these, tests replace them.
    static Dialogs standardDialogs();
    // Stops what plays, selects the day in the calendar and plays the device.
    Q_INVOKABLE void playRecordVideo(QString deviceId, QDate date);

    QString currentDeviceId() const { return m_currentDeviceId; }
    bool isSkipRegular() const { return m_skipRegular; }
    static int failureCount() { return s_failureCount; }
    RecordPlayView *playView() const { return m_playView; }
    RecordSidebarView *sidebar() const { return m_sidebar; }
    RecordToolBarsView *toolBars() const { return m_toolBars; }
    RecordTimeToolView *timeToolView() const { return m_timeToolView; }
    IconButton *sidebarButton() const { return m_sidebarButton; }
    QTimer *startTimer() const { return m_startTimer; }

    // How long after a device is chosen its day starts playing, when its segments are cached by then.
    static constexpr int kStartDelay_ms = 1000;

public slots:
    void onRemovedDevice(QString deviceId);
    void onSidebarBtnClicked(bool checked);
    void onClosePlay();
    void onViewStartPlay();
    void onTimeStampChange(QString deviceId, long timeStamp);
    void onPlayStateChange(QString deviceId, win::PlayStatus playState);
    void onDeviceClickPlay(QString deviceId);
    void onDropsPlay(QString deviceId);
    void onSeekPlayTime(QDateTime time);
    void onPlayDateChange(QDate date);
    void onCurrentDateChange(QDate date);
    void onBtnClicked(int btnId);
    void onPlayEventTypeChange(int eventId);
    void onDownloadGeneralVideo();
    void onDownloadEventVideo();
    void onShowDownDetails();
    void onPlaySpeedChange(double speed);

    void onShowPage() override;
    void onHidePage() override;

private:
    void onStartTimeout();
    void onPolicyClicked();
    void showPlayerState();
    VideoPlayer *currentPlayer() const;

    RecordPlayView *m_playView;
    RecordSidebarView *m_sidebar;
    RecordToolBarsView *m_toolBars;
    RecordTimeToolView *m_timeToolView;
    IconButton *m_sidebarButton = nullptr;
    QString m_currentDeviceId;
    bool m_skipRegular = false;
    QTimer *m_startTimer;
    Dialogs m_dialogs;
    // Consecutive start or seek failures, shared by every page: each retry skips further ahead.
    static int s_failureCount;
};
