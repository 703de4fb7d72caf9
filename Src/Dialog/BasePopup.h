#pragma once

#include <QDialog>

class QFrame;
class QLayout;

// The base of the drop-down and pop-over panels: a frameless, translucent modal popup showing a white card with
// rounded corners and a drawn shadow. It closes as rejected on a click outside it or Escape, and its modal run also
// ends when it is hidden, so a picker ends it with hide() once a choice is made.
class BasePopup : public QDialog {
    Q_OBJECT
public:
    explicit BasePopup(QWidget *parent = nullptr);

    // Shows the popup 4 px below the anchor (above it, or pinned to the screen's bottom, when there is no room),
    // left edges aligned and kept on the anchor's screen, then runs it modally. The int is not used.
    int execBelow(QWidget *anchor, int = 0);
    // Moves the top-left corner to the global point, unclamped, and runs modally.
    int execAt(const QPoint &globalPos);
    int exec() override;

    void setPopupSize(const QSize &size);
    void setPopupSize(int w, int h);
    void setBottomBarVisible(bool visible);
    void setContentLayout(QLayout *layout);
    // The one widget of the content area (in a margin-less horizontal layout); the popup owns it from then on.
    void setContentWidget(QWidget *widget);

    // Where execBelow puts a popup of this size under the anchor, for the given available screen area.
    static QPoint placeBelow(const QRect &anchorGlobal, const QSize &popup, const QRect &available);

public slots:
    virtual void onCancelBtnClicked();
    virtual void onOkBtnClicked();

protected:
    QFrame *m_mainFrame = nullptr;
    QWidget *m_contentWidget = nullptr;
    QFrame *m_bottomFrame = nullptr;
};
