/*
 * Picks between a window-less command-line run and the graphical editor, after first answering an
 * info option. Both paths install the same translations before any text is built.
 */
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>

#include "app_shell.h"
#include "command_line.h"
#include "main_form.h"
#include "program_info.h"
#include "stick_command_line.h"
#include "translations.h"

int main(int argc, char* argv[]) {
    // A non-negative code means the option was answered, and the program exits with that code at
    // once.
    if (const int code = bringup::AnswerInfoOption(argc, argv); code >= 0) return code;
    if (cli::WantsCommandLine(argc)) {
        // No window, so no display: a script on a machine without one runs it too.
        QCoreApplication app(argc, argv);
        ui::InstallTranslations(QStringLiteral("veltrope"));
        return veltrope::RunCommandLine(argc, argv);
    }
    QApplication app(argc, argv);
    ui::InstallTranslations(QStringLiteral("veltrope"));
    ui::SetApplicationTitle(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    return ui::RunApplication([&app] {
        veltrope::TMainForm form;
        form.show();
        return app.exec();
    });
}
