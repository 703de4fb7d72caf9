/*
 * Lets the user choose the devices whose events are shown, either in the tree or in a list of
 * search results. The two share one place, and whether the search list is hidden decides which of
 * them getCheckedDeviceList reads. The slots pass ticks on as one signal without arguments, and
 * the receiver then asks for the whole checked list. The views must therefore be up to date before
 * that signal goes out.
 */
#include "Window/AlarmWindow/AlarmSidebarView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Widget/BaseListWidget.h"
#include "Widget/DeviceTree/DeviceTreeWidget.h"
#include "Widget/DeviceTree/TreeAlarmDeviceItemWidget.h"
#include "Widget/IconButton.h"
#include "Widget/SearchLineEdit.h"

AlarmSidebarView::AlarmSidebarView(QWidget *parent) : QFrame(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignCenter);
    layout->addSpacing(20);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(20, 0, 20, 0);
    m_searchEdit = new SearchLineEdit(this);
    m_searchEdit->setFixedHeight(36);
    m_searchEdit->getLineEdit()->setPlaceholderText(tr("placeholder_enter_name_or_id"));
    searchRow->addWidget(m_searchEdit);
    layout->addLayout(searchRow);
    layout->addSpacing(20);

    m_allFrame = new QFrame(this);
    m_allFrame->setFixedHeight(48);
    auto *allRow = new QHBoxLayout(m_allFrame);
    allRow->setContentsMargins(16, 0, 16, 0);
    allRow->setSpacing(10);
    m_allCheckBox = new IconButton(m_allFrame);
    m_allCheckBox->setText(tr("form_item_value_checkbox_all_equipment"));
    // After the text, so the fixed size wins over the width the text asked for.
    m_allCheckBox->setIconSize(16, 16);
    m_allCheckBox->setFixedSize(16, 16);
    m_allCheckBox->setIconSpacing(10);
    m_allCheckBox->setContentsMargins(0, 0, 0, 0);
    m_allCheckBox->setIconNames("btn_unchecked", "btn_checkedBox");
    allRow->addWidget(m_allCheckBox);
    allRow->addStretch();
    layout->addWidget(m_allFrame);

    // The tree and the search list have the same stretch in the same layout; one is hidden while
    // the other shows, so either fills the space below.
    m_tree = new DeviceTreeWidget(AlarmTree, this);
    layout->addWidget(m_tree, 1);
    m_searchList = new BaseListWidget(this);
    m_searchList->setTourDeviceListStyle();
    m_searchList->hide();
    layout->addWidget(m_searchList, 1);

    connect(m_searchEdit, &LineEditFrame::sendTextChanged, this, &AlarmSidebarView::onSearchAccept);
    connect(m_allCheckBox, &IconButton::clicked, this, &AlarmSidebarView::onAllCheckBoxClicked);
    connect(m_tree, &DeviceTreeWidget::sendCheckedAll, this, &AlarmSidebarView::onCheckedAll);
    connect(m_tree, &DeviceTreeWidget::sendDeviceChecked, this, &AlarmSidebarView::onDeviceChecked);
    connect(m_tree, &DeviceTreeWidget::sendGroupChecked, this, &AlarmSidebarView::onGroupChecked);

    for (const GroupInfo &group : GroupManager::instance()->getGroupList()) m_tree->addGroup(group);
    // Opened after the loop, once the groups have been added to the tree.
    m_tree->onGroupExpandedChange(GroupManager::getDefaultGroupId(), true);
    // Fixes both limits at 300; AlarmWindow lowers the minimum afterwards.
    setFixedWidth(300);
}

// Gives null for an unknown id and also for a widget of another class.
TreeAlarmDeviceItemWidget *AlarmSidebarView::searchRow(const QString &deviceId) const {
    return qobject_cast<TreeAlarmDeviceItemWidget *>(m_searchList->findItemWidget(deviceId));
}

