// What a program does first: the space chosen, the ports taken, every
// privilege given up, in that order, over a fake system that refuses any new
// access once the privileges are gone, as the kernel does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fake_port_system.h"
#include "portio.h"

namespace {

using portio::FakePortSystem;
using portio::Port;
using Calls = std::vector<std::string>;

// The variables a test sets, put back as they were, and the space chosen anew.
class Start : public ::testing::Test {
protected:
    Start() {
        for (const char* name : kVariables)
            if (const char* value = std::getenv(name)) saved_[name] = value;
        for (const char* name : kVariables) ::unsetenv(name);
    }
    ~Start() override {
        for (const char* name : kVariables) ::unsetenv(name);
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
        portio::SetPortSpaceForTesting(nullptr);
    }

    bool start() {
        return portio::TakePortsAndDropPrivileges("lptpoke", {888, 120}, system_, err_);
    }

    static constexpr const char* kVariables[] = {portio::kSettingVariable, "BRINGUP_LPT1"};
    std::map<std::string, std::string> saved_;
    FakePortSystem system_;
    std::ostringstream err_;
};

enum class Way { Direct, DevPort, Refused };

struct HardwareCase {
    const char* name;
    int directError, devPortError;
    Calls atStart;  // everything asked before the program goes on
    Way way;
};

void PrintTo(const HardwareCase& c, std::ostream* out) { *out << c.name; }

class StartOnHardware : public Start, public ::testing::WithParamInterface<HardwareCase> {};

// The right to the ports exists only until the drop: whatever the program
// is to use afterwards must be in hand by then, and nothing is asked after it.
TEST_P(StartOnHardware, TakesBothPortsThenDropsAndUsesWhatItTook) {
    const HardwareCase& c = GetParam();
    system_.directError = c.directError;
    system_.devPortError = c.devPortError;
    ASSERT_TRUE(start()) << err_.str();
    EXPECT_EQ(system_.calls, c.atStart);
    EXPECT_TRUE(system_.dropped);
    EXPECT_EQ(err_.str(), "");

    system_.calls.clear();
    if (c.way == Way::Refused) {
        EXPECT_THROW(portio::Out32(888, 0x5A), portio::PortError);
        EXPECT_THROW(portio::Inp32(120), portio::PortError);
        EXPECT_EQ(system_.calls, Calls{}) << "asked again after the drop";
        return;
    }
    system_.directPorts[120] = system_.devPorts[120] = 0x3C;
    portio::Out32(888, 0x5A);
    EXPECT_EQ(portio::Inp32(120), 0x3C);
    const std::map<Port, std::uint8_t> written{{888, 0x5A}, {120, 0x3C}}, untouched{{120, 0x3C}};
    EXPECT_EQ(system_.directPorts, c.way == Way::Direct ? written : untouched);
    EXPECT_EQ(system_.devPorts, c.way == Way::DevPort ? written : untouched);
    const Calls used = c.way == Way::Direct ? Calls{"outDirect 888", "inDirect 120"}
                                            : Calls{"writeDevPort 888", "readDevPort 120"};
    EXPECT_EQ(system_.calls, used);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, StartOnHardware,
    ::testing::Values(HardwareCase{"DirectGranted",
                                   0,
                                   EACCES,
                                   {"startedPrivileged", "allowDirect 888", "allowDirect 120",
                                    "dropPrivileges"},
                                   Way::Direct},
                      HardwareCase{"NoIopermDevPortOpen",
                                   ENOSYS,
                                   0,
                                   {"startedPrivileged", "allowDirect 888", "allowDirect 120",
                                    "openDevPort", "dropPrivileges"},
                                   Way::DevPort},
                      HardwareCase{"BothRefused",
                                   EPERM,
                                   EPERM,
                                   {"startedPrivileged", "allowDirect 888", "allowDirect 120",
                                    "openDevPort", "lockdownMode", "dropPrivileges"},
                                   Way::Refused}),
    [](const ::testing::TestParamInfo<HardwareCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(Start, RefusalKeepsTheReasonsOfTheStartAndTheLockdownReadThen) {
    system_.directError = EPERM;
    system_.devPortError = ENOENT;
    system_.lockdown = "";
    ASSERT_TRUE(start());
    try {
        portio::Out32(888, 1);
        ADD_FAILURE() << "reached";
    } catch (const portio::PortError& e) {
        const std::string text = e.what();
        // After the drop the kernel would answer EPERM to everything.
        EXPECT_NE(text.find("/dev/port: " + std::string(std::strerror(ENOENT))), std::string::npos)
            << text;
        EXPECT_NE(text.find("setcap cap_sys_rawio+ep"), std::string::npos) << text;
    }

    portio::SetPortSpaceForTesting(nullptr);
    FakePortSystem lockedDown = FakePortSystem::Unprivileged();
    lockedDown.lockdown = "integrity";
    ASSERT_TRUE(portio::TakePortsAndDropPrivileges("lptpoke", {888, 120}, lockedDown, err_));
    lockedDown.lockdown = "";  // the file a dropped process may no longer read
    try {
        portio::Inp32(120);
        ADD_FAILURE() << "reached";
    } catch (const portio::PortError& e) {
        EXPECT_NE(std::string(e.what()).find("lockdown (integrity)"), std::string::npos)
            << e.what();
    }
}

TEST_F(Start, SimulatedSpaceAsksForNoPort) {
    ::setenv(portio::kSettingVariable, "sim:120=0x5a", 1);
    ASSERT_TRUE(start());
    EXPECT_EQ(system_.calls, (Calls{"startedPrivileged", "dropPrivileges"}));
    EXPECT_EQ(portio::Inp32(120), 0x5A);
    portio::Out32(888, 7);
    EXPECT_EQ(portio::Inp32(888), 7);
    EXPECT_EQ(system_.calls.size(), 2u);
    EXPECT_EQ(err_.str(), "");
}

// Started by setcap or a set-id bit, the program must not let whoever started
// it name a file or a space in its place: a log file would be opened with the
// program's rights, a simulated space would hide the real ports.
TEST_F(Start, StartedPrivilegedIgnoresEveryBringupSettingAndSaysSoOnce) {
    const auto log = std::filesystem::temp_directory_path() /
                     ("portio-secure-" + std::to_string(::getpid()) + ".log");
    ::setenv(portio::kSettingVariable, ("sim:120=0x5a,log=" + log.string()).c_str(), 1);
    ::setenv("BRINGUP_LPT1", "sim:", 1);
    system_.privileged = true;
    ASSERT_TRUE(start());

    const std::string said = err_.str();
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    for (const char* part : {"lptpoke: ", "повышенными правами", "BRINGUP_IOPORTS", "BRINGUP_LPT1"})
        EXPECT_NE(said.find(part), std::string::npos) << part << " not in: " << said;
    EXPECT_EQ(std::getenv(portio::kSettingVariable), nullptr);
    EXPECT_EQ(std::getenv("BRINGUP_LPT1"), nullptr);

    EXPECT_EQ(system_.calls,
              (Calls{"startedPrivileged", "allowDirect 888", "allowDirect 120", "dropPrivileges"}));
    portio::Out32(888, 9);
    EXPECT_EQ(portio::Inp32(120), 0xFF) << "the preset of the ignored space";
    EXPECT_EQ(system_.directPorts[888], 9);
    EXPECT_FALSE(std::filesystem::exists(log));
    std::filesystem::remove(log);
}

TEST_F(Start, StartedPrivilegedWithNoSettingSaysNothing) {
    ::setenv(portio::kSettingVariable, "", 1);
    system_.privileged = true;
    ASSERT_TRUE(start());
    EXPECT_EQ(err_.str(), "");
    EXPECT_TRUE(system_.dropped);
}

TEST_F(Start, AFailedDropStopsTheProgramWithTheReason) {
    system_.dropError = EPERM;
    EXPECT_FALSE(start());
    const std::string said = err_.str();
    EXPECT_NE(said.find("lptpoke: "), std::string::npos) << said;
    EXPECT_NE(said.find(std::strerror(EPERM)), std::string::npos) << said;
}

}  // namespace
