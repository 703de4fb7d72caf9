#pragma once

#include <QWidget>

#include "Manager/SdkManager.h"

class BaseListWidget;
class QLabel;
class ReviewFaceCaptureItemWidget;

// The live page's "Face Capture" tab: every face event any device pushes while the program runs, newest on top,
// under a title with the number of face events seen. The list keeps the newest kMaxRows rows so a long run does not
// grow without bound; the count goes on counting every listed event. Each row's key is the event's face id, under
// which its picture is fetched once. GUI thread.
class ReviewFaceAlarmWidget : public QWidget {
    Q_OBJECT
public:
    explicit ReviewFaceAlarmWidget(QWidget *parent = nullptr);

    BaseListWidget *listWidget() const { return m_list; }
    QLabel *countLabel() const { return m_countLabel; }
    int count() const { return m_count; }
    ReviewFaceCaptureItemWidget *rowAt(int row) const;

    static constexpr int kMaxRows = 1000;
    static constexpr int kFaceEventType = 100002;

public slots:
    void onDeviceEventNotice(QString deviceId, OrvDeviceEvent eInfo);
    void onImageDownFinished(QString fileId);

private:
    void updateCountLabel();

    BaseListWidget *m_list;
    QLabel *m_countLabel;
    int m_count = 0;
};
