#pragma once

#include <QFrame>
#include <QPointer>

#include <functional>

class DeviceTreeWidget;
class IconButton;
class QButtonGroup;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
class ReviewPlayCardWidget;

// The live page's left column: two tabs (the device list and the face-capture strip) or, in their place, the PTZ
// panel bound to the selected pane. It slides in and out in 45-px steps. The list, the strip and the panel are
// hosted widgets: until they are handed in, the list is the live device tree and the other two are empty pages.
class ReviewSidebarView : public QFrame {
    Q_OBJECT
public:
    enum Tab { DeviceListTab = 0, FaceCaptureTab = 1 };
    static constexpr int kWidth = 300;
    static constexpr int kWidthStep = 45;
    static constexpr int kWidthInterval_ms = 20;
    // How long after the panel's picture starts flying in the panel itself shows.
    static constexpr int kPtzShowDelay_ms = 130;

    // Binds the hosted PTZ panel to a pane (null unbinds).
    using PtzBinder = std::function<void(ReviewPlayCardWidget *)>;

    explicit ReviewSidebarView(QWidget *parent = nullptr);
    ~ReviewSidebarView() override;

    // Hosting points: each takes the widget into its page (the sidebar owns it) and deletes the one it replaces.
    void setDeviceListWidget(QWidget *widget);
    void setFaceCaptureWidget(QWidget *widget);
    // The panel and how to bind it; connect the panel's close request to closePtz.
    void setPtzWidget(QWidget *panel, PtzBinder bind);

    void showSidebar();
    void hideSidebar();
    void showPtz(ReviewPlayCardWidget *card);
    // Re-binds the panel to the pane while the panel is shown; null unbinds it in any case.
    void updatePtzCard(ReviewPlayCardWidget *card);
    bool isPtzShown() const;
    // Slid all the way in (and hidden); false again from the moment it starts sliding out.
    bool isCollapsed() const { return m_collapsed; }

    QStackedWidget *outerStack() const { return m_outerStack; }
    QStackedWidget *innerStack() const { return m_innerStack; }
    QWidget *deviceListWidget() const { return m_deviceList; }
    QWidget *faceCaptureWidget() const { return m_faceCapture; }
    QWidget *ptzWidget() const { return m_ptz; }
    // The tree of the device list: the interim one, or the hosted live device list's; null for any other list.
    DeviceTreeWidget *deviceTree() const;
    IconButton *tabButton(int id) const;
    QTimer *widthTimer() const { return m_widthTimer; }
    int widthStep() const { return m_widthStep; }
    // The pane the PTZ panel is bound to, null when unbound.
    ReviewPlayCardWidget *ptzCard() const;

public slots:
    void onTitleBtnClicked(int id);
    void onTimeout();
    void closePtz();

private:
    IconButton *makeTabButton(const QString &text, const QString &icon, int id);
    void bindPtz(ReviewPlayCardWidget *card);
    void replacePage(QStackedWidget *stack, int index, QWidget *&slot, QWidget *widget);
    // A picture of the panel at the sidebar's size, flown between two global rectangles.
    void flyPtz(const QRect &from, const QRect &to);
    void rebuildTree();
    void scheduleTreeRebuild();

    QStackedWidget *m_outerStack;
    QStackedWidget *m_innerStack;
    QWidget *m_ptz = nullptr;
    QWidget *m_deviceList = nullptr;
    QWidget *m_faceCapture = nullptr;
    IconButton *m_deviceTab;
    IconButton *m_faceTab;
    QButtonGroup *m_tabGroup;
    QTimer *m_widthTimer;
    QTimer *m_ptzShowTimer;
    int m_widthStep = 0;
    bool m_collapsed = false;
    DeviceTreeWidget *m_tree = nullptr;
    bool m_treeRebuildPending = false;
    PtzBinder m_bindPtz;
    QPointer<ReviewPlayCardWidget> m_ptzCard;
};
