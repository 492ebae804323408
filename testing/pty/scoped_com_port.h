// BRINGUP_COMn pointed at a test's own device for as long as the test needs it.
#pragma once

#include <string>

namespace testsupport {

// Points BRINGUP_COMn at a path for the lifetime of the object, restoring what was there.
class ScopedComPort {
public:
    ScopedComPort(int n, const std::string& path);
    ~ScopedComPort();
    ScopedComPort(const ScopedComPort&) = delete;
    ScopedComPort& operator=(const ScopedComPort&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace testsupport
