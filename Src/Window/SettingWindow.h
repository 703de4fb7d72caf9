#pragma once

#include "Widget/BaseContentWindow.h"

class QButtonGroup;
class QFrame;
class QStackedWidget;
class AboutView;
class ConfigView;
class IconButton;

// Page 4 of the main window: a white column with the title and two tabs, beside a stack of the configuration
// form and the about page.
class SettingWindow : public BaseContentWindow {
    Q_OBJECT
public:
    explicit SettingWindow(QWidget *parent = nullptr);
    ConfigView *configView() const { return m_configView; }
    AboutView *aboutView() const { return m_aboutView; }
    QStackedWidget *pageStack() const { return m_pageStack; }
    IconButton *aboutButton() const { return m_aboutBtn; }

public slots:
    void onBtnGroupClicked(int id);
    void onShowPage() override;

private:
    IconButton *m_settingBtn;
    IconButton *m_aboutBtn;
    QButtonGroup *m_tabGroup;
    QFrame *m_leftColumn;
    QStackedWidget *m_pageStack;
    ConfigView *m_configView;
    AboutView *m_aboutView;
};
