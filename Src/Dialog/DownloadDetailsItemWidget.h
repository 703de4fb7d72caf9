#pragma once

#include "Widget/BaseListViewItemWidget.h"

class IconButton;
class QLabel;
class QProgressBar;

// One task row of the download details: its title, its progress as text and bar, a close button that asks to drop
// the task and an open button for its save folder.
class DownloadDetailsItemWidget : public BaseListViewItemWidget {
    Q_OBJECT
public:
    explicit DownloadDetailsItemWidget(int downId, QWidget *parent = nullptr);

    int downId() const { return m_downId; }
    // Refills the row from its task; a task the manager no longer holds leaves the row as it is.
    void updateInfo();

    IconButton *closeButton() const { return m_closeBtn; }
    IconButton *openButton() const { return m_openBtn; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QProgressBar *progressBar() const { return m_progressBar; }

signals:
    void sendCloseItem(int m_downId);

public slots:
    void onCloseBtnClicked();
    void onOpenFileBtnClicked();

private:
    int m_downId = -1;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QProgressBar *m_progressBar = nullptr;
    IconButton *m_closeBtn = nullptr;
    IconButton *m_openBtn = nullptr;
};
