#pragma once

#include <QDialog>
#include <QPoint>

class QFrame;
class QLabel;
class QLayout;
class IconButton;
class BasicPushButton;
class LineEditFrame;

// The frameless modal dialog every dialog of the program derives from: a grey title bar with a bold title and a
// close button, a free content area and a grey bottom bar with Cancel and OK. It is dragged by any point no child
// takes, centres itself on its reference screen (the one under the parent's centre, else under the cursor) on
// every show, and never grows beyond 90 % of that screen. exec() gives 1 when confirmed, 0 when cancelled or
// closed; a derived dialog that validates overrides onOkBtnClicked and accepts only on good input.
class BaseDialog : public QDialog {
    Q_OBJECT
public:
    explicit BaseDialog(const QString &title, QWidget *parent = nullptr);
    explicit BaseDialog(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setDialogSize(int width, int height);
    void setContentLayout(QLayout *layout);
    // The one widget of the content area (in a margin-less horizontal layout); the dialog owns it from then on.
    void setContentWidget(QWidget *widget);
    void setCancelBtnText(const QString &text);
    void setOkBtnText(const QString &text);

    // The available area of the reference screen; null when there is no screen.
    QRect referenceArea() const;

public slots:
    virtual void onCloseBtnClicked();
    virtual void onCancelBtnClicked();
    virtual void onOkBtnClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    // The download dialogs' "Save To:" row at the front of the bottom bar: a read-only folder field (260 x 36) with
    // a folder icon, showing the text given.
    LineEditFrame *insertSaveToField(const QString &label, const QString &folder, Qt::Alignment alignment);
    // The folder chooser (through the file-dialog seam) starting at the field's folder; a chosen folder replaces
    // the field's text and is returned, a cancel returns "".
    QString chooseFolderInto(LineEditFrame *field);

    IconButton *m_closeBtn = nullptr;
    QLabel *m_titleLabel = nullptr;
    QWidget *m_contentWidget = nullptr;
    QFrame *m_bottomFrame = nullptr;
    BasicPushButton *m_cancelBtn = nullptr;
    BasicPushButton *m_okBtn = nullptr;
    bool m_dragging = false;
    QPoint m_lastDragPoint;
};
