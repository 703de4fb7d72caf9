/*
 * Runs a live-tree row: play and tour marks, selection, in-place renaming and the device menu. A
 * left or right press selects the row and arms a drag; a right press may then open the menu, whose
 * chosen number is queued to runMenuCommand(). Renaming swaps the name label for an editor and
 * hands the new name to DeviceManager, not to the label. Play state comes in through
 * setPlayState(), and tour state also through a signal of ReviewPlayerManager.
 */
#include "Widget/DeviceTree/TreeReviewDeviceItemWidget.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>

#include "Dialog/DeviceSharingDialog.h"
#include "Dialog/MsgTipDialog.h"
#include "GlobalMessage.h"
#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/ReviewPlayerManager.h"
#include "Manager/VideoTourManager.h"
#include "Widget/BasicLabel.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"
#include "Widget/LineEditFrame.h"
#include "Widget/MenuWidget.h"

namespace {
constexpr int kMaxNameLength = 30;
}

TreeReviewDeviceItemWidget::TreeReviewDeviceItemWidget(const QString &deviceId, bool nvr, QWidget *parent)
    : TreeDeviceItemWidget(deviceId, nvr, parent) {
    buildCardRow(new QWidget(this));
    m_renameBtn = new IconButton("device_edit", m_titleBar);
    m_renameBtn->setFixedSize(14, 14);
    m_renameBtn->setIconSize(12, 12);
    m_renameBtn->setToolTip(tr("menu_item_rename"));
    m_renameBtn->hide();
    m_tourIcon = new IconLabel("label_tour", m_titleBar);
    m_tourIcon->setFixedSize(12, 12);
    m_tourIcon->hide();
    QHBoxLayout *bar = titleLayout();
    bar->addWidget(m_nameLabel);
    bar->addWidget(m_renameBtn);
    bar->addWidget(m_countLabel);
    bar->addWidget(m_sharedIcon);
    bar->addStretch();
    bar->addWidget(m_tourIcon);
    bar->addWidget(m_playIcon);

    connect(m_checkBox, &IconButton::clicked, this, &TreeReviewDeviceItemWidget::onCheckBoxClicked);
    connect(m_renameBtn, &IconButton::clicked, this, &TreeReviewDeviceItemWidget::onEditBtnClicked);
    connect(ReviewPlayerManager::instance(), &ReviewPlayerManager::sendDeviceTourState, this,
            &TreeReviewDeviceItemWidget::onDeviceTourState);
    finishCardRow();
}

void TreeReviewDeviceItemWidget::updateData() {
    TreeDeviceItemWidget::updateData();
    if (DeviceInfo *info = DeviceManager::instance()->getDeviceInfo(m_deviceId)) setPlayState(info->getPlayState());
}

void TreeReviewDeviceItemWidget::onDoubleClicked() {
    if (!m_checkBox->isHidden() || !DeviceManager::instance()->isCanPlay(m_deviceId)) return;
    emit ReviewPlayerManager::instance()->sendAddPlayDevice(m_deviceId);
    emit sendSelectedItem(this);
}

void TreeReviewDeviceItemWidget::updateStyle() { applyNameColour(m_selected); }

void TreeReviewDeviceItemWidget::setPlayState(bool state) {
    m_playState = state;
    // The tour mark wins over the play mark, so at most one shows: a device that plays during a
    // tour has only the tour mark.
    const bool touring = VideoTourManager::instance()->isTourDevice(m_deviceId);
    m_tourIcon->setVisible(touring);
    m_playIcon->setVisible(!touring && state);
}

void TreeReviewDeviceItemWidget::onDeviceTourState(QString deviceId, bool state) {
    if (deviceId != m_deviceId) return;
    m_tourIcon->setVisible(state);
    m_playIcon->setVisible(!state && m_playState);
}

void TreeReviewDeviceItemWidget::updateEditBtnVisible() {
    // isHidden() tells whether the editor itself was hidden, whatever the state of its parents, so
    // an open rename keeps the button away.
    m_renameBtn->setVisible(!m_sub && m_viewMode && !m_shared && m_online && (!m_nameEditor || m_nameEditor->isHidden()));
}

void TreeReviewDeviceItemWidget::onCheckBoxClicked(bool checked) {
    emit sendChecked(m_deviceId, checked);
    if (!checked || !m_playState) return;
    VideoPlayer *player = ReviewPlayerManager::instance()->getPlayer(m_deviceId);
    if (!player || !player->isRecording()) return;
    // The model may remove this row while the question is open.
    QPointer<TreeReviewDeviceItemWidget> self(this);
    MsgTipDialog dialog(tr("toast_device_recording"), this);
    // Any answer but 1 clicks the box again; this slot then runs with checked false, emits
    // sendChecked a second time to undo the first, and returns before asking again.
    if (dialog.exec() != 1 && self) m_checkBox->click();
}

