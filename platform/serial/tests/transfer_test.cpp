/*
 * Exercises data transfer on a serial port opened on a pty through the Windows-style calls: bytes
 * reaching the far end, drains, purges, write deadlines, XOFF holds, input shaping by DCB flags,
 * queue counts and loss of the far end. Each test drives the other side of the line through the
 * PtyPortTest fixture's port and its helpers farSends, farReceives, waitForInput and setTimeouts.
 * Failures are read back through GetLastError as errno values such as EINVAL and EIO.
 */
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <chrono>
#include <thread>

#include "blocked_thread.h"
#include "pty_port.h"

namespace serial::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Timeouts of MAXDWORD interval with zero totals make ReadFile return at once with whatever is
// queued, up to count bytes. The buffer is cut to the number read, so an empty queue gives an
// empty vector. The timeouts stay set on the port after return.
Bytes ReadNow(HANDLE port, DWORD count) {
    const COMMTIMEOUTS immediate{MAXDWORD, 0, 0, 0, 0};
    EXPECT_TRUE(SetCommTimeouts(port, &immediate));
    Bytes buffer(count);
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(port, buffer.data(), count, &n)) << LastErrorText();
    buffer.resize(n);
    return buffer;
}

TEST_F(PtyPortTest, WrittenBytesReachTheFarEnd) {
    // Includes 0x00, 0xFF, the XON/XOFF characters and CR/LF, so the comparison fails if any of
    // them is dropped or translated on the way out.
    const Bytes data{0x00, 0x11, 0xFF, 0x13, 0x0A, 0x0D};
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, data.data(), static_cast<DWORD>(data.size()), &written));
    EXPECT_EQ(written, data.size());
    // The TransmitCommChar byte is expected after the written block, so the far end must see seven
    // bytes in this order.
    ASSERT_TRUE(TransmitCommChar(port, 0x7E));
    ASSERT_TRUE(FlushFileBuffers(port));
    Bytes expected = data;
    expected.push_back(0x7E);
    EXPECT_EQ(farReceives(expected.size()), expected);
}

// A pty hands written bytes to its far end at once, read or not: a drain has
// nothing to wait for.
TEST_F(PtyPortTest, DrainOnAPtyReturnsAtOnce) {
    setTimeouts(0, 0, 0, 0, 10000);
    const Bytes data(64, 0x5A);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, data.data(), static_cast<DWORD>(data.size()), &written));
    bool drained = false;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(DrainOutput(port, &drained)) << LastErrorText();
    EXPECT_TRUE(drained);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5000ms);
    EXPECT_EQ(farReceives(data.size()), data);
}

TEST_F(PtyPortTest, PurgeDropsPendingInputOnly) {
    farSends({1, 2, 3, 4, 5});
    waitForInput(5);
    // Every purge flag is set, yet only the five received bytes must vanish; the port stays
    // usable, as the later read of byte 6 checks.
    ASSERT_TRUE(PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));
    COMSTAT stat{};
    ASSERT_TRUE(ClearCommError(port, nullptr, &stat));
    EXPECT_EQ(stat.cbInQue, 0u);
    EXPECT_TRUE(ReadNow(port, 10).empty());

    farSends({6});
    waitForInput(1);
    EXPECT_EQ(ReadNow(port, 10), Bytes{6});

    // 0x10 is outside the PURGE_ flags, so the call must fail with EINVAL.
    EXPECT_FALSE(PurgeComm(port, 0x10));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
}

TEST_F(PtyPortTest, WriteThatRunsOutOfTimeReportsTheShortCount) {
    // With a 200 ms write deadline, the 1 MiB write fills the pty and then returns success with a
    // short count instead of failing.
    setTimeouts(0, 0, 0, 0, 200);
    // Nobody reads the far end, so the pty fills up.
    const Bytes big(1 << 20, 0x55);
    DWORD written = 0;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WriteFile(port, big.data(), static_cast<DWORD>(big.size()), &written))
        << LastErrorText();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, big.size());

    // The far end is still unread, so the queue has no room and this write succeeds with zero
    // bytes after its deadline.
    ASSERT_TRUE(WriteFile(port, big.data(), 100, &written));
    EXPECT_EQ(written, 0u) << "the queue was still full";

    const Bytes got = farReceives();
    EXPECT_GE(got.size(), 1u);
    // farReceives freed room, so a small write now goes through in full.
    ASSERT_TRUE(WriteFile(port, big.data(), 10, &written));
    EXPECT_EQ(written, 10u);
}

