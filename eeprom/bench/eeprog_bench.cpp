// Eeprog's costs on the simulated adapter (with its timed 5 ms write cycle)
// against the floor: the bus time of the same transactions at one delay step
// per phase, plus the chip's write cycles.
//  - one delay step, against its 5 µs;
//  - one pin operation (set, read) on the simulated adapter;
//  - a whole-chip read of a 24C16 and a 24C512 through the bus routines alone;
//  - a whole-chip write (with the read-back check) and read of a 24C16 and a
//    24C512 through the real window, in pages and blocks, and the same in
//    byte mode for the 24C16 (a 24C512 in byte mode takes six minutes; its
//    floor is printed instead).
// "ratio" is the measured time over the floor, the goal being at most 1.1;
// "cpu_ratio" counts processor time instead (this thread's for the bus
// routines alone; the whole process's through the window, whose session runs
// the operation on its worker), which is what the ratio comes to on a machine
// that no other work preempts us on. The 24C512's written-and-checked time is
// printed on its own line at the end.
//  - the command line's 24C512 write with its check and 24C16 read, run in
//    this process as a script runs the program, against the same floors; and
//    the window's 24C512 write with its check over the command line's;
//  - a whole-chip read and write (with its check) of a 24C512 through a
//    kernel I2C adapter's stand-in against the same transfers on the
//    simulated parallel-port adapter: system calls per page on each (an
//    ioctl per call to i2c-dev; one ppdev ioctl per register access on a
//    real port), and the ratios of calls and of time.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "app_shell.h"
#include "bench_support.h"
#include "chips.h"
#include "dialogs.h"
#include "eeprog_command_line.h"
#include "eeprom_chip.h"
#include "i2c_adapter.h"
#include "i2c_dev_standin.h"
#include "i2c_dev_transport.h"
#include "lib_i2c.h"
#include "lpt.h"
#include "main_form.h"
#include "silent_transfer_view.h"
#include "transfer_end.h"
#include "transfers.h"

namespace {

using testsupport::Timed;

double StepSeconds() { return std::chrono::duration<double>(eeprog::I2cBus::kDelayStep).count(); }

// Delay steps per bus phase.
constexpr int kStart = 4, kStop = 2, kByteOut = 28, kByteIn = 32, kAck = 3;

struct Chip {
    std::uint32_t cells;
    int addrBytes;
    std::uint32_t page;
};

Chip ChipFor(const char* name) {
    const auto chip = eeprog::ChipNamed(QString::fromLatin1(name)).value();
    return {chip.LastAddr + 1u, eeprog::AddrBytesFor(chip.LastAddr), chip.PageSize};
}

double Steps(double steps) { return steps * StepSeconds(); }

// Reading every cell: a random read per cell in byte mode, else the address
// once per block and every byte after it.
double ReadFloor(const Chip& chip, eeprog::TransferMode mode) {
    const double address = kStart + kByteOut * (1 + chip.addrBytes) + kStart + kByteOut;
    if (mode == eeprog::TransferMode::Bytes)
        return chip.cells * Steps(address + kByteIn + kAck + kStop);
    const std::uint32_t blocks = chip.addrBytes == 1 ? (chip.cells + 255) / 256 : 1;
    return blocks * Steps(address + kStop) + chip.cells * Steps(kByteIn + kAck);
}

// Writing every cell a page (or a byte) per transaction, each followed by the
// write cycle and the polling attempt the chip answers.
double WriteFloor(const Chip& chip, eeprog::TransferMode mode) {
    const std::uint32_t page = mode == eeprog::TransferMode::Bytes ? 1 : chip.page;
    const std::uint32_t writes = chip.cells / page;
    const double cycle =
        std::chrono::duration<double>(devices::EepromChip::kDefaultWriteCycle).count();
    return writes * (Steps(kStart + kByteOut * (1 + chip.addrBytes) + kStop + kStart + kByteOut +
                           kStop) +
                     cycle) +
           chip.cells * Steps(kByteOut);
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
class NoView : public testsupport::SilentTransferView {
public:
    void showError(const QString&, const QString&) override { failed = true; }
    bool failed = false;
};

void ReportAgainstFloor(benchmark::State& state, testsupport::WallAndCpu times, double floor) {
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
    ReportAgainstFloor(state, times, ReadFloor(ChipFor(chipName), eeprog::TransferMode::Pages));
}
BENCHMARK_CAPTURE(BM_ReadChipBusOnly, 24C16, "24C16")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadChipBusOnly, 24C512, "24C512")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

double g_writtenAndChecked512 = 0;

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A click on the window and the operation it starts on the session's worker,
// with the processor time of every thread.
testsupport::WallAndCpu ClickToEnd(eeprog::TfrmMain& form, QPushButton* button) {
    const double cpu = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    button->click();
    testsupport::WaitForTransferEnd(form);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            ProcessCpuSeconds() - cpu};
}

