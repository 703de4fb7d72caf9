#pragma once

#include <QString>

#include "Widget/BaseListViewItemWidget.h"

class IconButton;
class IconLabel;
class QFrame;
class QLabel;
class QTimer;
class QVBoxLayout;
class VideoPlayer;
class VoiceCallToolButton;

// One incoming call in the voice-call popup: the calling device's snapshot and name, ringing with an animated
// accept button for fifteen seconds; accepted, the device's live video with sound and an open intercom, with mute,
// intercom and end-call buttons.
class VoiceCallItemWidget : public BaseListViewItemWidget {
    Q_OBJECT
public:
    static const int kRingMs = 15000;

    explicit VoiceCallItemWidget(const QString &deviceId, QWidget *parent = nullptr);
    ~VoiceCallItemWidget() override;

    void acceptCall();
    // Stops ringing against the timer; the card stays until it is ended.
    void stopRinging();
    void showPicture(const QPixmap &pixmap);

    QString deviceId() const { return m_deviceId; }
    VideoPlayer *player() const { return m_player; }
    QTimer *ringTimer() const { return m_ringTimer; }
    QLabel *nameLabel() const { return m_nameLabel; }
    IconLabel *pictureLabel() const { return m_pictureLabel; }
    IconButton *closeButton() const { return m_closeBtn; }
    VoiceCallToolButton *acceptButton() const { return m_acceptBtn; }
    VoiceCallToolButton *voiceButton() const { return m_voiceBtn; }
    VoiceCallToolButton *talkButton() const { return m_talkBtn; }

signals:
    void sendClose(QString deviceId);
    void sendRequestCall(QString deviceId);

public slots:
    void onCloseBtnClicked();
    void onAcceptBtnClicked();
    void onVoiceBtnClicked(bool checked);
    void onTalkBtnClicked(bool checked);
    void onTalkStateChange(QString deviceId, bool talking);
    void onTimeout();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void startTalkOrTell();
    void stopPlayer();

    QString m_deviceId;
    VideoPlayer *m_player = nullptr;
    QTimer *m_ringTimer = nullptr;
    QVBoxLayout *m_layout = nullptr;
    IconLabel *m_pictureLabel = nullptr;
    QFrame *m_header = nullptr;
    QLabel *m_nameLabel = nullptr;
    IconButton *m_closeBtn = nullptr;
    VoiceCallToolButton *m_acceptBtn = nullptr;
    VoiceCallToolButton *m_voiceBtn = nullptr;
    VoiceCallToolButton *m_talkBtn = nullptr;
};
