#include "i2c_dev_standin.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>
#include <system_error>
#include <thread>

namespace devices {

namespace {

class StandInHandle : public i2cdev::Device {
public:
    explicit StandInHandle(std::shared_ptr<I2cDevStandIn> device) : device_(std::move(device)) {}
    int ioctl(unsigned long request, void* arg) override { return device_->ioctl(request, arg); }
    std::string adapterName() override { return device_->adapterName(); }

private:
    std::shared_ptr<I2cDevStandIn> device_;
};

}  // namespace

std::string I2cDevOptionsHelp() {
    return AdapterOptionsHelp() +
           "[,smbus-only][,max-msg=BYTES][,fault=timeout|arbitration][,refuse][,khz=N]";
}

std::optional<I2cDevOptions> ParseI2cDevOptions(const std::string& text, std::string& error) {
    I2cDevOptions o;
    std::stringstream in(text);
    std::string item, board;
    while (std::getline(in, item, ',')) {
        const auto eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        bool ok = true;
        if (key == "smbus-only" && eq == std::string::npos) {
            o.smbusOnly = true;
        } else if (key == "refuse" && eq == std::string::npos) {
            o.refuseOpen = true;
        } else if (key == "max-msg") {
            const char* end = value.data() + value.size();
            const auto [ptr, ec] = std::from_chars(value.data(), end, o.maxMessage);
            ok = !value.empty() && ec == std::errc() && ptr == end && o.maxMessage > 0;
        } else if (key == "khz") {
            const char* end = value.data() + value.size();
            const auto [ptr, ec] = std::from_chars(value.data(), end, o.kilohertz);
            ok = !value.empty() && ec == std::errc() && ptr == end && o.kilohertz > 0;
        } else if (key == "fault") {
            ok = value == "timeout" || value == "arbitration";
            o.fault = value == "timeout" ? I2cDevOptions::Fault::Timeout
                                         : I2cDevOptions::Fault::ArbitrationLost;
        } else {
            board += item + ",";
            continue;
        }
        if (!ok) {
            error = "unknown simulated i2c-dev option '" + item + "'; the options are " +
                    I2cDevOptionsHelp();
            return std::nullopt;
        }
    }
    const auto boardOptions = ParseAdapterOptions(board, error);
    if (!boardOptions) {
        error += "[,smbus-only][,max-msg=BYTES][,fault=timeout|arbitration][,refuse][,khz=N]";
        return std::nullopt;
    }
    o.board = *boardOptions;
    return o;
}

I2cDevStandIn::I2cDevStandIn(const I2cDevOptions& options)
    : options_(options), board_(options.board) {
    // As the kernel's driver for the board leaves it: both lines released, LED off.
    board_.writeData(0);
    board_.writeControl(0x08);
}

std::string I2cDevStandIn::adapterName() const {
    return options_.smbusOnly ? "Bringup simulated SMBus adapter"
                              : "Bringup simulated I2C adapter (parport)";
}

unsigned long I2cDevStandIn::functions() const {
    // An SMBus controller offers what its hardware sequences can do; a
    // bit-banging one emulates every SMBus call on plain I2C.
    if (options_.smbusOnly)
        return I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE | I2C_FUNC_SMBUS_BYTE_DATA |
               I2C_FUNC_SMBUS_I2C_BLOCK;
    return I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
}

int I2cDevStandIn::ioctl(unsigned long request, void* arg) {
    ++calls_;
    // The call returns once its bits have had their time on the bus: a
    // polling loop on a fast machine asks no more often than a real adapter answers.
    const auto began = std::chrono::steady_clock::now();
    bits_ = 0;
    const int result = call(request, arg);
    if (bits_)
        std::this_thread::sleep_until(
            began + std::chrono::nanoseconds(bits_ * 1'000'000 / options_.kilohertz));
    return result;
}

int I2cDevStandIn::call(unsigned long request, void* arg) {
    switch (request) {
        case I2C_FUNCS:
            *static_cast<unsigned long*>(arg) = functions();
            return 0;
        case I2C_SLAVE:
        case I2C_SLAVE_FORCE: {
            const auto address = reinterpret_cast<std::uintptr_t>(arg);
            if (address > 0x7F) return -EINVAL;
            slave_ = static_cast<int>(address);
            return 0;
        }
        case I2C_RDWR:
            return rdwr(arg);
        case I2C_SMBUS:
            return smbus(arg);
        default:
            return -ENOTTY;
    }
}

int I2cDevStandIn::begin() {
    switch (options_.fault) {
        case I2cDevOptions::Fault::Timeout:
            return -ETIMEDOUT;
        case I2cDevOptions::Fault::ArbitrationLost:
            return -EAGAIN;
        case I2cDevOptions::Fault::None:
            break;
    }
    setLines(true, true);
    // The bit-banging driver waits for SCL to rise and gives up.
    if (!board_.scl()) return -ETIMEDOUT;
    if (!board_.sda()) {
        // Recovery: up to nine clocks until the slave lets SDA go, then a STOP.
        for (int i = 0; i < 9 && !board_.sda(); ++i) {
            setLines(false, true);
            setLines(true, true);
        }
        if (!board_.sda()) return -EBUSY;
        setLines(false, true);
        setLines(false, false);
        setLines(true, false);
        setLines(true, true);
    }
    return 0;
}

void I2cDevStandIn::setLines(bool scl, bool sda) {
    // One line at a time, as a driver toggling one pin per register write:
    // SCL falls before SDA moves, SDA moves before SCL rises.
    if (!scl) board_.writeControl(0x00);
    board_.writeData(sda ? 0x00 : 0x80);
    if (scl) board_.writeControl(0x08);
}

void I2cDevStandIn::start() {
    ++bits_;
    setLines(true, true);
    setLines(true, false);
    setLines(false, false);
}

void I2cDevStandIn::repeatedStart() {
    setLines(false, true);
    start();
}

void I2cDevStandIn::stop() {
    ++bits_;
    setLines(false, false);
    setLines(true, false);
    setLines(true, true);
}

bool I2cDevStandIn::writeByte(std::uint8_t byte) {
    bits_ += 9;
    for (int bit = 7; bit >= 0; --bit) {
        const bool level = (byte >> bit) & 1;
        setLines(false, level);
        setLines(true, level);
    }
    setLines(false, true);
    setLines(true, true);
    const bool ack = !board_.sda();
    setLines(false, true);
    return ack;
}

std::uint8_t I2cDevStandIn::readByte(bool ack) {
    bits_ += 9;
    std::uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
        setLines(false, true);
        setLines(true, true);
        byte = static_cast<std::uint8_t>((byte << 1) | (board_.sda() ? 1 : 0));
    }
    setLines(false, !ack);
    setLines(true, !ack);
    setLines(false, !ack);
    setLines(false, true);
    return byte;
}

