/*
 * Two nested stacks make up the column: the outer one switches between the tabbed page and the PTZ
 * panel, the inner one between the pages of the tabs. Hosted widgets enter through replacePage,
 * which keeps page indexes and member pointers in step and deletes the widget that was there. One
 * timer slides the width; another delays the switch to the PTZ panel while a picture of it flies
 * in. Until a device list is handed in, the sidebar builds a tree of its own and rebuilds it when
 * the device manager signals a change.
 */
#include "Window/ReviewWindow/ReviewSidebarView.h"

#include <QButtonGroup>
#include <QDebug>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Utils/GuiThread.h"
#include "Utils/ResUtils.h"
#include "Utils/WidgetUtils.h"
#include "Widget/DeviceTree/DeviceTreeWidget.h"
#include "Widget/IconButton.h"
#include "Widget/ImageAnimationWidget.h"
#include "Window/ReviewWindow/ReviewDeviceListWidget.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"

namespace {

QVBoxLayout *bareColumn(QWidget *owner) {
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// Created without a parent; the stack it is added to takes ownership.
QWidget *emptyPage(const QString &name) {
    auto *page = new QWidget;
    page->setObjectName(name);
    return page;
}

}  // namespace

ReviewSidebarView::ReviewSidebarView(QWidget *parent)
    : QFrame(parent),
      m_outerStack(new QStackedWidget(this)),
      m_innerStack(new QStackedWidget(this)),
      m_tabGroup(new QButtonGroup(this)),
      m_widthTimer(new QTimer(this)),
      m_ptzShowTimer(new QTimer(this)) {
    setObjectName("ReviewSidebarView");
    bareColumn(this)->addWidget(m_outerStack);

    auto *tabs = new QWidget(m_outerStack);
    QVBoxLayout *tabColumn = bareColumn(tabs);
    auto *tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(0);
    m_deviceTab = makeTabButton(tr("wrap_title_device_list"), "device_title", DeviceListTab);
    m_faceTab = makeTabButton(tr("tab_label_face_capture"), "face_title", FaceCaptureTab);
    tabRow->addWidget(m_deviceTab);
    tabRow->addWidget(m_faceTab);
    tabColumn->addLayout(tabRow);
    tabColumn->addWidget(m_innerStack, 1);
    m_outerStack->addWidget(tabs);

    m_faceCapture = emptyPage("faceCapturePlaceholder");
    m_ptz = emptyPage("ptzPlaceholder");
    // Page order matters: the tab ids 0 and 1 are used directly as inner stack indexes. This
    // placeholder also gives rebuildTree a page to replace, since replacePage expects an existing
    // widget in the slot.
    m_innerStack->addWidget(emptyPage("deviceListPlaceholder"));
    m_deviceList = m_innerStack->widget(0);
    m_innerStack->addWidget(m_faceCapture);
    m_outerStack->addWidget(m_ptz);

    m_tabGroup->setExclusive(true);
    m_tabGroup->addButton(m_deviceTab, DeviceListTab);
    m_tabGroup->addButton(m_faceTab, FaceCaptureTab);
    connect(m_widthTimer, &QTimer::timeout, this, &ReviewSidebarView::onTimeout);
    m_ptzShowTimer->setSingleShot(true);
    m_ptzShowTimer->setInterval(kPtzShowDelay_ms);
    // Page 1 of the outer stack is the PTZ panel, page 0 the tabs.
    connect(m_ptzShowTimer, &QTimer::timeout, this, [this] { m_outerStack->setCurrentIndex(1); });
    connect(m_tabGroup, &QButtonGroup::idClicked, this, &ReviewSidebarView::onTitleBtnClicked);
    // Clicked after the group is connected, so it takes the same path as a user's click; page 0 is
    // already current, so the slot has nothing to switch.
    m_deviceTab->click();

    // The live tree follows the models itself; a new device list (a sign-in, a refresh) builds it anew.
    connect(DeviceManager::instance(), &DeviceManager::sendDeviceNumChange, this,
            &ReviewSidebarView::scheduleTreeRebuild);
    rebuildTree();
}

ReviewSidebarView::~ReviewSidebarView() = default;

// The checked icon's name is derived from the plain one, so "device_title" needs a
// "device_title_checked" beside it.
IconButton *ReviewSidebarView::makeTabButton(const QString &text, const QString &icon, int id) {
    auto *button = new IconButton(this);
    button->setObjectName(QString("sidebarTab%1").arg(id));
    button->setIconNames(icon, icon + "_checked");
    button->setFixedHeight(50);
    button->setAutoSize(false);
    button->setIconSize(16, 16);
    button->setPadding(30);
    button->setRadius(0);
    button->setBackgroundColor(QColor("#F2F2F2"), ResUtils::getColor(3));
    button->setText(text, 4, 2);
    return button;
}

IconButton *ReviewSidebarView::tabButton(int id) const {
    return id == DeviceListTab ? m_deviceTab : id == FaceCaptureTab ? m_faceTab : nullptr;
}

// Puts the widget at the index of the old page, which moves up by one until it is removed. Null
// and the widget already in place are ignored; without that check the same widget would be
// inserted and then deleted. The old page is deleted at once, so this must not run from inside one
// of its own signals.
void ReviewSidebarView::replacePage(QStackedWidget *stack, int index, QWidget *&slot, QWidget *widget) {
    if (!widget || widget == slot) return;
    const bool current = stack->currentIndex() == index;
    QWidget *old = slot;
    stack->insertWidget(index, widget);
    slot = widget;
    // Inserting a page leaves the old one current, so the new one is selected before the old is
    // removed and no other page comes up in between.
    if (current) stack->setCurrentIndex(index);
    stack->removeWidget(old);
    delete old;
}

DeviceTreeWidget *ReviewSidebarView::deviceTree() const {
    if (m_tree) return m_tree;
    auto *list = qobject_cast<ReviewDeviceListWidget *>(m_deviceList);
    return list ? list->tree() : nullptr;
}

void ReviewSidebarView::setDeviceListWidget(QWidget *widget) {
    if (widget == m_deviceList) return;
    // Cleared before replacePage deletes the tree it points to. A rebuild that is already queued
    // then finds it null and leaves the handed-in list alone.
    m_tree = nullptr;
    disconnect(DeviceManager::instance(), &DeviceManager::sendDeviceNumChange, this,
               &ReviewSidebarView::scheduleTreeRebuild);
    replacePage(m_innerStack, DeviceListTab, m_deviceList, widget);
}

void ReviewSidebarView::setFaceCaptureWidget(QWidget *widget) {
    replacePage(m_innerStack, FaceCaptureTab, m_faceCapture, widget);
}

void ReviewSidebarView::setPtzWidget(QWidget *panel, PtzBinder bind) {
    if (!panel) return;
    // Unbinds through the old binder while its panel still exists; the new binder is stored next,
    // and the old panel is deleted last. No pane is bound to the new panel until the next bind.
    bindPtz(nullptr);
    m_bindPtz = std::move(bind);
    replacePage(m_outerStack, 1, m_ptz, panel);
}

// Several signals in a row lead to one rebuild, because the pending flag stays set until the event
// loop runs the queued call. Deferring also lets the signal's other receivers finish before the
// old tree is deleted.
void ReviewSidebarView::scheduleTreeRebuild() {
    if (m_treeRebuildPending) return;
    m_treeRebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_treeRebuildPending = false;
        if (m_tree) rebuildTree();
    });
}

