/*
 * Shows a filtered device list one page at a time and keeps the chosen ids apart from the rows, in
 * m_selected. A changed filter or search text and a removed device go through reload, which
 * fetches the devices and draws page 0 with showPage; paging and a new page size call showPage on
 * the list already held. A row's state is changed by clicking its check button, and that click
 * comes back through sendChecked to onDeviceChecked, which adds or removes the id. showPage builds
 * new rows and restores their checks from the set.
 */
#include "Widget/VideoTour/TourDeviceSelectionListWidget.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Utils/ResUtils.h"
#include "Widget/BaseListWidget.h"
#include "Widget/IconButton.h"
#include "Widget/SpinLineEdit.h"
#include "Widget/VideoTour/TourDeviceSelectionItemWidget.h"

namespace {
QLabel *headerLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(14);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

IconButton *pageButton(const QString &icon, QWidget *parent) {
    auto *button = new IconButton(parent);
    button->setFixedSize(36, 36);
    button->setIconSize(16, 16);
    button->setIconNames(icon, QString());
    button->setBorder(13, 1);
    return button;
}
}  // namespace

TourDeviceSelectionListWidget::TourDeviceSelectionListWidget(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QFrame(this);
    header->setFixedHeight(50);
    header->setStyleSheet(QString("QFrame{background:%1;}QLabel{background:transparent;color:#FFFFFF;}")
                              .arg(ResUtils::getColor(3).name()));
    auto *headerLayout = new QHBoxLayout(header);
    // The 20-px box, the spacing of 10 and the equal stretch of the four labels repeat the layout
    // of TourDeviceSelectionItemWidget, so the titles stand over their columns. Change both
    // together.
    headerLayout->setContentsMargins(19, 0, 20, 0);
    headerLayout->setSpacing(10);
    m_allBtn = new IconButton(header);
    m_allBtn->setFixedSize(20, 20);
    m_allBtn->setIconSize(16, 16);
    m_allBtn->setIconNames("btn_unchecked", "btn_checked_light");
    m_allBtn->setCheckable(true);
    headerLayout->addWidget(m_allBtn);
    for (const QString &key : {tr("columns_title_device_id"), tr("columns_title_name"),
                               tr("btn_text_tooltip_device_status"), tr("article_title_device_grouping")})
        headerLayout->addWidget(headerLabel(key, header), 1);
    layout->addWidget(header);

    m_list = new BaseListWidget(this);
    m_list->setTourDeviceListStyle();
    layout->addWidget(m_list, 1);
    layout->addStretch(0);

    auto *footer = new QFrame(this);
    footer->setFixedHeight(48);
    auto *footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(19, 12, 20, 0);
    footerLayout->setSpacing(12);
    footerLayout->addStretch();
    m_totalLabel = new QLabel(footer);
    footerLayout->addWidget(m_totalLabel);
    m_sizeBox = new QComboBox(footer);
    m_sizeBox->setFixedSize(104, 36);
    m_sizeBox->setView(new QListView(m_sizeBox));
    footerLayout->addWidget(m_sizeBox);
    m_preBtn = pageButton("arrow_left", footer);
    footerLayout->addWidget(m_preBtn);
    m_pageLabel = new QLabel(footer);
    m_pageLabel->setFixedSize(36, 36);
    m_pageLabel->setAlignment(Qt::AlignCenter);
    m_pageLabel->setStyleSheet(
        QString("QLabel{border:1px solid %1;color:%1;border-radius:4px}").arg(ResUtils::getColor(3).name()));
    footerLayout->addWidget(m_pageLabel);
    m_nextBtn = pageButton("arrow_right", footer);
    footerLayout->addWidget(m_nextBtn);
    footerLayout->addSpacing(8);
    footerLayout->addWidget(new QLabel(tr("pagination_go_to"), footer));
    footerLayout->addSpacing(-2);
    m_pageEdit = new SpinLineEdit(footer);
    m_pageEdit->setFixedSize(46, 36);
    m_pageEdit->setEmptyValue(-1);
    footerLayout->addWidget(m_pageEdit);
    footerLayout->addSpacing(-2);
    footerLayout->addWidget(new QLabel(tr("pagination_page"), footer));
    layout->addWidget(footer);

    connect(m_sizeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TourDeviceSelectionListWidget::onGroupComboBoxClicked);
    connect(m_preBtn, &IconButton::clicked, this, &TourDeviceSelectionListWidget::onPrePageBtnClicked);
    connect(m_nextBtn, &IconButton::clicked, this, &TourDeviceSelectionListWidget::onNextPageBtnClicked);
    connect(m_pageEdit, &LineEditFrame::sendAccept, this, &TourDeviceSelectionListWidget::onPageEditAccept);
    connect(m_allBtn, &IconButton::clicked, this, &TourDeviceSelectionListWidget::onAllSelectBtnClicked);
    // Queued, so the reload runs later from the event loop and not in the middle of the manager's
    // emission.
    connect(DeviceManager::instance(), &DeviceManager::sendRemovedDevice, this,
            &TourDeviceSelectionListWidget::onRemovedDevice, Qt::QueuedConnection);
    m_totalLabel->setText(tr("pagination_total_item").arg(0));
    // Must come after the widgets and connections above: adding the first size emits
    // currentIndexChanged, which runs showPage, and that uses the list, the page label, both
    // arrows and the page edit.
    fillPageSizeBox();
}

