/*
 * Lets the user choose whether to skip regular recording and how fast two kinds of recording play.
 * The sliders hold the speeds as exponents of two, so getters raise 2 to the position and setters
 * go back through sliderPosition(). The value labels keep no state: they are rewritten whenever a
 * slider reports a new position. Nothing is applied here; a caller sets the values before showing
 * the dialog and reads them afterwards.
 */
#include "Dialog/PlaybackStrategyDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Positions 0, 1 and 2 read X1, X2 and X4; the 'g' format leaves out trailing zeros.
QString speedText(int position) { return QStringLiteral("X") + QString::number(std::pow(2.0, position), 'g', 6); }

QLabel *captionLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setFixedHeight(28);
    return label;
}

QHBoxLayout *sliderRow(QSlider *slider, QLabel *value) {
    auto *row = new QHBoxLayout;
    row->addSpacing(20);
    row->addWidget(slider);
    row->addStretch();
    // The stretch before it keeps the value at the right end of the row, whatever the width of its
    // text.
    row->addWidget(value);
    return row;
}

}  // namespace

PlaybackStrategyDialog::PlaybackStrategyDialog(QWidget *parent) : BaseDialog(parent) {
    setTitle(tr("wrap_title_play_policy_settings"));
    setFixedSize(340, 454);

    m_skipBox = new QCheckBox(m_contentWidget);
    m_skipBox->setObjectName(QStringLiteral("skipBox"));
    m_skipBox->setFixedSize(18, 18);
    m_generalSlider = makeSlider(QStringLiteral("generalSlider"));
    m_generalValueLabel = makeValueLabel(QStringLiteral("generalValueLabel"));
    m_eventSlider = makeSlider(QStringLiteral("eventSlider"));
    m_eventValueLabel = makeValueLabel(QStringLiteral("eventValueLabel"));

    auto *skipRow = new QHBoxLayout;
    skipRow->setAlignment(Qt::AlignCenter);
    skipRow->addWidget(new QLabel(tr("form_item_label_skip_regular_recording"), m_contentWidget), 0,
                       Qt::AlignLeft | Qt::AlignVCenter);
    skipRow->addStretch();
    skipRow->addWidget(m_skipBox, 0, Qt::AlignVCenter);

    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(40, 50, 44, 80);
    layout->setSpacing(0);
    layout->addLayout(skipRow);
    layout->addSpacing(25);
    layout->addWidget(captionLabel(tr("form_item_label_normal_playback_double_speed"), m_contentWidget));
    layout->addSpacing(23);
    layout->addLayout(sliderRow(m_generalSlider, m_generalValueLabel));
    layout->addSpacing(35);
    layout->addWidget(captionLabel(tr("form_item_label_event_playback_double_speed"), m_contentWidget));
    layout->addSpacing(23);
    layout->addLayout(sliderRow(m_eventSlider, m_eventValueLabel));
    setContentLayout(layout);

    // clicked comes from the user only, so setSkipChecked() does not run this slot; valueChanged
    // comes from setValue() too, which is how the labels follow the speed setters.
    connect(m_skipBox, &QCheckBox::clicked, this, &PlaybackStrategyDialog::onSkipBtnClicked);
    connect(m_generalSlider, &QSlider::valueChanged, this, &PlaybackStrategyDialog::onGeneralSliderValueChange);
    connect(m_eventSlider, &QSlider::valueChanged, this, &PlaybackStrategyDialog::onEventSliderValueChange);
}

QSlider *PlaybackStrategyDialog::makeSlider(const QString &name) {
    auto *slider = new QSlider(Qt::Horizontal, m_contentWidget);
    slider->setObjectName(name);
    slider->setFixedWidth(120);
    // These bounds, the cut-offs in sliderPosition() and the speeds 1, 2 and 4 belong together; a
    // further step must change both places.
    slider->setRange(0, 2);
    slider->setPageStep(1);
    return slider;
}

QLabel *PlaybackStrategyDialog::makeValueLabel(const QString &name) {
    // The text for position 0 has to be set here: a new slider already stands at 0, and setting 0
    // again emits no valueChanged.
    auto *label = new QLabel(speedText(0), m_contentWidget);
    label->setObjectName(name);
    return label;
}

int PlaybackStrategyDialog::sliderPosition(double speed) {
    // log2 of 0, a negative or NaN is no number an int can take; the slider's ends cover everything outside.
    if (!(speed >= 1.0)) return 0;
    if (speed >= 4.0) return 2;
    // The cast drops the fraction: 3.0 gives 1.58, so position 1, and the getter then returns 2,
    // not 3. The checks above keep the result within 0 and 1 here.
    return static_cast<int>(std::log(speed) / std::log(2.0));
}

double PlaybackStrategyDialog::getGeneralSpeed() const { return std::pow(2.0, m_generalSlider->value()); }

double PlaybackStrategyDialog::getEventSpeed() const { return std::pow(2.0, m_eventSlider->value()); }

void PlaybackStrategyDialog::setGeneralSpeed(double speed) { m_generalSlider->setValue(sliderPosition(speed)); }

void PlaybackStrategyDialog::setEventSpeed(double speed) { m_eventSlider->setValue(sliderPosition(speed)); }

bool PlaybackStrategyDialog::isSkipChecked() const { return m_skipBox->isChecked(); }

void PlaybackStrategyDialog::setSkipChecked(bool checked) { m_skipBox->setChecked(checked); }

void PlaybackStrategyDialog::onSkipBtnClicked() {}

void PlaybackStrategyDialog::onGeneralSliderValueChange(int value) { m_generalValueLabel->setText(speedText(value)); }

void PlaybackStrategyDialog::onEventSliderValueChange(int value) { m_eventValueLabel->setText(speedText(value)); }
