// A simulated device on a fresh pty that the program under test reaches as
// COMn: the runner with the device's own type kept, and BRINGUP_COMn pointed at
// it for the fixture's lifetime, over the pty itself or through a server that
// makes it a remote port. Its bytes take their time on the line unless a test
// that measures something else switches wire time off, and reach the program
// as through a USB adapter where a test asks for one.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "pty_runner.h"
#include "scoped_com_port.h"
#include "scripted_rfc2217_server.h"
#include "ser2net_server.h"
#include "simulated_device.h"

namespace testsupport {

// How COMn reaches the device. A test that must hold for a local port and a
// remote one alike takes this as its parameter.
enum class Transport {
    Pty,              // COMn names the pty
    Ser2net,          // a real ser2net serves the pty over RFC 2217
    ScriptedRfc2217,  // an RFC 2217 server whose answers the test scripts
};

inline std::string TransportName(Transport transport) {
    switch (transport) {
        case Transport::Pty:
            return "Pty";
        case Transport::Ser2net:
            return "Ser2net";
        case Transport::ScriptedRfc2217:
            return "ScriptedRfc2217";
    }
    return "Transport" + std::to_string(static_cast<int>(transport));
}

// GoogleTest prints a parameter by this.
inline void PrintTo(Transport transport, std::ostream* out) { *out << TransportName(transport); }

template <class Device>
class ComDevice : public devices::PtyRunner {
public:
    explicit ComDevice(int com, std::unique_ptr<Device> device = std::make_unique<Device>(),
                       devices::WireTime wire = devices::WireTime::On,
                       Transport transport = Transport::Pty, devices::Delivery delivery = {})
        : ComDevice(com, std::move(device), device.get(), wire, transport, delivery) {}
    ComDevice(int com, devices::WireTime wire, Transport transport = Transport::Pty)
        : ComDevice(com, std::make_unique<Device>(), wire, transport) {}
    ComDevice(int com, devices::Delivery delivery, Transport transport = Transport::Pty)
        : ComDevice(com, std::make_unique<Device>(), devices::WireTime::On, transport, delivery) {}

    // Runs f(Device&) with the device lock held.
    template <class F>
    auto onDevice(F&& f) {
        return locked([&](devices::SimulatedDevice&) { return f(*device_); });
    }

    int com() const { return com_; }
    std::string comName() const { return "COM" + std::to_string(com_); }
    Transport transport() const { return transport_; }
    // What COMn names by the transport: the pty's path or the server's URL.
    std::string address() const override {
        if (ser2net_) return ser2net_->url();
        if (scripted_) return scripted_->url();
        return portPath();
    }
    // The server between COMn and the pty, for a test to stop or script it.
    Ser2netServer& ser2net() { return server(ser2net_, "ser2net"); }
    ScriptedRfc2217Server& scriptedServer() { return server(scripted_, "a scripted server"); }

    // Points COMn elsewhere (a missing device, another pty) until pointComBack().
    void pointComAt(const std::string& path) {
        scope_.reset();  // the old scope restores first, so the new one saves the original
        scope_.emplace(com_, path);
    }
    void pointComBack() { pointComAt(address()); }

private:
    // Takes the pointer apart from the owner: no argument moves before both are read.
    ComDevice(int com, std::unique_ptr<Device>&& owned, Device* device, devices::WireTime wire,
              Transport transport, devices::Delivery delivery)
        : PtyRunner(std::move(owned), wire, delivery),
          device_(device),
          com_(com),
          transport_(transport) {
        if (transport == Transport::Ser2net)
            ser2net_ = std::make_unique<Ser2netServer>(portPath());
        else if (transport == Transport::ScriptedRfc2217)
            scripted_ = std::make_unique<ScriptedRfc2217Server>(portPath());
        pointComBack();
    }

    template <class Server>
    Server& server(const std::unique_ptr<Server>& held, const char* what) {
        if (!held)
            throw std::logic_error(comName() + " goes over " + TransportName(transport_) +
                                   ", not " + what);
        return *held;
    }

    Device* device_;  // owned by the runner
    int com_;
    Transport transport_;
    // Gone before the runner: a server lets go of the pty before it closes.
    std::unique_ptr<Ser2netServer> ser2net_;
    std::unique_ptr<ScriptedRfc2217Server> scripted_;
    std::optional<ScopedComPort> scope_;
};

}  // namespace testsupport
