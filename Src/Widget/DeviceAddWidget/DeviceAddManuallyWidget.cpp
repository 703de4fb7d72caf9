/*
 * Adds devices by typed text or from a workbook's first column, and saves a copy of the template
 * workbook. The file dialog and a drop both lead to openExcelFile, which passes the codes it read
 * to addDeviceList and so to SdkManager. Results of licence adds come back later through
 * onDeviceLicenseAddResult, which reports them and moves the new device into the chosen group. The
 * group box also governs the Add button, which is enabled while the group choice is valid.
 */
#include "Widget/DeviceAddWidget/DeviceAddManuallyWidget.h"

#include <QComboBox>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include "Dialog/TipToastTool.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/SdkManager.h"
#include "Utils/FileDialogs.h"
#include "Utils/FileUtils.h"
#include "Utils/LogUtils.h"
#include "Utils/ResUtils.h"
#include "Widget/BasicPushButton.h"
#include "Widget/DeviceAddWidget/DeviceAddGroupChooser.h"
#include "Widget/LineEditFrame.h"
#include "orv_sheet.h"

namespace {
// The leading colon makes this a path into the Qt resources built into the program, not a file on
// disk.
const char kTemplateResource[] = ":/File/File/license_list_template.xlsx";

QString desktopFolder() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

// The local path of the first URL a drag or drop carries; empty when it carries none.
QString firstLocalPath(const QMimeData *data) {
    // Further URLs are ignored, so dropping several files imports just the first. A URL that is
    // not a local file also gives an empty path.
    if (data == nullptr || !data->hasUrls() || data->urls().isEmpty()) return QString();
    return data->urls().first().toLocalFile();
}
}  // namespace

