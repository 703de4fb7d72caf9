#pragma once

#include <QColor>
#include <QWidget>

// The base of the main window's pages: a flat background and the hooks through which the main window tells a page
// it became current, stops being current, should refresh, and which device it is about.
class BaseContentWindow : public QWidget {
    Q_OBJECT
public:
    explicit BaseContentWindow(QWidget *parent = nullptr);

    void setBackgroundColor(const QColor &color);

public slots:
    virtual void onShowPage() {}
    virtual void onHidePage() {}
    virtual void updatePage() {}
    virtual void setDeviceId(const QString &deviceId) { Q_UNUSED(deviceId) }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_backgroundColor;
};
