#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "app_shell.h"
#include "portio.h"

int main(int argc, char** argv) {
    // Test discovery runs the binary outside ctest's environment: stay headless there too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // CI runs the tests as root, where the hardware space would reach real
    // ports: whatever a test does not give a space of its own is simulated.
    setenv(portio::kSettingVariable, "sim", 1);
    QApplication app(argc, argv);
    ui::SetApplicationTitle(QStringLiteral("lptpoke"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