DeviceAddManuallyWidget::DeviceAddManuallyWidget(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);
    layout->setAlignment(Qt::AlignCenter);

    auto *entryRow = new QWidget(this);
    entryRow->setFixedSize(680, 36);
    auto *entryLayout = new QHBoxLayout(entryRow);
    entryLayout->setContentsMargins(0, 0, 0, 0);
    entryLayout->setSpacing(0);
    entryLayout->setAlignment(Qt::AlignCenter);
    m_licenseEdit = new LineEditFrame(entryRow);
    m_licenseEdit->setFixedSize(252, 36);
    m_licenseEdit->setClearBtnVisible(true);
    m_licenseEdit->getLineEdit()->setPlaceholderText(tr("placeholder_enter_license"));
    entryLayout->addWidget(m_licenseEdit);
    entryLayout->addStretch();
    entryLayout->addWidget(new QLabel(tr("form_item_label_select_group"), entryRow));
    entryLayout->addSpacing(3);
    m_groupBox = new QComboBox(entryRow);
    m_groupBox->setFixedSize(300, 36);
    entryLayout->addWidget(m_groupBox);
    layout->addWidget(entryRow, 0, Qt::AlignCenter);

    // The label doubles as the frame of the import area and as the parent of its two buttons.
    m_importBox = new QLabel(tr("text_license_imported"), this);
    m_importBox->setFixedSize(680, 260);
    m_importBox->setAlignment(Qt::AlignCenter);
    m_importBox->setWordWrap(true);
    m_importBox->setStyleSheet(
        QString("QLabel{color:#999999;border:1px solid %1;border-radius:6px}").arg(ResUtils::getColor(13).name()));
    layout->addWidget(m_importBox, 0, Qt::AlignCenter);
    layout->addSpacing(40);

    m_addBtn = new BasicPushButton(this);
    m_addBtn->setFixedSize(160, 50);
    m_addBtn->setAutoSize(false);  // the page's fixed size; a long text is elided with a tooltip
    m_addBtn->setBackgroundColor(3);
    m_addBtn->setTextColor(QColor("#FFFFFF"));
    m_addBtn->setText(tr("wrap_title_add_device"));
    layout->addWidget(m_addBtn, 0, Qt::AlignCenter);

    // The two import buttons sit inside the fixed-size import box, 20 px above its bottom and 20 px apart.
    m_moduleBtn = new BasicPushButton(m_importBox);
    m_moduleBtn->setFixedSize(104, 38);
    m_moduleBtn->setAutoSize(false);  // the page's fixed size; a long text is elided with a tooltip
    m_moduleBtn->setBackgroundColor(QColor("#999999"));
    m_moduleBtn->setTextColor(QColor("#FFFFFF"));
    m_moduleBtn->setText(tr("btn_text_download_template"));
    // No layout manages these buttons, so the position is worked out by hand: x is 680 - 20 - 104
    // = 556 and y is 260 - 20 - 38 = 202. The sizes must be set before this line, since it reads
    // the widths.
    m_moduleBtn->move(m_importBox->width() - 20 - m_moduleBtn->width(), m_importBox->height() - 20 - 38);
    m_fileBtn = new BasicPushButton(m_importBox);
    m_fileBtn->setFixedSize(76, 38);
    m_fileBtn->setAutoSize(false);  // the page's fixed size; a long text is elided with a tooltip
    m_fileBtn->setBackgroundColor(QColor("#3FB4EC"));
    m_fileBtn->setTextColor(QColor("#FFFFFF"));
    m_fileBtn->setFontPixelSize(14);
    m_fileBtn->setText(tr("btn_text_select_document"));
    // Placed from the template button's left edge, x = 556 - 20 - 76 = 460, so that button has to
    // be moved first.
    m_fileBtn->move(m_moduleBtn->x() - 20 - m_fileBtn->width(), m_moduleBtn->y());

    connect(m_groupBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DeviceAddManuallyWidget::onGroupComboBoxClicked);
    // editTextChanged covers typing in the editable box and currentTextChanged also covers a
    // change of item. Both may fire for one change, which does no harm because the slot just
    // recomputes the button's state.
    connect(m_groupBox, &QComboBox::editTextChanged, this, &DeviceAddManuallyWidget::onGroupBoxTextChange);
    connect(m_groupBox, &QComboBox::currentTextChanged, this, &DeviceAddManuallyWidget::onGroupBoxTextChange);
    connect(m_addBtn, &BasicPushButton::clicked, this, &DeviceAddManuallyWidget::onAddBtnClicked);
    connect(m_fileBtn, &BasicPushButton::clicked, this, &DeviceAddManuallyWidget::onFileBtnClicked);
    connect(m_moduleBtn, &BasicPushButton::clicked, this, &DeviceAddManuallyWidget::onModuleClicked);
    connect(SdkManager::instance(), &SdkManager::sendDeviceLicenseAddResult, this,
            &DeviceAddManuallyWidget::onDeviceLicenseAddResult);
    // Comes after the connections, so the selection made while filling already runs the slots and
    // gives the Add button its first state.
    DeviceAddGroupChooser::fill(m_groupBox);
    // Without this Qt sends the widget no drag or drop events.
    setAcceptDrops(true);
}

void DeviceAddManuallyWidget::onGroupComboBoxClicked(int index) {
    DeviceAddGroupChooser::applyIndex(m_groupBox, index);
}

void DeviceAddManuallyWidget::onGroupBoxTextChange(const QString &text) {
    // With the "Add Group" item current the typed text must pass the name rule; with an existing
    // group the text does not matter.
    m_addBtn->setEnabled(DeviceAddGroupChooser::isValidChoice(m_groupBox, text));
}

void DeviceAddManuallyWidget::onAddBtnClicked() {
    const QString text = m_licenseEdit->getText();
    // Checked first, so an empty field never reaches the choice between device id and licence code
    // below.
    if (text.isEmpty()) {
        TipToastTool::showTip(tr("placeholder_enter_license"), this);
        return;
    }
    // A text that reads whole as a hexadecimal number is a device id; the rest are licence codes. A device id's
    // result comes as sendDeviceAddResult, which the local-network page handles for every add.
    if (SdkManager::hexToLongLong(text))
        SdkManager::instance()->addDevice(text, "111");
    else
        SdkManager::instance()->addDeviceByLicense(text);
}

