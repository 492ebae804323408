#include "i2c_dev_standin.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
    i2cdev::SysfsEntry sysfs() override {
        return {device_->sysfsRoot(), I2cDevStandIn::kAdapterNumber};
    }

private:
    std::shared_ptr<I2cDevStandIn> device_;
};

const char* const kOwnOptions =
    "[,smbus-only][,max-msg=BYTES][,fault=timeout|arbitration][,refuse][,khz=N]"
    "[,nack=eio|etimedout|eproto][,no-zero-len][,no-comb][,max-read=BYTES]"
    "[,max-write=BYTES][,refuse-with=einval][,name=TEXT][,bound=0xNN:DRIVER]";

bool ParseCount(const std::string& value, std::size_t& count) {
    const char* end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, count);
    return !value.empty() && ec == std::errc() && ptr == end && count > 0;
}

// "0xNN:DRIVER", a 7-bit address and a driver's name.
bool ParseBound(const std::string& value, std::map<int, std::string>& bound) {
    const auto colon = value.find(':');
    if (colon == std::string::npos || value.rfind("0x", 0) != 0) return false;
    const std::string driver = value.substr(colon + 1);
    int address = 0;
    const char* end = value.data() + colon;
    const auto [ptr, ec] = std::from_chars(value.data() + 2, end, address, 16);
    // A driver's name is one entry of the tree: no separators, not "." or "..".
    if (ec != std::errc() || ptr != end || colon == 2 || address < 0 || address > 0x7F ||
        driver.empty() || driver == "." || driver == ".." || driver.find('/') != std::string::npos)
        return false;
    bound[address] = driver;
    return true;
}

}  // namespace

std::string I2cDevOptionsHelp() { return AdapterOptionsHelp() + kOwnOptions; }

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
            ok = ParseCount(value, o.maxMessage);
        } else if (key == "max-read") {
            ok = ParseCount(value, o.maxRead);
        } else if (key == "max-write") {
            ok = ParseCount(value, o.maxWrite);
        } else if (key == "no-zero-len" && eq == std::string::npos) {
            o.noZeroLength = true;
        } else if (key == "no-comb" && eq == std::string::npos) {
            o.oneMessage = true;
        } else if (key == "refuse-with") {
            ok = value == "einval";
            o.refusal = EINVAL;
        } else if (key == "nack") {
            o.nackError = value == "eio"         ? EIO
                          : value == "etimedout" ? ETIMEDOUT
                          : value == "eproto"    ? EPROTO
                                                 : 0;
            ok = o.nackError != 0;
        } else if (key == "name") {
            o.name = value;
            ok = !value.empty() && value.find('\n') == std::string::npos;
        } else if (key == "bound") {
            ok = ParseBound(value, o.bound);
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
        error += kOwnOptions;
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
    try {
        makeSysfsTree();
    } catch (...) {
        std::error_code ignored;
        if (!sysfsRoot_.empty()) std::filesystem::remove_all(sysfsRoot_, ignored);
        throw;
    }
}

I2cDevStandIn::~I2cDevStandIn() {
    std::error_code ignored;
    std::filesystem::remove_all(sysfsRoot_, ignored);
}

void I2cDevStandIn::makeSysfsTree() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "bringup-i2c-sysfs-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw fs::filesystem_error("cannot create a sysfs tree", pattern,
                                   std::error_code(errno, std::generic_category()));
    sysfsRoot_ = pattern;
    const fs::path root(sysfsRoot_);
    const std::string adapter = "i2c-" + std::to_string(kAdapterNumber);
    for (const fs::path& dir :
         {root / "bus/i2c/devices" / adapter, root / "class/i2c-dev" / adapter}) {
        fs::create_directories(dir);
        std::ofstream(dir / "name") << adapterName() << "\n";
    }
    for (const auto& [address, driver] : options_.bound) {
        char client[16];
        std::snprintf(client, sizeof client, "%d-%04x", kAdapterNumber, address);
        const fs::path device = root / "bus/i2c/devices" / client;
        fs::create_directories(device);
        fs::create_directories(root / "bus/i2c/drivers" / driver);
        fs::create_directory_symlink(root / "bus/i2c/drivers" / driver, device / "driver");
    }
}

