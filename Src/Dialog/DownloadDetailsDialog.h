#pragma once

#include "Dialog/BaseDialog.h"

class BaseListWidget;
class DownloadDetailsItemWidget;

// The video download tasks of MediaVideoDownloadManager with their progress: rows follow the manager while the
// dialog is open (refreshed on progress, gone when their task is removed). Cancel All drops every task and closes;
// the title-bar close and Escape only close, the tasks go on.
class DownloadDetailsDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit DownloadDetailsDialog(QWidget *parent = nullptr);

    BaseListWidget *taskList() const { return m_taskList; }
    DownloadDetailsItemWidget *row(int id) const;

public slots:
    void onDownloadProgressChange(int dId);
    void onRemoveTask(int id);
    void onCloseItem(int m_downId);
    void onCancelBtnClicked() override;

private:
    BaseListWidget *m_taskList = nullptr;
};
