#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

class BaseListWidget;
class DeviceInfo;
class IconButton;
class QComboBox;
class QLabel;
class SpinLineEdit;
class TourDeviceSelectionItemWidget;

// A paged table of devices with a check box per row, from which the user picks the devices a video tour cycles
// through. The selection is a set of device ids that survives paging, filtering and reloading; recorder channels are
// rows of their own under their channel ids.
class TourDeviceSelectionListWidget : public QWidget {
    Q_OBJECT
public:
    explicit TourDeviceSelectionListWidget(QWidget *parent = nullptr);

    // 0 means every group. A changed value reloads.
    void setGroupFilter(int gId);
    // Filter on the id or the name. A changed text reloads.
    void setSearchText(const QString &text);
    void setSelectedDeviceList(const QStringList &ids);
    QStringList getSelectedDeviceList() const;

    int currentPage() const { return m_currentPage; }
    int pageSize() const { return m_pageSize; }
    int deviceCount() const { return m_devices.size(); }
    QList<TourDeviceSelectionItemWidget *> rows() const;
    IconButton *selectAllButton() const { return m_allBtn; }
    IconButton *previousButton() const { return m_preBtn; }
    IconButton *nextButton() const { return m_nextBtn; }
    QLabel *pageLabel() const { return m_pageLabel; }
    QLabel *totalLabel() const { return m_totalLabel; }
    QComboBox *pageSizeBox() const { return m_sizeBox; }
    SpinLineEdit *pageEdit() const { return m_pageEdit; }

public slots:
    void onGroupComboBoxClicked(int index);
    void onPrePageBtnClicked();
    void onNextPageBtnClicked();
    void onPageEditAccept(const QString &text);
    void onAllSelectBtnClicked(bool checked);
    void onDeviceChecked(const QString &deviceId, bool checked);
    void onRemovedDevice(const QString &deviceId, int gId);

private:
    void reload();
    void showPage(int page);
    void clearRows();
    bool allRowsChecked() const;
    void fillPageSizeBox();

    IconButton *m_allBtn = nullptr;
    BaseListWidget *m_list = nullptr;
    QList<DeviceInfo *> m_devices;
    QLabel *m_totalLabel = nullptr;
    QComboBox *m_sizeBox = nullptr;
    IconButton *m_preBtn = nullptr;
    IconButton *m_nextBtn = nullptr;
    QLabel *m_pageLabel = nullptr;
    SpinLineEdit *m_pageEdit = nullptr;
    QSet<QString> m_selected;
    int m_groupFilter = -1;
    int m_pageSize = 10;
    int m_currentPage = -1;
    QString m_searchText;
};
