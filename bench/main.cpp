#include <QApplication>

#include <benchmark/benchmark.h>

// One application for every benchmark, whatever order they run in: the widget benchmarks need a QApplication,
// and the store's tasks come back through its event loop. Nothing is drawn on a screen.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
