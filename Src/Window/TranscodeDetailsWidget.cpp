/*
 * Shows the manager's transcoding tasks as rows keyed by task id. The constructor builds the fixed
 * header and the list, connects to the manager and then adds a row for each task already there.
 * From then on the manager's signals drive the rows: an id arrives, the row is looked up by it,
 * and the row reads the figures from the task itself. A row's stop button comes back here, where
 * both the task and the row are removed.
 */
#include "Window/TranscodeDetailsWidget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Manager/TransCodeManager.h"
#include "Widget/BaseListWidget.h"
#include "Widget/LineFrame.h"
#include "Window/TranscodeDetailItemWidget.h"

TranscodeDetailsWidget::TranscodeDetailsWidget(QWidget *parent) : BaseDialog(parent) {
    auto *content = new QVBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    auto *header = new QFrame;
    header->setFixedHeight(60);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    headerLayout->setAlignment(Qt::AlignCenter);
    auto *preview = new QLabel(QCoreApplication::translate("item_text", "item_text_preview"), header);
    // The header's columns repeat the row's measures: 160 for the picture, a separator, then 40
    // before the file information.
    preview->setFixedWidth(160);
    preview->setAlignment(Qt::AlignCenter);
    headerLayout->addWidget(preview);
    auto *separator = new LineFrame(Qt::Vertical, header);
    separator->setFixedHeight(60);
    headerLayout->addWidget(separator);
    headerLayout->addSpacing(40);
    auto *fileInfo = new QLabel(QCoreApplication::translate("item_text", "item_text_file_info"), header);
    fileInfo->setAlignment(Qt::AlignCenter);
    headerLayout->addWidget(fileInfo, 1);
    headerLayout->addSpacing(130);
    content->addWidget(header);
    content->addWidget(new LineFrame(Qt::Horizontal));
    m_listWidget = new BaseListWidget;
    m_listWidget->setTranscodeListStyle();
    content->addWidget(m_listWidget, 1);
    setContentLayout(content);

    TransCodeManager *manager = TransCodeManager::instance();
    connect(manager, &TransCodeManager::sendAddTask, this, &TranscodeDetailsWidget::onAddTask);
    connect(manager, &TransCodeManager::sendTaskProgressChange, this, &TranscodeDetailsWidget::onTaskProgressChange);
    connect(manager, &TransCodeManager::sendTaskFinished, this, &TranscodeDetailsWidget::onTaskFinished);
    connect(manager, &TransCodeManager::sendTransFailed, this, &TranscodeDetailsWidget::onTransFailed);
    QList<int> ids = manager->getTaskList();
    // Rows go in by ascending id, whatever order the manager returns: 7, 3, 5 becomes 3, 5, 7.
    std::sort(ids.begin(), ids.end());
    // Calls addRow rather than onAddTask, so filling the list at the start does not emit
    // sendItemNumChange.
    for (int tId : ids) addRow(tId);
    setDialogSize(1100, 676);
}

TranscodeDetailItemWidget *TranscodeDetailsWidget::row(int tId) const {
    // Gives null when there is no such row, so callers test the result before using it.
    return qobject_cast<TranscodeDetailItemWidget *>(m_listWidget->findItemWidget(tId));
}

void TranscodeDetailsWidget::addRow(int tId) {
    auto *item = new TranscodeDetailItemWidget(tId);
    // Each row is connected here, so rows from the start and rows added later are stopped the same
    // way.
    connect(item, &TranscodeDetailItemWidget::sendCloseItem, this, &TranscodeDetailsWidget::onCloseItem);
    item->refresh();
    m_listWidget->addItemWidget(item, tId);
}

void TranscodeDetailsWidget::onAddTask(int tId) {
    addRow(tId);
    emit sendItemNumChange();
}

void TranscodeDetailsWidget::onTaskProgressChange(int tId) {
    // A progress signal for a task without a row is ignored.
    if (TranscodeDetailItemWidget *item = row(tId)) item->refresh();
}

void TranscodeDetailsWidget::onTaskFinished(int tId, QString) {
    m_listWidget->removeItem(tId);
    emit sendItemNumChange();
}

void TranscodeDetailsWidget::onTransFailed(int tId, QString) {
    // The row stays in the list, so the number of items is unchanged and no signal is sent.
    if (TranscodeDetailItemWidget *item = row(tId)) item->showFailed();
}

// Reached from the row's own stop button: removeItem takes the row out now and frees it with deleteLater.
void TranscodeDetailsWidget::onCloseItem(int transId) {
    TransCodeManager::instance()->removeTask(transId);
    m_listWidget->removeItem(transId);
}
