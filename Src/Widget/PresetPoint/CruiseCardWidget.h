#pragma once

#include <QFrame>
#include <QStringList>

#include <WDeviceRecords.h>

class IconButton;
class QLabel;
class SlidingButton;

// The card of a device's cruise (its "intelligent patrol"): the on/off switch, the path as preset names, the linger
// time and, for the owner, the edit button.
class CruiseCardWidget : public QFrame {
    Q_OBJECT
public:
    explicit CruiseCardWidget(QWidget *parent = nullptr);

    // Shows the cruise; setting the switch from here emits nothing.
    void setCruiseInfo(const win::CruiseNode &cruise, const QStringList &names);
    win::CruiseNode cruiseInfo() const { return m_cruise; }
    IconButton *editButton() const { return m_editBtn; }
    SlidingButton *openSwitch() const { return m_openBtn; }
    QLabel *pathLabel() const { return m_pathLabel; }
    QLabel *lingerLabel() const { return m_lingerLabel; }

    // The linger time of a cruise: the sum of the "DWell" seconds of its linger actions; *found tells whether it has
    // any.
    static int lingerSeconds(const win::CruiseNode &cruise, bool *found = nullptr);
    // The path as shown: "None" without names, "A->B" for up to two, "A->…->Z" for more.
    static QString pathText(const QStringList &names);

    static constexpr int kLingerActionType = 1032;

signals:
    void sendOpenBtnClicked(int cruiseId, bool state);
    void sendEditBtnClicked(int cruiseId);

public slots:
    void onOpenBtnToggled(bool checked);
    void onEditBtnClicked();

private:
    win::CruiseNode m_cruise;
    QLabel *m_titleLabel = nullptr;
    SlidingButton *m_openBtn = nullptr;
    IconButton *m_editBtn = nullptr;
    QLabel *m_pathLabel = nullptr;
    QLabel *m_lingerLabel = nullptr;
};
