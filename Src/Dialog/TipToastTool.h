#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// Shows toasts. Made once on the GUI thread (main does it before the client library starts), so that postTip from
// any thread reaches onMsgTip queued on that thread.
class TipToastTool : public QObject {
    Q_OBJECT
public:
    static TipToastTool *instance();
    // GUI thread only: a self-deleting toast over the parent (over the screen for none).
    static void showTip(const QString &text, QWidget *parent = nullptr);
    // Any thread.
    static void postTip(const QString &text, QWidget *parent = nullptr);

signals:
    void sendMsgTip(QString text, QPointer<QWidget> parent);

public slots:
    void onMsgTip(QString text, QPointer<QWidget> parent);

private:
    TipToastTool();
};
