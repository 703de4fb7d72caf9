#pragma once

#include <QFrame>

// The base of a list's row widget: hover and left double clicks become hooks.
class BaseListViewItemWidget : public QFrame {
    Q_OBJECT
public:
    explicit BaseListViewItemWidget(QWidget *parent = nullptr);
    bool isHovered() const { return m_hovered; }

    virtual void onDoubleClicked() {}
    virtual void setHoverState(bool hovered);
    virtual void updateStyle() {}

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

    bool m_hovered = false;
};
