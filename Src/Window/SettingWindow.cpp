/*
 * Builds the settings page as a tab column beside a stack of pages and keeps the two in step. The
 * button group ties them together: a tab's id in the group is the index of its page in the stack,
 * so a click travels from the button through the group to the stack. The configuration form is
 * reloaded whenever onShowPage is called.
 */
#include "Window/SettingWindow.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Utils/ResUtils.h"
#include "Widget/IconButton.h"
#include "Window/AboutView.h"
#include "Window/ConfigView.h"

namespace {
IconButton *makeTab(const QString &text, const QString &icon, QWidget *parent) {
    auto *button = new IconButton(parent);
    button->setFixedHeight(50);
    button->setIconSize(16, 16);
    // The checked icon's name is derived from the plain one: "config_about" gives
    // "config_about_checked", so a new tab needs both icons.
    button->setIconNames(icon, icon + "_checked");
    button->setCheckable(true);
    button->setBackgroundColor(QColor(255, 255, 255, 0), ResUtils::getColor(3));
    button->setMaskColor(QColor("#999999"), 0.1);
    button->setText(text, 4, 2);
    button->setPadding(40);
    button->setIconSpacing(20);
    button->setRadius(0);
    return button;
}
}  // namespace

SettingWindow::SettingWindow(QWidget *parent) : BaseContentWindow(parent) {
    setObjectName("SettingWindow");
    m_leftColumn = new QFrame(this);
    m_leftColumn->setFixedWidth(300);
    // The leading dot limits the rule to plain QFrame objects; without it the white would also
    // reach QLabel, which derives from QFrame.
    m_leftColumn->setStyleSheet(".QFrame{background:#FFFFFF}");
    auto *column = new QVBoxLayout(m_leftColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *title = new QLabel(tr("nav_menu_item_system_configuration"), m_leftColumn);
    title->setAlignment(Qt::AlignCenter);
    title->setFixedHeight(88);
    QFont font = title->font();
    font.setWeight(75);
    font.setPixelSize(20);
    title->setFont(font);
    m_settingBtn = makeTab(tr("nav_menu_item_system_configuration"), "config_setting", m_leftColumn);
    m_aboutBtn = makeTab(tr("menu_item_about"), "config_about", m_leftColumn);
    m_aboutBtn->setObjectName("aboutTab");
    column->addWidget(title);
    column->addWidget(m_settingBtn);
    column->addWidget(m_aboutBtn);
    column->addStretch();
    m_tabGroup = new QButtonGroup(this);
    m_tabGroup->setExclusive(true);
    // The ids must follow the order in which the pages are added to the stack below.
    m_tabGroup->addButton(m_settingBtn, 0);
    m_tabGroup->addButton(m_aboutBtn, 1);

    m_pageStack = new QStackedWidget(this);
    m_pageStack->setStyleSheet(".QStackedWidget{background:#FFFFFF;border-radius:4px}");
    m_configView = new ConfigView(m_pageStack);
    m_aboutView = new AboutView(m_pageStack);
    m_pageStack->addWidget(m_configView);
    m_pageStack->addWidget(m_aboutView);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_leftColumn);
    auto *right = new QVBoxLayout;
    right->setContentsMargins(10, 10, 10, 10);
    right->setSpacing(0);
    right->addWidget(m_pageStack, 1);
    layout->addLayout(right, 1);
    connect(m_tabGroup, &QButtonGroup::idClicked, this, &SettingWindow::onBtnGroupClicked);
    // Clicked rather than just checked, so that idClicked fires and the slot selects page 0; this
    // has to come after the connect.
    m_settingBtn->click();
}

void SettingWindow::onBtnGroupClicked(int id) {
    // With two pages, 0 and 1 pass; -1 or 2 leaves the current page as it is.
    if (id >= 0 && id < m_pageStack->count()) m_pageStack->setCurrentIndex(id);
}

void SettingWindow::onShowPage() { m_configView->loadSettings(); }
