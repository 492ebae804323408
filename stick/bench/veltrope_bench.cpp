// Veltrope's costs against plain baselines measured in the same run:
//  - writing 255 columns to the simulated stick through the real transfer code,
//    against a bare loop doing the same 255 exchanges with POSIX calls;
//  - start-up to the first shown main window with its grid, against an empty QMainWindow;
//  - one full listing rebuild and one whole-grid repaint.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QTest>
#include <memory>

#include "app_shell.h"
#include "bench_support.h"
#include "com_device.h"
#include "com_port.h"
#include "dialogs.h"
#include "main_form.h"
#include "picture_grid.h"
#include "port_settings.h"
#include "pty_runner.h"
#include "stick_device.h"
#include "transfer.h"

namespace {

using veltrope::kColumns;

// Bytes arrive at once: both writes would otherwise take the line's 3 ms per
// exchange at 9600 bit/s, which would hide what the transfer code costs.
std::unique_ptr<devices::PtyRunner> MakeStick() {
    return std::make_unique<devices::PtyRunner>(std::make_unique<devices::StickDevice>(),
                                                devices::WireTime::Off);
}

void BM_WriteThroughTransfer(benchmark::State& state) {
    auto stick = MakeStick();
    const veltrope::PortSettings s = veltrope::DefaultPortSettings();
    // No window: nothing to pump, and nothing stops a wait.
    struct WindowlessLink : veltrope::TransferLink {
        std::shared_ptr<veltrope::TComPort> port;
        QStringList lines;
        std::shared_ptr<veltrope::StickChannel> channel() override { return port; }
        void log(const QString& line) override { lines << line; }
        void tell(const QString&) override {}
        void showFailure(const QString&) override {}
        void pumpEvents() override {}
        bool stopped(const veltrope::StickChannel*) override { return false; }
    } link;
    link.port = std::make_shared<veltrope::TComPort>(QString::fromStdString(stick->portPath()),
                                                     s.dcb, s.timeouts);
    for (auto _ : state) {
        link.lines.clear();
        veltrope::WritePicture(link, [](int c) { return static_cast<std::uint8_t>(c); });
        if (link.lines.size() != kColumns)
            state.SkipWithError("the stick did not answer every column");
    }
}
BENCHMARK(BM_WriteThroughTransfer)->Unit(benchmark::kMillisecond);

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
            if (::write(fd, &out, 1) != 1 || !testsupport::ReadExactly(fd, record, 2, 1000)) {
                state.SkipWithError("the stick did not answer");
                break;
            }
        }
    }
    ::close(fd);
}
BENCHMARK(BM_WriteBarePosix)->Unit(benchmark::kMillisecond);

void BM_StartMainWindow(benchmark::State& state) {
    testsupport::ComDevice<devices::StickDevice> stick(1);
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

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::SetApplicationTitle(QStringLiteral("veltrope"));
    return testsupport::RunBenchmarks(argc, argv,
                                      {{"write 255 columns: transfer code / bare POSIX loop",
                                        "BM_WriteThroughTransfer", "BM_WriteBarePosix"},
                                       {"start-up: Veltrope window / empty QMainWindow",
                                        "BM_StartMainWindow", "BM_StartEmptyMainWindow"}});
}
