#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

class IconButton;
class MenuButton;
class MenuWidget;
class QAction;
class QButtonGroup;

// The bar under the playback page's time row: the legend of the two segment colours and the event-type filter on
// the left, the eight tools in the middle. It only reports what the user pressed; the page decides and calls back
// with the player's state, the sound state and whether the tools are usable. GUI thread.
class RecordToolBarsView : public QFrame {
    Q_OBJECT
public:
    // Ids the tools report through sendBtnClicked.
    enum ToolId { Play = 3, Sound = 4, FullScreen = 14, StepBack = 15, GoAhead = 16, Speed = 17, Download = 18, Policy = 20 };

    explicit RecordToolBarsView(QWidget *parent = nullptr);

    void setPlayState(int state);
    void setSoundState(bool open);
    void setSpeedIcon(double speed);
    void setToolsEnabled(bool enabled);
    void setEventTypeMenu(const QString &deviceId);
    // Back to "nothing plays": play and sound off, the speed icon of the current player's user speed, tools
    // disabled and no event-type menu.
    void reset();

    IconButton *button(int id) const;
    MenuButton *eventTypeButton() const { return m_eventTypeButton; }
    MenuWidget *speedMenu() const { return m_speedMenu; }
    MenuWidget *downloadMenu() const { return m_downloadMenu; }
    QString speedIconName() const { return m_speedIconName; }

signals:
    void sendBtnClicked(int btnId);
    void sendSpeedChange(double speed);
    void sendPlayEventTypeChange(int eventId);
    void sendDownloadGeneralVideo();
    void sendDownloadEventVideo();
    void sendShowDownDetails();

public slots:
    void onSpeedMenuClicked(QAction *action);
    void onDownloadMenuClicked(QAction *action);
    void onDownloadStart(int dId);
    void onRemoveTask(int dId);
    // Not connected: a finished task leaves the list through its removal, which already updates the badge.
    void onDownloadFinished(int dId, QString downInfo);

private:
    void updateBadge();

    MenuButton *m_eventTypeButton;
    IconButton *m_playButton;
    IconButton *m_soundButton;
    IconButton *m_stepBackButton;
    IconButton *m_goAheadButton;
    IconButton *m_speedButton;
    IconButton *m_downloadButton;
    IconButton *m_policyButton;
    IconButton *m_fullScreenButton;
    QButtonGroup *m_group;
    MenuWidget *m_speedMenu;
    MenuWidget *m_downloadMenu;
    // The event-type menu, made for the chosen device and dropped at every reset.
    QPointer<MenuWidget> m_eventTypeMenu;
    QString m_speedIconName;
};
