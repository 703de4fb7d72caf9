#pragma once

#include <QList>

#include <vector>

#include <WDeviceRecords.h>

#include "Dialog/BasePopup.h"

class BasicPushButton;
class ComboBox;
class CruiseEditPresetCardWidget;
class QAbstractButton;
class QButtonGroup;
class QGridLayout;

// Edits a cruise over the whole PTZ panel: the presets it visits, in the order their cards are checked, and how
// long it lingers at each. Nothing reaches the device from here: the caller sends what getCruiseInfo returns.
class CruiseEditPopup : public BasePopup {
    Q_OBJECT
public:
    explicit CruiseEditPopup(QWidget *parent = nullptr);

    void setPresetList(const std::vector<win::PresetNode> &presets);
    // Call after setPresetList.
    void setCruiseInfo(const win::CruiseNode &cruise);
    win::CruiseNode getCruiseInfo() const;
    std::vector<int> getSelectedPresetIds() const;

    QList<CruiseEditPresetCardWidget *> cards() const;
    ComboBox *lingerBox() const { return m_lingerBox; }

    // The linger action of a cruise: its output is the compact {"DWell":"N"}.
    static win::PolicyOutputNode lingerAction(int seconds);

public slots:
    void onOkBtnClicked() override;

private slots:
    void onButtonToggled(QAbstractButton *button, bool checked);

private:
    void initLingerTimes();

    win::CruiseNode m_cruise;
    QGridLayout *m_cardGrid = nullptr;
    QButtonGroup *m_cardGroup = nullptr;
    ComboBox *m_lingerBox = nullptr;
    QList<CruiseEditPresetCardWidget *> m_checkOrder;
    BasicPushButton *m_cancelBtn = nullptr;
    BasicPushButton *m_okBtn = nullptr;
};
