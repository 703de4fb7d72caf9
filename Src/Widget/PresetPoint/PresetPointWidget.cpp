/*
 * Shows a device's presets and cruise and turns clicks into requests to it. updatePage rebuilds
 * the grid and the cruise card from what WPtzOption and WTimePolicy report. Click handlers send a
 * request and leave the cards alone; the new state arrives through sendDevicePtzConfigChange,
 * which leads back to updatePage. Popups and questions run nested event loops, so ModalScope holds
 * such a rebuild back until the click that opened them has returned. Answers pass through
 * answerWithToasts, which moves them to the GUI thread.
 */
#include "Widget/PresetPoint/PresetPointWidget.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <list>

#include <WPtzOption.h>
#include <WTimePolicy.h>

#include "Dialog/MsgTipDialog.h"
#include "Dialog/TipToastTool.h"
#include "Manager/DeviceManager.h"
#include "Manager/SdkManager.h"
#include "Utils/ResUtils.h"
#include "Utils/WidgetUtils.h"
#include "Widget/BasicPushButton.h"
#include "Widget/IconButton.h"
#include "Widget/PresetPoint/CruiseCardWidget.h"
#include "Widget/PresetPoint/CruiseEditPopup.h"
#include "Widget/PresetPoint/PresetCardWidget.h"
#include "Widget/PresetPoint/PresetEditNamePopup.h"
#include "Widget/PresetPoint/PresetWatchTimePopup.h"

namespace {
// The answer a device gives while an intelligent cruise runs on it.
constexpr int kCruiseRunning = 1145;
// The last second of a day, 23:59:59, counted from 0 at midnight.
constexpr int kDaySeconds = 86399;
constexpr int kDefaultCruiseHours = 4 * 3600;

int secondsSinceMidnight() {
    const QTime now = QTime::currentTime();
    return now.isValid() ? now.msecsSinceStartOfDay() / 1000 : 0;
}

// Monday is bit 0 of a period's week mask.
int todayBit() { return 1 << (QDate::currentDate().dayOfWeek() - 1); }

// Stands in when the device reports no cruise. It is switched off and has no presets, so the card
// shows it as off until presets are added.
win::CruiseNode defaultCruise() {
    win::CruiseNode cruise;
    cruise.openFlag = 0;
    cruise.extValue = 0;
    cruise.cruiseId = 1;
    cruise.cruiseType = 1;
    cruise.speed = 0;
    cruise.autoHome = 1;
    cruise.outputList.push_back(CruiseEditPopup::lingerAction(15));
    return cruise;
}

// The key is looked up in the "tips_text" context, while wordText uses "word_text"; a key passed
// to the wrong helper comes back untranslated.
QString tipText(const QString &key) { return QCoreApplication::translate("tips_text", key.toUtf8().constData()); }
QString wordText(const char *key) { return QCoreApplication::translate("word_text", key); }
}  // namespace

PresetPointWidget::PresetPointWidget(QWidget *parent) : BaseContentWindow(parent) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->setStyleSheet("QScrollArea{border:none}");
    outer->addWidget(m_scrollArea, 1);

    auto *content = new QWidget(m_scrollArea);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 0, 12, 12);
    layout->setSpacing(12);
    // The stretch above the title takes the spare height, so a short list sits at the bottom of
    // the panel.
    layout->addStretch(1);

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(tr("form_item_value_collection_point"), content);
    QFont bold = title->font();
    bold.setPixelSize(16);
    bold.setWeight(75);
    title->setFont(bold);
    m_clearBtn = new BasicPushButton(content);
    m_clearBtn->setObjectName("presetClearBtn");
    m_clearBtn->setText(tr("btn_text_one_click_delete"));
    m_clearBtn->setFontPixelSize(12);
    m_clearBtn->hide();
    titleRow->addWidget(title);
    titleRow->addStretch();
    titleRow->addWidget(m_clearBtn);
    layout->addLayout(titleRow);

    m_presetGrid = new QGridLayout;
    m_presetGrid->setContentsMargins(0, 3, 0, 3);
    m_presetGrid->setSpacing(6);
    m_presetGrid->setVerticalSpacing(12);
    m_presetGrid->setAlignment(Qt::AlignTop);
    layout->addLayout(m_presetGrid);

    m_cruiseCard = new CruiseCardWidget(content);
    m_cruiseCard->hide();
    layout->addWidget(m_cruiseCard);
    m_scrollArea->setWidget(content);

    connect(m_clearBtn, &QAbstractButton::clicked, this, &PresetPointWidget::onClearPresetClicked);
    connect(SdkManager::instance(), &SdkManager::sendDevicePtzConfigChange, this,
            &PresetPointWidget::onDevicePtzConfigChange);
    connect(m_cruiseCard, &CruiseCardWidget::sendOpenBtnClicked, this, &PresetPointWidget::onCruiseOpenBtnToggled);
    connect(m_cruiseCard, &CruiseCardWidget::sendEditBtnClicked, this, &PresetPointWidget::onCruiseEditBtnClicked);
}

