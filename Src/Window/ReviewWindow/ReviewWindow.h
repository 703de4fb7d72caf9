#pragma once

#include <QPointer>

#include "Widget/BaseContentWindow.h"
#include "Window/ReviewWindow/ReviewPlayView.h"

class IconButton;
class ReviewPlayCardWidget;
class ReviewSidebarView;
class ReviewToolBarsView;

// The live page, the main window's first tab: the sliding sidebar (device list, face capture or the PTZ panel),
// the live wall and its bottom bar. It follows the selected pane, attaching the bottom bar and the PTZ panel to it,
// and carries out the page-level tools: the wall or a pane full screen, the PTZ panel, the split, the infrared light.
class ReviewWindow : public BaseContentWindow {
    Q_OBJECT
public:
    explicit ReviewWindow(QWidget *parent = nullptr);
    ~ReviewWindow() override;

    ReviewSidebarView *sidebar() const { return m_sidebar; }
    IconButton *sidebarButton() const { return m_sidebarButton; }
    ReviewPlayView *playView() const { return m_playView; }
    ReviewToolBarsView *toolBars() const { return m_toolBars; }
    ReviewPlayCardWidget *currentCard() const;

public slots:
    void onSidebarBtnClicked(bool checked);
    void onSplitModeChange(SplitScreenMode mode);
    void onSelectCardChange(ReviewPlayCardWidget *card);
    void onSetSplitMode(SplitScreenMode mode);
    void onSetSidebarVisible(bool visible);
    void onBottomBtnClicked(int btnId);
    void onLightMode(int lightMode);

private:
    ReviewSidebarView *m_sidebar;
    IconButton *m_sidebarButton = nullptr;
    ReviewPlayView *m_playView;
    ReviewToolBarsView *m_toolBars;
    // Guarded: a pane may go with a split change before the wall names its successor.
    QPointer<ReviewPlayCardWidget> m_currentCard;
};
