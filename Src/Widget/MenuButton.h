#pragma once

#include <QPointer>
#include <QVariant>

#include "Widget/IconButton.h"

class MenuWidget;
class QAction;

// A drop-down button: the chosen item's text beside an arrow that points down while its menu is open; it reports
// the chosen item's data.
class MenuButton : public IconButton {
    Q_OBJECT
public:
    explicit MenuButton(QWidget *parent = nullptr);

    // The menu is not owned; null detaches the current one.
    void setMenuWidget(MenuWidget *menu);
    MenuWidget *menuWidget() const { return m_menu; }
    void setCheckedData(const QVariant &data);
    QVariant checkedData() const { return m_checkedData; }
    void setMenuText(const QString &text);

    void paintText() override;

signals:
    void sendCheckedActionChange(int data);

public slots:
    void onMenuClicked(QAction *action);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<MenuWidget> m_menu;
    QVariant m_checkedData;
};
