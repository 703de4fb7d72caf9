/*
 * Collects the settings of a video tour and hands them to VideoTourManager when the user confirms.
 * Switch and interval start from the manager's present state, while the device list lives in this
 * dialog and is filled through a second, modal dialog. Confirming checks everything first, then
 * stops the running tour, stores the new values and starts again if the switch is on. Until then
 * nothing reaches the manager, so cancelling leaves a running tour alone.
 */
#include "Dialog/VideoTourSiteDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Dialog/TipToastTool.h"
#include "Dialog/VideoTourDeviceSelectionDialog.h"
#include "Manager/VideoTourManager.h"
#include "Widget/BasicPushButton.h"
#include "Widget/SlidingButton.h"
#include "Widget/SpinLineEdit.h"
#include "Widget/VideoTour/TourWindowSelectionWidget.h"

namespace {

// The rows share margins and spacing, so that captions of one fixed width line up the fields
// beside them.
QHBoxLayout *formRow() {
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->setAlignment(Qt::AlignLeft);
    return row;
}

QLabel *caption(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setFixedWidth(112);
    return label;
}

QLabel *note(const QString &text, int fontPx, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("QLabel{font-size:%1px;color:#999999}").arg(fontPx));
    return label;
}

}  // namespace

VideoTourSiteDialog::VideoTourSiteDialog(QWidget *parent) : BaseDialog(parent) {
    setTitle(tr("btn_text_tooltip_patrol_settings"));
    setDialogSize(578, 628);
    setFocusPolicy(Qt::StrongFocus);
    // Enter in the interval field could otherwise press OK as the dialog's default button;
    // m_deviceBtn gives up autoDefault below for the same reason.
    m_okBtn->setDefault(false);
    VideoTourManager *tour = VideoTourManager::instance();

    m_tourSwitch = new SlidingButton(m_contentWidget);
    m_tourSwitch->setObjectName(QStringLiteral("tourSwitch"));
    m_tourSwitch->setFixedSize(36, 16);
    m_tourSwitch->setChecked(tour->isTouring());

    m_intervalEdit = new SpinLineEdit(m_contentWidget);
    m_intervalEdit->setObjectName(QStringLiteral("intervalEdit"));
    m_intervalEdit->setFixedSize(130, 36);
    // The same two constants feed the range note below and the clamp in onOkBtnClicked(), so a
    // change to them reaches all three.
    m_intervalEdit->setRange(kMinInterval_s, kMaxInterval_s);
    m_intervalEdit->setEmptyValue(15);
    m_intervalEdit->setValue(tour->getTourInterval());

    m_windowPicker = new TourWindowSelectionWidget(m_contentWidget);
    m_windowPicker->setObjectName(QStringLiteral("windowPicker"));
    m_windowPicker->setFixedSize(314, 184);

    m_deviceBtn = new BasicPushButton(m_contentWidget);
    m_deviceBtn->setObjectName(QStringLiteral("deviceBtn"));
    m_deviceBtn->setAutoSize(false);
    m_deviceBtn->setFixedSize(130, 42);
    m_deviceBtn->setBackgroundColor(3);
    m_deviceBtn->setText(tr("toast_select_device"));
    m_deviceBtn->setAutoDefault(false);

    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);

    QHBoxLayout *row = formRow();
    row->addWidget(caption(tr("form_item_label_video_tour_switch"), m_contentWidget));
    row->addWidget(m_tourSwitch);
    layout->addLayout(row);
    layout->addWidget(note(tr("summary_turned_on"), 14, m_contentWidget));
    layout->addSpacing(10);

    row = formRow();
    row->addWidget(caption(tr("form_item_label_switching_time"), m_contentWidget));
    row->addWidget(m_intervalEdit);
    row->addSpacing(8);
    row->addWidget(new QLabel(tr("text_second"), m_contentWidget));
    row->addSpacing(8);
    row->addWidget(
        note(tr("validate_text_selectable_range").arg(kMinInterval_s).arg(kMaxInterval_s), 12, m_contentWidget));
    row->addStretch();
    layout->addLayout(row);
    layout->addWidget(note(tr("summary_according_set_time"), 14, m_contentWidget));
    layout->addSpacing(10);

    row = formRow();
    row->addWidget(caption(tr("form_item_label_patrol_position_selection"), m_contentWidget), 0, Qt::AlignTop);
    row->addWidget(m_windowPicker);
    layout->addLayout(row);
    row = formRow();
    // Caption width 112 plus row spacing 2 makes 114, which puts the note under the window picker;
    // change the three together.
    row->addSpacing(114);
    row->addWidget(note(tr("summary_select_location"), 14, m_contentWidget));
    layout->addLayout(row);
    layout->addSpacing(10);

    row = formRow();
    row->addWidget(caption(tr("form_item_label_patrol_equipment_selection"), m_contentWidget));
    row->addWidget(m_deviceBtn);
    layout->addLayout(row);
    layout->addStretch();
    setContentLayout(layout);

    connect(m_deviceBtn, &QPushButton::clicked, this, &VideoTourSiteDialog::onDeviceBtnClicked);
}

void VideoTourSiteDialog::setSplitNum(int n) { m_windowPicker->setSplitNum(n); }

void VideoTourSiteDialog::onDeviceBtnClicked() {
    VideoTourDeviceSelectionDialog picker(this);
    // The picker starts with the devices chosen so far, so opening it again edits the choice.
    picker.setSelectedDeviceList(m_deviceList);
    // Any other way of closing the picker keeps both the old list and the old button text.
    if (picker.exec() != QDialog::Accepted) return;
    m_deviceList = picker.getSelectedDeviceList();
    m_deviceBtn->setText(tr("text_have_selected").arg(m_deviceList.size()));
}

void VideoTourSiteDialog::onOkBtnClicked() {
    // Panes and switch are read once, so the values checked are the ones handed over.
    const QList<int> panes = m_windowPicker->getSelectedIndexList();
    const bool on = m_tourSwitch->isChecked();
    // Only a tour that is to start needs panes and devices; switching off is accepted with both
    // empty. The first failed check decides the message: 4 panes with 3 devices are refused, 4
    // with 4 or more pass.
    if (on) {
        QString refusal;
        if (panes.isEmpty())
            refusal = tr("toast_no_position_selected");
        else if (m_deviceList.isEmpty())
            refusal = tr("toast_equipment_not_selected");
        else if (m_deviceList.size() < panes.size())
            refusal = tr("toast_number_devices_cannot_less");
        if (!refusal.isEmpty()) {
            TipToastTool::showTip(refusal, this);
            // Returning before stopTour() keeps the dialog open and a running tour untouched.
            return;
        }
    }
    VideoTourManager *tour = VideoTourManager::instance();
    // The old tour ends before its interval, panes or devices change, so it does not run on a
    // mixture of old and new settings.
    tour->stopTour();
    // The edit lets half-typed text such as "2" or "0" stand; an interval below the range would switch every
    // tour stream on each turn of the event loop.
    tour->setTourInterval(qBound(kMinInterval_s, m_intervalEdit->getValue(), kMaxInterval_s));
    // With the switch off the interval is still stored, but the manager's panes and devices stay
    // as they were.
    if (on) {
        tour->setTourWindowList(panes);
        tour->setTourDeviceList(m_deviceList);
        tour->startTour();
    }
    accept();
}
