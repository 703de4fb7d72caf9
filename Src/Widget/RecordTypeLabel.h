#pragma once

#include <QColor>
#include <QLabel>

// A legend entry: a small rounded square of a colour in front of its text.
class RecordTypeLabel : public QLabel {
    Q_OBJECT
public:
    explicit RecordTypeLabel(const QString &text = QString(), QWidget *parent = nullptr);

    // A size with a side of 0 or less keeps the current square.
    void setTypeColor(const QColor &color, const QSize &size = QSize(0, 0));
    QSize squareSize() const { return m_squareSize; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QColor m_color;
    QSize m_squareSize{14, 14};
    int m_spacing = 6;
};
