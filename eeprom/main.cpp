#include <QApplication>

#include "about_form.h"
#include "app_shell.h"
#include "i2c_adapter.h"
#include "i2c_dev_standin.h"
#include "main_form.h"
#include "program_info.h"

int main(int argc, char** argv) {
    if (const int code = bringup::AnswerInfoOption(argc, argv); code >= 0) return code;
    QApplication app(argc, argv);
    ui::SetApplicationTitle(QStringLiteral("Eeprog"));
    QApplication::setWindowIcon(eeprog::ProgramIcon());
    // BRINGUP_LPT1=sim:... puts the simulated adapter board on LPT1; any other
    // name is a ppdev device.
    devices::RegisterSimulatedAdapter();
    // BRINGUP_I2C=sim:... puts the same board behind a stand-in for a kernel
    // I2C adapter; a number or any other name is an i2c-dev device.
    devices::RegisterI2cDevStandIn();
    return ui::RunApplication([&app] {
        eeprog::TfrmMain form;
        form.show();
        return app.exec();
    });
}
