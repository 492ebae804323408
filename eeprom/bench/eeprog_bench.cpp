// Eeprog's costs on the simulated adapter against the bus-time floor, the
// time the delay steps alone take: cells × delay steps per random read × 5 µs.
//  - one delay step, against its 5 µs;
//  - one pin operation (set, read) on the simulated adapter;
//  - a whole-chip read of a 24C16 and a 24C512 through the bus routines alone
//    and through the real window (action line, progress bar, paced repaints).
// "ratio" is the measured time over the floor, the goal being at most 1.1;
// "cpu_ratio" counts this thread's processor time instead, which is what the
// ratio comes to on a machine that no other work preempts us on.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "app_shell.h"
#include "bench_support.h"
#include "chips.h"
#include "dialogs.h"
#include "i2c_adapter.h"
#include "lib_i2c.h"
#include "lpt.h"
#include "main_form.h"
#include "transfers.h"

namespace {

using testsupport::Timed;

double StepSeconds() { return std::chrono::duration<double>(eeprog::I2cBus::kDelayStep).count(); }

constexpr int kStepsPerRead8 = 129;  // random read with one address byte
constexpr int kStepsPerRead16 = 157;

double FloorSeconds(std::uint32_t cells, int addrBytes) {
    const int steps = addrBytes == 1 ? kStepsPerRead8 : kStepsPerRead16;
    return cells * static_cast<double>(steps) * StepSeconds();
}

void PointLpt1(const std::string& options) {
    setenv("BRINGUP_LPT1", ("sim:" + options).c_str(), 1);
}

// Opens LPT1 on a simulated adapter and leaves the lines as start-up does.
struct OpenPort {
    explicit OpenPort(const std::string& options) {
        PointLpt1(options);
        port.openDriver();
        port.selectPort(1);
        port.writeData(0);
        port.writeControl(0);
    }
    lpt::ParallelPort port;
};

void BM_DelayStep(benchmark::State& state) {
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        const auto [w, c] = Timed([] {
            for (int i = 0; i < 1000; ++i) eeprog::I2cBus::I2C_Delay();
        });
        wall += w;
        cpu += c;
    }
    const double steps = static_cast<double>(state.iterations()) * 1000;
    state.counters["ratio"] = wall / steps / StepSeconds();
    state.counters["cpu_ratio"] = cpu / steps / StepSeconds();
}
BENCHMARK(BM_DelayStep)->Unit(benchmark::kMicrosecond);

void BM_SetPin(benchmark::State& state) {
    OpenPort lpt("chip=24C16");
    bool level = false;
    for (auto _ : state) {
        lpt.port.setPin(eeprog::pins::kSclDriver, level);
        level = !level;
    }
}
BENCHMARK(BM_SetPin);

void BM_GetPin(benchmark::State& state) {
    OpenPort lpt("chip=24C16");
    for (auto _ : state) benchmark::DoNotOptimize(lpt.port.getPin(eeprog::pins::kSdaSense));
}
BENCHMARK(BM_GetPin);

// A view that shows nothing and only notes a failure: the bus routines alone.
class NoView : public eeprog::TransferView {
public:
    void LED_ON() override {}
    void LED_OFF() override {}
    void startProgress(int) override {}
    void stepProgress(int) override {}
    void resetProgress() override {}
    void showAction(const QString&) override {}
    void repaintChanged() override {}
    void repaintWhole() override {}
    void rebuildHexView() override {}
    void showError(const QString&, const QString&) override { failed = true; }
    void showResult(const QString&, const QString&) override {}
    bool stopRequested() override { return false; }
    bool failed = false;
};

void ReportAgainstFloor(benchmark::State& state, testsupport::WallAndCpu times, std::uint32_t cells,
                        int addrBytes) {
    const double floor = FloorSeconds(cells, addrBytes);
    state.counters["floor_s"] = floor;
    state.counters["ratio"] = times.wall / floor;
    state.counters["cpu_ratio"] = times.cpu / floor;
}

void BM_ReadChipBusOnly(benchmark::State& state, const char* chipName) {
    const auto chip = eeprog::ChipNamed(QString::fromLatin1(chipName)).value();
    const int addrBytes = eeprog::AddrBytesFor(chip.LastAddr);
    const std::uint32_t cells = chip.LastAddr + 1u;
    OpenPort lpt(std::string("fill=demo,chip=") + chipName);
    NoView view;
    eeprog::I2cBus bus(lpt.port, view);
    std::vector<std::uint8_t> buffer(cells, 0xFF);
    testsupport::WallAndCpu times;
    for (auto _ : state) {
        times = Timed([&] {
            eeprog::ReadChip(bus, {chip.LastAddr, addrBytes, chip.PageSize},
                             eeprog::TransferMode::Pages, buffer, view);
        });
        if (view.failed) state.SkipWithError("the read failed");
    }
    ReportAgainstFloor(state, times, cells, addrBytes);
}
BENCHMARK_CAPTURE(BM_ReadChipBusOnly, 24C16, "24C16")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadChipBusOnly, 24C512, "24C512")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_ReadThroughWindow(benchmark::State& state, const char* chipName) {
    PointLpt1(std::string("fill=demo,chip=") + chipName);
    ui::RecordingDialogs dialogs;
    eeprog::TfrmMain form;
    form.show();
    auto* cbMS = form.findChild<QComboBox*>(QStringLiteral("cbMS"));
    auto* btnRead = form.findChild<QPushButton*>(QStringLiteral("btnRead"));
    cbMS->setCurrentIndex(cbMS->findText(QString::fromLatin1(chipName)));
    QApplication::processEvents();
    auto* lbReadByte = form.findChild<QLabel*>(QStringLiteral("lbReadByte"));
    const QString lastCell = QStringLiteral("Адрес: ") + eeprog::Hex(form.lastAddr(), 4);
    testsupport::WallAndCpu times;
    for (auto _ : state) {
        times = Timed([&] { btnRead->click(); });
        if (!dialogs.shown().empty()) state.SkipWithError("the read failed");
        // Every cell was read, the last one included (65536 of them on a 24C512).
        if (!lbReadByte->text().startsWith(lastCell)) state.SkipWithError("the read stopped short");
    }
    ReportAgainstFloor(state, times, form.lastAddr() + 1u, form.addrBytes());
    form.close();
}
BENCHMARK_CAPTURE(BM_ReadThroughWindow, 24C16, "24C16")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadThroughWindow, 24C512, "24C512")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::SetApplicationTitle(QStringLiteral("Eeprog"));
    devices::RegisterSimulatedAdapter();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