PresetPointWidget::~PresetPointWidget() {
    // Waits for an answer being delivered on another thread; none reaches the panel afterwards.
    removeCallback();
}

// Setting the same id again does not rebuild the page; changes on the current device come in
// through onDevicePtzConfigChange.
void PresetPointWidget::setDeviceId(const QString &deviceId) {
    if (deviceId == m_deviceId) return;
    m_deviceId = deviceId;
    updatePage();
}

// A counter rather than a flag, so that scopes may nest: with two open, closing the inner one
// leaves 1 and refreshes keep waiting.
PresetPointWidget::ModalScope::ModalScope(PresetPointWidget *panel) : m_panel(panel) { ++panel->m_modalRuns; }

// m_panel is a QPointer because the panel may be destroyed while the modal loop runs; then there
// is nothing left to count. The refresh is posted with a zero timer instead of called, since the
// card whose click opened the popup is still on the call stack here. With the panel as its
// context, the timer call is dropped if the panel goes first.
PresetPointWidget::ModalScope::~ModalScope() {
    if (!m_panel || --m_panel->m_modalRuns > 0 || !m_panel->m_refreshPending) return;
    m_panel->m_refreshPending = false;
    QTimer::singleShot(0, m_panel.data(), &PresetPointWidget::updatePage);
}

void PresetPointWidget::updatePage() {
    // The cards are deleted at once: not while a click of one of them waits for a popup or a question.
    if (m_modalRuns > 0) {
        // However many refreshes are asked for during a modal run, one flag leads to one rebuild
        // at the end.
        m_refreshPending = true;
        return;
    }
    if (m_deviceId.isEmpty()) {
        m_isOwner = false;
        WidgetUtils::clearLayout(m_presetGrid);
        m_clearBtn->hide();
        m_cruiseCard->hide();
        return;
    }
    m_isOwner = DeviceManager::instance()->isOwnerDevice(m_deviceId);
    // The order matters: refreshPresetCards sets the cruise card's visibility from the preset
    // count alone, and refreshCruiseCard then has the last word, hiding it when the device has no
    // cruise support.
    refreshPresetCards();
    refreshCruiseCard();
}

void PresetPointWidget::refreshPresetCards() {
    WidgetUtils::clearLayout(m_presetGrid);
    const WPtzOption ptz(m_deviceId.toStdString(), 0);
    const std::vector<win::PresetNode> presets = ptz.getPresetList();
    const int watchId = ptz.getWatchPresetId();
    QWidget *content = m_scrollArea->widget();
    for (size_t i = 0; i < presets.size(); ++i) {
        auto *card = new PresetCardWidget(m_deviceId, presets[i], content);
        connect(card, &PresetCardWidget::sendCardClicked, this, &PresetPointWidget::onCardClicked);
        connect(card, &PresetCardWidget::sendBtnClicked, this, &PresetPointWidget::onBtnClicked);
        card->setEditable(m_isOwner);
        if (presets[i].presetId == watchId) card->setWatchPoint(true);
        // Two columns filled row by row: the preset at index 3 goes to row 1, column 1.
        m_presetGrid->addWidget(card, int(i / 2), int(i % 2));
    }
    const int n = int(presets.size());
    // The add card takes the next free cell, so with 3 presets it lands at row 1, column 1. At
    // m_maxPresets, or for a user who is not the owner, it is left out.
    if (m_isOwner && n < m_maxPresets) m_presetGrid->addWidget(makeAddCard(), n / 2, n % 2);
    m_cruiseCard->setVisible(n > 0);
    m_clearBtn->setVisible(m_isOwner && n > 0);
}

