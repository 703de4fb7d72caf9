#pragma once

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QTimer;

// A frameless full-screen frame a caller moves one of its widgets into for as long as the dialog runs; a short
// "Press Esc to Exit" hint shows after every resize and hides 2 s after the last one. The caller takes the widget
// back when exec() returns.
class FullDialog : public QDialog {
    Q_OBJECT
public:
    explicit FullDialog(QWidget *parent = nullptr);

    // Remembers the widget and, when it is not null, adds it to the dialog's layout.
    void setWidget(QWidget *widget);
    QWidget *widget() const { return m_widget; }
    QLabel *hintLabel() const { return m_hintLabel; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QHBoxLayout *m_layout = nullptr;
    QWidget *m_widget = nullptr;
    QLabel *m_hintLabel = nullptr;
    QTimer *m_hintTimer = nullptr;
};
