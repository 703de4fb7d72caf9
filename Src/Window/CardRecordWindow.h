#pragma once

#include "Widget/BaseContentWindow.h"

class CardFileRecordWindow;
class CardTimeRecordWindow;
class QStackedWidget;

// The memory-card page (main window tab 3): recordings read straight from a card on this computer, by time or one
// file at a time, in two views with a switch between them.
class CardRecordWindow : public BaseContentWindow {
    Q_OBJECT
public:
    explicit CardRecordWindow(QWidget *parent = nullptr);

    CardTimeRecordWindow *timeView() const { return m_timeView; }
    CardFileRecordWindow *fileView() const { return m_fileView; }
    QStackedWidget *viewStack() const { return m_stack; }

public slots:
    void onShowPage() override;
    void onHidePage() override;
    void onPlayWindowChange(int bId);

private:
    BaseContentWindow *currentView() const;

    CardTimeRecordWindow *m_timeView = nullptr;
    CardFileRecordWindow *m_fileView = nullptr;
    QStackedWidget *m_stack = nullptr;
};
