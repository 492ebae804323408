// A stand-in for a kernel I2C adapter as i2c-dev offers it, with the
// simulated adapter board and its strict 24Cxx chip on the bus: I2C_FUNCS,
// I2C_SLAVE, I2C_RDWR and the SMBus calls Eeprog makes, each carried out
// line by line on the board as the kernel's bit-banging driver for that board
// does, and each refused the way the kernel refuses it (too many or too long
// messages, a call the adapter cannot make), and each taking the time its
// bits take on the bus at the adapter's clock. It can also stand for an
// adapter that offers only SMBus, limits a message's length, times out, loses
// arbitration, or whose device the user may not open; for the limits real
// drivers declare (no zero-length message, one message per transfer, a
// longest read and write), refused by the kernel before the driver sees the
// transfer or by the driver itself; for a driver that says "no acknowledge"
// in words of its own; and, in a sysfs tree of its own, for the adapter's
// name and the kernel drivers bound on its bus.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "i2c_adapter.h"
#include "i2c_dev.h"

namespace devices {

// What "sim:" names for the kernel adapter ask for: the simulated adapter
// board's options, and these.
struct I2cDevOptions {
    AdapterOptions board;
    bool smbusOnly = false;      // smbus-only
    std::size_t maxMessage = 0;  // max-msg=N: longer messages are refused (0: no limit)
    enum class Fault {
        None,
        Timeout,
        ArbitrationLost
    } fault = Fault::None;    // fault=timeout|arbitration
    bool refuseOpen = false;  // refuse: opening the device is not permitted
    int kilohertz = 400;      // khz=N: the bus clock, fast mode as most bridges run
    // nack=eio|etimedout|eproto: what the driver returns for a missing
    // acknowledge (0: ENXIO for the address, EREMOTEIO for a data byte).
    int nackError = 0;
    // The adapter's declared limits, checked before anything goes on the bus.
    bool noZeroLength = false;  // no-zero-len
    bool oneMessage = false;    // no-comb: no combined transfers, one message each
    std::size_t maxRead = 0;    // max-read=N (0: no limit)
    std::size_t maxWrite = 0;   // max-write=N (0: no limit)
    // refuse-with=einval: the driver refuses what breaks them itself, with
    // EINVAL, instead of the kernel with EOPNOTSUPP.
    int refusal = EOPNOTSUPP;
    std::string name;                  // name=TEXT: the adapter's name (empty: the stand-in's own)
    std::map<int, std::string> bound;  // bound=0xNN:DRIVER: drivers bound at addresses
};

std::optional<I2cDevOptions> ParseI2cDevOptions(const std::string& text, std::string& error);
std::string I2cDevOptionsHelp();

class I2cDevStandIn {
public:
    // The kernel's own bounds on I2C_RDWR.
    static constexpr std::size_t kMaxMessages = 42;
    static constexpr std::size_t kMaxMessageLength = 8192;

    // The number its adapter has in its sysfs tree (N of i2c-N).
    static constexpr int kAdapterNumber = 0;

    // Throws std::filesystem::filesystem_error when its sysfs tree cannot be made.
    explicit I2cDevStandIn(const I2cDevOptions& options);
    ~I2cDevStandIn();
    I2cDevStandIn(const I2cDevStandIn&) = delete;
    I2cDevStandIn& operator=(const I2cDevStandIn&) = delete;

    int ioctl(unsigned long request, void* arg);
    std::string adapterName() const;
    // The root of a sysfs tree as the kernel lays it out for this adapter:
    // bus/i2c/devices/i2c-N/name, class/i2c-dev/i2c-N/name and, for each
    // bound driver, bus/i2c/devices/N-00XX/driver linking to bus/i2c/drivers/DRIVER.
    const std::string& sysfsRoot() const { return sysfsRoot_; }

    AdapterBoard& board() { return board_; }
    // Faults that come and go while a program runs.
    void setFault(I2cDevOptions::Fault fault) { options_.fault = fault; }
    // Every ioctl the device has taken.
    std::uint64_t calls() const { return calls_; }

private:
    int call(unsigned long request, void* arg);
    int rdwr(void* arg);
    int smbus(void* arg);
    struct Message {
        bool read;
        std::size_t length;
    };
    // The adapter's limits on a transfer: 0, or the refusal when it breaks one.
    int refuses(const std::vector<Message>& messages) const;
    int nack(int ownError) const { return options_.nackError ? -options_.nackError : ownError; }
    void makeSysfsTree();
    // A transfer begins: a stuck or held bus is cleared first, as the kernel's recovery does.
    int begin();
    void setLines(bool scl, bool sda);
    void start();
    void repeatedStart();
    void stop();
    bool writeByte(std::uint8_t byte);  // true when acknowledged
    std::uint8_t readByte(bool ack);
    unsigned long functions() const;

    I2cDevOptions options_;
    AdapterBoard board_;
    std::string sysfsRoot_;
    int slave_ = -1;
    std::uint64_t calls_ = 0;
    std::uint64_t bits_ = 0;  // clocked on the bus by the call under way
};

inline constexpr const char* kI2cDevStandInPrefix = "sim:";

// Lets i2c-dev's layer open "sim:" names: each open makes a fresh stand-in
// from the options; onOpen, when given, sees it before the program does.
void RegisterI2cDevStandIn(std::function<void(const std::shared_ptr<I2cDevStandIn>&)> onOpen = {});

}  // namespace devices
