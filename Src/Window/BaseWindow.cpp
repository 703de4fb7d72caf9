/*
 * Builds a frameless top-level window and does the work a desktop frame would do: title bar,
 * shadow, moving and resizing by the mouse. A mouse position goes through hitTest to an edge and
 * from there to a cursor, and a press first offers the drag to the window manager. If that is
 * declined, the press and edge state kept in the members lets later moves shift or resize the
 * window directly. Maximising or going full screen sets the layout margin to 0, and that margin
 * also decides whether the shadow is painted and how large the modal shade is.
 */
#include "Window/BaseWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>
#include <QtMath>

#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"

namespace {
// Shared by all windows of the process. While false, startSystemMove and startSystemResize report
// failure, so the mouse handlers take their own path.
bool g_systemMoveAllowed = true;

// The buttons take no focus, so a click on one leaves the keyboard focus where it was.
IconButton *makeTitleButton(const QString &icon, const QSize &iconSize, const QString &tip, QWidget *parent) {
    auto *button = new IconButton(parent);
    button->setIconNames(icon, QString());
    button->setFixedSize(44, 44);
    button->setIconSize(iconSize);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    button->setMaskColor(QColor("#383838"), 0.1);
    button->setToolTip(tip);
    return button;
}
}  // namespace

BaseWindow::BaseWindow(QWidget *parent) : QFrame(parent) {
    // Only this flag removes the frame on X11; the window manager still moves and resizes the window on request.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::Window);
    // Lets the half-transparent shadow rings of paintEvent blend with whatever lies behind the
    // window.
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, moves arrive only while a button is down, and the resize cursor could not
    // follow a plain hover.
    setMouseTracking(true);

    m_titleLabel = new QLabel(this);
    m_titleLabel->setMinimumHeight(40);
    m_titleLabel->setMinimumWidth(260);
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    m_minBtn = makeTitleButton("title_minimize", QSize(14, 2), tr("btn_text_tooltip_minimize"), this);
    m_maxBtn = makeTitleButton("title_maximize", QSize(14, 14), tr("btn_text_tooltip_maximize"), this);
    m_maxBtn->setCheckable(true);
    m_closeBtn = makeTitleButton("title_close", QSize(14, 14), tr("btn_text_tooltip_exit"), this);
    m_titleArea = new QFrame(this);
    m_titleArea->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_titleArea->setFixedHeight(80);
    m_centralWidget = new QFrame(this);
    m_centralWidget->setObjectName("CentralWidget");
    m_centralWidget->setFocusPolicy(Qt::StrongFocus);
    m_centralWidget->setStyleSheet("QFrame#CentralWidget{background:#F2F2F2}");
    m_titleWidget = new QFrame(this);
    m_titleWidget->setObjectName("TitleWidget");
    m_titleWidget->setFixedHeight(80);
    m_titleWidget->setFocusPolicy(Qt::StrongFocus);
    m_titleWidget->setStyleSheet("QLabel{font:bold;font-size:26px;color:#000000}QFrame{background:#F4F7FF;}");
    m_backgroundWindow = new QFrame(this);
    m_backgroundWindow->setObjectName("BackgroundWindow");
    // This frame covers the whole window, margin included, so it needs tracking as well for hover
    // moves to reach the window behind it.
    m_backgroundWindow->setMouseTracking(true);

    auto *own = new QVBoxLayout(this);
    own->setContentsMargins(0, 0, 0, 0);
    own->setSpacing(0);
    own->addWidget(m_backgroundWindow);
    m_backgroundLayout = new QVBoxLayout(m_backgroundWindow);
    m_backgroundLayout->setSpacing(0);
    // The strip left free here is where the resize edges can be grabbed; the title bar and the
    // central area start inside it.
    m_backgroundLayout->setContentsMargins(m_borderWidth, m_borderWidth, m_borderWidth, m_borderWidth);
    m_backgroundLayout->addWidget(m_titleWidget, 0);
    // The title bar has a fixed height, so the central area takes all the remaining height.
    m_backgroundLayout->addWidget(m_centralWidget, 12);

    auto *title = new QHBoxLayout(m_titleWidget);
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(0);
    title->setAlignment(Qt::AlignCenter);
    auto *logo = new IconLabel("title_logo", m_titleWidget);
    logo->setFixedSize(26, 26);
    title->addSpacing(30);
    title->addWidget(logo);
    title->addSpacing(10);
    title->addWidget(m_titleLabel);
    title->addWidget(m_titleArea);
    title->addSpacing(12);
    title->addWidget(m_minBtn);
    title->addWidget(m_maxBtn);
    title->addWidget(m_closeBtn);
    title->addSpacing(15);

    // Stands in no layout, because it has to cover the title bar and the central area together;
    // fitModalShade places it by hand.
    m_modalShade = new QFrame(m_backgroundWindow);
    m_modalShade->setStyleSheet(".QFrame{border:none;background:rgba(0, 0, 0, 0.4);border-radius:0px}");
    m_modalShade->raise();
    m_modalShade->hide();

    // The window also filters itself, which is how eventFilter sees its blocked, unblocked and
    // state change events.
    installEventFilter(this);
    m_backgroundWindow->installEventFilter(this);
    m_titleWidget->installEventFilter(this);
    m_centralWidget->installEventFilter(this);
    // Needs the background layout, the maximise button and the shade, so it can only run once they
    // exist.
    updateMaximizeState();
    connect(m_minBtn, &QPushButton::clicked, this, &BaseWindow::onMinBtnClicked);
    connect(m_maxBtn, &QPushButton::clicked, this, &BaseWindow::onMaxBtnClicked);
    connect(m_closeBtn, &QPushButton::clicked, this, &BaseWindow::onCloseBtnClicked);
}