// A whole-chip operation through the real window: action line, progress bar,
// paced repaints and the stop button looked at between cells.
void BM_ThroughWindow(benchmark::State& state, const char* chipName, const char* button,
                      eeprog::TransferMode mode) {
    PointLpt1(std::string("fill=demo,chip=") + chipName);
    ui::RecordingDialogs dialogs;
    eeprog::TfrmMain form;
    form.show();
    auto* cbMS = form.findChild<QComboBox*>(QStringLiteral("cbMS"));
    cbMS->setCurrentIndex(cbMS->findText(QString::fromLatin1(chipName)));
    if (mode == eeprog::TransferMode::Bytes)
        form.findChild<QToolButton*>(QStringLiteral("ByteMode"))->setChecked(true);
    // The buffer holds what the chip holds, so the check after a write finds it all.
    ClickToEnd(form, form.findChild<QPushButton*>(QStringLiteral("btnRead")));
    auto* run = form.findChild<QPushButton*>(QString::fromLatin1(button));
    auto* lbReadByte = form.findChild<QLabel*>(QStringLiteral("lbReadByte"));
    const QString lastCell = QStringLiteral("Адрес: ") + eeprog::Hex(form.lastAddr(), 4);
    const bool write = std::string(button) == "btnWrite";
    testsupport::WallAndCpu times;
    for (auto _ : state) {
        times = ClickToEnd(form, run);
        if (!dialogs.shown().empty()) state.SkipWithError("the operation failed");
        // Every cell was done, the last one included (65536 of them on a 24C512).
        if (!lbReadByte->text().startsWith(lastCell)) state.SkipWithError("it stopped short");
    }
    const Chip chip = ChipFor(chipName);
    ReportAgainstFloor(
        state, times,
        write ? WriteFloor(chip, mode) + ReadFloor(chip, mode) : ReadFloor(chip, mode));
    if (write && chip.cells == 0x10000 && mode == eeprog::TransferMode::Pages)
        g_writtenAndChecked512 = times.wall;
    form.close();
}
BENCHMARK_CAPTURE(BM_ThroughWindow, Read24C16, "24C16", "btnRead", eeprog::TransferMode::Pages)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThroughWindow, Read24C16Bytes, "24C16", "btnRead", eeprog::TransferMode::Bytes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThroughWindow, WriteChecked24C16, "24C16", "btnWrite",
                  eeprog::TransferMode::Pages)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ThroughWindow, WriteChecked24C16Bytes, "24C16", "btnWrite",
                  eeprog::TransferMode::Bytes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ThroughWindow, Read24C512, "24C512", "btnRead", eeprog::TransferMode::Pages)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ThroughWindow, WriteChecked24C512, "24C512", "btnWrite",
                  eeprog::TransferMode::Pages)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

double g_commandLineWrite512 = 0;

