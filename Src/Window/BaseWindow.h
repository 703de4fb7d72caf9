#pragma once

#include <QFrame>

class QLabel;
class QLayout;
class QVBoxLayout;
class IconButton;

// The frameless top-level frame of the main window: a drawn shadow, an 80-pixel title bar (logo, title, a free area
// for the subclass, minimise, maximise and close) and a central area. The window manager moves and resizes it when
// it can (a press on the title bar or on the 4-pixel margin); without one the window does both by itself.
class BaseWindow : public QFrame {
    Q_OBJECT
public:
    // Hit-test codes, as the desktop's own frame reports them.
    enum HitCode {
        HitClient = 1,
        HitCaption = 2,
        HitLeft = 10,
        HitRight = 11,
        HitTop = 12,
        HitTopLeft = 13,
        HitTopRight = 14,
        HitBottom = 15,
        HitBottomLeft = 16,
        HitBottomRight = 17
    };
    // Resize edges, clockwise from the top-left corner; 0 none.
    enum Edge { NoEdge = 0, TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left };

    explicit BaseWindow(QWidget *parent = nullptr);

    // Where a local point of a window of that size falls: corner squares of side border + 2, edge strips of the
    // border's width, else the client area; always the client area while maximised.
    static int hitTest(const QSize &size, const QPoint &local, bool maximized, int border = 4);
    int hitTest(const QPoint &local) const;
    static int edgeForHit(int hitCode);
    static Qt::CursorShape cursorForEdge(int edge);
    // The geometry after dragging the edge to the global point; an edge moved past the minimum size keeps that
    // dimension as it was.
    static QRect resizedGeometry(const QRect &r, int edge, const QPoint &global, const QSize &minimum);

    int resizeEdge() const { return m_resizeEdge; }
    int borderWidth() const { return m_borderWidth; }
    QFrame *modalShade() const { return m_modalShade; }
    IconButton *maxButton() const { return m_maxBtn; }
    QFrame *titleWidget() const { return m_titleWidget; }
    QLabel *titleLabel() const { return m_titleLabel; }
    int contentMargin() const;
    // The maximise button's icon in force: "title_normal" while maximised, else "title_maximize".
    QString maxIconName() const { return m_maxIconName; }
    // Used by tests to force the window's own move and resize (as without a window manager).
    static void setSystemMoveAllowed(bool allowed);

public slots:
    void onMinBtnClicked(bool checked);
    void onMaxBtnClicked(bool checked);
    void onTitleWidgetDoubleClicked(QPoint pos);
    virtual void onCloseBtnClicked(bool checked);

protected:
    void setTitle(const QString &title);
    void setTitleWidgetLayout(QLayout *layout);
    void setCentralWidget(QWidget *widget);
    void setTitleVisible(bool visible);
    void updateMaximizeState();

    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool isZoomed() const;
    void fitModalShade();
    void updateHover(const QPoint &local);
    bool startSystemMove();
    bool startSystemResize(int edge);

    QLabel *m_titleLabel = nullptr;
    IconButton *m_minBtn = nullptr;
    IconButton *m_maxBtn = nullptr;
    IconButton *m_closeBtn = nullptr;
    QFrame *m_titleArea = nullptr;
    QFrame *m_centralWidget = nullptr;
    QFrame *m_titleWidget = nullptr;
    bool m_mousePressed = false;
    bool m_moving = false;
    QPoint m_lastMousePos;
    const int m_borderWidth = 4;
    int m_resizeEdge = NoEdge;
    QFrame *m_modalShade = nullptr;
    QFrame *m_backgroundWindow = nullptr;
    QVBoxLayout *m_backgroundLayout = nullptr;
    QString m_maxIconName;
};
