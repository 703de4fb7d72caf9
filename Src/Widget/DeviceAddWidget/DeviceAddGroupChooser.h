#pragma once

#include <QString>

class QComboBox;
class QWidget;

// The group box of the device-adding pages: item 0 "Add Group" (data -1) makes the box editable for the name of a
// new group; the other items are the groups with their id as data.
class DeviceAddGroupChooser {
public:
    // Fills the box from the group list and makes the first real group current.
    static void fill(QComboBox *box);
    // Index 0: the box becomes editable; any other index at or above 0: not editable; negative: nothing.
    static void applyIndex(QComboBox *box, int index);
    // Whether the box's choice is usable: an existing group, or a typed name of 1 to 20 characters.
    static bool isValidChoice(QComboBox *box, const QString &text);
    // The group an added device joins. A typed name joins the group of that name or makes it; when no group can be
    // had (20 groups exist) a toast says so over toastParent and the device stays in the default group.
    static int takeChosenGroup(QComboBox *box, QWidget *toastParent);
};
