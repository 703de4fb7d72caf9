/*
 * Lays out a group's check buttons and keeps the group button in step with the device buttons. A
 * click on the group button is copied to the devices, and a click on a device works out again
 * whether they are all ticked. Both handlers hang on click signals, which setChecked does not
 * emit, so the two directions do not set each other off. The device id travels as a property on
 * its button and is read back for the lists and the search.
 */
#include "Widget/DeviceTree/DeviceSelectItemWidget.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QVariant>

#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Widget/IconButton.h"

namespace {
constexpr int kButtonHeight = 22;
constexpr int kIconRoom = 22;
constexpr int kRowSpacing = 20;
constexpr int kButtonsPerRow = 5;
// The button height of 22 plus the layout spacing of 10.
constexpr int kRowHeight = 32;
// The group button's 22 plus the top and bottom margins of 2 each.
constexpr int kBlockBaseHeight = 26;
const char *const kDeviceIdProperty = "deviceId";
}  // namespace

DeviceSelectItemWidget::DeviceSelectItemWidget(int groupId) : QWidget(nullptr), m_groupId(groupId) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 2, 20, 2);
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMinimumHeight(kBlockBaseHeight);

    m_groupButton = makeCheckButton(GroupManager::instance()->getGroupInfo(groupId).Name);
    layout->addWidget(m_groupButton);
    connect(m_groupButton, &QAbstractButton::clicked, this, &DeviceSelectItemWidget::onGroupBtnClicked);

    m_deviceButtons = new QButtonGroup(this);
    // A button group is exclusive by default, which would let just one device stay ticked.
    m_deviceButtons->setExclusive(false);
    connect(m_deviceButtons, QOverload<QAbstractButton *>::of(&QButtonGroup::buttonClicked), this,
            &DeviceSelectItemWidget::onDeviceBtnClicked);

    // The block is packed before it is placed, so the width it wraps against is that of a new top-level widget.
    const int blockWidth = width();
    // Against a block width of 640, buttons 122 wide take 142 each with spacing: four reach 568,
    // and a fifth would need 690, so it starts a new row.
    QHBoxLayout *row = nullptr;
    int rowWidth = 0;
    int inRow = 0;
    for (DeviceInfo *device : DeviceManager::instance()->getGroupDevices(groupId)) {
        IconButton *button = makeCheckButton(device->getDeviceName());
        button->setProperty(kDeviceIdProperty, device->getDeviceId());
        m_deviceButtons->addButton(button);
        if (!row || inRow >= kButtonsPerRow || rowWidth + button->width() > blockWidth) {
            row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(kRowSpacing);
            row->setAlignment(Qt::AlignLeft);
            layout->addLayout(row);
            rowWidth = 0;
            inRow = 0;
            ++m_rowCount;
        }
        row->addWidget(button);
        rowWidth += button->width() + kRowSpacing;
        ++inRow;
    }
    // Seven devices with short names make two rows, so 2 * 32 + 26 = 90; an empty group keeps 26.
    setFixedHeight(kRowHeight * m_rowCount + kBlockBaseHeight);
}

IconButton *DeviceSelectItemWidget::makeCheckButton(const QString &text) {
    auto *button = new IconButton(this);
    // The box and the name fill the fixed width: no padding, and no growing past it.
    button->setAutoSize(false);
    button->setPadding(0);
    button->setIconSpacing(4);
    button->setIconSize(16, 16);
    button->setIconNames("btn_unchecked", "btn_checkedBox");
    button->setText(text);
    // A name 60 pixels wide gives a button of 82: the 16 pixel icon, the gap of 4 and 2 to spare
    // take the other 22.
    button->setFixedSize(QFontMetrics(font()).horizontalAdvance(text) + kIconRoom, kButtonHeight);
    return button;
}

QList<QAbstractButton *> DeviceSelectItemWidget::deviceButtons() const { return m_deviceButtons->buttons(); }

void DeviceSelectItemWidget::setAllSelected(bool checked) {
    const QSignalBlocker blockGroup(m_groupButton);
    m_groupButton->setChecked(checked);
    for (QAbstractButton *button : m_deviceButtons->buttons()) {
        const QSignalBlocker block(button);
        button->setChecked(checked);
    }
}

bool DeviceSelectItemWidget::isAllSelected() const { return m_groupButton->isChecked(); }

QStringList DeviceSelectItemWidget::getDeviceList(bool checked) const {
    QStringList out;
    for (QAbstractButton *button : m_deviceButtons->buttons())
        if (button->isChecked() == checked) out << button->property(kDeviceIdProperty).toString();
    return out;
}

// Empty text is contained in any name, so it would match a block with at least one device;
// searchDevice in the list turns it away first.
bool DeviceSelectItemWidget::containsDevice(const QString &text) const {
    for (QAbstractButton *button : m_deviceButtons->buttons()) {
        // The cast holds because the constructor puts only buttons from makeCheckButton into the
        // group.
        const auto *iconButton = static_cast<IconButton *>(button);
        if (iconButton->fullText().contains(text, Qt::CaseSensitive) ||
            button->property(kDeviceIdProperty).toString() == text)
            return true;
    }
    return false;
}

void DeviceSelectItemWidget::onGroupBtnClicked(bool checked) {
    for (QAbstractButton *button : m_deviceButtons->buttons()) button->setChecked(checked);
    emit sendAllSelectStateChange(m_groupId, checked);
}

void DeviceSelectItemWidget::onDeviceBtnClicked(QAbstractButton *) {
    bool all = true;
    for (QAbstractButton *button : m_deviceButtons->buttons()) all = all && button->isChecked();
    // Reports only a change of the group state. With three ticked devices, unticking one sends
    // false and unticking a second sends nothing.
    if (m_groupButton->isChecked() == all) return;
    m_groupButton->setChecked(all);
    emit sendAllSelectStateChange(m_groupId, all);
}
