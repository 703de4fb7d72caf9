#pragma once

#include <QStringList>
#include <QVariant>

#include "Widget/IconButton.h"

class BaseListWidget;
class BasePopup;
class LineEditFrame;
class QListWidgetItem;

// The telephone area-code picker of the account field: shows "+<code>" with an arrow; a press opens a drop-down
// with a search field over the countries and regions and their codes. It sends no signal: the field reads the code.
class AreaCodeButton : public IconButton {
    Q_OBJECT
public:
    explicit AreaCodeButton(QWidget *parent = nullptr);

    // Every "+" removed; shows "+<code>" without consulting the list.
    void setAreaCode(const QString &code);
    // The code without "+".
    QVariant getCurrentData() const;

    BasePopup *popup() const { return m_popup; }
    BaseListWidget *listWidget() const { return m_listWidget; }
    LineEditFrame *searchEdit() const { return m_searchEdit; }
    QStringList allEntries() const { return m_allEntries; }

    void setPressState(bool pressed) override;
    void paintText() override;
    void updateSize() override;

public slots:
    void onSearchTextChanged(const QString &text);
    void onSelectItem(QListWidgetItem *item);
    void updateDisplayAreaView();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QStringList m_allEntries;
    QStringList m_shownEntries;
    QString m_code;
    LineEditFrame *m_searchEdit = nullptr;
    BaseListWidget *m_listWidget = nullptr;
    BasePopup *m_popup = nullptr;
};
