// The machine's own I/O ports: direct access where the kernel grants it, else
// /dev/port, else a refusal that keeps the system's reasons.
#pragma once

#include <bitset>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "portio.h"

namespace portio {

// The system's two ways to the ports. Calls that can be refused return 0 or an
// errno value. Tests put in one that refuses, so they never reach real ports.
class PortSystem {
public:
    virtual ~PortSystem() = default;
    // Asks the kernel to let this process reach the port directly (ioperm,
    // which needs CAP_SYS_RAWIO); after that the in and out instructions work.
    virtual int allowDirect(Port port) = 0;
    virtual void outDirect(Port port, std::uint8_t value) = 0;
    virtual std::uint8_t inDirect(Port port) = 0;
    // Opens /dev/port (which needs CAP_SYS_RAWIO too) and keeps it open for
    // the process's life; the two calls below open it where it is not open yet.
    virtual int openDevPort() = 0;
    // One byte at the port's offset in /dev/port.
    virtual int writeDevPort(Port port, std::uint8_t value) = 0;
    virtual int readDevPort(Port port, std::uint8_t& value) = 0;
    // The kernel's lockdown mode as LockdownMode reads it.
    virtual std::string lockdownMode() = 0;
    // Whether the process started with privileges its user does not have (a
    // set-id bit or file capabilities): getauxval(AT_SECURE).
    virtual bool startedPrivileged() = 0;
    // Gives up every privilege for good: back to the real user and group,
    // every capability set emptied (the bounding set where the process may),
    // and no new privileges through exec. 0 or an errno value.
    virtual int dropPrivileges() = 0;
};

PortSystem& RealPortSystem();

class HardwarePortSpace : public PortSpace {
public:
    explicit HardwarePortSpace(PortSystem& system = RealPortSystem());

    // Asks now, while the process may still have the right, for each of
    // `ports`: the direct way, else /dev/port. The answers stand from then
    // on: the right is given up after this, and asking again could only fail.
    void takeAccess(std::initializer_list<Port> ports);

    void write(Port port, std::uint8_t value) override;
    std::uint8_t read(Port port) override;

private:
    // A port takeAccess was refused the direct way, with both ways' answers.
    struct Refused {
        int directError;
        int devPortError;
    };

    // The direct way for a port the kernel has granted, or the error it refused with.
    int direct(Port port);
    // The start's answers for a port both ways refused then, or nullptr.
    const Refused* refusedAtStart(Port port) const;
    Message refusal(Port port, int directError, int devPortError);

    PortSystem& system_;
    std::bitset<65536> granted_;  // a grant lasts for the process's life
    std::map<Port, Refused> refusedAtStart_;
    // Read while the process could still read it, where a port was refused.
    std::optional<std::string> lockdown_;
};

// The text of a refused access: the port, both reasons, and the advice that
// fits them: rights where a way was refused, none where no way exists. Under
// a kernel lockdown (`lockdown` as LockdownMode gives it) no right helps, and
// the text says so instead.
Message RefusalMessage(Port port, int directError, int devPortError,
                       std::string_view lockdown = {});
// The same message's text.
std::string RefusalText(Port port, int directError, int devPortError,
                        std::string_view lockdown = {});

// The lockdown mode the kernel has selected (the one in brackets in
// <sysRoot>/kernel/security/lockdown): "none", "integrity", "confidentiality",
// or empty where the kernel has no lockdown or the file cannot be read.
std::string LockdownMode(const std::filesystem::path& sysRoot = "/sys");

}  // namespace portio
