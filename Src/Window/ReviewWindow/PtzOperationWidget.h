#pragma once

#include <QFrame>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

#include <WCallbackInterface.h>
#include <WCallbackObject.h>
#include <WDeviceRecords.h>
#include <WPtzOption.h>

class IconButton;
class PTZButton;
class PresetPointWidget;
class QLabel;
class QTemporaryFile;
class QTimer;
class ReviewPlayCardWidget;

// The live page's PTZ panel for the selected pane: the direction pad (a move while a cell is held, the self-check
// from the centre), the zoom bar (optical zoom, or on two-lens cameras digital zoom that hands over to the other
// lens at the ratio of their focal lengths) and the preset and cruise panel, whose new presets get a picture taken
// from the pane. It works on its own; the sidebar only binds a pane with setPlayCard and leaves on sendClosePtz.
//
// Answers come on the library's threads. Each request carries a guard made on the GUI thread and its answer is
// queued to this panel, so the flags, timers and player are touched on the GUI thread only, and nothing once the
// panel is gone.
class PtzOperationWidget : public QFrame, public WCallbackObject {
    Q_OBJECT
public:
    explicit PtzOperationWidget(QWidget *parent = nullptr);
    ~PtzOperationWidget() override;

    // Binds the panel to a pane (null: unbinds and asks to close); a device without pan-tilt asks to close too.
    void setPlayCard(ReviewPlayCardWidget *card);
    ReviewPlayCardWidget *playCard() const { return m_playCard; }
    // A pane is steered only while it plays live or zoomed, not in a tour.
    bool isUsable() const;

    void startZoom();
    void stopZoom();
    void stepZoom();

    PTZButton *directionPad() const { return m_ptzButton; }
    IconButton *closeButton() const { return m_closeButton; }
    IconButton *lessenButton() const { return m_lessenButton; }
    IconButton *enlargeButton() const { return m_enlargeButton; }
    QFrame *zoomBar() const { return m_zoomBar; }
    QLabel *zoomTitle() const { return m_zoomTitle; }
    PresetPointWidget *presetPanel() const { return m_presetPanel; }
    QTimer *switchTimer() const { return m_switchTimer; }
    int speed() const { return m_speed; }
    bool isAccepted() const { return m_accepted; }
    bool isSwitching() const { return m_switching; }
    bool isZooming() const { return m_zoomTimerId != 0; }
    double switchThreshold() const { return m_switchThreshold; }
    double currentZoom() const { return m_currentZoom; }
    int currentLensIndex() const { return m_currentLensIndex; }
    // The picture file of the preset add waiting for its answer, "" when none waits.
    QString pendingPictureFile() const;

    static constexpr int kMoveStep = 360;  // keep moving until stopped
    static constexpr int kZoomStep_ms = 100;
    static constexpr double kZoomStep = 0.2;
    static constexpr int kSwitchTimeout_ms = 3000;
    static constexpr int kAddPresetTimeout_ms = 5000;

signals:
    void sendClosePtz();

public slots:
    void onPTZBtnPressed(int index);
    void onPTXBtnReleased(int index);
    void onPtzDirectionCallBack(bool state);
    void onFocalEnlargeBtnReleased();
    void onFocalEnlargeBtnPressed();
    void onFocalLessenBtnReleased();
    void onFocalLessenBtnPressed();
    void onSwitchLensTimeout();
    void onAddPresetBtnClicked();
    void addPresetPoint();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    using Apply = std::function<void(PtzOperationWidget *panel, int code)>;

    void buildLayout();
    // A request owned by this panel whose answer code reaches apply on the GUI thread while the panel lives.
    WCallbackInterface<int> answerOnGui(int timeout_ms, Apply apply);
    void onMoveAnswer(int code, unsigned serial, bool isMove);
    bool switchLens(int lensIndex);
    void onCardDestroyed();
    void toast(const char *tipKey);
    void killZoomTimer();
    // Saves the picture as a private JPEG in the user's cache folder; null when it could not be written.
    std::unique_ptr<QTemporaryFile> writePictureFile(const QPixmap &picture) const;

    PTZButton *m_ptzButton = nullptr;
    IconButton *m_closeButton = nullptr;
    int m_speed = 1;
    bool m_ready = false;
    bool m_accepted = false;
    QFrame *m_zoomBar = nullptr;
    QLabel *m_zoomTitle = nullptr;
    IconButton *m_lessenButton = nullptr;
    IconButton *m_enlargeButton = nullptr;
    // Guarded: a pane can go with a split change while the panel still shows it.
    QPointer<ReviewPlayCardWidget> m_playCard;
    QMetaObject::Connection m_cardGone;
    int m_pressedDirection = -1;
    WPtzOption m_ptz{"", 0};
    win::LensPropInfo m_lensInfo;
    int m_zoomDirection = 0;
    double m_switchThreshold = 1.0;
    double m_currentZoom = 1.0;
    int m_currentLensIndex = 0;
    int m_zoomTimerId = 0;
    bool m_switching = false;
    QTimer *m_switchTimer = nullptr;
    PresetPointWidget *m_presetPanel = nullptr;

    // Which move or lens switch an answer belongs to: only the latest one's answer acts.
    unsigned m_moveSerial = 0;
    unsigned m_switchSerial = 0;
    // Picture files of preset adds still waiting for their answers, by request serial; removed with them.
    unsigned m_addSerial = 0;
    std::map<unsigned, std::unique_ptr<QTemporaryFile>> m_pictureFiles;
};
