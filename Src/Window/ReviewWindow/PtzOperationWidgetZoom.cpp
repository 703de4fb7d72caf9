// The zoom bar: optical zoom on a single zoom lens; on two lenses, digital zoom of the pane's picture in 0.2 steps
// that hands over to the longer lens once the picture is enlarged by the ratio of their focal lengths (and back),
// so the framing stays continuous across the switch.
#include <QTimer>
#include <QTimerEvent>

#include "Player/VideoPlayer.h"
#include "Utils/GuiThread.h"
#include "Window/ReviewWindow/PtzOperationWidget.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"

namespace {
// startZoom casts these two directions straight to win::CtrlLenFocalLengthDir, so their values
// have to agree with that enum as well as with the tests in stepZoom.
constexpr int kZoomIn = 1;
constexpr int kZoomOut = 2;
constexpr int kOpticalZoom = 1;
constexpr int kNoZoom = 0;
constexpr int kFixedLens = 3;
}  // namespace

void PtzOperationWidget::onFocalEnlargeBtnPressed() {
    ORV_ASSERT_GUI_THREAD();
    if (!isUsable()) return;
    m_zoomDirection = kZoomIn;
    startZoom();
}

void PtzOperationWidget::onFocalEnlargeBtnReleased() {
    ORV_ASSERT_GUI_THREAD();
    stopZoom();
}

void PtzOperationWidget::onFocalLessenBtnPressed() {
    ORV_ASSERT_GUI_THREAD();
    if (!isUsable()) return;
    m_zoomDirection = kZoomOut;
    startZoom();
}

void PtzOperationWidget::onFocalLessenBtnReleased() {
    ORV_ASSERT_GUI_THREAD();
    stopZoom();
}

void PtzOperationWidget::startZoom() {
    if (!isUsable()) return;
    m_lensInfo = m_ptz.getCameraLensInfo();
    if (m_lensInfo.lensKind == kNoZoom || m_lensInfo.lensKind == kFixedLens) return;
    if (m_lensInfo.lensKind == kOpticalZoom) {
        m_ptz.startFocalLength(static_cast<win::CtrlLenFocalLengthDir>(m_zoomDirection), WCallbackInterface<int>());
        return;
    }
    if (m_lensInfo.lensList.size() < 2) return;
    // Focal lengths of 4 and 10, for example, give a threshold of 2.5: the first lens enlarged 2.5
    // times frames what the second one shows at 1.0.
    const double first = m_lensInfo.lensList[0].focalLength;
    // A lens without a focal length gives no ratio: the zoom then never hands over.
    m_switchThreshold = first > 0 ? m_lensInfo.lensList[1].focalLength / first : 1.0;
    // Index 0 stands when the device's current lens id matches no entry of the list.
    m_currentLensIndex = 0;
    const int lensId = m_ptz.getCurLenId();
    for (size_t i = 0; i < m_lensInfo.lensList.size(); ++i) {
        if (m_lensInfo.lensList[i].lenId == lensId) {
            m_currentLensIndex = int(i);
            break;
        }
    }
    VideoPlayer *player = m_playCard->getPlayer();
    m_currentZoom = player ? player->getMainViewZoomScale() : 1.0;
    killZoomTimer();
    m_zoomTimerId = startTimer(kZoomStep_ms, Qt::CoarseTimer);
    // The first step is taken at once, so a tap shorter than the 100 ms timer interval still
    // zooms.
    stepZoom();
}

void PtzOperationWidget::stopZoom() {
    if (m_lensInfo.lensList.size() < 2) {
        if (isUsable()) m_ptz.stopFocalLength(WCallbackInterface<int>());
        return;
    }
    killZoomTimer();
}

void PtzOperationWidget::killZoomTimer() {
    if (m_zoomTimerId == 0) return;
    killTimer(m_zoomTimerId);
    m_zoomTimerId = 0;
}

void PtzOperationWidget::timerEvent(QTimerEvent *event) {
    if (event->timerId() == m_zoomTimerId) {
        stepZoom();
        return;
    }
    QFrame::timerEvent(event);
}

// Bounds are tested before the step, so the scale can pass one by less than 0.2. With a threshold
// of 2.5, zooming in from 1.0 on lens 0 takes eight steps to about 2.6; the ninth call asks for
// lens 1 and restarts at 1.0. Zooming out on lens 1 hands back at 1 or below and resumes lens 0 at
// 2.5. While a switch is pending the timer keeps firing, but its steps do nothing.
void PtzOperationWidget::stepZoom() {
    ORV_ASSERT_GUI_THREAD();
    if (!isUsable() || m_switching) return;
    const double z = m_currentZoom;
    if (z <= 1 && m_zoomDirection == kZoomOut) {
        if (m_currentLensIndex == 1 && switchLens(0)) {
            m_currentLensIndex = 0;
            // Only recorded here; onSwitchLensTimeout passes it to the player. The device's answer
            // is queued, so even an immediate one runs after this assignment.
            m_currentZoom = m_switchThreshold;
        }
        return;
    }
    if (z >= m_switchThreshold && m_zoomDirection == kZoomIn) {
        if (m_currentLensIndex == 0 && switchLens(1)) {
            m_currentLensIndex = 1;
            m_currentZoom = 1.0;
        }
        return;
    }
    m_currentZoom = m_zoomDirection == kZoomIn ? z + kZoomStep : z - kZoomStep;
    if (VideoPlayer *player = m_playCard->getPlayer()) player->setZoomScale(m_currentZoom);
}

bool PtzOperationWidget::switchLens(int lensIndex) {
    if (lensIndex < 0 || size_t(lensIndex) >= m_lensInfo.lensList.size()) return false;
    m_switching = true;
    // If request 5 times out, the serial moves on to 6, and a late answer carrying 5 no longer
    // matches.
    const unsigned serial = ++m_switchSerial;
    const bool accepted = m_ptz.switchCameraLenId(m_lensInfo.lensList[size_t(lensIndex)].lenId,
                                                  answerOnGui(0, [serial](PtzOperationWidget *panel, int) {
                                                      // The answer of a switch that already timed out leaves a later
                                                      // switch alone.
                                                      if (serial == panel->m_switchSerial) panel->onSwitchLensTimeout();
                                                  }));
    if (!m_switchTimer) {
        m_switchTimer = new QTimer(this);
        m_switchTimer->setObjectName("ptzSwitchTimer");
        m_switchTimer->setSingleShot(true);
        connect(m_switchTimer, &QTimer::timeout, this, &PtzOperationWidget::onSwitchLensTimeout);
    }
    // Ends the wait after 3 seconds when no answer comes; otherwise m_switching would block
    // further steps.
    m_switchTimer->start(kSwitchTimeout_ms);
    return accepted;
}

// Ends a switch for both outcomes, the answer and the timeout. The answer's code is not looked at:
// either way steps are allowed again and the player gets the recorded scale.
void PtzOperationWidget::onSwitchLensTimeout() {
    ORV_ASSERT_GUI_THREAD();
    m_switching = false;
    if (m_switchTimer) m_switchTimer->stop();
    ++m_switchSerial;
    if (isUsable()) {
        if (VideoPlayer *player = m_playCard->getPlayer()) player->setZoomScale(m_currentZoom);
    }
}
