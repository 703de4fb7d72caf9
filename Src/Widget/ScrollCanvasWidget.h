#pragma once

#include <QStringList>
#include <QWidget>

// The drawing surface of a number wheel: rows of texts, the middle one between two lines in a larger, darker font.
class ScrollCanvasWidget : public QWidget {
    Q_OBJECT
public:
    explicit ScrollCanvasWidget(QWidget *parent = nullptr);

    void setTexts(const QStringList &texts);
    QStringList texts() const { return m_texts; }
    int rowHeight() const { return m_rowHeight; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const int m_rowHeight = 32;
    QStringList m_texts;
};
