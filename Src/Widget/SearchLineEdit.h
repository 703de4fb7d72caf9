#pragma once

#include "Widget/LineEditFrame.h"

// Search box: a magnifier at the head that submits the text and a clear icon at the tail; both turn blue while the
// field has the focus, which selects the whole text.
class SearchLineEdit : public LineEditFrame {
    Q_OBJECT
public:
    explicit SearchLineEdit(QWidget *parent = nullptr);

public slots:
    void onClearBtnClicked() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private slots:
    void onHeadIconClicked();

private:
    void setFocusLook(bool focused);
};
