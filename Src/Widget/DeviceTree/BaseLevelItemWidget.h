/*
 * Declares what the tree needs from a group row of either class: its id, its check state and
 * signals for expanding and checking. Subclasses connect their arrow to onArrowClicked.
 */
#pragma once

#include "Widget/DeviceTree/BaseTreeItemWidget.h"

class BasicLabel;
class IconButton;

// A group row: its group id, the expand arrow and the group's name.
class BaseLevelItemWidget : public BaseTreeItemWidget {
    Q_OBJECT
public:
    explicit BaseLevelItemWidget(int groupId, QWidget *parent = nullptr);

    int getGroupId() const { return m_groupId; }
    // A group row has no check box at this level, so setting is ignored and isChecked gives false
    // until a subclass overrides both.
    void setChecked(bool) override {}
    virtual void setExpandState(bool expanded);
    virtual bool isChecked() const { return false; }

    IconButton *arrowButton() const { return m_arrowBtn; }
    BasicLabel *nameLabel() const { return m_nameLabel; }

signals:
    void sendGroupExpanded(int gId, bool expanded);
    void sendChecked(int gId, bool checked);

protected:
    QMimeData *dragMimeData(const QPixmap &picture) override;
    void onArrowClicked(bool checked) { emit sendGroupExpanded(m_groupId, checked); }

    int m_groupId;
    IconButton *m_arrowBtn;
    BasicLabel *m_nameLabel;
};
