// A serial handle on the slave side of a fresh pty, with the master in the
// test's hands as the far end of the line.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "far_end.h"
#include "pty_pair.h"
#include "scoped_com_port.h"
#include "serial.h"

namespace serial::testing {

class PtyPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = CreateFileA(pty.slavePath().c_str());
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << LastErrorText();
    }
    void TearDown() override {
        if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    }

    void setTimeouts(DWORD interval, DWORD multiplier, DWORD constant, DWORD writeMultiplier = 0,
                     DWORD writeConstant = 0) {
        const COMMTIMEOUTS t{interval, multiplier, constant, writeMultiplier, writeConstant};
        ASSERT_TRUE(SetCommTimeouts(port, &t)) << LastErrorText();
    }

    // The far end sends.
    void farSends(const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(write(pty.masterFd(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Waits until the port has this many bytes queued (the pty hands bytes over
    // asynchronously).
    void waitForInput(DWORD count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        COMSTAT stat{};
        while (std::chrono::steady_clock::now() < until) {
            ASSERT_TRUE(ClearCommError(port, nullptr, &stat)) << LastErrorText();
            if (stat.cbInQue >= count) return;
            usleep(1000);
        }
        FAIL() << "only " << stat.cbInQue << " of " << count << " bytes arrived";
    }

    // What the far end has received, waiting up to `wait` for the first byte
    // and 50 ms for each next one: for checks on how much got through.
    std::vector<std::uint8_t> farReceives(
        std::chrono::milliseconds wait = std::chrono::seconds(2)) {
        std::vector<std::uint8_t> got;
        pollfd p{pty.masterFd(), POLLIN, 0};
        int timeout = static_cast<int>(wait.count());
        while (poll(&p, 1, timeout) > 0) {
            std::uint8_t buffer[4096];
            const ssize_t n = read(pty.masterFd(), buffer, sizeof buffer);
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
            timeout = 50;
        }
        return got;
    }

    // What the far end has received once `count` bytes came, with whatever
    // else is there already; fewer within 5 s fail the test.
    std::vector<std::uint8_t> farReceives(std::size_t count) {
        return testsupport::FarEndReceives(pty.masterFd(), count);
    }

    devices::PtyPair pty;
    HANDLE port = INVALID_HANDLE_VALUE;
};

}  // namespace serial::testing
