#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class BasicPushButton;
class LineEditFrame;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QLabel;

// The manual page of the add-device dialog: one licence code or device id typed and added, many licence codes
// imported from an .xlsx workbook (picked or dropped), and the empty licence-list template saved. Each result is a
// toast; added devices join the group chosen in the group box.
class DeviceAddManuallyWidget : public QWidget {
    Q_OBJECT
public:
    explicit DeviceAddManuallyWidget(QWidget *parent = nullptr);

    // Reads the licence codes of column A of the workbook's first sheet and adds them; any read failure adds
    // nothing and says so.
    void openExcelFile(const QString &path);
    // Adds every non-empty code by licence, in order.
    void addDeviceList(const QStringList &codes);

    LineEditFrame *licenseEdit() const { return m_licenseEdit; }
    QComboBox *groupBox() const { return m_groupBox; }
    QLabel *importBox() const { return m_importBox; }
    BasicPushButton *addButton() const { return m_addBtn; }
    BasicPushButton *fileButton() const { return m_fileBtn; }
    BasicPushButton *templateButton() const { return m_moduleBtn; }

public slots:
    void onGroupComboBoxClicked(int index);
    void onGroupBoxTextChange(const QString &text);
    void onAddBtnClicked();
    void onFileBtnClicked();
    void onModuleClicked();
    void onDeviceLicenseAddResult(int code, QString deviceId, QString msg);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    LineEditFrame *m_licenseEdit = nullptr;
    QComboBox *m_groupBox = nullptr;
    QLabel *m_importBox = nullptr;
    BasicPushButton *m_addBtn = nullptr;
    BasicPushButton *m_fileBtn = nullptr;
    BasicPushButton *m_moduleBtn = nullptr;
};
