#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "Dialog/BaseDialog.h"

class LineEditFrame;
class TimeSelectEdit;

// Chooses a span of at most two hours within one device's recordings of one day, and the folder to download it
// to (not stored: the folder of the event download is the one that sticks). Read through the getters when exec()
// returns 1.
class GeneralVideoDownloadDialog : public BaseDialog {
    Q_OBJECT
public:
    static constexpr int kLongestSpan_s = 7200;

    GeneralVideoDownloadDialog(const QString &deviceId, const QDate &day, QWidget *parent = nullptr);

    QDateTime getStartDateTime() const;
    QDateTime getEndDateTime() const;
    QString getFilePath() const;

    TimeSelectEdit *startEdit() const { return m_startEdit; }
    TimeSelectEdit *endEdit() const { return m_endEdit; }

public slots:
    void onFilePathBtnClicked();
    void onStartDateTimeChanged(const QTime &time);

private:
    QString m_deviceId;
    QDate m_day;
    TimeSelectEdit *m_startEdit = nullptr;
    TimeSelectEdit *m_endEdit = nullptr;
    LineEditFrame *m_pathEdit = nullptr;
};
