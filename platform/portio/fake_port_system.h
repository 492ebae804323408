// A port system for tests: grants or refuses each way as told and keeps what
// reached the ports, so the hardware space is tested without touching a port.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "hardware_space.h"

namespace portio {

class FakePortSystem : public PortSystem {
public:
    // Whether the process counts as started with raised privileges (AT_SECURE).
    bool privileged = false;
    // What dropping the privileges answers; 0 drops them, and from then on
    // the kernel refuses every new access as it would.
    int dropError = 0;
    bool dropped = false;
    // Every call into the system, oldest first: "allowDirect 888",
    // "openDevPort", "dropPrivileges", "outDirect 888", ...
    std::vector<std::string> calls;
    // errno values the two ways answer with; 0 lets the access through.
    int directError = 0;
    int devPortError = 0;
    // How often the kernel was asked for direct access.
    int directRequests = 0;
    // What reached the ports each way; unwritten ports read 0xFF.
    std::map<Port, std::uint8_t> directPorts, devPorts;
    // The kernel's lockdown mode, as LockdownMode would read it.
    std::string lockdown;

    // Both ways refused as they are for a process without CAP_SYS_RAWIO.
    static FakePortSystem Unprivileged();

    int allowDirect(Port port) override;
    void outDirect(Port port, std::uint8_t value) override;
    std::uint8_t inDirect(Port port) override;
    int openDevPort() override;
    int writeDevPort(Port port, std::uint8_t value) override;
    int readDevPort(Port port, std::uint8_t& value) override;
    std::string lockdownMode() override;
    bool startedPrivileged() override;
    int dropPrivileges() override;

private:
    void record(const char* call, Port port);
    int reachDevPort();

    bool devPortOpen_ = false;
};

}  // namespace portio
