// The port component over a register-level stand-in: which register bit each
// pin is, the kept copies, the hardware inversions, and what a closed driver does.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "lpt.h"

namespace {

// Registers is shared between the test and RegisterPort through a shared_ptr, so it outlives the
// port and can still be inspected after the driver closes.
struct Registers {
    std::uint8_t data = 0, control = 0, status = 0;
    int mode = lpt::kModeSpp;
    std::vector<std::string> writes;  // "D=xx", "C=xx", "S=xx" in order
    // RegisterPort's destructor sets this, showing that closeDriver destroyed the device.
    bool released = false;
    // The name the test backend was asked to open, which shows which BRINGUP_LPTn variable was
    // used.
    std::string openedAs;
};

// A PortDevice whose reads and writes go straight to Registers, with each write logged.
// writeStatus only logs, so the status byte stays as the test set it.
class RegisterPort : public lpt::PortDevice {
public:
    explicit RegisterPort(std::shared_ptr<Registers> r) : r_(std::move(r)) {}
    ~RegisterPort() override { r_->released = true; }
    std::uint16_t baseAddress() override { return 0x378; }
    int mode() override { return r_->mode; }
    void setMode(int mode) override { r_->mode = mode; }
    std::uint8_t readData() override { return r_->data; }
    std::uint8_t readControl() override { return r_->control; }
    std::uint8_t readStatus() override { return r_->status; }
    void writeData(std::uint8_t v) override { log("D", r_->data = v); }
    void writeControl(std::uint8_t v) override { log("C", r_->control = v); }
    void writeStatus(std::uint8_t v) override { log("S", v); }

private:
    // Two upper-case hex digits after the register letter, for example "D=C0". Eight bytes hold
    // the longest text and its terminator.
    void log(const char* reg, std::uint8_t v) {
        char text[8];
        std::snprintf(text, sizeof text, "%s=%02X", reg, v);
        r_->writes.push_back(text);
    }
    std::shared_ptr<Registers> r_;
};

class ParallelPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test in the fixture opens through this "test:" backend, and LPT1 is pointed at
        // "test:one".
        lpt::RegisterBackend("test:", [this](const std::string& name, lpt::OpenError&) {
            regs->openedAs = name;
            return std::make_unique<RegisterPort>(regs);
        });
        setenv("BRINGUP_LPT1", "test:one", 1);
    }
    void TearDown() override {
        // Registering an empty backend under the same prefix and unsetting both variables keeps
        // later tests, including the PortNames ones, from reaching this fixture's registers.
        lpt::RegisterBackend("test:", {});
        unsetenv("BRINGUP_LPT1");
        unsetenv("BRINGUP_LPT2");
    }
    // The driver opens before selectPort(1) so that selectPort loads the copies from regs. Values
    // preset in regs before this call are therefore kept.
    void openSelected() {
        port.openDriver();
        ASSERT_TRUE(port.isOpen()) << port.openError().reason;
        port.selectPort(1);
    }

    std::shared_ptr<Registers> regs = std::make_shared<Registers>();
    lpt::ParallelPort port;
};

struct PinCase {
    int pin;
    char reg;  // 'D' or 'C'
    std::uint8_t mask;
    bool inverted;
};

TEST_F(ParallelPortTest, EachOutputPinIsOneBitOfItsRegisterAtItsElectricalLevel) {
    // The twelve output pins with the bit and inversion PinOf gives them. Status and ground pins
    // are covered by the tests that follow.
    const PinCase pins[] = {
        {1, 'C', 0x01, true},  {2, 'D', 0x01, false}, {3, 'D', 0x02, false},  {4, 'D', 0x04, false},
        {5, 'D', 0x08, false}, {6, 'D', 0x10, false}, {7, 'D', 0x20, false},  {8, 'D', 0x40, false},
        {9, 'D', 0x80, false}, {14, 'C', 0x02, true}, {16, 'C', 0x04, false}, {17, 'C', 0x08, true},
    };
    openSelected();
    for (const PinCase& c : pins) {
        // Starting once from 0x00 and once from 0xFF shows that only the one bit changes. For
        // example, pin 3 set low from 0xFF leaves data at 0xFD.
        for (const std::uint8_t start : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
            port.writeData(start);
            port.writeControl(start);
            for (const bool level : {true, false}) {
                port.setPin(c.pin, level);
                const std::uint8_t reg = c.reg == 'D' ? regs->data : regs->control;
                const std::uint8_t other = c.reg == 'D' ? regs->control : regs->data;
                // For pin 1 set high from 0xFF, bit is false, so control must become 0xFE.
                const bool bit = level != c.inverted;
                EXPECT_EQ(reg, bit ? (start | c.mask) : (start & ~c.mask))
                    << "pin " << c.pin << " level " << level << " from " << int(start);
                EXPECT_EQ(other, start) << "pin " << c.pin << " touched the other register";
                // Comparing with level rather than bit shows that getPin undoes the same inversion
                // that setPin applied.
                EXPECT_EQ(port.getPin(c.pin), level) << "pin " << c.pin << " reads back";
            }
        }
    }
}

