#pragma once

#include <QWidget>

class BasicPushButton;

// The local-network page when a search found nothing: what to check, and a button that searches again.
class DeviceLANAddSearchTimeoutWidget : public QWidget {
    Q_OBJECT
public:
    explicit DeviceLANAddSearchTimeoutWidget(QWidget *parent = nullptr);
    BasicPushButton *searchAgainButton() const { return m_againBtn; }

signals:
    void sendSearchAgainBtnClicked();

private:
    BasicPushButton *m_againBtn = nullptr;
};
