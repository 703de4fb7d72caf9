#pragma once

#include "Dialog/BaseDialog.h"

class BaseListWidget;
class TranscodeDetailItemWidget;

// The modal list of the memory-card transcoding tasks: the manager's tasks as they are when it opens, then kept up
// with the manager's signals. Finished tasks leave by themselves, failed ones stay marked until they are stopped.
class TranscodeDetailsWidget : public BaseDialog {
    Q_OBJECT
public:
    explicit TranscodeDetailsWidget(QWidget *parent = nullptr);

    BaseListWidget *listWidget() const { return m_listWidget; }
    TranscodeDetailItemWidget *row(int tId) const;

signals:
    void sendItemNumChange();

public slots:
    void onAddTask(int tId);
    void onTaskProgressChange(int tId);
    void onTaskFinished(int tId, QString info);
    void onTransFailed(int tId, QString info);
    void onCloseItem(int transId);

private:
    void addRow(int tId);

    BaseListWidget *m_listWidget = nullptr;
};
