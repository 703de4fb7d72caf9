/*
 * Wraps a line edit in a frame that paints the border and forwards the signals of its children as
 * its own. The constructor builds the row with its icon buttons hidden; the setters reveal them
 * and pass text, colours and completion on to the edit. Typing, the clear button and setText all
 * reach listeners through the edit's textChanged, so there is one path for text changes. Return is
 * handled by the frame itself, which drops the focus and reports the text with sendAccept.
 */
#include "Widget/LineEditFrame.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStringListModel>
#include <QStyledItemDelegate>

#include "Widget/IconButton.h"

namespace {

// Starts hidden, so a field shows just the icons its user asks for. Without a focus policy, a
// click on a button leaves the keyboard focus in the edit.
IconButton *makeIconButton(QWidget *parent) {
    auto *b = new IconButton(parent);
    b->setFixedSize(16, 16);
    b->setIconSize(16, 16);
    b->setFocusPolicy(Qt::NoFocus);
    b->hide();
    return b;
}

// A palette keeps a separate colour for each group; setting one alone would let the text change
// colour when the window goes inactive or the field is disabled.
void setAllGroups(QPalette &pal, QPalette::ColorRole role, const QColor &color) {
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) pal.setColor(group, role, color);
}

}  // namespace

LineEditFrame::LineEditFrame(QWidget *parent) : QFrame(parent) {
    setFixedHeight(36);
    // The box shape is declared but never drawn: paintEvent draws the border.
    setFrameShape(QFrame::Box);
    setStyleSheet(QStringLiteral("QFrame{padding:0px}"));

    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(8, 0, 8, 0);
    m_layout->setSpacing(5);
    m_layout->setAlignment(Qt::AlignCenter);

    m_headIcon = makeIconButton(this);

    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setFrame(false);
    m_lineEdit->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none}"));
    m_lineEdit->setFocusPolicy(Qt::StrongFocus);
    m_lineEdit->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_lineEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // With this policy Qt hands a right click's context menu event to the parent widget instead of
    // opening the edit's own menu.
    m_lineEdit->setContextMenuPolicy(Qt::NoContextMenu);
    QPalette pal = m_lineEdit->palette();
    setAllGroups(pal, QPalette::PlaceholderText, QColor("#999999"));
    m_lineEdit->setPalette(pal);
    setFocusProxy(m_lineEdit);

    m_clearBtn = makeIconButton(this);
    m_clearBtn->setIconNames(QStringLiteral("search_clear"), QString());

    m_tailIcon = makeIconButton(this);

    m_layout->addWidget(m_headIcon);
    // The stretch gives the edit all the spare width, and hidden buttons take no room in the
    // layout, so the edit grows and shrinks as the icons come and go.
    m_layout->addWidget(m_lineEdit, 1);
    m_layout->addWidget(m_clearBtn);
    m_layout->addWidget(m_tailIcon);

    connect(m_lineEdit, &QLineEdit::textChanged, this, &LineEditFrame::sendTextChanged);
    connect(m_lineEdit, &QLineEdit::editingFinished, this, &LineEditFrame::sendEditingFinished);
    connect(m_tailIcon, &IconButton::clicked, this, &LineEditFrame::sendIconClicked);
    connect(m_headIcon, &IconButton::clicked, this, &LineEditFrame::sendHeadIconClicked);
    // The slot is virtual, so a subclass's override runs on the click too.
    connect(m_clearBtn, &IconButton::clicked, this, &LineEditFrame::onClearBtnClicked);
}

LineEditFrame::~LineEditFrame() {
    // The inner edit outlives this part of the frame (QWidget deletes the children later) and a focused edit sends
    // editingFinished as it goes: it must not reach a frame that is no longer one.
    m_lineEdit->disconnect(this);
}

QString LineEditFrame::getText() const { return m_lineEdit->text(); }

void LineEditFrame::setText(const QString &text) { m_lineEdit->setText(text); }

void LineEditFrame::setTextColor(const QColor &color) {
    QPalette pal = m_lineEdit->palette();
    setAllGroups(pal, QPalette::Text, color);
    m_lineEdit->setPalette(pal);
}

void LineEditFrame::setBorderStyle(int style) { m_borderStyle = style; }

void LineEditFrame::setClearBtnVisible(bool visible) { m_clearBtn->setVisible(visible); }

void LineEditFrame::setCompleterList(const QStringList &list) {
    auto *completer = new QCompleter(list, this);
    completer->setMaxVisibleItems(6);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // A plain delegate, so that style sheets reach the rows.
    completer->popup()->setItemDelegate(new QStyledItemDelegate(completer->popup()));
    // The new completer is in place before the old one goes. The edit deletes just a completer it
    // is the parent of; these belong to the frame, so the replaced one must be released here or it
    // would stay until the frame dies.
    m_lineEdit->setCompleter(completer);
    if (m_completer) m_completer->deleteLater();
    m_completer = completer;
}

void LineEditFrame::setEditEnabled(bool enabled) {
    m_lineEdit->setReadOnly(!enabled);
    m_tailIcon->setVisible(enabled);
}

void LineEditFrame::setHeadIcon(const QString &normalName, const QString &checkedName) {
    m_headIcon->setIconNames(normalName, checkedName);
    m_headIcon->show();
}

void LineEditFrame::setTailIcon(const QString &normalName, const QString &checkedName) {
    m_tailIcon->setIconNames(normalName, checkedName);
    m_tailIcon->show();
}

// The clear button is left out and keeps its 16 x 16 size.
void LineEditFrame::setIconSize(int w, int h) {
    for (IconButton *b : {m_headIcon, m_tailIcon}) {
        b->setFixedSize(w, h);
        b->setIconSize(w, h);
    }
}

void LineEditFrame::onClearBtnClicked() { m_lineEdit->clear(); }

// A line edit does not consume Return, so the key arrives here from the focused child. The base
// handler leaves the event ignored, and it travels on to the parent as well.
void LineEditFrame::keyPressEvent(QKeyEvent *event) {
    QWidget::keyPressEvent(event);
    const int key = event->key();
    // The keypad's Enter carries the keypad modifier; that is no modifier the user holds.
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    // Shift+Return or Ctrl+Return is not an accept; the plain key on either part of the keyboard
    // is.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && held == Qt::NoModifier) {
        // The focus is given up first, so an editingFinished caused by losing it comes before
        // sendAccept.
        m_lineEdit->clearFocus();
        clearFocus();
        emit sendAccept(m_lineEdit->text());
    }
}

void LineEditFrame::paintEvent(QPaintEvent *event) {
    if (m_borderStyle != 0) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(m_borderColor, m_borderWidth));
        if (m_borderStyle == 2) {
            // The stroke's centre half a pixel above the bottom edge, so the whole line lies inside the frame.
            const qreal y = height() - m_borderWidth / 2.0;
            p.drawLine(QPointF(0, y), QPointF(width(), y));
        } else {
            // The half-pixel shift centres the 1-pixel pen on whole pixels: for a width of 100 the
            // outline runs from 0.5 to 99.5 and the stroke covers 0 to 100, with nothing cut off
            // at the edges.
            p.drawRoundedRect(QRectF(0, 0, width() - 1, height() - 1).translated(0.5, 0.5), m_radius, m_radius);
        }
    }
    QWidget::paintEvent(event);
}

void LineEditFrame::resizeEvent(QResizeEvent *event) { QFrame::resizeEvent(event); }