TEST_F(ParallelPortTest, InputAndGroundPinsCannotBeSet) {
    openSelected();
    regs->writes.clear();
    // Pins 10–13 and 15 are status inputs, 18 and 25 are ground, and 0 and 26 lie outside the
    // connector. None of them may produce a write.
    for (int pin : {10, 11, 12, 13, 15, 18, 25, 0, 26}) port.setPin(pin, true);
    EXPECT_TRUE(regs->writes.empty());
}

TEST_F(ParallelPortTest, StatusPinsReadTheirLevelWithBusyInverted) {
    struct Case {
        int pin;
        std::uint8_t mask;
        bool inverted;
    };
    const Case pins[] = {{10, 0x40, false},
                         {11, 0x80, true},
                         {12, 0x20, false},
                         {13, 0x10, false},
                         {15, 0x08, false}};
    openSelected();
    for (const Case& c : pins) {
        // Setting only the pin's bit, and then every bit but it, shows that no other status bit
        // changes the result. Busy with its bit set reads false.
        regs->status = c.mask;
        EXPECT_EQ(port.getPin(c.pin), !c.inverted) << "pin " << c.pin << " with its bit set";
        regs->status = static_cast<std::uint8_t>(~c.mask);
        EXPECT_EQ(port.getPin(c.pin), c.inverted) << "pin " << c.pin << " with its bit clear";
    }
    // Pin 20 reads false even though status still has other bits set from the loop.
    EXPECT_FALSE(port.getPin(20));  // ground
}

TEST_F(ParallelPortTest, SettingAPinKeepsWhatTheRegistersHeldWhenThePortWasSelected) {
    regs->data = 0x40;     // LED lit before the program came
    regs->control = 0x04;  // Init high
    openSelected();
    // The copy starts at data 0x40 and control 0x04. Raising pin 9 gives 0x40 | 0x80 = 0xC0. Pin
    // 17 is inverted, so setting it low sets 0x08, giving 0x04 | 0x08 = 0x0C.
    port.setPin(9, true);
    port.setPin(17, false);
    EXPECT_EQ(regs->writes, (std::vector<std::string>{"D=C0", "C=0C"}));
    // The copy, not a read-back, is what a pin change starts from.
    regs->data = 0x00;
    // The copy still holds 0xC0, so raising pin 2 writes 0xC0 | 0x01 = 0xC1, even though the
    // register was just cleared.
    port.setPin(2, true);
    EXPECT_EQ(regs->data, 0xC1);
}

TEST_F(ParallelPortTest, AClosedDriverDoesNothingAndReadsZero) {
    regs->status = 0xFF;
    regs->data = 0xFF;
    // Never opened, then opened and closed again: both are the closed state.
    for (const bool openFirst : {false, true}) {
        if (openFirst) {
            openSelected();
            port.closeDriver();
            EXPECT_TRUE(regs->released);
        }
        regs->writes.clear();
        // selectPort on a closed driver does not open it; it only records the number.
        port.selectPort(1);
        EXPECT_FALSE(port.isOpen());
        port.setPin(9, true);
        port.writeData(1);
        port.writeControl(2);
        port.writeStatus(3);
        port.setMode(lpt::kModeEcp);
        EXPECT_TRUE(regs->writes.empty());
        // The mode stays at kModeSpp because setMode never reached the register port.
        EXPECT_EQ(regs->mode, lpt::kModeSpp);
        for (int pin = 1; pin <= 25; ++pin) EXPECT_FALSE(port.getPin(pin)) << pin;
        EXPECT_EQ(port.baseAddress(), 0);
        EXPECT_EQ(port.currentMode(), 0);
        // The selected number is still reported while the driver is closed.
        EXPECT_EQ(port.portNumber(), 1);
    }
}

