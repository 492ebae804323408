/*
 * Maps DB-25 pin numbers to bits of the data, status and control registers, and drives a port
 * device through ParallelPort, which opens the device that PortDeviceName gives for the selected
 * port number. OpenPortDevice first tries the registry of backends by name prefix and otherwise
 * hands the name to OpenPpdev. Failures fill an OpenError, which DescribeOpenError turns into text
 * with a hint. ParallelPort keeps copies of the data and control registers. They are loaded on
 * selectPort and updated on each write, so setPin changes one bit of the copy. Register and pin
 * calls do nothing, or return zero or false, while no device is open.
 */
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "lpt.h"
#include "prefix_registry.h"

namespace lpt {

namespace {

// None marks a pin with no register bit, such as a ground pin or a number outside 1–25. setPin
// writes nothing for it and getPin returns false.
enum class Register { None, Data, Status, Control };

// One pin as the register it lives in and its single-bit mask there. When inverted is set, the
// electrical level is the opposite of the bit.
struct PinBit {
    Register reg = Register::None;
    std::uint8_t mask = 0;
    bool inverted = false;  // the port hardware inverts the line
};

// DB-25 pins of the standard PC parallel port; 18 to 25 are ground.
PinBit PinOf(int pin) {
    // Pins 2 to 9 are data bits 0 to 7; for example, pin 5 gives mask 1 << 3 = 0x08.
    if (pin >= 2 && pin <= 9) return {Register::Data, static_cast<std::uint8_t>(1u << (pin - 2))};
    switch (pin) {
        case 1:
            return {Register::Control, 0x01, true};  // Strobe
        case 14:
            return {Register::Control, 0x02, true};  // Auto-Feed
        case 16:
            return {Register::Control, 0x04, false};  // Init
        case 17:
            return {Register::Control, 0x08, true};  // Select-In
        case 15:
            return {Register::Status, 0x08, false};  // Error
        case 13:
            return {Register::Status, 0x10, false};  // Select
        case 12:
            return {Register::Status, 0x20, false};  // Paper-End
        case 10:
            return {Register::Status, 0x40, false};  // Ack
        case 11:
            return {Register::Status, 0x80, true};  // Busy
        default:
            // An empty PinBit (Register::None, mask 0) covers the ground pins 18 to 25 and any
            // number outside the connector.
            return {};
    }
}

// A function-local static is built on first use, so backends registered from other static
// initialisers find it already constructed.
backends::PrefixRegistry<Backend>& Backends() {
    static backends::PrefixRegistry<Backend> registry;
    return registry;
}

}  // namespace

std::string DescribeOpenError(const OpenError& error) {
    std::string text = error.device + ": " + error.reason;
    switch (error.code) {
        case EACCES:
        case EPERM:
            text +=
                ". Parallel ports belong to the lp group: sudo usermod -aG lp $USER, then log in "
                "again";
            break;
        case ENOENT:
            // rfind at position 0 is a prefix test: only /dev/parport names get the ppdev hint,
            // and a path typed elsewhere such as /tmp/x gets none.
            if (error.device.rfind("/dev/parport", 0) == 0)
                text += ". The ppdev module makes these devices: sudo modprobe ppdev";
            break;
        case ENXIO:
        case ENODEV:
            text += ". No parallel port answers there: sudo modprobe parport_pc";
            break;
        default:
            break;
    }
    return text;
}

void RegisterBackend(const std::string& prefix, Backend backend) {
    Backends().set(prefix, std::move(backend));
}

// LPT numbers count from 1 and ppdev devices from 0. Port 3 with no BRINGUP_LPT3 opens
// /dev/parport2. A variable that is set but empty counts as unset.
std::string PortDeviceName(int n) {
    const std::string var = "BRINGUP_LPT" + std::to_string(n);
    if (const char* name = std::getenv(var.c_str()); name && *name) return name;
    return "/dev/parport" + std::to_string(n - 1);
}

std::unique_ptr<PortDevice> OpenPortDevice(const std::string& name, OpenError& error) {
    if (const Backend backend = Backends().find(name)) return backend(name, error);
    // A backend's prefix that nobody registered is no path either.
    if (!name.empty() && name[0] != '/' && name.find(':') != std::string::npos) {
        error = {name, ENODEV, "this program has no backend for that name"};
        return nullptr;
    }
    return OpenPpdev(name, error);
}

// ---------------------------------------------------------------------------

ParallelPort::ParallelPort() = default;

ParallelPort::~ParallelPort() { closeDriver(); }

// Opening again while a device is open does nothing. The error is cleared first, so openError
// describes only the latest attempt. openNumber_ stays 0 when that attempt fails.
void ParallelPort::openDriver() {
    if (device_) return;
    openError_ = {};
    device_ = OpenPortDevice(PortDeviceName(number_), openError_);
    openNumber_ = device_ ? number_ : 0;
}

void ParallelPort::closeDriver() {
    device_.reset();
    openNumber_ = 0;
}

// The device is reopened only when one is open for a different number. A closed driver stays
// closed and only records the new number. The copies are then reloaded, so pin changes start from
// what the new port holds.
void ParallelPort::selectPort(int n) {
    number_ = n;
    if (device_ && openNumber_ != n) {
        closeDriver();
        openDriver();
    }
    loadCopies();
}

// Loading from the hardware makes setPin leave other pins as found: with data at 0x40, raising pin
// 9 writes 0xC0.
void ParallelPort::loadCopies() {
    if (!device_) return;
    dataCopy_ = device_->readData();
    controlCopy_ = device_->readControl();
}

std::uint16_t ParallelPort::baseAddress() const { return device_ ? device_->baseAddress() : 0; }

int ParallelPort::currentMode() const { return device_ ? device_->mode() : 0; }

void ParallelPort::setMode(int mode) {
    if (device_) device_->setMode(mode);
}

void ParallelPort::writeData(std::uint8_t value) {
    if (!device_) return;
    device_->writeData(value);
    dataCopy_ = value;
}

void ParallelPort::writeControl(std::uint8_t value) {
    if (!device_) return;
    device_->writeControl(value);
    controlCopy_ = value;
}

void ParallelPort::writeStatus(std::uint8_t value) {
    if (device_) device_->writeStatus(value);
}

void ParallelPort::setPin(int pin, bool level) {
    if (!device_) return;
    const PinBit p = PinOf(pin);
    // bit is level XOR inverted: raising pin 1 (Strobe) clears control bit 0x01, and raising pin
    // 16 (Init) sets 0x04.
    const bool bit = level != p.inverted;
    auto apply = [&](std::uint8_t copy) {
        return static_cast<std::uint8_t>(bit ? (copy | p.mask) : (copy & ~p.mask));
    };
    // Status and None pins fall through with no write, so input and ground pins cannot be driven.
    if (p.reg == Register::Data)
        writeData(apply(dataCopy_));
    else if (p.reg == Register::Control)
        writeControl(apply(controlCopy_));
}

// Unlike setPin, this reads the live register rather than the copy.
bool ParallelPort::getPin(int pin) const {
    if (!device_) return false;
    const PinBit p = PinOf(pin);
    std::uint8_t value = 0;
    switch (p.reg) {
        case Register::Data:
            value = device_->readData();
            break;
        case Register::Control:
            value = device_->readControl();
            break;
        case Register::Status:
            value = device_->readStatus();
            break;
        case Register::None:
            return false;
    }
    // Busy (pin 11) with status 0x80 reads low, because its inversion undoes the set bit.
    return ((value & p.mask) != 0) != p.inverted;
}

}  // namespace lpt