std::string I2cDevStandIn::adapterName() const {
    if (!options_.name.empty()) return options_.name;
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
            // Only the plain call asks whether a kernel driver holds the address.
            if (request == I2C_SLAVE && options_.bound.count(static_cast<int>(address)))
                return -EBUSY;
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
    // The adapter's limits are checked before anything goes on the bus. A
    // bound driver is no hindrance: I2C_RDWR never asks.
    std::vector<Message> messages;
    for (std::size_t i = 0; i < data->nmsgs; ++i)
        messages.push_back({(data->msgs[i].flags & I2C_M_RD) != 0, data->msgs[i].len});
    if (const int r = refuses(messages); r < 0) return r;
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
            return nack(-ENXIO);
        }
        for (std::size_t b = 0; b < msg.len; ++b) {
            if (read) {
                msg.buf[b] = readByte(b + 1 < msg.len);
            } else if (!writeByte(msg.buf[b])) {
                stop();
                return nack(-EREMOTEIO);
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
    if (!options_.smbusOnly) {
        // The kernel emulates the call with I2C messages, which meet the
        // adapter's limits as any others do.
        std::vector<Message> messages;
        const std::size_t block = call->size == I2C_SMBUS_I2C_BLOCK_DATA ? call->data->block[0] : 0;
        if (call->size == I2C_SMBUS_QUICK)
            messages = {{read, 0}};
        else if (call->size == I2C_SMBUS_BYTE)
            messages = {{read, 1}};
        else if (read)
            messages = {{false, 1}, {true, block}};
        else
            messages = {{false, 1 + block}};
        if (const int r = refuses(messages); r < 0) return r;
    }
    if (const int r = begin(); r < 0) return r;
    const auto device = static_cast<std::uint8_t>(slave_ << 1);
    start();
    const bool readFirst = read && call->size != I2C_SMBUS_I2C_BLOCK_DATA;
    if (!writeByte(static_cast<std::uint8_t>(device | (readFirst ? 1 : 0)))) {
        stop();
        return nack(-ENXIO);
    }
    int result = 0;
    if (call->size == I2C_SMBUS_BYTE) {
        if (read)
            call->data->byte = readByte(false);
        else if (!writeByte(call->command))
            result = nack(-EREMOTEIO);
    } else if (call->size == I2C_SMBUS_I2C_BLOCK_DATA) {
        std::uint8_t* block = call->data->block;
        if (!writeByte(call->command)) {
            result = nack(-EREMOTEIO);
        } else if (read) {
            repeatedStart();
            if (!writeByte(static_cast<std::uint8_t>(device | 1))) {
                result = nack(-ENXIO);
            } else {
                for (int b = 1; b <= block[0]; ++b) block[b] = readByte(b < block[0]);
            }
        } else {
            for (int b = 1; b <= block[0] && result == 0; ++b)
                if (!writeByte(block[b])) result = nack(-EREMOTEIO);
        }
    }
    stop();
    return result;
}

int I2cDevStandIn::refuses(const std::vector<Message>& messages) const {
    const int refused = -options_.refusal;
    if (options_.oneMessage && messages.size() > 1) return refused;
    for (const Message& m : messages) {
        if (options_.maxMessage && m.length > options_.maxMessage) return refused;
        if (options_.noZeroLength && m.length == 0) return refused;
        const std::size_t limit = m.read ? options_.maxRead : options_.maxWrite;
        if (limit && m.length > limit) return refused;
    }
    return 0;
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
            } catch (const std::filesystem::filesystem_error& e) {
                error = {e.code().value(),
                         "cannot create the stand-in's sysfs tree: " + std::string(e.what())};
                return nullptr;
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
