#pragma once

#include <QList>
#include <QMap>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QGridLayout;
class QMimeData;
class ReviewPlayCardWidget;

// The pane counts of the live wall.
enum SplitScreenMode {
    SplitScreen1 = 1,
    SplitScreen4 = 4,
    SplitScreen8 = 8,
    SplitScreen9 = 9,
    SplitScreen16 = 16,
    SplitScreen25 = 25
};
Q_DECLARE_METATYPE(SplitScreenMode)

// The live wall: a grid of 1, 4, 8, 9, 16 or 25 panes of which exactly one is selected. It rebuilds the grid for a
// split (keeping the first panes with their devices), places dropped tree rows and chosen devices into panes, swaps
// two panes when one is dropped on the other, and saves and restores which device played in which pane.
class ReviewPlayView : public QWidget {
    Q_OBJECT
public:
    explicit ReviewPlayView(QWidget *parent = nullptr);

    void savePlayWindow();
    void restorePlayWindow();
    int splitMode() const { return m_split; }
    // The cards in pane order (ascending `index`).
    QList<ReviewPlayCardWidget *> getSortedCards() const;
    ReviewPlayCardWidget *cardByIndex(int index) const;
    ReviewPlayCardWidget *findCard(const QString &deviceId) const;
    ReviewPlayCardWidget *selectedCard() const;
    QGridLayout *grid() const { return m_grid; }
    // Handles what a drop that started in this process carries at pos: a pane (swap) or tree rows (placement).
    // False when refused: damaged, padded or out-of-wall payloads, no pane at pos, a pane that can't take it.
    bool dropMime(const QMimeData *mime, const QPoint &pos);

signals:
    void sendSetSplitMode(SplitScreenMode mode);
    void sendSetSidebarVisible(bool visible);
    void sendCardMenuActionClicked(int btnId);
    void sendSelectCardChange(ReviewPlayCardWidget *card);

public slots:
    void onAddedPlayDevice(QString deviceId);
    void onAddPlayDevice(QString deviceId);
    void onDeviceDataChange(QString deviceId);
    void onDeviceOnlineStateChange(QString deviceId, int online);
    void onRemovedDevice(QString deviceId);
    void onRemovePlay(QString deviceId);
    void onCardClicked(QAbstractButton *button);
    void onDeviceItemSelected(QString deviceId);
    void onSplitModeChange(SplitScreenMode mode, int index = -1);
    void onCardDoubleClicked(ReviewPlayCardWidget *card);
    QList<ReviewPlayCardWidget *> onGetPlayCardList(QList<int> cardIndexList);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void initData();
    QList<ReviewPlayCardWidget *> createPlayCards(int count, int index);
    void placeCard(ReviewPlayCardWidget *card, int position);
    ReviewPlayCardWidget *cardAt(const QPoint &pos) const;
    void selectNextFreeCard(int index);
    bool dropCard(const QByteArray &bytes, const QPoint &pos);
    bool dropDevices(const QByteArray &bytes, const QPoint &pos);
    void fillFrom(int position, const QStringList &deviceIds);

    QGridLayout *m_grid;
    QButtonGroup *m_group = nullptr;
    int m_split = 0;
};
