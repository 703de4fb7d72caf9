#pragma once

#include <QDialog>
#include <QPixmap>

class IconButton;
class IconLabel;

// One picture at its own size (never larger than the primary screen) in a borderless popup with a small close
// button in its top-right corner; a click outside closes it too.
class ImageShowDialog : public QDialog {
    Q_OBJECT
public:
    explicit ImageShowDialog(QWidget *parent = nullptr);

    // Shows the picture modally; returns exec()'s result.
    static int showImage(const QPixmap &pixmap, QWidget *parent = nullptr);

    void setImage(const QPixmap &pixmap);

public slots:
    void onCloseBtnClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    IconLabel *m_pictureLabel = nullptr;
    IconButton *m_closeBtn = nullptr;
};
