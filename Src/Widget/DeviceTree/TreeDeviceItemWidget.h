#pragma once

#include <QPixmap>
#include <QString>

#include "Widget/DeviceTree/BaseTreeItemWidget.h"

class BasicLabel;
class IconButton;
class IconLabel;
class QBoxLayout;
class QHBoxLayout;
class QLabel;

// A device or recorder-channel row. It holds the device's marks (recorder, channel, on-line, shared, playing,
// selected) and, for the live and playback trees, the two layouts: a compact list row, or a picture card over a
// title bar. The alarm row overrides what it shows differently.
class TreeDeviceItemWidget : public BaseTreeItemWidget {
    Q_OBJECT
public:
    TreeDeviceItemWidget(const QString &deviceId, bool nvr, QWidget *parent = nullptr);

    virtual QString getDeviceId() const { return m_deviceId; }
    virtual void setViewMode(bool cardMode);
    virtual void setNvrDevice(bool nvr) { m_nvr = nvr; }
    virtual void setSubDevice(bool sub) { m_sub = sub; }
    virtual void setExpandState(bool expanded);
    virtual void setOnlineState(bool online);
    virtual void setPlayState(bool state);
    virtual void setSharedState(bool shared, const QString &ownerName);
    virtual void setSelected(bool selected);
    virtual void setCheckBoxVisible(bool visible);
    virtual bool isChecked() const;
    virtual void setPixmap(const QPixmap &picture);
    virtual QPixmap getDragPixmap();
    virtual void updateLayout();
    virtual void updateEditBtnVisible() {}

    void setChecked(bool checked) override;
    void onClicked() override;
    // Live and playback rows: shared state, on-line state and name from the model.
    void updateData() override;

    bool isNvrDevice() const { return m_nvr; }
    bool isSubDevice() const { return m_sub; }
    bool isOnline() const { return m_online; }
    bool isShared() const { return m_shared; }
    bool isSelected() const { return m_selected; }
    bool playState() const { return m_playState; }
    bool viewMode() const { return m_viewMode; }
    QString statusIconName() const { return m_statusIconName; }
    // Whether the card shows "review_default" in place of a picture of the device.
    bool showsDefaultPicture() const { return m_defaultPicture; }

    IconButton *arrowButton() const { return m_arrowBtn; }
    IconButton *checkBox() const { return m_checkBox; }
    IconLabel *statusIcon() const { return m_statusIcon; }
    BasicLabel *nameLabel() const { return m_nameLabel; }
    QLabel *countLabel() const { return m_countLabel; }
    IconLabel *sharedIcon() const { return m_sharedIcon; }
    IconLabel *playIcon() const { return m_playIcon; }
    IconLabel *pictureLabel() const { return m_picture; }
    QWidget *titleBar() const { return m_titleBar; }

    // The check box and arrow every row and group row uses.
    static IconButton *makeCheckBox(QWidget *parent);
    static IconButton *makeArrowButton(QWidget *parent);

signals:
    void sendPlay(QString deviceId);
    void sendChecked(QString deviceId, bool checked);
    void sendSelectedItem(TreeDeviceItemWidget *itemWidget);
    void sendArrowBtnClicked(QString deviceId, bool checked);

protected:
    // Builds the card rows' parts (picture over a title bar holding arrow, check box, status icon) into this row;
    // the subclass appends its own widgets to titleLayout() and calls finishCardRow().
    void buildCardRow(QWidget *titleBar);
    void finishCardRow();
    QHBoxLayout *titleLayout() const { return m_titleLayout; }
    // The name colour of a card row: recorders keep theirs, the others show palette colour 3 while highlighted.
    void applyNameColour(bool highlighted);
    // Card rows: the list row's background while highlighted (selected or playing).
    void paintCardRow(bool highlighted);
    QMimeData *dragMimeData(const QPixmap &picture) override;
    QPixmap dragPixmap() override { return getDragPixmap(); }
    void showEvent(QShowEvent *event) override;

    QString m_deviceId;
    bool m_viewMode = false;
    bool m_nvr = false;
    bool m_sub = false;
    bool m_online = false;
    bool m_playState = false;
    bool m_selected = false;
    bool m_shared = false;
    QString m_onlineIcon;
    QString m_offlineIcon;
    QString m_statusIconName;
    bool m_defaultPicture = true;

    IconButton *m_arrowBtn = nullptr;
    IconButton *m_checkBox = nullptr;
    IconLabel *m_statusIcon = nullptr;
    BasicLabel *m_nameLabel = nullptr;
    QLabel *m_countLabel = nullptr;
    IconLabel *m_sharedIcon = nullptr;
    IconLabel *m_playIcon = nullptr;
    IconLabel *m_picture = nullptr;
    QWidget *m_titleBar = nullptr;
    QBoxLayout *m_rowLayout = nullptr;
    QHBoxLayout *m_titleLayout = nullptr;
};
