// Linkset's searches through the real window against the simulated converter
// on a pty whose bytes take their time on the line, at the window's starting
// rate of 115200 bit/s, each against the sum of the waits it is made of:
//  - the address search: 256 requests, each followed by the pause;
//  - the same search with a converter that answers at one address: its
//    request to the new address and the eight reads of its settings add ten
//    pauses, and their answers are what the receive events take (with the
//    wait for a packet's rest whenever one comes in pieces);
//  - the automatic setup: per rate 50 ms after switching it, 256 requests each
//    followed by the pause, and the pause after the rate.
// Otherwise no converter answers, so every search runs its whole sweep and no
// read-back adds waits of its own. "ratio" is the measured time over those
// waits (the goal for the address search is at most 1.05), so it holds the
// line's time too: each request's four characters before its pause, and the
// answers. "line_s" is the requests' part of that, which weighs in the
// automatic setup at its slow rates; "cpu_ratio" is this thread's processor
// time over the waits, what the window itself costs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "app_shell.h"
#include "bench_support.h"
#include "com_device.h"
#include "converter_device.h"
#include "converter_packet.h"
#include "converter_session.h"
#include "dialogs.h"
#include "event_port.h"
#include "main_form.h"
#include "serial.h"

namespace {

constexpr int kPauseMs = 25;  // the window's default
constexpr int kRates = linkset::kLastSearchPosition - linkset::kFirstSearchPosition + 1;

template <class W>
W* Find(linkset::TMainForm& form, const char* name) {
    return form.findChild<W*>(QString::fromLatin1(name));
}

// The window connected to a converter that never answers, or that answers
// at `address` at the window's rate.
struct Bench {
    explicit Bench(int address = -1) {
        converter.onDevice([&](devices::ConverterDevice& d) {
            d.setSilent(address < 0);
            d.setAddress(static_cast<std::uint8_t>(std::max(address, 0)));
            d.setRs232Rate(kRate);
        });
        Find<QPushButton>(form, "btnConnect")->click();
    }
    bool ready() {
        return Find<ui::EventSerialPort>(form, "BComPort1")->connected() &&
               converter.programBaudRate() == kRate;
    }

    static constexpr unsigned long kRate = 115200;
    testsupport::ComDevice<devices::ConverterDevice> converter{1, devices::WireTime::On};
    ui::RecordingDialogs dialogs;
    linkset::TMainForm form{[] { return QStringList{QStringLiteral("COM1")}; }};
};

// The time `requests` requests spend on the line at `rate` in the window's
// starting frame (8 data bits, no parity, two stop bits).
double LineSeconds(int requests, unsigned long rate) {
    const auto character = serial::CharacterTime(static_cast<serial::DWORD>(rate), 8,
                                                 serial::NOPARITY, serial::TWOSTOPBITS);
    return std::chrono::duration<double>(requests * 4 * character).count();
}

void Report(benchmark::State& state, testsupport::WallAndCpu times, double waitsSeconds,
            double lineSeconds) {
    state.counters["waits_s"] = waitsSeconds;
    state.counters["line_s"] = lineSeconds;
    state.counters["ratio"] = times.wall / waitsSeconds;
    state.counters["cpu_ratio"] = times.cpu / waitsSeconds;
}

void BM_AddressSearch(benchmark::State& state) {
    Bench bench;
    if (!bench.ready()) return state.SkipWithError("the port did not open at 115200 bit/s");
    auto* button = Find<QToolButton>(bench.form, "SpeedButtonAdressFind");
    testsupport::WallAndCpu times;
    for (auto _ : state) times = testsupport::Timed([&] { button->click(); });
    Report(state, times, 256 * kPauseMs / 1000.0, LineSeconds(256, Bench::kRate));
    if (!bench.dialogs.shown().empty()) state.SkipWithError("the search reported an error");
}
BENCHMARK(BM_AddressSearch)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_AddressSearchAnswered(benchmark::State& state) {
    constexpr int kAddress = 200;
    Bench bench(kAddress);
    if (!bench.ready()) return state.SkipWithError("the port did not open at 115200 bit/s");
    auto* button = Find<QToolButton>(bench.form, "SpeedButtonAdressFind");
    testsupport::WallAndCpu times;
    for (auto _ : state) times = testsupport::Timed([&] { button->click(); });
    Report(state, times, (256 + 2 + 8) * kPauseMs / 1000.0, LineSeconds(256 + 1 + 8, Bench::kRate));
    if (Find<QLineEdit>(bench.form, "EditAdress")->text() != QString::number(kAddress))
        state.SkipWithError("the converter was not found");
    if (!bench.dialogs.shown().empty()) state.SkipWithError("the search reported an error");
}
BENCHMARK(BM_AddressSearchAnswered)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_AutoSetup(benchmark::State& state) {
    Bench bench;
    if (!bench.ready()) return state.SkipWithError("the port did not open at 115200 bit/s");
    auto* button = Find<QToolButton>(bench.form, "SpeedButtonAll");
    testsupport::WallAndCpu times;
    for (auto _ : state) times = testsupport::Timed([&] { button->click(); });
    double line = 0;
    for (int position = linkset::kFirstSearchPosition; position <= linkset::kLastSearchPosition;
         ++position) {
        line += LineSeconds(256, linkset::BaudRateAt(position));
    }
    Report(state, times, kRates * (50 + 256 * kPauseMs + kPauseMs) / 1000.0, line);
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