QStringList AlarmSidebarView::getCheckedDeviceList() const {
    QStringList checked;
    // isHidden() tells whether the list itself was hidden, whereas isVisible() would also be false
    // while the whole page is out of sight and would pick the wrong source.
    if (m_searchList->isHidden()) {
        checked = m_tree->getCheckedDeviceList();
    } else {
        for (int i = 0; i < m_searchList->count(); ++i) {
            auto *row = qobject_cast<TreeAlarmDeviceItemWidget *>(m_searchList->itemWidget(m_searchList->item(i)));
            if (row && row->isChecked()) checked << row->getDeviceId();
        }
    }
    // A recorder's events are those of its channels; a search row of a recorder has none below it.
    DeviceManager *devices = DeviceManager::instance();
    QStringList ids;
    // Adds each recorder's channels without repeating an id. With recorder R and its channel R1
    // ticked and R2 not, R brings in R2 and then itself, and R1 follows in its own turn: R2, R,
    // R1. An id the device manager does not know is still passed on as it is.
    for (const QString &id : checked) {
        DeviceInfo *device = devices->getDeviceInfo(id);
        if (device && device->isNvr())
            for (const QString &channel : device->getSubDeviceIdList())
                if (!checked.contains(channel) && !ids.contains(channel)) ids << channel;
        if (!ids.contains(id)) ids << id;
    }
    return ids;
}

// Offers both names and ids for completion, as the search takes either. The box and the tree hold
// separate states, so both are set.
void AlarmSidebarView::resetView() {
    QStringList completer;
    for (DeviceInfo *device : DeviceManager::instance()->getDeviceList())
        completer << device->getDeviceName() << device->getDeviceId();
    m_searchEdit->setCompleterList(completer);
    m_allCheckBox->setChecked(true);
    m_tree->setAllChecked(true);
}

void AlarmSidebarView::onSearchAccept(QString text) {
    if (!text.isEmpty()) {
        m_tree->hide();
        m_allFrame->hide();
        // Emptied before it is filled again, as this runs on every text change and the former
        // matches would stay.
        m_searchList->clear();
        m_searchList->show();
        for (DeviceInfo *device : DeviceManager::instance()->searchDevice(text, 0)) {
            const QString id = device->getDeviceId();
            auto *row = new TreeAlarmDeviceItemWidget(id, device->isNvr());
            if (device->isSubDevice()) row->setSubDevice(true);
            // Search rows report to the same slot as the tree, so a tick in either is announced
            // alike.
            connect(row, &TreeDeviceItemWidget::sendChecked, this, &AlarmSidebarView::onDeviceChecked);
            m_searchList->addItemWidget(row, id);
        }
        return;
    }
    m_searchList->clear();
    // Has to come before the signal below: a receiver calls getCheckedDeviceList, which reads the
    // tree only once the list is hidden.
    m_searchList->hide();
    m_tree->show();
    m_allFrame->show();
    emit sendDeviceCheckedChange();
}

void AlarmSidebarView::onAllCheckBoxClicked(bool checked) {
    // The tree is set first, so a receiver of the signal reads the new ticks.
    m_tree->setAllChecked(checked);
    emit sendDeviceCheckedChange();
}

// Copies the tree's state into the box and announces nothing itself.
void AlarmSidebarView::onCheckedAll(bool checked) { m_allCheckBox->setChecked(checked); }

void AlarmSidebarView::onDeviceChecked(QString, bool) { emit sendDeviceCheckedChange(); }

void AlarmSidebarView::onGroupChecked(int gId, bool checked) {
    // The group's box marks its device rows only; a recorder's channels follow it here as they do when the
    // recorder's own box is clicked, so what is shown checked is what the table shows. Quietly: one change.
    {
        // Silences the tree alone and ends with this block, so the signal sent afterwards still
        // goes out. Without it, the recorders' changes could each make the table load its list
        // again.
        const QSignalBlocker quiet(m_tree);
        for (DeviceInfo *device : DeviceManager::instance()->getGroupDevices(gId))
            if (device->isNvr()) m_tree->onDeviceChecked(device->getDeviceId(), checked);
    }
    emit sendDeviceCheckedChange();
}
