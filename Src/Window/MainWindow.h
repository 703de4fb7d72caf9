#pragma once

#include <QWidget>

class QTreeWidget;

// The main window as far as sign-in needs it: a read-only tree of the groups, their devices and recorder channels
// (name, id, owner, on-line state), kept current by the managers' signals. It starts and ends the device and group
// model of whoever is signed in. The main-window pages replace it.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;
    // The tree as text, one line a row, children indented by two spaces.
    QString treeText() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void connectManagers();
    void scheduleRebuild();
    void rebuild();

    QTreeWidget *m_tree;
    bool m_rebuildPending = false;
};
