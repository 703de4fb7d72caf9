#pragma once

#include "Dialog/BaseDialog.h"

class QLabel;
class IconButton;
class IconLabel;
class LineEditFrame;

// The signed-in account: avatar, login account and nickname, the nickname changed in place. The nickname is
// stored when editing ends (Enter or a click elsewhere), so nothing is read back after exec().
class AccountInfoDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit AccountInfoDialog(QWidget *parent = nullptr);

public slots:
    void onEditBtnClicked();
    void onEditFinished();

private:
    IconLabel *m_avatarLabel = nullptr;
    QLabel *m_accountLabel = nullptr;
    QLabel *m_nickNameLabel = nullptr;
    LineEditFrame *m_nickNameEdit = nullptr;
    IconButton *m_editBtn = nullptr;
    QLabel *m_errorLabel = nullptr;
    bool m_editing = false;
};
