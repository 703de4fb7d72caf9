#pragma once

#include <QStringList>

#include "Dialog/BaseDialog.h"

class BaseListWidget;
class QLabel;
class SearchLineEdit;

// Shares one device, or the user's own devices of a group, with other cloud accounts. Each account typed and
// confirmed with Enter is looked up on the cloud and, when found, becomes a recipient row; Share sends one request
// per device and recipient (device by device, recipients in row order) and closes the dialog. The results arrive
// later as SdkManager::sendShearDeviceResult, which the main window reports.
class DeviceSharingDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit DeviceSharingDialog(QWidget *parent = nullptr);

    void setShareDevice(const QString &deviceId);
    // The group's devices that the user owns. Only devices that really sit in the group are taken: a device without
    // a group (id 0) counts as a member of every group in the model's queries, and sharing it would hand another
    // account a device the user never chose.
    void setShareGroup(int groupId);
    QStringList getShareDeviceList() const { return m_deviceList; }

public slots:
    void onOkBtnClicked() override;
    void onSearchAccept(const QString &text);
    void onAccountClosed(const QString &userId);
    void addAccountItem(const QString &userName, const QString &userId);
    void sendFindUserInfoFailed(int code, const QString &account);

private:
    // Shows the list or the empty label, and enables Share only with a recipient.
    void updateEmptyState();

    SearchLineEdit *m_searchEdit = nullptr;
    BaseListWidget *m_accountList = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QStringList m_deviceList;
};
