#pragma once

#include <QWidget>

class QHBoxLayout;

// The holder that shows one widget of a page (a play card, a playback view) over the main window's whole content
// area. The widget is moved in, a placeholder keeps its place, and it goes back on Escape or onQuit().
class MainFullWidget : public QWidget {
    Q_OBJECT
public:
    explicit MainFullWidget(QWidget *parent = nullptr);
    // Holds the widget (dynamic property "fullShowState" true); nothing while another is held; null holds nothing.
    void showFullWidget(QWidget *widget);
    QWidget *heldWidget() const { return m_heldWidget; }
    QWidget *placeholder() const { return m_placeholder; }

signals:
    void sendQuit(QWidget *widget);

public slots:
    void onQuit();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_placeholder;
    QWidget *m_heldWidget = nullptr;
    QHBoxLayout *m_layout;
};
