// BRINGUP_IOPORTS: which space it names, what a bad one says, and how the
// space in use follows it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "portio.h"
#include "simulated_space.h"

namespace {

// Tests run as root in CI, where the hardware space would reach real ports:
// whatever a test does not give a space of its own is simulated.
const bool kSimulatedByDefault = [] { return setenv(portio::kSettingVariable, "sim", 1) == 0; }();

using portio::PortError;
using portio::PortSpaceFromSetting;

// A setting accepted as a simulated space, and the bytes some of its ports must read; ports it
// never presets are expected to read 0xFF.
struct GoodSetting {
    const char* setting;
    std::vector<std::pair<portio::Port, std::uint8_t>> reads;
};

// Lets gtest name a failing case by its quoted setting instead of dumping the struct's bytes.
void PrintTo(const GoodSetting& c, std::ostream* out) { *out << '"' << c.setting << '"'; }

class SimulatedSetting : public ::testing::TestWithParam<GoodSetting> {};

TEST_P(SimulatedSetting, PresetsThePortsItNamesAndLeavesTheRestReadingFF) {
    const auto space = PortSpaceFromSetting(GetParam().setting);
    // The cast checks that the setting chose a simulated space, not the hardware one, before any
    // port is read.
    ASSERT_NE(dynamic_cast<portio::SimulatedPortSpace*>(space.get()), nullptr);
    for (const auto& [port, value] : GetParam().reads) EXPECT_EQ(space->read(port), value) << port;
}

// Both port and value take 0x or 0X hex. A later preset of the same port wins over an earlier one,
// an empty list after "sim:" presets nothing, and 65535 is the highest port accepted.
INSTANTIATE_TEST_SUITE_P(
    Settings, SimulatedSetting,
    ::testing::Values(GoodSetting{"sim", {{120, 0xFF}, {888, 0xFF}, {0, 0xFF}}},
                      GoodSetting{"sim:", {{120, 0xFF}}},
                      GoodSetting{"sim:120=0xff", {{120, 0xFF}, {121, 0xFF}}},
                      GoodSetting{"sim:120=0x5a,888=7", {{120, 0x5A}, {888, 7}, {889, 0xFF}}},
                      GoodSetting{"sim:0x78=90", {{120, 90}}},
                      GoodSetting{"sim:0X378=0XA5,65535=0", {{888, 0xA5}, {65535, 0}}},
                      GoodSetting{"sim:120=1,120=2", {{120, 2}}},
                      GoodSetting{"sim:120=0", {{120, 0}, {119, 0xFF}}}));

class BadSetting : public ::testing::TestWithParam<const char*> {};

TEST_P(BadSetting, IsRefusedWithTheVariableAndTheSetting) {
    const std::string setting = GetParam();
    try {
        PortSpaceFromSetting(setting);
        ADD_FAILURE() << "accepted";
    } catch (const PortError& e) {
        // The message must quote the variable name together with the whole setting as it was
        // given.
        const std::string text = e.what();
        EXPECT_NE(text.find("BRINGUP_IOPORTS=\"" + setting + "\""), std::string::npos) << text;
    }
}

// Refused: an unknown space name, a separator other than a colon, a missing port or value, a port
// above 65535 or a value above 255, signs, bare or bad hex, empty items, a trailing comma, and a
// log entry with no path or with a path in a missing directory.
INSTANTIATE_TEST_SUITE_P(Settings, BadSetting,
                         ::testing::Values("hw", "simulated", "sim;120=1", "sim:120",
                                           "sim:120=", "sim:=5", "sim:65536=1", "sim:120=256",
                                           "sim:120=-1", "sim:-1=0", "sim:120=0x", "sim:120=12a",
                                           "sim:,", "sim:120=1,",
                                           "sim:log=", "sim:log=/nonexistent-dir/ports.log"));

TEST(Settings, LogFileGetsEachWriteAndReadAppended) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("portio-log-" + std::to_string(::getpid()) + ".txt");
    // Text already in the file must survive, which shows that the log is appended to rather than
    // overwritten.
    std::ofstream(path) << "earlier line\n";
    {
        const auto space = PortSpaceFromSetting("sim:120=0x5a,log=" + path.string());
        space->write(888, 5);
        space->read(120);
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::filesystem::remove(path);
    EXPECT_EQ(lines, (std::vector<std::string>{"earlier line", "Out32 0x378 (888) <- 0x05 (5)",
                                               "Inp32 0x078 (120) -> 0x5A (90)"}));
}

TEST(Settings, LogDashPrintsOnStderr) {
    const auto space = PortSpaceFromSetting("sim:log=-");
    ::testing::internal::CaptureStderr();
    space->write(888, 255);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Out32 0x378 (888) <- 0xFF (255)\n");
}

// Sets the variable for one test and chooses the space again before and after.
class ChosenSpace : public ::testing::Test {
protected:
    // Remembers the setting found at construction; if the variable was unset, old_ stays empty and
    // the destructor then sets the variable to an empty string.
    ChosenSpace() {
        if (const char* old = std::getenv(portio::kSettingVariable)) old_ = old;
    }
    ~ChosenSpace() override {
        setenv(portio::kSettingVariable, old_.c_str(), 1);
        // Clearing the current space makes the next access choose it again from the variable.
        portio::SetPortSpaceForTesting(nullptr);
    }
    void use(const char* setting) {
        setenv(portio::kSettingVariable, setting, 1);
        portio::SetPortSpaceForTesting(nullptr);
    }

    std::string old_;
};

TEST_F(ChosenSpace, FollowsTheVariableAndKeepsItsPortsBetweenAccesses) {
    use("sim:120=0x5a");
    EXPECT_EQ(portio::Inp32(120), 0x5A);
    portio::Out32(120, 7);
    EXPECT_EQ(portio::Inp32(120), 7);
    use("sim");
    EXPECT_EQ(portio::Inp32(120), 0xFF);
}

// A failed choice is not kept: every access retries it and throws again.
TEST_F(ChosenSpace, BadSettingFailsEveryAccessUntilItIsMended) {
    use("sim:120=nine");
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(portio::Out32(888, 1), PortError);
        EXPECT_THROW(portio::Inp32(120), PortError);
    }
    // The variable is set without clearing the space, yet the next access picks up the mended
    // setting.
    setenv(portio::kSettingVariable, "sim:120=9", 1);
    EXPECT_EQ(portio::Inp32(120), 9);
}

}  // namespace