int I2cDevStandIn::rdwr(void* arg) {
    const auto* data = static_cast<const i2c_rdwr_ioctl_data*>(arg);
    if (data->nmsgs > kMaxMessages) return -EINVAL;
    for (std::size_t i = 0; i < data->nmsgs; ++i)
        if (data->msgs[i].len > kMaxMessageLength) return -EINVAL;
    if (!(functions() & I2C_FUNC_I2C)) return -EOPNOTSUPP;
    // The adapter's limits are checked before anything goes on the bus.
    for (std::size_t i = 0; i < data->nmsgs; ++i)
        if (options_.maxMessage && data->msgs[i].len > options_.maxMessage) return -EOPNOTSUPP;
    if (const int r = begin(); r < 0) return r;
    for (std::size_t i = 0; i < data->nmsgs; ++i) {
        const i2c_msg& msg = data->msgs[i];
        const bool read = msg.flags & I2C_M_RD;
        if (i == 0)
            start();
        else
            repeatedStart();
        if (!writeByte(static_cast<std::uint8_t>((msg.addr << 1) | (read ? 1 : 0)))) {
            stop();
            return -ENXIO;
        }
        for (std::size_t b = 0; b < msg.len; ++b) {
            if (read) {
                msg.buf[b] = readByte(b + 1 < msg.len);
            } else if (!writeByte(msg.buf[b])) {
                stop();
                return -EREMOTEIO;
            }
        }
    }
    stop();
    return static_cast<int>(data->nmsgs);
}

