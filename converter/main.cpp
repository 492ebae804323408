/*
 * Starts Linkset in one of two ways: information options are answered first, any other argument
 * runs the command line under a core application that needs no display, and otherwise the main
 * form runs in a widget application.
 */
#include <QApplication>
#include <QCoreApplication>

#include "app_shell.h"
#include "command_line.h"
#include "linkset_command_line.h"
#include "main_form.h"
#include "program_info.h"
#include "translations.h"

int main(int argc, char** argv) {
    // A negative code means no information option was given.
    if (const int code = bringup::AnswerInfoOption(argc, argv); code >= 0) return code;
    // Any argument is a command: no window, and no display needed.
    if (cli::WantsCommandLine(argc)) {
        QCoreApplication app(argc, argv);
        ui::InstallTranslations(QStringLiteral("linkset"));
        return linkset::RunCommandLine(argc, argv);
    }
    QApplication app(argc, argv);
    ui::InstallTranslations(QStringLiteral("linkset"));
    ui::SetApplicationTitle(QStringLiteral("Linkset"));
    return ui::RunApplication([&app] {
        linkset::TMainForm form;
        form.show();
        return app.exec();
    });
}