// Corners are tested before edges because they overlap: with b = 4 the corner squares are 6 pixels
// wide, so (2, 5) is in the left strip too but counts as top-left. In an 800 x 600 window (3, 100)
// is left, (796, 300) is right and (5, 100) is already client area.
int BaseWindow::hitTest(const QSize &size, const QPoint &p, bool maximized, int b) {
    if (maximized) return HitClient;
    const int c = b + 2;
    const int w = size.width();
    const int h = size.height();
    if (QRect(0, 0, c, c).contains(p)) return HitTopLeft;
    if (QRect(w - c, 0, c, c).contains(p)) return HitTopRight;
    if (QRect(0, h - c, c, c).contains(p)) return HitBottomLeft;
    if (QRect(w - c, h - c, c, c).contains(p)) return HitBottomRight;
    if (QRect(0, b, b, h - 2 * b).contains(p)) return HitLeft;
    if (QRect(w - b, b, b, h - 2 * b).contains(p)) return HitRight;
    if (QRect(b, 0, w - 2 * b, b).contains(p)) return HitTop;
    if (QRect(b, h - b, w - 2 * b, b).contains(p)) return HitBottom;
    return HitClient;
}

// Full screen counts as maximised here, so it offers no resize edges either.
int BaseWindow::hitTest(const QPoint &local) const { return hitTest(size(), local, isZoomed(), m_borderWidth); }

// Codes without an edge, such as HitClient and HitCaption, give NoEdge.
int BaseWindow::edgeForHit(int hitCode) {
    switch (hitCode) {
        case HitTopLeft:
            return TopLeft;
        case HitTop:
            return Top;
        case HitTopRight:
            return TopRight;
        case HitRight:
            return Right;
        case HitBottomRight:
            return BottomRight;
        case HitBottom:
            return Bottom;
        case HitBottomLeft:
            return BottomLeft;
        case HitLeft:
            return Left;
        default:
            return NoEdge;
    }
}

// Opposite corners share a diagonal cursor, and NoEdge gives the plain arrow.
Qt::CursorShape BaseWindow::cursorForEdge(int edge) {
    switch (edge) {
        case TopLeft:
        case BottomRight:
            return Qt::SizeFDiagCursor;
        case TopRight:
        case BottomLeft:
            return Qt::SizeBDiagCursor;
        case Top:
        case Bottom:
            return Qt::SizeVerCursor;
        case Left:
        case Right:
            return Qt::SizeHorCursor;
        default:
            return Qt::ArrowCursor;
    }
}

