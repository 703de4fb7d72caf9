/*
 * Shows one alarm event with its pictures, photo thumbnails and recorded clip. Both constructors
 * work on a copy of the event; loadEvent() requests the pictures and the day's recordings, and the
 * answers arrive through onDownFinished(). The main pictures go to receivePictures(), which for
 * bird events also cuts thumbnails out of them, while face photos come from downloads of their
 * own. Thumbnails carry a file id that leads back to an entry of m_event.faceList. The clip player
 * takes the picture's place and moves to a full-screen dialog and back.
 */
#include "Dialog/AlarmEventDetailDialog.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "Dialog/AlarmEventRecordPlayWidget.h"
#include "Dialog/FullDialog.h"
#include "Dialog/TipToastTool.h"
#include "Info/PictureDownInfo.h"
#include "Info/RecordVideoInfo.h"
#include "Manager/AlarmEventManager.h"
#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/RecordPlayVideoManager.h"
#include "Utils/FileUtils.h"
#include "Utils/ResUtils.h"
#include "Widget/BasicPushButton.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"

namespace {

// Seconds of recording played before the event starts, so the clip shows what led up to it.
constexpr int kClipLead_s = 5;
// How many seconds after the event start a recording may begin and still count as belonging to it.
constexpr int kPlayLatest_s = 15;
constexpr int kMaxBirdCandidates = 3;

// These buttons belong to no layout: layoutOverlayButtons() places them by hand. They start hidden
// and appear once there is something to act on.
IconButton *overlayButton(const QString &name, const QString &icon, QSize size, QSize iconSize, QWidget *parent) {
    auto *button = new IconButton(parent);
    button->setObjectName(name);
    button->setFixedSize(size);
    button->setIconSize(iconSize);
    button->setIconNames(icon, QString());
    button->setAutoDefault(false);
    button->hide();
    return button;
}

QLabel *plainLabel(const QString &name, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    // Device, person and species names come from the cloud and other accounts: never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// The manager's pointer is used only for copying, so later changes to its list do not touch this
// dialog. If the event is gone, nothing is built and the widget pointers stay unset, which is why
// layoutOverlayButtons() and thumbnails() test theirs.
AlarmEventDetailDialog::AlarmEventDetailDialog(const QString &eventId, QWidget *parent) : BaseDialog(parent) {
    EventInfo *event = AlarmEventManager::instance()->findEventById(eventId);
    if (!event) {
        qWarning() << "event no longer held:" << eventId;
        return;
    }
    m_event = *event;
    init();
}

AlarmEventDetailDialog::AlarmEventDetailDialog(const EventInfo &event, QWidget *parent)
    : BaseDialog(parent), m_event(event) {
    init();
}

AlarmEventDetailDialog::~AlarmEventDetailDialog() {
    // The player first: it stops its stream while the dialog's widgets still stand.
    delete m_clipPlayer.data();
    delete m_fullDialog.data();
}

// The order counts: the signals need the widgets, and they must be connected before loadEvent()
// starts downloads, or an early answer would be lost.
void AlarmEventDetailDialog::init() {
    m_built = true;
    m_deviceId = m_event.deviceId;
    setTitle(tr("wrap_title_view"));
    buildUi();
    connectSignals();
    loadEvent();
}

void AlarmEventDetailDialog::buildUi() {
    m_bottomFrame->hide();
    m_okBtn->setDefault(false);

    m_deviceNameLabel = plainLabel(QStringLiteral("deviceNameLabel"), m_contentWidget);
    m_deviceNameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_typeLabel = plainLabel(QStringLiteral("typeLabel"), m_contentWidget);
    m_timeLabel = plainLabel(QStringLiteral("timeLabel"), m_contentWidget);
    m_infoLabel = plainLabel(QStringLiteral("infoLabel"), m_contentWidget);
    m_infoLabel->hide();
    m_faceIdLabel = plainLabel(QStringLiteral("faceIdLabel"), m_contentWidget);
    m_faceIdLabel->hide();
    auto *infoRow = new QHBoxLayout;
    infoRow->setContentsMargins(0, 0, 0, 0);
    infoRow->setSpacing(40);
    infoRow->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    infoRow->addWidget(m_typeLabel);
    infoRow->addWidget(m_timeLabel);
    infoRow->addWidget(m_infoLabel);
    infoRow->addWidget(m_faceIdLabel);

    m_photosLabel = new QLabel(tr("form_item_label_captured_photos"), m_contentWidget);
    m_photosLabel->setObjectName(QStringLiteral("photosLabel"));
    m_photosLabel->setFixedHeight(60);
    m_photosLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_photosLabel->hide();
    m_photoRow = new QHBoxLayout;
    m_photoRow->setContentsMargins(0, 0, 0, 0);
    m_photoRow->setSpacing(10);
    m_photoRow->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_photoRow->addWidget(m_photosLabel);
    m_photoGroup = new QButtonGroup(this);
    m_photoGroup->setExclusive(true);

    m_pictureLabel = new IconLabel(QString(), m_contentWidget);
    m_pictureLabel->setObjectName(QStringLiteral("pictureLabel"));
    // The layout can resize the label without the dialog changing size, so its resize events are
    // watched too; see eventFilter().
    m_pictureLabel->installEventFilter(this);
    m_playBtn =
        overlayButton(QStringLiteral("playBtn"), QStringLiteral("event_play"), {80, 80}, {80, 80}, m_pictureLabel);
    m_preBtn =
        overlayButton(QStringLiteral("preBtn"), QStringLiteral("event_image_pre"), {48, 48}, {48, 48}, m_pictureLabel);
    m_nextBtn = overlayButton(QStringLiteral("nextBtn"), QStringLiteral("event_image_next"), {48, 48}, {48, 48},
                              m_pictureLabel);
    m_downBtn =
        overlayButton(QStringLiteral("downBtn"), QStringLiteral("event_play_down"), {44, 40}, {36, 36}, m_pictureLabel);
    m_downBtn->setBackgroundColor(QColor(0, 0, 0, 160));

    m_contentLayout = new QVBoxLayout;
    m_contentLayout->setContentsMargins(20, 20, 20, 20);
    m_contentLayout->setSpacing(20);
    m_contentLayout->addWidget(m_deviceNameLabel);
    m_contentLayout->addLayout(infoRow);
    m_contentLayout->addLayout(m_photoRow);
    m_contentLayout->addWidget(m_pictureLabel, 1);
    setContentLayout(m_contentLayout);

    m_mainDownload = new PictureDownInfo(0, this);
}

void AlarmEventDetailDialog::connectSignals() {
    connect(m_playBtn, &QPushButton::clicked, this, &AlarmEventDetailDialog::onPlayBtnClicked);
    connect(m_preBtn, &QPushButton::clicked, this, &AlarmEventDetailDialog::onPreBtnClicked);
    connect(m_nextBtn, &QPushButton::clicked, this, &AlarmEventDetailDialog::onNextBtnClicked);
    connect(m_downBtn, &QPushButton::clicked, this, &AlarmEventDetailDialog::onDownBtnClicked);
    // Queued, because addThumbnail() clicks the first thumbnail itself: the handler then runs from
    // the event loop, after the code that is adding thumbnails has finished.
    connect(m_photoGroup, QOverload<QAbstractButton *>::of(&QButtonGroup::buttonClicked), this,
            &AlarmEventDetailDialog::onPictureBtnClicked, Qt::QueuedConnection);
    connect(m_mainDownload, &PictureDownInfo::sendDownFailed, this, &AlarmEventDetailDialog::onDownFailed);
    connect(m_mainDownload, &PictureDownInfo::sendDownFinished, this, &AlarmEventDetailDialog::onDownFinished);
}

void AlarmEventDetailDialog::loadEvent() {
    m_deviceNameLabel->setText(DeviceManager::instance()->getDeviceName(m_deviceId));
    m_typeLabel->setText(tr("form_item_label_detection_type") +
                         AlarmEventManager::instance()->getEventTypeName(m_event.eventType));
    m_timeLabel->setText(tr("form_item_label_alarm_time") +
                         m_event.startTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    m_pictureLabel->setPixmap(ResUtils::getImagePixmap(QStringLiteral("picture_default")));
    layoutOverlayButtons();
    m_mainDownload->downAlarmPicture(m_deviceId, m_event.eventId, m_event.startTime, false);
    // Requested along with the picture; applyPlayRule() consults the list once the picture has
    // arrived or failed.
    RecordPlayVideoManager::instance()->getRecordVideoList(m_deviceId, m_event.startTime.date());

    if (m_event.faceList.empty()) {
        m_infoLabel->hide();
        m_faceIdLabel->hide();
        m_photosLabel->hide();
        setDialogSize(1300, 848);
        return;
    }
    // One download per photo: each thumbnail comes from its own answer.
    for (const win::EventPictureNode &entry : m_event.faceList) {
        const QString faceId = QString::fromStdString(entry.fileId);
        // Entries without a file id have nothing to download; for bird events birdCutaway() gives
        // them an id later. A repeated id is fetched only once.
        if (faceId.isEmpty() || m_photoDownloads.contains(faceId)) continue;
        m_photoIds << faceId;
        auto *photo = new PictureDownInfo(1, this);
        m_photoDownloads.insert(faceId, photo);
        // Queued, so the thumbnail is added from the event loop even if the answer comes while
        // downAlarmPicture() is still running.
        connect(photo, &PictureDownInfo::sendDownFinished, this, &AlarmEventDetailDialog::onDownFinished,
                Qt::QueuedConnection);
        photo->downAlarmPicture(m_deviceId, faceId, m_event.startTime, true);
    }
    if (m_event.eventType == kFaceEvent) {
        m_faceIdLabel->setText(tr("form_item_label_faceid") + m_event.faceFileId);
        m_infoLabel->setText(tr("form_item_label_personnel_information") + m_event.personName);
        m_faceIdLabel->show();
        m_infoLabel->show();
        m_photosLabel->show();
    } else if (m_event.eventType == kBirdEvent) {
        m_infoLabel->setText(tr("form_item_label_bird_info"));
        m_infoLabel->show();
        m_photosLabel->setText(tr("form_item_label_bird_capture"));
        m_photosLabel->show();
    }
    // The extra height makes room for the photo row: 60 for the row and 20 for the layout spacing
    // give 80, and 848 + 80 = 928.
    setDialogSize(1300, 928);
}

// Must run whenever the label's size changes. With a label of 1260 x 600, the play button goes to
// (590, 260), the next button to (1192, 276) and the download button to (1196, 540).
void AlarmEventDetailDialog::layoutOverlayButtons() {
    if (!m_pictureLabel) return;
    const int W = m_pictureLabel->width();
    const int H = m_pictureLabel->height();
    m_playBtn->move((W - m_playBtn->width()) / 2, (H - m_playBtn->height()) / 2);
    m_preBtn->move(20, (H - m_preBtn->height()) / 2);
    m_nextBtn->move(W - m_nextBtn->width() - 20, (H - m_nextBtn->height()) / 2);
    m_downBtn->move(W - m_downBtn->width() - 20, H - m_downBtn->height() - 20);
}

// An index outside the list changes nothing, so callers may step past either end, and an empty
// list leaves the default picture. Of three pictures, the first shows only the next button, the
// second both and the last only the previous one.
void AlarmEventDetailDialog::showPicture(int index) {
    if (m_pictures.isEmpty() || index < 0 || index >= m_pictures.size()) return;
    m_currentPicture = index;
    m_pictureLabel->setPixmap(m_pictures.at(index));
    m_nextBtn->setVisible(index < m_pictures.size() - 1);
    m_preBtn->setVisible(index > 0);
}

// For an event at 10:00:00, a found recording that starts by 10:00:15 brings up the play button;
// one from 10:00:16 does not. The button also stays away while a player exists.
void AlarmEventDetailDialog::applyPlayRule() {
    RecordVideoInfo found;
    const bool near = RecordPlayVideoManager::instance()->getRecordVideo(m_deviceId, m_event.startTime, found) &&
                      found.startTime <= m_event.startTime.addSecs(kPlayLatest_s);
    m_playBtn->setVisible(near && !m_clipPlayer);
}

QList<QAbstractButton *> AlarmEventDetailDialog::thumbnails() const {
    return m_photoGroup ? m_photoGroup->buttons() : QList<QAbstractButton *>();
}

void AlarmEventDetailDialog::addThumbnail(const QPixmap &picture, const QString &fileId) {
    auto *thumb = new IconButton(m_contentWidget);
    thumb->setFixedSize(60, 60);
    thumb->setIconSize(58, 58);
    thumb->setCheckable(true);
    thumb->setIconPixmap(ResUtils::getRoundPixmap(picture, QSize(60, 60), 29));
    thumb->setBackgroundColor(QColor(QStringLiteral("#00FFFFFF")), ResUtils::getColor(3));
    thumb->setRadius(30);
    // The only link from the button to its event entry; onPictureBtnClicked() searches the face
    // list for it.
    thumb->setProperty("fileId", fileId);
    m_photoGroup->addButton(thumb);
    m_photoRow->addWidget(thumb);
    // Selects the first thumbnail, so the information line is filled without a click by the user.
    if (m_photoGroup->buttons().size() == 1) thumb->click();
}

// m_pictures must be set before birdCutaway(), which looks pictures up by index. An empty list
// shows no download button, but the play rule still applies, since a recording may exist without a
// picture.
void AlarmEventDetailDialog::receivePictures(const QList<QPixmap> &pictures) {
    m_pictures = pictures;
    if (!m_pictures.isEmpty()) {
        m_downBtn->show();
        if (m_event.eventType == kBirdEvent) birdCutaway();
    }
    showPicture(0);
    applyPlayRule();
    layoutOverlayButtons();
}

void AlarmEventDetailDialog::setPicturesForTest(const QList<QPixmap> &pictures) { receivePictures(pictures); }

// The event's own id marks the main download; other ids are looked up among the photo downloads. A
// photo contributes its first picture only, and an answer without pictures adds no thumbnail.
void AlarmEventDetailDialog::onDownFinished(QString fileId) {
    if (fileId == m_event.eventId) {
        receivePictures(m_mainDownload->getPixmapList());
        return;
    }
    PictureDownInfo *photo = m_photoDownloads.value(fileId);
    if (photo && m_photoIds.contains(fileId)) {
        const QList<QPixmap> pictures = photo->getPixmapList();
        if (!pictures.isEmpty()) addThumbnail(pictures.first(), fileId);
    }
    layoutOverlayButtons();
}

// Only a failed main download is reported. The clip can still be offered, so the play rule is
// applied here too.
void AlarmEventDetailDialog::onDownFailed(QString fileId) {
    if (fileId != m_event.eventId) return;
    TipToastTool::showTip(tr("toast_image_acquisition_failed"), this);
    applyPlayRule();
}

// Turns a box given as fractions of the picture into pixels and grows it around its centre to a
// square 1.2 times the longer side. In a 1000 x 500 picture, 0.5, 0.4, 0.1, 0.1 gives a box at
// (500, 200) of 100 x 50; the side is 120, and the cut starts at (490, 165). Near the left or top
// edge the start stops at 0 and the side is kept, so the box is no longer centred. The optional
// box receives the rectangle before growing.
QRect AlarmEventDetailDialog::birdCutRect(const QSize &picture, double bx, double by, double bw, double bh,
                                          QRect *box) {
    int x = int(picture.width() * bx);
    int y = int(picture.height() * by);
    int w = int(picture.width() * bw);
    int h = int(picture.height() * bh);
    if (box) *box = QRect(x, y, w, h);
    const int side = int(std::max(w, h) * 1.2);
    if (w < side) {
        x = std::max(0, x - (side - w) / 2);
        w = side;
    }
    if (h < side) {
        y = std::max(0, y - (side - h) / 2);
        h = side;
    }
    return QRect(x, y, w, h);
}

void AlarmEventDetailDialog::birdCutaway() {
    for (win::EventPictureNode &entry : m_event.faceList) {
        // The index refers to the downloaded pictures, which may be fewer than the entries expect;
        // such entries get no thumbnail.
        if (entry.picIndex < 0 || entry.picIndex >= m_pictures.size()) continue;
        const QPixmap &picture = m_pictures.at(entry.picIndex);
        QRect box;
        const QRect cut = birdCutRect(picture.size(), entry.x, entry.y, entry.w, entry.h, &box);
        qInfo() << "bird cut-out of picture" << entry.picIndex << "box" << box << "cut" << cut;
        // The number of existing thumbnails makes the id distinct, since each pass adds one: event
        // "E7" gives "E70", then "E71". The id is written to the entry as well, or the click could
        // not find it.
        const QString faceId = m_event.eventId + QString::number(m_photoGroup->buttons().size());
        entry.fileId = faceId.toStdString();
        addThumbnail(ResUtils::cutDiagramRoundPixmap(picture, cut), faceId);
    }
}

void AlarmEventDetailDialog::onPictureBtnClicked(QAbstractButton *btn) {
    if (!btn) return;
    const std::string id = btn->property("fileId").toString().toStdString();
    const auto entry = std::find_if(m_event.faceList.begin(), m_event.faceList.end(),
                                    [&](const win::EventPictureNode &e) { return e.fileId == id; });
    if (entry == m_event.faceList.end()) return;
    if (m_event.eventType == kFaceEvent) {
        QString name = QString::fromStdString(entry->labelName);
        // The text belongs to another class's translation context, so tr() of this dialog would
        // not find it.
        if (name.isEmpty()) name = QCoreApplication::translate("AlarmEventManager", "init_text_stranger");
        m_faceIdLabel->setText(tr("form_item_label_faceid") + QString::fromStdString(id));
        m_infoLabel->setText(tr("form_item_label_personnel_information") + name);
    } else if (m_event.eventType == kBirdEvent) {
        QString text;
        const int n = std::min<int>(kMaxBirdCandidates, int(entry->identifyList.size()));
        for (int i = 0; i < n; ++i) {
            const win::IdentifyNode &candidate = entry->identifyList.at(i);
            // Confidence is a fraction: 0.873 becomes 87.3 and is shown as 87%. The percent sign
            // after %3 is literal text.
            text += QStringLiteral("%1  %2 %3%; ")
                        .arg(QString::fromStdString(candidate.name), tr("form_item_label_similarity"))
                        .arg(std::lround(candidate.confidence * 100));
        }
        m_infoLabel->setText(tr("form_item_label_bird_info") + text);
        // A tooltip may read its text as rich text, so the names are escaped here; the label is
        // set to plain text and takes them as they are.
        m_infoLabel->setToolTip(text.toHtmlEscaped());
    }
}

void AlarmEventDetailDialog::onPreBtnClicked() { showPicture(m_currentPicture - 1); }

void AlarmEventDetailDialog::onNextBtnClicked() { showPicture(m_currentPicture + 1); }

// Saves the downloaded picture, not the label's rendering of it. An empty path stops the test
// before save() is tried, and the message then names the folder instead of a file.
void AlarmEventDetailDialog::onDownBtnClicked() {
    if (m_currentPicture < 0 || m_currentPicture >= m_pictures.size()) return;
    const QString folder = ConfigManager::instance()->getScreenShotPath();
    const QString path = FileUtils::deviceFilePath(folder, m_deviceNameLabel->text(), m_deviceId, ".png");
    if (path.isEmpty() || !m_pictures.at(m_currentPicture).save(path)) {
        TipToastTool::showTip(tr("toast_failed_image_saved").arg(path.isEmpty() ? folder : path), this);
        return;
    }
    TipToastTool::showTip(tr("toast_succ_image_saved").arg(path), this);
}

// The player is created on demand and only once. It takes the space of the hidden picture label;
// an event at 10:00:00 plays from 09:59:55 to its end time.
void AlarmEventDetailDialog::onPlayBtnClicked() {
    if (m_clipPlayer) return;
    m_clipPlayer = new AlarmEventRecordPlayWidget(m_deviceId, m_contentWidget);
    m_clipPlayer->setObjectName(QStringLiteral("clipPlayer"));
    m_pictureLabel->hide();
    m_playBtn->hide();
    connect(m_clipPlayer, &AlarmEventRecordPlayWidget::sendFullBtnClicked, this,
            &AlarmEventDetailDialog::onFullBtnClicked);
    m_contentLayout->addWidget(m_clipPlayer, 10);
    m_clipPlayer->startPlay(m_event.startTime.addSecs(-kClipLead_s), m_event.endTime);
}

// Entering blocks in exec() until the full-screen dialog closes. Unchecking the button arrives as
// a nested call that closes that dialog, after which the outer call goes on and puts the player
// back. The clip starts from the beginning on each move.
void AlarmEventDetailDialog::onFullBtnClicked(bool checked) {
    if (!m_clipPlayer) return;
    if (!checked) {
        if (m_fullDialog) m_fullDialog->close();
        return;
    }
    if (m_fullDialog) return;
    const QDateTime start = m_event.startTime.addSecs(-kClipLead_s);
    // A guarded copy, because the player can be deleted while exec() runs its own event loop.
    const QPointer<AlarmEventRecordPlayWidget> player = m_clipPlayer;
    player->stopPlay();
    m_fullDialog = new FullDialog(this);
    // Keeps the player's slot in the layout, so it can return to the same place. replaceWidget()
    // hands back the old layout item, which the caller must delete.
    auto *placeholder = new QWidget(m_contentWidget);
    delete m_contentLayout->replaceWidget(player, placeholder, Qt::FindChildrenRecursively);
    m_fullDialog->setWidget(player);
    player->startPlay(start, m_event.endTime);
    player->setFullBtnChecked(true);
    m_fullDialog->setWindowState(Qt::WindowMaximized);
    // This dialog may be destroyed during exec(). Its destructor deletes the player, so a null
    // player afterwards means returning before any member is touched.
    m_fullDialog->exec();

    // Back in place of the placeholder.
    if (!player) return;
    // Takes the player out of the full-screen dialog, which would otherwise delete it as a child.
    player->setParent(nullptr);
    player->stopPlay();
    player->setFullBtnChecked(false);
    delete m_contentLayout->replaceWidget(placeholder, player, Qt::FindChildrenRecursively);
    delete placeholder;
    player->show();
    player->startPlay(start, m_event.endTime);
    // The guarded pointer becomes null with the deletion, so the next switch to full screen passes
    // the check above.
    delete m_fullDialog.data();
}

void AlarmEventDetailDialog::resizeEvent(QResizeEvent *event) {
    BaseDialog::resizeEvent(event);
    layoutOverlayButtons();
}

// Only watches: the event is always passed on to the base class, so the label still handles its
// own resize.
bool AlarmEventDetailDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_pictureLabel && event->type() == QEvent::Resize) layoutOverlayButtons();
    return BaseDialog::eventFilter(watched, event);
}