TEST_F(ParallelPortTest, RegisterWritesAndModesReachTheOpenPort) {
    openSelected();
    port.writeData(0x12);
    port.writeControl(0x34);
    port.writeStatus(0x56);
    EXPECT_EQ(regs->writes, (std::vector<std::string>{"D=12", "C=34", "S=56"}));
    port.setMode(lpt::kModeEpp);
    EXPECT_EQ(port.currentMode(), lpt::kModeEpp);
    EXPECT_EQ(port.baseAddress(), 0x378);
    EXPECT_EQ(regs->openedAs, "test:one");
}

TEST_F(ParallelPortTest, SelectingAnotherPortOpensThatPortsDevice) {
    setenv("BRINGUP_LPT2", "test:two", 1);
    openSelected();
    // Selecting 2 while LPT1 is open closes that device and opens LPT2's name through the same
    // backend, which overwrites openedAs.
    port.selectPort(2);
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.portNumber(), 2);
    EXPECT_EQ(regs->openedAs, "test:two");
}

TEST(PortNames, LptNIsItsVariableOrTheNthParportDevice) {
    unsetenv("BRINGUP_LPT1");
    EXPECT_EQ(lpt::PortDeviceName(1), "/dev/parport0");
    EXPECT_EQ(lpt::PortDeviceName(3), "/dev/parport2");
    setenv("BRINGUP_LPT1", "", 1);  // empty counts as unset
    EXPECT_EQ(lpt::PortDeviceName(1), "/dev/parport0");
    setenv("BRINGUP_LPT1", "sim:chip=24C02", 1);
    EXPECT_EQ(lpt::PortDeviceName(1), "sim:chip=24C02");
    unsetenv("BRINGUP_LPT1");
}

TEST(PortNames, ABackendNameNobodyRegisteredFailsWithoutTouchingTheFileSystem) {
    lpt::OpenError error;
    // ENODEV comes from the colon rule in OpenPortDevice, before anything is opened.
    EXPECT_EQ(lpt::OpenPortDevice("nosuch:chip=24C02", error), nullptr);
    EXPECT_EQ(error.code, ENODEV);
    EXPECT_EQ(error.device, "nosuch:chip=24C02");
    EXPECT_NE(error.reason.find("no backend"), std::string::npos) << error.reason;
}

TEST(PortNames, TheLongestRegisteredPrefixWins) {
    std::string used;
    lpt::RegisterBackend("x:", [&](const std::string&, lpt::OpenError&) {
        used = "short";
        return nullptr;
    });
    lpt::RegisterBackend("x:y:", [&](const std::string&, lpt::OpenError&) {
        used = "long";
        return nullptr;
    });
    lpt::OpenError error;
    // "x:y:z" matches both prefixes and must reach the longer one, while "x:z" matches only "x:".
    lpt::OpenPortDevice("x:y:z", error);
    EXPECT_EQ(used, "long");
    lpt::OpenPortDevice("x:z", error);
    EXPECT_EQ(used, "short");
    // Empty backends undo the registrations so that later tests fall through to other names.
    lpt::RegisterBackend("x:", {});
    lpt::RegisterBackend("x:y:", {});
}

TEST(OpenErrorText, NamesTheDeviceTheReasonAndTheFix) {
    struct Case {
        lpt::OpenError error;
        std::string expected;
    };
    const Case cases[] = {
        {{"/dev/parport0", EACCES, "Permission denied"},
         "/dev/parport0: Permission denied. Parallel ports belong to the lp group: sudo usermod "
         "-aG lp $USER, then log in again"},
        {{"/dev/parport0", ENOENT, "No such file or directory"},
         "/dev/parport0: No such file or directory. The ppdev module makes these devices: sudo "
         "modprobe ppdev"},
        {{"/dev/parport1", ENXIO, "No such device or address"},
         "/dev/parport1: No such device or address. No parallel port answers there: sudo modprobe "
         "parport_pc"},
        // A path the user typed gets no hint about modules.
        {{"/tmp/x", ENOENT, "No such file or directory"}, "/tmp/x: No such file or directory"},
        {{"/dev/null", ENOTTY, "not a parallel port"}, "/dev/null: not a parallel port"},
    };
    // Each expected text is the device, ": ", the reason, and the hint chosen by errno and device
    // prefix, if there is one.
    for (const Case& c : cases) EXPECT_EQ(lpt::DescribeOpenError(c.error), c.expected);
}

}  // namespace
