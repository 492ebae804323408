// Modem lines, break and line errors through the fake line layer, which shows
// what a pty cannot; and what the real layer does on a pty.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "blocked_thread.h"
#include "fake_line_layer.h"
#include "native_descriptor.h"
#include "pty_port.h"

namespace serial::testing {
namespace {

using namespace std::chrono_literals;

// The fake goes in before the port opens, so the port starts from its counters.
class FakeLinesTest : public PtyPortTest {
protected:
    void SetUp() override {
        lines.emplace();
        PtyPortTest::SetUp();
        fd = NativeDescriptor(port);
    }
    void TearDown() override {
        PtyPortTest::TearDown();
        lines.reset();
    }
    FakeLineLayer& fake() { return lines->fake(); }

    // Writes `count` bytes at `baud`: what a drain may wait for is their wire time.
    void writeAt(DWORD baud, DWORD count) {
        change([&](DCB& d) { d.BaudRate = baud; });
        const std::vector<std::uint8_t> bytes(count, 0x55);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(port, bytes.data(), count, &written)) << LastErrorText();
        ASSERT_EQ(written, count);
    }

    void change(const std::function<void(DCB&)>& f) {
        DCB dcb{};
        ASSERT_TRUE(GetCommState(port, &dcb));
        f(dcb);
        ASSERT_TRUE(SetCommState(port, &dcb)) << LastErrorText();
    }

    std::optional<ScopedFakeLineLayer> lines;
    int fd = -1;
};

struct Escape {
    DWORD function;
    int dtrRts;  // TIOCM_DTR | TIOCM_RTS afterwards, starting from both up
};

class EscapeTest : public FakeLinesTest, public ::testing::WithParamInterface<Escape> {};

TEST_P(EscapeTest, DrivesTheLine) {
    ASSERT_TRUE(EscapeCommFunction(port, GetParam().function)) << LastErrorText();
    EXPECT_EQ(fake().outputs(fd), GetParam().dtrRts);
}

INSTANTIATE_TEST_SUITE_P(Functions, EscapeTest,
                         ::testing::Values(Escape{CLRDTR, TIOCM_RTS}, Escape{CLRRTS, TIOCM_DTR},
                                           Escape{SETDTR, TIOCM_DTR | TIOCM_RTS},
                                           Escape{SETRTS, TIOCM_DTR | TIOCM_RTS},
                                           Escape{RESETDEV, TIOCM_DTR | TIOCM_RTS}));

TEST_F(FakeLinesTest, RaisingAfterDroppingAndBreak) {
    ASSERT_TRUE(EscapeCommFunction(port, CLRDTR));
    ASSERT_TRUE(EscapeCommFunction(port, CLRRTS));
    EXPECT_EQ(fake().outputs(fd), 0);
    ASSERT_TRUE(EscapeCommFunction(port, SETDTR));
    EXPECT_EQ(fake().outputs(fd), TIOCM_DTR);

    ASSERT_TRUE(EscapeCommFunction(port, SETBREAK));
    EXPECT_TRUE(fake().breakOn(fd));
    ASSERT_TRUE(EscapeCommFunction(port, CLRBREAK));
    EXPECT_FALSE(fake().breakOn(fd));

    for (DWORD unknown : {0u, 10u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(EscapeCommFunction(port, unknown));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
    }
}

TEST_F(FakeLinesTest, DcbLineControlDrivesDtrAndRts) {
    change([](DCB& d) {
        DcbSet(d, DcbFlag::fDtrControl, DTR_CONTROL_DISABLE);
        DcbSet(d, DcbFlag::fRtsControl, RTS_CONTROL_DISABLE);
    });
    EXPECT_EQ(fake().outputs(fd), 0);
    change([](DCB& d) { DcbSet(d, DcbFlag::fRtsControl, RTS_CONTROL_ENABLE); });
    EXPECT_EQ(fake().outputs(fd), TIOCM_RTS);
    change([](DCB& d) { DcbSet(d, DcbFlag::fDtrControl, DTR_CONTROL_ENABLE); });
    EXPECT_EQ(fake().outputs(fd), TIOCM_DTR | TIOCM_RTS);
}

struct Status {
    int lines;
    DWORD status;
};

class ModemStatusTest : public FakeLinesTest, public ::testing::WithParamInterface<Status> {};

TEST_P(ModemStatusTest, MapsTheLinesToMsBits) {
    fake().setInputs(GetParam().lines);
    DWORD status = 0xDEAD;
    ASSERT_TRUE(GetCommModemStatus(port, &status));
    EXPECT_EQ(status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ModemStatusTest,
    ::testing::Values(Status{0, 0}, Status{TIOCM_CTS, MS_CTS_ON}, Status{TIOCM_DSR, MS_DSR_ON},
                      Status{TIOCM_RNG, MS_RING_ON}, Status{TIOCM_CAR, MS_RLSD_ON},
                      Status{TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR,
                             MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON}));

TEST_F(FakeLinesTest, LayerFailuresReachTheCaller) {
    fake().failWith(FakeLineLayer::Call::GetModemBits, EIO);
    DWORD status = 0;
    EXPECT_FALSE(GetCommModemStatus(port, &status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EIO));

    fake().failWith(FakeLineLayer::Call::SetBreak, EPERM);
    EXPECT_FALSE(EscapeCommFunction(port, SETBREAK));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EPERM));

    // A refused line change leaves the settings as they were.
    DCB before{};
    ASSERT_TRUE(GetCommState(port, &before));
    fake().failWith(FakeLineLayer::Call::SetModemBits, EIO);
    EXPECT_FALSE(EscapeCommFunction(port, CLRDTR));
    DCB dcb = before;
    dcb.BaudRate = 4800;
    DcbSet(dcb, DcbFlag::fDtrControl, DTR_CONTROL_DISABLE);
    EXPECT_FALSE(SetCommState(port, &dcb));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EIO));
    DCB after{};
    ASSERT_TRUE(GetCommState(port, &after));
    EXPECT_EQ(after.BaudRate, before.BaudRate);
    EXPECT_EQ(after.Flags, before.Flags);
}

