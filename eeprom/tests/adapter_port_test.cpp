// The adapter's port from start-up to close without a window: what start-up
// finds, standard mode while the program works, and the port's own mode given
// back at close, also when the board or the driver is missing.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "adapter_port.h"
#include "adapter_rig.h"

namespace {

using eeprog::AdapterPort;
using eeprog::AdapterStartUp;

struct StartCase {
    const char* name;
    std::string lpt1;
    std::optional<int> driverErrno;  // set when the driver must not open
    std::uint16_t base;
    int modeWhileOpen;
    bool adapterFound;
    int modeBefore;  // what the port is found in and must be left in
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class AdapterPortStart : public ::testing::TestWithParam<StartCase>,
                         protected eeprog::testing_rig::AdapterRig {};

TEST_P(AdapterPortStart, FindsThePortAndTheBoardAndGivesTheModeBackAtClose) {
    const StartCase& c = GetParam();
    PointLpt1(c.lpt1);
    AdapterPort adapter;
    const AdapterStartUp found = adapter.open();

    ASSERT_EQ(found.driverError.has_value(), c.driverErrno.has_value());
    if (c.driverErrno) {
        EXPECT_EQ(found.driverError->device, c.lpt1);
        EXPECT_EQ(found.driverError->code, *c.driverErrno);
    }
    EXPECT_EQ(found.portNumber, 1);
    EXPECT_EQ(found.baseAddress, c.base);
    EXPECT_EQ(found.mode, c.modeWhileOpen);
    EXPECT_EQ(found.adapterFound, c.adapterFound);
    EXPECT_EQ(adapter.savedMode(), c.driverErrno ? lpt::kModeUnknown : c.modeBefore);
    // Reports only: whatever start-up found, it opened no box.
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.messages().join('\n').toStdString();

    adapter.setLed(true);
    adapter.close();
    EXPECT_FALSE(adapter.port().isOpen());
    if (c.driverErrno) return;  // no board was ever made
    ASSERT_TRUE(board);
    EXPECT_EQ(board->mode(), c.modeBefore);
    EXPECT_FALSE(board->ledOn());
}

INSTANTIATE_TEST_SUITE_P(
    Ports, AdapterPortStart,
    ::testing::Values(
        StartCase{
            "EcpPortFoundInEpp", "sim:ecp,mode=3", {}, 0x378, lpt::kModeSpp, true, lpt::kModeEpp},
        StartCase{"AdapterAbsent",
                  "sim:ecp,adapter=absent",
                  {},
                  0x378,
                  lpt::kModeSpp,
                  false,
                  lpt::kModeEcp},
        StartCase{"NoExtendedControlRegister",
                  "sim:mode=3,base=0x278",
                  {},
                  0x278,
                  lpt::kModeEpp,
                  true,
                  lpt::kModeEpp},
        StartCase{"DriverMissing", "/dev/parport97", ENOENT, 0, lpt::kModeUnknown, false,
                  lpt::kModeUnknown}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

}  // namespace
