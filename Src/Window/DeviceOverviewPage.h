#pragma once

#include "Widget/BaseContentWindow.h"

class QTreeWidget;

// Tab 0 of the main window until the live page takes its place: a read-only tree of the signed-in account's
// groups, their devices and recorder channels (name, id, owner, on-line state), kept current by the managers'
// signals.
class DeviceOverviewPage : public BaseContentWindow {
    Q_OBJECT
public:
    explicit DeviceOverviewPage(QWidget *parent = nullptr);
    ~DeviceOverviewPage() override;
    // The tree as text, one line a row, children indented by two spaces.
    QString treeText() const;

private:
    void connectManagers();
    void scheduleRebuild();
    void rebuild();

    QTreeWidget *m_tree;
    bool m_rebuildPending = false;
};
