// The i2c-dev stand-in refuses what the kernel refuses, answers as the
// kernel's bit-banging driver does when the chip or the bus does not (or as
// another driver does, where it is told to), takes its bits' time on the bus,
// and shows its adapter in a sysfs tree of its own.
#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "i2c_dev_standin.h"

namespace {

using devices::I2cDevStandIn;

I2cDevStandIn Make(const std::string& options) {
    std::string error;
    const auto parsed = devices::ParseI2cDevOptions(options, error);
    EXPECT_TRUE(parsed) << error;
    return I2cDevStandIn(parsed.value_or(devices::I2cDevOptions{}));
}

// One I2C_RDWR of these messages to the chip at 0x50.
int Rdwr(I2cDevStandIn& d, std::vector<std::vector<std::uint8_t>>& buffers,
         std::vector<bool> reads = {}) {
    std::vector<i2c_msg> msgs;
    for (std::size_t i = 0; i < buffers.size(); ++i)
        msgs.push_back({0x50, static_cast<__u16>(i < reads.size() && reads[i] ? I2C_M_RD : 0),
                        static_cast<__u16>(buffers[i].size()), buffers[i].data()});
    i2c_rdwr_ioctl_data data{msgs.data(), static_cast<__u32>(msgs.size())};
    return d.ioctl(I2C_RDWR, &data);
}

int BlockWrite(I2cDevStandIn& d, std::uint8_t command, std::size_t length) {
    i2c_smbus_data block{};
    block.block[0] = static_cast<__u8>(length);
    i2c_smbus_ioctl_data call{I2C_SMBUS_WRITE, command, I2C_SMBUS_I2C_BLOCK_DATA, &block};
    return d.ioctl(I2C_SMBUS, &call);
}

int Slave(I2cDevStandIn& d, unsigned long address, unsigned long request = I2C_SLAVE) {
    return d.ioctl(request, reinterpret_cast<void*>(address));
}

int Quick(I2cDevStandIn& d) {
    i2c_smbus_ioctl_data call{I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK, nullptr};
    return d.ioctl(I2C_SMBUS, &call);
}

// A cell address written, then read on from it: as one combined transfer, or
// (split) as two.
int ReadFrom(I2cDevStandIn& d, std::size_t length) {
    std::vector<std::vector<std::uint8_t>> b{{0}, std::vector<std::uint8_t>(length)};
    return Rdwr(d, b, {false, true});
}

struct Case {
    const char* what;
    const char* options;
    std::function<int(I2cDevStandIn&)> call;
    int expected;
};

TEST(I2cDevStandIn, RefusesAndFailsAsTheKernelDoes) {
    const Case cases[] = {
        {"43 messages", "chip=24C02",
         [](I2cDevStandIn& d) {
             std::vector<std::vector<std::uint8_t>> b(43, std::vector<std::uint8_t>(1));
             return Rdwr(d, b);
         },
         -EINVAL},
        {"a message over 8192 bytes", "chip=24C02",
         [](I2cDevStandIn& d) {
             std::vector<std::vector<std::uint8_t>> b{std::vector<std::uint8_t>(8193)};
             return Rdwr(d, b);
         },
         -EINVAL},
        {"I2C messages on an SMBus controller", "chip=24C02,smbus-only",
         [](I2cDevStandIn& d) {
             std::vector<std::vector<std::uint8_t>> b{{0}};
             return Rdwr(d, b);
         },
         -EOPNOTSUPP},
        {"a message over the adapter's limit", "chip=24C02,max-msg=8",
         [](I2cDevStandIn& d) {
             std::vector<std::vector<std::uint8_t>> b{std::vector<std::uint8_t>(9)};
             return Rdwr(d, b);
         },
         -EOPNOTSUPP},
        {"an SMBus block over 32 bytes", "chip=24C02",
         [](I2cDevStandIn& d) {
             Slave(d, 0x50);
             return BlockWrite(d, 0, 33);
         },
         -EINVAL},
        {"an address over 7 bits", "chip=24C02", [](I2cDevStandIn& d) { return Slave(d, 0x80); },
         -EINVAL},
        {"an unknown request", "chip=24C02",
         [](I2cDevStandIn& d) { return d.ioctl(0x0799, nullptr); }, -ENOTTY},
        {"nobody at the address", "chip=none",
         [](I2cDevStandIn& d) {
             std::vector<std::vector<std::uint8_t>> b{{}};
             return Rdwr(d, b);
         },
         -ENXIO},
        {"the chip inside its write cycle", "chip=24C02",
         [](I2cDevStandIn& d) {
             std::vector<std::vector<std::uint8_t>> b{{0x00, 0x42}};
             Rdwr(d, b);
             std::vector<std::vector<std::uint8_t>> poll{{}};
             return Rdwr(d, poll);
         },
         -ENXIO},
        {"a cell the chip refuses", "chip=24C02,fail-at=0",
         [](I2cDevStandIn& d) {
             std::vector<std::vector<std::uint8_t>> b{{0x00, 0x42}};
             return Rdwr(d, b);
         },
         -EREMOTEIO},
        {"SDA stuck low", "chip=24C02,sda=stuck-low",
         [](I2cDevStandIn& d) {
             std::vector<std::vector<std::uint8_t>> b{{}};
             return Rdwr(d, b);
         },
         -EBUSY},
        {"SCL stuck low", "chip=24C02,scl=stuck-low",
         [](I2cDevStandIn& d) {
             std::vector<std::vector<std::uint8_t>> b{{}};
             return Rdwr(d, b);
         },
         -ETIMEDOUT},
        {"a chip left holding SDA is clocked free first", "chip=24C02,sda-held=5",
         [](I2cDevStandIn& d) {
             std::vector<std::vector<std::uint8_t>> b{{}};
             return Rdwr(d, b);
         },
         1},
        {"a time-out", "chip=24C02,fault=timeout",
         [](I2cDevStandIn& d) {
             std::vector<std::vector<std::uint8_t>> b{{}};
             return Rdwr(d, b);
         },
         -ETIMEDOUT},
        {"lost arbitration", "chip=24C02,fault=arbitration",
         [](I2cDevStandIn& d) {
             Slave(d, 0x50);
             return BlockWrite(d, 0, 8);
         },
         -EAGAIN},
        // The limits an adapter declares, as the kernel enforces them.
        {"a zero-length message where the adapter takes none", "chip=24C02,no-zero-len",
         [](I2cDevStandIn& d) {
             std::vector<std::vector<std::uint8_t>> b{{}};
             return Rdwr(d, b);
         },
         -EOPNOTSUPP},
        {"an SMBus quick, which the kernel sends as a zero-length message",
         "chip=24C02,no-zero-len",
         [](I2cDevStandIn& d) {
             Slave(d, 0x50);
             return Quick(d);
         },
         -EOPNOTSUPP},
        {"a combined transfer where the adapter takes one message", "chip=24C02,no-comb",
         [](I2cDevStandIn& d) { return ReadFrom(d, 4); }, -EOPNOTSUPP},
        {"one message at a time goes", "chip=24C02,no-comb",
         [](I2cDevStandIn& d) {
             std::vector<std::vector<std::uint8_t>> b{std::vector<std::uint8_t>(4)};
             return Rdwr(d, b, {true});
         },
         1},
        {"a read over the longest read", "chip=24C02,max-read=8",
         [](I2cDevStandIn& d) { return ReadFrom(d, 9); }, -EOPNOTSUPP},
        {"a read within it", "chip=24C02,max-read=8,max-write=1",
         [](I2cDevStandIn& d) { return ReadFrom(d, 8); }, 2},
        {"a write over the longest write", "chip=24C02,max-write=8",
         [](I2cDevStandIn& d) {
             std::vector<std::vector<std::uint8_t>> b{std::vector<std::uint8_t>(9)};
             return Rdwr(d, b);
         },
         -EOPNOTSUPP},
        {"the driver's own refusal", "chip=24C02,no-comb,refuse-with=einval",
         [](I2cDevStandIn& d) { return ReadFrom(d, 1); }, -EINVAL},
        // A missing acknowledge in other drivers' words.
        {"nobody at the address, said as EIO", "chip=none,nack=eio",
         [](I2cDevStandIn& d) { return ReadFrom(d, 1); }, -EIO},
        {"a refused cell, said as EPROTO", "chip=24C02,fail-at=0,nack=eproto",
         [](I2cDevStandIn& d) {
             std::vector<std::vector<std::uint8_t>> b{{0x00, 0x42}};
             return Rdwr(d, b);
         },
         -EPROTO},
        {"the chip inside its write cycle, said as ETIMEDOUT", "chip=24C02,nack=etimedout",
         [](I2cDevStandIn& d) {
             std::vector<std::vector<std::uint8_t>> b{{0x00, 0x42}};
             Rdwr(d, b);
             std::vector<std::vector<std::uint8_t>> poll{{}};
             return Rdwr(d, poll);
         },
         -ETIMEDOUT},
        // A kernel driver bound at the address: only I2C_SLAVE asks.
        {"I2C_SLAVE at a bound address", "chip=24C02,bound=0x50:at24",
         [](I2cDevStandIn& d) { return Slave(d, 0x50); }, -EBUSY},
        {"I2C_SLAVE_FORCE at it", "chip=24C02,bound=0x50:at24",
         [](I2cDevStandIn& d) { return Slave(d, 0x50, I2C_SLAVE_FORCE); }, 0},
        {"I2C_RDWR writes there regardless", "chip=24C02,bound=0x50:at24",
         [](I2cDevStandIn& d) {
             std::vector<std::vector<std::uint8_t>> b{{0x00, 0x42}};
             const int r = Rdwr(d, b);
             return d.board().chip()->memory()[0] == 0x42 ? r : -1;
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        I2cDevStandIn device = Make(c.options);
        device.board().startRecording();
        EXPECT_EQ(c.call(device), c.expected);
        // What is refused never reaches the bus.
        if (c.expected == -EINVAL || c.expected == -EOPNOTSUPP) {
            EXPECT_TRUE(device.board().stopRecording().empty());
        }
    }
}

TEST(I2cDevStandIn, ACallTakesItsBitsTimeOnTheBus) {
    I2cDevStandIn device = Make("chip=24C512,khz=100");
    // Address, two cell bytes, repeated start, address, 1000 bytes: over 9000 bits at 100 kHz.
    std::vector<std::vector<std::uint8_t>> buffers{{0, 0}, std::vector<std::uint8_t>(1000)};
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(Rdwr(device, buffers, {false, true}), 2);
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::microseconds(90'000));
}

TEST(I2cDevStandIn, OptionsOfItsOwnAndOfTheBoard) {
    std::string error;
    const auto o = devices::ParseI2cDevOptions("chip=24C32,smbus-only,max-msg=64,khz=1000", error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->board.chip, "24C32");
    EXPECT_TRUE(o->smbusOnly);
    EXPECT_EQ(o->maxMessage, 64u);
    EXPECT_EQ(o->kilohertz, 1000);
    const auto limits = devices::ParseI2cDevOptions(
        "nack=eproto,no-zero-len,no-comb,max-read=32,max-write=16,refuse-with=einval,"
        "name=i915 gmbus dpb,bound=0x50:at24,bound=0x5f:ee1004",
        error);
    ASSERT_TRUE(limits) << error;
    EXPECT_EQ(limits->nackError, EPROTO);
    EXPECT_TRUE(limits->noZeroLength && limits->oneMessage);
    EXPECT_EQ(limits->maxRead, 32u);
    EXPECT_EQ(limits->maxWrite, 16u);
    EXPECT_EQ(limits->refusal, EINVAL);
    EXPECT_EQ(limits->name, "i915 gmbus dpb");
    EXPECT_EQ(limits->bound, (std::map<int, std::string>{{0x50, "at24"}, {0x5F, "ee1004"}}));
    for (const char* bad :
         {"max-msg=0", "khz=", "fault=fire", "smbus-only=1", "chip=24C99", "nack=ebusy",
          "max-read=0", "max-write=x", "no-comb=1", "refuse-with=eio", "name=", "bound=0x50",
          "bound=0x80:at24", "bound=50:at24", "bound=0x50:", "bound=0x-5:at24", "bound=0x50:..",
          "bound=0x50:a/b"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(devices::ParseI2cDevOptions(bad, error));
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

// The adapter's name and the drivers bound on its bus, where the kernel puts
// them; the tree goes with the stand-in.
TEST(I2cDevStandIn, ShowsItsAdapterInASysfsTreeOfItsOwn) {
    namespace fs = std::filesystem;
    std::string root;
    {
        I2cDevStandIn device =
            Make("chip=24C02,name=SMBus I801 adapter at efa0,bound=0x50:ee1004,bound=0x52:at24");
        root = device.sysfsRoot();
        EXPECT_EQ(device.adapterName(), "SMBus I801 adapter at efa0");
        std::string name;
        std::getline(std::ifstream(fs::path(root) / "bus/i2c/devices/i2c-0/name"), name);
        EXPECT_EQ(name, "SMBus I801 adapter at efa0");
        const auto adapters = i2cdev::ListAdapters(root + "/class/i2c-dev");
        ASSERT_EQ(adapters.size(), 1u);
        EXPECT_EQ(adapters[0].name, "SMBus I801 adapter at efa0");
        EXPECT_EQ(fs::read_symlink(fs::path(root) / "bus/i2c/devices/0-0050/driver").filename(),
                  "ee1004");
        EXPECT_EQ(fs::read_symlink(fs::path(root) / "bus/i2c/devices/0-0052/driver").filename(),
                  "at24");
        EXPECT_FALSE(fs::exists(fs::path(root) / "bus/i2c/devices/0-0051"));
    }
    EXPECT_FALSE(fs::exists(root));
}

}  // namespace
