/*
 * Sets the application title, then shows the bridge window and runs its event loop under
 * ui::RunApplication.
 */
#include <QApplication>

#include "app_shell.h"
#include "main_form.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::SetApplicationTitle(QStringLiteral("simbridge"));
    return ui::RunApplication([&app] {
        simbridge::TForm1 form;
        form.show();
        return app.exec();
    });
}
