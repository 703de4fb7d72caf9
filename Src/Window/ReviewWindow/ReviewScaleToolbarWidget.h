#pragma once

#include <QFrame>

class IconButton;
class QLabel;
class QSlider;

// The live pane's toolbar page in electronic-zoom mode: a slider from 1.0X to 8.0X (values 10 to 80) with the factor
// floating above its handle, lessen, enlarge and close buttons. The wheel over the page moves the slider.
class ReviewScaleToolbarWidget : public QFrame {
    Q_OBJECT
public:
    explicit ReviewScaleToolbarWidget(QWidget *parent = nullptr);

    QSlider *slider() const { return m_slider; }
    QLabel *valueLabel() const { return m_valueLabel; }
    // Where the value label stands above the handle for the slider's current value and geometry.
    QPoint labelPosition() const;

signals:
    void sendQuitScale();
    void sendScaleChange(double value);

public slots:
    void onSlideValueChange(int value);
    void onCloseBtnClicked();
    void onLessenBtnClicked();
    void onEnlargeBtnClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void placeLabel();

    QSlider *m_slider;
    QLabel *m_valueLabel;
    IconButton *m_lessenButton;
    IconButton *m_enlargeButton;
    IconButton *m_closeButton;
};