// Both the rectangle and the point must be in screen coordinates. Moving the top or left keeps the
// opposite side in place: for a rectangle at (100, 100) of 800 x 600, dragging the left edge to x
// = 150 gives a width of 750, and dragging the right edge to x = 950 gives 850.
QRect BaseWindow::resizedGeometry(const QRect &r, int edge, const QPoint &g, const QSize &minimum) {
    QRect n = r;
    const bool top = edge == TopLeft || edge == Top || edge == TopRight;
    const bool left = edge == TopLeft || edge == BottomLeft || edge == Left;
    const bool right = edge == TopRight || edge == Right || edge == BottomRight;
    const bool bottom = edge == BottomRight || edge == Bottom || edge == BottomLeft;
    if (top) n.setTop(g.y());
    if (left) n.setLeft(g.x());
    if (right) n.setWidth(g.x() - r.x());
    if (bottom) n.setHeight(g.y() - r.y());
    // With a minimum width of 780, the 750 from a left drag is refused and left 100, width 800
    // come back. Left must be restored before width, since setLeft changes the width. Width and
    // height are checked separately, so a corner drag can be refused in one direction and still
    // work in the other.
    if (n.width() < minimum.width()) {
        n.setLeft(r.left());
        n.setWidth(r.width());
    }
    if (n.height() < minimum.height()) {
        n.setTop(r.top());
        n.setHeight(r.height());
    }
    return n;
}

void BaseWindow::setSystemMoveAllowed(bool allowed) { g_systemMoveAllowed = allowed; }

// The margin is equal on all four sides, so the left one stands for all; it is 0 while maximised
// or full screen.
int BaseWindow::contentMargin() const { return m_backgroundLayout->contentsMargins().left(); }

bool BaseWindow::isZoomed() const { return isMaximized() || isFullScreen(); }

void BaseWindow::onMinBtnClicked(bool) { showMinimized(); }

// Goes by the window's real state and not by the button's checked flag, since the state can also
// change without the button.
void BaseWindow::onMaxBtnClicked(bool) {
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void BaseWindow::onTitleWidgetDoubleClicked(QPoint) {}

void BaseWindow::onCloseBtnClicked(bool) { close(); }

void BaseWindow::setTitle(const QString &title) { m_titleLabel->setText(title); }

// Qt does not replace a layout that is already set, so a subclass can set this one only once.
void BaseWindow::setTitleWidgetLayout(QLayout *layout) { m_titleArea->setLayout(layout); }

// Call once per window, as Qt accepts only one layout per widget. The widget becomes a child of
// the central area, which then owns it.
void BaseWindow::setCentralWidget(QWidget *widget) {
    auto *layout = new QHBoxLayout(m_centralWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(widget);
    // Shown now, not by the layout's queued show: the window may already be on screen.
    widget->show();
}

void BaseWindow::setTitleVisible(bool visible) { m_titleWidget->setVisible(visible); }

// Brings margin, icon and shade in line with the window state. The margin must be set before
// fitModalShade, which reads it back.
void BaseWindow::updateMaximizeState() {
    const int m = isZoomed() ? 0 : m_borderWidth;
    m_backgroundLayout->setContentsMargins(m, m, m, m);
    m_maxIconName = isZoomed() ? "title_normal" : "title_maximize";
    m_maxBtn->setIconNames(m_maxIconName, QString());
    m_maxBtn->update();
    fitModalShade();
    update();
}

// Covers the content but not the margin: a background of 800 x 600 with margin 4 gives a shade of
// 792 x 592 at (4, 4).
void BaseWindow::fitModalShade() {
    const int m = contentMargin();
    m_modalShade->setGeometry(m, m, m_backgroundWindow->width() - 2 * m, m_backgroundWindow->height() - 2 * m);
}

// Four widgets share this filter, so each case checks which one the event belongs to. Events are
// only observed and still go on to their receiver.
bool BaseWindow::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
        case QEvent::WindowBlocked:
            if (watched == this) {
                // Raised each time, as a sibling raised since the last block would otherwise lie
                // above the shade.
                m_modalShade->raise();
                m_modalShade->show();
            }
            break;
        case QEvent::WindowUnblocked:
            if (watched == this) m_modalShade->hide();
            break;
        case QEvent::WindowStateChange:
            // Also catches state changes made by the window manager, which never pass through
            // onMaxBtnClicked.
            if (watched == this) updateMaximizeState();
            break;
        case QEvent::Enter:
            // Only the margin passes plain moves on to the window: entering the content from it ends the margin's
            // resize cursor, which the content's widgets would otherwise show as theirs.
            if ((watched == m_titleWidget || watched == m_centralWidget) && !m_mousePressed) {
                // Skipped during a press: clearing the edge then would end a resize the window is
                // doing itself as soon as the pointer crossed the content.
                m_resizeEdge = NoEdge;
                setCursor(Qt::ArrowCursor);
            }
            break;
        default:
            break;
    }
    return QFrame::eventFilter(watched, event);
}

// False means that no system move has begun and the caller must drag the window itself. The window
// handle is null until the native window exists.
bool BaseWindow::startSystemMove() {
    return g_systemMoveAllowed && windowHandle() && windowHandle()->startSystemMove();
}

