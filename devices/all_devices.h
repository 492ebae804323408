// The devices devsim knows, each with the transport a program reaches it by.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device_runner.h"
#include "pty_runner.h"
#include "simulated_device.h"

namespace devices {

enum class Transport {
    Pty,  // a serial port: the slave of a fresh pty, reached as BRINGUP_COMn
    Udp,  // datagrams on a loopback port
};

struct DeviceEntry {
    std::string name;  // "stick", "board", ...
    std::string description;
    Transport transport = Transport::Pty;
    std::function<std::unique_ptr<SimulatedDevice>()> make;
    // The UDP port devsim binds when none is given (0: any free one).
    std::uint16_t defaultPort = 0;
};

// Every device devsim can start; one line per device in all_devices.cpp.
std::vector<DeviceEntry> AllDevices();

// A fresh device of the entry on the runner of its transport; udpPort is the
// port a UDP device binds (0 for any free one), wire whether a serial device's
// bytes take their time on the line.
std::unique_ptr<DeviceRunner> StartDevice(const DeviceEntry& entry, std::uint16_t udpPort = 0,
                                          WireTime wire = WireTime::On, Delivery delivery = {});

}  // namespace devices
