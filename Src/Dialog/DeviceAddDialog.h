#pragma once

#include "Dialog/BaseDialog.h"

class PushTabBar;
class QStackedWidget;

// The frame of the three device-adding pages: a tab bar over a page stack (local-network search, licence codes,
// the phone app). It adds nothing itself and has no bottom bar; the pages report through SdkManager and live as
// long as the dialog, so each keeps its state while the user switches tabs.
class DeviceAddDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit DeviceAddDialog(QWidget *parent = nullptr);

    PushTabBar *tabBar() const { return m_tabBar; }
    QStackedWidget *pageStack() const { return m_pageStack; }

public slots:
    void onTabBarClicked(int id);

private:
    PushTabBar *m_tabBar = nullptr;
    QStackedWidget *m_pageStack = nullptr;
};
