#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

class QWidget;
class MsgTipToast;

// Shows toasts. Made once on the GUI thread (main does it before the client library starts), so that postTip from
// any thread reaches onMsgTip queued on that thread. Texts come in already translated.
class TipToastTool : public QObject {
    Q_OBJECT
public:
    static TipToastTool *instance();
    // GUI thread only: a self-deleting toast centred over the parent (not moved for none).
    static MsgTipToast *showTip(const QString &msg, QWidget *parent = nullptr);
    // GUI thread only: a toast above the global point (centred on it) or with its bottom-left corner on it.
    static MsgTipToast *showTipAt(const QString &msg, const QPoint &point, bool centred, QWidget *parent = nullptr);
    // Any thread. On the GUI thread the toast is shown before this returns; from another thread it is queued,
    // and dropped when the parent is destroyed before it is handled.
    static void postTip(const QString &msg, QWidget *parent = nullptr);

    // Where a toast of this size goes over the parent (the available area is that of the screen under the
    // cursor, used only for a parent that is not a top-level window).
    static QPoint placeOver(QWidget *parent, const QSize &toast, const QRect &available);

signals:
    // The parent travels guarded, so a parent gone before the queued call is handled shows nothing;
    // parentGiven tells that case apart from a toast posted without a parent.
    void sendMsgTip(QString msg, QPointer<QWidget> parent, bool parentGiven);

public slots:
    void onMsgTip(QString msg, QPointer<QWidget> parent, bool parentGiven);

private:
    TipToastTool();
};
