// A simulated device on a fresh pty that the program under test reaches as
// COMn: the runner with the device's own type kept, and BRINGUP_COMn pointed at
// its port for the fixture's lifetime. Its bytes take their time on the line
// unless a test that measures something else switches wire time off.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "scoped_com_port.h"
#include "pty_runner.h"
#include "simulated_device.h"

namespace testsupport {

template <class Device>
class ComDevice : public devices::PtyRunner {
public:
    explicit ComDevice(int com, std::unique_ptr<Device> device = std::make_unique<Device>(),
                       devices::WireTime wire = devices::WireTime::On)
        : ComDevice(com, std::move(device), device.get(), wire) {}
    ComDevice(int com, devices::WireTime wire) : ComDevice(com, std::make_unique<Device>(), wire) {}

    // Runs f(Device&) with the device lock held.
    template <class F>
    auto onDevice(F&& f) {
        return locked([&](devices::SimulatedDevice&) { return f(*device_); });
    }

    int com() const { return com_; }
    std::string comName() const { return "COM" + std::to_string(com_); }
    // Points COMn elsewhere (a missing device, another pty) until pointComBack().
    void pointComAt(const std::string& path) {
        scope_.reset();  // the old scope restores first, so the new one saves the original
        scope_.emplace(com_, path);
    }
    void pointComBack() { pointComAt(portPath()); }

private:
    // Takes the pointer apart from the owner: no argument moves before both are read.
    ComDevice(int com, std::unique_ptr<Device>&& owned, Device* device, devices::WireTime wire)
        : PtyRunner(std::move(owned), wire), device_(device), com_(com) {
        pointComBack();
    }

    Device* device_;  // owned by the runner
    int com_;
    std::optional<ScopedComPort> scope_;
};

}  // namespace testsupport
