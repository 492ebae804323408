// Widgets need an application object; every test runs under one, headless
// also when test discovery starts the binary outside ctest.
#include <gtest/gtest.h>

#include <QApplication>

#include "app_shell.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::SetApplicationTitle(QStringLiteral("Eeprog"));
    return RUN_ALL_TESTS();
}
