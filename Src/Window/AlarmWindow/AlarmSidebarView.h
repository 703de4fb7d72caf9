#pragma once

#include <QFrame>
#include <QStringList>

class BaseListWidget;
class DeviceTreeWidget;
class IconButton;
class SearchLineEdit;
class TreeAlarmDeviceItemWidget;

// The alarm page's left column: a search box, the all-equipment check box and the alarm device tree (groups,
// devices, recorder channels, each with a check box); while the search box holds text, a list of the matching
// devices and channels takes the tree's place. Every change of what is checked is announced.
class AlarmSidebarView : public QFrame {
    Q_OBJECT
public:
    explicit AlarmSidebarView(QWidget *parent = nullptr);

    // The checked devices and channels; a checked recorder also stands for its channels, since the events of a
    // recorder are kept by channel.
    QStringList getCheckedDeviceList() const;
    void resetView();

    SearchLineEdit *searchEdit() const { return m_searchEdit; }
    IconButton *allCheckBox() const { return m_allCheckBox; }
    DeviceTreeWidget *deviceTree() const { return m_tree; }
    BaseListWidget *searchList() const { return m_searchList; }
    // The row of a device in the search list, null when there is none.
    TreeAlarmDeviceItemWidget *searchRow(const QString &deviceId) const;

signals:
    void sendDeviceCheckedChange();

public slots:
    void onSearchAccept(QString text);
    void onAllCheckBoxClicked(bool checked);
    void onCheckedAll(bool checked);
    void onDeviceChecked(QString deviceId, bool checked);
    void onGroupChecked(int gId, bool checked);

private:
    SearchLineEdit *m_searchEdit = nullptr;
    QFrame *m_allFrame = nullptr;
    IconButton *m_allCheckBox = nullptr;
    DeviceTreeWidget *m_tree = nullptr;
    BaseListWidget *m_searchList = nullptr;
};
