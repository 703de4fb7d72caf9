#pragma once

#include <QWidget>

class BaseListWidget;
class BasicLabel;
class BasicPushButton;
class DeviceTreeWidget;
class IconButton;
class IconLabel;
class QFrame;
class SearchLineEdit;

// The device list of the live page's sidebar: a search box with a list/card switch, the title with the device
// count and a create-group button, the live tree (a result list takes its place while a search text is typed), a
// page shown while the account has no device, and a bottom bar to add devices or to remove several at once in a
// check mode. Its three states (tree or results, list or cards, normal or check mode) are independent. GUI thread.
class ReviewDeviceListWidget : public QWidget {
    Q_OBJECT
public:
    explicit ReviewDeviceListWidget(QWidget *parent = nullptr);

    SearchLineEdit *searchEdit() const { return m_searchEdit; }
    IconButton *layoutButton() const { return m_layoutButton; }
    IconLabel *tipIcon() const { return m_tipIcon; }
    BasicLabel *countLabel() const { return m_countLabel; }
    IconButton *addGroupButton() const { return m_addGroupBtn; }
    BaseListWidget *resultList() const { return m_resultList; }
    DeviceTreeWidget *tree() const { return m_tree; }
    QFrame *emptyPage() const { return m_emptyPage; }
    IconButton *emptyAddButton() const { return m_emptyAddBtn; }
    QFrame *bottomBar() const { return m_bottomBar; }
    IconButton *removeButton() const { return m_removeBtn; }
    IconButton *addButton() const { return m_addBtn; }
    QFrame *checkBar() const { return m_checkBar; }
    BasicPushButton *closeButton() const { return m_closeBtn; }
    BasicPushButton *selectAllButton() const { return m_selectAllBtn; }
    BasicPushButton *deleteButton() const { return m_deleteBtn; }

public slots:
    void onCardBtnClicked(bool checked);
    void onAddGroupBtnClicked(bool checked);
    void onAddDeviceBtnClicked();
    void onDeleteDeviceBtnClicked();
    void onCloseCheckableBtnClicked();
    void onAllSelectCheckableBtnClicked(bool checked);
    void onDeleteCheckableBtnClicked();
    void onSearchAccept(const QString &text);
    void onHasCheckedDevice(bool checked);
    void onDevicePlayStateChange(QString deviceId, bool state);
    void onDeviceViewSelected(QString deviceId);
    void onDeviceNumChange();

private:
    void initData();

    SearchLineEdit *m_searchEdit;
    IconButton *m_layoutButton;
    IconLabel *m_tipIcon;
    BasicLabel *m_countLabel;
    IconButton *m_addGroupBtn;
    BaseListWidget *m_resultList;
    DeviceTreeWidget *m_tree;
    QFrame *m_emptyPage;
    IconButton *m_emptyAddBtn;
    QFrame *m_bottomBar;
    IconButton *m_removeBtn;
    IconButton *m_addBtn;
    QFrame *m_checkBar;
    BasicPushButton *m_closeBtn;
    BasicPushButton *m_selectAllBtn;
    BasicPushButton *m_deleteBtn;
};