bool TreeReviewDeviceItemWidget::canDrag() const {
    return m_nvr || DeviceManager::instance()->isCanPlay(m_deviceId);
}

void TreeReviewDeviceItemWidget::mousePressEvent(QMouseEvent *event) {
    TreeDeviceItemWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) return;
    emit sendSelectedItem(this);
    if (!m_nvr) emit ReviewPlayerManager::instance()->sendDeviceItemSelected(m_deviceId);
    armDrag(event->pos());
    if (event->button() != Qt::RightButton || m_sub || !m_checkBox->isHidden()) return;
    MenuWidget *menu = buildDeviceMenu();
    // -1 stands for a menu closed without a choice, so command numbers must not be negative.
    int command = -1;
    // The lambda writes to a local variable by reference, so it is disconnected before this
    // function ends. exec() blocks until the menu closes, so the command is settled when it
    // returns.
    const QMetaObject::Connection c = connect(menu, &QMenu::triggered, this, [&command](QAction *action) {
        if (action) command = action->data().toInt();
    });
    menu->exec(event->globalPos());
    disconnect(c);
    delete menu;
    // The command runs once the press is over. The menu and its actions are gone by then: only the number goes.
    if (command >= 0) QMetaObject::invokeMethod(this, [this, command] { runMenuCommand(command); }, Qt::QueuedConnection);
}

MenuWidget *TreeReviewDeviceItemWidget::buildDeviceMenu() {
    MenuWidget *menu = MenuWidget::getDeviceMenu();
    // The numbers are the cases of runMenuCommand(). 21 takes the same condition that
    // onEditBtnClicked() tests again, as the queued command runs later and the state may have
    // changed by then.
    menu->setCheckedData(21, m_online && !m_shared);
    menu->setCheckedData(24, !m_shared);
    menu->setCheckedData(23, !m_nvr);
    return menu;
}

void TreeReviewDeviceItemWidget::onMenuClicked(QAction *action) {
    if (action) runMenuCommand(action->data().toInt());
}

void TreeReviewDeviceItemWidget::runMenuCommand(int data) {
    // Commands and group ids share one number range and ids are tested first, so 21, 23 and 24
    // reach the switch only while they lie below getDefaultGroupId().
    if (data >= GroupManager::getDefaultGroupId()) {
        DeviceInfo *info = DeviceManager::instance()->getDeviceInfo(m_deviceId);
        if (info && info->getGroupId() != data) DeviceManager::instance()->switchGroup(m_deviceId, data);
        return;
    }
    switch (data) {
    case 21:
        onEditBtnClicked();
        break;
    case 23:
        emit GlobalMessage::instance()->sendRecordVideo(m_deviceId);
        break;
    case 24: {
        DeviceSharingDialog dialog(this);
        dialog.setShareDevice(m_deviceId);
        dialog.exec();
        break;
    }
    default:
        break;
    }
}

void TreeReviewDeviceItemWidget::onEditBtnClicked() {
    if (!m_online || m_shared) return;
    if (!m_nameEditor) {
        // Made at the first rename: most rows are never renamed, and the tree holds thousands of them.
        m_nameEditor = new LineEditFrame(m_titleBar);
        m_nameEditor->setFixedHeight(22);
        m_nameEditor->setMaximumWidth(150);
        // Inserting at the label's index puts the editor right before it, so it appears in the
        // name's place once the label is hidden.
        titleLayout()->insertWidget(titleLayout()->indexOf(m_nameLabel), m_nameEditor);
        connect(m_nameEditor, &LineEditFrame::sendEditingFinished, this, &TreeReviewDeviceItemWidget::onEditFinish);
    }
    m_nameLabel->hide();
    m_renameBtn->hide();
    m_nameEditor->setText(m_nameLabel->text());
    m_nameEditor->show();
    m_nameEditor->getLineEdit()->setFocus(Qt::OtherFocusReason);
    m_nameEditor->getLineEdit()->selectAll();
}

void TreeReviewDeviceItemWidget::onEditFinish() {
    // A finish signal that comes when the editor is already hidden is dropped, so one rename is
    // not handled twice.
    if (!m_nameEditor || m_nameEditor->isHidden()) return;
    m_nameEditor->hide();
    m_nameLabel->show();
    // Must follow the hide() above, because the button's visibility depends on the editor being
    // hidden.
    updateEditBtnVisible();
    QString name = m_nameEditor->getText();
    // The label still holds the old name here, so an unchanged or empty entry ends without a call
    // to the model.
    if (name.isEmpty() || name == m_nameLabel->text()) return;
    if (name.size() > kMaxNameLength) name = name.right(kMaxNameLength);
    DeviceManager::instance()->setDeviceName(m_deviceId, name);
}

void TreeReviewDeviceItemWidget::paintEvent(QPaintEvent *event) {
    TreeDeviceItemWidget::paintEvent(event);
    paintCardRow(m_selected);
}
