/*
 * Collects a preset name in a popup sheet and lets it close with OK only when the name is usable.
 * The constructor builds one layout for two uses, and the caller picks the use by calling
 * setPresetInfo or setEditPreset before running the popup. OK passes through the length check here
 * before it reaches the base class. After acceptance the caller reads getName, which gives the
 * same trimmed text that was checked.
 */
#include "Widget/PresetPoint/PresetEditNamePopup.h"

#include <QLabel>
#include <QLineEdit>

#include "Dialog/TipToastTool.h"
#include "Widget/IconLabel.h"
#include "Widget/LineEditFrame.h"
#include "Widget/PresetPoint/PopupSheet.h"

PresetEditNamePopup::PresetEditNamePopup(QWidget *parent) : BasePopup(parent) {
    QVBoxLayout *layout = presetpopup::installSheet(m_mainFrame, m_contentWidget, QMargins(12, 6, 12, 0), 8);
    setBottomBarVisible(true);
    m_bottomFrame->setStyleSheet(".QFrame{background:#FFFFFF}");
    QWidget *sheet = layout->parentWidget();

    m_pictureLabel = new IconLabel(QString(), sheet);
    m_pictureLabel->setObjectName("presetPicture");
    m_pictureLabel->setFixedHeight(180);
    layout->addWidget(m_pictureLabel);

    m_nameEdit = new LineEditFrame(sheet);
    m_nameEdit->setObjectName("presetNameEdit");
    m_nameEdit->setFixedHeight(42);
    m_nameEdit->setBorderStyle(2);
    m_nameEdit->getLineEdit()->setPlaceholderText(tr("word_text_preset_please_enter_name_x").arg(1).arg(kMaxNameLength));
    m_nameEdit->getLineEdit()->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_nameEdit);
    layout->addSpacing(6);

    for (const QString &tip : {tr("word_text_preset_set_tips_1"), tr("word_text_preset_set_tips_2")}) {
        auto *label = new QLabel(tip, sheet);
        label->setWordWrap(true);
        label->setStyleSheet("QLabel{color:#666666;font:12px}");
        layout->addWidget(label);
    }
    layout->addWidget(presetpopup::buttonRow(sheet, &m_cancelBtn, &m_okBtn));

    connect(m_cancelBtn, &QAbstractButton::clicked, this, &BasePopup::onCancelBtnClicked);
    connect(m_okBtn, &QAbstractButton::clicked, this, &PresetEditNamePopup::onOkBtnClicked);

    m_nameEdit->getLineEdit()->setFocus();
    m_nameEdit->getLineEdit()->selectAll();
}

void PresetEditNamePopup::setPresetInfo(const QString &deviceId, const QPixmap &picture) {
    m_deviceId = deviceId;
    m_picture = picture;
    // No preset has an id yet, so -1 also wipes the id a previous setEditPreset left behind.
    m_presetId = -1;
    m_pictureLabel->setPixmap(picture, 0, 0);
    m_pictureLabel->show();
}

void PresetEditNamePopup::setEditPreset(const QString &deviceId, int presetId, const QString &name) {
    m_deviceId = deviceId;
    m_presetId = presetId;
    m_nameEdit->setText(name);
    // The old name is selected so that typing replaces it at once.
    m_nameEdit->getLineEdit()->selectAll();
    m_pictureLabel->hide();
}

QString PresetEditNamePopup::getName() const { return m_nameEdit->getText().trimmed(); }

void PresetEditNamePopup::onOkBtnClicked() {
    // The length is taken after trimming: " Door " counts as 4 and passes, "Entrance" counts as 8
    // and is refused.
    const QString name = getName();
    if (name.isEmpty()) {
        // The base handler is not called on this path or the too-long one, so the popup stays open
        // with the text kept for correction.
        TipToastTool::showTip(QCoreApplication::translate("tips_text", "tips_text_name_not_empty"), this);
    } else if (name.size() <= kMaxNameLength) {
        BasePopup::onOkBtnClicked();
    } else {
        TipToastTool::showTip(QCoreApplication::translate("tips_text", "tips_text_name_only_maxinum_x").arg(kMaxNameLength),
                              this);
    }
}
