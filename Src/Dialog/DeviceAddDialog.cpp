/*
 * Puts a tab bar over a stack of three pages and switches the page when a tab is clicked. The
 * three pages are created up front as children of the stack, so a switch changes what is visible
 * and creates nothing. The tab ids tie the two halves together: each is the index of its page in
 * the stack.
 */
#include "Dialog/DeviceAddDialog.h"

#include <QFrame>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Widget/DeviceAddWidget/DeviceAddManuallyWidget.h"
#include "Widget/DeviceAddWidget/DeviceAddOtherWidget.h"
#include "Widget/DeviceAddWidget/DeviceLANAddWidget.h"
#include "Widget/PushTabBar.h"

DeviceAddDialog::DeviceAddDialog(QWidget *parent) : BaseDialog(parent) {
    setTitle(tr("wrap_title_add_device"));
    setDialogSize(1230, 700);
    m_bottomFrame->hide();

    m_tabBar = new PushTabBar(m_contentWidget);
    m_tabBar->setObjectName(QStringLiteral("tabBar"));
    m_tabBar->setFixedHeight(65);
    m_tabBar->setTailWidth(20);
    m_tabBar->setTabWidth(20);
    m_tabBar->addTab(tr("tab_label_search_device_lan"), 0);
    m_tabBar->addTab(tr("tab_label_add_devices"), 1);
    m_tabBar->addTab(tr("tab_label_other_ways_add_devices"), 2);

    m_pageStack = new QStackedWidget(m_contentWidget);
    m_pageStack->setObjectName(QStringLiteral("pageStack"));
    // The order of these calls must match the ids given to addTab above; a page inserted in
    // between shifts the later ones.
    m_pageStack->addWidget(new DeviceLANAddWidget(m_pageStack));
    m_pageStack->addWidget(new DeviceAddManuallyWidget(m_pageStack));
    m_pageStack->addWidget(new DeviceAddOtherWidget(m_pageStack));
    m_pageStack->setCurrentIndex(0);

    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabBar);
    layout->addWidget(m_pageStack, 1);
    setContentLayout(layout);

    connect(m_tabBar, &PushTabBar::sendTabClicked, this, &DeviceAddDialog::onTabBarClicked);
}

// An id without a page leaves the current page showing.
void DeviceAddDialog::onTabBarClicked(int id) {
    if (id >= 0 && id < m_pageStack->count()) m_pageStack->setCurrentIndex(id);
}