TEST_F(PtyPortTest, WriteWithoutTimeOutsWaitsForRoom) {
    const Bytes big(256 * 1024, 0xA5);
    std::size_t drained = 0;
    // The far end needs the writer's thread id to tell when the write is parked waiting for room.
    const pid_t writer = testsupport::ThisThreadId();
    std::thread farEnd([&] {
        // Nothing is taken until the line is full and the write waits for room.
        if (!testsupport::WaitUntilPolling(writer)) ADD_FAILURE() << "the write never waited";
        while (drained < big.size()) {
            const Bytes got = farReceives(5s);
            // A 5 s read that gets nothing ends the drain early, and the count check below then
            // fails.
            if (got.empty()) break;
            drained += got.size();
        }
    });
    DWORD written = 0;
    const bool ok = WriteFile(port, big.data(), static_cast<DWORD>(big.size()), &written);
    farEnd.join();
    ASSERT_TRUE(ok) << LastErrorText();
    EXPECT_EQ(written, big.size());
    EXPECT_EQ(drained, big.size());
}

TEST_F(PtyPortTest, XoffEscapeHoldsTransmissionUntilXon) {
    setTimeouts(0, 0, 0, 0, 200);
    // SETXOFF holds output: with a 200 ms deadline the write reports zero bytes, and written
    // starts at 99 so an untouched value would show.
    ASSERT_TRUE(EscapeCommFunction(port, SETXOFF));
    const Bytes data{1, 2, 3};
    DWORD written = 99;
    ASSERT_TRUE(WriteFile(port, data.data(), 3, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(farReceives(100ms).empty());

    // SETXON releases the hold, and the same three bytes then go through.
    ASSERT_TRUE(EscapeCommFunction(port, SETXON));
    ASSERT_TRUE(WriteFile(port, data.data(), 3, &written));
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(farReceives(data.size()), data);
}

// Input shaping that a Windows port does in its driver: with parity errors
// marked, a literal 0xFF must still arrive as one 0xFF; with fNull, zeros go.
TEST_F(PtyPortTest, ParityMarkingKeepsLiteralFFAndNullStrippingDropsZeros) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    DcbSet(dcb, DcbFlag::fParity, 1);
    DcbSet(dcb, DcbFlag::fErrorChar, 1);
    dcb.ErrorChar = '?';
    ASSERT_TRUE(SetCommState(port, &dcb)) << LastErrorText();
    farSends({0x41, 0xFF, 0x42, 0xFF});
    waitForInput(6);  // the line discipline doubles each 0xFF
    // Six raw bytes arrive, four are delivered, because each doubled 0xFF is folded back into one.
    EXPECT_EQ(ReadNow(port, 10), (Bytes{0x41, 0xFF, 0x42, 0xFF}));

    DcbSet(dcb, DcbFlag::fParity, 0);
    DcbSet(dcb, DcbFlag::fErrorChar, 0);
    // With marking off and fNull on, all six bytes reach the queue but ReadNow must return only
    // the three non-zero ones.
    DcbSet(dcb, DcbFlag::fNull, 1);
    ASSERT_TRUE(SetCommState(port, &dcb)) << LastErrorText();
    farSends({1, 0, 2, 0, 0, 3});
    waitForInput(6);
    EXPECT_EQ(ReadNow(port, 10), (Bytes{1, 2, 3}));
}

TEST_F(PtyPortTest, QueueCountsFollowTheLine) {
    COMSTAT stat{};
    // errors starts at 99 so the expectation shows ClearCommError wrote it.
    DWORD errors = 99;
    ASSERT_TRUE(ClearCommError(port, &errors, &stat));
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(stat.cbInQue, 0u);
    farSends({1, 2, 3});
    waitForInput(3);
    ASSERT_TRUE(ClearCommError(port, &errors, &stat));
    EXPECT_EQ(stat.cbInQue, 3u);
}

TEST_F(PtyPortTest, FarEndGoneFailsReadsAndWrites) {
    // Immediate read timeouts keep the read from waiting; once the master is closed, reads, writes
    // and ClearCommError must all fail.
    setTimeouts(MAXDWORD, 0, 0);
    pty.closeMaster();
    char c = 0;
    DWORD n = 0;
    EXPECT_FALSE(ReadFile(port, &c, 1, &n));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EIO));
    EXPECT_FALSE(WriteFile(port, &c, 1, &n));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EIO));
    EXPECT_FALSE(ClearCommError(port, nullptr, nullptr));
}

}  // namespace
}  // namespace serial::testing
