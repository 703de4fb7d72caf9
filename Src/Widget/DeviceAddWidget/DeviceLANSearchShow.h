#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "Widget/DeviceAddWidget/FoundDeviceInfo.h"

class BasicPushButton;
class DeviceAddItemCard;
class QComboBox;
class QGridLayout;
class QLabel;

// The results of the local-network search: the found devices as cards three to a row, Add All, Search Again and the
// group box that decides where added devices go. It handles every device-add result, whichever page started the add.
class DeviceLANSearchShow : public QWidget {
    Q_OBJECT
public:
    explicit DeviceLANSearchShow(QWidget *parent = nullptr);

    // Lists one found device, unless one with its id is listed already.
    void addFoundDevice(FoundDeviceInfo info);
    // Empties the list and the grid; the found label keeps its text until the next device is listed.
    void clearFoundDevices();

    QList<FoundDeviceInfo> foundDevices() const { return m_found; }
    QList<DeviceAddItemCard *> cards() const;
    QGridLayout *gridLayout() const { return m_grid; }
    QLabel *foundLabel() const { return m_foundLabel; }
    QLabel *hintLabel() const { return m_hintLabel; }
    QComboBox *groupBox() const { return m_groupBox; }
    BasicPushButton *addAllButton() const { return m_addAllBtn; }
    BasicPushButton *searchAgainButton() const { return m_searchAgainBtn; }

public slots:
    void onCardAddBtnClicked(const QString &deviceId, const QString &deviceName);
    void onGroupComboBoxClicked(int index);
    void onAllAddBtnClicked();
    void onGroupBoxTextChange(const QString &text);
    void onDeviceAddResult(int code, QString deviceId);

signals:
    void sendSearchAgainBtnClicked();

private:
    void placeCard(const FoundDeviceInfo &info, int position, int index);
    void deleteCards();

    QList<FoundDeviceInfo> m_found;
    QLabel *m_foundLabel = nullptr;
    BasicPushButton *m_addAllBtn = nullptr;
    BasicPushButton *m_searchAgainBtn = nullptr;
    QComboBox *m_groupBox = nullptr;
    QLabel *m_hintLabel = nullptr;
    QGridLayout *m_grid = nullptr;
};