// The command line as a script starts it, quiet, its messages on standard error.
void BM_CommandLine(benchmark::State& state, const char* chipName, bool write) {
    const Chip chip = ChipFor(chipName);
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("dump.bin")).toStdString();
    if (write) {
        QFile out(QString::fromStdString(file));
        out.open(QIODevice::WriteOnly);
        QByteArray bytes(static_cast<int>(chip.cells), 0);
        for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
        out.write(bytes);
    }
    std::vector<std::string> words{"eeprog",
                                   "--quiet",
                                   "--chip",
                                   chipName,
                                   "--adapter",
                                   std::string("sim:fill=demo,chip=") + chipName,
                                   write ? "write" : "read",
                                   file};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    testsupport::WallAndCpu times;
    for (auto _ : state) {
        const double cpu = ProcessCpuSeconds();
        int status = -1;
        times = Timed([&] {
            status = eeprog::RunCommandLine(static_cast<int>(argv.size()), argv.data(), "");
        });
        times.cpu = ProcessCpuSeconds() - cpu;
        if (status != 0) state.SkipWithError("the command failed");
    }
    ReportAgainstFloor(state, times,
                       write ? WriteFloor(chip, eeprog::TransferMode::Pages) +
                                   ReadFloor(chip, eeprog::TransferMode::Pages)
                             : ReadFloor(chip, eeprog::TransferMode::Pages));
    if (write && chip.cells == 0x10000) g_commandLineWrite512 = times.wall;
}
BENCHMARK_CAPTURE(BM_CommandLine, Read24C16, "24C16", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CommandLine, WriteChecked24C512, "24C512", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The simulated adapter's port, counting the register accesses that are each
// a system call on a real ppdev port.
class CountingPort : public devices::SimulatedAdapterPort {
public:
    CountingPort(std::shared_ptr<devices::AdapterBoard> board, std::uint64_t& calls)
        : SimulatedAdapterPort(std::move(board)), calls_(calls) {}
    std::uint8_t readData() override {
        ++calls_;
        return SimulatedAdapterPort::readData();
    }
    std::uint8_t readControl() override {
        ++calls_;
        return SimulatedAdapterPort::readControl();
    }
    std::uint8_t readStatus() override {
        ++calls_;
        return SimulatedAdapterPort::readStatus();
    }
    void writeData(std::uint8_t v) override {
        ++calls_;
        SimulatedAdapterPort::writeData(v);
    }
    void writeControl(std::uint8_t v) override {
        ++calls_;
        SimulatedAdapterPort::writeControl(v);
    }

private:
    std::uint64_t& calls_;
};

std::uint64_t g_lptCalls = 0;
std::shared_ptr<devices::I2cDevStandIn> g_standIn;

void BM_KernelAdapterAgainstParallelPort(benchmark::State& state, bool write) {
    const auto chip = eeprog::ChipNamed(QStringLiteral("24C512")).value();
    const eeprog::ChipGeometry geometry{chip.LastAddr, eeprog::AddrBytesFor(chip.LastAddr),
                                        chip.PageSize};
    const double pages = (chip.LastAddr + 1.0) / chip.PageSize;
    const auto run = [&](eeprog::I2cTransport& transport, NoView& view) {
        std::vector<std::uint8_t> buffer(chip.LastAddr + 1u, 0x5A);
        return Timed([&] {
            if (write)
                eeprog::WriteChip(transport, geometry, eeprog::TransferMode::Pages, buffer, view);
            else
                eeprog::ReadChip(transport, geometry, eeprog::TransferMode::Pages, buffer, view);
        });
    };
    for (auto _ : state) {
        lpt::RegisterBackend(
            "count:",
            [](const std::string& name, lpt::OpenError& error) -> std::unique_ptr<lpt::PortDevice> {
                std::string why;
                const auto options = devices::ParseAdapterOptions(name.substr(6), why);
                if (!options) {
                    error = {name, EINVAL, why};
                    return nullptr;
                }
                return std::make_unique<CountingPort>(
                    std::make_shared<devices::AdapterBoard>(*options), g_lptCalls);
            });
        setenv("BRINGUP_LPT1", "count:chip=24C512,fill=demo", 1);
        lpt::ParallelPort port;
        port.openDriver();
        port.selectPort(1);
        port.writeData(0);
        port.writeControl(0);
        NoView lptView;
        eeprog::I2cBus bus(port, lptView);
        g_lptCalls = 0;
        const auto lptTimes = run(bus, lptView);
        const std::uint64_t lptCalls = g_lptCalls;

        NoView i2cView;
        eeprog::I2cDevStartUp found;
        auto transport = eeprog::I2cDevTransport::Open("sim:chip=24C512,fill=demo", i2cView, found);
        if (!transport) {
            state.SkipWithError(found.error.toStdString().c_str());
            break;
        }
        const std::uint64_t before = g_standIn->calls();
        const auto i2cTimes = run(*transport, i2cView);
        const std::uint64_t i2cCalls = g_standIn->calls() - before;
        if (lptView.failed || i2cView.failed) state.SkipWithError("a transfer failed");

        state.counters["i2c_calls_per_page"] = static_cast<double>(i2cCalls) / pages;
        state.counters["lpt_calls_per_page"] = static_cast<double>(lptCalls) / pages;
        state.counters["calls_ratio"] =
            static_cast<double>(i2cCalls) / static_cast<double>(lptCalls);
        state.counters["time_ratio"] = i2cTimes.wall / lptTimes.wall;
        state.counters["i2c_s"] = i2cTimes.wall;
        state.counters["lpt_s"] = lptTimes.wall;
    }
}
BENCHMARK_CAPTURE(BM_KernelAdapterAgainstParallelPort, Read24C512, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_KernelAdapterAgainstParallelPort, WriteChecked24C512, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::SetApplicationTitle(QStringLiteral("Eeprog"));
    devices::RegisterSimulatedAdapter();
    devices::RegisterI2cDevStandIn(
        [](const std::shared_ptr<devices::I2cDevStandIn>& d) { g_standIn = d; });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Chip c512 = ChipFor("24C512");
    if (g_writtenAndChecked512 > 0)
        std::printf("24C512 written and checked through the window: %.1f s (goal under 30 s)\n",
                    g_writtenAndChecked512);
    if (g_writtenAndChecked512 > 0 && g_commandLineWrite512 > 0)
        std::printf(
            "24C512 written and checked, window over command line: %.3f (goal at most "
            "1.05)\n",
            g_writtenAndChecked512 / g_commandLineWrite512);
    std::printf("24C512 in byte mode, floor: write %.0f s, read %.0f s\n",
                WriteFloor(c512, eeprog::TransferMode::Bytes),
                ReadFloor(c512, eeprog::TransferMode::Bytes));
    return 0;
}
