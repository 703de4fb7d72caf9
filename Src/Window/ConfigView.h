#pragma once

#include <QFrame>

class QButtonGroup;
class BasicPushButton;
class IconButton;
class LineEditFrame;

// The local configuration form of the settings page: radio rows for the two-choice settings and the language, and
// folder rows with a change button and an open link. Every change is written at once.
class ConfigView : public QFrame {
    Q_OBJECT
public:
    enum Row { AutoStart, TipsSound, HoverTips, PlayState, PlayMode, FillMode, RowCount };
    explicit ConfigView(QWidget *parent = nullptr);
    // Fills the form from the stored settings; only the marks change, nothing is written.
    void loadSettings();
    QButtonGroup *group(int row) const { return m_groups[row]; }
    QButtonGroup *languageGroup() const { return m_languageGroup; }
    LineEditFrame *recordPathField() const { return m_recordPath; }
    LineEditFrame *screenShotPathField() const { return m_screenShotPath; }
    LineEditFrame *transCodingPathField() const { return m_transCodingPath; }
    LineEditFrame *logPathField() const { return m_logPath; }
    BasicPushButton *logOpenButton() const { return m_logOpenBtn; }
    BasicPushButton *logChangeButton() const { return m_logChangeBtn; }

public slots:
    void onAutoStartClicked(int id);
    void onTipsSoundClicked(int id);
    void onHoverTipsClicked(int id);
    void onPlayStateClicked(int id);
    void onPlayModeClicked(int id);
    void onFillModeClicked(int id);
    void onLanguageBtnClicked(int id);
    void onChangeRecordPathBtnClicked();
    void onChangeScreenShotBtnClicked();
    void onChangeTransCodingBtnClicked();
    void onRecordPathOpenBtnClicked();
    void onScreenShotOpenBtnClicked();
    void onTransCodingOpenBtnClicked();
    void onLogOpenBtnClicked();

private:
    IconButton *makeRadio(const QString &text);
    void changeFolder(LineEditFrame *field, void (*store)(const QString &));
    static void openFolder(LineEditFrame *field);

    IconButton *m_first[RowCount] = {};
    IconButton *m_second[RowCount] = {};
    QButtonGroup *m_groups[RowCount] = {};
    QButtonGroup *m_languageGroup = nullptr;
    LineEditFrame *m_recordPath = nullptr;
    BasicPushButton *m_recordChangeBtn = nullptr;
    BasicPushButton *m_recordOpenBtn = nullptr;
    LineEditFrame *m_screenShotPath = nullptr;
    BasicPushButton *m_screenShotChangeBtn = nullptr;
    BasicPushButton *m_screenShotOpenBtn = nullptr;
    LineEditFrame *m_transCodingPath = nullptr;
    BasicPushButton *m_transCodingChangeBtn = nullptr;
    BasicPushButton *m_transCodingOpenBtn = nullptr;
    LineEditFrame *m_logPath = nullptr;
    BasicPushButton *m_logChangeBtn = nullptr;
    BasicPushButton *m_logOpenBtn = nullptr;
};
