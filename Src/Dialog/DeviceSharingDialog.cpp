/*
 * Collects recipient accounts and sends the share requests for a list of devices. The caller sets
 * the devices first; a confirmed search text then goes to SdkManager, whose answer comes back as a
 * signal and adds a row or shows a toast. The account list itself holds the recipients, keyed by
 * user id, and is read back when the user confirms. After a row is added or removed,
 * updateEmptyState brings the list, the placeholder and the OK button back in step.
 */
#include "Dialog/DeviceSharingDialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Dialog/AccountSharingItemWidget.h"
#include "Dialog/TipToastTool.h"
#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/SdkManager.h"
#include "Manager/UserManager.h"
#include "Widget/BaseListWidget.h"
#include "Widget/BasicPushButton.h"
#include "Widget/LineFrame.h"
#include "Widget/SearchLineEdit.h"

DeviceSharingDialog::DeviceSharingDialog(QWidget *parent) : BaseDialog(parent) {
    setTitle(tr("title_share_device"));
    setDialogSize(900, 626);

    auto *frame = new QFrame;
    auto *columns = new QHBoxLayout(frame);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    auto *left = new QVBoxLayout;
    left->setContentsMargins(20, 10, 20, 10);
    left->setSpacing(0);
    m_searchEdit = new SearchLineEdit(frame);
    m_searchEdit->setObjectName(QStringLiteral("searchEdit"));
    m_searchEdit->setFixedSize(256, 36);
    m_searchEdit->getLineEdit()->setPlaceholderText(tr("placeholder_enter_account"));
    auto *summary = new QLabel(tr("summary_device_supports_share"), frame);
    summary->setAlignment(Qt::AlignCenter);
    summary->setWordWrap(true);
    left->addWidget(m_searchEdit);
    left->addWidget(summary, 1);

    auto *right = new QVBoxLayout;
    right->setContentsMargins(20, 10, 20, 10);
    right->setSpacing(0);
    m_accountList = new BaseListWidget(frame);
    m_accountList->setObjectName(QStringLiteral("accountList"));
    m_accountList->setSharingListStyle();
    m_emptyLabel = new QLabel(tr("res_text_no_account_information"), frame);
    m_emptyLabel->setObjectName(QStringLiteral("emptyLabel"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);
    right->addWidget(m_accountList, 1);
    right->addWidget(m_emptyLabel, 1);

    columns->addLayout(left);
    columns->addWidget(new LineFrame(Qt::Vertical, frame));
    columns->addLayout(right, 1);
    setContentWidget(frame);

    setOkBtnText(tr("btn_share_device"));
    // Enter in the search box only searches.
    m_okBtn->setDefault(false);
    // Push buttons in a QDialog are auto-default, so clearing the default flag alone would still
    // let Enter reach this one.
    m_okBtn->setAutoDefault(false);
    updateEmptyState();

    connect(m_searchEdit, &LineEditFrame::sendAccept, this, &DeviceSharingDialog::onSearchAccept);
    SdkManager *sdk = SdkManager::instance();
    // Queued, so the answer is handled from the event loop and not inside the SdkManager code that
    // emits it.
    connect(sdk, &SdkManager::sendFindUserInfo, this, &DeviceSharingDialog::addAccountItem, Qt::QueuedConnection);
    connect(sdk, &SdkManager::sendFindUserInfoFailed, this, &DeviceSharingDialog::sendFindUserInfoFailed,
            Qt::QueuedConnection);
}

// Replaces whatever was set before, as setShareGroup does; the last call decides what is shared.
void DeviceSharingDialog::setShareDevice(const QString &deviceId) { m_deviceList = QStringList{deviceId}; }

void DeviceSharingDialog::setShareGroup(int groupId) {
    DeviceManager *dm = DeviceManager::instance();
    m_deviceList.clear();
    for (const QString &id : dm->getDeviceListByOwner(true, groupId)) {
        const DeviceInfo *device = dm->getDeviceInfo(id);
        // The query can also yield devices of group 0, so the group is compared again here; an id
        // that has no DeviceInfo is skipped.
        if (device && device->getGroupId() == groupId) m_deviceList << id;
    }
}

// Only starts the lookup; the row is added later by addAccountItem. Blank input sends nothing, and
// surrounding spaces are cut off before the request.
void DeviceSharingDialog::onSearchAccept(const QString &text) {
    const QString account = text.trimmed();
    if (account.isEmpty()) return;
    SdkManager::instance()->getUserInfo(account);
}

// Refuses the user's own account and one already listed. Both checks go by user id, so two
// accounts with the same name can both be added.
void DeviceSharingDialog::addAccountItem(const QString &userName, const QString &userId) {
    if (userId == UserManager::instance()->getUserId()) {
        TipToastTool::showTip(tr("toast_cannot_shared_myself"), this);
        return;
    }
    if (m_accountList->containsItem(userId)) {
        TipToastTool::showTip(tr("toast_duplicate_lookup").arg(userName), this);
        return;
    }
    auto *row = new AccountSharingItemWidget(userName, userId);
    m_accountList->addItemWidget(row, userId, -1);
    connect(row, &AccountSharingItemWidget::sendClosed, this, &DeviceSharingDialog::onAccountClosed);
    updateEmptyState();
}

void DeviceSharingDialog::sendFindUserInfoFailed(int code, const QString &account) {
    Q_UNUSED(code);
    TipToastTool::showTip(tr("toast_not_found_account").arg(account), this);
}

void DeviceSharingDialog::onAccountClosed(const QString &userId) {
    m_accountList->removeItem(userId);
    updateEmptyState();
}

void DeviceSharingDialog::onOkBtnClicked() {
    SdkManager *sdk = SdkManager::instance();
    const QList<QVariant> recipients = m_accountList->getItemDataList();
    // With devices A, B and recipients 1, 2 the requests go out as A1, A2, B1, B2. Nothing waits
    // for a result before the dialog closes.
    for (const QString &deviceId : qAsConst(m_deviceList))
        for (const QVariant &userId : recipients) sdk->shearDeviceToUser(deviceId, userId.toString());
    BaseDialog::onOkBtnClicked();
}

// Both widgets have the same stretch in the right column, so the visible one fills it. Must run
// after each change to the list, or the OK button keeps its old state.
void DeviceSharingDialog::updateEmptyState() {
    const bool empty = m_accountList->count() == 0;
    m_accountList->setVisible(!empty);
    m_emptyLabel->setVisible(empty);
    m_okBtn->setEnabled(!empty);
}
