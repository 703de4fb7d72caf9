/*
 * Lets the user narrow a device table by text and by group and check devices in it. The table
 * widget holds the selection and both filters; this dialog only passes input on to it, and the
 * selection getter and setter go straight through. The group filter applies as soon as the combo
 * box changes, while typed text waits for the field's accept signal or the Search button.
 */
#include "Dialog/VideoTourDeviceSelectionDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QVBoxLayout>

#include "Info/GroupInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Utils/ResUtils.h"
#include "Widget/IconButton.h"
#include "Widget/LineEditFrame.h"
#include "Widget/VideoTour/TourDeviceSelectionListWidget.h"

VideoTourDeviceSelectionDialog::VideoTourDeviceSelectionDialog(QWidget *parent) : BaseDialog(parent) {
    setTitle(tr("dlg_title_tour_device_selection"));
    setDialogSize(1230, 832);
    // A QDialog clicks its default button on Enter, so a default OK could confirm the dialog while
    // the user is typing a search. The filter buttons turn autoDefault off for the same reason.
    m_okBtn->setDefault(false);

    m_searchEdit = new LineEditFrame(m_contentWidget);
    m_searchEdit->setObjectName(QStringLiteral("searchEdit"));
    m_searchEdit->setFixedSize(200, 36);
    m_searchEdit->getLineEdit()->setPlaceholderText(tr("placeholder_enter_name_or_id"));
    m_searchEdit->setCompleterList(DeviceManager::instance()->getSearchCompletions());

    m_groupBox = new QComboBox(m_contentWidget);
    m_groupBox->setObjectName(QStringLiteral("groupBox"));
    m_groupBox->setView(new QListView(m_groupBox));
    m_groupBox->setFixedSize(200, 36);
    // The group id travels as item data, because the index says nothing about it: a group with id
    // 7 may be the second entry. Entry 0 carries id 0 for all groups, and onResetBtnClicked()
    // relies on it being first.
    m_groupBox->addItem(tr("form_item_value_select_group_all"), 0);
    for (const GroupInfo &group : GroupManager::instance()->getGroupList()) m_groupBox->addItem(group.Name, group.Id);

    m_resetBtn = makeFilterButton(QStringLiteral("resetBtn"), QStringLiteral("reset_btn"), tr("btn_text_reset"),
                                  QColor(QStringLiteral("#27ABEB")));
    m_searchBtn = makeFilterButton(QStringLiteral("searchBtn"), QStringLiteral("search_btn"), tr("btn_text_search"),
                                   ResUtils::getColor(3));

    m_deviceTable = new TourDeviceSelectionListWidget(m_contentWidget);
    m_deviceTable->setObjectName(QStringLiteral("deviceTable"));
    // Filling the combo box happens before its signal is connected, so the table has to be told
    // the starting group here.
    m_deviceTable->setGroupFilter(0);

    auto *filters = new QHBoxLayout;
    filters->setContentsMargins(0, 0, 0, 0);
    filters->setSpacing(2);
    filters->addWidget(new QLabel(tr("form_item_label_device_search"), m_contentWidget));
    filters->addWidget(m_searchEdit);
    filters->addSpacing(40);
    filters->addWidget(new QLabel(tr("form_item_label_device_grouping"), m_contentWidget));
    filters->addWidget(m_groupBox);
    filters->addSpacing(40);
    filters->addWidget(m_resetBtn);
    filters->addSpacing(10);
    filters->addWidget(m_searchBtn);
    filters->addStretch();

    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);
    layout->addLayout(filters);
    layout->addWidget(m_deviceTable, 1);
    setContentLayout(layout);

    connect(m_groupBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VideoTourDeviceSelectionDialog::onGroupComboBoxClicked);
    connect(m_searchEdit, &LineEditFrame::sendAccept, this, &VideoTourDeviceSelectionDialog::onSearchEditAccept);
    connect(m_resetBtn, &QPushButton::clicked, this, &VideoTourDeviceSelectionDialog::onResetBtnClicked);
    connect(m_searchBtn, &QPushButton::clicked, this, &VideoTourDeviceSelectionDialog::onSearchBtnClicked);
}

IconButton *VideoTourDeviceSelectionDialog::makeFilterButton(const QString &name, const QString &icon,
                                                             const QString &text, const QColor &back) {
    auto *button = new IconButton(m_contentWidget);
    button->setObjectName(name);
    // Automatic sizing is turned off before the fixed size is set, so that the text set later does
    // not decide the width.
    button->setAutoSize(false);
    button->setFixedSize(76, 36);
    button->setIconNames(icon, QString());
    button->setIconSize(16, 16);
    button->setText(text);
    button->setTextColor(QColor(QStringLiteral("#FFFFFF")));
    button->setBackgroundColor(back);
    button->setAutoDefault(false);
    return button;
}

void VideoTourDeviceSelectionDialog::setSelectedDeviceList(const QStringList &ids) {
    m_deviceTable->setSelectedDeviceList(ids);
}

QStringList VideoTourDeviceSelectionDialog::getSelectedDeviceList() const {
    return m_deviceTable->getSelectedDeviceList();
}

void VideoTourDeviceSelectionDialog::onGroupComboBoxClicked(int index) {
    // Qt reports index -1 when no entry is current; there is no group id to read then, and the
    // table keeps its filter.
    if (index != -1) m_deviceTable->setGroupFilter(m_groupBox->itemData(index).toInt());
}

void VideoTourDeviceSelectionDialog::onSearchEditAccept(const QString &text) {
    // Accepting an empty field leaves the table's search text as it was; Reset and the Search
    // button are the ways to clear it.
    if (!text.isEmpty()) m_deviceTable->setSearchText(text);
}

void VideoTourDeviceSelectionDialog::onResetBtnClicked() {
    m_searchEdit->setText(QString());
    m_deviceTable->setSearchText(QString());
    // This reaches the table through currentIndexChanged. If entry 0 is already current no signal
    // comes, and none is needed, as the table is already on group 0.
    m_groupBox->setCurrentIndex(0);
}

// Unlike accepting in the field, the button passes on an empty text as well.
void VideoTourDeviceSelectionDialog::onSearchBtnClicked() { m_deviceTable->setSearchText(m_searchEdit->getText()); }
