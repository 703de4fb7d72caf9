#pragma once

#include <QList>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QPushButton;

// A row of text tabs (checkable push buttons in an exclusive group) on one continuous grey line; the current tab
// stands on a thick blue underline.
class PushTabBar : public QWidget {
    Q_OBJECT
public:
    explicit PushTabBar(QWidget *parent = nullptr);

    // -1 takes the number of tabs when that id is free, else the smallest free id above it; a given id is kept.
    void addTab(const QString &text, int id = -1);
    void insertTab(int position, const QString &text, int id);
    // The lead spacer's width; 0 hides it.
    void setTailWidth(int width);
    // The gap after each tab, for the gaps that exist and those to come.
    void setTabWidth(int width);

    QButtonGroup *buttonGroup() const { return m_group; }
    QList<QPushButton *> gaps() const { return m_gaps; }
    QPushButton *leadSpacer() const { return m_lead; }

signals:
    void sendTabClicked(int id);

public slots:
    void onBtnClicked(int id);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPushButton *makeFiller();

    QButtonGroup *m_group = nullptr;
    QHBoxLayout *m_row = nullptr;
    QList<QPushButton *> m_gaps;
    QPushButton *m_lead = nullptr;
    int m_gapWidth = 40;
};
