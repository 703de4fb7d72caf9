/*
 * Offers a fixed set of waiting times in a combo box and closes through the base class's OK and
 * Cancel handlers. Each item carries its seconds twice, as text for setWatchTime to search and as
 * data for getWatchTime to return.
 */
#include "Widget/PresetPoint/PresetWatchTimePopup.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>

#include "Widget/PresetPoint/PopupSheet.h"

PresetWatchTimePopup::PresetWatchTimePopup(int presetId, QWidget *parent) : BasePopup(parent), m_presetId(presetId) {
    QVBoxLayout *layout = presetpopup::installSheet(m_mainFrame, m_contentWidget, QMargins(12, 12, 12, 0), 10);
    layout->setAlignment(Qt::AlignCenter);
    setBottomBarVisible(true);
    m_bottomFrame->setStyleSheet(".QFrame{background:#FFFFFF}");
    QWidget *sheet = layout->parentWidget();

    auto *title = new QLabel(tr("item_text_set_guard_time"), sheet);
    QFont bold = title->font();
    bold.setPixelSize(16);
    bold.setWeight(75);
    title->setFont(bold);
    layout->addWidget(title);

    m_timeBox = new QComboBox(sheet);
    m_timeBox->setObjectName("watchTimeBox");
    m_timeBox->setFixedHeight(36);
    m_timeBox->setView(new QListView(m_timeBox));
    // Gives "10s" to "60s" in steps of 10. The first item added becomes the current one, so the
    // choice is 10 unless setWatchTime changes it.
    for (int seconds = 10; seconds <= 60; seconds += 10) m_timeBox->addItem(QString("%1s").arg(seconds), seconds);
    layout->addWidget(m_timeBox);
    layout->addWidget(presetpopup::buttonRow(sheet, &m_cancelBtn, &m_okBtn));
    layout->addSpacing(40);

    connect(m_cancelBtn, &QAbstractButton::clicked, this, &BasePopup::onCancelBtnClicked);
    connect(m_okBtn, &QAbstractButton::clicked, this, &BasePopup::onOkBtnClicked);
}

void PresetWatchTimePopup::setWatchTime(int seconds) {
    // The text must be built exactly as in the constructor. 30 finds "30s"; 45 finds nothing and
    // gives -1.
    const int index = m_timeBox->findText(QString("%1s").arg(seconds));
    if (index >= 0) m_timeBox->setCurrentIndex(index);
}

int PresetWatchTimePopup::getWatchTime() const { return m_timeBox->currentData().toInt(); }