QFrame *PresetPointWidget::makeAddCard() {
    auto *card = new QFrame(m_scrollArea->widget());
    card->setObjectName("presetAddCard");
    card->setFixedHeight(92);
    card->setMaximumWidth(156);
    auto *layout = new QVBoxLayout(card);
    layout->setAlignment(Qt::AlignCenter);
    auto *button = new IconButton("btn_add_collection", card);
    button->setObjectName("presetAddBtn");
    button->setFixedSize(24, 24);
    button->setIconSize(18, 18);
    auto *label = new QLabel(tr("btn_text_add_collection"), card);
    layout->addWidget(button, 0, Qt::AlignCenter);
    layout->addWidget(label, 0, Qt::AlignCenter);
    // The leading dot limits the rule to plain QFrame objects. QLabel derives from QFrame, and
    // without the dot the label inside would get the border and background too.
    card->setStyleSheet(QString(".QFrame{background:#F2F2F2;border:1px solid %1; border-radius:8px}")
                            .arg(ResUtils::getColor(3, 0.2).name(QColor::HexArgb)));
    label->setStyleSheet(QString(".QLabel{color:%1;font-size:12px}").arg(ResUtils::getColor(4).name(QColor::HexRgb)));
    connect(button, &QAbstractButton::clicked, this, &PresetPointWidget::onAddPresetClicked);
    return card;
}

// The first cruise that is switched on wins; with none on, the first in the list is used, and with
// an empty list the default one.
win::CruiseNode PresetPointWidget::getCurrentCruise() const {
    const std::vector<win::CruiseNode> cruises = WPtzOption(m_deviceId.toStdString(), 0).getCruiseList();
    if (cruises.empty()) return defaultCruise();
    for (const win::CruiseNode &cruise : cruises)
        if (cruise.openFlag != 0) return cruise;
    return cruises.front();
}

void PresetPointWidget::refreshCruiseCard() {
    const WPtzOption ptz(m_deviceId.toStdString(), 0);
    if (!ptz.isSupportCruise()) {
        m_cruiseCard->hide();
        return;
    }
    m_cruiseCard->show();
    win::CruiseNode cruise = getCurrentCruise();
    bool open = cruise.openFlag != 0;
    // The card shows "on" only if three things hold: the cruise's own flag is set, at least one
    // time period is enabled, and at least one of its presets still exists. A cruise with openFlag
    // 1 whose periods are all disabled is therefore shown as off.
    if (open) {
        bool anyEnabled = false;
        for (const win::PolicyTimeNode &period :
             WTimePolicy(m_deviceId.toStdString(), kCruisePolicyType).getTimePeriodList())
            anyEnabled = anyEnabled || period.openFlag;
        open = anyEnabled;
    }
    const std::vector<win::PresetNode> presets = ptz.getPresetList();
    QStringList names;
    // The names follow the order of the cruise's list, not that of the device's presets. An id
    // with no matching preset is skipped, so a cruise over 1, 4, 2 with preset 4 deleted lists the
    // names of 1 and 2.
    for (int id : cruise.presetIdList)
        for (const win::PresetNode &preset : presets)
            if (preset.presetId == id) names << QString::fromStdString(preset.name);
    if (names.isEmpty()) open = false;
    if (presets.empty()) m_cruiseCard->hide();
    // Only this local copy is changed for display; no request is sent from here.
    cruise.openFlag = open ? 1 : 0;
    m_cruiseCard->setCruiseInfo(cruise, names);
    m_cruiseCard->editButton()->setVisible(m_isOwner);
}

