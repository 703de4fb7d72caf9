/*
 * Shows one row per download task and passes the user's cancellations on to
 * MediaVideoDownloadManager. Rows are built once, in the constructor, from the manager's task list
 * and are keyed by task id. From then on the manager's signals refresh or remove them, and the
 * dialog finds the row through that id. The close request of a row travels the other way: row,
 * dialog, manager, and back as a removal signal.
 */
#include "Dialog/DownloadDetailsDialog.h"

#include <QVBoxLayout>

#include "Dialog/DownloadDetailsItemWidget.h"
#include "Info/MediaDownloadInfo.h"
#include "Manager/MediaVideoDownloadManager.h"
#include "Widget/BaseListWidget.h"
#include "Widget/BasicPushButton.h"
#include "Widget/IconButton.h"

DownloadDetailsDialog::DownloadDetailsDialog(QWidget *parent) : BaseDialog(parent) {
    setTitle(tr("menu_item_time_slot_download"));
    setDialogSize(1500, 800);
    m_okBtn->setDefault(false);
    m_okBtn->hide();
    setCancelBtnText(tr("btn_text_cancel_all"));

    m_taskList = new BaseListWidget(m_contentWidget);
    m_taskList->setObjectName(QStringLiteral("taskList"));
    m_taskList->setDownloadListStyle();
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_taskList, 1);
    setContentLayout(layout);

    MediaVideoDownloadManager *manager = MediaVideoDownloadManager::instance();
    connect(manager, &MediaVideoDownloadManager::sendDownloadProgressChange, this,
            &DownloadDetailsDialog::onDownloadProgressChange);
    connect(manager, &MediaVideoDownloadManager::sendRemoveTask, this, &DownloadDetailsDialog::onRemoveTask);
    for (MediaDownloadInfo *task : manager->getTaskList()) {
        auto *item = new DownloadDetailsItemWidget(task->getId());
        // The row does not connect its own buttons; without these two connections they would do
        // nothing.
        connect(item->closeButton(), &QPushButton::clicked, item, &DownloadDetailsItemWidget::onCloseBtnClicked);
        connect(item->openButton(), &QPushButton::clicked, item, &DownloadDetailsItemWidget::onOpenFileBtnClicked);
        item->updateInfo();
        // Queued, so the row has finished handling its click before the removal can take it away.
        connect(item, &DownloadDetailsItemWidget::sendCloseItem, this, &DownloadDetailsDialog::onCloseItem,
                Qt::QueuedConnection);
        m_taskList->addItemWidget(item, task->getId());
    }
}

// Null when the list has no row for the id, so a progress signal for an unlisted task is ignored.
DownloadDetailsItemWidget *DownloadDetailsDialog::row(int id) const {
    return qobject_cast<DownloadDetailsItemWidget *>(m_taskList->findItemWidget(id));
}

void DownloadDetailsDialog::onDownloadProgressChange(int dId) {
    if (DownloadDetailsItemWidget *item = row(dId)) item->updateInfo();
}

void DownloadDetailsDialog::onRemoveTask(int id) { m_taskList->removeItem(id); }

void DownloadDetailsDialog::onCloseItem(int m_downId) {
    // A removal the manager makes reaches the list through its own signal; one it refuses drops the row here.
    if (!MediaVideoDownloadManager::instance()->removeTask(m_downId)) m_taskList->removeItem(m_downId);
}

void DownloadDetailsDialog::onCancelBtnClicked() {
    // Goes by task ids and not by row pointers, because closing a task can remove its row while
    // the loop runs.
    for (const QVariant &key : m_taskList->getItemDataList()) onCloseItem(key.toInt());
    reject();
}
