#pragma once

#include <QColor>
#include <QLabel>

// A label that paints a rounded (or round) background and one line of plain text itself.
class BasicLabel : public QLabel {
    Q_OBJECT
public:
    explicit BasicLabel(const QString &text, QWidget *parent = nullptr);
    explicit BasicLabel(QWidget *parent = nullptr);

    void setBackgroundColor(const QColor &color);
    void setTextColor(const QColor &color);
    // A negative radius makes the background an ellipse.
    void setRadius(int radius);
    void setFontPixelSize(int px);
    void setFont(int px, bool bold);

    virtual void paintBackground();
    virtual void paintText();

protected:
    void paintEvent(QPaintEvent *event) override;

    QColor m_backgroundColor;
    QColor m_textColor;
    int m_radius = 0;
};
