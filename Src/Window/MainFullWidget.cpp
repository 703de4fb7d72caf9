#include "Window/MainFullWidget.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QVariant>
#include <QShortcut>

#include "Dialog/TipToastTool.h"

namespace {
// The layout below root that holds the widget, searching child layouts.
QLayout *layoutHolding(QLayout *root, QWidget *widget) {
    if (!root) return nullptr;
    if (root->indexOf(widget) >= 0) return root;
    for (int i = 0; i < root->count(); ++i) {
        if (QLayout *found = layoutHolding(root->itemAt(i)->layout(), widget)) return found;
    }
    return nullptr;
}

// Puts replacement where widget stood in its parent's layout (searching child layouts).
void swapInParent(QWidget *widget, QWidget *replacement) {
    QWidget *parent = widget->parentWidget();
    QLayout *layout = parent ? layoutHolding(parent->layout(), widget) : nullptr;
    if (layout) {
        delete layout->replaceWidget(widget, replacement, Qt::FindDirectChildrenOnly);
    } else if (parent) {
        replacement->setParent(parent);
        replacement->setGeometry(widget->geometry());
    }
    replacement->show();
}
}  // namespace

MainFullWidget::MainFullWidget(QWidget *parent) : QWidget(parent), m_placeholder(new QWidget(this)) {
    setObjectName("MainFullWidget");
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_placeholder);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setAutoRepeat(false);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (isVisible()) onQuit();
    });
}

void MainFullWidget::showFullWidget(QWidget *widget) {
    if (m_heldWidget) return;
    m_heldWidget = widget;
    if (!widget) return;
    // A new placeholder stands in the widget's place; the widget takes the holder's placeholder's place.
    auto *stand = new QWidget;
    swapInParent(widget, stand);
    delete m_layout->replaceWidget(m_placeholder, widget);
    widget->setParent(this);
    widget->show();
    delete m_placeholder;
    m_placeholder = stand;
    widget->setProperty("fullShowState", true);
    // A play card's own quit request (its class lands with the live page) connects here by name.
    if (widget->metaObject()->indexOfSignal("sendQuitScale()") >= 0)
        connect(widget, SIGNAL(sendQuitScale()), this, SLOT(onQuit()));
}

void MainFullWidget::onQuit() {
    if (QWidget *held = m_heldWidget) {
        if (held->metaObject()->indexOfSignal("sendQuitScale()") >= 0) {
            disconnect(held, nullptr, this, nullptr);
            QMetaObject::invokeMethod(held, "onQuitScale");
        }
        auto *fresh = new QWidget(this);
        delete m_layout->replaceWidget(held, fresh);
        fresh->show();
        // The held widget goes back where the old placeholder stood.
        swapInParent(m_placeholder, held);
        held->setProperty("fullShowState", false);
        delete m_placeholder;
        m_placeholder = fresh;
        m_heldWidget = nullptr;
    }
    emit sendQuit(m_placeholder);
}

void MainFullWidget::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    const QPoint centre = mapToGlobal(QPoint(width() / 2, 100));
    TipToastTool::showTipAt(tr("text_esc_exit_full"), centre, true, this);
}
