#include <gtest/gtest.h>

#include <cstdlib>

#include "portio.h"

int main(int argc, char** argv) {
    // Tests run as root in CI, where the hardware space would reach real ports:
    // anything that falls through to the chosen space gets a simulated one.
    setenv(portio::kSettingVariable, "sim", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
