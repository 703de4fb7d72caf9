/*
 * Lists found devices as cards in a grid and adds them singly or all together. m_found is the list
 * of record and the cards are rebuilt from it, so the two must change together. An add goes to
 * SdkManager, and its result returns through onDeviceAddResult, which moves the device to the
 * chosen group, drops it from m_found and lays the cards out afresh. The group box controls the
 * add-all button, whose state also decides whether a single card may add.
 */
#include "Widget/DeviceAddWidget/DeviceLANSearchShow.h"

#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Dialog/TipToastTool.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/SdkManager.h"
#include "Utils/ResUtils.h"
#include "Widget/BasicPushButton.h"
#include "Widget/DeviceAddWidget/DeviceAddGroupChooser.h"
#include "Widget/DeviceAddWidget/DeviceAddItemCard.h"

namespace {
constexpr int kCardsPerRow = 3;

// Sets the look shared by the two buttons of the top row; the parent owns the button returned.
BasicPushButton *topButton(const QString &text, const QColor &background, QWidget *parent) {
    auto *button = new BasicPushButton(parent);
    button->setFixedSize(90, 36);
    button->setAutoSize(false);  // the page's fixed size; a long text is elided with a tooltip
    button->setBackgroundColor(background);
    button->setTextColor(QColor("#FFFFFF"));
    button->setFontBold(true);
    button->setText(text);
    return button;
}
}  // namespace

DeviceLANSearchShow::DeviceLANSearchShow(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(30);
    layout->setAlignment(Qt::AlignCenter);
    layout->addSpacing(10);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    m_foundLabel = new QLabel(this);
    top->addWidget(m_foundLabel);
    top->addSpacing(20);
    m_addAllBtn = topButton(tr("btn_text_add_all"), ResUtils::getColor(3), this);
    top->addWidget(m_addAllBtn);
    top->addSpacing(10);
    m_searchAgainBtn = topButton(tr("btn_text_search_again"), QColor("#3FB4EC"), this);
    top->addWidget(m_searchAgainBtn);
    top->addSpacing(40);
    top->addWidget(new QLabel(tr("form_item_label_select_group"), this));
    top->addSpacing(5);
    m_groupBox = new QComboBox(this);
    m_groupBox->setFixedSize(308, 36);
    top->addWidget(m_groupBox);
    top->addSpacing(3);
    m_hintLabel = new QLabel(this);
    m_hintLabel->setStyleSheet(QString("QLabel{color:%1; font-size:14px}").arg(ResUtils::getColor(20).name()));
    top->addWidget(m_hintLabel);
    top->addStretch(1);
    layout->addLayout(top);

    auto *scroll = new QScrollArea(this);
    scroll->setStyleSheet("QScrollArea{border:none}");
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget(scroll);
    m_grid = new QGridLayout(inner);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(10);
    // Keeps a few cards packed in the top left corner instead of spread over the whole area.
    m_grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    scroll->setWidget(inner);
    layout->addWidget(scroll, 1);

    connect(m_addAllBtn, &BasicPushButton::clicked, this, &DeviceLANSearchShow::onAllAddBtnClicked);
    connect(m_searchAgainBtn, &BasicPushButton::clicked, this, &DeviceLANSearchShow::sendSearchAgainBtnClicked);
    connect(m_groupBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DeviceLANSearchShow::onGroupComboBoxClicked);
    connect(m_groupBox, &QComboBox::editTextChanged, this, &DeviceLANSearchShow::onGroupBoxTextChange);
    connect(m_groupBox, &QComboBox::currentTextChanged, this, &DeviceLANSearchShow::onGroupBoxTextChange);
    // The signal reports every add by device id, including those typed on the manual page, so a
    // result may name a device that is not listed here.
    connect(SdkManager::instance(), &SdkManager::sendDeviceAddResult, this, &DeviceLANSearchShow::onDeviceAddResult);
    // Filling after the connections lets the first selection set the hint and the add-all button.
    DeviceAddGroupChooser::fill(m_groupBox);
}

// Finds the cards by walking the grid's items instead of keeping a second list that would have to
// be kept in step.
QList<DeviceAddItemCard *> DeviceLANSearchShow::cards() const {
    QList<DeviceAddItemCard *> out;
    for (int i = 0; i < m_grid->count(); ++i)
        if (auto *card = qobject_cast<DeviceAddItemCard *>(m_grid->itemAt(i)->widget())) out << card;
    return out;
}