// Root opens any device node, so no access is shown through the fake.
TEST_F(FakeLinesTest, ARefusedOpenReachesTheCallerWithTheSystemsCodeAndText) {
    for (const int refusal : {EACCES, EPERM}) {
        fake().failWith(FakeLineLayer::Call::Open, refusal);
        EXPECT_EQ(CreateFileA(pty.slavePath().c_str()), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(refusal));
        EXPECT_THAT(LastErrorText(), ::testing::StartsWith(SystemErrorText(refusal)));
    }
    // Let through, the open meets the real device, which the fixture holds.
    fake().failWith(FakeLineLayer::Call::Open, 0);
    EXPECT_EQ(CreateFileA(pty.slavePath().c_str()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBUSY));
}

// USB adapters hold received bytes for a timer; the port asks the driver to
// do without it, and leaves the line as it found it.
TEST_F(FakeLinesTest, LowLatencyIsAskedAtOpenAndGivenBackAtClose) {
    EXPECT_TRUE(fake().lowLatency()) << "the open did not ask for it";
    ASSERT_TRUE(CloseHandle(port));
    port = INVALID_HANDLE_VALUE;
    EXPECT_FALSE(fake().lowLatency()) << "the close left it on";

    // A line that had it on already keeps it.
    fake().setLowLatencyHeld(true);
    port = CreateFileA(pty.slavePath().c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << LastErrorText();
    ASSERT_TRUE(CloseHandle(port));
    port = INVALID_HANDLE_VALUE;
    EXPECT_TRUE(fake().lowLatency());
}

TEST_F(FakeLinesTest, ADriverThatRefusesLowLatencyOpensWithoutAWord) {
    ASSERT_TRUE(CloseHandle(port));
    port = INVALID_HANDLE_VALUE;
    // Held on, so that a close that "gave back" what the open never got shows.
    fake().setLowLatencyHeld(true);
    for (const int refusal : {ENOTTY, EINVAL, EPERM}) {
        SCOPED_TRACE(refusal);
        fake().failWith(FakeLineLayer::Call::LowLatency, refusal);
        SetLastError(0);
        port = CreateFileA(pty.slavePath().c_str());
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << LastErrorText();
        EXPECT_EQ(GetLastError(), 0u);
        fake().failWith(FakeLineLayer::Call::LowLatency, 0);
        ASSERT_TRUE(CloseHandle(port));
        port = INVALID_HANDLE_VALUE;
        EXPECT_EQ(GetLastError(), 0u);
        EXPECT_TRUE(fake().lowLatency()) << "the close changed a mode the open never set";
    }
}

struct CounterCase {
    const char* name;
    LineLayer::Counters counters;
    DWORD flags;
};

class CommErrorTest : public FakeLinesTest, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(CommErrorTest, CountersThatMovedBecomeCeFlagsOnce) {
    fake().setCounters(GetParam().counters);
    DWORD errors = 0;
    ASSERT_TRUE(ClearCommError(port, &errors, nullptr));
    EXPECT_EQ(errors, GetParam().flags);
    ASSERT_TRUE(ClearCommError(port, &errors, nullptr));
    EXPECT_EQ(errors, 0u) << "the flags were collected already";
}

INSTANTIATE_TEST_SUITE_P(
    Counters, CommErrorTest,
    ::testing::Values(CounterCase{"Frame", {1, 0, 0, 0, 0}, CE_FRAME},
                      CounterCase{"Overrun", {0, 2, 0, 0, 0}, CE_OVERRUN},
                      CounterCase{"Parity", {0, 0, 3, 0, 0}, CE_RXPARITY},
                      CounterCase{"Break", {0, 0, 0, 1, 0}, CE_BREAK},
                      CounterCase{"BufferOverrun", {0, 0, 0, 0, 1}, CE_RXOVER},
                      CounterCase{"Several", {1, 0, 1, 1, 0}, CE_FRAME | CE_RXPARITY | CE_BREAK},
                      CounterCase{"Nothing", {0, 0, 0, 0, 0}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeLinesTest, AbortOnErrorStopsTransfersUntilTheErrorIsCleared) {
    setTimeouts(MAXDWORD, 0, 0);
    farSends({7});
    waitForInput(1);
    fake().setCounters({0, 0, 1, 0, 0});
    char c = 0;
    DWORD n = 0;
    // Without the flag a line error does not stop anything.
    ASSERT_TRUE(WriteFile(port, "x", 1, &n));

    change([](DCB& d) { DcbSet(d, DcbFlag::fAbortOnError, 1); });
    EXPECT_FALSE(ReadFile(port, &c, 1, &n));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ECANCELED));
    EXPECT_FALSE(WriteFile(port, "x", 1, &n));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ECANCELED));
    EXPECT_FALSE(ReadFile(port, &c, 1, &n)) << "still pending";

    DWORD errors = 0;
    ASSERT_TRUE(ClearCommError(port, &errors, nullptr));
    EXPECT_EQ(errors, static_cast<DWORD>(CE_RXPARITY));
    ASSERT_TRUE(ReadFile(port, &c, 1, &n)) << LastErrorText();
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(c, 7);
}

