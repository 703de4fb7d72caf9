// The panel's layout, its binding to a pane, the direction pad and the hop of answers to the GUI thread. Zooming is
// in PtzOperationWidgetZoom.cpp, adding a preset in PtzOperationWidgetPreset.cpp.
#include "Window/ReviewWindow/PtzOperationWidget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>

#include "Dialog/TipToastTool.h"
#include "Utils/GuiThread.h"
#include "Widget/IconButton.h"
#include "Widget/PresetPoint/PTZButton.h"
#include "Widget/PresetPoint/PresetPointWidget.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"

namespace {
// The answer a device gives while an intelligent cruise runs on it: it refuses manual moves and the self-check.
constexpr int kCruiseRunning = 1145;
constexpr int kCentreRegion = 9;

// Pad regions (cells row by row, 9 the centre circle) that move the camera, and where to.
int directionOfRegion(int region) {
    switch (region) {
        case 1:
            return 1;  // up
        case 7:
            return 2;  // down
        case 3:
            return 3;  // left
        case 5:
            return 4;  // right
        default:
            return 0;
    }
}

QLabel *plainLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}
}  // namespace

PtzOperationWidget::PtzOperationWidget(QWidget *parent) : QFrame(parent) {
    setObjectName("PtzOperationWidget");
    buildLayout();
    connect(m_closeButton, &QAbstractButton::clicked, this, &PtzOperationWidget::sendClosePtz);
    connect(m_ptzButton, &PTZButton::sendPressed, this, &PtzOperationWidget::onPTZBtnPressed);
    connect(m_ptzButton, &PTZButton::sendReleased, this, &PtzOperationWidget::onPTXBtnReleased);
    connect(m_enlargeButton, &QAbstractButton::pressed, this, &PtzOperationWidget::onFocalEnlargeBtnPressed);
    connect(m_enlargeButton, &QAbstractButton::released, this, &PtzOperationWidget::onFocalEnlargeBtnReleased);
    connect(m_lessenButton, &QAbstractButton::pressed, this, &PtzOperationWidget::onFocalLessenBtnPressed);
    connect(m_lessenButton, &QAbstractButton::released, this, &PtzOperationWidget::onFocalLessenBtnReleased);
    connect(m_presetPanel, &PresetPointWidget::sendAddPresetPoint, this, &PtzOperationWidget::onAddPresetBtnClicked);
}

PtzOperationWidget::~PtzOperationWidget() {
    // Waits for an answer being delivered on another thread; none is queued to the panel afterwards, and the ones
    // already queued go with the object.
    removeCallback();
    disconnect(m_cardGone);
}

void PtzOperationWidget::buildLayout() {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignCenter);

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(20, 0, 20, 0);
    titleRow->setSpacing(10);
    QLabel *title = plainLabel(tr("menu_item_ptz"), this);
    title->setObjectName("ptzTitle");
    title->setStyleSheet("QLabel{font-size:18px}");
    m_closeButton = new IconButton("title_close", this);
    m_closeButton->setObjectName("ptzCloseBtn");
    m_closeButton->setFixedSize(16, 16);
    m_closeButton->setIconSize(14, 14);
    titleRow->addWidget(title);
    titleRow->addStretch();
    titleRow->addWidget(m_closeButton);
    layout->addLayout(titleRow);

    layout->addSpacing(24);
    m_ptzButton = new PTZButton(this);
    m_ptzButton->setObjectName("ptzPad");
    m_ptzButton->setFixedSize(202, 202);
    layout->addWidget(m_ptzButton, 0, Qt::AlignCenter);
    layout->addSpacing(24);

    layout->addSpacing(12);
    m_zoomTitle = plainLabel(tr("form_item_label_optical_zoom_control"), this);
    m_zoomTitle->setObjectName("ptzZoomTitle");
    m_zoomTitle->setStyleSheet("QLabel{padding-left:20px}");
    layout->addWidget(m_zoomTitle);
    layout->addSpacing(12);

    m_zoomBar = new QFrame(this);
    m_zoomBar->setObjectName("ptzZoomBar");
    m_zoomBar->setFixedSize(220, 40);
    m_zoomBar->setStyleSheet("QFrame{background:#25333333;border-radius:20px;}QLabel{background:transparent}");
    auto *zoomRow = new QHBoxLayout(m_zoomBar);
    zoomRow->setContentsMargins(20, 0, 20, 0);
    zoomRow->setSpacing(10);
    zoomRow->setAlignment(Qt::AlignCenter);
    m_lessenButton = new IconButton("lessen", m_zoomBar);
    m_lessenButton->setObjectName("ptzLessenBtn");
    m_lessenButton->setFixedSize(22, 22);
    m_lessenButton->setIconSize(20, 20);
    QLabel *zoomLabel = plainLabel(tr("form_item_label_zoom"), m_zoomBar);
    zoomLabel->setAlignment(Qt::AlignCenter);
    m_enlargeButton = new IconButton("enlarge", m_zoomBar);
    m_enlargeButton->setObjectName("ptzEnlargeBtn");
    m_enlargeButton->setFixedSize(22, 22);
    m_enlargeButton->setIconSize(20, 20);
    zoomRow->addWidget(m_lessenButton);
    zoomRow->addWidget(zoomLabel, 1);
    zoomRow->addWidget(m_enlargeButton);
    layout->addWidget(m_zoomBar, 0, Qt::AlignCenter);

    layout->addStretch();
    layout->addSpacing(24);
    m_presetPanel = new PresetPointWidget(this);
    m_presetPanel->setObjectName("ptzPresetPanel");
    layout->addWidget(m_presetPanel, 1);

    m_zoomTitle->hide();
    m_zoomBar->hide();
    m_presetPanel->hide();
    setStyleSheet("PtzOperationWidget{background:#FFFFFF;}");
}

