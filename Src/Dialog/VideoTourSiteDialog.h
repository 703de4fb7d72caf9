#pragma once

#include <QStringList>

#include "Dialog/BaseDialog.h"

class BasicPushButton;
class SlidingButton;
class SpinLineEdit;
class TourWindowSelectionWidget;

// The video tour's settings: on/off, the switching interval, the wall panes that take part and the devices to
// cycle. Confirming restarts VideoTourManager with them (or stops it when switched off); refused input stays
// open with a toast. Every opening starts with pane 0 and no devices, so a tour is always set up afresh.
class VideoTourSiteDialog : public BaseDialog {
    Q_OBJECT
public:
    static constexpr int kMinInterval_s = 5;
    static constexpr int kMaxInterval_s = 1800;

    explicit VideoTourSiteDialog(QWidget *parent = nullptr);

    void setSplitNum(int n);
    QStringList deviceList() const { return m_deviceList; }

public slots:
    void onDeviceBtnClicked();
    void onOkBtnClicked() override;

private:
    SlidingButton *m_tourSwitch = nullptr;
    SpinLineEdit *m_intervalEdit = nullptr;
    TourWindowSelectionWidget *m_windowPicker = nullptr;
    BasicPushButton *m_deviceBtn = nullptr;
    QStringList m_deviceList;
};
