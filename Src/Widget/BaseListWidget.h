#pragma once

#include <QListWidget>
#include <QVariant>

// Every scrolling list of the windows: rows are widgets, items carry a key in Qt::UserRole so a window finds,
// updates and removes a row by its key. Nine presets set the look of one kind of list each.
class BaseListWidget : public QListWidget {
    Q_OBJECT
public:
    explicit BaseListWidget(QWidget *parent = nullptr);

    void addItemWidget(QWidget *widget, const QVariant &key, int row = -1);
    QList<QVariant> getItemDataList() const;
    QListWidgetItem *findItem(const QVariant &key) const;
    QWidget *findItemWidget(const QVariant &key) const;
    bool containsItem(const QVariant &key) const;
    // Compares the key with each row's key as text, so "12" removes the row keyed 12.
    void removeItem(const QVariant &key);

    void setSharingListStyle();
    void setEventListStyle();
    void setDownloadListStyle();
    void setFaceAlarmListStyle();
    void setNotificationListStyle();
    void setTourDeviceListStyle();
    void setTranscodeListStyle();
    void setVoiceCallListStyle();
    void setMenuListStyle();

    static QString baseStyleSheet();

private:
    // One preset: the list, its items of that height, margin and bottom border, their hover background.
    void applyPreset(int height_px, const QString &margin, const QString &bottomBorder, const QString &hover,
                     bool noSelection, const QString &listBorder = QStringLiteral("none"));
};
