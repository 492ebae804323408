// Veltrope's costs against plain baselines measured in the same run:
//  - writing 255 columns to the simulated stick through the real transfer code,
//    against a bare loop doing the same 255 exchanges with POSIX calls;
//  - start-up to the first shown main window with its grid, against an empty QMainWindow;
//  - one full listing rebuild and one whole-grid repaint.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QTest>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "app_shell.h"
#include "com_port.h"
#include "dialogs.h"
#include "main_form.h"
#include "picture_grid.h"
#include "port_settings.h"
#include "pty_pair.h"
#include "simulated_device.h"
#include "stick_device.h"
#include "transfer.h"

namespace {

using veltrope::kColumns;

std::unique_ptr<devices::DeviceRunner> MakeStick() {
    return std::make_unique<devices::DeviceRunner>(std::make_unique<devices::StickDevice>());
}

void BM_WriteThroughTransfer(benchmark::State& state) {
    auto stick = MakeStick();
    const veltrope::PortSettings s = veltrope::DefaultPortSettings();
    const auto port = std::make_shared<veltrope::TComPort>(
        QString::fromStdString(stick->portPath()), s.dcb, s.timeouts);
    QStringList log;
    veltrope::TransferLink link;
    link.channel = [&] { return port; };
    link.log = [&](const QString& l) { log << l; };
    for (auto _ : state) {
        log.clear();
        veltrope::WritePicture(link, [](int c) { return static_cast<std::uint8_t>(c); });
        if (log.size() != kColumns) state.SkipWithError("the stick did not answer every column");
    }
}
BENCHMARK(BM_WriteThroughTransfer)->Unit(benchmark::kMillisecond);

bool ReadExactly(int fd, std::uint8_t* buffer, int size) {
    int got = 0;
    while (got < size) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) return false;
        const ssize_t n = ::read(fd, buffer + got, static_cast<size_t>(size - got));
        if (n <= 0) return false;
        got += static_cast<int>(n);
    }
    return true;
}

void BM_WriteBarePosix(benchmark::State& state) {
    auto stick = MakeStick();
    const int fd = ::open(stick->portPath().c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        state.SkipWithError("cannot open the pty");
        return;
    }
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B9600);
    ::tcsetattr(fd, TCSANOW, &t);
    for (auto _ : state) {
        ::tcflush(fd, TCIOFLUSH);
        for (int c = 0; c < kColumns; ++c) {
            const std::uint8_t out = static_cast<std::uint8_t>(c);
            std::uint8_t record[2];
            if (::write(fd, &out, 1) != 1 || !ReadExactly(fd, record, 2)) {
                state.SkipWithError("the stick did not answer");
                break;
            }
        }
    }
    ::close(fd);
}
BENCHMARK(BM_WriteBarePosix)->Unit(benchmark::kMillisecond);

void BM_StartMainWindow(benchmark::State& state) {
    auto stick = MakeStick();
    devices::ScopedComPort com1(1, stick->portPath());
    ui::RecordingDialogs dialogs;
    for (auto _ : state) {
        veltrope::TMainForm form;
        form.show();
        if (!QTest::qWaitForWindowExposed(&form) ||
            !QTest::qWaitFor([&] { return form.started(); }))
            state.SkipWithError("the window did not come up");
        QApplication::processEvents();
    }
    if (!dialogs.shown().empty()) state.SkipWithError("start-up showed a message");
}
BENCHMARK(BM_StartMainWindow)->Unit(benchmark::kMillisecond);

void BM_StartEmptyMainWindow(benchmark::State& state) {
    for (auto _ : state) {
        QMainWindow window;
        window.resize(1036, 750);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            state.SkipWithError("the window did not come up");
        QApplication::processEvents();
    }
}
BENCHMARK(BM_StartEmptyMainWindow)->Unit(benchmark::kMillisecond);

void BM_ListingRebuild(benchmark::State& state) {
    ui::RecordingDialogs dialogs;
    veltrope::TMainForm form;  // never shown, so no port is opened
    form.SetColumn(0x5A, 100);
    for (auto _ : state) form.ShowPicture();
}
BENCHMARK(BM_ListingRebuild)->Unit(benchmark::kMicrosecond);

void BM_GridRepaint(benchmark::State& state) {
    veltrope::Picture picture;
    for (int c = 0; c < kColumns; c += 2) picture.SetColumn(0xA5, c);
    veltrope::PictureGrid grid(picture);
    QImage image(grid.size(), QImage::Format_RGB32);
    for (auto _ : state) grid.render(&image);
}
BENCHMARK(BM_GridRepaint)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration so the ratios can be printed at the end.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0)
                seconds[r.benchmark_name()] =
                    r.real_accumulated_time / static_cast<double>(r.iterations);
    }
    std::map<std::string, double> seconds;
};

void PrintRatio(const Collector& c, const char* what, const std::string& a, const std::string& b) {
    const auto ia = c.seconds.find(a), ib = c.seconds.find(b);
    if (ia == c.seconds.end() || ib == c.seconds.end() || ib->second <= 0) return;
    std::printf("%-52s %8.3f ms vs %8.3f ms  ratio %.2f\n", what, ia->second * 1e3,
                ib->second * 1e3, ia->second / ib->second);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::SetApplicationTitle(QStringLiteral("veltrope"));
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    std::printf("\n");
    PrintRatio(collector, "write 255 columns: transfer code / bare POSIX loop",
               "BM_WriteThroughTransfer", "BM_WriteBarePosix");
    PrintRatio(collector, "start-up: Veltrope window / empty QMainWindow", "BM_StartMainWindow",
               "BM_StartEmptyMainWindow");
    benchmark::Shutdown();
    return 0;
}