void TourDeviceSelectionListWidget::fillPageSizeBox() {
    int widest = 0;
    const QFontMetrics metrics(m_sizeBox->font());
    for (int size : {10, 20, 30, 50}) {
        const QString text = tr("pagination_item_page").arg(size);
        widest = qMax(widest, metrics.horizontalAdvance(text));
        m_sizeBox->addItem(text, size);  // the first item becomes current: page 0 of the empty list is shown
    }
    // The box grows only for long translations: a widest text of 80 px needs 120 and widens it,
    // while one of 64 px or less keeps the fixed 104.
    if (widest + 40 > 104) m_sizeBox->setFixedWidth(widest + 40);
}

void TourDeviceSelectionListWidget::setGroupFilter(int gId) {
    // The filter starts at -1, so a first call with 0 (every group) still counts as a change and
    // loads the list. The constructor itself fetches no devices.
    if (gId == m_groupFilter) return;
    m_groupFilter = gId;
    reload();
}

void TourDeviceSelectionListWidget::setSearchText(const QString &text) {
    if (text == m_searchText) return;
    m_searchText = text;
    reload();
}

void TourDeviceSelectionListWidget::setSelectedDeviceList(const QStringList &ids) {
    // The set is replaced before the rows are clicked, so each click's onDeviceChecked only
    // repeats what the set already holds, and brings the select-all button up to date on the way.
    // Ids without a row on this page are kept too; duplicates collapse.
    m_selected = QSet<QString>(ids.cbegin(), ids.cend());
    for (TourDeviceSelectionItemWidget *row : rows())
        if (row->isChecked() != m_selected.contains(row->deviceId())) row->checkButton()->click();
}

// The order of the ids is unspecified, since they come from a hash set.
QStringList TourDeviceSelectionListWidget::getSelectedDeviceList() const { return m_selected.values(); }

// Collects the row widgets of the current page in list order; an item without such a widget is
// skipped. The result is a separate list, so callers can click rows while walking it.
QList<TourDeviceSelectionItemWidget *> TourDeviceSelectionListWidget::rows() const {
    QList<TourDeviceSelectionItemWidget *> out;
    for (int i = 0; i < m_list->count(); ++i)
        if (auto *row = qobject_cast<TourDeviceSelectionItemWidget *>(m_list->itemWidget(m_list->item(i)))) out << row;
    return out;
}

void TourDeviceSelectionListWidget::clearRows() {
    // The view deletes the row widgets later (deleteLater), so a row whose own signal led here outlives the call.
    m_list->clear();
}

void TourDeviceSelectionListWidget::reload() {
    clearRows();
    // Forgets the page shown; otherwise showPage(0) would return at once when page 0 was already
    // current, and the new devices would not appear.
    m_currentPage = -1;
    DeviceManager *devices = DeviceManager::instance();
    if (m_groupFilter != 0)
        m_devices = m_searchText.isEmpty() ? devices->getGroupDeviceInfoList(m_groupFilter)
                                           : devices->searchDevice(m_searchText, m_groupFilter);
    else
        m_devices = m_searchText.isEmpty() ? devices->getAllDeviceInfoList() : devices->searchDevice(m_searchText, 0);
    m_totalLabel->setText(tr("pagination_total_item").arg(m_devices.size()));
    showPage(0);
}