// isHidden() tells whether the card itself was hidden, which refreshCruiseCard does without cruise
// support or presets. isVisible() would also be false while a parent is off screen, and a running
// cruise would then be missed.
bool PresetPointWidget::isCruiseInProgress() const {
    if (m_cruiseCard->isHidden() || m_deviceId.isEmpty()) return false;
    const win::CruiseNode cruise = getCurrentCruise();
    if (cruise.presetIdList.empty() || cruise.openFlag == 0) return false;
    const int now = secondsSinceMidnight();
    const int today = todayBit();
    // A period counts when it is enabled, its week mask has today's bit and the current second
    // lies within it, both ends included. On a Wednesday todayBit() is 1 << 2 = 4, so a mask of 5
    // (Monday and Wednesday) matches and a mask of 3 does not.
    for (const win::PolicyTimeNode &period : WTimePolicy(m_deviceId.toStdString(), kCruisePolicyType).getTimePeriodList())
        if (period.openFlag && (period.weekFlags & today) && period.startTime <= now && now <= period.endTime)
            return true;
    return false;
}

QWidget *PresetPointWidget::findPtzPanel() const {
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (w->objectName() == QLatin1String("PtzOperationWidget")) return w;
    // The cast is needed because this method is const while callers use the result as a parent for
    // popups.
    return const_cast<PresetPointWidget *>(this);
}

QList<PresetCardWidget *> PresetPointWidget::presetCards() const {
    QList<PresetCardWidget *> cards;
    // The grid may also hold the add card; the cast gives null for it, so only preset cards are
    // collected, in the order they were added.
    for (int i = 0; i < m_presetGrid->count(); ++i)
        if (auto *card = qobject_cast<PresetCardWidget *>(m_presetGrid->itemAt(i)->widget())) cards << card;
    return cards;
}

// The add card is a plain QFrame, so it is found by the object name makeAddCard gives it. The
// result is null when the grid has no add card.
QFrame *PresetPointWidget::addCard() const {
    for (int i = 0; i < m_presetGrid->count(); ++i) {
        QWidget *w = m_presetGrid->itemAt(i)->widget();
        if (w && w->objectName() == QLatin1String("presetAddCard")) return static_cast<QFrame *>(w);
    }
    return nullptr;
}

void PresetPointWidget::toast(const QString &key) { TipToastTool::showTip(tipText(key), this); }

WCallbackInterface<int> PresetPointWidget::answerWithToasts(int timeoutMs, ToastKeys keysFor) {
    // Made here, on the GUI thread; read only there, after the hop.
    const QPointer<PresetPointWidget> panel(this);
    // The callback holds its captures by value because the answer can come long after this
    // function has returned. An empty keysFor, or one that returns no keys, makes the answer
    // silent.
    return WCallbackInterface<int>(timeoutMs, this, [panel, keysFor](WCallback<int> result) {
        const QStringList keys = keysFor ? keysFor(result.code) : QStringList();
        if (keys.isEmpty()) return;
        // The call is queued on the toast tool and not on the panel, as using the panel as target
        // would mean reading its pointer on the answering thread. Whether the panel still lives is
        // tested inside the queued call, on the GUI thread.
        QMetaObject::invokeMethod(
            TipToastTool::instance(),
            [panel, keys] {
                for (const QString &key : keys)
                    if (panel) TipToastTool::showTip(tipText(key), panel.data());
            },
            Qt::QueuedConnection);
    });
}

