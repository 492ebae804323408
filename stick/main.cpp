#include <QApplication>
#include <QFileInfo>

#include "app_shell.h"
#include "main_form.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ui::SetApplicationTitle(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    return ui::RunApplication([&app] {
        veltrope::TMainForm form;
        form.show();
        return app.exec();
    });
}