// A corner appears in two of the tests and so passes two Qt edges, for example TopLeft as top and
// left.
bool BaseWindow::startSystemResize(int edge) {
    if (!g_systemMoveAllowed || !windowHandle()) return false;
    Qt::Edges edges;
    if (edge == TopLeft || edge == Top || edge == TopRight) edges |= Qt::TopEdge;
    if (edge == BottomLeft || edge == Bottom || edge == BottomRight) edges |= Qt::BottomEdge;
    if (edge == TopLeft || edge == Left || edge == BottomLeft) edges |= Qt::LeftEdge;
    if (edge == TopRight || edge == Right || edge == BottomRight) edges |= Qt::RightEdge;
    return windowHandle()->startSystemResize(edges);
}

// Sets edge and cursor together, so that the cursor shown matches the edge a press will grab.
void BaseWindow::updateHover(const QPoint &local) {
    m_resizeEdge = edgeForHit(hitTest(local));
    setCursor(cursorForEdge(m_resizeEdge));
}

void BaseWindow::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && !isZoomed()) {
        m_mousePressed = true;
        m_lastMousePos = event->globalPos();
        // Worked out afresh at the press, so the edge belongs to this point and not to an earlier
        // move.
        updateHover(event->pos());
        QWidget *child = childAt(event->pos());
        // Presses that land on the buttons or the logo do not match, so they never start a move.
        const bool onTitle = child == m_titleWidget || child == m_titleLabel || child == m_titleArea;
        if (m_resizeEdge != NoEdge) {
            // Once the window manager has the drag, the release may not arrive here. Clearing the
            // flag now keeps later moves from being taken for a drag.
            if (startSystemResize(m_resizeEdge)) m_mousePressed = false;
        } else if (onTitle) {
            // The window manager drags when it can; otherwise the window follows the mouse itself.
            if (startSystemMove())
                m_mousePressed = false;
            else
                m_moving = true;
        }
    } else if (event->button() == Qt::LeftButton) {
        // While maximised the press is only recorded; mouseMoveEvent returns early, so no drag
        // follows.
        m_mousePressed = true;
        m_lastMousePos = event->globalPos();
    }
    QFrame::mousePressEvent(event);
}

void BaseWindow::mouseMoveEvent(QMouseEvent *event) {
    if (isZoomed()) return;
    const QPoint global = event->globalPos();
    if (m_mousePressed && m_resizeEdge != NoEdge) {
        // Uses the absolute pointer position, so a step refused at the minimum size leaves no
        // error behind for the next one.
        setGeometry(resizedGeometry(geometry(), m_resizeEdge, global, minimumSize()));
    } else if (m_mousePressed && m_moving) {
        // Adds only the step since the last event: from (100, 100), a pointer going from (300,
        // 120) to (310, 125) moves the window to (110, 105). This relies on m_lastMousePos being
        // updated after every move.
        move(pos() + global - m_lastMousePos);
    } else if (!m_mousePressed) {
        updateHover(event->pos());
    }
    m_lastMousePos = global;
    QFrame::mouseMoveEvent(event);
}

// Ends a drag of either kind. The arrow stays until the next hover move works out the edge again.
void BaseWindow::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        m_mousePressed = false;
        m_moving = false;
        setCursor(Qt::ArrowCursor);
        m_resizeEdge = NoEdge;
    }
    QFrame::mouseReleaseEvent(event);
}

void BaseWindow::paintEvent(QPaintEvent *event) {
    const int m = contentMargin();
    // No margin means maximised or full screen, where no shadow is drawn.
    if (m != 0) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        for (int k = 0; k < 4; ++k) {
            // For k = 0 to 3 the alpha is 150, 90, 65 and 46, while the inset at margin 4 is 6, 5,
            // 4 and 3, so the rings fade towards the outside.
            const int alpha = qBound(1, int(150 - 30 * qSqrt(4.0 * k)), 225);
            painter.setPen(QColor(32, 32, 32, alpha));
            const int inset = m + 2 - k;
            // Half a pixel in, so each 1-pixel ring covers whole pixels.
            const QRectF ring = QRectF(rect()).adjusted(inset + 0.5, inset + 0.5, -inset - 0.5, -inset - 0.5);
            painter.drawRoundedRect(ring, 4, 4);
        }
    }
    QFrame::paintEvent(event);
}

void BaseWindow::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    // No layout resizes the shade, so it has to be refitted here.
    fitModalShade();
}
