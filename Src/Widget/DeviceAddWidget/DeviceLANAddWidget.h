#pragma once

#include <QWidget>

#include "Manager/SdkManager.h"

class DeviceLANAddSearchTimeoutWidget;
class DeviceLANAddSearchWidget;
class DeviceLANSearchShow;
class QStackedWidget;
class QTimer;

// The local-network page of the add-device dialog: searches the network for devices not yet in the account and
// shows the search (page 0), nothing found (page 1, after 6000 ms) or the results (page 2). A search starts as soon
// as the page is made.
class DeviceLANAddWidget : public QWidget {
    Q_OBJECT
public:
    explicit DeviceLANAddWidget(QWidget *parent = nullptr);

    // One search answer: dropped when the account holds the device, else listed under the name the library holds.
    void addFoundRecord(const QString &deviceId, const QString &ip);

    QStackedWidget *stack() const { return m_stack; }
    QTimer *searchTimer() const { return m_timer; }
    DeviceLANAddSearchWidget *searchPage() const { return m_searchPage; }
    DeviceLANAddSearchTimeoutWidget *timeoutPage() const { return m_timeoutPage; }
    DeviceLANSearchShow *resultPage() const { return m_resultPage; }

public slots:
    void onFoundDevice(OrvFoundDevice deviceInfo);
    void onSearchTimeout();
    void onSearchBtnClicked();

private:
    void startSearch();

    QStackedWidget *m_stack = nullptr;
    QTimer *m_timer = nullptr;
    DeviceLANAddSearchWidget *m_searchPage = nullptr;
    DeviceLANAddSearchTimeoutWidget *m_timeoutPage = nullptr;
    DeviceLANSearchShow *m_resultPage = nullptr;
};
