// The i2c-dev stand-in refuses what the kernel refuses, answers as the
// kernel's bit-banging driver does when the chip or the bus does not, and
// takes its bits' time on the bus.
#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <chrono>
#include <functional>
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

int Slave(I2cDevStandIn& d, unsigned long address) {
    return d.ioctl(I2C_SLAVE, reinterpret_cast<void*>(address));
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
    for (const char* bad : {"max-msg=0", "khz=", "fault=fire", "smbus-only=1", "chip=24C99"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(devices::ParseI2cDevOptions(bad, error));
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

}  // namespace
