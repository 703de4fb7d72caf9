/*
 * Shows the chosen code on a button and offers a searchable list in a popup. The full entry list
 * is read once at construction; searching narrows a second list, from which the visible rows are
 * rebuilt. A press resets the search and opens the popup, and a clicked row passes its code to
 * setAreaCode and closes it. The arrow follows the popup's own show and hide events, so it is
 * right however the popup closes.
 */
#include "Widget/AreaCodeButton.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "Dialog/BasePopup.h"
#include "Utils/FileUtils.h"
#include "Widget/BaseListWidget.h"
#include "Widget/LineEditFrame.h"

AreaCodeButton::AreaCodeButton(QWidget *parent) : IconButton(parent) {
    setIconNames(QStringLiteral("btn_arrow_up"), QString());
    setPadding(2);
    setIconSpacing(6);
    setTextColor(QColor("#333333"));
    setIconSize(12, 12);

    m_allEntries = FileUtils::getAreaCodeList();
    m_shownEntries = m_allEntries;

    m_popup = new BasePopup(this);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(10);
    m_searchEdit = new LineEditFrame(content);
    m_searchEdit->setBorderStyle(2);
    m_searchEdit->getLineEdit()->setAlignment(Qt::AlignCenter);
    m_searchEdit->getLineEdit()->setPlaceholderText(QString());
    m_listWidget = new BaseListWidget(content);
    m_listWidget->setMenuListStyle();
    m_listWidget->setFixedSize(200, 480);
    column->addWidget(m_searchEdit);
    column->addWidget(m_listWidget);
    m_popup->setContentWidget(content);
    m_popup->installEventFilter(this);

    connect(m_listWidget, &BaseListWidget::itemClicked, this, &AreaCodeButton::onSelectItem);
    connect(m_searchEdit, &LineEditFrame::sendTextChanged, this, &AreaCodeButton::onSearchTextChanged);
    // Must come after the list widget and both entry lists are set, since it fills the one from
    // the other.
    updateDisplayAreaView();
}

// The code is kept bare and the sign added only for display, so "+86" and "86" give the same
// result.
void AreaCodeButton::setAreaCode(const QString &code) {
    m_code = QString(code).remove(QLatin1Char('+'));
    setText(QLatin1Char('+') + m_code);
}

QVariant AreaCodeButton::getCurrentData() const { return m_code; }

// Only a press opens the popup; a release just updates the base state. The search is emptied
// before opening, so that an earlier filter doesn't limit the list.
void AreaCodeButton::setPressState(bool pressed) {
    IconButton::setPressState(pressed);
    if (!pressed) return;
    m_searchEdit->setText(QString());
    m_searchEdit->getLineEdit()->setFocus();
    m_popup->execBelow(this);
}

// Only watches: every event is passed on to the base class.
bool AreaCodeButton::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_popup) {
        if (event->type() == QEvent::Show) setIconNames(QStringLiteral("btn_arrow_down"), QString());
        else if (event->type() == QEvent::Hide) setIconNames(QStringLiteral("btn_arrow_up"), QString());
    }
    return IconButton::eventFilter(watched, event);
}

void AreaCodeButton::updateDisplayAreaView() {
    m_listWidget->clear();
    // Back to the base width first, or a list widened for a long entry would stay wide after a
    // search removed that entry.
    m_listWidget->setFixedSize(200, 480);
    const QFontMetrics fm(m_listWidget->font());
    int widest = 0;
    for (const QString &entry : qAsConst(m_shownEntries)) {
        // An entry must hold exactly one plus sign: "Name +86" splits into the name and "86", and
        // the second part becomes the row's data. Any other entry is left out of the list.
        const QStringList parts = entry.split(QLatin1Char('+'));
        if (parts.size() != 2) continue;
        auto *item = new QListWidgetItem(entry);
        item->setData(Qt::UserRole, parts.at(1));
        m_listWidget->addItem(item);
        // The extra 60 px leaves room around the text beyond its measured width.
        widest = qMax(widest, fm.boundingRect(entry).width() + 60);
    }
    if (m_listWidget->width() < widest) m_listWidget->setFixedWidth(widest);
}

// Filters from the full list each time, so deleting a character brings rows back. The match is
// case-sensitive and covers name and code alike: "86" keeps both "+86" and "+886".
void AreaCodeButton::onSearchTextChanged(const QString &text) {
    if (text.isEmpty()) {
        m_shownEntries = m_allEntries;
    } else {
        m_shownEntries.clear();
        for (const QString &entry : qAsConst(m_allEntries))
            if (entry.contains(text, Qt::CaseSensitive)) m_shownEntries << entry;
    }
    updateDisplayAreaView();
}

void AreaCodeButton::onSelectItem(QListWidgetItem *item) {
    if (!item) return;
    setAreaCode(item->data(Qt::UserRole).toString());
    m_popup->hide();
    // Otherwise the picked row would still be selected at the next opening.
    m_listWidget->clearSelection();
}

void AreaCodeButton::updateSize() { IconButton::updateSize(); }

// Draws the text at the left and the arrow at the right edge, or the arrow alone in the centre
// when there is no text.
void AreaCodeButton::paintText() {
    QPainter p(this);
    preparePainter(p);
    QSize s = iconSize();
    // Without a usable icon size, the icon fills the button less 2 px each way.
    if (!s.isValid() || s.isEmpty()) s = size() - QSize(2, 2);
    const int w = width(), h = height();
    if (!text().isEmpty()) {
        if (isChecked() && m_checkedTextColor.isValid())
            p.setPen(m_checkedTextColor);
        else if (m_textColor.isValid())
            p.setPen(m_textColor);
        // At width 58 with spacing 6 and a 12-px icon, the text gets 58 - 12 - 12 = 34 px.
        const QRect textBox(m_effectivePadding, 0, w - 2 * m_iconSpacing - s.width(), h);
        p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    const QRect box = text().isEmpty()
                          ? QRect((w - s.width()) / 2, (h - s.height()) / 2, s.width(), s.height())
                          : QRect(w - m_effectivePadding - s.width(), (h - s.height()) / 2, s.width(), s.height());
    const QIcon::Mode mode = (m_hovered && isEnabled()) ? QIcon::Active : QIcon::Normal;
    drawIconPixmap(p, currentPixmap(s, mode), box);
}
