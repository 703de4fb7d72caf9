#include "Widget/DeviceAddWidget/DeviceAddGroupChooser.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QListView>

#include "Dialog/TipToastTool.h"
#include "Manager/GroupManager.h"

void DeviceAddGroupChooser::fill(QComboBox *box) {
    box->setView(new QListView(box));
    box->setInsertPolicy(QComboBox::NoInsert);  // a typed name stays text; Return adds no item
    box->clear();
    box->addItem(QCoreApplication::translate("DeviceAddGroupChooser", "form_item_value_select_add_group"), -1);
    for (const GroupInfo &group : GroupManager::instance()->getGroupList()) box->addItem(group.Name, group.Id);
    if (box->count() > 1) box->setCurrentIndex(1);
    applyIndex(box, box->currentIndex());
}

void DeviceAddGroupChooser::applyIndex(QComboBox *box, int index) {
    if (index < 0) return;
    box->setEditable(index == 0);
}

bool DeviceAddGroupChooser::isValidChoice(QComboBox *box, const QString &text) {
    // An existing group is a valid choice whatever its stored name (the default group's name is a translation);
    // the name rule is for the typed one.
    bool ok = false;
    const int data = box->currentData().toInt(&ok);
    if (!box->isEditable() && ok && data != -1) return true;
    return !text.isEmpty() && text.size() <= GroupManager::getMaxGroupNameLength();
}

int DeviceAddGroupChooser::takeChosenGroup(QComboBox *box, QWidget *toastParent) {
    bool ok = false;
    const int data = box->currentData().toInt(&ok);
    if (ok && data != -1) return data;
    bool full = false;
    const int gId = GroupManager::instance()->findOrAddGroup(box->currentText(), &full);
    if (full)
        TipToastTool::showTip(QCoreApplication::translate("GroupManager", "validate_toast_failed_add_group_up")
                                  .arg(GroupManager::getMaxGroupCount()),
                              toastParent);
    return gId;
}
