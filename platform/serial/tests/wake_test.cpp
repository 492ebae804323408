// What ends a transfer blocked on another thread, what a wait for events
// reports on a pty, and handles that outlive their port.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "blocked_thread.h"
#include "pty_port.h"

namespace serial::testing {
namespace {

using namespace std::chrono_literals;

// A transfer on its own thread, whose end the test can wait for.
struct Blocked {
    std::future<std::pair<bool, DWORD>> result;
    std::atomic<pid_t> thread{0};

    template <class F>
    explicit Blocked(F&& transfer) {
        result = std::async(std::launch::async, [this, transfer] {
            thread = testsupport::ThisThreadId();
            const bool ok = transfer();
            return std::make_pair(ok, GetLastError());
        });
        while (thread == 0) std::this_thread::yield();
    }
    // The transfer sits in its wait, so what ends it next is what the test does.
    bool stillBlocked() {
        return testsupport::WaitUntilPolling(thread) &&
               result.wait_for(0ms) == std::future_status::timeout;
    }
    std::pair<bool, DWORD> end() {
        EXPECT_EQ(result.wait_for(5s), std::future_status::ready) << "the transfer did not end";
        return result.get();
    }
};

TEST_F(PtyPortTest, ClosingEndsAReadBlockedOnAnotherThread) {
    setTimeouts(0, 0, 0);  // all zero: wait for the whole count
    char c;
    DWORD n = 0;
    Blocked read([&] { return ReadFile(port, &c, 1, &n); });
    ASSERT_TRUE(read.stillBlocked());
    ASSERT_TRUE(CloseHandle(port));
    port = INVALID_HANDLE_VALUE;
    const auto [ok, code] = read.end();
    EXPECT_FALSE(ok);
    EXPECT_EQ(code, static_cast<DWORD>(EBADF));
}

TEST_F(PtyPortTest, AbortPurgeEndsABlockedReadAndLeavesTheNextOneAlone) {
    setTimeouts(0, 0, 0);
    char c;
    DWORD n = 0;
    Blocked read([&] { return ReadFile(port, &c, 1, &n); });
    ASSERT_TRUE(read.stillBlocked());
    ASSERT_TRUE(PurgeComm(port, PURGE_RXABORT));
    const auto [ok, code] = read.end();
    EXPECT_FALSE(ok);
    EXPECT_EQ(code, static_cast<DWORD>(ECANCELED));

    // The purge is over: a later read waits and takes its byte as usual.
    Blocked next([&] { return ReadFile(port, &c, 1, &n); });
    ASSERT_TRUE(next.stillBlocked());
    farSends({0x42});
    EXPECT_TRUE(next.end().first);
    EXPECT_EQ(c, 0x42);
}

TEST_F(PtyPortTest, AbortPurgeEndsAWriteThatWaitsForRoom) {
    setTimeouts(MAXDWORD, 0, 0, 0, 0);    // no write deadline
    std::vector<char> big(1 << 20, 'x');  // more than the pty takes while nobody reads
    DWORD written = 0;
    Blocked write(
        [&] { return WriteFile(port, big.data(), static_cast<DWORD>(big.size()), &written); });
    ASSERT_TRUE(write.stillBlocked());
    ASSERT_TRUE(PurgeComm(port, PURGE_TXABORT | PURGE_TXCLEAR));
    const auto [ok, code] = write.end();
    EXPECT_FALSE(ok);
    EXPECT_EQ(code, static_cast<DWORD>(ECANCELED));
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, big.size());
}

TEST_F(PtyPortTest, AStaleHandleNeverReachesTheNextPortInItsSlot) {
    const HANDLE stale = port;
    ASSERT_TRUE(CloseHandle(port));
    port = CreateFileA(pty.slavePath().c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << LastErrorText();
    EXPECT_NE(port, stale);

    const COMMTIMEOUTS mine{MAXDWORD, 0, 0, 0, 0}, other{1, 2, 3, 4, 5};
    ASSERT_TRUE(SetCommTimeouts(port, &mine));
    EXPECT_FALSE(SetCommTimeouts(stale, &other));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
    EXPECT_FALSE(CloseHandle(stale));
    COMMTIMEOUTS now{};
    ASSERT_TRUE(GetCommTimeouts(port, &now));
    EXPECT_EQ(now.ReadTotalTimeoutConstant, 0u);
}

TEST_F(PtyPortTest, ResponsiveReadAsksBetweenSlicesAndEndsWhenTold) {
    setTimeouts(0, 0, 0);  // would wait for ever
    char buffer[4];
    DWORD n = 0;
    int asked = 0;
    ASSERT_TRUE(ReadFileWhile(port, buffer, 4, &n, 5, [&] {
        if (++asked == 2) farSends({0x01, 0x02});
        return asked < 20;
    })) << LastErrorText();
    EXPECT_EQ(asked, 20);
    EXPECT_EQ(n, 2u);  // what came before the caller gave up is kept
}

TEST_F(PtyPortTest, ResponsiveReadKeepsTheTimeOutRules) {
    setTimeouts(MAXDWORD, 0, 0);  // immediate: nothing to wait for, nobody asked
    char c;
    DWORD n = 0;
    int asked = 0;
    ASSERT_TRUE(ReadFileWhile(port, &c, 1, &n, 5, [&] { return ++asked, true; }));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(asked, 0);
}

TEST_F(PtyPortTest, ResponsiveWriteAsksBetweenSlicesAndEndsWhenTold) {
    setTimeouts(0, 0, 0);  // no write deadline: a full line would hold it for ever
    const std::vector<std::uint8_t> big(1 << 20, 0x55);  // nobody reads: the line fills up
    DWORD written = 0;
    int asked = 0;
    ASSERT_TRUE(WriteFileWhile(port, big.data(), static_cast<DWORD>(big.size()), &written, 5, [&] {
        return ++asked < 20;
    })) << LastErrorText();
    EXPECT_EQ(asked, 20);
    EXPECT_GT(written, 0u);  // what went before the caller gave up is counted
    EXPECT_LT(written, big.size());
}

TEST_F(PtyPortTest, WriteWithItsOwnDeadlineLeavesThePortsTimeOutsAlone) {
    setTimeouts(0, 0, 0);  // the port's own rule: wait for room for ever
    const std::vector<std::uint8_t> big(1 << 20, 0x55);
    DWORD written = 0;
    ASSERT_TRUE(WriteFileWithin(port, big.data(), static_cast<DWORD>(big.size()), &written, 50))
        << LastErrorText();
    EXPECT_LT(written, big.size());
    COMMTIMEOUTS now{};
    ASSERT_TRUE(GetCommTimeouts(port, &now));
    EXPECT_EQ(now.WriteTotalTimeoutConstant, 0u);
    EXPECT_EQ(now.WriteTotalTimeoutMultiplier, 0u);
}

// Received bytes as events: new bytes end a wait, bytes the program leaves
// do not end the next one, bytes left after it read some do.
TEST_F(PtyPortTest, WaitReportsBytesThatArrive) {
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    farSends({1, 2, 3});
    CommEvents e;
    ASSERT_TRUE(WaitCommEvent(port, &e, 2000)) << LastErrorText();
    EXPECT_EQ(e.events, EV_RXCHAR);
    waitForInput(3);

    ASSERT_TRUE(WaitCommEvent(port, &e, 30));
    EXPECT_EQ(e.events, 0u) << "bytes already announced are not news";

    setTimeouts(MAXDWORD, 0, 0);
    char c;
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(port, &c, 1, &n));
    ASSERT_TRUE(WaitCommEvent(port, &e, 2000));
    EXPECT_EQ(e.events, EV_RXCHAR) << "what is left after a read is offered again";
    EXPECT_EQ(e.inQueue, 2u);
}

// A byte that arrives while the program reads another leaves the count as it
// was; it is news all the same.
TEST_F(PtyPortTest, WaitTellsANewByteFromOneTheProgramTook) {
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    farSends({1});
    CommEvents e;
    ASSERT_TRUE(WaitCommEvent(port, &e, 2000));
    ASSERT_EQ(e.inQueue, 1u);
    farSends({2});
    waitForInput(2);
    setTimeouts(MAXDWORD, 0, 0);
    char c;
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(port, &c, 1, &n));
    ASSERT_TRUE(WaitCommEvent(port, &e, 2000));
    EXPECT_EQ(e.events, EV_RXCHAR);

