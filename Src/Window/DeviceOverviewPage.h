#pragma once

#include "Widget/BaseContentWindow.h"

class DeviceTreeWidget;
class QVBoxLayout;

// Tab 0 of the main window until the live page takes its place: the live device tree of the signed-in account's
// groups, their devices and recorder channels. The tree follows the models itself; a new device list (a sign-in,
// a refresh) builds it anew.
class DeviceOverviewPage : public BaseContentWindow {
    Q_OBJECT
public:
    explicit DeviceOverviewPage(QWidget *parent = nullptr);
    ~DeviceOverviewPage() override;
    // The tree as text, one line a row (name | id, and owner | state for devices), children indented by two spaces.
    QString treeText() const;
    DeviceTreeWidget *tree() const { return m_tree; }

private:
    void connectManagers();
    void scheduleRebuild();
    void rebuild();

    QVBoxLayout *m_layout;
    DeviceTreeWidget *m_tree = nullptr;
    bool m_rebuildPending = false;
};
