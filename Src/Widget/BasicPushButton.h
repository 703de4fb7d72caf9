#pragma once

#include <QColor>
#include <QPushButton>
#include <QString>

class QPainter;

// The program's own push button: never the platform bevel, painted in four overridable steps (background, hover
// mask, text, badge) from a few colours, a corner radius, a border, a padding and a badge number.
class BasicPushButton : public QPushButton {
    Q_OBJECT
public:
    explicit BasicPushButton(QWidget *parent = nullptr);

    void setText(const QString &text, int textColorCode = 0, int checkedTextColorCode = 0);
    void setTextColor(const QColor &normal, const QColor &checked = QColor());
    void setTextColor(int normalCode, int checkedCode);
    void setBackgroundColor(const QColor &normal, const QColor &checked);
    void setBackgroundColor(const QColor &color);
    void setBackgroundColor(int code);
    void setBorder(const QColor &color, int width);
    void setBorder(int colorCode, int width);
    void setRadius(int radius);
    void setPadding(int padding);
    void setAutoSize(bool on);
    void setMaskColor(const QColor &color, double alpha);
    void setFontPixelSize(int px);
    void setFontBold(bool bold);
    void setIconSize(int w, int h);
    void setIconSize(const QSize &size);
    void setBadgeNumber(int number);
    void addBadgeNumber();
    void clearBadgeNumber();

    int badgeNumber() const { return m_badgeNumber; }
    int effectivePadding() const { return m_effectivePadding; }
    int padding() const { return m_padding; }
    bool isHovered() const { return m_hovered; }
    bool isPressed() const { return m_pressed; }
    QString fullText() const { return m_fullText; }
    // The box the badge is painted in (null without a badge), for the layout of subclasses and tests.
    QRect badgeRect() const;
    QSize sizeHint() const override;

    virtual void setHoverMaskEnabled(bool hovered);
    virtual void setPressState(bool pressed);
    virtual void updateSize();
    virtual void paintBackground();
    virtual void paintHoverMask();
    virtual void paintText();
    virtual void paintBadge();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    // The shape of the background: (0, 0, W-1, H-1) moved by half a pixel so a 1-px pen lands on whole pixels.
    QRectF backgroundShape() const;
    // The pen of the border in logical pixels; the painter already scales by the device pixel ratio, so the
    // border covers width x DPR physical pixels (never DPR squared).
    bool borderPen(QPen *pen) const;
    int textWidth() const;
    // The auto-size and shrinking-padding rule against a needed width; shared by the subclasses.
    void applySizeRule(int needed, int minHeight);

    QColor m_backgroundColor;
    QColor m_checkedBackgroundColor;
    QColor m_textColor;
    QColor m_checkedTextColor;
    QColor m_maskColor;
    int m_radius = 4;
    int m_borderWidth = 0;
    QColor m_borderColor;
    int m_padding = 6;
    int m_effectivePadding = 6;
    bool m_hovered = false;
    bool m_pressed = false;
    QString m_fullText;
    bool m_fillEnabled = false;
    bool m_autoSize = true;
    int m_badgeNumber = 0;
    // Whether a caller gave an icon size; the style's default size does not count as one.
    bool m_iconSizeSet = false;
};
