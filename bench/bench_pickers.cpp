// The pickers beside bare Qt in the same run (offscreen). Goals: building an AreaCodeButton with the English list
// (reading and 250 rows) under 10 ms and one search keystroke (filter and rebuild) under 5 ms, each within 1.5x
// filling a bare QListWidget with the same lines; one paint of a 1920x14 playback slider under 0.3 ms; a month
// switch of the calendar with its paint under 2 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QTranslator>

#include "Application.h"
#include "Manager/ConfigManager.h"
#include "Utils/FileUtils.h"
#include "Widget/AreaCodeButton.h"
#include "Widget/CalenderWidget.h"
#include "Widget/TimeAxisSliderWidget.h"

namespace {

const QString kEnglishList = QStringLiteral(":/File/File/areacode_en.txt");

void BM_AreaCodeButtonBuild(benchmark::State &state) {
    for (auto _ : state) {
        AreaCodeButton button;
        benchmark::DoNotOptimize(button.allEntries().size());
    }
}

void BM_BareListBuild(benchmark::State &state) {
    for (auto _ : state) {
        const QStringList lines = FileUtils::getAreaCodeList(kEnglishList);
        QListWidget list;
        for (const QString &line : lines) {
            auto *item = new QListWidgetItem(line);
            item->setData(Qt::UserRole, line.section('+', 1));
            list.addItem(item);
        }
        benchmark::DoNotOptimize(list.count());
    }
}

void BM_AreaCodeSearchKeystroke(benchmark::State &state) {
    AreaCodeButton button;
    bool flip = false;
    for (auto _ : state) {
        // Alternating a filter that keeps a few rows with the empty text that brings all back.
        button.onSearchTextChanged(flip ? QString() : QStringLiteral("an"));
        flip = !flip;
    }
}

void BM_BareSearchKeystroke(benchmark::State &state) {
    const QStringList lines = FileUtils::getAreaCodeList(kEnglishList);
    QListWidget list;
    bool flip = false;
    for (auto _ : state) {
        list.clear();
        for (const QString &line : lines)
            if (flip || line.contains(QStringLiteral("an"))) list.addItem(line);
        flip = !flip;
    }
}

void BM_SliderPaint(benchmark::State &state) {
    TimeAxisSliderWidget slider;
    slider.resize(1920, 14);
    slider.setTimeRange(QTime(10, 0), QTime(11, 0));
    QImage target(1920, 14, QImage::Format_ARGB32_Premultiplied);
    int v = 0;
    for (auto _ : state) {
        slider.setValue(v = (v + 7) % 3600);
        slider.render(&target);
    }
}

void BM_CalendarMonthSwitch(benchmark::State &state) {
    CalenderWidget calendar;
    calendar.setFixedSize(324, 340);
    calendar.setSelectDate(QDate(2024, 3, 15));
    QSet<QDate> days;
    for (int d = 1; d <= 28; d += 3) days << QDate(2024, 3, d);
    calendar.setRecordCalender(days);
    QImage target(324, 340, QImage::Format_ARGB32_Premultiplied);
    bool next = true;
    for (auto _ : state) {
        next ? calendar.onNextMonthBtnClicked() : calendar.onPreMonthBtnClicked();
        next = !next;
        calendar.render(&target);
    }
}

}  // namespace

BENCHMARK(BM_AreaCodeButtonBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareListBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AreaCodeSearchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSearchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliderPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CalendarMonthSwitch)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application::prepare({});
    QApplication app(argc, argv);
    Application::setupApplication();
    ConfigManager::instance()->setSystemLanguage(2);
    QTranslator translator;
    if (translator.load(":/Trans/Translation/language_en.qm")) QCoreApplication::installTranslator(&translator);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
