#pragma once

#include <QList>
#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QStringList>

#include "Dialog/AlarmEventRecordPlayWidget.h"
#include "Dialog/BaseDialog.h"
#include "Dialog/FullDialog.h"
#include "Info/EventInfo.h"

class IconButton;
class IconLabel;
class PictureDownInfo;
class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// One alarm event: device, detection type and time; its pictures to page through and save; the captured photos
// as round thumbnails (for face events the person, for bird events the species); and its clip, played in place or
// maximised. An event the manager no longer holds leaves the bare dialog.
class AlarmEventDetailDialog : public BaseDialog {
    Q_OBJECT
public:
    static constexpr int kFaceEvent = 100002;
    static constexpr int kBirdEvent = 200002;

    explicit AlarmEventDetailDialog(const QString &eventId, QWidget *parent = nullptr);
    explicit AlarmEventDetailDialog(const EventInfo &event, QWidget *parent = nullptr);
    ~AlarmEventDetailDialog() override;

    void showPicture(int index);
    void layoutOverlayButtons();
    void birdCutaway();

    // The square a bird box is cut as: the box in pixels of a W x H picture, grown to a square of 1.2 times its
    // longer side around its centre (not past the top or left edge).
    static QRect birdCutRect(const QSize &picture, double x, double y, double w, double h, QRect *box = nullptr);

    bool isBuilt() const { return m_built; }
    int pictureCount() const { return m_pictures.size(); }
    int currentPicture() const { return m_currentPicture; }
    QList<QAbstractButton *> thumbnails() const;
    AlarmEventRecordPlayWidget *clipPlayer() const { return m_clipPlayer; }
    FullDialog *fullDialog() const { return m_fullDialog; }
    PictureDownInfo *mainDownload() const { return m_mainDownload; }
    PictureDownInfo *photoDownload(const QString &faceId) const { return m_photoDownloads.value(faceId); }
    // Test use: the event pictures as if they had arrived.
    void setPicturesForTest(const QList<QPixmap> &pictures);

public slots:
    void onPlayBtnClicked();
    void onPreBtnClicked();
    void onNextBtnClicked();
    void onDownBtnClicked();
    void onPictureBtnClicked(QAbstractButton *btn);
    void onDownFailed(QString fileId);
    void onDownFinished(QString fileId);
    void onFullBtnClicked(bool checked);

protected:
    void resizeEvent(QResizeEvent *event) override;
    // The picture area gets its size from the layout after the dialog's own resize: its overlay buttons follow it.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void init();
    void buildUi();
    void connectSignals();
    void loadEvent();
    void applyPlayRule();
    void addThumbnail(const QPixmap &picture, const QString &fileId);
    void receivePictures(const QList<QPixmap> &pictures);

    bool m_built = false;
    QString m_deviceId;
    EventInfo m_event;
    QStringList m_photoIds;
    QList<QPixmap> m_pictures;
    int m_currentPicture = -1;
    PictureDownInfo *m_mainDownload = nullptr;
    QMap<QString, PictureDownInfo *> m_photoDownloads;
    QPointer<AlarmEventRecordPlayWidget> m_clipPlayer;
    QPointer<FullDialog> m_fullDialog;
    QButtonGroup *m_photoGroup = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QLabel *m_deviceNameLabel = nullptr;
    QLabel *m_typeLabel = nullptr;
    QLabel *m_timeLabel = nullptr;
    QLabel *m_infoLabel = nullptr;
    QLabel *m_faceIdLabel = nullptr;
    QLabel *m_photosLabel = nullptr;
    QHBoxLayout *m_photoRow = nullptr;
    IconLabel *m_pictureLabel = nullptr;
    IconButton *m_playBtn = nullptr;
    IconButton *m_preBtn = nullptr;
    IconButton *m_nextBtn = nullptr;
    IconButton *m_downBtn = nullptr;
};
