#pragma once

#include <QFrame>
#include <QPoint>

class QMimeData;
class QPixmap;

// The base of every row the device tree installs on its items: tree kind, hover, the press that makes a click and
// the armed drag that a move past the start distance runs. Subclasses say what a click, a double click and a drag do.
class BaseTreeItemWidget : public QFrame {
    Q_OBJECT
public:
    explicit BaseTreeItemWidget(QWidget *parent = nullptr);

    virtual void updateData() {}
    virtual void onDoubleClicked() {}
    virtual void setChecked(bool checked) = 0;
    virtual void setHoverState(bool hover);
    virtual void setTreeType(int type) { m_treeType = type; }
    virtual void onClicked() {}
    virtual void updateStyle() {}

    int treeType() const { return m_treeType; }
    bool isHovered() const { return m_hover; }
    bool isDragArmed() const { return m_dragArmed; }

protected:
    // Whether the armed drag may start now, its picture and its payload (which carries the picture in the live tree).
    virtual bool canDrag() const { return false; }
    virtual QPixmap dragPixmap();
    virtual QMimeData *dragMimeData(const QPixmap &picture) = 0;
    void armDrag(const QPoint &pos);

    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

    int m_treeType = 0;
    bool m_hover = false;
    bool m_pressed = false;
    QPoint m_pressPoint;
    bool m_dragArmed = false;
    QPoint m_dragPoint;
};
