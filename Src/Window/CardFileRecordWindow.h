#pragma once

#include <QTime>

#include <WPlayer.h>

#include "Window/CardRecordViewBase.h"

class QLabel;
class TimeAxisSliderWidget;

// View 1 of the memory-card page: one recording file copied from a card, played at once, with its position and
// length over a slider that jumps within the file. Entering the view forgets the file.
class CardFileRecordWindow : public CardRecordViewBase {
    Q_OBJECT
public:
    explicit CardFileRecordWindow(QWidget *parent = nullptr);

    void setFilePath(const QString &path);
    void setTimeRange(const QTime &start, const QTime &end);
    QString filePath() const { return m_filePath; }
    QLabel *positionLabel() const { return m_positionLabel; }
    QLabel *lengthLabel() const { return m_lengthLabel; }
    TimeAxisSliderWidget *slider() const { return m_slider; }

public slots:
    void onShowPage() override;
    void onHidePage() override;
    void updatePage() override;
    void onToolBtnClicked(int btnId) override;
    void onSeekPlayTime(int time);
    void onPlayStateChange(win::PlayStatus playState);
    void onTimeStamp(long timeStamp);

private:
    bool checkFile();

    QLabel *m_positionLabel = nullptr;
    QLabel *m_lengthLabel = nullptr;
    TimeAxisSliderWidget *m_slider = nullptr;
    QString m_filePath;
};