TEST_F(FakeLinesTest, RtsToggleFramesEachWrite) {
    change([](DCB& d) { DcbSet(d, DcbFlag::fRtsControl, RTS_CONTROL_TOGGLE); });
    EXPECT_EQ(fake().outputs(fd) & TIOCM_RTS, 0) << "RTS idles low with toggling";

    // What the far end had when RTS went up and when it came down again. The
    // observer runs inside WriteFile, so bytes that arrive while it waits were
    // written before the change; the pty only passes them on a moment later.
    std::vector<std::pair<bool, int>> seen;
    fake().setObserver([&](const FakeLineLayer::Change& c) {
        if (c.isBreak || !(c.bits & TIOCM_RTS)) return;
        int queued = -1;
        if (c.on) {
            // Polling the master with nothing to read makes the pty hand over
            // what the slave has written so far: after it the count is exact.
            pollfd p{pty.masterFd(), POLLIN, 0};
            poll(&p, 1, 0);
            ioctl(pty.masterFd(), FIONREAD, &queued);
        } else {
            const auto until = std::chrono::steady_clock::now() + 2s;
            do {
                ioctl(pty.masterFd(), FIONREAD, &queued);
            } while (queued < 100 && std::chrono::steady_clock::now() < until && !usleep(1000));
        }
        seen.emplace_back(c.on, queued);
    });
    const std::vector<std::uint8_t> data(100, 0x42);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, data.data(), 100, &written));
    fake().setObserver(nullptr);
    EXPECT_EQ(written, 100u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(true, 0));
    EXPECT_EQ(seen[1], std::make_pair(false, 100));
    EXPECT_EQ(fake().outputs(fd) & TIOCM_RTS, 0);
}

