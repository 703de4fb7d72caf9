#pragma once

#include <QString>

#include "Widget/BaseContentWindow.h"

class CardPlayCardWidget;
class IconButton;
class QAction;
class QButtonGroup;
class QFrame;
class VideoTourSiteButton;

// What the two memory-card views share: the card pane, the row of six tool buttons (play, sound, speed, open,
// transcode, transcoding progress) with the switch to the other view, the playback speed, and the transcoding of
// recording files with its task count on the progress button.
class CardRecordViewBase : public BaseContentWindow {
    Q_OBJECT
public:
    enum ToolId { PlayBtn = 30, SoundBtn = 31, PathBtn = 32, TransBtn = 33, TransRateBtn = 34 };
    // What a view's switch button asks the page for.
    enum ViewId { TimeView = 28, FileView = 29 };

    CardPlayCardWidget *pane() const { return m_pane; }
    IconButton *toolButton(int id) const;
    IconButton *speedButton() const { return m_speedBtn; }
    VideoTourSiteButton *switchButton() const { return m_switchBtn; }
    double playSpeed() const { return m_speed; }
    QString speedIconName() const;

signals:
    void sendPlayWindowChange(int bId);

public slots:
    void onWindowChangeBtnClicked();
    virtual void onToolBtnClicked(int btnId);
    void onSpeedMenuClicked(QAction *action);
    void onTransTaskNumChange(int tId);

protected:
    struct Texts {
        QString playTip;
        QString soundTip;
        QString pathTip;
        QString switchText;
    };
    CardRecordViewBase(int switchTarget, QWidget *parent);
    // The tools row: the six buttons centred, the switch button at the right, leadingSpace px before them.
    QFrame *buildToolsFrame(const Texts &texts, int leadingSpace);
    void setSpeed(double speed);
    void uncheckPlayAndSound();
    // An empty path fails silently; a missing folder or file fails with the toast.
    bool checkPath(const QString &path, bool folder, const QString &missingText);

    CardPlayCardWidget *m_pane = nullptr;

private:
    const int m_switchTarget;
    QButtonGroup *m_buttons = nullptr;
    IconButton *m_speedBtn = nullptr;
    VideoTourSiteButton *m_switchBtn = nullptr;
    double m_speed = 1.0;
};
