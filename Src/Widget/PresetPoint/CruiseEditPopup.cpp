/*
 * Lets the user pick presets and a linger time, and builds a cruise from them. setPresetList makes
 * one checkable card for each preset, then setCruiseInfo checks the cards of an existing path.
 * Each toggle goes through onButtonToggled, which keeps m_checkOrder, the list that holds the path
 * order and numbers the badges. getCruiseInfo merges that order and the chosen time into a copy of
 * the cruise it was given.
 */
#include "Widget/PresetPoint/CruiseEditPopup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

#include "Dialog/TipToastTool.h"
#include "Utils/WidgetUtils.h"
#include "Widget/ComboBox.h"
#include "Widget/PresetPoint/CruiseCardWidget.h"
#include "Widget/PresetPoint/CruiseEditPresetCardWidget.h"
#include "Widget/PresetPoint/PopupSheet.h"

CruiseEditPopup::CruiseEditPopup(QWidget *parent) : BasePopup(parent) {
    QVBoxLayout *layout = presetpopup::installSheet(m_mainFrame, m_contentWidget, QMargins(12, 0, 12, 0), 8);
    // The rows are made as children of the white sheet, which is reached through the layout that
    // installSheet returned.
    QWidget *sheet = layout->parentWidget();
    layout->addSpacing(12);

    auto *lingerRow = new QHBoxLayout;
    lingerRow->setSpacing(12);
    lingerRow->setContentsMargins(0, 3, 0, 3);
    lingerRow->addWidget(new QLabel(tr("form_item_value_linger_time"), sheet));
    m_lingerBox = new ComboBox(sheet);
    m_lingerBox->setObjectName("lingerBox");
    m_lingerBox->setFixedHeight(32);
    lingerRow->addWidget(m_lingerBox, 1);
    layout->addLayout(lingerRow);

    layout->addWidget(new QLabel(tr("form_item_value_patrol_path"), sheet), 0, Qt::AlignLeft);
    m_cardGrid = new QGridLayout;
    m_cardGrid->setSpacing(6);
    layout->addLayout(m_cardGrid);
    // Fills in both button pointers, so the connections to them must come after it.
    layout->addWidget(presetpopup::buttonRow(sheet, &m_cancelBtn, &m_okBtn));
    layout->addSpacing(48);

    m_cardGroup = new QButtonGroup(this);
    // A path holds several presets, so checking one card must not uncheck the others.
    m_cardGroup->setExclusive(false);
    connect(m_cardGroup, QOverload<QAbstractButton *, bool>::of(&QButtonGroup::buttonToggled), this,
            &CruiseEditPopup::onButtonToggled);
    connect(m_cancelBtn, &QAbstractButton::clicked, this, &BasePopup::onCancelBtnClicked);
    connect(m_okBtn, &QAbstractButton::clicked, this, &CruiseEditPopup::onOkBtnClicked);
    initLingerTimes();
}

void CruiseEditPopup::initLingerTimes() {
    m_lingerBox->clear();
    for (int seconds : {5, 10, 15, 30, 45, 60}) m_lingerBox->addItem(QString("%1S").arg(seconds), seconds);
}

// m_checkOrder holds plain pointers to cards, so it is emptied before the old cards are taken
// away. buttons() returns a copy of the list, which makes removing inside the loop harmless.
void CruiseEditPopup::setPresetList(const std::vector<win::PresetNode> &presets) {
    m_checkOrder.clear();
    for (QAbstractButton *button : m_cardGroup->buttons()) m_cardGroup->removeButton(button);
    WidgetUtils::clearLayout(m_cardGrid);
    for (size_t i = 0; i < presets.size(); ++i) {
        auto *card = new CruiseEditPresetCardWidget(presets[i].presetId, QString::fromStdString(presets[i].name),
                                                    m_cardGrid->parentWidget());
        // The preset id doubles as the group id, which is how setCruiseInfo finds a card.
        m_cardGroup->addButton(card, presets[i].presetId);
        // Two cards to a row: the fourth preset, i = 3, goes to row 1, column 1.
        m_cardGrid->addWidget(card, int(i / 2), int(i % 2));
    }
}

// Each click() runs onButtonToggled, so clicking in path order rebuilds the order and the badges.
// A click toggles, hence the cards must start unchecked, as setPresetList leaves them. An id
// without a card is skipped and so drops out of the path that getSelectedPresetIds returns.
void CruiseEditPopup::setCruiseInfo(const win::CruiseNode &cruise) {
    m_cruise = cruise;
    for (int id : cruise.presetIdList)
        if (QAbstractButton *button = m_cardGroup->button(id)) button->click();
    m_lingerBox->containsData(CruiseCardWidget::lingerSeconds(cruise));
}

std::vector<int> CruiseEditPopup::getSelectedPresetIds() const {
    std::vector<int> ids;
    for (const CruiseEditPresetCardWidget *card : m_checkOrder) ids.push_back(card->getPresetId());
    return ids;
}

QList<CruiseEditPresetCardWidget *> CruiseEditPopup::cards() const {
    QList<CruiseEditPresetCardWidget *> list;
    for (QAbstractButton *button : m_cardGroup->buttons())
        list << static_cast<CruiseEditPresetCardWidget *>(button);
    return list;
}

// The number is written as a string under the key that CruiseCardWidget::lingerSeconds reads back,
// so the two must stay in step.
win::PolicyOutputNode CruiseEditPopup::lingerAction(int seconds) {
    win::PolicyOutputNode action;
    action.aiIotType = CruiseCardWidget::kLingerActionType;
    action.aiIotId = 0;
    // The device reads the linger as one compact object; the shared JSON writer indents.
    const QJsonObject object{{"DWell", QString::number(seconds)}};
    action.output = QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    return action;
}

// Starting from the given cruise keeps the fields this popup does not edit, such as the id and the
// switch flag. Other actions stay in their order, while the linger actions are replaced by a
// single one at the end: two of 5 and 10 seconds become one of 15 if 15 is chosen.
win::CruiseNode CruiseEditPopup::getCruiseInfo() const {
    win::CruiseNode cruise = m_cruise;
    cruise.presetIdList = getSelectedPresetIds();
    cruise.outputList.clear();
    for (const win::PolicyOutputNode &action : m_cruise.outputList)
        if (action.aiIotType != CruiseCardWidget::kLingerActionType) cruise.outputList.push_back(action);
    cruise.outputList.push_back(lingerAction(m_lingerBox->currentData().toInt()));
    return cruise;
}

// An empty path stops here with a tip, before the base class handles the confirmation.
void CruiseEditPopup::onOkBtnClicked() {
    if (m_checkOrder.isEmpty()) {
        TipToastTool::postTip(QCoreApplication::translate("tips_text", "tips_text_not_select_rout"), this);
        return;
    }
    BasePopup::onOkBtnClicked();
}

// The cast relies on the group holding nothing but cards from setPresetList. With A, B and C
// checked in turn, unchecking B clears its badge and renumbers C from 3 to 2; checking B again
// puts it last, as 3.
void CruiseEditPopup::onButtonToggled(QAbstractButton *button, bool checked) {
    auto *card = static_cast<CruiseEditPresetCardWidget *>(button);
    if (checked) {
        card->setOrder(m_checkOrder.size() + 1);
        m_checkOrder.append(card);
        return;
    }
    card->setOrder(0);
    m_checkOrder.removeAll(card);
    for (int i = 0; i < m_checkOrder.size(); ++i) m_checkOrder.at(i)->setOrder(i + 1);
}
