#pragma once

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "Window/ReviewWindow/ReviewPlayView.h"

class IconButton;
class MenuWidget;
class QAction;
class QButtonGroup;
class ReviewPlayCardWidget;
class VideoTourSiteButton;

// The bottom bar of the live page: thirteen tools for the selected pane or the whole wall, and the video-tour
// button. It acts on nothing itself: grouped tools announce their pane tool id, the split and night-vision menus
// the chosen value; the selected pane binds itself to the bar and pushes its state back through the setters.
class ReviewToolBarsView : public QWidget {
    Q_OBJECT
public:
    // The pane tool ids of the grouped buttons (the split button has none).
    enum ToolId {
        PlayTool = 3,
        SoundTool = 4,
        ReplayTool = 5,
        ZoomTool = 6,
        StreamTool = 7,
        PtzTool = 8,
        TalkTool = 9,
        LightTool = 10,
        FlipTool = 11,
        RecordTool = 12,
        ScreenshotTool = 13,
        FullScreenTool = 14
    };

    explicit ReviewToolBarsView(QWidget *parent = nullptr);

    void setPlayState(bool playing);
    void setVoiceState(bool soundOn);
    void setStreamState(bool mainStream);
    void setTalkState(bool talking);
    // The wall's split as it now stands: the split icon shows it and the setting keeps it.
    void setSplitScreenMode(int mode);
    // Enables the tools for the selected pane (null: none).
    void updateToolState(ReviewPlayCardWidget *card);

    int splitScreenMode() const { return m_splitMode; }
    // The grouped button of a tool id; null for the split button's place and unknown ids.
    IconButton *toolButton(int id) const { return m_tools.value(id); }
    IconButton *splitButton() const { return m_splitButton; }
    VideoTourSiteButton *videoTourButton() const { return m_tourButton; }
    // The buttons left to right as laid out.
    QList<IconButton *> buttons() const { return m_order; }
    MenuWidget *splitMenu() const { return m_splitMenu; }
    MenuWidget *lightMenu() const;
    QString lightMenuDeviceId() const { return m_lightDeviceId; }
    QString splitIconName() const { return m_splitIconName; }

signals:
    void sendSplitScreenMode(SplitScreenMode mode);
    void sendBtnClicked(int btnId);
    void sendLightMode(int mode);

public slots:
    void onSplitMenuClicked(QAction *action);
    void onSiteVideoTourBtnClicked();
    void onTalkBtnClicked();
    void onLightModeMenuClicked(QAction *action);

private:
    IconButton *addTool(const QString &icon, const QString &checkedIcon, const QString &toolTip, int id);
    void setSplitIcon(const QString &name);
    // A new night-vision menu for the device on the light button; the one before is dropped.
    void rebuildLightMenu(const QString &deviceId);

    QList<IconButton *> m_order;
    QMap<int, IconButton *> m_tools;
    IconButton *m_splitButton = nullptr;
    QButtonGroup *m_group;
    VideoTourSiteButton *m_tourButton;
    MenuWidget *m_splitMenu = nullptr;
    QPointer<MenuWidget> m_lightMenu;
    QString m_lightDeviceId;
    QString m_splitIconName;
    int m_splitMode = 0;
};
