#pragma once

#include <QFrame>
#include <QStringList>

class BaseListWidget;
class IconButton;
class SearchLineEdit;

// The alarm page's left column: a search box, the all-equipment check box and the checkable list of the account's
// devices (a recorder's row stands for its channels); while the search box holds text, a list of the matching
// devices and channels takes the list's place. Every change of what is checked is announced.
class AlarmSidebarView : public QFrame {
    Q_OBJECT
public:
    explicit AlarmSidebarView(QWidget *parent = nullptr);

    QStringList getCheckedDeviceList() const;
    void resetView();

    SearchLineEdit *searchEdit() const { return m_searchEdit; }
    IconButton *allCheckBox() const { return m_allCheckBox; }
    BaseListWidget *deviceList() const { return m_deviceList; }
    BaseListWidget *searchList() const { return m_searchList; }
    // The check button of a device's row in the visible list, null when there is none.
    IconButton *rowButton(const QString &deviceId) const;

signals:
    void sendDeviceCheckedChange();

public slots:
    void onSearchAccept(QString text);
    void onAllCheckBoxClicked(bool checked);
    void onCheckedAll(bool checked);
    void onDeviceChecked(QString deviceId, bool checked);

private:
    void fillDeviceList();
    void addRow(BaseListWidget *list, const QString &deviceId, const QString &name);
    static QStringList checkedIds(const BaseListWidget *list);

    SearchLineEdit *m_searchEdit = nullptr;
    QFrame *m_allFrame = nullptr;
    IconButton *m_allCheckBox = nullptr;
    BaseListWidget *m_deviceList = nullptr;
    BaseListWidget *m_searchList = nullptr;
};
