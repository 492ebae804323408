// The session with its default settings on the simulated stick behind a USB
// serial adapter, whose bursts split records and whose buffer keeps bytes
// through a purge, on a line that may add or lose a byte. Whatever the line
// does, a transfer that ends as done has moved every column to its own place,
// and one that fails says at which column; none ends done with the picture
// one column on.
#include <gtest/gtest.h>

#include <QStringList>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "com_device.h"
#include "com_port.h"
#include "controller_texts.h"
#include "qt_printers.h"
#include "stick_device.h"
#include "stick_session.h"

namespace veltrope {
namespace {

using namespace std::chrono_literals;
using Stick = testsupport::ComDevice<devices::StickDevice>;

// The window as the session sees it: the picture, the log and what it showed.
struct RecordingView : StickView {
    std::array<std::uint8_t, 255> picture{};
    QStringList log, errors, notices;
    std::function<void()> onPump = [] {};

    void clearLog() override { log.clear(); }
    void appendLog(const QString& line) override { log << line; }
    std::uint8_t column(int c) const override { return picture.at(static_cast<std::size_t>(c)); }
    void setColumn(std::uint8_t value, int c) override {
        picture.at(static_cast<std::size_t>(c)) = value;
    }
    void showTransfers(bool, bool) override {}
    void pumpEvents() override { onPump(); }
    std::optional<PortSettings> askSettings(const PortSettings&) override { return std::nullopt; }
    void warn(const QString& text) override { errors << text; }
    void showError(const QString& text) override { errors << text; }
    void tell(const QString& text) override { notices << text; }
    // These cases judge the outcome and the log; the session's own tests the status.
    void showStatus(const QString&) override {}
    void showTransferFailure(const QString&) override {}
};

std::uint8_t Sent(int c) { return static_cast<std::uint8_t>(c ^ 0x5A); }
std::uint8_t Stored(int c) { return static_cast<std::uint8_t>(c * 7 + 3); }
// What the window held before a read: no column of the stick holds it.
constexpr std::uint8_t kOld = 0xFC;

QString Hex(int v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); }

enum class Transfer { Write, Read };
// Whether the transfer must end as done, must fail, or may do either (a
// burst may hold an answer past the default read time-outs).
enum class Ends { Done, Failed, Either };

struct LineCase {
    const char* what;
    std::chrono::milliseconds usbLatency;
    Transfer transfer;
    // Before the transfer starts, with the session started on the stick.
    std::function<void(Stick&)> before = [](Stick&) {};
    // On a thread of its own while the transfer runs, until `over`.
    std::function<void(Stick&, const std::atomic<bool>& over)> during =
        [](Stick&, const std::atomic<bool>&) {};
    Ends ends = Ends::Either;
    // Bytes a read drops to find the records' edge: none where the line adds
    // and loses nothing, so that what an adapter held through the purge, or
    // a record split by a burst, costs nothing.
    int drops = 0;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

// The column a write's log names as the one it failed at (0 for a
// synchronisation that failed); nothing for a write that ended as done.
std::optional<int> FailedColumn(const QStringList& log) {
    if (!log.isEmpty() && log.back() == AddressNotSetLine()) return 0;
    const QString prefix = FailedWriteLine(0).chopped(2);
    if (log.isEmpty() || !log.back().startsWith(prefix)) return std::nullopt;
    return log.back().mid(prefix.size(), 2).toInt(nullptr, 16);
}

// Whether the write ended as done; checks it either way.
bool CheckWrite(Stick& stick, const RecordingView& view, Ends ends) {
    EXPECT_FALSE(view.log.isEmpty());
    if (view.log.isEmpty()) return false;
    const std::optional<int> failedAt = FailedColumn(view.log);
    if (ends != Ends::Either) {
        EXPECT_EQ(failedAt.has_value(), ends == Ends::Failed) << view.log.back().toStdString();
    }
    // Every column before the one named is in its place in the controller.
    const int placed = failedAt.value_or(255);
    stick.onDevice([&](devices::StickDevice& s) {
        for (int c = 0; c < placed; ++c) ASSERT_EQ(s.stored(c), Sent(c)) << "column " << c;
    });
    const bool done = !failedAt;
    // The stick starts at address 0: a synchronisation means a stray byte was taken.
    EXPECT_TRUE(view.notices.isEmpty()) << view.notices.join('\n').toStdString();
    if (!failedAt) {
        EXPECT_EQ(view.log.back(), RecordLine(Sent(254), 0xFE));
        EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join('\n').toStdString();
    } else if (!view.errors.isEmpty()) {
        // A wrong answer: its message names the column, what went and what came.
        EXPECT_TRUE(view.errors.back().contains("на адресе " + Hex(*failedAt) + ": отправлено " +
                                                Hex(Sent(*failedAt))) ||
                    view.log.back() == AddressNotSetLine())
            << view.errors.back().toStdString();
    }
    return done;
}

// Whether the read ended as done; checks it either way. `drops` is not
// checked where it is not given.
bool CheckRead(const RecordingView& view, Ends ends, std::optional<int> drops) {
    const QString missingPrefix = MissingColumnsLine({}).trimmed();
    const bool failed = !view.log.isEmpty() && view.log.back().startsWith(missingPrefix);
    if (ends != Ends::Either) {
        EXPECT_EQ(failed, ends == Ends::Failed) << view.log.join('\n').toStdString();
    }
    if (drops) {
        EXPECT_EQ(view.log.filter(DroppedByteLine(0, 0, 0).left(8)).size(), *drops);
    }
    // A column holds what the controller stored for it, or, named as
    // missing, what it held before.
    std::set<int> missing;
    for (int c = 0; c < 255; ++c) {
        if (view.picture[c] == Stored(c)) continue;
        EXPECT_TRUE(failed) << "column " << c << " holds " << int(view.picture[c]);
        if (!failed) return false;
        EXPECT_EQ(view.picture[c], kOld) << "column " << c;
        missing.insert(c);
    }
    if (failed) {
        EXPECT_FALSE(missing.empty());
        EXPECT_EQ(view.errors.size(), 1);
        const std::vector<int> named(missing.begin(), missing.end());
        if (!view.errors.isEmpty()) {
            EXPECT_EQ(view.errors[0], MissingColumnsText(named));
        }
    } else {
        EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join('\n').toStdString();
    }
    return !failed;
}

class AdapterLine : public ::testing::TestWithParam<LineCase> {};

// One try of the case, checked as `ends` says; whether it ended as done.
bool Try(const LineCase& c, Ends ends, std::optional<int> drops) {
    Stick stick(1, devices::Delivery{c.usbLatency});
    stick.onDevice([](devices::StickDevice& s) {
        for (int a = 0; a < 255; ++a) s.store(a, Stored(a));
    });
    ComPorts ports;
    RecordingView view;
    StickSession session(ports, view);
    session.Start();
    c.before(stick);

    if (c.transfer == Transfer::Write) {
        for (int col = 0; col < 255; ++col) view.picture[col] = Sent(col);
        std::atomic<bool> over = false;
        std::thread during([&] { c.during(stick, over); });
        session.WritePicture();
        over = true;
        during.join();
        return CheckWrite(stick, view, ends);
    }
    view.picture.fill(kOld);
    // The stick sends once the read listens; a read whose last record
    // never came is given up, which the checks then show.
    bool sent = false;
    std::chrono::steady_clock::time_point giveUp{};
    view.onPump = [&] {
        if (!sent) {
            stick.command("send");
            sent = true;
            giveUp = std::chrono::steady_clock::now() + 20s;
        } else if (std::chrono::steady_clock::now() > giveUp) {
            session.CancelRead();
        }
    };
    std::atomic<bool> over = false;
    std::thread during([&] { c.during(stick, over); });
    session.ReadPicture();
    over = true;
    during.join();
    EXPECT_LT(std::chrono::steady_clock::now(), giveUp) << "the read did not end";
    return CheckRead(view, ends, drops);
}

TEST_P(AdapterLine, ATransferEndsDoneWithEveryColumnInPlaceOrNamesWhereItFailed) {
    const LineCase& c = GetParam();
    // A transfer that must succeed may still miss the default time-outs when
    // the machine is busy elsewhere: it gets three tries, and a try that fails
    // must still fail soundly.
    const int tries = c.ends == Ends::Done ? 3 : 1;
    for (int t = 1; t < tries; ++t) {
        if (Try(c, Ends::Either, std::nullopt) || HasFailure()) return;
    }
    Try(c, c.ends, c.drops);
}

// Once the program has sent this many bytes, something happens on the line.
std::function<void(Stick&, const std::atomic<bool>&)> AfterSent(std::size_t bytes,
                                                                std::function<void(Stick&)> act) {
    return [bytes, act](Stick& stick, const std::atomic<bool>& over) {
        while (!over)
            if (stick.waitForReceived(bytes, 50ms)) return act(stick);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdapterLine,
    ::testing::Values(
        LineCase{.what = "write_low_latency",
                 .usbLatency = 1ms,
                 .transfer = Transfer::Write,
                 .ends = Ends::Done},
        LineCase{.what = "read_low_latency",
                 .usbLatency = 1ms,
                 .transfer = Transfer::Read,
                 .ends = Ends::Done},
        // Bursts split records, and may hold an answer past the time-outs.
        LineCase{.what = "write_bursts", .usbLatency = 16ms, .transfer = Transfer::Write},
        LineCase{.what = "read_bursts", .usbLatency = 16ms, .transfer = Transfer::Read},
        // Sent before the write; the adapter keeps it through the purge.
        LineCase{.what = "write_after_a_stale_byte",
                 .usbLatency = 16ms,
                 .transfer = Transfer::Write,
                 .before = [](Stick& s) { s.inject({0x00}); }},
        LineCase{.what = "read_after_a_stale_byte",
                 .usbLatency = 16ms,
                 .transfer = Transfer::Read,
                 .before = [](Stick& s) { s.inject({0x00}); }},
        // Two bytes amid the answers: the write must stop there.
        LineCase{.what = "write_with_a_sweep_message",
                 .usbLatency = 16ms,
                 .transfer = Transfer::Write,
                 .during = AfterSent(100,
                                     [](Stick& s) {
                                         s.onDevice(
                                             [](devices::StickDevice& d) { d.sendSweep(0x1234); });
                                     }),
                 .ends = Ends::Failed},
        // The value of column 100, then the address of column 200.
        LineCase{.what = "read_losing_a_value",
                 .usbLatency = 1ms,
                 .transfer = Transfer::Read,
                 .before = [](Stick& s) { s.command("lose 200"); },
                 .ends = Ends::Failed,
                 .drops = 1},
        LineCase{.what = "read_losing_an_address_in_bursts",
                 .usbLatency = 16ms,
                 .transfer = Transfer::Read,
                 .before = [](Stick& s) { s.command("lose 401"); },
                 .ends = Ends::Failed,
                 .drops = 1}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace veltrope