void ReviewSidebarView::rebuildTree() {
    auto *tree = new DeviceTreeWidget(ReviewTree);
    tree->setObjectName("deviceTree");
    for (const GroupInfo &group : GroupManager::instance()->getGroupList()) tree->addGroup(group);
    // The new tree starts afresh: the default group is expanded, and nothing is carried over from
    // the tree it replaces.
    tree->onGroupExpandedChange(GroupManager::getDefaultGroupId(), true);
    replacePage(m_innerStack, DeviceListTab, m_deviceList, tree);
    m_tree = tree;
}

void ReviewSidebarView::onTitleBtnClicked(int id) {
    ORV_ASSERT_GUI_THREAD();
    if (id >= 0 && id < m_innerStack->count() && m_innerStack->currentIndex() != id) m_innerStack->setCurrentIndex(id);
}

void ReviewSidebarView::showSidebar() {
    // Cleared at the start of the slide, so isPtzShown can answer true from the first step.
    // Calling this during a slide the other way just reverses the step and restarts the timer.
    m_collapsed = false;
    show();
    m_widthStep = kWidthStep;
    m_widthTimer->start(kWidthInterval_ms);
}

// The collapsed flag is not set here but in onTimeout, once the width comes back as 0.
void ReviewSidebarView::hideSidebar() {
    m_widthStep = -kWidthStep;
    m_widthTimer->start(kWidthInterval_ms);
}

