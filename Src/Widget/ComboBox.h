#pragma once

#include <QComboBox>
#include <QVariant>

// A combo box with a plain list popup in the program's style that can select an item by its data.
class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(QWidget *parent = nullptr);

    // Makes the first item whose user-role data equals the value current; false (current item kept) when none.
    bool containsData(const QVariant &value);
};
