#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "scoped_com_port.h"
#include "serial.h"

namespace serial {
namespace {

// Takes a BRINGUP_COMn out of the environment for the test's duration.
class WithoutComVariable {
public:
    explicit WithoutComVariable(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
        unsetenv(name);
    }
    ~WithoutComVariable() {
        if (!old_.empty()) setenv(name_.c_str(), old_.c_str(), 1);
    }

private:
    std::string name_, old_;
};

struct NameCase {
    const char* name;
    const char* expected;
};

class ResolvePortNameTest : public ::testing::TestWithParam<NameCase> {
protected:
    WithoutComVariable com1{"BRINGUP_COM1"}, com3{"BRINGUP_COM3"}, com12{"BRINGUP_COM12"};
    testsupport::ScopedComPort com7{7, "/dev/pts/77"};
};

TEST_P(ResolvePortNameTest, Resolves) {
    EXPECT_EQ(ResolvePortName(GetParam().name), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ResolvePortNameTest,
    ::testing::Values(NameCase{"COM1", "/dev/ttyS0"}, NameCase{"com12", "/dev/ttyS11"},
                      NameCase{"\\\\.\\COM3", "/dev/ttyS2"}, NameCase{"\\\\.\\cOm3", "/dev/ttyS2"},
                      NameCase{"COM7", "/dev/pts/77"}, NameCase{"\\\\.\\com7", "/dev/pts/77"},
                      NameCase{"/dev/ttyUSB0", "/dev/ttyUSB0"}, NameCase{"/tmp/COM1", "/tmp/COM1"},
                      NameCase{"COM0", "COM0"}, NameCase{"COM01", "COM01"}, NameCase{"COM", "COM"},
                      NameCase{"COM1x", "COM1x"}, NameCase{"LPT1", "LPT1"},
                      NameCase{"\\\\.\\LPT1", "\\\\.\\LPT1"}, NameCase{"", ""}));

// A /sys/class/tty with the entries given: a driver behind each, and a UART
// type where one is given.
class TtyClassTree {
public:
    TtyClassTree() {
        char templ[] = "/tmp/tty-class-XXXXXX";
        root_ = mkdtemp(templ);
    }
    ~TtyClassTree() { std::filesystem::remove_all(root_); }
    void add(const std::string& name, std::optional<int> uartType = std::nullopt) {
        std::filesystem::create_directories(root_ / name / "device" / "driver");
        if (uartType) std::ofstream(root_ / name / "type") << *uartType << "\n";
    }
    void addWithoutDriver(const std::string& name) {
        std::filesystem::create_directories(root_ / name);
    }
    std::string path() const { return root_.string(); }

private:
    std::filesystem::path root_;
};

TEST(ListSerialPortsTest, ListsMappedComNamesFirstThenDevicesEachSortedAsText) {
    TtyClassTree tty;
    tty.add("ttyUSB0");
    tty.add("ttyS0", 4);
    tty.add("ttyS1", 0);  // no UART answered there
    tty.add("ttyACM0");
    tty.addWithoutDriver("tty1");
    testsupport::ScopedComPort com42(42, "/dev/pts/42");
    testsupport::ScopedComPort com5(5, "/dev/pts/5");
    testsupport::ScopedComPort com1(1, "/dev/ttyUSB0");
    testsupport::ScopedComPort empty(6, "");
    std::error_code error;
    auto ports = ListSerialPorts(error, tty.path());
    EXPECT_FALSE(error) << error.message();
    // Other tests' variables may add COM names of their own among ours.
    ports.erase(std::remove_if(ports.begin(), ports.end(),
                               [](const std::string& p) {
                                   return p.rfind("COM", 0) == 0 && p != "COM1" && p != "COM42" &&
                                          p != "COM5" && p != "COM6";
                               }),
                ports.end());
    EXPECT_EQ(ports, (std::vector<std::string>{"COM1", "COM42", "COM5", "/dev/ttyACM0",
                                               "/dev/ttyS0", "/dev/ttyUSB0"}));
}

TEST(ListSerialPortsTest, SaysWhyTheDevicesCouldNotBeListedAndStillListsComNames) {
    testsupport::ScopedComPort com5(5, "/dev/pts/5");
    std::error_code error;
    const auto ports = ListSerialPorts(error, "/nonexistent/class/tty");
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_NE(std::find(ports.begin(), ports.end(), "COM5"), ports.end());

    ListSerialPorts(error);
    EXPECT_FALSE(error) << error.message();
}

}  // namespace
}  // namespace serial
