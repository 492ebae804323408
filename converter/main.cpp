#include <QApplication>

#include "app_shell.h"
#include "main_form.h"
#include "program_info.h"

int main(int argc, char** argv) {
    if (const int code = bringup::AnswerInfoOption(argc, argv); code >= 0) return code;
    QApplication app(argc, argv);
    ui::SetApplicationTitle(QStringLiteral("Linkset"));
    return ui::RunApplication([&app] {
        linkset::TMainForm form;
        form.show();
        return app.exec();
    });
}
