// Adding a preset: its name asked over the panel, the pane's picture uploaded as the preset's picture, then the
// preset added on the device, all in one request of the library.
#include <QFile>
#include <QPixmap>
#include <QTemporaryFile>

#include "Manager/ConfigManager.h"
#include "Utils/GuiThread.h"
#include "Widget/PresetPoint/PresetEditNamePopup.h"
#include "Widget/PresetPoint/PresetPointWidget.h"
#include "Window/ReviewWindow/PtzOperationWidget.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"

void PtzOperationWidget::onAddPresetBtnClicked() {
    ORV_ASSERT_GUI_THREAD();
    if (m_playCard && m_presetPanel) addPresetPoint();
}

void PtzOperationWidget::addPresetPoint() {
    ORV_ASSERT_GUI_THREAD();
    if (!m_playCard) return;
    const QPointer<PtzOperationWidget> self(this);
    const QString deviceId = m_playCard->getDeviceId();
    QPointer<PresetEditNamePopup> popup = new PresetEditNamePopup(this);
    popup->setPopupSize(size() + QSize(8, 8));
    popup->show();
    popup->activateWindow();
    const QPixmap picture = m_playCard->grabPicture();
    popup->setPresetInfo(deviceId, picture);
    const int result = popup->execAt(mapToGlobal(QPoint(-4, -4)));
    if (!self) return;
    const QString name = popup ? popup->getName() : QString();
    delete popup.data();
    if (result != 1 || name.isEmpty()) return;
    // The pane may have gone or changed device while the name was asked: the preset belongs to the one shown.
    if (!m_playCard || deviceId.isEmpty() || m_ptz.getDeviceId() != deviceId.toStdString()) return;

    std::unique_ptr<QTemporaryFile> file = writePictureFile(picture);
    if (!file) {
        toast("tips_text_save_failed");
        return;
    }
    const unsigned serial = ++m_addSerial;
    const std::string path = QFile::encodeName(file->fileName()).toStdString();
    m_pictureFiles[serial] = std::move(file);
    m_ptz.addPtzPresetPoint(name.toUtf8().toStdString(), path,
                            answerOnGui(kAddPresetTimeout_ms, [serial](PtzOperationWidget *panel, int code) {
                                // The upload is over either way: the picture file goes.
                                panel->m_pictureFiles.erase(serial);
                                if (code == WCALLBACK_TIMEOUT) panel->toast("tips_text_res_timeout");
                                panel->toast(code == 0 ? "tips_text_save_succ" : "tips_text_save_failed");
                            }));
}

std::unique_ptr<QTemporaryFile> PtzOperationWidget::writePictureFile(const QPixmap &picture) const {
    if (picture.isNull()) return nullptr;
    // A name nobody can guess, created exclusively with mode 0600 in the user's own folder: a file or link planted
    // beforehand is never written through, and two adds never share a file.
    auto file = std::make_unique<QTemporaryFile>(ConfigManager::instance()->getCachePath() + "/preset_XXXXXX.jpg");
    if (!file->open() || !picture.save(file.get(), "jpg") || !file->flush()) return nullptr;
    file->close();
    return file;
}
