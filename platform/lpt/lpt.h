// The parallel port as the I2C programmer drives it: the registers of one
// port, single pins in DB-25 connector terms, the port's operating mode, and
// an orderly open and close. Two backends stand behind one small interface:
// ppdev for a real port, and whatever a program registers for a name prefix
// (the kit's simulated adapter registers "sim:").
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lpt {

// Operating modes as the programs number them; anything else means unknown.
enum Mode : int {
    kModeUnknown = 0,
    kModeSpp = 1,             // standard
    kModePs2 = 2,             // bidirectional
    kModeEpp = 3,             //
    kModeFastCentronics = 4,  // parallel-port FIFO
    kModeEcp = 5,
};

// Why a port could not be opened, kept for the error display.
struct OpenError {
    std::string device;  // what was opened: a path or a backend name
    int code = 0;        // errno value (0: nothing failed)
    std::string reason;  // the system's text for code, or the backend's own words
};

// One line for the user: the device, the reason and, where there is one, the fix.
std::string DescribeOpenError(const OpenError& error);

// The registers of one claimed port; destroying it releases the port.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    // I/O base address, 0 when the system does not say.
    virtual std::uint16_t baseAddress() = 0;
    virtual int mode() = 0;  // a Mode, kModeUnknown when none can be determined
    // Takes effect only on a port with an extended control register.
    virtual void setMode(int mode) = 0;
    virtual std::uint8_t readData() = 0;
    virtual std::uint8_t readControl() = 0;
    virtual std::uint8_t readStatus() = 0;
    virtual void writeData(std::uint8_t value) = 0;
    virtual void writeControl(std::uint8_t value) = 0;
    virtual void writeStatus(std::uint8_t value) = 0;
};

// Opens the port a name stands for; on failure returns null and fills error.
using Backend =
    std::function<std::unique_ptr<PortDevice>(const std::string& name, OpenError& error)>;

// Names that start with prefix open through backend from now on (a second
// registration of the same prefix replaces the first; an empty function removes it).
void RegisterBackend(const std::string& prefix, Backend backend);

// The name LPTn stands for: BRINGUP_LPTn when it is set, else /dev/parport{n-1}.
std::string PortDeviceName(int n);

// Opens a port by name: a registered prefix goes to its backend, anything
// else is a ppdev device path.
std::unique_ptr<PortDevice> OpenPortDevice(const std::string& name, OpenError& error);
std::unique_ptr<PortDevice> OpenPpdev(const std::string& path, OpenError& error);

// The port component a window holds: driver open and close, port selection,
// registers, modes, and pins with their electrical levels. While the driver
// is not open, writes and mode changes do nothing, pins read 0, the base
// address and the mode read 0, and the port number reads as selected.
class ParallelPort {
public:
    ParallelPort();
    ~ParallelPort();  // closes the driver
    ParallelPort(const ParallelPort&) = delete;
    ParallelPort& operator=(const ParallelPort&) = delete;

    // Opens the selected port (LPT1 until another is selected); isOpen() tells
    // whether it worked and openError() why not.
    void openDriver();
    bool isOpen() const { return device_ != nullptr; }
    const OpenError& openError() const { return openError_; }
    void closeDriver();

    // Makes LPTn the port; with the driver open, that port is opened in place of
    // the current one. Loads the register copies the pin operations work on.
    void selectPort(int n);
    int portNumber() const { return number_; }
    std::uint16_t baseAddress() const;
    int currentMode() const;
    void setMode(int mode);

    void writeData(std::uint8_t value);
    void writeControl(std::uint8_t value);
    void writeStatus(std::uint8_t value);

    // Pin levels, 1 = high. Setting changes only that pin's bit in the kept copy
    // of its register and writes the whole copy; pins 1, 14, 17 and 11 are
    // inverted by the port hardware, which both calls account for. Pins that are
    // inputs (status) or ground cannot be set.
    void setPin(int pin, bool level);
    bool getPin(int pin) const;

private:
    void loadCopies();

    std::unique_ptr<PortDevice> device_;
    int openNumber_ = 0;  // the port device_ belongs to
    int number_ = 1;
    OpenError openError_;
    std::uint8_t dataCopy_ = 0;
    std::uint8_t controlCopy_ = 0;
};

}  // namespace lpt
