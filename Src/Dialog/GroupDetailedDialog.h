#pragma once

#include "Dialog/BaseDialog.h"

class DeviceSelectListWidget;
class IconButton;
class LineEditFrame;
class SearchLineEdit;

// Creates a device group (id -1) or renames one, and in the same step decides which devices belong to it. All of it
// happens before the dialog accepts: the group is added or renamed through GroupManager, then the devices no longer
// checked go back to the default group and the checked ones move into the group. Refused input keeps the dialog
// open with a toast.
class GroupDetailedDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit GroupDetailedDialog(int groupId, QWidget *parent = nullptr);

    // The group's id: the one given, or for a new group the id it got once saved.
    int getGroupId() const { return m_groupId; }

public slots:
    void onSelectAllBtnClicked(bool checked);
    void onDeviceListSelectStateChange(bool checked);
    void onSearchAccept(const QString &text);
    void onOkBtnClicked() override;

private:
    void initData();

    int m_groupId = -1;
    LineEditFrame *m_nameEdit = nullptr;
    SearchLineEdit *m_searchEdit = nullptr;
    IconButton *m_selectAllBtn = nullptr;
    DeviceSelectListWidget *m_deviceList = nullptr;
};
