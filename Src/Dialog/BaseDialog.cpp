/*
 * Builds the common frame of the dialogs: a title bar, a content area and a bottom bar with cancel
 * and confirm buttons, in a window without a system frame. Lacking that frame, the dialog moves
 * itself while the left button is held, and it centres itself when shown. Size and position come
 * from the screen area that referenceArea picks. Derived dialogs fill the middle through
 * setContentLayout or setContentWidget and change what the buttons do by overriding their slots.
 */
#include "Dialog/BaseDialog.h"

#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "Utils/FileDialogs.h"
#include "Utils/ResUtils.h"
#include "Widget/BasicPushButton.h"
#include "Widget/IconButton.h"
#include "Widget/LineEditFrame.h"

namespace {

// The leading dot matches QFrame itself but not its subclasses, so a QLabel inside a bar does not
// take the bar's background.
QString barSheet() { return QStringLiteral(".QFrame{background:%1}").arg(ResUtils::getColor(15).name()); }

}  // namespace

BaseDialog::BaseDialog(QWidget *parent) : BaseDialog(QString(), parent) {}

BaseDialog::BaseDialog(const QString &title, QWidget *parent) : QDialog(parent) {
    setWindowTitle(tr("app_name_vistel_pro"));

    auto *titleBar = new QFrame(this);
    titleBar->setFixedHeight(60);
    titleBar->setStyleSheet(barSheet());
    auto *titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setContentsMargins(20, 0, 12, 0);
    titleLayout->setSpacing(0);
    m_titleLabel = new QLabel(titleBar);
    QFont titleFont = m_titleLabel->font();
    titleFont.setWeight(75);
    titleFont.setPixelSize(20);
    m_titleLabel->setFont(titleFont);
    m_closeBtn = new IconButton(titleBar);
    m_closeBtn->setObjectName(QStringLiteral("closeBtn"));
    m_closeBtn->setFixedSize(22, 22);
    m_closeBtn->setIconSize(14, 14);
    m_closeBtn->setIconNames(QStringLiteral("title_close"), QString());
    m_closeBtn->setToolTip(tr("btn_text_closure_closure"));
    m_closeBtn->setAutoDefault(false);
    titleLayout->addWidget(m_titleLabel);
    titleLayout->addStretch();
    titleLayout->addWidget(m_closeBtn);

    m_contentWidget = new QWidget(this);

    m_bottomFrame = new QFrame(this);
    m_bottomFrame->setFixedHeight(76);
    m_bottomFrame->setStyleSheet(barSheet());
    auto *bottomLayout = new QHBoxLayout(m_bottomFrame);
    bottomLayout->setContentsMargins(20, 0, 12, 0);
    bottomLayout->setSpacing(20);
    m_cancelBtn = new BasicPushButton(m_bottomFrame);
    m_cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    m_cancelBtn->setAutoSize(false);
    m_cancelBtn->setFixedSize(90, 42);
    m_cancelBtn->setText(tr("btn_text_closure_closure"), 4, 4);
    m_cancelBtn->setBackgroundColor(22);
    // A filled button takes white text; this one keeps its grey on the white fill.
    m_cancelBtn->setTextColor(4, 4);
    m_cancelBtn->setBorder(17, 1);
    m_cancelBtn->setAutoDefault(false);
    m_okBtn = new BasicPushButton(m_bottomFrame);
    m_okBtn->setObjectName(QStringLiteral("okBtn"));
    m_okBtn->setAutoSize(false);
    m_okBtn->setFixedSize(90, 42);
    m_okBtn->setText(tr("btn_text_confirm"));
    m_okBtn->setBackgroundColor(3);
    // Enter confirms. The other two buttons have auto-default off, so it does so even while the
    // cancel button has the focus.
    m_okBtn->setDefault(true);
    bottomLayout->addStretch();
    bottomLayout->addWidget(m_cancelBtn);
    bottomLayout->addWidget(m_okBtn);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    // The content takes the height the fixed bars leave: 280 - 60 - 76 = 144 px at the default
    // height.
    layout->addWidget(m_contentWidget, 1);
    layout->addWidget(m_bottomFrame);

    // Through the virtual table, so a derived dialog's own slot is the one the button calls.
    connect(m_closeBtn, &QPushButton::clicked, this, [this] { onCloseBtnClicked(); });
    connect(m_cancelBtn, &QPushButton::clicked, this, [this] { onCancelBtnClicked(); });
    connect(m_okBtn, &QPushButton::clicked, this, [this] { onOkBtnClicked(); });

    const QRect avail = referenceArea();
    if (!avail.isNull()) resize(qMin(590, int(avail.width() * 0.9)), qMin(280, int(avail.height() * 0.9)));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    m_titleLabel->setText(title);
    m_okBtn->setFocus(Qt::OtherFocusReason);
    m_closeBtn->setFocusPolicy(Qt::NoFocus);
}

