#pragma once

#include <QColor>
#include <QFontMetrics>
#include <QSize>
#include <QString>
#include <QWidget>

class QTimer;

// A short message in a rounded rectangle, a window of its own: fully visible for its life time after it is
// shown, then fading in 50 ms steps until it closes and deletes itself.
class MsgTipToast : public QWidget {
    Q_OBJECT
public:
    MsgTipToast(const QString &text, QWidget *parent = nullptr);

    // An invalid colour means the default text colour.
    void setText(const QString &text, const QColor &textColor = QColor());
    QString text() const { return m_text; }
    void setTextColor(const QColor &color);
    void setBackgroundColor(const QColor &color);
    void setOpacity(double opacity);
    void setRadius(int radius);
    int lifeTime() const { return m_lifeTime; }
    // The size a toast of this text takes in this font: its bounding width (at least 10) + 30, and one line
    // height per line with 4 px between them + 16.
    static QSize textBoxSize(const QFontMetrics &fm, const QString &text);

public slots:
    // One fade step.
    void onTimeout();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateFixedSize();

    QString m_text;
    QColor m_textColor;
    QColor m_backgroundColor;
    double m_opacity = 1.0;
    int m_radius = 2;
    int m_lifeTime = 2000;
    bool m_lifeStarted = false;
    QTimer *m_fadeTimer = nullptr;
};
