// The whole conversion command in a real window (status line and event
// processing for every record, then the save) against the core's render and
// save alone, on a full first-level mesh: 6,400 records, 640,000 cells.
//
// Run it on a real X server, not the offscreen platform, whose painting is far
// cheaper than a real one:
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bench/kasumida_bench_ui

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWindow>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "core/draw/land_use_map.h"
#include "ui/form1.h"
#include "ui/qt_platform.h"

namespace {

namespace fs = std::filesystem;
using namespace kasumida;

// The real Qt platform, with the user's answers filled in: the chosen files
// and Yes to every question. Event processing stays the real one.
class AnsweringPlatform : public QtPlatform {
public:
    QString source;
    QString destination;

    std::optional<QString> ShowOpen(QWidget*, const QString&, int, const QString&) override { return source; }
    std::optional<QString> ShowSave(QWidget*, const QString&, int, const QString&) override { return destination; }
    MsgAnswer MsgBox(QWidget*, const MessageBoxRequest& box) override
    {
        if (box.icon == MsgIcon::Critical || (box.icon == MsgIcon::Exclamation && box.buttons == MsgButtons::Ok))
            std::fprintf(stderr, "unexpected message: %s\n", qPrintable(box.text));
        return box.buttons == MsgButtons::YesNo ? MsgAnswer::Yes : MsgAnswer::Ok;
    }
};

struct Setup {
    fs::path folder;
    AnsweringPlatform platform;
    Form1* form = nullptr;
};
Setup* setup = nullptr;

void BM_CoreRenderAndSave(benchmark::State& state)
{
    LandUseColorTable colors;
    InitLandUseColors(colors);
    RasterSurface surface(kMapSize, kMapSize, kBlack);
    const fs::path source = setup->folder / "full.lus";
    const fs::path destination = setup->folder / "core.bmp";
    for (auto _ : state) {
        RenderLandUseMap(source, surface, colors, [](std::string_view) { return JobControl::Continue; });
        surface.SaveBitmap(destination);
    }
}

void BM_WindowConversionCommand(benchmark::State& state)
{
    Form1& form = *setup->form;
    for (auto _ : state) {
        state.PauseTiming();
        form.SelectInputFile();
        form.SelectOutputFile();
        state.ResumeTiming();
        form.ConvertToBitmap();
    }
    if (!form.InputFileName.isEmpty())
        state.SkipWithError("the conversion did not complete");
}

BENCHMARK(BM_CoreRenderAndSave)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WindowConversionCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::printf("Qt platform: %s\n", qPrintable(QGuiApplication::platformName()));
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        std::printf("warning: offscreen painting hides the cost of a real screen; run under xvfb-run\n");

    char pattern[] = "/tmp/kasumida-bench-XXXXXX";
    Setup state;
    state.folder = ::mkdtemp(pattern);
    bench::WriteFullMesh(state.folder / "full.lus");
    state.platform.source = QString::fromStdString((state.folder / "full.lus").string());
    state.platform.destination = QString::fromStdString((state.folder / "window.bmp").string());
    Form1 form(state.platform);
    state.form = &form;
    setup = &state;
    form.show();
    QElapsedTimer waiting;
    waiting.start();
    while (!(form.windowHandle() != nullptr && form.windowHandle()->isExposed()) && waiting.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);

    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double core = reporter.milliseconds["BM_CoreRenderAndSave/min_time:2.000/real_time"];
    const double window = reporter.milliseconds["BM_WindowConversionCommand/min_time:2.000/real_time"];
    if (core > 0 && window > 0)
        std::printf("core render + save: %.1f ms, whole conversion command: %.1f ms, ratio %.2f (target <= 2)\n",
                    core, window, window / core);
    fs::remove_all(state.folder);
    return 0;
}