WCallbackInterface<int> PresetPointWidget::saveAnswer(int timeoutMs) {
    return answerWithToasts(timeoutMs, [](int code) -> QStringList {
        // A timeout shows two toasts, first the reason and then the failed save. It must be tested
        // before the general non-zero case, which would otherwise swallow it.
        if (code == WCALLBACK_TIMEOUT) return {"tips_text_res_timeout", "tips_text_save_failed"};
        if (code != 0) return {"tips_text_save_failed"};
        return {"tips_text_save_succ"};
    });
}

bool PresetPointWidget::confirm(const char *wordKey) {
    ModalScope scope(this);
    return MsgTipDialog::warning(wordText(wordKey), this) == 1;
}

// The scope ends when this returns, but a waiting refresh is only posted. The caller can therefore
// still read the popup and send its request before the cards are rebuilt.
int PresetPointWidget::runOverPanel(BasePopup *popup) {
    ModalScope scope(this);
    QWidget *panel = findPtzPanel();
    popup->setPopupSize(panel->size() + QSize(8, 8));
    popup->show();
    popup->activateWindow();
    return popup->execAt(panel->mapToGlobal(QPoint(-4, -4)));
}

void PresetPointWidget::onDevicePtzConfigChange(QString deviceId) {
    if (!m_deviceId.isEmpty() && m_deviceId == deviceId) updatePage();
}

void PresetPointWidget::onAddPresetClicked() {
    // The count is read afresh, since the presets may have changed after the grid with the add
    // card was built.
    if (int(WPtzOption(m_deviceId.toStdString(), 0).getPresetList().size()) < m_maxPresets) emit sendAddPresetPoint();
}

void PresetPointWidget::onClearPresetClicked() {
    if (!confirm("word_text_preset_delete_all_tips")) return;
    WPtzOption ptz(m_deviceId.toStdString(), 0);
    // Each preset is deleted by its own request, and the null key function keeps the answers
    // silent, so six deletions do not bring up six toasts.
    for (const win::PresetNode &preset : ptz.getPresetList())
        ptz.deletePtzPresetPoint(preset.presetId, answerWithToasts(0, nullptr));
}

void PresetPointWidget::onCardClicked(int presetId) {
    // The schedule is checked first to spare a request that would be turned down. The device can
    // still answer kCruiseRunning, which leads to the same toast.
    if (isCruiseInProgress()) {
        toast("tips_text_intelligent_patrol_in_progress");
        return;
    }
    WPtzOption(m_deviceId.toStdString(), 0)
        .ctrlPtzToPresetPoint(presetId, answerWithToasts(0, [](int code) -> QStringList {
                                  if (code == kCruiseRunning) return {"tips_text_intelligent_patrol_in_progress"};
                                  if (code != 0) return {"tips_text_operation_failed"};
                                  return {};
                              }));
    // Shown as soon as the request is sent, without waiting for the answer; a failure adds its own
    // toast later, while success adds none.
    toast("tips_text_preset_motion_to_point");
}

void PresetPointWidget::onBtnClicked(int presetId, int btnId) {
    switch (btnId) {
    case PresetCardWidget::EditName:
        onEditName(presetId);
        break;
    case PresetCardWidget::WatchPoint:
        onWatchBtnClicked(presetId);
        break;
    case PresetCardWidget::Delete:
        if (!confirm("word_text_preset_delete_tips")) return;
        WPtzOption(m_deviceId.toStdString(), 0)
            .deletePtzPresetPoint(presetId, answerWithToasts(0, [](int code) -> QStringList {
                                      return {code != 0 ? "tips_text_delete_failed" : "tips_text_delete_succ"};
                                  }));
        break;
    default:
        break;
    }
}

void PresetPointWidget::onEditName(int presetId) {
    QString name;
    // The name comes from the current preset list; if the id is no longer there, the popup opens
    // with an empty field.
    for (const win::PresetNode &preset : WPtzOption(m_deviceId.toStdString(), 0).getPresetList())
        if (preset.presetId == presetId) name = QString::fromStdString(preset.name);
    PresetEditNamePopup popup(findPtzPanel());
    popup.setEditPreset(m_deviceId, presetId, name);
    if (runOverPanel(&popup) != QDialog::Accepted || popup.getName().isEmpty()) return;
    WPtzOption(m_deviceId.toStdString(), 0)
        .setPtzPresetPointName(presetId, popup.getName().toStdString(), saveAnswer(0));
}

