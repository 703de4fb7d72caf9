/*
 * Shows one cruise as a card and reports what the user does with it. setCruiseInfo keeps a copy of
 * the cruise and fills the switch, the path and the linger time from it. That copy later supplies
 * the cruise id when the switch or the edit button emits its signal. The card sends nothing to the
 * device itself; whoever receives the signals does.
 */
#include "Widget/PresetPoint/CruiseCardWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Utils/JsonUtils.h"
#include "Utils/ResUtils.h"
#include "Widget/IconButton.h"
#include "Widget/SlidingButton.h"

namespace {
// Puts a caption before a value label that the caller has made and keeps, so its text can be
// changed later. The stretch at the end holds both at the left.
QHBoxLayout *textRow(QWidget *parent, const QString &title, QLabel *value) {
    auto *row = new QHBoxLayout;
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(2);
    QFont font;
    font.setPixelSize(12);
    font.setWeight(50);
    auto *titleLabel = new QLabel(title, parent);
    titleLabel->setFont(font);
    value->setFont(font);
    // Preset names come from the device: never read them as markup.
    value->setTextFormat(Qt::PlainText);
    row->addWidget(titleLabel);
    row->addWidget(value);
    row->addStretch();
    return row;
}
}  // namespace

CruiseCardWidget::CruiseCardWidget(QWidget *parent) : QFrame(parent) {
    setFixedHeight(112);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 16, 6, 16);
    layout->setSpacing(12);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(6, 0, 6, 0);
    top->setSpacing(6);
    m_titleLabel = new QLabel(tr("item_text_intelligent_patrol"), this);
    QFont bold;
    bold.setPixelSize(16);
    bold.setWeight(75);
    m_titleLabel->setFont(bold);
    m_titleLabel->setStyleSheet(".QLabel{color:#000000}");
    m_editBtn = new IconButton("device_edit", this);
    m_editBtn->setObjectName("cruiseEditBtn");
    m_editBtn->setFixedSize(18, 18);
    m_editBtn->setIconSize(16, 16);
    // Stays hidden until the caller shows it through editButton(); nothing in this class does.
    m_editBtn->hide();
    m_openBtn = new SlidingButton(this);
    m_openBtn->setObjectName("cruiseOpenSwitch");
    m_openBtn->setFixedSize(36, 16);
    top->addWidget(m_titleLabel);
    top->addStretch();
    top->addWidget(m_editBtn);
    top->addWidget(m_openBtn);
    layout->addLayout(top);

    m_pathLabel = new QLabel(this);
    m_pathLabel->setObjectName("cruisePathLabel");
    m_lingerLabel = new QLabel(this);
    m_lingerLabel->setObjectName("cruiseLingerLabel");
    layout->addLayout(textRow(this, tr("form_item_title_patrol_path"), m_pathLabel));
    layout->addLayout(textRow(this, tr("form_item_title_linger_time"), m_lingerLabel));

    // The leading dots match the exact class, so child widgets of other classes keep their look.
    // The title keeps its black because a widget's own style sheet wins over an inherited one.
    // HexArgb keeps the alpha of the border colour, which HexRgb would drop.
    setStyleSheet(QString(".CruiseCardWidget{background:#F2F2F2;border:1px solid %1; border-radius:8px}"
                          ".QLabel{color:%2}")
                      .arg(ResUtils::getColor(3, 0.2).name(QColor::HexArgb), ResUtils::getColor(4).name(QColor::HexRgb)));

    connect(m_openBtn, &SlidingButton::toggled, this, &CruiseCardWidget::onOpenBtnToggled);
    connect(m_editBtn, &QAbstractButton::clicked, this, &CruiseCardWidget::onEditBtnClicked);
}

// Actions of other types are skipped. Two linger actions with DWell 5 and 10 give 15; one without
// a DWell adds 0 but still counts as found.
int CruiseCardWidget::lingerSeconds(const win::CruiseNode &cruise, bool *found) {
    int seconds = 0;
    bool any = false;
    for (const win::PolicyOutputNode &action : cruise.outputList) {
        if (action.aiIotType != kLingerActionType) continue;
        any = true;
        seconds += JsonUtils::jsonToDataMap(QString::fromStdString(action.output)).value("DWell").toInt();
    }
    if (found) *found = any;
    return seconds;
}

// The limit of two names is repeated in setCruiseInfo, which offers the full path as a tool tip
// exactly when the middle is left out here. Change both together.
QString CruiseCardWidget::pathText(const QStringList &names) {
    if (names.isEmpty()) return tr("form_item_value_not_have");
    if (names.size() <= 2) return names.join("->");
    return names.first() + QString::fromUtf8("->…->") + names.last();
}

void CruiseCardWidget::setCruiseInfo(const win::CruiseNode &cruise, const QStringList &names) {
    m_cruise = cruise;
    m_openBtn->setChecked(cruise.openFlag != 0);
    bool found = false;
    const int seconds = lingerSeconds(cruise, &found);
    // The flag tells a linger of zero, shown as "0S", from a cruise that has no linger action at
    // all.
    m_lingerLabel->setText(found ? QString("%1S").arg(seconds) : tr("form_item_value_not_have"));
    m_pathLabel->setText(pathText(names));
    // A tool tip is read as rich text: the names go escaped inside markup, so they show as they stand.
    m_pathLabel->setToolTip(names.size() > 2 ? QString("<p>%1</p>").arg(names.join("->").toHtmlEscaped()) : QString());
}

// The kept copy changes at once, without waiting for an answer, so cruiseInfo() already has the
// new flag when the signal goes out. To show the earlier state again, the caller passes it to
// setCruiseInfo.
void CruiseCardWidget::onOpenBtnToggled(bool checked) {
    m_cruise.openFlag = checked ? 1 : 0;
    emit sendOpenBtnClicked(m_cruise.cruiseId, checked);
}

void CruiseCardWidget::onEditBtnClicked() { emit sendEditBtnClicked(m_cruise.cruiseId); }
