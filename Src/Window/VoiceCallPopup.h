#pragma once

#include <QString>
#include <QWidget>

class BaseListWidget;
class VoiceCallItemWidget;

// The stack of incoming calls at the bottom right of the main window, newest on top, one card per calling device.
// Only one call is taken at a time; the others keep ringing beside it.
class VoiceCallPopup : public QWidget {
    Q_OBJECT
public:
    static const int kCardHeight = 278;

    explicit VoiceCallPopup(QWidget *parent = nullptr);

    void addVoiceCall(const QString &deviceId);
    QString currentCall() const { return m_currentCall; }
    int callCount() const;
    VoiceCallItemWidget *callItem(const QString &deviceId) const;
    BaseListWidget *listWidget() const { return m_listWidget; }

public slots:
    void onDevicePixmapChange(QString deviceId);
    void onItemWidgetClose(QString deviceId);
    void onRequestCall(QString deviceId);

private:
    void addCallItem(const QString &deviceId);
    void resizeToCards();
    void scrollToCurrent();

    BaseListWidget *m_listWidget = nullptr;
    QString m_currentCall;
};
