// The hardware space's choice between direct access, /dev/port and refusal,
// over a scripted system: no test here reaches a real port.
#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "fake_port_system.h"
#include "hardware_space.h"

namespace {

using portio::Port;

using portio::FakePortSystem;

// The path the byte is expected to take: direct access, /dev/port, or a refusal with PortError.
enum class Way { Direct, DevPort, Refused };

struct WayCase {
    const char* name;
    int directError;
    int devPortError;
    Way way;
};

void PrintTo(const WayCase& c, std::ostream* out) { *out << c.name; }

// space_ is built before this body runs, but it only stores a reference and asks nothing until the
// first access. Setting the errors here therefore still takes effect.
class HardwareWay : public ::testing::TestWithParam<WayCase> {
protected:
    HardwareWay() {
        system_.directError = GetParam().directError;
        system_.devPortError = GetParam().devPortError;
    }

    FakePortSystem system_;
    portio::HardwarePortSpace space_{system_};
};

// No takeAccess is called, so each way is tried at the first access rather than at start.
TEST_P(HardwareWay, WritesAndReadsTheFirstWayTheSystemAllows) {
    const Way way = GetParam().way;
    if (way == Way::Refused) {
        EXPECT_THROW(space_.write(888, 0x5A), portio::PortError);
        EXPECT_THROW(space_.read(888), portio::PortError);
    } else {
        space_.write(888, 0x5A);
        EXPECT_EQ(space_.read(888), 0x5A);
    }
    // The byte must be recorded only on the way that carried it. When both ways refuse, neither
    // map may hold it.
    const std::map<Port, std::uint8_t> written{{888, 0x5A}}, none;
    EXPECT_EQ(system_.directPorts, way == Way::Direct ? written : none);
    EXPECT_EQ(system_.devPorts, way == Way::DevPort ? written : none);
}

// DirectGranted sets a /dev/port error to show that /dev/port is not consulted once ioperm
// succeeds. NoIopermHere shows that ENOSYS falls back just as a refusal does.
INSTANTIATE_TEST_SUITE_P(
    Ways, HardwareWay,
    ::testing::Values(WayCase{"DirectGranted", 0, EACCES, Way::Direct},
                      WayCase{"DirectRefusedDevPortOpen", EPERM, 0, Way::DevPort},
                      WayCase{"NoIopermHere", ENOSYS, 0, Way::DevPort},
                      WayCase{"BothRefused", EPERM, EACCES, Way::Refused},
                      WayCase{"NoDevPort", EPERM, ENOENT, Way::Refused}),
    [](const ::testing::TestParamInfo<WayCase>& info) { return std::string(info.param.name); });

// The granted bitset spares later requests for port 888: three accesses make one request. Port 120
// is new and makes the second.
TEST(HardwareSpace, AsksTheKernelOncePerPort) {
    FakePortSystem system;
    portio::HardwarePortSpace space(system);
    space.write(888, 1);
    space.write(888, 2);
    space.read(888);
    EXPECT_EQ(system.directRequests, 1);
    space.read(120);
    EXPECT_EQ(system.directRequests, 2);
}

TEST(HardwareSpace, RefusalNamesThePortBothReasonsAndTheWayToAccess) {
    FakePortSystem system;
    system.directError = EPERM;
    system.devPortError = EACCES;
    portio::HardwarePortSpace space(system);
    // Port 888 goes through write and port 120 through read, so both paths must build the same
    // refusal. In the text, 888 is 0x378 and 120 is 0x78.
    for (const Port port : {Port{888}, Port{120}}) {
        try {
            port == 888 ? space.write(port, 1) : void(space.read(port));
            ADD_FAILURE() << port << " reached";
        } catch (const portio::PortError& e) {
            const std::string text = e.what();
            const std::string number = port == 888 ? "888 (0x378)" : "120 (0x78)";
            // The trailing "/" checks that the setcap advice names the program by an absolute
            // path.
            for (const std::string& part :
                 {number, "ioperm: " + std::string(std::strerror(EPERM)),
                  "/dev/port: " + std::string(std::strerror(EACCES)), std::string("root"),
                  std::string("CAP_SYS_RAWIO"), std::string("setcap cap_sys_rawio+ep /")})
                EXPECT_NE(text.find(part), std::string::npos) << part << " not in: " << text;
        }
    }
}

// The advice follows the reasons: rights help only where a way exists and
// refused; a kernel without ioperm and /dev/port cannot be talked round.
TEST(HardwareSpace, RefusalAdvisesOnlyWhatCanHelp) {
    const std::string rights = "root", none = "this system offers no I/O port access";
    // Traced through RefusalMessage: ENOSYS with EACCES still advises rights, because one way
    // refused. ENOSYS with EIO is neither refused nor wholly absent, so it gets the plain form
    // without advice.
    const struct {
        const char* name;
        int directError, devPortError;
        bool advisesRights, saysNoAccess;
    } cases[] = {
        {"both refused", EPERM, EACCES, true, false},
        {"no ioperm, /dev/port refused", ENOSYS, EACCES, true, false},
        {"ioperm refused, no /dev/port", EPERM, ENOENT, true, false},
        {"neither exists", ENOSYS, ENOENT, false, true},
        {"neither exists, no device behind /dev/port", ENOSYS, ENODEV, false, true},
        {"/dev/port fails otherwise", ENOSYS, EIO, false, false},
    };
    for (const auto& c : cases) {
        const std::string text = portio::RefusalText(888, c.directError, c.devPortError);
        EXPECT_EQ(text.find(rights) != std::string::npos, c.advisesRights)
            << c.name << ": " << text;
        EXPECT_EQ(text.find("CAP_SYS_RAWIO") != std::string::npos, c.advisesRights) << c.name;
        EXPECT_EQ(text.find(none) != std::string::npos, c.saysNoAccess) << c.name << ": " << text;
        // The /dev/port reason appears in every form of the message.
        EXPECT_NE(text.find(std::strerror(c.devPortError)), std::string::npos) << c.name;
    }
}

// A sysfs tree of a test's own, holding the lockdown file as the kernel writes it.
class SysTree : public ::testing::Test {
protected:
    // Removes the tree after each test. The name carries the process id, so parallel runs do not
    // share a tree.
    ~SysTree() override { std::filesystem::remove_all(root_); }
    void lockdownFile(const std::string& modes) {
        std::filesystem::create_directories(root_ / "kernel" / "security");
        std::ofstream(root_ / "kernel" / "security" / "lockdown") << modes;
    }

