// The program's side of a device on a pty, through the serial layer as the
// tools use it: reads wait up to two seconds for what they ask for.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "serial.h"

namespace devices::testing {

using Bytes = std::vector<std::uint8_t>;

class SerialClient {
public:
    explicit SerialClient(const std::string& path) { open(path); }
    ~SerialClient() { close(); }
    SerialClient(const SerialClient&) = delete;
    SerialClient& operator=(const SerialClient&) = delete;

    // Opens again (the previous handle closed first); fails the test when it cannot.
    void open(const std::string& path) {
        close();
        handle_ = serial::CreateFileA(path.c_str());
        ASSERT_NE(handle_, serial::INVALID_HANDLE_VALUE) << serial::LastErrorText();
        const serial::COMMTIMEOUTS timeouts{0, 0, 2000, 0, 2000};
        ASSERT_TRUE(serial::SetCommTimeouts(handle_, &timeouts)) << serial::LastErrorText();
    }
    void close() {
        if (handle_ != serial::INVALID_HANDLE_VALUE) serial::CloseHandle(handle_);
        handle_ = serial::INVALID_HANDLE_VALUE;
    }
    serial::HANDLE handle() const { return handle_; }

    void write(const Bytes& bytes) {
        serial::DWORD n = 0;
        ASSERT_TRUE(
            serial::WriteFile(handle_, bytes.data(), static_cast<serial::DWORD>(bytes.size()), &n))
            << serial::LastErrorText();
        ASSERT_EQ(n, bytes.size());
    }
    // Up to count bytes: fewer when the read times out first.
    Bytes read(serial::DWORD count) {
        Bytes buffer(count);
        serial::DWORD n = 0;
        EXPECT_TRUE(serial::ReadFile(handle_, buffer.data(), count, &n)) << serial::LastErrorText();
        buffer.resize(n);
        return buffer;
    }

private:
    serial::HANDLE handle_ = serial::INVALID_HANDLE_VALUE;
};

}  // namespace devices::testing
