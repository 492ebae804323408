#include <QApplication>

#include "app_shell.h"
#include "main_form.h"
#include "program_info.h"
#include "translations.h"

int main(int argc, char** argv) {
    if (const int code = bringup::AnswerInfoOption(argc, argv); code >= 0) return code;
    QApplication app(argc, argv);
    ui::InstallTranslations(QStringLiteral("boardprobe"));
    ui::SetApplicationTitle(QStringLiteral("boardprobe"));
    return ui::RunApplication([&app] {
        boardprobe::TForm1 form;
        form.show();
        return app.exec();
    });
}
