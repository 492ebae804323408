#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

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

TEST(ListSerialPortsTest, AddsComNamesThatPointSomewhereSortedAsText) {
    testsupport::ScopedComPort com42(42, "/dev/pts/42");
    testsupport::ScopedComPort com5(5, "/dev/pts/5");
    testsupport::ScopedComPort empty(6, "");
    const auto ports = ListSerialPorts();
    EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end()));
    EXPECT_EQ(std::adjacent_find(ports.begin(), ports.end()), ports.end());
    const auto at = [&](const std::string& n) { return std::find(ports.begin(), ports.end(), n); };
    ASSERT_NE(at("COM42"), ports.end());
    ASSERT_NE(at("COM5"), ports.end());
    EXPECT_LT(at("COM42"), at("COM5"));
    EXPECT_EQ(at("COM6"), ports.end());
    for (const auto& p : ports) EXPECT_THAT(p, ::testing::Not(::testing::StartsWith("/dev/pts/")));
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
