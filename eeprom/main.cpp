#include <QApplication>
#include <QCoreApplication>

#include "about_form.h"
#include "app_shell.h"
#include "command_line.h"
#include "eeprog_command_line.h"
#include "i2c_adapter.h"
#include "i2c_dev_standin.h"
#include "main_form.h"
#include "program_info.h"
#include "translations.h"

int main(int argc, char** argv) {
    if (const int code = bringup::AnswerInfoOption(argc, argv); code >= 0) return code;
    // BRINGUP_LPT1=sim:... puts the simulated adapter board on LPT1; any other
    // name is a ppdev device.
    devices::RegisterSimulatedAdapter();
    // BRINGUP_I2C=sim:... puts the same board behind a stand-in for a kernel
    // I2C adapter; a number or any other name is an i2c-dev device.
    devices::RegisterI2cDevStandIn();
    if (cli::WantsCommandLine(argc)) {
        // No window, so no display: a script on a machine without one runs it too.
        QCoreApplication app(argc, argv);
        ui::InstallTranslations(QStringLiteral("eeprog"));
        return eeprog::RunCommandLine(argc, argv, bringup::kUsage);
    }
    QApplication app(argc, argv);
    ui::InstallTranslations(QStringLiteral("eeprog"));
    ui::SetApplicationTitle(QStringLiteral("Eeprog"));
    QApplication::setWindowIcon(eeprog::ProgramIcon());
    return ui::RunApplication([&app] {
        eeprog::TfrmMain form;
        form.show();
        return app.exec();
    });
}