    const std::filesystem::path root_ =
        std::filesystem::temp_directory_path() / ("portio-sys-" + std::to_string(::getpid()));
};

TEST_F(SysTree, LockdownModeIsTheOneInBrackets) {
    // Checked before any file exists: the stream fails, the text is empty and no bracket is found.
    EXPECT_EQ(portio::LockdownMode(root_), "") << "no lockdown file";
    const struct {
        const char* file;
        const char* mode;
    } cases[] = {
        {"[none] integrity confidentiality\n", "none"},
        {"none [integrity] confidentiality\n", "integrity"},
        {"none integrity [confidentiality]\n", "confidentiality"},
        {"none integrity confidentiality\n", ""},
        {"", ""},
    };
    // Each case rewrites the same file, and opening it truncates the previous contents.
    for (const auto& c : cases) {
        lockdownFile(c.file);
        EXPECT_EQ(portio::LockdownMode(root_), c.mode) << c.file;
    }
}

// Under lockdown the kernel refuses root as well: advice to become root or to
// set a capability would send the user the wrong way.
TEST_F(SysTree, RefusalUnderLockdownSaysTheKernelForbidsItEvenToRoot) {
    // The case without a file must come first, because a file written by a later case stays in the
    // tree for the rest of the loop.
    const struct {
        const char* file;
        bool lockedDown;
    } cases[] = {
        {nullptr, false},
        {"[none] integrity confidentiality\n", false},
        {"none [integrity] confidentiality\n", true},
        {"none integrity [confidentiality]\n", true},
    };
    for (const auto& c : cases) {
        if (c.file) lockdownFile(c.file);
        FakePortSystem system = FakePortSystem::Unprivileged();
        // No takeAccess runs, so no mode is stored and the refusal queries the system for it at
        // the write. The mode read from the test tree is set on the fake for that query.
        system.lockdown = portio::LockdownMode(root_);
        portio::HardwarePortSpace space(system);
        try {
            space.write(888, 1);
            ADD_FAILURE() << "reached";
        } catch (const portio::PortError& e) {
            const std::string text = e.what(), name = c.file ? c.file : "no file";
            EXPECT_NE(text.find("888 (0x378)"), std::string::npos) << text;
            EXPECT_NE(text.find("ioperm: " + std::string(std::strerror(EPERM))), std::string::npos)
                << text;
            // A "[none]" file yields "none", which RefusalMessage treats like having no lockdown.
            // Only integrity and confidentiality get the wording about root.
            EXPECT_EQ(text.find("даже root") != std::string::npos, c.lockedDown) << name << text;
            if (c.lockedDown) {
                EXPECT_NE(text.find(system.lockdown), std::string::npos) << text;
            }
            EXPECT_EQ(text.find("setcap") != std::string::npos, !c.lockedDown) << name << text;
            EXPECT_EQ(text.find("CAP_SYS_RAWIO") != std::string::npos, !c.lockedDown) << name;
        }
    }
    // A kernel without the ways at all says that, lockdown or not.
    const std::string absent = portio::RefusalText(888, ENOSYS, ENOENT, "integrity");
    EXPECT_NE(absent.find("no I/O port access"), std::string::npos) << absent;
}

}  // namespace
