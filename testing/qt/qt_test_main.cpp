// Widgets need an application object: every Qt test binary runs its tests under
// one, headless also when test discovery starts the binary outside ctest.
#include <gtest/gtest.h>

#include <QApplication>

#include "app_shell.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#ifdef BRINGUP_TEST_APPLICATION_TITLE
    // The title the program's own main sets, so that message boxes carry it here too.
    ui::SetApplicationTitle(QString::fromUtf8(BRINGUP_TEST_APPLICATION_TITLE));
#endif
    return RUN_ALL_TESTS();
}
