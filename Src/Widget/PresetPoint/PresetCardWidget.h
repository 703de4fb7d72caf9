#pragma once

#include <QPushButton>

#include <WDeviceRecords.h>

class IconButton;
class IconLabel;
class PictureDownInfo;
class QLabel;

// One preset of the preset panel: its picture (fetched from the cloud the first time the card shows), its name and
// the edit, delete and watch-point buttons. A click highlights the card for three seconds.
class PresetCardWidget : public QPushButton {
    Q_OBJECT
public:
    // The ids sendBtnClicked carries.
    enum BtnId { CardClicked = 35, EditName = 36, Delete = 37, WatchPoint = 38 };

    PresetCardWidget(const QString &deviceId, const win::PresetNode &preset, QWidget *parent = nullptr);

    int presetId() const { return m_preset.presetId; }
    bool isHighlighted() const { return m_highlighted; }
    // Shows or hides the owner's buttons (edit and delete).
    void setEditable(bool editable);
    // Marks the card as the watch point: the name in blue, the checked watch icon.
    void setWatchPoint(bool watch);

    IconLabel *pictureLabel() const { return m_pictureLabel; }
    QLabel *nameLabel() const { return m_nameLabel; }
    IconButton *editButton() const { return m_editBtn; }
    IconButton *deleteButton() const { return m_deleteBtn; }
    IconButton *watchButton() const { return m_watchBtn; }

signals:
    void sendCardClicked(int presetId);
    void sendBtnClicked(int presetId, int btnId);

public slots:
    void onCardClicked();
    void onEditBtnClicked();
    void onDeleteBtnClicked();
    void onWatchBtnClicked();
    void onDownFailed(QString fileId);
    void onDownFinished(QString fileId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void startPictureDownload();

    QString m_deviceId;
    win::PresetNode m_preset;
    IconLabel *m_pictureLabel = nullptr;
    QLabel *m_nameLabel = nullptr;
    IconButton *m_editBtn = nullptr;
    IconButton *m_deleteBtn = nullptr;
    IconButton *m_watchBtn = nullptr;
    PictureDownInfo *m_pictureDown = nullptr;
    bool m_highlighted = false;
};