void DeviceAddManuallyWidget::onFileBtnClicked() {
    const QString path = FileDialogs::getOpenFileName(this, QString(), desktopFolder(), "(*.xlsx *.xls)");
    // An empty path means that no file was chosen, and the page stays as it is without a toast.
    if (!path.isEmpty()) openExcelFile(path);
}

void DeviceAddManuallyWidget::onModuleClicked() {
    const QString path =
        FileDialogs::getSaveFileName(this, QString(), desktopFolder() + "/license_list_template", "(*.xlsx)");
    // Nothing was chosen to save to, so neither the success nor the failure toast fits.
    if (path.isEmpty()) return;
    if (FileUtils::copyFile(kTemplateResource, path))
        TipToastTool::showTip(tr("toast_template_download_complete"), this);
    else
        TipToastTool::showTip(tr("toast_template_download_failed"), this);
}

void DeviceAddManuallyWidget::openExcelFile(const QString &path) {
    const orv::sheet::ColumnResult result = orv::sheet::readFirstColumn(path);
    if (!result.ok()) {
        qWarning() << "open excel failed" << path << orv::sheet::errorKindName(result.error) << result.detail;
        // Ole2 is the container of the old .xls format, which the file dialog and the drag check
        // both let through, so it gets a message of its own. The choice rests on the reader's
        // error and not on the file's extension.
        if (result.error == orv::sheet::ErrorKind::Ole2)
            TipToastTool::showTip(tr("toast_xls_not_supported").arg(path), this);
        else
            TipToastTool::showTip(tr("toast_parsing_failed").arg(path), this);
        return;
    }
    // Reached only after a full successful read, so a workbook that fails partway adds no devices.
    addDeviceList(result.texts);
}

// Sends the codes one after another without waiting for an answer. Each result is handled on its
// own in onDeviceLicenseAddResult, so one refused code does not stop the rest. Repeated codes are
// not filtered out.
void DeviceAddManuallyWidget::addDeviceList(const QStringList &codes) {
    for (const QString &code : codes) {
        if (code.isEmpty()) continue;
        // A licence code binds an ownerless device to whoever holds it: never in the log in full.
        qInfo() << "license添加" << LogUtils::maskLicense(code);
        SdkManager::instance()->addDeviceByLicense(code);
    }
}

void DeviceAddManuallyWidget::onDeviceLicenseAddResult(int code, QString deviceId, QString msg) {
    if (code == 0) {
        TipToastTool::showTip(tr("toast_added_successfully").arg(deviceId), this);
        // The group box is read when the result arrives, not when the add was sent, so the choice
        // must stay in place until then. During an import this runs once for each success; with a
        // typed name, later devices join the group that the first one made.
        DeviceManager::instance()->switchGroup(deviceId, DeviceAddGroupChooser::takeChosenGroup(m_groupBox, this));
    } else if (code == -1 || code == -2) {
        // For these two codes the message that came with the result is shown as it is; other
        // failures get the page's own text with the device id.
        TipToastTool::showTip(msg, this);
    } else {
        TipToastTool::showTip(tr("toast_added_failed").arg(deviceId), this);
    }
}

void DeviceAddManuallyWidget::dragEnterEvent(QDragEnterEvent *event) {
    // No path gives an empty string, which matches neither ending, so such a drag is refused.
    const QString path = firstLocalPath(event->mimeData());
    // Case-sensitive, as the page has always compared it; .xls is let in so the page can say it is not read.
    if (path.endsWith(".xlsx") || path.endsWith(".xls"))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DeviceAddManuallyWidget::dropEvent(QDropEvent *event) {
    const QString path = firstLocalPath(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    // The extension is not tested again, because Qt delivers a drop only where the drag was
    // accepted. A file that cannot be read ends in the toast of openExcelFile.
    openExcelFile(path);
}
