#pragma once

#include <QColor>
#include <QFrame>
#include <QStringList>

class IconButton;
class QCompleter;
class QHBoxLayout;
class QLineEdit;

// The program's single-line text field: a frame that draws its own border around, in one row, an optional head
// icon, a borderless line edit (the focus proxy, reached directly by the windows for placeholders, echo modes,
// validators and lengths), a clear button and an optional tail icon. Subclasses append their widgets at the end.
class LineEditFrame : public QFrame {
    Q_OBJECT
public:
    explicit LineEditFrame(QWidget *parent = nullptr);
    ~LineEditFrame() override;

    QLineEdit *getLineEdit() const { return m_lineEdit; }
    QString getText() const;
    void setText(const QString &text);
    void setTextColor(const QColor &color);
    // 0 no border, 2 the bottom line only, anything else the rounded rectangle; takes effect at the next paint.
    void setBorderStyle(int style);
    int borderStyle() const { return m_borderStyle; }
    void setClearBtnVisible(bool visible);
    // A new case-insensitive completer over the list (at most 6 rows) each call; the frame owns it.
    void setCompleterList(const QStringList &list);
    QCompleter *completer() const { return m_completer; }
    // false: read-only and the tail icon hidden; true: editable and the tail icon shown.
    void setEditEnabled(bool enabled);
    void setHeadIcon(const QString &normalName, const QString &checkedName = QString());
    void setTailIcon(const QString &normalName, const QString &checkedName = QString());
    void setIconSize(int w, int h);

    IconButton *headIcon() const { return m_headIcon; }
    IconButton *tailIcon() const { return m_tailIcon; }
    IconButton *clearButton() const { return m_clearBtn; }

public slots:
    virtual void onClearBtnClicked();

signals:
    void sendIconClicked();
    void sendHeadIconClicked();
    void sendTextChanged(const QString &text);
    void sendEditingFinished();
    void sendAccept(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    QHBoxLayout *m_layout = nullptr;
    IconButton *m_headIcon = nullptr;
    QLineEdit *m_lineEdit = nullptr;
    IconButton *m_clearBtn = nullptr;
    IconButton *m_tailIcon = nullptr;
    QCompleter *m_completer = nullptr;
    int m_borderStyle = 1;
    const int m_radius = 4;
    // In logical pixels: the painter already scales by the device pixel ratio.
    const int m_borderWidth = 1;
    QColor m_borderColor{"#BBBBBB"};
};
