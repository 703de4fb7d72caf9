#pragma once

#include "Widget/BaseListViewItemWidget.h"

class IconButton;
class QLabel;
class QProgressBar;

// One transcoding task in the task list: the file's name, the share done with a thin bar, and the stop button.
// Everything shown is read from the task when the row refreshes.
class TranscodeDetailItemWidget : public BaseListViewItemWidget {
    Q_OBJECT
public:
    explicit TranscodeDetailItemWidget(int transId, QWidget *parent = nullptr);

    void refresh();
    void showFailed();
    int transId() const { return m_transId; }
    QLabel *fileNameLabel() const { return m_fileNameLabel; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QProgressBar *progressBar() const { return m_progressBar; }
    IconButton *stopButton() const { return m_stopBtn; }

signals:
    void sendCloseItem(int transId);

public slots:
    void onCloseClicked();

private:
    const int m_transId;
    QLabel *m_fileNameLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QProgressBar *m_progressBar = nullptr;
    IconButton *m_stopBtn = nullptr;
};
