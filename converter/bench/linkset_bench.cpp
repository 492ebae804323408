// Linkset's searches through the real window against the simulated converter
// on a pty, each against the sum of the waits it is made of:
//  - the address search: 256 requests, each followed by the pause;
//  - the automatic setup: per rate 50 ms after switching it, 256 requests each
//    followed by the pause, and the pause after the rate.
// No converter answers, so every search runs its whole sweep and no read-back
// adds waits of its own. "ratio" is the measured time over those waits (the
// goal for the address search is at most 1.05); "cpu_ratio" is this thread's
// processor time over them, what the window itself costs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "app_shell.h"
#include "bench_support.h"
#include "com_device.h"
#include "converter_device.h"
#include "converter_session.h"
#include "dialogs.h"
#include "event_port.h"
#include "main_form.h"

namespace {

constexpr int kPauseMs = 25;  // the window's default
constexpr int kRates = linkset::kLastSearchPosition - linkset::kFirstSearchPosition + 1;

template <class W>
W* Find(linkset::TMainForm& form, const char* name) {
    return form.findChild<W*>(QString::fromLatin1(name));
}

// The window connected to a converter that never answers.
struct Bench {
    Bench() {
        converter.onDevice([](devices::ConverterDevice& d) { d.setSilent(true); });
        Find<QPushButton>(form, "btnConnect")->click();
    }
    bool ready() { return Find<ui::EventSerialPort>(form, "BComPort1")->connected(); }

    testsupport::ComDevice<devices::ConverterDevice> converter{1};
    ui::RecordingDialogs dialogs;
    linkset::TMainForm form{[] { return QStringList{QStringLiteral("COM1")}; }};
};

void Report(benchmark::State& state, testsupport::WallAndCpu times, double waitsSeconds) {
    state.counters["waits_s"] = waitsSeconds;
    state.counters["ratio"] = times.wall / waitsSeconds;
    state.counters["cpu_ratio"] = times.cpu / waitsSeconds;
}

void BM_AddressSearch(benchmark::State& state) {
    Bench bench;
    if (!bench.ready()) return state.SkipWithError("the port did not open");
    auto* button = Find<QToolButton>(bench.form, "SpeedButtonAdressFind");
    testsupport::WallAndCpu times;
    for (auto _ : state) times = testsupport::Timed([&] { button->click(); });
    Report(state, times, 256 * kPauseMs / 1000.0);
    if (!bench.dialogs.shown().empty()) state.SkipWithError("the search reported an error");
}
BENCHMARK(BM_AddressSearch)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_AutoSetup(benchmark::State& state) {
    Bench bench;
    if (!bench.ready()) return state.SkipWithError("the port did not open");
    auto* button = Find<QToolButton>(bench.form, "SpeedButtonAll");
    testsupport::WallAndCpu times;
    for (auto _ : state) times = testsupport::Timed([&] { button->click(); });
    Report(state, times, kRates * (50 + 256 * kPauseMs + kPauseMs) / 1000.0);
    if (!bench.dialogs.shown().empty()) state.SkipWithError("the setup reported an error");
}
BENCHMARK(BM_AutoSetup)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::SetApplicationTitle(QStringLiteral("Linkset"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