TEST_F(FakeLinesTest, DsrOutputFlowHoldsWritesWhileDsrIsOff) {
    change([](DCB& d) { DcbSet(d, DcbFlag::fOutxDsrFlow, 1); });
    setTimeouts(0, 0, 0, 0, 200);
    DWORD written = 99;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WriteFile(port, "xyz", 3, &written));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_EQ(written, 0u);

    // Without a write time-out the write waits until DSR comes up.
    setTimeouts(0, 0, 0, 0, 0);
    const pid_t writer = testsupport::ThisThreadId();
    std::thread far([&] {
        if (!testsupport::WaitUntilPolling(writer)) ADD_FAILURE() << "the write never waited";
        fake().setInputs(TIOCM_DSR);
    });
    ASSERT_TRUE(WriteFile(port, "abc", 3, &written));
    far.join();
    EXPECT_EQ(written, 3u);
    // Bytes of the held write would have arrived before these.
    EXPECT_EQ(farReceives(3), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
}

// The real layer on a pty: no modem lines, and nothing fails for it.
TEST_F(PtyPortTest, PtyHasNoModemLinesAndDoesNotFail) {
    for (DWORD f : {SETDTR, CLRDTR, SETRTS, CLRRTS, SETBREAK, CLRBREAK})
        EXPECT_TRUE(EscapeCommFunction(port, f)) << f << ": " << LastErrorText();
    DWORD status = 0xDEAD;
    ASSERT_TRUE(GetCommModemStatus(port, &status));
    EXPECT_EQ(status, 0u);
    DWORD errors = 0xDEAD;
    ASSERT_TRUE(ClearCommError(port, &errors, nullptr));
    EXPECT_EQ(errors, 0u);
}

// Nor anything to hang up: the line keeps its speed for whoever opens it next.
TEST_F(PtyPortTest, HangingUpALineWithoutModemLinesKeepsItsSpeed) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.BaudRate = 9600;
    ASSERT_TRUE(SetCommState(port, &dcb)) << LastErrorText();
    ASSERT_TRUE(HangUpAndClose(port));
    EXPECT_EQ(pty.slaveBaudRate(), 9600u);
    EXPECT_FALSE(HangUpAndClose(port));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
    port = INVALID_HANDLE_VALUE;
}

// Line changes as WaitCommEvent reports them: counted by the driver, so a
// pulse between two looks still shows as two changes.
TEST_F(FakeLinesTest, WaitCountsEveryTransitionOfTheWatchedLines) {
    ASSERT_TRUE(SetCommMask(port, EV_CTS | EV_DSR | EV_RLSD | EV_RING));
    fake().pulse(TIOCM_CTS);
    CommEvents e;
    ASSERT_TRUE(WaitCommEvent(port, &e, 2000)) << LastErrorText();
    EXPECT_EQ(e.events, EV_CTS);
    EXPECT_EQ(e.ctsChanges, 2u);
    EXPECT_EQ(e.modemStatus & MS_CTS_ON, 0u);  // back where it was

    fake().setInputs(TIOCM_DSR | TIOCM_CAR);
    ASSERT_TRUE(WaitCommEvent(port, &e, 2000));
    EXPECT_EQ(e.events, EV_DSR | EV_RLSD);
    EXPECT_EQ(e.dsrChanges, 1u);
    EXPECT_EQ(e.rlsdChanges, 1u);
    EXPECT_EQ(e.modemStatus, MS_DSR_ON | MS_RLSD_ON);

    // Nothing new: the wait runs into its time-out with no events.
    ASSERT_TRUE(WaitCommEvent(port, &e, 30));
    EXPECT_EQ(e.events, 0u);
}

TEST_F(FakeLinesTest, WithoutDriverCountersTheLevelsAreSampled) {
    fake().setCountersAvailable(false);
    ASSERT_TRUE(SetCommMask(port, EV_CTS));
    fake().setInputs(TIOCM_CTS);
    CommEvents e;
    ASSERT_TRUE(WaitCommEvent(port, &e, 2000));
    EXPECT_EQ(e.events, EV_CTS);
    EXPECT_EQ(e.ctsChanges, 1u);
    EXPECT_EQ(e.modemStatus, MS_CTS_ON);
}

