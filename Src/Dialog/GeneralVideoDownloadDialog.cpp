/*
 * Offers a start and an end picker for one day and keeps the end between one second and two hours
 * after the start. The constructor takes the start limits from the cached recordings; a change of
 * the start then goes to onStartDateTimeChanged, which gives the end picker its new range. The
 * upper limits stop at 23:59:59, since a QTime has no date to carry over into. The getters join
 * the pickers' times to m_day.
 */
#include "Dialog/GeneralVideoDownloadDialog.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>

#include "Manager/ConfigManager.h"
#include "Manager/RecordPlayVideoManager.h"
#include "Widget/BasicPushButton.h"
#include "Widget/LineEditFrame.h"
#include "Widget/TimeSelectEdit.h"

namespace {

const QTime kLastSecond(23, 59, 59);
// The start stays a second before midnight at the latest, so the end (at least a second later) stays in the day.
const QTime kLastStart(23, 59, 58);

TimeSelectEdit *timeEdit(const QString &name, QWidget *parent) {
    auto *edit = new TimeSelectEdit(parent);
    edit->setObjectName(name);
    edit->setFixedSize(260, 36);
    edit->setTimeFormat(QStringLiteral("HH:mm:ss"));
    return edit;
}

}  // namespace

GeneralVideoDownloadDialog::GeneralVideoDownloadDialog(const QString &deviceId, const QDate &day, QWidget *parent)
    : BaseDialog(parent), m_deviceId(deviceId), m_day(day) {
    setTitle(tr("wrap_title_time_video_download"));
    setDialogSize(750, 351);
    m_okBtn->setDefault(false);

    m_startEdit = timeEdit(QStringLiteral("startEdit"), m_contentWidget);
    m_endEdit = timeEdit(QStringLiteral("endEdit"), m_contentWidget);

    auto *hint = new QHBoxLayout;
    hint->setAlignment(Qt::AlignCenter);
    auto *select = new QLabel(tr("modal_text_select_time_video_download"), m_contentWidget);
    select->setStyleSheet(QStringLiteral("QLabel{color:#BBBBBB}"));
    auto *limit = new QLabel(tr("modal_text_download_two_hours"), m_contentWidget);
    limit->setStyleSheet(QStringLiteral("QLabel{color:#999999}"));
    hint->addWidget(select);
    hint->addWidget(limit);

    auto *times = new QHBoxLayout;
    times->setAlignment(Qt::AlignCenter);
    auto *tilde = new QLabel(QStringLiteral("~"), m_contentWidget);
    tilde->setFixedWidth(30);
    tilde->setAlignment(Qt::AlignCenter);
    times->addWidget(m_startEdit);
    times->addWidget(tilde);
    times->addWidget(m_endEdit);

    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(42);
    layout->setAlignment(Qt::AlignCenter);
    layout->addLayout(hint);
    layout->addLayout(times);
    setContentLayout(layout);

    m_pathEdit = insertSaveToField(tr("form_item_label_save_to"), ConfigManager::instance()->getRecordDownloadPath(),
                                   Qt::AlignCenter);

    connect(m_pathEdit, &LineEditFrame::sendIconClicked, this, &GeneralVideoDownloadDialog::onFilePathBtnClicked);
    connect(m_startEdit, &TimeSelectEdit::sendCurTimeChange, this, &GeneralVideoDownloadDialog::onStartDateTimeChanged);

    // Without valid times from the manager only the limits are skipped: the start's signal is
    // already connected, so a picked start still bounds the end.
    RecordPlayVideoManager *records = RecordPlayVideoManager::instance();
    const QDateTime start = records->getRecordStartTime(deviceId, day);
    QDateTime end = records->getRecordEndTime(deviceId, day);
    // Nothing cached for the day: no limits to offer, the pickers keep their own.
    if (!start.isValid() || !end.isValid()) return;
    // A recording that runs on past midnight is cut at the day's end: an end of 00:10 the next day
    // becomes 23:59:59, and lastStart 23:59:58.
    if (end.date() > day) end = QDateTime(day, kLastSecond);
    const QTime lastStart = qMin(end.time().addSecs(-1), kLastStart);
    m_startEdit->setTimeRange(start.time(), lastStart);
    // An hour after the start, but not past midnight (QTime would wrap to the small hours).
    constexpr int kFirstSpan_s = 3600;
    // A start of 09:15:00 gives an end of 10:15:00; at 23:30:00 only 1799 s are left, so the end
    // becomes 23:59:59. The end is set before the start, so a change signal from the start finds
    // it already inside the new range.
    m_endEdit->setTime(start.time().secsTo(kLastSecond) < kFirstSpan_s ? kLastSecond
                                                                       : start.time().addSecs(kFirstSpan_s));
    m_startEdit->setTime(start.time());
}

QDateTime GeneralVideoDownloadDialog::getStartDateTime() const { return QDateTime(m_day, m_startEdit->getTime()); }

QDateTime GeneralVideoDownloadDialog::getEndDateTime() const { return QDateTime(m_day, m_endEdit->getTime()); }

QString GeneralVideoDownloadDialog::getFilePath() const { return m_pathEdit->getText().trimmed(); }

void GeneralVideoDownloadDialog::onFilePathBtnClicked() { chooseFolderInto(m_pathEdit); }

void GeneralVideoDownloadDialog::onStartDateTimeChanged(const QTime &time) {
    // An invalid time would pass qMin and become an invalid lower limit; returning here leaves the
    // end its old range.
    if (!time.isValid()) return;
    // QTime arithmetic wraps at midnight; the range is kept within the day instead.
    const QTime t = qMin(time, kLastStart);
    // A start of 10:00:00 allows an end from 10:00:01 to 12:00:00; 22:30:00 has 5399 s left, fewer
    // than 7200, so upper is 23:59:59. A start of 23:59:59 is taken as 23:59:58, which leaves
    // 23:59:59 as the one choice.
    const QTime upper = t.secsTo(kLastSecond) < kLongestSpan_s ? kLastSecond : t.addSecs(kLongestSpan_s);
    m_endEdit->setTimeRange(t.addSecs(1), upper);
}
