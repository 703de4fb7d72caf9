#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>

#include <WCallbackInterface.h>
#include <WCallbackObject.h>
#include <WDeviceRecords.h>

#include "Widget/BaseContentWindow.h"

class BasePopup;
class BasicPushButton;
class CruiseCardWidget;
class PresetCardWidget;
class QFrame;
class QGridLayout;
class QScrollArea;

// The lower half of the PTZ panel: the device's presets as picture cards (up to six, with an add card for the
// owner) and the card of its cruise. From here the user turns the camera to a preset, renames or deletes presets,
// sets or removes the watch point, switches the cruise on or off and edits it. Answers come on the library's
// thread and reach the screen only as toasts handed to the GUI thread; the panel refreshes when the device's PTZ
// configuration changes.
class PresetPointWidget : public BaseContentWindow, public WCallbackObject {
    Q_OBJECT
public:
    explicit PresetPointWidget(QWidget *parent = nullptr);
    ~PresetPointWidget() override;

    QString deviceId() const { return m_deviceId; }
    // Asked before every manual movement: whether a scheduled cruise period covers now.
    bool isCruiseInProgress() const;
    win::CruiseNode getCurrentCruise() const;
    // The nearest ancestor named "PtzOperationWidget" (the panel itself when there is none): the popups cover it.
    QWidget *findPtzPanel() const;

    QList<PresetCardWidget *> presetCards() const;
    QFrame *addCard() const;
    BasicPushButton *clearButton() const { return m_clearBtn; }
    CruiseCardWidget *cruiseCard() const { return m_cruiseCard; }
    bool isOwner() const { return m_isOwner; }

    static constexpr int kCruisePolicyType = 1006;

signals:
    void sendAddPresetPoint();

public slots:
    void updatePage() override;
    void setDeviceId(const QString &deviceId) override;

    void onDevicePtzConfigChange(QString deviceId);
    void onAddPresetClicked();
    void onClearPresetClicked();
    void onCardClicked(int presetId);
    void onBtnClicked(int presetId, int btnId);
    void onEditName(int presetId);
    void onWatchBtnClicked(int presetId);
    void onCruiseOpenBtnToggled(int cruiseId, bool state);
    void onCruiseEditBtnClicked(int cruiseId);

private:
    using ToastKeys = std::function<QStringList(int code)>;

    void refreshPresetCards();
    void refreshCruiseCard();
    QFrame *makeAddCard();
    // Sizes the popup over the PTZ panel, grown by 4 px on every side, and runs it there.
    int runOverPanel(BasePopup *popup);
    // A request owned by this panel whose answer becomes the toasts keysFor names, shown over the panel on the GUI
    // thread while it lives; nothing of the panel is touched on the library's thread.
    WCallbackInterface<int> answerWithToasts(int timeoutMs, ToastKeys keysFor);
    WCallbackInterface<int> saveAnswer(int timeoutMs);
    void toast(const QString &key);
    // A confirmation box on the panel; while it or a popup runs, refreshes wait (see ModalScope).
    bool confirm(const char *wordKey);

    // Counts a modal run started from a card's click: the cards must outlive it, so a refresh asked meanwhile is
    // made once the click has returned.
    class ModalScope {
    public:
        explicit ModalScope(PresetPointWidget *panel);
        ~ModalScope();

    private:
        QPointer<PresetPointWidget> m_panel;
    };

    QString m_deviceId;
    QScrollArea *m_scrollArea = nullptr;
    BasicPushButton *m_clearBtn = nullptr;
    QGridLayout *m_presetGrid = nullptr;
    CruiseCardWidget *m_cruiseCard = nullptr;
    int m_maxPresets = 6;
    bool m_isOwner = false;
    int m_modalRuns = 0;
    bool m_refreshPending = false;
};
