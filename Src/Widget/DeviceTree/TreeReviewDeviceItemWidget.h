#pragma once

#include "Widget/DeviceTree/TreeDeviceItemWidget.h"

class LineEditFrame;
class MenuWidget;
class QAction;

// The device row of the live tree: list row or card, play and tour marks, renaming in place, the device menu on a
// right press, and drags onto the wall of recorders and of cameras that can play.
class TreeReviewDeviceItemWidget : public TreeDeviceItemWidget {
    Q_OBJECT
public:
    TreeReviewDeviceItemWidget(const QString &deviceId, bool nvr, QWidget *parent = nullptr);

    void updateData() override;
    void onDoubleClicked() override;
    void updateStyle() override;
    void setPlayState(bool state) override;
    void updateEditBtnVisible() override;

    // The device menu with its items enabled for this row (the caller owns it).
    MenuWidget *buildDeviceMenu();

    // Null until the first rename.
    LineEditFrame *nameEditor() const { return m_nameEditor; }
    IconButton *renameButton() const { return m_renameBtn; }
    IconLabel *tourIcon() const { return m_tourIcon; }

public slots:
    void onCheckBoxClicked(bool checked);
    void onEditBtnClicked();
    void onEditFinish();
    void onMenuClicked(QAction *action);
    void onDeviceTourState(QString deviceId, bool state);

protected:
    bool canDrag() const override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // One command of the device menu by its number: a group id moves the device there.
    void runMenuCommand(int data);

    LineEditFrame *m_nameEditor = nullptr;
    IconButton *m_renameBtn;
    IconLabel *m_tourIcon;
};
