/*
 * Fills a scrolling grid with event tiles, page by page, and keeps the picked ones in a numbered
 * list. loadData takes the number of tiles already in m_tileGroup as the offset of the next page,
 * and runs again when the scroll bar reaches its bottom. Toggling a tile goes through the button
 * group to onItemClicked, which keeps m_picked and the badges in step. Callers read m_picked and
 * the path field through the getters.
 */
#include "Dialog/EventVideoDownloadDialog.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "Dialog/EventVideoDownItemWidget.h"
#include "Dialog/TipToastTool.h"
#include "Manager/ConfigManager.h"
#include "Manager/RecordPlayVideoManager.h"
#include "Widget/BasicPushButton.h"
#include "Widget/LineEditFrame.h"

EventVideoDownloadDialog::EventVideoDownloadDialog(const QString &deviceId, const QDate &day, QWidget *parent)
    : BaseDialog(parent), m_deviceId(deviceId), m_day(day) {
    setTitle(tr("wrap_title_event_video_download"));
    setDialogSize(1500, 800);
    setOkBtnText(tr("btn_text_download"));
    m_okBtn->setDefault(false);

    m_tileGroup = new QButtonGroup(this);
    // In an exclusive group, checking one tile would uncheck the one before it, and only one event
    // could be picked.
    m_tileGroup->setExclusive(false);

    auto *canvas = new QWidget;
    m_grid = new QGridLayout(canvas);
    m_grid->setSpacing(10);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setAlignment(Qt::AlignTop);
    m_scrollArea = new QScrollArea(m_contentWidget);
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->setStyleSheet(QStringLiteral(
        "QScrollArea{border:none}\t\t\t\t\t\tQScrollBar:vertical{background:transparent;width:6px;margin:0px 0px 0px "
        "0px;border:none;border-radius:0px;}\t\t\t\t\t\tQScrollBar::handle:vertical{border:none;border-radius:3px;"
        "background:#A5F2F2F2;max-width:6px;}\t\t\t\t\t\tQScrollBar::handle:vertical:hover{background:#D9D9D9;}"));
    m_scrollArea->setWidget(canvas);

    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(20, 20, 20, 10);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_scrollArea, 1);
    setContentLayout(layout);

    m_pathEdit = insertSaveToField(tr("form_item_label_save_to"), ConfigManager::instance()->getRecordDownloadPath(),
                                   Qt::AlignLeft | Qt::AlignVCenter);

    connect(m_pathEdit, &LineEditFrame::sendIconClicked, this, &EventVideoDownloadDialog::onFilePathBtnClicked);
    // buttonToggled also fires for changes made in code, so the setChecked(false) in onItemClicked
    // comes back into that same slot.
    connect(m_tileGroup, QOverload<QAbstractButton *, bool>::of(&QButtonGroup::buttonToggled), this,
            &EventVideoDownloadDialog::onItemClicked);
    connect(m_scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &EventVideoDownloadDialog::onScrollValueChange);

    if (day == QDate::currentDate()) {
        // Today's recordings may have grown since they were cached: ask again and give the answer a moment.
        RecordPlayVideoManager::instance()->updateRecordVideo(deviceId, QDateTime(day, QTime(0, 0)));
        // The grid stays empty until the timer fires. With this as the context object, the call is
        // dropped if the dialog is destroyed first.
        QTimer::singleShot(1000, this, &EventVideoDownloadDialog::loadData);
    } else {
        loadData();
    }
}

// The cast holds because loadData alone adds buttons to the group, and it adds this type only.
QList<EventVideoDownItemWidget *> EventVideoDownloadDialog::tiles() const {
    QList<EventVideoDownItemWidget *> out;
    for (QAbstractButton *button : m_tileGroup->buttons()) out << static_cast<EventVideoDownItemWidget *>(button);
    return out;
}

void EventVideoDownloadDialog::loadData() {
    // n is both the offset of the page and the cell of its first tile. With 20 tiles present, i =
    // 7 gives cell 27: row 27 / 5 = 5, column 27 % 5 = 2. An empty page adds nothing.
    const int n = m_tileGroup->buttons().size();
    const QList<EventInfo> events =
        RecordPlayVideoManager::instance()->getEventInfoList(m_deviceId, m_day, n, kPageSize, -1);
    QWidget *canvas = m_scrollArea->widget();
    for (int i = 0; i < events.size(); ++i) {
        auto *tile = new EventVideoDownItemWidget(events.at(i), canvas);
        m_tileGroup->addButton(tile, -1);
        m_grid->addWidget(tile, (n + i) / kColumns, (n + i) % kColumns);
    }
}

// Events come in picking order, not grid order, as copies that do not depend on the tiles.
QList<EventInfo> EventVideoDownloadDialog::getSelectedEventList() const {
    QList<EventInfo> out;
    for (EventVideoDownItemWidget *tile : m_picked) out << tile->eventInfo();
    return out;
}

QString EventVideoDownloadDialog::getFilePath() const { return m_pathEdit->getText().trimmed(); }

void EventVideoDownloadDialog::onFilePathBtnClicked() {
    const QString folder = chooseFolderInto(m_pathEdit);
    if (!folder.isEmpty()) ConfigManager::instance()->setRecordDownloadPath(folder);
}

void EventVideoDownloadDialog::onItemClicked(QAbstractButton *button, bool checked) {
    auto *tile = static_cast<EventVideoDownItemWidget *>(button);
    if (checked) {
        if (m_picked.contains(tile)) return;
        if (m_picked.size() >= kMostTiles) {
            // Unchecking emits again; that tile is in no list, so nothing is renumbered.
            tile->setChecked(false);
            TipToastTool::showTip(tr("text_tip_event_down_excess").arg(kMostTiles), tile);
            return;
        }
        m_picked.append(tile);
        tile->setOrder(m_picked.size());
        return;
    }
    if (!m_picked.removeOne(tile)) return;
    tile->setOrder(0);
    // Closes the gap the removed tile left: with A, B, C as 1, 2, 3, unchecking B clears its badge
    // and makes C number 2.
    for (int i = 0; i < m_picked.size(); ++i) m_picked.at(i)->setOrder(i + 1);
}

// Appended rows raise the maximum, so the bar is no longer at its bottom and the page after that
// waits for further scrolling.
void EventVideoDownloadDialog::onScrollValueChange(int value) {
    if (value == m_scrollArea->verticalScrollBar()->maximum()) loadData();
}