bool PtzOperationWidget::isUsable() const { return m_playCard && m_playCard->isPlaying() && !m_playCard->isTouring(); }

void PtzOperationWidget::setPlayCard(ReviewPlayCardWidget *card) {
    ORV_ASSERT_GUI_THREAD();
    if (!card && !m_playCard) return;
    disconnect(m_cardGone);
    m_playCard = card;
    // What was held or zooming belonged to the pane bound before.
    killZoomTimer();
    m_pressedDirection = -1;
    m_accepted = false;
    m_zoomBar->hide();
    m_zoomTitle->hide();
    m_presetPanel->hide();
    if (!card) {
        m_ptz.setDeviceId(std::string());
        m_presetPanel->setDeviceId(QString());
        emit sendClosePtz();
        return;
    }
    m_cardGone = connect(card, &QObject::destroyed, this, &PtzOperationWidget::onCardDestroyed);
    const QString deviceId = card->getDeviceId();
    m_ptz.setDeviceId(deviceId.toStdString());
    if (m_ptz.isSupportPtzByDevice() == 0) {
        m_presetPanel->setDeviceId(QString());
        emit sendClosePtz();
        return;
    }
    m_lensInfo = m_ptz.getCameraLensInfo();
    if (!m_lensInfo.lensList.empty() && (m_lensInfo.lensKind == 1 || m_lensInfo.lensKind == 2)) {
        m_zoomBar->show();
        m_zoomTitle->show();
    }
    if (m_ptz.isSupportPreset()) {
        m_presetPanel->show();
        m_presetPanel->setDeviceId(deviceId);
    } else {
        m_presetPanel->setDeviceId(QString());
    }
}

void PtzOperationWidget::onCardDestroyed() {
    // The pane went (a smaller wall, the page closing): there is nothing left to steer.
    m_playCard = nullptr;
    killZoomTimer();
    m_pressedDirection = -1;
    m_accepted = false;
    m_ptz.setDeviceId(std::string());
    m_presetPanel->setDeviceId(QString());
    emit sendClosePtz();
}

void PtzOperationWidget::toast(const char *tipKey) {
    TipToastTool::postTip(QCoreApplication::translate("tips_text", tipKey), this);
}

WCallbackInterface<int> PtzOperationWidget::answerOnGui(int timeout_ms, Apply apply) {
    // Made here, on the GUI thread, and read only there after the hop; the raw pointer only addresses the queued
    // call, which the destructor's removeCallback keeps from racing with the panel's end.
    const QPointer<PtzOperationWidget> guard(this);
    PtzOperationWidget *self = this;
    return WCallbackInterface<int>(timeout_ms, this, [guard, self, apply](WCallback<int> result) {
        const int code = result.code;
        QMetaObject::invokeMethod(
            self,
            [guard, apply, code] {
                ORV_ASSERT_GUI_THREAD();
                if (guard) apply(guard.data(), code);
            },
            Qt::QueuedConnection);
    });
}

void PtzOperationWidget::onPTZBtnPressed(int index) {
    ORV_ASSERT_GUI_THREAD();
    if (index < 0 || !isUsable()) return;
    if (m_presetPanel->isCruiseInProgress()) {
        toast("tips_text_intelligent_patrol_in_progress");
        return;
    }
    m_pressedDirection = index;
    m_accepted = false;
    if (index == kCentreRegion) {
        const unsigned serial = ++m_moveSerial;
        m_ptz.ptzCheck(answerOnGui(
            0, [serial](PtzOperationWidget *panel, int code) { panel->onMoveAnswer(code, serial, false); }));
        return;
    }
    m_ready = true;
    onPtzDirectionCallBack(false);
}

void PtzOperationWidget::onPtzDirectionCallBack(bool state) {
    ORV_ASSERT_GUI_THREAD();
    if (state || !m_ready || m_pressedDirection < 0 || !isUsable()) return;
    const int direction = directionOfRegion(m_pressedDirection);
    if (direction == 0) return;
    m_ready = false;
    const unsigned serial = ++m_moveSerial;
    m_ptz.startCtrlPtzStep(
        static_cast<enum_NQ_PTZ_CONTROL_TYPE>(direction), kMoveStep, m_speed,
        answerOnGui(0, [serial](PtzOperationWidget *panel, int code) { panel->onMoveAnswer(code, serial, true); }));
}

void PtzOperationWidget::onMoveAnswer(int code, unsigned serial, bool isMove) {
    ORV_ASSERT_GUI_THREAD();
    m_ready = true;
    m_accepted = code != kCruiseRunning;
    if (code == kCruiseRunning) {
        toast("tips_text_intelligent_patrol_in_progress");
        return;
    }
    // A move answered after its cell was let go would run on (step 360 has no end): it gets the stop the release
    // could not send yet.
    if (isMove && serial == m_moveSerial && m_pressedDirection < 0 && m_playCard &&
        !m_playCard->getDeviceId().isEmpty()) {
        m_accepted = false;
        m_ptz.stopCtrlPtz(WCallbackInterface<int>());
    }
}

void PtzOperationWidget::onPTXBtnReleased(int index) {
    ORV_ASSERT_GUI_THREAD();
    m_pressedDirection = -1;
    if (!m_playCard || m_playCard->getDeviceId().isEmpty() || index == kCentreRegion ||
        m_presetPanel->isCruiseInProgress() || !m_accepted)
        return;
    // One stop for the move just answered; a later press without a move of its own sends none.
    m_accepted = false;
    m_ptz.stopCtrlPtz(WCallbackInterface<int>());
}

QString PtzOperationWidget::pendingPictureFile() const {
    return m_pictureFiles.empty() ? QString() : m_pictureFiles.rbegin()->second->fileName();
}
