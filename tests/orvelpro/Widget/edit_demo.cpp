// A page of line edits and pickers for a person or a script to drive (English): the account field with its
// area-code button, a password field, a search box, a number field, a date field, a time field and a playback
// slider. Every signal is printed as one JSON line; "ready" and the popup lines give the global positions a script
// clicks.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <cstdio>

#include "Application.h"
#include "Dialog/BasePopup.h"
#include "Manager/ConfigManager.h"
#include "Widget/AccountLineEditFrame.h"
#include "Widget/AreaCodeButton.h"
#include "Widget/BaseContentWindow.h"
#include "Widget/BaseListWidget.h"
#include "Widget/CalenderKeyWidget.h"
#include "Widget/CalenderWidget.h"
#include "Widget/DateSelectEdit.h"
#include "Widget/PwdLineEditFrame.h"
#include "Widget/SearchLineEdit.h"
#include "Widget/SpinLineEdit.h"
#include "Widget/TimeAxisSliderWidget.h"
#include "Widget/TimeSelectEdit.h"

namespace {

// Shows a window of input widgets, prints what they report as compact JSON objects on standard
// output, and runs the event loop so that a driver can click at the printed positions and read the
// effect. Every object goes out through emitLine, which flushes each time so that a reader on a
// pipe gets the line at once. The physical and centre helpers turn widget coordinates into device
// pixels, and ShowWatcher reports popups opening and closing. Positions are read from delayed
// timers, since layout and window placement finish only after control returns to the event loop.
void emitLine(const QJsonObject &o) {
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

// Qt's global coordinates are logical, so they are scaled by the widget's pixel ratio: at 1.5, the
// point (101, 40) becomes [152, 60].
QJsonArray physical(QWidget *w, const QPoint &global) {
    const qreal dpr = w->devicePixelRatioF();
    return QJsonArray{qRound(global.x() * dpr), qRound(global.y() * dpr)};
}

// The rectangle must be in the coordinates of w itself. For a list row that means passing the
// viewport, not the list.
QJsonArray centre(QWidget *w, const QRect &local) { return physical(w, w->mapToGlobal(local.center())); }
QJsonArray centre(QWidget *w) { return centre(w, w->rect()); }

// Runs a function after each show or hide of a watched widget.
class ShowWatcher : public QObject {
public:
    // The watched widget becomes the parent, so the watcher is deleted with it and callers can
    // drop the pointer that new returns.
    ShowWatcher(QWidget *watched, std::function<void(bool shown)> f) : QObject(watched), m_f(std::move(f)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Show || e->type() == QEvent::Hide) {
            const bool shown = e->type() == QEvent::Show;
            // The event does not outlive this call, so its kind is copied into a bool for the
            // timer. With this as context, the call is dropped if the watcher is destroyed first.
            QTimer::singleShot(200, this, [this, shown] { m_f(shown); });
        }
        // False lets the event go on to the widget; true would swallow it.
        return false;
    }

private:
    std::function<void(bool)> m_f;
};

}  // namespace