int I2cDevStandIn::smbus(void* arg) {
    const auto* call = static_cast<const i2c_smbus_ioctl_data*>(arg);
    const bool read = call->read_write == I2C_SMBUS_READ;
    unsigned long needed = 0;
    switch (call->size) {
        case I2C_SMBUS_QUICK:
            needed = I2C_FUNC_SMBUS_QUICK;
            break;
        case I2C_SMBUS_BYTE:
            needed = read ? I2C_FUNC_SMBUS_READ_BYTE : I2C_FUNC_SMBUS_WRITE_BYTE;
            break;
        case I2C_SMBUS_I2C_BLOCK_DATA:
            needed = read ? I2C_FUNC_SMBUS_READ_I2C_BLOCK : I2C_FUNC_SMBUS_WRITE_I2C_BLOCK;
            if (!call->data || call->data->block[0] == 0 ||
                call->data->block[0] > I2C_SMBUS_BLOCK_MAX)
                return -EINVAL;
            break;
        default:
            return -EOPNOTSUPP;
    }
    if (!(functions() & needed)) return -EOPNOTSUPP;
    if (slave_ < 0) return -EINVAL;
    if (const int r = begin(); r < 0) return r;
    const auto device = static_cast<std::uint8_t>(slave_ << 1);
    start();
    const bool readFirst = read && call->size != I2C_SMBUS_I2C_BLOCK_DATA;
    if (!writeByte(static_cast<std::uint8_t>(device | (readFirst ? 1 : 0)))) {
        stop();
        return -ENXIO;
    }
    int result = 0;
    if (call->size == I2C_SMBUS_BYTE) {
        if (read)
            call->data->byte = readByte(false);
        else if (!writeByte(call->command))
            result = -EREMOTEIO;
    } else if (call->size == I2C_SMBUS_I2C_BLOCK_DATA) {
        std::uint8_t* block = call->data->block;
        if (!writeByte(call->command)) {
            result = -EREMOTEIO;
        } else if (read) {
            repeatedStart();
            if (!writeByte(static_cast<std::uint8_t>(device | 1))) {
                result = -ENXIO;
            } else {
                for (int b = 1; b <= block[0]; ++b) block[b] = readByte(b < block[0]);
            }
        } else {
            for (int b = 1; b <= block[0] && result == 0; ++b)
                if (!writeByte(block[b])) result = -EREMOTEIO;
        }
    }
    stop();
    return result;
}

void RegisterI2cDevStandIn(std::function<void(const std::shared_ptr<I2cDevStandIn>&)> onOpen) {
    i2cdev::RegisterBackend(
        kI2cDevStandInPrefix,
        [onOpen](const std::string& name,
                 i2cdev::OpenError& error) -> std::unique_ptr<i2cdev::Device> {
            std::string why;
            const auto options =
                ParseI2cDevOptions(name.substr(std::strlen(kI2cDevStandInPrefix)), why);
            if (!options) {
                error = {EINVAL, why};
                return nullptr;
            }
            if (options->refuseOpen) {
                error = {EACCES, {}};
                return nullptr;
            }
            std::shared_ptr<I2cDevStandIn> device;
            try {
                device = std::make_shared<I2cDevStandIn>(*options);
            } catch (const std::system_error& e) {
                error = {e.code().value(), "cannot create the trace file " + options->board.trace};
                return nullptr;
            }
            if (onOpen) onOpen(device);
            error = {};
            return std::make_unique<StandInHandle>(device);
        });
}

}  // namespace devices
