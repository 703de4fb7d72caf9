/*
 * Lays out one row of the transcoding list and fills it from the manager's task. The row keeps
 * just the task's id and looks the task up again on each refresh, so it holds no pointer that
 * could outlive the task. The stop button changes nothing here: it emits the id, and the owner of
 * the list acts on it.
 */
#include "Window/TranscodeDetailItemWidget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "Info/TransCodeInfo.h"
#include "Manager/TransCodeManager.h"
#include "Utils/ResUtils.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"
#include "Widget/LineFrame.h"

TranscodeDetailItemWidget::TranscodeDetailItemWidget(int transId, QWidget *parent)
    : BaseListViewItemWidget(parent), m_transId(transId) {
    setFixedHeight(120);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignCenter);
    auto *picture = new IconLabel(QString(), this);
    picture->setFixedSize(160, 60);
    picture->setIconName("label_transcode_item", QSize(47, 56));
    layout->addWidget(picture);
    auto *separator = new LineFrame(Qt::Vertical, this);
    separator->setFixedHeight(120);
    layout->addWidget(separator);

    auto *info = new QVBoxLayout;
    // The right margin of 74 plus the 16 wide button and the 40 after it make 130, the space the
    // list's header leaves at its right end; the left margin of 40 matches the header too.
    info->setContentsMargins(40, 0, 74, 0);
    info->setAlignment(Qt::AlignCenter);
    auto *texts = new QHBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    texts->setAlignment(Qt::AlignCenter);
    m_fileNameLabel = new QLabel(this);
    m_fileNameLabel->setTextFormat(Qt::PlainText);  // a file name may hold anything
    m_statusLabel = new QLabel(this);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    texts->addWidget(m_fileNameLabel, 1);
    texts->addWidget(m_statusLabel, 1);
    // An empty third column with the same stretch as the other two keeps the status text in the
    // middle.
    texts->addWidget(new QWidget(this), 1);
    info->addLayout(texts);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setFixedHeight(6);
    m_progressBar->setTextVisible(false);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setStyleSheet(QStringLiteral("QProgressBar{background:%1;border:none;}"
                                                "QProgressBar::chunk{background:%2;}")
                                     .arg("#E5E6EA", ResUtils::getColor(3).name()));
    info->addWidget(m_progressBar);
    layout->addLayout(info, 1);

    m_stopBtn = new IconButton(this);
    m_stopBtn->setFixedSize(16, 16);
    m_stopBtn->setIconNames("close_down_item", QString());
    m_stopBtn->setIconSize(16, 16);
    m_stopBtn->setToolTip(QCoreApplication::translate("btn_text", "btn_text_stop_transcoding"));
    layout->addWidget(m_stopBtn);
    layout->addSpacing(40);

    connect(m_stopBtn, &IconButton::clicked, this, &TranscodeDetailItemWidget::onCloseClicked);
    refresh();
}

void TranscodeDetailItemWidget::refresh() {
    TransCodeInfo *task = TransCodeManager::instance()->getTask(m_transId);
    // The task may already be gone from the manager; the row then keeps what it last showed.
    if (!task) return;
    m_fileNameLabel->setText(task->getFileName());
    const int total = task->getTransTotal();
    // Without a total there is no share to compute, and a maximum of 0 would turn the bar into a
    // busy indicator.
    if (total == 0) return;
    const int progress = task->getTransProgress();
    // Drops the red that showFailed may have set.
    m_statusLabel->setStyleSheet(QString());
    // The cast avoids integer division: 1 of 3 gives 33.33 and shows as "33%".
    m_statusLabel->setText(QStringLiteral("%1%").arg(double(progress) / total * 100, 0, 'f', 0));
    // The maximum goes first, because QProgressBar ignores a value above it: 250 of 500 would be
    // lost against the initial 100.
    m_progressBar->setMaximum(total);
    m_progressBar->setValue(progress);
}

void TranscodeDetailItemWidget::showFailed() {
    m_statusLabel->setText(QCoreApplication::translate("tips_text", "tips_text_trans_failed"));
    m_statusLabel->setStyleSheet("QLabel{color:#FF0707}");
}

void TranscodeDetailItemWidget::onCloseClicked() { emit sendCloseItem(m_transId); }
