// What sysfs says about a kernel adapter decides whether a chip may be
// written there: trees laid out as the kernel lays them, in a temporary folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>

#include "chips.h"
#include "qt_printers.h"
#include "write_guard.h"

namespace {

using eeprog::WriteCheck;

eeprog::ChipGeometry Geometry(const char* name) {
    const auto chip = eeprog::ChipNamed(QString::fromLatin1(name)).value();
    return {chip.LastAddr, eeprog::AddrBytesFor(chip.LastAddr), chip.PageSize};
}

// Adapter i2c-3 under a fresh root, with this name and these drivers bound.
class Tree {
public:
    Tree(const char* name, const std::vector<std::pair<int, const char*>>& bound) {
        namespace fs = std::filesystem;
        const fs::path root = dir_.path().toStdString();
        fs::create_directories(root / "bus/i2c/devices/i2c-3");
        QFile file(dir_.path() + "/bus/i2c/devices/i2c-3/name");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(name) + "\n");
        for (const auto& [address, driver] : bound) {
            const fs::path client =
                root / "bus/i2c/devices" / eeprog::ClientName(3, address).toStdString();
            fs::create_directories(client);
            fs::create_directories(root / "bus/i2c/drivers" / driver);
            fs::create_directory_symlink(root / "bus/i2c/drivers" / driver, client / "driver");
        }
        // A client the kernel knows with no driver bound is no hindrance.
        fs::create_directories(root / "bus/i2c/devices/3-0057");
    }
    i2cdev::SysfsEntry entry() const { return {dir_.path().toStdString(), 3}; }
    QString root() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

TEST(WriteGuard, AChipTakesOneAddressPerBlockOfItsDeviceByte) {
    EXPECT_EQ(eeprog::ChipAddresses(Geometry("24C02")), std::vector<int>{0x50});
    EXPECT_EQ(eeprog::ChipAddresses(Geometry("24C04")), (std::vector<int>{0x50, 0x51}));
    EXPECT_EQ(eeprog::ChipAddresses(Geometry("24C16")),
              (std::vector<int>{0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57}));
    EXPECT_EQ(eeprog::ChipAddresses(Geometry("24C512")), std::vector<int>{0x50});
}

TEST(WriteGuard, ABoundDriverRefusesTheWriteAndSaysHowToUnbindIt) {
    const Tree tree("i2c-tiny-usb at bus 001 device 005", {{0x50, "at24"}, {0x53, "ee1004"}});
    const WriteCheck check = eeprog::CheckWrite(tree.entry(), {0x50});
    EXPECT_EQ(check.verdict, WriteCheck::Verdict::Refused);
    EXPECT_TRUE(check.text.startsWith("Адрес 50H на адаптере i2c-3 занят драйвером ядра at24"))
        << check.text.toStdString();
    EXPECT_TRUE(
        check.text.endsWith("echo 3-0050 > " + tree.root() + "/bus/i2c/drivers/at24/unbind"))
        << check.text.toStdString();
    // A 24C08 takes 50H to 53H; the driver at 53H holds it back as well.
    const WriteCheck at53 = eeprog::CheckWrite(tree.entry(), {0x51, 0x52, 0x53});
    EXPECT_EQ(at53.verdict, WriteCheck::Verdict::Refused);
    EXPECT_TRUE(
        at53.text.contains("echo 3-0053 > " + tree.root() + "/bus/i2c/drivers/ee1004/unbind"));
    // Addresses with no driver bound, or a client without one, let it go.
    EXPECT_EQ(eeprog::CheckWrite(tree.entry(), {0x51, 0x57}).verdict, WriteCheck::Verdict::Clear);
    // An adapter that cannot be placed in sysfs is not held back.
    EXPECT_EQ(eeprog::CheckWrite({tree.root().toStdString(), -1}, {0x50}).verdict,
              WriteCheck::Verdict::Clear);
}

TEST(WriteGuard, TheComputersOwnBusesAskFirst) {
    for (const char* name :
         {"SMBus I801 adapter at efa0", "SMBus PIIX4 adapter port 0 at 0b00", "i915 gmbus dpb",
          "DPDDC-B", "AMDGPU DM i2c hw bus 0", "nouveau-0000:01:00.0-bus-0005",
          "radeon i2c bit bus 0x90", "NVIDIA i2c adapter 1 at 1:00.0"}) {
        SCOPED_TRACE(name);
        const Tree tree(name, {});
        const WriteCheck check = eeprog::CheckWrite(tree.entry(), {0x50});
        EXPECT_EQ(check.verdict, WriteCheck::Verdict::Ask);
        EXPECT_EQ(check.text, QStringLiteral("Адаптер i2c-3 (%1) - собственная шина компьютера: "
                                             "запись может испортить данные модуля памяти или "
                                             "монитора. Всё равно записать?")
                                  .arg(QString::fromLatin1(name)));
    }
    for (const char* name :
         {"i2c-tiny-usb at bus 001 device 005", "CH341 I2C USB bus 001 device 004",
          "MCP2221 usb-i2c bridge", "parport0"}) {
        SCOPED_TRACE(name);
        const Tree tree(name, {});
        EXPECT_EQ(eeprog::CheckWrite(tree.entry(), {0x50}).verdict, WriteCheck::Verdict::Clear);
    }
    // A bound driver is said before the bus's name is asked about.
    const Tree both("SMBus I801 adapter at efa0", {{0x50, "spd5118"}});
    EXPECT_EQ(eeprog::CheckWrite(both.entry(), {0x50}).verdict, WriteCheck::Verdict::Refused);
}

}  // namespace
