// Widgets need an application object; every test binary of the tool runs under
// one, headless also when test discovery starts it outside ctest.
#include <gtest/gtest.h>

#include <QApplication>

#include "app_shell.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::SetApplicationTitle(QStringLiteral("veltrope"));
    return RUN_ALL_TESTS();
}
