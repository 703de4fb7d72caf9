#pragma once

#include "Widget/DeviceTree/BaseLevelItemWidget.h"

class MenuWidget;
class QAction;

// The group row of the live and playback trees: arrow, name, device count and, in the live tree, the group menu
// (edit, share, delete). A live group row drags the whole group onto the wall.
class TopLevelItemWidget : public BaseLevelItemWidget {
    Q_OBJECT
public:
    explicit TopLevelItemWidget(int groupId, QWidget *parent = nullptr);

    void updateData() override;
    void setTreeType(int type) override;
    void onClicked() override;

    BasicLabel *countLabel() const { return m_countLabel; }
    IconButton *menuButton() const { return m_menuBtn; }
    MenuWidget *menu() const { return m_menu; }

public slots:
    void onArrowBtnClicked(bool checked) { onArrowClicked(checked); }
    void onMenuClicked(QAction *action);

protected:
    bool canDrag() const override { return m_treeType == 0; }
    void mousePressEvent(QMouseEvent *event) override;

private:
    BasicLabel *m_countLabel;
    IconButton *m_menuBtn;
    MenuWidget *m_menu;
};
