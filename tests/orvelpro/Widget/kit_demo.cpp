// A page of the control kit for a person or a script to drive: a tab bar, a speed menu button, an event list of
// 20 keyed rows, a pane with its overlay, the recording light and the talk badge. Every signal is printed as one
// JSON line; "ready" and "menu" lines give the global positions a script clicks.
#include <QApplication>
#include <QButtonGroup>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <cstdio>

#include "Application.h"
#include "Widget/BaseContentWindow.h"
#include "Widget/BaseListViewItemWidget.h"
#include "Widget/BaseListWidget.h"
#include "Widget/MenuButton.h"
#include "Widget/MenuWidget.h"
#include "Widget/PlayMask.h"
#include "Widget/PushTabBar.h"
#include "Widget/RecordStatusLightWidget.h"
#include "Widget/TalkingWidget.h"

namespace {

void emitLine(const QJsonObject &o) {
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

// Screen pixels, as xdotool and a root-window shot count them.
QJsonArray physical(QWidget *w, const QPoint &global) {
    const qreal dpr = w->devicePixelRatioF();
    return QJsonArray{qRound(global.x() * dpr), qRound(global.y() * dpr)};
}

QJsonArray centre(QWidget *w, const QRect &local) { return physical(w, w->mapToGlobal(local.center())); }

class EventRow : public BaseListViewItemWidget {
public:
    EventRow(const QString &key, QWidget *parent = nullptr) : BaseListViewItemWidget(parent), m_key(key) {
        auto *row = new QVBoxLayout(this);
        row->addWidget(new QLabel(key, this));
    }
    void onDoubleClicked() override { emitLine({{"onDoubleClicked", m_key}}); }

private:
    QString m_key;
};

}  // namespace

int main(int argc, char **argv) {
    Application::prepare({});
    QApplication app(argc, argv);
    Application::setupApplication();
    QTranslator translator;
    if (translator.load(":/Trans/Translation/language_en.qm")) QCoreApplication::installTranslator(&translator);

    BaseContentWindow page;
    page.setWindowFlag(Qt::FramelessWindowHint);
    page.setBackgroundColor(QColor("#F2F2F2"));
    auto *column = new QVBoxLayout(&page);

    auto *tabs = new PushTabBar(&page);
    QObject::connect(tabs, &PushTabBar::sendTabClicked, [](int id) { emitLine({{"sendTabClicked", id}}); });
    tabs->addTab("Live");
    tabs->addTab("Playback");
    tabs->addTab("Alarm");
    column->addWidget(tabs);

    auto *speed = new MenuButton(&page);
    MenuWidget *speedMenu = MenuWidget::getPlaySpeedMenu(speed);
    speed->setMenuWidget(speedMenu);
    speed->setMenuText("1x");
    speed->setFixedSize(140, 30);
    QObject::connect(speedMenu, &QMenu::aboutToShow, speedMenu, [speedMenu] {
        QTimer::singleShot(150, speedMenu, [speedMenu] {
            emitLine({{"menu", centre(speedMenu, speedMenu->actionGeometry(speedMenu->actions().at(3)))}});
        });
    });
    QObject::connect(speed, &MenuButton::sendCheckedActionChange, [speed](int data) {
        emitLine({{"sendCheckedActionChange", data}});
        emitLine({{"buttonText", speed->text()}});
    });
    column->addWidget(speed);

    auto *list = new BaseListWidget(&page);
    list->setEventListStyle();
    list->setFixedSize(480, 300);
    for (int i = 0; i < 20; ++i) list->addItemWidget(new EventRow(QString("row-%1").arg(i)), QString("row-%1").arg(i));
    column->addWidget(list);

    auto *pane = new QWidget(&page);
    pane->setFixedSize(480, 270);
    pane->setStyleSheet("background:#202020");
    auto *mask = new PlayMask(pane);
    mask->setGeometry(0, 0, 480, 270);
    mask->setState(1);
    auto *light = new RecordStatusLightWidget(pane);
    light->setGeometry(450, 10, 16, 16);
    auto *talking = new TalkingWidget(pane);
    talking->move(10, 10);
    column->addWidget(pane);

    page.move(0, 0);
    page.show();
    // The positions a script clicks and samples; again after a choice, which may move the rows below the button.
    const auto report = [&](const char *name) {
        QAbstractButton *second = tabs->buttonGroup()->button(1);
        emitLine({{name,
                   QJsonObject{{"tab2", centre(second, second->rect())},
                               {"tab2Underline", physical(second, second->mapToGlobal(QPoint(second->width() / 2,
                                                                                              second->height() - 2)))},
                               {"menuButton", centre(speed, speed->rect())},
                               {"row3", centre(list->viewport(), list->visualItemRect(list->item(3)))},
                               {"light", centre(light, light->rect())}}}});
    };
    QTimer::singleShot(500, &page, [&] { report("ready"); });
    QObject::connect(speed, &MenuButton::sendCheckedActionChange, &page,
                     [&] { QTimer::singleShot(300, &page, [&] { report("geometry"); }); });
    return app.exec();
}