void ReviewSidebarView::onTimeout() {
    ORV_ASSERT_GUI_THREAD();
    if (WidgetUtils::slideWidth(this, m_widthStep, kWidth, m_widthTimer) == 0) m_collapsed = true;
}

ReviewPlayCardWidget *ReviewSidebarView::ptzCard() const { return m_ptzCard; }

bool ReviewSidebarView::isPtzShown() const { return !m_collapsed && m_outerStack->currentIndex() == 1; }

// The pane is remembered even when no binder has been set yet.
void ReviewSidebarView::bindPtz(ReviewPlayCardWidget *card) {
    m_ptzCard = card;
    if (m_bindPtz) m_bindPtz(card);
}

void ReviewSidebarView::flyPtz(const QRect &from, const QRect &to) {
    // A page that is not current may still have an old size, and the picture is taken at the
    // panel's own size.
    if (m_ptz->size() != size()) m_ptz->resize(size());
    ImageAnimationWidget::playAnimation(this, from, to, m_ptz->grab());
}

void ReviewSidebarView::showPtz(ReviewPlayCardWidget *card) {
    ORV_ASSERT_GUI_THREAD();
    // While collapsed there is nothing to animate, so this just selects the panel's page. The pane
    // is not bound here: the caller slides the sidebar out and then calls updatePtzCard.
    if (m_collapsed) {
        m_outerStack->setCurrentIndex(1);
        return;
    }
    if (isPtzShown() || m_ptzShowTimer->isActive()) return;
    const QRect whole(mapToGlobal(QPoint(0, 0)), size());
    // The picture grows from zero width at the left edge to the sidebar's full size.
    flyPtz(QRect(whole.topLeft(), QSize(0, whole.height())), whole);
    bindPtz(card);
    m_ptzShowTimer->start();
}

void ReviewSidebarView::closePtz() {
    ORV_ASSERT_GUI_THREAD();
    const QRect whole(m_ptz->mapToGlobal(QPoint(0, 0)), m_ptz->size());
    // Must run before the page switches and the pane is unbound: isPtzShown looks at the current
    // page, and the picture should show the panel as it was.
    if (isPtzShown()) flyPtz(whole, QRect(whole.topLeft(), QSize(0, whole.height())));
    // A close while the panel is still flying in keeps the tabs.
    m_ptzShowTimer->stop();
    bindPtz(nullptr);
    m_outerStack->setCurrentIndex(0);
}

void ReviewSidebarView::updatePtzCard(ReviewPlayCardWidget *card) {
    ORV_ASSERT_GUI_THREAD();
    // A pane going away unbinds the panel wherever it is; another pane binds it only while it shows.
    if (!card || isPtzShown()) bindPtz(card);
}