void DeviceLANSearchShow::placeCard(const FoundDeviceInfo &info, int position, int index) {
    // The parent is the scroll area's inner widget, which also holds the grid, so the card scrolls
    // with it.
    auto *card = new DeviceAddItemCard(info, index, m_grid->parentWidget());
    connect(card, &DeviceAddItemCard::sendAddBtnClicked, this, &DeviceLANSearchShow::onCardAddBtnClicked);
    // Cards fill row by row: position 4 gives row 4 / 3 = 1 and column 4 % 3 = 1, the middle of
    // the second row.
    m_grid->addWidget(card, position / kCardsPerRow, position % kCardsPerRow);
}

void DeviceLANSearchShow::deleteCards() {
    // takeAt hands the item over to the caller, and deleting a layout item does not delete its
    // widget, so both need a delete, the widget first while the item can still name it. The loop
    // ends when takeAt returns null on an empty grid.
    while (QLayoutItem *item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// Taken by value, so a missing name can be filled in without touching the caller's copy.
void DeviceLANSearchShow::addFoundDevice(FoundDeviceInfo info) {
    // A device may answer a search more than once; the first answer is kept and later ones are
    // ignored.
    for (const FoundDeviceInfo &found : m_found)
        if (found.deviceId == info.deviceId) return;
    // The number is the place the device is about to take: with two devices listed, the next
    // unnamed one gets 3.
    if (info.name.isEmpty()) info.name = tr("init_text_device").arg(m_found.size() + 1);
    m_found << info;
    // A listed card's "index" is the list's new length; the rebuild after an add numbers them from 0.
    placeCard(info, m_found.size() - 1, m_found.size());
    m_foundLabel->setText(tr("text_found_devices").arg(m_found.size()));
}

void DeviceLANSearchShow::clearFoundDevices() {
    m_found.clear();
    deleteCards();
}

void DeviceLANSearchShow::onCardAddBtnClicked(const QString &deviceId, const QString &deviceName) {
    // The add-all button's enabled state is the page's record of a valid group choice.
    if (m_addAllBtn->isEnabled())
        SdkManager::instance()->addDevice(deviceId, deviceName);
    else
        TipToastTool::showTip(tr("toast_select_the_correct_group"), this);
}

void DeviceLANSearchShow::onGroupComboBoxClicked(int index) { DeviceAddGroupChooser::applyIndex(m_groupBox, index); }

void DeviceLANSearchShow::onAllAddBtnClicked() {
    // Works on a copy because onDeviceAddResult removes entries from m_found, which would upset
    // the loop if a result came in while it runs.
    const QList<FoundDeviceInfo> found = m_found;
    for (const FoundDeviceInfo &info : found) onCardAddBtnClicked(info.deviceId, info.name);
}

void DeviceLANSearchShow::onGroupBoxTextChange(const QString &text) {
    // Validity is decided before the text is looked at, so an existing group never gets a hint
    // about its name.
    const bool valid = DeviceAddGroupChooser::isValidChoice(m_groupBox, text);
    if (valid)
        m_hintLabel->clear();
    else if (text.isEmpty())
        m_hintLabel->setText(tr("toast_group_name_empty"));
    else
        m_hintLabel->setText(tr("toast_group_name_exceed").arg(GroupManager::getMaxGroupNameLength()));
    // onCardAddBtnClicked reads this state too, so disabling the button also blocks the single
    // cards.
    m_addAllBtn->setEnabled(valid);
}

void DeviceLANSearchShow::onDeviceAddResult(int code, QString deviceId) {
    // A failed device stays in the list with its card, so it can be tried again.
    if (code != 0) {
        qWarning() << "设备添加失败-" << deviceId << code;
        TipToastTool::showTip(tr("toast_added_failed").arg(deviceId), this);
        return;
    }
    TipToastTool::showTip(tr("toast_added_successfully").arg(deviceId), this);
    DeviceManager::instance()->switchGroup(deviceId, DeviceAddGroupChooser::takeChosenGroup(m_groupBox, this));
    for (int i = m_found.size() - 1; i >= 0; --i) {
        if (m_found.at(i).deviceId == deviceId) {
            m_found.removeAt(i);
            // addFoundDevice admits an id just once, so there is no second entry to look for.
            break;
        }
    }
    // All cards are rebuilt so the ones after the removed device close the gap. When the second of
    // four goes, the fourth moves from position 3, row 1 column 0, to position 2, row 0 column 2.
    deleteCards();
    for (int i = 0; i < m_found.size(); ++i) placeCard(m_found.at(i), i, i);
}