// Draws the given zero-based page, or does nothing if it is out of range or already shown. Callers
// that need the same page redrawn set m_currentPage to -1 first.
void TourDeviceSelectionListWidget::showPage(int page) {
    if (page < 0 || page == m_currentPage) return;
    // Past the last page there is nothing to show (page 0 of an empty list is still shown).
    if (page > 0 && page * m_pageSize >= m_devices.size()) return;
    m_currentPage = page;
    clearRows();
    m_allBtn->setChecked(false);
    const int start = m_pageSize * page;
    // Holds back repainting until all rows of the page are in place.
    m_list->setUpdatesEnabled(false);
    for (int i = start; i < start + m_pageSize && i < m_devices.size(); ++i) {
        auto *row = new TourDeviceSelectionItemWidget;
        row->setDeviceInfo(m_devices.at(i));
        connect(row, &TourDeviceSelectionItemWidget::sendChecked, this,
                &TourDeviceSelectionListWidget::onDeviceChecked);
        m_list->addItemWidget(row, row->deviceId());
        // Clicked after the connection and after the row is in the list, so onDeviceChecked runs
        // for it. That handler sees only the rows added so far.
        if (m_selected.contains(row->deviceId())) row->checkButton()->click();
    }
    m_list->setUpdatesEnabled(true);
    // Settles the select-all button once the page is complete. With two rows of which only the
    // first is selected, the first row's click found every row so far checked and set the button;
    // here it is cleared again.
    m_allBtn->setChecked(m_list->count() > 0 && allRowsChecked());
    m_pageLabel->setText(QString::number(page + 1));
    m_preBtn->setEnabled(page > 0);
    // Rounds up: 25 devices at 10 per page give (25 + 9) / 10 = 3 pages, the last holding indexes
    // 20 to 24. An empty list gives 0 pages, which is why the edit's range below is kept at 1 to
    // 1.
    const int pages = (m_devices.size() + m_pageSize - 1) / m_pageSize;
    m_nextBtn->setEnabled(page + 1 < pages);
    m_pageEdit->setRange(1, qMax(1, pages));
    m_pageEdit->setText(QString());
}

// True for an empty list as well, so callers that may meet one also test the row count.
bool TourDeviceSelectionListWidget::allRowsChecked() const {
    for (TourDeviceSelectionItemWidget *row : rows())
        if (!row->isChecked()) return false;
    return true;
}

void TourDeviceSelectionListWidget::onGroupComboBoxClicked(int index) {
    if (index < 0) return;
    // At least 1, because the page count divides by this value and missing item data would read as
    // 0.
    m_pageSize = qMax(1, m_sizeBox->itemData(index).toInt());
    // Page 0 may already be shown with the old size, so it must be forced to redraw. The devices
    // held are cut into new pages without being fetched again.
    m_currentPage = -1;
    showPage(0);
}

// On page 0 this asks for page -1, which showPage ignores.
void TourDeviceSelectionListWidget::onPrePageBtnClicked() { showPage(m_currentPage - 1); }

void TourDeviceSelectionListWidget::onNextPageBtnClicked() { showPage(m_currentPage + 1); }

void TourDeviceSelectionListWidget::onPageEditAccept(const QString &text) {
    if (text.isEmpty()) return;
    bool ok = false;
    const int page = text.toInt(&ok);
    const int pages = (m_devices.size() + m_pageSize - 1) / m_pageSize;
    // The edit's range keeps typed numbers inside 1 to the page count; a number outside it shows nothing new.
    if (!ok || page < 1 || page > qMax(1, pages)) return;
    // Users count pages from 1, showPage from 0: "3" shows page 2. Entering the current page
    // changes nothing and leaves the text in the edit, as showPage returns before clearing it.
    showPage(page - 1);
}

// Applies to the rows of the current page only. Rows already in the wanted state are skipped,
// because a click would toggle them the wrong way; the others update the selection through
// onDeviceChecked.
void TourDeviceSelectionListWidget::onAllSelectBtnClicked(bool checked) {
    for (TourDeviceSelectionItemWidget *row : rows())
        if (row->isChecked() != checked) row->checkButton()->click();
    // The user's click has already toggled this button, so its state is worked out again: on an
    // empty page it falls back to unchecked. setChecked emits no clicked, so this slot is not
    // entered again.
    m_allBtn->setChecked(checked && m_list->count() > 0 && allRowsChecked());
}

// Touches only the given id, so choices on other pages or hidden by a filter stay. One unchecked
// row is enough to clear the select-all button, while setting it needs every row of the page
// checked.
void TourDeviceSelectionListWidget::onDeviceChecked(const QString &deviceId, bool checked) {
    if (checked) {
        m_selected.insert(deviceId);
        if (allRowsChecked()) m_allBtn->setChecked(true);
    } else {
        m_selected.remove(deviceId);
        m_allBtn->setChecked(false);
    }
}

void TourDeviceSelectionListWidget::onRemovedDevice(const QString &deviceId, int gId) {
    // Neither argument is needed, since the reload fetches the whole list again; it also takes the
    // user back to page 0.
    Q_UNUSED(deviceId)
    Q_UNUSED(gId)
    // The removed id stays in the selection: the host decides what a chosen device that went away means.
    reload();
}