    // After a purge, the first byte that comes is news again.
    ASSERT_TRUE(PurgeComm(port, PURGE_RXCLEAR));
    farSends({3});
    ASSERT_TRUE(WaitCommEvent(port, &e, 2000));
    EXPECT_EQ(e.events, EV_RXCHAR);
}

TEST_F(PtyPortTest, WaitEndsOnCancelAndFailsWhenTheDeviceGoes) {
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_CTS));
    int cancel[2];
    ASSERT_EQ(pipe(cancel), 0);
    ASSERT_EQ(write(cancel[1], "x", 1), 1);
    CommEvents e;
    EXPECT_TRUE(WaitCommEvent(port, &e, -1, cancel[0]));
    EXPECT_EQ(e.events, 0u);
    close(cancel[0]);
    close(cancel[1]);

    pty.closeMaster();
    EXPECT_FALSE(WaitCommEvent(port, &e, -1));
    EXPECT_TRUE(IsDeviceGone(GetLastError()));
}

TEST_F(PtyPortTest, ClosingEndsAWaitForEvents) {
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    CommEvents e;
    Blocked wait([&] { return WaitCommEvent(port, &e, -1); });
    ASSERT_TRUE(wait.stillBlocked());
    ASSERT_TRUE(CloseHandle(port));
    port = INVALID_HANDLE_VALUE;
    const auto [ok, code] = wait.end();
    EXPECT_FALSE(ok);
    EXPECT_EQ(code, static_cast<DWORD>(EBADF));
}

}  // namespace
}  // namespace serial::testing
