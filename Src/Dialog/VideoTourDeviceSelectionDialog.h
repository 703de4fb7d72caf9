#pragma once

#include <QStringList>

#include "Dialog/BaseDialog.h"

class IconButton;
class LineEditFrame;
class QComboBox;
class TourDeviceSelectionListWidget;

// The video tour's device picker: a search field, a group filter, Reset and Search over the paged device table
// with its check boxes. The checked devices are read back when exec() returns 1.
class VideoTourDeviceSelectionDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit VideoTourDeviceSelectionDialog(QWidget *parent = nullptr);

    void setSelectedDeviceList(const QStringList &ids);
    QStringList getSelectedDeviceList() const;

public slots:
    void onGroupComboBoxClicked(int index);
    void onSearchEditAccept(const QString &text);
    void onResetBtnClicked();
    void onSearchBtnClicked();

private:
    IconButton *makeFilterButton(const QString &name, const QString &icon, const QString &text, const QColor &back);

    LineEditFrame *m_searchEdit = nullptr;
    QComboBox *m_groupBox = nullptr;
    IconButton *m_resetBtn = nullptr;
    IconButton *m_searchBtn = nullptr;
    TourDeviceSelectionListWidget *m_deviceTable = nullptr;
};
