// The sign-in and main windows' speed figures (xvfb-run or offscreen, release tree):
//   - the QR page's onQueryUrl (encode a 120-character link at module size 10, scale, set): at most 5 ms;
//   - from the sign-in's arrival (MainObject::onLoginFinished) to the first paint of the main window with the
//     account's tree built, over the SDK double with 50 groups of 20 devices, beside building the same tree page
//     alone in a bare QMainWindow: at most 400 ms and at most 3 times the bare figure. The tree is the live page
//     sidebar's.
//
//   xvfb-run -a build/bench/bench_windows
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPaintEvent>
#include <QStackedWidget>

#include <string>

#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/SdkManager.h"
#include "Utils/QrLoginNetUtils.h"
#include "Widget/BaseContentWindow.h"
#include "Window/LoginWindow/LoginWindow.h"
#include "Window/LoginWindow/QrLoginWidget.h"
#include "Window/MainObject.h"
#include "Window/MainWindow.h"
#include "Window/ReviewWindow/ReviewSidebarView.h"
#include "double_stack.h"

namespace {
void loadLargeAccount() {
    std::string groups = "[";
    std::string error;
    for (int g = 0; g < 50; ++g) {
        groups += std::string(g ? "," : "") + R"({"uiUseFlag":1,"acGroupId":"g)" + std::to_string(g) +
                  R"(","acOwnerId":"U","struDevList":[)";
        for (int d = 0; d < 20; ++d) {
            const std::string id = "D" + std::to_string(g * 20 + d);
            groups += std::string(d ? "," : "") + R"({"uiUseFlag":1,"acDid":")" + id + R"("})";
            nqd::setDeviceInfo(id, R"({"DevName":"Camera )" + id + R"(","GroupId":"g)" + std::to_string(g) + R"("})",
                               &error);
            nqd::setCamera(id, 0, R"({"StreamCount":2})", &error);
        }
        groups += "]}";
    }
    nqd::setGroups(groups + "]", &error);
}

// Waits until the widget has painted once.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

void waitPainted(QWidget *w) {
    PaintWatch watch;
    w->installEventFilter(&watch);
    while (!watch.painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    w->removeEventFilter(&watch);
}

void BM_QrQueryUrl(benchmark::State &state) {
    QrLoginWidget page;
    page.resize(400, 600);
    page.show();
    const QString url = QrLoginNetUtils::qrText("https://localhost:8443/qr/login/" + QString(120 - 62, 'x'));
    for (auto _ : state) page.onQueryUrl(url);
}
BENCHMARK(BM_QrQueryUrl)->Unit(benchmark::kMillisecond);

void BM_TreeAlone(benchmark::State &state) {
    loadLargeAccount();
    for (auto _ : state) {
        GroupManager::release();
        DeviceManager::release();
        QMainWindow window;
        auto *page = new ReviewSidebarView;
        window.setCentralWidget(page);
        window.show();
        waitPainted(page);
    }
}
BENCHMARK(BM_TreeAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SignInToMainWindow(benchmark::State &state) {
    loadLargeAccount();
    for (auto _ : state) {
        nqd::setUserToken("");
        SdkManager::instance()->handleServerStatus(0, 0);
        MainObject main;
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        stack::signIn("U");
        SdkManager::instance()->handleServerStatus(4, 0);  // reaches MainObject::onLoginFinished
        MainWindow *window = main.mainWindow();
        while (!window->isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        waitPainted(window->page(0));
    }
}
BENCHMARK(BM_SignInToMainWindow)->Unit(benchmark::kMillisecond)->Iterations(5);
}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