TEST_F(FakeLinesTest, UnwatchedLinesDoNotEndTheWait) {
    ASSERT_TRUE(SetCommMask(port, EV_CTS));
    fake().pulse(TIOCM_DSR);
    // The wait polls only after a look at the lines that found nothing to
    // tell, the DSR pulse included; the CTS change after that ends it.
    const pid_t waiter = testsupport::ThisThreadId();
    std::thread far([&] {
        if (!testsupport::WaitUntilPolling(waiter)) ADD_FAILURE() << "the wait ended at once";
        fake().setInputs(TIOCM_CTS);
    });
    CommEvents e;
    const bool ok = WaitCommEvent(port, &e, 10000);
    far.join();
    ASSERT_TRUE(ok) << LastErrorText();
    EXPECT_EQ(e.events, EV_CTS);
}

// A close or a drain waits for the line no longer than twice the wire time of
// what was written since the output was last seen empty, plus a second; a
// close at most 5 s. The driver's count is no measure: a CDC-ACM device that
// stopped reading reports whole USB buffers (20 KB) as queued, whatever the
// program wrote, which at 100 ms a byte was an hour's wait.
constexpr int kStuckQueue = 20000;
// Far beyond any bound the port keeps, far below the old waits.
constexpr auto kWithinSeconds = 10s;

TEST_F(FakeLinesTest, AStuckQueueEndsACloseOrADrainWithinSeconds) {
    struct Case {
        const char* what;
        DWORD baud, written;
        bool close;
    };
    const Case cases[] = {
        {"a close after a short write", 115200, 16, true},
        // 200 bytes at 300 bit/s take 6.7 s on the wire: the close's own limit ends it.
        {"a close after a long write", 300, 200, true},
        {"a drain after a short write", 115200, 16, false},
        {"a drain with nothing written", 115200, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (port == INVALID_HANDLE_VALUE) {
            port = CreateFileA(pty.slavePath().c_str());
            ASSERT_NE(port, INVALID_HANDLE_VALUE) << LastErrorText();
        }
        writeAt(c.baud, c.written);
        fake().setPendingOutput(kStuckQueue);
        const int discards = fake().discards();
        bool drained = true;
        const auto start = std::chrono::steady_clock::now();
        if (c.close) {
            ASSERT_TRUE(CloseHandle(port));
            port = INVALID_HANDLE_VALUE;
        } else {
            ASSERT_TRUE(DrainOutput(port, &drained)) << LastErrorText();
        }
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, kWithinSeconds);
        EXPECT_GE(took, 1s) << "the line was not given its second";
        if (c.close) {
            EXPECT_EQ(fake().discards(), discards + 1) << "the close kept what it could not send";
        } else {
            EXPECT_FALSE(drained);
            EXPECT_EQ(fake().discards(), discards) << "a drain dropped the program's bytes";
        }
    }
    fake().setPendingOutput(0);  // the fixture's close need not wait
}