void PresetPointWidget::onWatchBtnClicked(int presetId) {
    if (!m_isOwner) return;
    WPtzOption ptz(m_deviceId.toStdString(), 0);
    // The button works as a toggle. On the card that is already the watch point it offers to
    // remove it; on another card it asks for the waiting time and makes that preset the watch
    // point.
    if (presetId == ptz.getWatchPresetId()) {
        if (!confirm("word_text_guard_delete_tips")) return;
        ptz.deletePtzWatchPoint(answerWithToasts(0, [](int code) -> QStringList {
            return {code != 0 ? "tips_text_delete_failed" : "tips_text_delete_succ"};
        }));
        return;
    }
    PresetWatchTimePopup popup(presetId, findPtzPanel());
    // The popup opens with 30 seconds chosen, which must be one of the times it offers.
    popup.setWatchTime(30);
    if (runOverPanel(&popup) != QDialog::Accepted) return;
    ptz.setPtzWatchPoint(presetId, popup.getWatchTime(), saveAnswer(0));
}

void PresetPointWidget::onCruiseOpenBtnToggled(int cruiseId, bool state) {
    WTimePolicy policy(m_deviceId.toStdString(), kCruisePolicyType);
    // A schedule is made up only when the device has none; existing periods are kept as they are
    // and just the open state changes.
    if (policy.getTimePeriodList().empty()) {
        win::PolicyTimeNode period;
        period.openFlag = true;
        period.policyId = 0;
        const int now = secondsSinceMidnight();
        period.startTime = now;
        period.endTime = now + kDefaultCruiseHours;
        // The period must not run past midnight, so a late start is moved back. At 10:00 it is
        // 36000 to 50400. At 22:00 the end would be 79200 + 14400 = 93600, so it becomes 71999 to
        // 86399, which still covers the present moment.
        if (period.endTime > kDaySeconds) {
            period.startTime = kDaySeconds - kDefaultCruiseHours;
            period.endTime = kDaySeconds;
        }
        // 127 sets bits 0 to 6, one for each day of the week.
        period.weekFlags = 127;
        policy.setTimePeriod(std::list<win::PolicyTimeNode>{period});
        win::PolicyCruiseParam param;
        param.ctrlType = 2;
        param.cruiseId = cruiseId;
        param.delayTime = 600;
        policy.setCruiseParam(param);
    }
    policy.setOpenState(state);
    // This answer stays silent because the cruise request below reports the outcome; otherwise one
    // click could show two results.
    policy.save(answerWithToasts(0, nullptr));

    win::CruiseNode cruise = m_cruiseCard->cruiseInfo();
    // Switching on a cruise without presets fills it with all presets of the device, in list
    // order. A cruise that already has a selection keeps it, and switching off adds nothing.
    if (state && cruise.presetIdList.empty())
        for (const win::PresetNode &preset : WPtzOption(m_deviceId.toStdString(), 0).getPresetList())
            cruise.presetIdList.push_back(preset.presetId);
    WPtzOption(m_deviceId.toStdString(), 0).addPtzCruise(cruise, saveAnswer(5000));
}

void PresetPointWidget::onCruiseEditBtnClicked(int cruiseId) {
    // The id is not needed: the popup edits the cruise the card holds, and cancelling sends
    // nothing.
    Q_UNUSED(cruiseId)
    CruiseEditPopup popup(findPtzPanel());
    popup.setPresetList(WPtzOption(m_deviceId.toStdString(), 0).getPresetList());
    popup.setCruiseInfo(m_cruiseCard->cruiseInfo());
    if (runOverPanel(&popup) != QDialog::Accepted) return;
    WPtzOption(m_deviceId.toStdString(), 0).addPtzCruise(popup.getCruiseInfo(), saveAnswer(5000));
}
