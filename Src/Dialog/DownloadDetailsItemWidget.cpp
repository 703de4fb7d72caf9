/*
 * Draws one download task as a row and refreshes it on request. The row stores just the task id
 * and asks MediaVideoDownloadManager for the task each time, so it holds no pointer that could
 * outlive the task. It takes no decision about closing: the close button ends in a signal carrying
 * the id, and the receiver acts on it. The buttons are created here, but their clicks are
 * connected by the owner of the row.
 */
#include "Dialog/DownloadDetailsItemWidget.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QUrl>
#include <QVBoxLayout>

#include "Info/MediaDownloadInfo.h"
#include "Manager/MediaVideoDownloadManager.h"
#include "Utils/ResUtils.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"

namespace {

IconButton *rowButton(const QString &name, const QString &icon, QWidget *parent) {
    auto *button = new IconButton(parent);
    button->setObjectName(name);
    button->setIconNames(icon, QString());
    button->setFixedSize(20, 20);
    // Inside a QDialog the button would otherwise be auto-default and could be pressed by Enter.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

DownloadDetailsItemWidget::DownloadDetailsItemWidget(int downId, QWidget *parent)
    : BaseListViewItemWidget(parent), m_downId(downId) {
    setFixedHeight(80);

    auto *avatar = new IconLabel(QStringLiteral("label_down_item_avatar"), this);
    avatar->setFixedSize(46, 42);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setStyleSheet(QStringLiteral("QLabel{color:#999999;font-size:12px}"));
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setFixedSize(290, 16);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setStyleSheet(
        QStringLiteral(
            "QProgressBar{background:%1;border:none;text-align:center}\t\tQProgressBar::chunk{background:%2;}")
            .arg(QStringLiteral("#E5E6EA"), ResUtils::getColor(3).name()));
    m_closeBtn = rowButton(QStringLiteral("closeBtn"), QStringLiteral("close_down_item"), this);
    m_openBtn = rowButton(QStringLiteral("openBtn"), QStringLiteral("file_open_down_item"), this);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->setAlignment(Qt::AlignCenter);
    texts->addWidget(m_titleLabel);
    texts->addWidget(m_statusLabel);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(26, 0, 80, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(avatar);
    layout->addSpacing(14);
    layout->addLayout(texts);
    // The spare width is split 3 to 1 around the bar: of 400 px, 300 go before it and 100 after
    // it.
    layout->addStretch(3);
    layout->addWidget(m_progressBar);
    layout->addStretch(1);
    layout->addWidget(m_closeBtn);
    layout->addSpacing(30);
    layout->addWidget(m_openBtn);
}

// A task that is not downloading gets the waiting text and its bar is left alone. For a running
// one the text shows whole seconds, rounded down, while the bar works in milliseconds: 45500 of
// 120000 reads as 45 and 120.
void DownloadDetailsItemWidget::updateInfo() {
    MediaDownloadInfo *task = MediaVideoDownloadManager::instance()->getTask(m_downId);
    if (!task) return;
    m_titleLabel->setText(task->getTitle());
    if (!task->isDownloading()) {
        m_statusLabel->setText(tr("btn_text_waiting_download"));
        return;
    }
    // Progress and total are milliseconds of media.
    const int progress_ms = task->getDownLoadProgress();
    const int total_ms = task->getDownLoadTotal();
    // A total below 1 means the length is not known, and the text then gives the progress alone.
    if (total_ms >= 1) {
        m_statusLabel->setText(tr("text_downloaded_total").arg(progress_ms / 1000).arg(total_ms / 1000));
        // Has to come before setValue: QProgressBar ignores a value above its maximum, so 45500
        // would be dropped while the initial 100 was in force.
        m_progressBar->setMaximum(total_ms);
    } else {
        m_statusLabel->setText(tr("text_downloaded_total_unknown").arg(progress_ms / 1000));
        m_progressBar->setMaximum(100);
    }
    m_progressBar->setValue(progress_ms);
}

void DownloadDetailsItemWidget::onCloseBtnClicked() { emit sendCloseItem(m_downId); }

// Hands the save path to the desktop, which opens it with its default program; once the task is
// gone the click does nothing.
void DownloadDetailsItemWidget::onOpenFileBtnClicked() {
    MediaDownloadInfo *task = MediaVideoDownloadManager::instance()->getTask(m_downId);
    if (task) QDesktopServices::openUrl(QUrl::fromLocalFile(task->getSavePath()));
}