// Bytes that have left count no more, however the port learnt that they left.
TEST_F(FakeLinesTest, ADrainWaitsOnlyForWhatWasWrittenSinceTheOutputWasLastEmpty) {
    struct Case {
        const char* what;
        std::function<void()> empties;
    };
    const Case cases[] = {
        {"a drain saw it empty",
         [&] {
             fake().setPendingOutput(0);
             bool drained = false;
             ASSERT_TRUE(DrainOutput(port, &drained)) << LastErrorText();
             EXPECT_TRUE(drained);
         }},
        {"a write saw it empty",
         [&] {
             fake().setPendingOutput(0);
             writeAt(115200, 1);
         }},
        // The driver still counts what it cannot send, as a stuck device's does.
        {"a purge dropped it", [&] { ASSERT_TRUE(PurgeComm(port, PURGE_TXCLEAR)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake().setPendingOutput(kStuckQueue);
        // At 50 bit/s 100 bytes take 20 s on the wire: a drain that still
        // counted them would wait 41 s.
        writeAt(50, 100);
        c.empties();
        change([](DCB& d) { d.BaudRate = 115200; });
        fake().setPendingOutput(kStuckQueue);
        bool drained = true;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(DrainOutput(port, &drained)) << LastErrorText();
        EXPECT_LT(std::chrono::steady_clock::now() - start, kWithinSeconds);
        EXPECT_FALSE(drained);
    }
    fake().setPendingOutput(0);
}

TEST_F(FakeLinesTest, CloseKeepsOutputThatDrainsInTime) {
    writeAt(300, 100);  // 3.3 s on the wire: the close may wait its full 5 s
    fake().setPendingOutput(10);
    // The line moves again while the close waits for it.
    const pid_t closer = testsupport::ThisThreadId();
    std::thread line([&] {
        if (!testsupport::WaitUntilPolling(closer)) ADD_FAILURE() << "the close did not wait";
        fake().setPendingOutput(0);
    });
    ASSERT_TRUE(CloseHandle(port));
    port = INVALID_HANDLE_VALUE;
    line.join();
    EXPECT_EQ(fake().discards(), 0);
}

// A drain waits for the line as closing does, but leaves what the line still
// holds at the deadline queued: the port stays open and those bytes are the
// program's.
TEST_F(FakeLinesTest, DrainWaitsForTheLineAndReportsWhetherItEmptied) {
    writeAt(300, 100);  // a drain may wait 7.7 s for these
    fake().setPendingOutput(10);
    bool drained = false;
    const pid_t drainer = testsupport::ThisThreadId();
    std::thread line([&] {
        if (!testsupport::WaitUntilPolling(drainer)) ADD_FAILURE() << "the drain did not wait";
        fake().setPendingOutput(0);
    });
    const bool ok = DrainOutput(port, &drained);
    line.join();
    ASSERT_TRUE(ok) << LastErrorText();
    EXPECT_TRUE(drained);

    fake().setPendingOutput(10);
    fake().failWith(FakeLineLayer::Call::PendingOutput, EIO);
    EXPECT_FALSE(DrainOutput(port, &drained));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EIO));
    fake().failWith(FakeLineLayer::Call::PendingOutput, 0);
    fake().setPendingOutput(0);
}

// Linux raises DTR and RTS at every open of a line whose stored speed is not
// 0, and many boards reset on DTR: a line hung up at close opens with both low.
TEST_F(FakeLinesTest, AHungUpLineOpensWithDtrAndRtsLow) {
    EXPECT_EQ(fake().outputs(fd), TIOCM_DTR | TIOCM_RTS) << "a line with a speed opens raised";
    change([](DCB& d) {
        DcbSet(d, DcbFlag::fDtrControl, DTR_CONTROL_DISABLE);
        DcbSet(d, DcbFlag::fRtsControl, RTS_CONTROL_ENABLE);
    });
    ASSERT_TRUE(HangUpAndClose(port));
    EXPECT_EQ(fake().outputs(fd), 0);
    EXPECT_EQ(pty.slaveBaudRate(), 0u);

    port = CreateFileA(pty.slavePath().c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << LastErrorText();
    fd = NativeDescriptor(port);
    EXPECT_EQ(fake().outputs(fd), 0) << "the open raised DTR or RTS";
    // Leaving speed 0 raises both once more, as every Linux driver does, until
    // the settings that left it drop them again.
    const std::size_t before = fake().changes().size();
    change([](DCB& d) {
        d.BaudRate = 9600;
        DcbSet(d, DcbFlag::fDtrControl, DTR_CONTROL_DISABLE);
        DcbSet(d, DcbFlag::fRtsControl, RTS_CONTROL_DISABLE);
    });
    const auto changes = fake().changes();
    ASSERT_GT(changes.size(), before);
    EXPECT_EQ(changes[before].cause, FakeLineLayer::Cause::Speed);
    EXPECT_TRUE(changes[before].on);
    EXPECT_EQ(fake().outputs(fd), 0);
}

TEST_F(FakeLinesTest, HangingUpWaitsUntilTheOutputHasGone) {
    writeAt(300, 100);  // the close may wait its full 5 s
    fake().setPendingOutput(10);
    int pendingAtHangUp = -1;
    fake().setObserver([&](const FakeLineLayer::Change& c) {
        if (c.cause == FakeLineLayer::Cause::Speed) fake().pendingOutput(fd, &pendingAtHangUp);
    });
    const pid_t closer = testsupport::ThisThreadId();
    std::thread line([&] {
        if (!testsupport::WaitUntilPolling(closer)) ADD_FAILURE() << "the close did not wait";
        fake().setPendingOutput(0);
    });
    ASSERT_TRUE(HangUpAndClose(port));
    port = INVALID_HANDLE_VALUE;
    line.join();
    fake().setObserver(nullptr);
    EXPECT_EQ(pendingAtHangUp, 0);
    EXPECT_EQ(fake().outputs(fd), 0);
}

}  // namespace
}  // namespace serial::testing
