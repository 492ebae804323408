// The simulated space as Out32 and Inp32 reach it: what lands in the ports,
// what the write log keeps, which ports exist.
#include <gtest/gtest.h>

#include <sstream>

#include "portio.h"
#include "simulated_space.h"

namespace {

using Access = portio::SimulatedPortSpace::Access;

// Installs its own simulated space as the current one for each test and clears it afterwards, so
// Out32 and Inp32 reach space_ and its writes can be inspected.
class SimulatedPorts : public ::testing::Test {
protected:
    SimulatedPorts() { portio::SetPortSpaceForTesting(&space_); }
    ~SimulatedPorts() override { portio::SetPortSpaceForTesting(nullptr); }

    portio::SimulatedPortSpace space_;
};

TEST_F(SimulatedPorts, Out32WritesTheLowByteOnly) {
    const struct {
        int value;
        std::uint8_t written;
    } cases[] = {{0, 0}, {255, 255}, {0x1234, 0x34}, {256, 0}, {-1, 0xFF}, {0x7FFFFF80, 0x80}};
    for (const auto& c : cases) {
        // Clearing the log for each case means every check sees exactly one write.
        space_.clearWrites();
        portio::Out32(888, c.value);
        EXPECT_EQ(space_.writes(), (std::vector<Access>{{888, c.written}})) << c.value;
        EXPECT_EQ(portio::Inp32(888), c.written) << c.value;
    }
}

TEST_F(SimulatedPorts, Inp32ReturnsTheByteAloneAndWritesNothing) {
    space_.preset(120, 0xFF);
    space_.preset(121, 0x00);
    EXPECT_EQ(portio::Inp32(120), 255);
    EXPECT_EQ(portio::Inp32(121), 0);
    // Port 122 was never preset, so it reads 0xFF.
    EXPECT_EQ(portio::Inp32(122), 255);
    EXPECT_TRUE(space_.writes().empty());
}

TEST_F(SimulatedPorts, WriteLogKeepsEveryWriteInOrderAndLogsReadsToo) {
    std::ostringstream log;
    space_.setLog(&log);
    portio::Out32(888, 1);
    portio::Out32(0x379, 2);
    portio::Out32(888, 1);
    portio::Inp32(120);
    // The read of port 120 shows up in the log but not in writes(), which keeps only Out32 calls.
    EXPECT_EQ(space_.writes(), (std::vector<Access>{{888, 1}, {889, 2}, {888, 1}}));
    EXPECT_EQ(log.str(),
              "Out32 0x378 (888) <- 0x01 (1)\n"
              "Out32 0x379 (889) <- 0x02 (2)\n"
              "Out32 0x378 (888) <- 0x01 (1)\n"
              "Inp32 0x078 (120) -> 0xFF (255)\n");
}

TEST_F(SimulatedPorts, PortsOutsideTheSpaceAreRefusedByNumber) {
    // Out-of-range ports throw before anything is recorded, while 0 and 65535, the bounds, still
    // work.
    for (const int port : {-1, 65536, 70000}) {
        try {
            portio::Out32(port, 1);
            ADD_FAILURE() << port << " written";
        } catch (const portio::PortError& e) {
            EXPECT_NE(std::string(e.what()).find(std::to_string(port)), std::string::npos)
                << e.what();
        }
        EXPECT_THROW(portio::Inp32(port), portio::PortError) << port;
    }
    EXPECT_TRUE(space_.writes().empty());
    portio::Out32(0, 1);
    portio::Out32(65535, 2);
    EXPECT_EQ(space_.writes(), (std::vector<Access>{{0, 1}, {65535, 2}}));
}

}  // namespace
