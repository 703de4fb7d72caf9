#pragma once

#include "Widget/BaseListViewItemWidget.h"

class IconButton;
class IconLabel;
class QLabel;

// One recipient of a share: avatar, account name (selectable, shown as plain characters since any account may
// choose it) and a button that asks to drop the row.
class AccountSharingItemWidget : public BaseListViewItemWidget {
    Q_OBJECT
public:
    AccountSharingItemWidget(const QString &userName, const QString &userId, QWidget *parent = nullptr);

    QString getUserId() const { return m_userId; }
    QString getUserName() const { return m_userName; }
    void updateStyle() override;

signals:
    void sendClosed(QString userId);

private:
    QString m_userId;
    QString m_userName;
    IconLabel *m_avatarLabel = nullptr;
    QLabel *m_nameLabel = nullptr;
    IconButton *m_closeBtn = nullptr;
};