// Takes the screen under the parent's centre, or under the cursor when there is no parent, and the
// primary screen if the point lies on none. The result is null only without a screen, so callers
// test for that before using it.
QRect BaseDialog::referenceArea() const {
    QWidget *parent = parentWidget();
    QPoint p = parent ? parent->mapToGlobal(QPoint(parent->width() / 2, parent->height() / 2)) : QCursor::pos();
    p = QPoint(qMax(0, p.x()), qMax(0, p.y()));
    QScreen *screen = QGuiApplication::screenAt(p);
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void BaseDialog::setTitle(const QString &title) { m_titleLabel->setText(title); }

// Caps each side on its own at 90 percent of the available area, so the proportions may change: on
// 1920 x 1040, a request for 2000 x 600 becomes 1728 x 600.
void BaseDialog::setDialogSize(int width, int height) {
    const QRect avail = referenceArea();
    if (avail.isNull()) return;
    const int maxW = int(avail.width() * 0.9);
    const int maxH = int(avail.height() * 0.9);
    resize(width > maxW ? maxW : width, height > maxH ? maxH : height);
}

// For a content area that has no layout yet: QWidget keeps an existing layout and does not accept
// a second one.
void BaseDialog::setContentLayout(QLayout *layout) { m_contentWidget->setLayout(layout); }

void BaseDialog::setContentWidget(QWidget *widget) {
    auto *layout = new QHBoxLayout;
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(widget);
    // The old layout must go before the new one can be set. Deleting it leaves the widgets it
    // arranged alive as children of the content area.
    delete m_contentWidget->layout();
    m_contentWidget->setLayout(layout);
}

void BaseDialog::setCancelBtnText(const QString &text) { m_cancelBtn->setText(text, 4, 4); }

void BaseDialog::setOkBtnText(const QString &text) { m_okBtn->setText(text); }

// Sends a close event, which a derived dialog can refuse; by default QDialog turns it into a
// reject while the dialog is visible.
void BaseDialog::onCloseBtnClicked() { close(); }

void BaseDialog::onCancelBtnClicked() { reject(); }

void BaseDialog::onOkBtnClicked() { accept(); }

void BaseDialog::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_lastDragPoint = event->globalPos();
    }
    QWidget::mousePressEvent(event);
}

void BaseDialog::mouseMoveEvent(QMouseEvent *event) {
    QWidget::mouseMoveEvent(event);
    if (!m_dragging) return;
    // Works with global positions, since positions relative to the window would shift as the
    // window moves. A cursor going from (500, 300) to (510, 295) moves the dialog by 10 and -5.
    move(geometry().topLeft() + (event->globalPos() - m_lastDragPoint));
    m_lastDragPoint = event->globalPos();
}

void BaseDialog::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

// Centring waits until the dialog is shown because its size may change after construction; it also
// overrides a position set beforehand. A 590 x 280 dialog on a 1920 x 1040 area at the origin
// lands at (665, 380).
void BaseDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    const QRect avail = referenceArea();
    if (avail.isNull()) return;
    move(avail.x() + (avail.width() - width()) / 2, avail.y() + (avail.height() - height()) / 2);
}

void BaseDialog::resizeEvent(QResizeEvent *event) { QDialog::resizeEvent(event); }

// Adds a label and a read-only path field at the left end of the bottom bar, before the stretch
// and the buttons. The bar owns the field. No signal is connected here, so the caller has to link
// the field to chooseFolderInto.
LineEditFrame *BaseDialog::insertSaveToField(const QString &label, const QString &folder, Qt::Alignment alignment) {
    auto *field = new LineEditFrame(m_bottomFrame);
    field->setObjectName(QStringLiteral("pathEdit"));
    field->setFixedSize(260, 36);
    field->getLineEdit()->setReadOnly(true);
    field->setTailIcon(QStringLiteral("file_open"));
    field->setIconSize(24, 19);
    field->setText(folder);
    auto *row = new QHBoxLayout;
    row->setSpacing(2);
    row->setAlignment(alignment);
    row->addWidget(new QLabel(label, m_bottomFrame));
    row->addWidget(field);
    if (alignment & Qt::AlignLeft) row->addStretch();
    if (auto *bar = qobject_cast<QBoxLayout *>(m_bottomFrame->layout())) bar->insertLayout(0, row);
    return field;
}

// Starts from the folder in the field. Cancelling returns an empty string and leaves the field as
// it was, so callers can tell the two outcomes apart.
QString BaseDialog::chooseFolderInto(LineEditFrame *field) {
    const QString folder =
        FileDialogs::getExistingDirectory(this, QString(), field->getText(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty()) field->setText(folder);
    return folder;
}
