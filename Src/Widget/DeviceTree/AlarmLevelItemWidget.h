#pragma once

#include "Widget/DeviceTree/BaseLevelItemWidget.h"

// The group row of the alarm tree: a check box that picks every device of the group, the name and the arrow.
class AlarmLevelItemWidget : public BaseLevelItemWidget {
    Q_OBJECT
public:
    explicit AlarmLevelItemWidget(int groupId, QWidget *parent = nullptr);

    void updateData() override;
    void setChecked(bool checked) override;
    bool isChecked() const override;
    void onClicked() override;

    IconButton *checkBox() const { return m_checkBox; }

public slots:
    void onArrowBtnClicked(bool checked) { onArrowClicked(checked); }
    void onCheckBocClicked(bool checked) { emit sendChecked(m_groupId, checked); }

private:
    IconButton *m_checkBox;
};