int main(int argc, char **argv) {
    Application::prepare({});
    QApplication app(argc, argv);
    Application::setupApplication();
    // Comes before the account field is built, because a new field takes its area code and country
    // list from the language; 2 gives +44 and the English list.
    ConfigManager::instance()->setSystemLanguage(2);
    QTranslator translator;
    // Comes before the widgets, so that text translated in their constructors is English. If the
    // load fails, the page still runs with untranslated text.
    if (translator.load(":/Trans/Translation/language_en.qm")) QCoreApplication::installTranslator(&translator);

    BaseContentWindow page;
    page.setWindowFlag(Qt::FramelessWindowHint);
    page.setBackgroundColor(QColor("#FFFFFF"));
    auto *column = new QVBoxLayout(&page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto *account = new AccountLineEditFrame(&page);
    account->setFixedWidth(320);
    AreaCodeButton *code = account->areaCodeButton();
    QObject::connect(account, &LineEditFrame::sendTextChanged, [=](const QString &) {
        // The button's place once the layout has made room for it.
        QTimer::singleShot(100, code, [=] {
            // An empty areaCode means the button is hidden at that moment; the position is printed
            // all the same.
            emitLine({{"areaCode", code->isHidden() ? QString() : code->text()},
                      {"getAccount", account->getAccount()},
                      {"at", centre(code)}});
        });
    });
    new ShowWatcher(code->popup(), [=](bool shown) {
        if (shown) {
            emitLine({{"areaPopup", QJsonObject{{"search", centre(code->searchEdit())}}}});
        } else {
            // Printed however the popup closed, so a script must compare the code to tell a choice
            // from a dismissal.
            emitLine({{"areaCode", code->text()}, {"getAccount", account->getAccount()}});
        }
    });
    QObject::connect(code->searchEdit(), &LineEditFrame::sendTextChanged, [=] {
        QTimer::singleShot(200, code, [=] {
            QListWidget *list = code->listWidget();
            // Silent until the search leaves exactly one row: "886" leaves Taiwan+886, while "86"
            // matches several entries and prints nothing.
            if (list->count() == 1)
                emitLine({{"areaRow", list->item(0)->text()},
                          {"at", centre(list->viewport(), list->visualItemRect(list->item(0)))}});
        });
    });
    column->addWidget(account);

    auto *pwd = new PwdLineEditFrame(&page);
    pwd->setFixedWidth(320);
    column->addWidget(pwd);

    auto *search = new SearchLineEdit(&page);
    search->setFixedWidth(320);
    QObject::connect(search, &LineEditFrame::sendAccept, [](const QString &t) { emitLine({{"sendAccept", t}}); });
    column->addWidget(search);

    auto *spin = new SpinLineEdit(&page);
    spin->setFixedWidth(120);
    spin->setRange(1, 10);
    spin->setValue(1);
    // Connected after the range and value are set, so nothing raised by that setup reaches the
    // output. The date, time and slider signals follow the same order.
    QObject::connect(spin, &SpinLineEdit::sendEditFinished, [](int v) { emitLine({{"sendEditFinished", v}}); });
    column->addWidget(spin);

    auto *date = new DateSelectEdit(&page);
    date->setFixedWidth(220);
    date->setDate(QDate(2024, 3, 15));
    // Fixed dates keep the page independent of today. The 10th is in both sets, the 3rd and 15th
    // only in the record set, and the 15th is also the current date.
    date->getCalenderWidget()->setRecordCalender({QDate(2024, 3, 3), QDate(2024, 3, 10), QDate(2024, 3, 15)});
    date->getCalenderWidget()->setEventCalender({QDate(2024, 3, 10)});
    const auto dateText = [](const QDate &d) { return d.toString("yyyy-MM-dd"); };
    QObject::connect(date, &DateSelectEdit::sendCurrentDateChange,
                     [=](const QDate &d) { emitLine({{"sendCurrentDateChange", dateText(d)}}); });
    QObject::connect(date, &DateSelectEdit::sendSelectDate,
                     [=](const QDate &d) { emitLine({{"sendSelectDate", dateText(d)}}); });
    new ShowWatcher(date->popup(), [=](bool shown) {
        if (!shown) {
            emitLine({{"datePopup", "hidden"}});
            return;
        }
        // Prints nothing if no key carries 20 March, as when the calendar has been moved to a
        // month that does not include it.
        for (CalenderKeyWidget *k : date->getCalenderWidget()->keys())
            if (k->date() == QDate(2024, 3, 20)) emitLine({{"datePopup", QJsonObject{{"day20", centre(k)}}}});
    });
    column->addWidget(date);

    auto *time = new TimeSelectEdit(&page);
    time->setFixedWidth(220);
    time->setTimeRange(QTime(8, 30, 15), QTime(9, 10));
    time->setTime(QTime(8, 45));
    QObject::connect(time, &TimeSelectEdit::sendCurTimeChange,
                     [](const QTime &t) { emitLine({{"sendCurTimeChange", t.toString("HH:mm:ss")}}); });
    new ShowWatcher(time->popup(), [=](bool shown) { emitLine({{"timePopup", shown ? "shown" : "hidden"}}); });
    column->addWidget(time);

    auto *slider = new TimeAxisSliderWidget(&page);
    slider->setFixedSize(600, 14);
    // The range runs over midnight, 15 s on either side, so its end is the smaller clock time.
    // That makes 30 s over 600 px, or 20 px a second.
    slider->setTimeRange(QTime(23, 59, 45), QTime(0, 0, 15));
    QObject::connect(slider, &TimeAxisSliderWidget::sendValueChange, [](int v) { emitLine({{"sendValueChange", v}}); });
    QObject::connect(slider, &TimeAxisSliderWidget::sendValueAction, [](int v) { emitLine({{"sendValueAction", v}}); });
    column->addSpacing(30);
    column->addWidget(slider);

    page.move(0, 0);
    page.show();
    // Capturing by reference works because app.exec() below keeps the locals of main alive while
    // the timers run.
    QTimer::singleShot(500, &page, [&] {
        emitLine({{"ready", QJsonObject{{"account", centre(account->getLineEdit())},
                                        {"search", centre(search->getLineEdit())},
                                        {"date", centre(date)},
                                        {"time", centre(time)},
                                        {"sliderMiddle", physical(slider, slider->mapToGlobal(QPoint(300, 7)))},
                                        {"sliderLeft", physical(slider, slider->mapToGlobal(QPoint(100, 7)))}}}});
    });
    // The hover label's text after each move over the slider.
    struct HoverPrinter : QObject {
        TimeAxisSliderWidget *s;
        explicit HoverPrinter(TimeAxisSliderWidget *slider) : QObject(slider), s(slider) { s->installEventFilter(this); }
        bool eventFilter(QObject *, QEvent *e) override {
            // The filter sees the move before the slider does. The zero timer reads the label
            // after the slider has handled the move; a direct read would give the text from before
            // it.
            if (e->type() == QEvent::MouseMove)
                QTimer::singleShot(0, this, [this] { emitLine({{"hoverLabel", s->hoverLabel()->text()}}); });
            return false;
        }
    };
    new HoverPrinter(slider);
    return app.exec();
}
